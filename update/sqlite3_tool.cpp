#include "update/sqlite3_tool.h"

#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "engine/base/log.h"
#include "update/content_key.h"
#include "update/crypto_tool.h"
#include "update/path_tool.h"
#include "update/zip_func.h"

namespace update {
namespace {

constexpr int kOpenFlags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_SHAREDCACHE;
constexpr const char* kSynchronousOff = "PRAGMA synchronous = OFF; ";

// Every statement carries its separator so that the batch creates all four.
constexpr const char* kSchemaFormat =
    "create table file_info(hash0 integer,hash1 integer,hash2 integer,version integer,"
    "file_name char(256),file_md5 char(33),data_type integer,content blob,data_len integer,"
    "zip_flag integer,unzip_len integer,crypto_flag integer,ctl_flag integer);\n\t"
    "CREATE UNIQUE INDEX hash_info ON file_info(hash0 ASC, hash1 ASC, hash2 ASC);\n\t"
    "create table own_version(version integer);\n\t"
    "insert into own_version(version) values(%d);";

constexpr const char* kSelectVersion = "select version from own_version";
constexpr const char* kSelectContent =
    "select content, zip_flag, unzip_len, crypto_flag  from file_info where hash0 = ? and "
    "hash1 = ? and hash2 = ?";
constexpr const char* kSelectFileVersion =
    "select version, file_md5 from file_info where hash0 = ? and hash1 = ? and hash2 = ?";
constexpr const char* kReplaceRow =
    "replace into file_info( hash0, hash1, hash2, content, data_len, version, file_name, "
    "file_md5, data_type, zip_flag, unzip_len, crypto_flag, ctl_flag) "
    "values(?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr const char* kSelectPatchRows =
    "select hash0, hash1, hash2, content, data_len, version, file_name, file_md5, data_type, "
    "zip_flag, unzip_len, crypto_flag, ctl_flag from file_info";
constexpr const char* kSelectFileList =
    "select hash0, hash1, hash2, version, file_name, file_md5, data_type, data_len, zip_flag, "
    "unzip_len, crypto_flag, ctl_flag from file_info";

constexpr std::size_t kMergeBufferSize = 1048576;

// zlib's deflate never compresses better than about 1032:1; a row claiming more is corrupt
// and its unzip_len is not trusted with an allocation.
constexpr unsigned long long kMaxDeflateRatio = 1032;

// Statement that is always finalized.
class Stmt {
 public:
  Stmt() = default;
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool prepare(sqlite3* db, const char* sql, unsigned int flags = 0) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return db && sqlite3_prepare_v3(db, sql, -1, flags, &stmt_, nullptr) == SQLITE_OK && stmt_;
  }
  sqlite3_stmt* get() const { return stmt_; }
  void reset() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

inline int asStored(unsigned int hash) { return static_cast<int>(hash); }
inline unsigned int asHash(sqlite3_stmt* st, int col) {
  return static_cast<unsigned int>(sqlite3_column_int(st, col));
}
inline std::string columnText(sqlite3_stmt* st, int col) {
  const unsigned char* text = sqlite3_column_text(st, col);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(st, col)))
              : std::string();
}

bool bindTriple(sqlite3_stmt* st, const PathHashInfo& info) {
  return sqlite3_bind_int(st, 1, asStored(info.hash0)) == SQLITE_OK &&
         sqlite3_bind_int(st, 2, asStored(info.hash1)) == SQLITE_OK &&
         sqlite3_bind_int(st, 3, asStored(info.hash2)) == SQLITE_OK;
}

// Binds one row to a prepared kReplaceRow statement and steps it. The statement is reset
// afterwards, so it can be reused for the next row.
bool writeRow(sqlite3_stmt* st, const DbFileInfo& info, const void* bytes, unsigned int size) {
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  const bool bound =
      bindTriple(st, info) &&
      (size ? sqlite3_bind_blob(st, 4, bytes, static_cast<int>(size), SQLITE_STATIC)
            : sqlite3_bind_zeroblob(st, 4, 0)) == SQLITE_OK &&
      sqlite3_bind_int(st, 5, static_cast<int>(size)) == SQLITE_OK &&
      sqlite3_bind_int(st, 6, info.version) == SQLITE_OK &&
      sqlite3_bind_text(st, 7, info.file_name.c_str(), static_cast<int>(info.file_name.size()),
                        SQLITE_STATIC) == SQLITE_OK &&
      sqlite3_bind_text(st, 8, info.file_md5.c_str(), static_cast<int>(info.file_md5.size()),
                        SQLITE_STATIC) == SQLITE_OK &&
      sqlite3_bind_int(st, 9, info.data_type) == SQLITE_OK &&
      sqlite3_bind_int(st, 10, info.zip_flag) == SQLITE_OK &&
      sqlite3_bind_int(st, 11, info.unzip_len) == SQLITE_OK &&
      sqlite3_bind_int(st, 12, info.crypto_flag) == SQLITE_OK &&
      sqlite3_bind_int(st, 13, info.ctl_flag) == SQLITE_OK;
  const bool done = bound && sqlite3_step(st) == SQLITE_DONE;
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return done;
}

// The content select of every database that was read, prepared once. One statement serves
// every thread reading that database: a read binds, steps and copies the row out while it
// holds the database's own mutex (connections are opened full-mutex, so that mutex exists and
// is recursive), then resets the statement and lets go before deciphering and inflating.
// CloseDb finalizes a database's statement before closing it. A statement also keeps its
// connection allocated, so a database closed behind CloseDb's back cannot leave a dangling
// entry that a new connection at the same address would find.
class ContentSelects {
 public:
  static ContentSelects& instance() {
    static ContentSelects* cache = new ContentSelects;  // workers may read during exit
    return *cache;
  }
  // Null when the statement cannot be prepared.
  sqlite3_stmt* get(sqlite3* db) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = statements_.find(db);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, kSelectContent, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
            SQLITE_OK ||
        !st) {
      sqlite3_finalize(st);
      return nullptr;
    }
    // A shipped database never changes under us: its pages are read through a mapping
    // instead of one read call each.
    if (sqlite3_db_readonly(db, "main") == 1)
      sqlite3_exec(db, "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr);
    statements_.emplace(db, st);
    return st;
  }
  void drop(sqlite3* db) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = statements_.find(db);
    if (it == statements_.end()) return;
    sqlite3_finalize(it->second);
    statements_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<sqlite3*, sqlite3_stmt*> statements_;
};

// The columns of one content row, copied out of the statement.
struct ContentRow {
  unsigned char* bytes = nullptr;  // malloc'd, len + extra bytes; null when len is 0
  std::size_t len = 0;
  int zip_flag = 0;
  long long unzip_len = 0;
  int crypto_flag = 0;
};

// Reads the row of `info` (one step). False when there is no row, on a database error or when
// the copy cannot be allocated.
bool readContentRow(sqlite3* db, const PathHashInfo& info, std::size_t extra, ContentRow& row) {
  sqlite3_stmt* st = ContentSelects::instance().get(db);
  if (!st) return false;
  sqlite3_mutex* mutex = sqlite3_db_mutex(db);
  sqlite3_mutex_enter(mutex);
  bool ok = bindTriple(st, info) && sqlite3_step(st) == SQLITE_ROW;
  if (ok) {
    const void* content = sqlite3_column_blob(st, 0);
    const int raw_len = sqlite3_column_bytes(st, 0);
    row.len = raw_len > 0 && content ? static_cast<std::size_t>(raw_len) : 0;
    row.zip_flag = sqlite3_column_int(st, 1);
    row.unzip_len = sqlite3_column_int64(st, 2);
    row.crypto_flag = sqlite3_column_int(st, 3);
    if (row.len) {
      row.bytes = static_cast<unsigned char*>(std::malloc(row.len + extra));
      if (row.bytes) {
        std::memcpy(row.bytes, content, row.len);
      } else {
        ok = false;
      }
    }
  }
  sqlite3_reset(st);
  sqlite3_mutex_leave(mutex);
  return ok;
}

// Runs kSelectVersion. Returns SQLITE_ROW (version set), SQLITE_DONE (no row) or the error.
int readFormatVersion(sqlite3* db, int& version) {
  version = 0;
  Stmt st;
  if (!st.prepare(db, kSelectVersion)) return sqlite3_errcode(db);
  const int rc = sqlite3_step(st.get());
  if (rc == SQLITE_ROW) version = sqlite3_column_int(st.get(), 0);
  return rc;
}

// Failures that say nothing about the file's format: the file is left where it is.
bool isTransient(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_INTERRUPT:
    case SQLITE_FULL:
    case SQLITE_AUTH:
    case SQLITE_READONLY:  // e.g. a hot journal that a read-only file cannot roll back
      return true;
    default:
      return false;
  }
}

// Moves a database file aside together with its rollback journal, so that a hot journal of
// the old file can never be replayed into a fresh database created at the same path.
void moveAside(const std::string& path) {
  const std::string old = path + ".old";
  if (std::rename(path.c_str(), old.c_str()) != 0) {
    engine::log("db format check failed, could not move aside: %s", path.c_str());
    return;
  }
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::string side = path + suffix;
    if (PathTool::IsFileExsit(side)) std::rename(side.c_str(), (old + suffix).c_str());
  }
  engine::log("db format check failed, moved aside: %s.old", path.c_str());
}

void setSynchronousOff(sqlite3* db) { Sqlite3Tool::ExcuteQueryNoResult(db, kSynchronousOff); }

// One target database's share of a merge.
struct MergeTarget {
  sqlite3* db = nullptr;
  bool begun = false;   // prepared (and, when ownTxn, inside our transaction)
  bool ownTxn = false;  // we began the transaction, so we end it
  Stmt replace;
  Stmt version;
};

// Chooses the target of a patch row; null when the row has no target (already logged).
using TargetChooser = MergeTarget* (*)(MergeTarget* targets, sqlite3** slots,
                                       const DbFileInfo& row);

MergeTarget* chooseBySlot(MergeTarget* targets, sqlite3** slots, const DbFileInfo& row) {
  const int slot = row.file_name.empty() ? -1 : PackSlotOfLetter(row.file_name[0]);
  if (slot < 0 || slots[slot] == nullptr) {
    engine::log("patch err, %s", row.file_name.c_str());
    return nullptr;
  }
  targets[slot].db = slots[slot];
  return &targets[slot];
}

MergeTarget* chooseSingle(MergeTarget* targets, sqlite3** slots, const DbFileInfo& row) {
  targets[0].db = slots[0];
  return &targets[0];
}

bool beginTarget(MergeTarget& t) {
  // A caller that already holds a transaction on the target keeps ownership of it.
  if (sqlite3_get_autocommit(t.db)) {
    if (!Sqlite3Tool::BeginTransition(t.db)) return false;
    t.ownTxn = true;
  }
  t.begun = true;
  return t.replace.prepare(t.db, kReplaceRow, SQLITE_PREPARE_PERSISTENT);
}

// True when the target already holds the row's triple at the row's version or above.
// OUT: error set on a database failure.
bool installedIsCurrent(MergeTarget& t, const DbFileInfo& row, bool& error) {
  if (!t.version.get() && !t.version.prepare(t.db, kSelectFileVersion, SQLITE_PREPARE_PERSISTENT)) {
    error = true;
    return false;
  }
  sqlite3_stmt* st = t.version.get();
  sqlite3_reset(st);
  if (!bindTriple(st, row)) {
    error = true;
    return false;
  }
  const int rc = sqlite3_step(st);
  bool current = false;
  if (rc == SQLITE_ROW) {
    current = sqlite3_column_int(st, 0) >= row.version;
  } else if (rc != SQLITE_DONE) {
    error = true;
  }
  sqlite3_reset(st);
  return current;
}

bool runMerge(sqlite3** slots, int targetCount, TargetChooser choose, sqlite3* patchDb,
              const Sqlite3Tool::MergeProgress* progress, bool newerOnly) {
  Stmt rows;
  if (!rows.prepare(patchDb, kSelectPatchRows)) return false;

  MergeTarget targets[kPackSlotCount];
  bool ok = true;
  try {
    std::vector<unsigned char> buffer(kMergeBufferSize);
    DbFileInfo row;
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
      sqlite3_stmt* st = rows.get();
      row.hash0 = asHash(st, 0);
      row.hash1 = asHash(st, 1);
      row.hash2 = asHash(st, 2);
      const void* content = sqlite3_column_blob(st, 3);
      // The stored bytes are what is copied; the data_len column is only reported.
      const int contentLen = sqlite3_column_bytes(st, 3);
      row.data_len = sqlite3_column_int(st, 4);
      row.version = sqlite3_column_int(st, 5);
      row.file_name = columnText(st, 6);
      row.file_md5 = columnText(st, 7);
      row.data_type = sqlite3_column_int(st, 8);
      row.zip_flag = sqlite3_column_int(st, 9);
      row.unzip_len = sqlite3_column_int(st, 10);
      row.crypto_flag = sqlite3_column_int(st, 11);
      row.ctl_flag = sqlite3_column_int(st, 12);

      if (progress && *progress) (*progress)(row.data_len);

      MergeTarget* t = choose(targets, slots, row);
      if (!t) continue;
      if (!t->begun && !beginTarget(*t)) {
        ok = false;
        break;
      }
      if (newerOnly) {
        bool error = false;
        const bool current = installedIsCurrent(*t, row, error);
        if (error) {
          ok = false;
          break;
        }
        if (current) continue;
      }
      const std::size_t len = contentLen > 0 ? static_cast<std::size_t>(contentLen) : 0;
      if (len > buffer.size()) buffer.resize(len);
      if (len) std::memcpy(buffer.data(), content, len);
      if (!writeRow(t->replace.get(), row, buffer.data(), static_cast<unsigned int>(len))) {
        ok = false;
        break;
      }
    }
    // A patch that stops reading halfway (corrupt page, I/O error) is a failed merge too.
    if (ok && rc != SQLITE_DONE) ok = false;
  } catch (...) {
    ok = false;
  }
  rows.reset();

  for (int i = 0; i < targetCount; ++i) {
    MergeTarget& t = targets[i];
    if (!t.begun) continue;
    t.replace.reset();
    t.version.reset();
    if (!t.ownTxn) continue;
    if (ok && Sqlite3Tool::CommitTransition(t.db)) continue;
    ok = false;
    // A failed commit may leave the transaction open; end it either way.
    if (!sqlite3_get_autocommit(t.db)) Sqlite3Tool::RollbackTransition(t.db);
  }
  return ok;
}

// Opens with the shared flags plus `flags`; logs and returns null on failure.
sqlite3* openWith(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, kOpenFlags | flags, nullptr) != SQLITE_OK) {
    engine::log("open fail %s", path.c_str());
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace

sqlite3* Sqlite3Tool::OpenDb(const std::string& path, bool writable) {
  if (!PathTool::IsFileExsit(path)) return nullptr;
  sqlite3* db = openWith(path, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
  if (!db) return nullptr;
  if (!EnsureDbStatus(db, path)) return nullptr;
  setSynchronousOff(db);
  return db;
}

sqlite3* Sqlite3Tool::OpenOrCreateDb(const std::string& path) {
  if (PathTool::IsFileExsit(path)) return OpenDb(path, true);
  PathTool::CreateDirectoryInDisk(PathTool::GetParentPath(path));
  sqlite3* db = openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return nullptr;
  if (!CreateBasicDbInfo(db)) {
    // Leave no schemaless file behind: the next attempt starts from nothing.
    engine::log("create db fail %s", path.c_str());
    sqlite3_close(db);
    PathTool::DeleteFileInDisk(path);
    return nullptr;
  }
  setSynchronousOff(db);
  return db;
}

sqlite3* Sqlite3Tool::CreateDb(const std::string& path) {
  PathTool::CreateDirectoryInDisk(PathTool::GetParentPath(path));
  sqlite3* db = openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return nullptr;
  CreateBasicDbInfo(db);
  setSynchronousOff(db);
  return db;
}

void Sqlite3Tool::CloseDb(sqlite3* db) {
  if (!db) return;
  ContentSelects::instance().drop(db);
  sqlite3_close_v2(db);
}

bool Sqlite3Tool::QueryDbVersionInfo(sqlite3* db, int& version) {
  return readFormatVersion(db, version) == SQLITE_ROW;
}

bool Sqlite3Tool::EnsureDbStatus(sqlite3*& db, const std::string& path) {
  if (db) {
    int version = 0;
    const int rc = readFormatVersion(db, version);
    if (rc == SQLITE_ROW && version == kPackDbFormatVersion) return true;
    if (isTransient(rc)) {
      engine::log("open fail %s", path.c_str());
      CloseDb(db);
      db = nullptr;
      return false;
    }
  }
  if (PathTool::IsFileExsit(path)) {
    CloseDb(db);
    db = nullptr;
    moveAside(path);
  }
  return false;
}

bool Sqlite3Tool::CreateBasicDbInfo(sqlite3* db) {
  if (!db) return false;
  char sql[1024];
  std::snprintf(sql, sizeof sql, kSchemaFormat, kPackDbFormatVersion);
  if (!sqlite3_get_autocommit(db)) return ExcuteQueryNoResult(db, sql);
  if (!BeginTransition(db)) return false;
  if (ExcuteQueryNoResult(db, sql) && CommitTransition(db)) return true;
  if (!sqlite3_get_autocommit(db)) RollbackTransition(db);
  return false;
}

bool Sqlite3Tool::ExcuteQueryNoResult(sqlite3* db, const char* sql) {
  return db && sql && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Sqlite3Tool::QueryFileResFromDb(sqlite3* db, const PathHashInfo& info, unsigned char** data,
                                     unsigned long& size, bool terminate) {
  if (data) *data = nullptr;
  size = 0;
  if (!data || !db) return false;
  const std::size_t extra = terminate ? 1 : 0;
  ContentRow row;
  if (!readContentRow(db, info, extra, row)) return false;

  if (row.crypto_flag == 1 && row.len)
    CryptoTool::DecryptDataAsWow(row.bytes, static_cast<unsigned int>(row.len), PackContentKey());

  if (row.zip_flag == 1) {
    const long long unzipLen = row.unzip_len;
    if (unzipLen < 0 || unzipLen > INT_MAX ||
        static_cast<unsigned long long>(unzipLen) >
            static_cast<unsigned long long>(row.len) * kMaxDeflateRatio + 1024) {
      engine::log("unzip fail %u %u %u: bad unzip_len", info.hash0, info.hash1, info.hash2);
      std::free(row.bytes);
      return false;
    }
    const std::size_t plainLen = static_cast<std::size_t>(unzipLen);
    unsigned char* plain =
        static_cast<unsigned char*>(std::malloc(plainLen + extra ? plainLen + extra : 1));
    if (!plain) {
      std::free(row.bytes);
      return false;
    }
    unsigned int produced = 0;
    const bool inflated = UnZipFunc(row.bytes, static_cast<unsigned int>(row.len), plain,
                                    static_cast<unsigned int>(plainLen), produced) == 0 &&
                          produced == plainLen;
    std::free(row.bytes);
    if (!inflated) {
      engine::log("unzip fail %u %u %u", info.hash0, info.hash1, info.hash2);
      std::free(plain);
      return false;
    }
    if (terminate) plain[plainLen] = 0;
    *data = plain;
    size = plainLen;
    return true;
  }

  if (row.bytes && terminate) row.bytes[row.len] = 0;
  *data = row.bytes;
  size = row.len;
  return true;
}

bool Sqlite3Tool::QueryFileVersionByHashInfo(sqlite3* db, const PathHashInfo& info, int& version,
                                             std::string& md5) {
  version = 0;
  Stmt st;
  if (!st.prepare(db, kSelectFileVersion) || !bindTriple(st.get(), info)) return false;
  if (sqlite3_step(st.get()) != SQLITE_ROW) return false;
  version = sqlite3_column_int(st.get(), 0);
  md5 = columnText(st.get(), 1);
  return true;
}

bool Sqlite3Tool::ReplaceFileInfoToDbRawMode(sqlite3* db, const DbFileInfo& info, const void* bytes,
                                             unsigned int size) {
  Stmt st;
  if (!st.prepare(db, kReplaceRow)) return false;
  return writeRow(st.get(), info, bytes, size);
}

bool Sqlite3Tool::ReplaceFileInfoToDb(sqlite3* db, DbFileInfo& info, const void* bytes,
                                      unsigned int size, bool compress, bool encipher) {
  // Lengths are 32-bit signed columns.
  if (size > static_cast<unsigned int>(INT_MAX)) return false;
  info.zip_flag = 0;
  info.crypto_flag = 0;
  info.unzip_len = static_cast<int>(size);
  const unsigned char* plain = static_cast<const unsigned char*>(bytes);
  try {
    const unsigned char* content = plain;
    unsigned int len = size;
    std::vector<unsigned char> owned;
    if (compress) {
      owned.resize(size > 1024 ? size : 1024);
      unsigned int out = 0;
      if (ZipFunc(plain, size, owned.data(), static_cast<unsigned int>(owned.size()), out) == 0) {
        info.zip_flag = 1;
        content = owned.data();
        len = out;
      } else {
        owned.clear();
      }
    }
    if (encipher) {
      if (content == plain && len) {
        owned.assign(plain, plain + len);
        content = owned.data();
      }
      if (len) CryptoTool::EncryptDataAsWow(owned.data(), len, PackContentKey());
      info.crypto_flag = 1;
    }
    info.data_len = static_cast<int>(len);
    return ReplaceFileInfoToDbRawMode(db, info, content, len);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool Sqlite3Tool::MergePatchDbArray(sqlite3** slots, sqlite3* patchDb,
                                    const MergeProgress& progress, bool newerOnly) {
  if (!slots || !patchDb) return false;
  return runMerge(slots, kPackSlotCount, chooseBySlot, patchDb, &progress, newerOnly);
}

bool Sqlite3Tool::MergePatchDb(sqlite3* target, sqlite3* patchDb, bool newerOnly) {
  if (!target || !patchDb) return false;
  sqlite3* slots[1] = {target};
  return runMerge(slots, 1, chooseSingle, patchDb, nullptr, newerOnly);
}

std::vector<DbFileInfo> Sqlite3Tool::CacheFileList(sqlite3* db) {
  std::vector<DbFileInfo> list;
  Stmt st;
  if (!st.prepare(db, kSelectFileList)) return list;
  try {
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
      sqlite3_stmt* s = st.get();
      DbFileInfo info;
      info.hash0 = asHash(s, 0);
      info.hash1 = asHash(s, 1);
      info.hash2 = asHash(s, 2);
      info.version = sqlite3_column_int(s, 3);
      info.file_name = columnText(s, 4);
      info.file_md5 = columnText(s, 5);
      info.data_type = sqlite3_column_int(s, 6);
      info.data_len = sqlite3_column_int(s, 7);
      info.zip_flag = sqlite3_column_int(s, 8);
      info.unzip_len = sqlite3_column_int(s, 9);
      info.crypto_flag = sqlite3_column_int(s, 10);
      info.ctl_flag = sqlite3_column_int(s, 11);
      list.push_back(std::move(info));
    }
  } catch (const std::bad_alloc&) {
    list.clear();
  }
  return list;
}

bool Sqlite3Tool::BeginTransition(sqlite3* db) { return ExcuteQueryNoResult(db, "begin"); }
bool Sqlite3Tool::CommitTransition(sqlite3* db) { return ExcuteQueryNoResult(db, "commit"); }
bool Sqlite3Tool::RollbackTransition(sqlite3* db) { return ExcuteQueryNoResult(db, "rollback"); }

bool Sqlite3Tool::QuickCheck(sqlite3* db) {
  Stmt st;
  if (!db || !st.prepare(db, "PRAGMA quick_check")) return false;
  // One row "ok" for a sound file; otherwise one row per problem found (or an error).
  if (sqlite3_step(st.get()) != SQLITE_ROW) return false;
  const unsigned char* text = sqlite3_column_text(st.get(), 0);
  return text && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0;
}

}  // namespace update
