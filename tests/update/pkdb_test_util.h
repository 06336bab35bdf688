// Small helpers for tests of package databases: raw SQL access beside Sqlite3Tool, so tests can
// see what is really stored.
#pragma once

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace pkdbtest {

inline update::DbFileInfo rowFor(const std::string& name, int version = 1) {
  update::DbFileInfo info;
  update::PathTool::GetPathHashInfo(info, name.c_str());
  info.file_name = name;
  info.version = version;
  info.file_md5 = update::PathTool::GetFileMd5("/nonexistent");  // carried, never compared
  return info;
}

// Writes a plain file as a row (compressed and enciphered unless told otherwise).
inline bool put(sqlite3* db, const std::string& name, const std::string& bytes, int version = 1,
                bool compress = true, bool encipher = true) {
  update::DbFileInfo info = rowFor(name, version);
  return update::Sqlite3Tool::ReplaceFileInfoToDb(
      db, info, bytes.data(), static_cast<unsigned>(bytes.size()), compress, encipher);
}

// Decoded bytes of a file, or "<none>" when the read fails.
inline std::string get(sqlite3* db, const std::string& name, bool terminate = false) {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  if (!update::Sqlite3Tool::QueryFileResFromDb(db, update::PathTool::GetPathHashInfo(name.c_str()),
                                               &data, size, terminate)) {
    return "<none>";
  }
  std::string out(reinterpret_cast<const char*>(data), size);
  std::free(data);
  return out;
}

// Every row, every column, in key order: equal snapshots mean equal databases.
inline std::string snapshot(sqlite3* db) {
  std::string out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "select hash0, hash1, hash2, version, file_name, file_md5, data_type, "
                         "hex(content), data_len, zip_flag, unzip_len, crypto_flag, ctl_flag "
                         "from file_info order by hash0, hash1, hash2",
                         -1, &st, nullptr) != SQLITE_OK) {
    return "<error>";
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < 13; ++c) {
      const unsigned char* t = sqlite3_column_text(st, c);
      out += t ? reinterpret_cast<const char*>(t) : "NULL";
      out += c == 12 ? '\n' : '|';
    }
  }
  sqlite3_finalize(st);
  return out;
}

inline std::string scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "<error>";
  std::string out = "<no row>";
  if (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    out = t ? reinterpret_cast<const char*>(t) : "NULL";
  }
  sqlite3_finalize(st);
  return out;
}

inline std::string rawContent(sqlite3* db, const std::string& name) {
  const update::PathHashInfo h = update::PathTool::GetPathHashInfo(name.c_str());
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select content from file_info where hash0=? and hash1=? and hash2=?", -1,
                     &st, nullptr);
  sqlite3_bind_int(st, 1, static_cast<int>(h.hash0));
  sqlite3_bind_int(st, 2, static_cast<int>(h.hash1));
  sqlite3_bind_int(st, 3, static_cast<int>(h.hash2));
  std::string out = "<none>";
  if (sqlite3_step(st) == SQLITE_ROW) {
    out.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
               static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
  }
  sqlite3_finalize(st);
  return out;
}

inline std::string patternBytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

inline std::string textBytes(std::size_t n, unsigned seed) {
  static const char* words[] = {"local ", "function ", "end\n", "return ", "self.", "x = ", "1, "};
  std::string s;
  unsigned x = seed;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 7];
  }
  s.resize(n);
  return s;
}

// Runs `sql` inside a transaction in a child process that is killed before it commits, so a
// hot rollback journal is left next to the database. True when the child died as planned.
inline bool leaveHotJournal(const std::string& path, const std::string& sql) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) _exit(2);
    if (sqlite3_exec(db, ("begin; " + sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      _exit(3);
    }
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace pkdbtest
