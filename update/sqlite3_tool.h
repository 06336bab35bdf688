// Sqlite3Tool: the access layer of the package and patch databases (one SQLite file format in
// three roles: read-only package databases shipped with the application, writable package
// databases in the update root, downloaded patch databases).
//
// File format (format version 2):
//   file_info(hash0, hash1, hash2, version, file_name, file_md5, data_type, content, data_len,
//             zip_flag, unzip_len, crypto_flag, ctl_flag), unique index hash_info on the triple;
//             hashes are stored as signed 32-bit integers.
//   own_version(version): one row holding 2.
// Content encoding: optional zlib (level 1; zip_flag 1, unzip_len = plain length), then optional
// encipherment with the content key over the whole 32-bit words (crypto_flag 1; the last
// data_len % 4 bytes stay in the clear). Readers decipher, then inflate.
//
// Stateless apart from the content key (content_key.h). A database is a raw SQLite connection
// owned by the caller and closed with CloseDb. Connections are opened with the full-mutex and
// shared-cache flags, so one connection may serve the main thread and the resource worker.
//
// Merges: each target database's share of one merge is one transaction, begun before its first
// row and committed after the last; a failed row write or any other error rolls back every
// target not yet committed. After a failure or a killed process every package database is
// wholly old or wholly new.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "update/db_file_info.h"
#include "update/packs_db.h"
#include "update/path_hash_info.h"

struct sqlite3;

namespace update {

constexpr int kPackDbFormatVersion = 2;

class Sqlite3Tool {
 public:
  // Called with each patch row's data_len, before the row is looked at.
  using MergeProgress = std::function<void(int dataLen)>;

  // Existing file only (null, silently, when it does not exist); logs "open fail %s" when it
  // exists but cannot be opened. A database of another format version is moved aside.
  static sqlite3* OpenDb(const std::string& path, bool writable);
  // Opens an existing file read-write (format checked) or creates it with the schema.
  static sqlite3* OpenOrCreateDb(const std::string& path);
  // Creates parent directories, opens with create, writes the schema (harmless on an existing
  // database).
  static sqlite3* CreateDb(const std::string& path);
  static void CloseDb(sqlite3* db);

  // OUT: version, 0 when no row. True when a row was read.
  static bool QueryDbVersionInfo(sqlite3* db, int& version);
  // True when `db` holds format version 2. Otherwise, when a file exists at `path`, closes `db`
  // (set to null) and moves the file (and its journal) aside as path + ".old". A transient
  // failure (busy, locked, I/O, out of memory) closes `db` but moves nothing.
  static bool EnsureDbStatus(sqlite3*& db, const std::string& path);
  // Executes the schema with format version 2 as one batch, atomically.
  static bool CreateBasicDbInfo(sqlite3* db);
  static bool ExcuteQueryNoResult(sqlite3* db, const char* sql);

  // Reads and decodes one file. OUT: *data (malloc'd, the caller frees it with free()) and size.
  // With `terminate` the buffer holds one more byte, 0, after `size` bytes. A row with empty
  // content and no flags gives a null buffer, size 0 and true. False (null, 0) when there is no
  // row, on a database error, or when a compressed content does not inflate to exactly
  // unzip_len bytes (logged).
  static bool QueryFileResFromDb(sqlite3* db, const PathHashInfo& info, unsigned char** data,
                                 unsigned long& size, bool terminate);
  // OUT: version (0 without a row) and md5. True when a row was found.
  static bool QueryFileVersionByHashInfo(sqlite3* db, const PathHashInfo& info, int& version,
                                         std::string& md5);
  // Writes one row unchanged, content included; data_len is `size`.
  static bool ReplaceFileInfoToDbRawMode(sqlite3* db, const DbFileInfo& info, const void* bytes,
                                         unsigned int size);
  // Encodes a plain file (compress, then encipher, each optional) and writes its row. Updates
  // info's data_len, zip_flag, unzip_len and crypto_flag to what was stored.
  static bool ReplaceFileInfoToDb(sqlite3* db, DbFileInfo& info, const void* bytes,
                                  unsigned int size, bool compress, bool encipher);

  // Merges every row of patchDb into the slot (kPackSlotCount entries) of its file_name's first
  // letter; rows without an open slot are logged ("patch err, %s") and skipped. With newerOnly
  // a row is skipped when the target holds its triple with a version >= the row's. Content is
  // copied as stored. False when the patch cannot be read or any write fails (then nothing of
  // this merge stays in a target that was not yet committed).
  static bool MergePatchDbArray(sqlite3** slots, sqlite3* patchDb, const MergeProgress& progress,
                                bool newerOnly);
  // The same merge with every row going to `target`.
  static bool MergePatchDb(sqlite3* target, sqlite3* patchDb, bool newerOnly);

  // Every row without content; empty on error.
  static std::vector<DbFileInfo> CacheFileList(sqlite3* db);

  static bool BeginTransition(sqlite3* db);
  static bool CommitTransition(sqlite3* db);
  static bool RollbackTransition(sqlite3* db);
  // SQLite's "PRAGMA quick_check": true when the file's structure is sound. Databases are
  // written without syncing, so one being written at a power loss may be damaged.
  static bool QuickCheck(sqlite3* db);
};

}  // namespace update
