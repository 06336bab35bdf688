// libFuzzer target for one row of a package or patch database as the game reads it: a row can
// come from a downloaded patch, so its content and its zip_flag, unzip_len and crypto_flag
// columns are outside data. The row is stored as is and read back through
// Sqlite3Tool::QueryFileResFromDb, the call behind every game-file read.
//
// Input layout (little-endian): byte 0 = flags (bit 0 zip_flag, bit 1 crypto_flag, bit 2 ask for
// a terminated buffer, bit 3 a flag value of 2 instead of 1), bytes 1..4 = unzip_len (signed),
// the rest = the stored content. Seeds: fuzz/seed_writer.cpp.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace {

volatile unsigned g_sink;
constexpr const char* kFileName = "script/ui/main.lua";

sqlite3* database() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    if (sqlite3_open_v2(":memory:", &d, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK ||
        !update::Sqlite3Tool::CreateBasicDbInfo(d)) {
      std::abort();
    }
    return d;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const int flags = data[0];
  const int flagValue = (flags & 8) ? 2 : 1;
  std::int32_t unzipLen;
  std::memcpy(&unzipLen, data + 1, 4);
  const update::PathHashInfo hash = update::PathTool::GetPathHashInfo(kFileName);

  sqlite3* db = database();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "replace into file_info(hash0, hash1, hash2, version, file_name, file_md5, "
                     "data_type, content, data_len, zip_flag, unzip_len, crypto_flag, ctl_flag) "
                     "values (?, ?, ?, 1, ?, '', 0, ?, ?, ?, ?, ?, 0)",
                     -1, &st, nullptr);
  sqlite3_bind_int(st, 1, static_cast<int>(hash.hash0));
  sqlite3_bind_int(st, 2, static_cast<int>(hash.hash1));
  sqlite3_bind_int(st, 3, static_cast<int>(hash.hash2));
  sqlite3_bind_text(st, 4, kFileName, -1, SQLITE_STATIC);
  sqlite3_bind_blob(st, 5, data + 5, static_cast<int>(size - 5), SQLITE_STATIC);
  sqlite3_bind_int(st, 6, static_cast<int>(size - 5));
  sqlite3_bind_int(st, 7, (flags & 1) ? flagValue : 0);
  sqlite3_bind_int(st, 8, unzipLen);
  sqlite3_bind_int(st, 9, (flags & 2) ? flagValue : 0);
  if (sqlite3_step(st) != SQLITE_DONE) std::abort();
  sqlite3_finalize(st);

  unsigned char* bytes = nullptr;
  unsigned long length = 0;
  const bool terminate = (flags & 4) != 0;
  if (update::Sqlite3Tool::QueryFileResFromDb(db, hash, &bytes, length, terminate)) {
    // Touch every byte handed back, the terminator included, so a short buffer is caught.
    unsigned sum = 0;
    for (unsigned long i = 0; i < length + (terminate && bytes ? 1 : 0); ++i) sum += bytes[i];
    g_sink = sum;
    if (terminate && bytes && bytes[length] != 0) __builtin_trap();
  } else if (bytes || length) {
    __builtin_trap();  // a failed read hands nothing back
  }
  std::free(bytes);
  return 0;
}
