/*
 * Shared helpers for the rrtool commands: argument parsing, usage errors, directory listing and
 * work on package databases. Args gathers options, switches and plain words together with the
 * first error, which the command checks before it starts. For writing, listTree supplies the
 * files, checkNames tests their names and writeRows stores them in one transaction. For checking,
 * openForReading gives a database handle, and verifyRows reads the rows back and compares keys and
 * digests.
 */
#include "tools/rrtool/tool_support.h"

#include "tools/rrtool/tool_progress.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/rrtool/command.h"
#include "update/md5.h"
#include "update/packs_db.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace rrtool {

namespace fs = std::filesystem;

bool Args::has(const std::string& sw) const {
  return std::find(switches.begin(), switches.end(), sw) != switches.end();
}

// The option must be present: its absence is an error here, too. value is changed only on success.
bool Args::intOption(const std::string& name, int min, int max, int& value) {
  auto it = options.find(name);
  if (it == options.end()) {
    error = "missing --" + name;
    return false;
  }
  // strtol returns a clamped value on overflow and tells of it only through errno, so errno has to
  // be cleared first.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 10);
  // The empty text needs its own test, because there strtol stops at the terminator as it does
  // after a full number. "12x" fails since end points at the x.
  if (it->second.empty() || *end != '\0' || errno == ERANGE || v < min || v > max) {
    error = "--" + name + " wants a whole number from " + std::to_string(min) + " to " +
            std::to_string(max) + ", got '" + it->second + "'";
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

void Args::requireOptions(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // An earlier error is kept, so the first missing option is the one named.
    if (!error.empty()) return;
    if (!options.count(name)) error = std::string("missing --") + name;
  }
}

void Args::refusePositional() {
  if (error.empty() && !positional.empty()) error = "unexpected " + positional[0];
}

// Starts at 1, as argv[0] is the command's own name. Parsing stops at the first bad option, so
// words after it are not looked at and a --help there goes unseen.
Args parseArgs(int argc, char** argv, const std::vector<std::string>& valueOptions,
               const std::vector<std::string>& switchOptions) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      // Parsing goes on after a help request, so the result can carry both help and an error. The
      // caller decides which comes first.
      args.help = true;
    } else if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      const std::string name = word.substr(2);
      if (std::find(valueOptions.begin(), valueOptions.end(), name) != valueOptions.end()) {
        if (i + 1 >= argc) {
          args.error = word + " wants a value";
          return args;
        }
        // The next word is taken as the value whatever it looks like: in "--out --help" the value
        // is "--help" and no help is requested. A repeated option keeps its last value.
        args.options[name] = argv[++i];
      } else if (std::find(switchOptions.begin(), switchOptions.end(), name) !=
                 switchOptions.end()) {
        args.switches.push_back(name);
      } else {
        args.error = "unknown option " + word;
        return args;
      }
    } else {
      args.positional.push_back(word);
    }
  }
  return args;
}

void fail(const char* command, const std::string& message) {
  std::fprintf(stderr, "rrtool %s: %s\n", command, message.c_str());
}

int failUsage(const char* command, const std::string& message, const char* usage) {
  fail(command, message);
  std::fputs(usage, stderr);
  return kUsage;
}

int runSubcommand(int argc, char** argv, std::initializer_list<Subcommand> subcommands,
                  const char* usage) {
  if (argc >= 2) {
    for (const Subcommand& s : subcommands) {
      // The subcommand sees its own name as argv[0], just as the command saw its name.
      if (!std::strcmp(argv[1], s.name)) return s.run(argc - 1, argv + 1);
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
      std::fputs(usage, out());
      return kOk;
    }
  }
  std::fputs(usage, stderr);
  return kUsage;
}

// Lists the regular files below root, following links to directories. On failure files may already
// hold some entries.
bool listTree(const std::string& root, std::vector<TreeFile>& files, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    error = "not a directory: " + root;
    return false;
  }
  fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Directories and special files are passed over. The iterator still descends into directories.
    if (!it->is_regular_file(ec)) continue;
    TreeFile f;
    f.path = it->path().string();
    // The name is relative to root with forward slashes on any platform, the form packageDbFor
    // expects.
    f.name = fs::relative(it->path(), root, ec).generic_string();
    // ec is tested at once, because the increment in the loop header would overwrite it.
    if (ec) break;
    files.push_back(std::move(f));
  }
  if (ec) {
    error = "cannot read " + root + ": " + ec.message();
    return false;
  }
  // Directory order is unspecified. Sorting by name gives the same list for the same tree.
  std::sort(files.begin(), files.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.name < b.name; });
  return true;
}

bool readWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The size comes from seeking to the end. The position must then go back to the start before
  // reading.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<std::size_t>(size));
  if (size > 0) in.read(&bytes[0], size);
  // A file that shrank after its size was taken gives fewer bytes and is refused. An empty file
  // succeeds with an empty string.
  return static_cast<bool>(in) && in.gcount() == size;
}

const char* packageDbFor(const std::string& name) {
  const std::size_t slash = name.find('/');
  // The name needs a non-empty top-level directory. "readme.txt" and "/a" give null, while
  // "ui/a.xml" is looked up by its first letter, u.
  if (slash == std::string::npos || slash == 0) return nullptr;
  const int slot = update::PackSlotOfLetter(name[0]);
  return slot < 0 ? nullptr : update::PackDbNameOfSlot(slot);
}

// The caller owns the returned handle and must close it. On null, error holds the reason and
// nothing stays open.
sqlite3* openForReading(const std::string& path, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = "no such file: " + path;
    return nullptr;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_SHAREDCACHE,
                      nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails. It supplies the message here and
    // still has to be closed.
    error = "cannot open " + path + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  // Stays 0 if the query stores no version, in which case the message leaves out the part in
  // brackets.
  int version = 0;
  if (!update::Sqlite3Tool::QueryDbVersionInfo(db, version) ||
      version != update::kPackDbFormatVersion) {
    error = path + " is not a package database of format version " +
            std::to_string(update::kPackDbFormatVersion) +
            (version ? " (it has version " + std::to_string(version) + ")" : "");
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Stores the files as rows in a single transaction: one unreadable, oversized or refused file
// undoes the whole call. progress may be null.
bool writeRows(sqlite3* db, const std::vector<TreeFile>& files, int version, bool compress,
               bool encipher, std::string& error, ToolProgress* progress) {
  if (!update::Sqlite3Tool::BeginTransition(db)) {
    error = std::string("cannot begin a transaction: ") + sqlite3_errmsg(db);
    return false;
  }
  for (const TreeFile& f : files) {
    std::string bytes;
    if (!readWholeFile(f.path, bytes)) {
      error = "cannot read " + f.path;
    } else if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
      error = f.name + " is too large for a package database";
    } else {
      update::DbFileInfo info;
      update::PathTool::GetPathHashInfo(info, f.name.c_str());
      info.file_name = f.name;
      info.version = version;
      unsigned char digest[16];
      // The digest is taken from the plain bytes, before compression or enciphering.
      // contentMatchesMd5 compares it with the decoded content later.
      update::MD5_buffer(digest, bytes.data(), bytes.size());
      info.file_md5 = update::MD52String(digest);
      if (update::Sqlite3Tool::ReplaceFileInfoToDb(
              db, info, bytes.data(), static_cast<unsigned>(bytes.size()), compress, encipher)) {
        if (progress) progress->Add(1, static_cast<long long>(bytes.size()));
        continue;
      }
      // The message is fetched before the rollback, which would replace the connection's last
      // error.
      error = "cannot write " + f.name + ": " + sqlite3_errmsg(db);
    }
    update::Sqlite3Tool::RollbackTransition(db);
    return false;
  }
  if (!update::Sqlite3Tool::CommitTransition(db)) {
    error = std::string("cannot commit: ") + sqlite3_errmsg(db);
    update::Sqlite3Tool::RollbackTransition(db);
    return false;
  }
  return true;
}

// Goes through the whole list and reports each problem, so one run shows them all. Nothing is
// written here.
bool checkNames(const char* command, const std::vector<TreeFile>& files) {
  bool good = true;
  std::map<update::PathHashInfo, std::string> keys;
  for (const TreeFile& f : files) {
    if (!packageDbFor(f.name)) {
      fail(command, "no package database for " + f.name +
                        " (its top-level directory must begin with the letter of script, "
                        "effect, ui, wmap, icon or media)");
      good = false;
      continue;
    }
    // emplace leaves an existing entry alone, so on a clash inserted.first still names the earlier
    // file and the message can show both.
    const auto inserted = keys.emplace(update::PathTool::GetPathHashInfo(f.name.c_str()), f.name);
    if (!inserted.second) {
      fail(command, f.name + " and " + inserted.first->second +
                        " have the same key (names differ only in letter case)");
      good = false;
    }
  }
  return good;
}

namespace {

// Returns either the value or SQLite's error text through the same string. Callers therefore
// compare it with the exact text they expect, and anything else means failure.
std::string firstColumn(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(st, 0);
    out = text ? reinterpret_cast<const char*>(text) : "";
  } else {
    out = sqlite3_errmsg(db);
  }
  // Runs after the text or message has been copied into out, since the column's memory belongs to
  // the statement. Finalizing a null statement does nothing.
  sqlite3_finalize(st);
  return out;
}

}  // namespace

bool readAllRows(sqlite3* db, const char* command, std::vector<update::DbFileInfo>& rows) {
  rows.clear();
  // The row list stops quietly at a damaged page, so the file itself is checked first.
  const std::string check = firstColumn(db, "pragma quick_check");
  // quick_check answers with the single row "ok" when it finds nothing wrong. Any other text goes
  // into the message.
  if (check != "ok") {
    fail(command, "the database file is damaged: " + check);
    return false;
  }
  // A table that lacks a column lists no row at all, which would pass for an empty database.
  sqlite3_stmt* st = nullptr;
  // Preparing the statement is enough to have the column names checked. It is never stepped, so no
  // row is read.
  const bool columns =
      sqlite3_prepare_v2(db,
                         "select hash0, hash1, hash2, version, file_name, file_md5, data_type, "
                         "content, data_len, zip_flag, unzip_len, crypto_flag, ctl_flag "
                         "from file_info limit 0",
                         -1, &st, nullptr) == SQLITE_OK;
  if (!columns)
    fail(command, std::string("the table of files is not as written: ") + sqlite3_errmsg(db));
  sqlite3_finalize(st);
  if (!columns) return false;
  rows = update::Sqlite3Tool::CacheFileList(db);
  // The number is compared as text, so an error message from firstColumn cannot match and is
  // reported as well.
  if (firstColumn(db, "select count(*) from file_info") != std::to_string(rows.size())) {
    fail(command, "could not read every row");
    return false;
  }
  return true;
}

// data must be the decoded content, because the recorded digest is that of the original file.
// Failures are reported under the given command name.
bool contentMatchesMd5(const update::DbFileInfo& row, const unsigned char* data, unsigned long size,
                       const char* command) {
  unsigned char digest[16];
  update::MD5_buffer(digest, data, size);
  unsigned char recorded[16];
  if (!update::String2MD5(recorded, row.file_md5)) {
    fail(command, "no valid md5 recorded: " + row.file_name);
    return false;
  }
  if (std::memcmp(digest, recorded, 16) != 0) {
    fail(command, "md5 mismatch: " + row.file_name + " (recorded " + row.file_md5 + ", content " +
                      update::MD52String(digest) + ")");
    return false;
  }
  return true;
}

// Goes on after a bad row so that the others are still checked. count includes the bad rows, and
// is 0 if the row list could not be read.
bool verifyRows(sqlite3* db, const char* command, int& count) {
  count = 0;
  std::vector<update::DbFileInfo> rows;
  if (!readAllRows(db, command, rows)) return false;
  bool sound = true;
  for (const update::DbFileInfo& row : rows) {
    ++count;
    const std::string& name = row.file_name;
    // The key is computed again from the stored name. A row with a wrong key is not decoded.
    if (update::PathTool::GetPathHashInfo(name.c_str()) != row) {
      fail(command, "wrong key (not the hash of its name): " + name);
      sound = false;
      continue;
    }
    unsigned char* data = nullptr;
    unsigned long size = 0;
    if (!update::Sqlite3Tool::QueryFileResFromDb(db, row, &data, size, false)) {
      fail(command, "cannot decode: " + name);
      sound = false;
      continue;
    }
    if (!contentMatchesMd5(row, data, size, command)) sound = false;
    // The decoded buffer belongs to this loop and is released whether or not the digest matched.
    std::free(data);
  }
  return sound;
}

}  // namespace rrtool
