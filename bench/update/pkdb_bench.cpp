// Package database reads, writes and merges beside bare SQLite doing the same work.
//
// Peers:
//   read   a bare lookup through a statement prepared once (bind, step, copy the blob, reset),
//          then the cipher and a zlib inflate of the same bytes, on the same connection;
//   merge  a bare copy of the same rows with one prepared "replace into" inside one
//          transaction; and, for the record, one statement per row with no transaction;
//   write  deflate at level 1 alone.
// Databases live in the system temporary directory with "PRAGMA synchronous = OFF", as the
// library opens them. Every merge iteration replaces rows already present, so iterations
// cost alike.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "update/content_key.h"
#include "update/crypto_tool.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace {

using update::DbFileInfo;
using update::Sqlite3Tool;

std::string benchDir() {
  static const std::string dir = [] {
    // An unset or empty TMPDIR falls back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/rrbench.XXXXXX";
    // mkdtemp writes the generated name over the X characters, so it needs the string's own
    // writable buffer, and tmpl holds the real directory name afterwards. No benchmark can work
    // without the directory, hence the abort.
    if (!mkdtemp(&tmpl[0])) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(benchDir(), ec);
    });
    return tmpl;
  }();
  return dir;
}

// Game-file-like bytes: text that deflates to roughly a third.
std::string contentOf(std::size_t n, unsigned seed) {
  // The text depends only on n and seed, so two benchmarks that pass the same pair work on
  // identical bytes.
  static const char* words[] = {"local ", "function ", "end\n", "return ", "self.",
                                "x = ",   "1, ",       "{",     "}",       "\"name\""};
  std::string s;
  s.reserve(n + 16);
  unsigned x = seed;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 10];
    // About one word in seven is followed by an extra letter, which breaks up the repeats that
    // deflate would otherwise find.
    if ((x >> 8) % 7 == 0) s += static_cast<char>('a' + (x >> 20) % 26);
  }
  // The loop can overshoot by at most 9 bytes: a 9-letter word and one letter added at length n -
  // 1. The reserve of 16 covers that, and the resize cuts the text to exactly n.
  s.resize(n);
  return s;
}

DbFileInfo rowFor(const std::string& name, int version = 1) {
  DbFileInfo info;
  // Fills in the hash fields, which are what BareReader later looks the row up by, so a row must
  // be built from the same name it is to be found under.
  update::PathTool::GetPathHashInfo(info, name.c_str());
  info.file_name = name;
  info.version = version;
  info.file_md5 = "00000000000000000000000000000000";
  return info;
}

// ---- reads ---------------------------------------------------------------------------------

struct ReadFixture {
  sqlite3* db = nullptr;       // writable, as the update root's package databases are opened
  sqlite3* shipped = nullptr;  // the same file read-only, as the shipped databases are
  std::vector<DbFileInfo> rows;
};

// `count` rows of `size` bytes each, compressed and enciphered.
ReadFixture& readFixture(std::size_t size, int count = 16) {
  // Fixtures are kept by size and count, so repeated calls of a benchmark reuse one database. The
  // vector holds pointers because callers keep a reference to the fixture, and growth of the
  // vector must not move it.
  static std::vector<std::pair<std::pair<std::size_t, int>, ReadFixture*>> made;
  for (auto& m : made) {
    if (m.first == std::make_pair(size, count)) return *m.second;
  }
  auto* f = new ReadFixture;
  // Both numbers go into the name, so the 16-row and the 2,000-row sets of 4096 bytes get separate
  // files, read4096_16.pkdb and read4096_2000.pkdb.
  const std::string path =
      benchDir() + "/read" + std::to_string(size) + "_" + std::to_string(count) + ".pkdb";
  f->db = Sqlite3Tool::OpenOrCreateDb(path);
  Sqlite3Tool::BeginTransition(f->db);
  for (int i = 0; i < count; ++i) {
    DbFileInfo info = rowFor("script/read/" + std::to_string(i) + ".lua");
    const std::string body = contentOf(size, i + 1);
    Sqlite3Tool::ReplaceFileInfoToDb(f->db, info, body.data(), body.size(), true, true);
    f->rows.push_back(info);
  }
  Sqlite3Tool::CommitTransition(f->db);
  // Opened after the commit, because a second connection cannot see rows that the first has not
  // yet committed.
  f->shipped = Sqlite3Tool::OpenDb(path, false);
  made.push_back({{size, count}, f});
  return *f;
}

bool ourRead(sqlite3* db, const DbFileInfo& row) {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  if (!Sqlite3Tool::QueryFileResFromDb(db, row, &data, size, false)) return false;
  benchmark::DoNotOptimize(data);
  // The buffer handed back belongs to the caller and is released with free, so that cost counts in
  // the timed read, as it does in BareReader::read.
  std::free(data);
  return true;
}

// The peer: a statement prepared once, bound, stepped, its blob copied and the statement
// reset; then the cipher and a zlib inflate of the same bytes.
struct BareReader {
  sqlite3_stmt* st = nullptr;
  explicit BareReader(sqlite3* db) {
    // The persistent flag tells SQLite that the statement will be kept for a long time and reused.
    // It belongs to db, so the reader must be destroyed before that connection is closed.
    sqlite3_prepare_v3(db,
                       "select content, unzip_len from file_info where hash0 = ? and hash1 = ? "
                       "and hash2 = ?",
                       -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  }
  ~BareReader() { sqlite3_finalize(st); }
  bool read(const DbFileInfo& row) {
    // SQLite binds signed integers here, so a hash with its top bit set goes in as a negative
    // number: 0xFFFFFFFF becomes -1. The lookup matches only if the column holds the same signed
    // form.
    sqlite3_bind_int(st, 1, static_cast<int>(row.hash0));
    sqlite3_bind_int(st, 2, static_cast<int>(row.hash1));
    sqlite3_bind_int(st, 3, static_cast<int>(row.hash2));
    if (sqlite3_step(st) != SQLITE_ROW) {
      // The statement has to be reset on this path too, or the binds of the next read would be
      // refused.
      sqlite3_reset(st);
      return false;
    }
    const int len = sqlite3_column_bytes(st, 0);
    auto* packed = static_cast<unsigned char*>(std::malloc(len));
    // The column pointer is valid only until the statement is stepped or reset, so the blob is
    // copied and the plain length read before the reset below. The copy also gives the cipher a
    // buffer it may write to.
    std::memcpy(packed, sqlite3_column_blob(st, 0), len);
    uLongf plainLen = static_cast<uLongf>(sqlite3_column_int(st, 1));
    sqlite3_reset(st);
    // Deciphering comes first because the rows were compressed before they were enciphered;
    // inflate would not recognise the enciphered bytes. The length is the same on both sides of
    // the cipher, so len serves for both calls.
    update::CryptoTool::DecryptDataAsWow(packed, len, update::PackContentKey());
    auto* plain = static_cast<unsigned char*>(std::malloc(plainLen));
    // plainLen goes in as the capacity of the output buffer and comes back as the number of bytes
    // written. If the stored unzip_len were too small for the data, uncompress would fail and the
    // read return false.
    const bool ok = uncompress(plain, &plainLen, packed, len) == Z_OK;
    std::free(packed);
    benchmark::DoNotOptimize(plain);
    std::free(plain);
    return ok;
  }
};

// range(0): row size; range(1): 1 for the read-only (shipped) connection.
sqlite3* readDb(ReadFixture& f, const benchmark::State& state) {
  return state.range(1) ? f.shipped : f.db;
}

void BM_QueryFileResFromDb(benchmark::State& state) {
  ReadFixture& f = readFixture(static_cast<std::size_t>(state.range(0)));
  sqlite3* db = readDb(f, state);
  std::size_t i = 0;
  for (auto _ : state) {
    // Walks the rows in turn and wraps around: with 16 rows, the seventeenth read takes row 0
    // again.
    if (!ourRead(db, f.rows[i++ % f.rows.size()])) {
      state.SkipWithError("read failed");
      break;
    }
  }
  // Counts the plain size of a row, not its smaller stored size, so the rate is content delivered
  // per second and compares directly with the peer's.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Peer_PreparedLookupDecipherInflate(benchmark::State& state) {
  ReadFixture& f = readFixture(static_cast<std::size_t>(state.range(0)));
  // The statement is prepared here, outside the timed loop, so the peer pays for preparation once
  // per call and not once per read.
  BareReader reader(readDb(f, state));
  std::size_t i = 0;
  for (auto _ : state) {
    if (!reader.read(f.rows[i++ % f.rows.size()])) {
      state.SkipWithError("lookup failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void readArgs(benchmark::internal::Benchmark* b) {
  // Registers six runs for each benchmark: the three sizes on the writable connection, then the
  // same three on the read-only one.
  for (int shipped : {0, 1})
    for (long size : {4096L, 65536L, 1L << 20}) b->Args({size, shipped});
}
BENCHMARK(BM_QueryFileResFromDb)->Apply(readArgs);
BENCHMARK(BM_Peer_PreparedLookupDecipherInflate)->Apply(readArgs);

// A start-up: 2,000 script files of 4 KiB read once each from a shipped (read-only) database.
constexpr int kStartupFiles = 2000;

void BM_Startup2000ScriptFiles(benchmark::State& state) {
  ReadFixture& f = readFixture(4096, kStartupFiles);
  for (auto _ : state) {
    // One iteration is a whole pass over all 2,000 files, so the reported time is that of one
    // start-up.
    for (const DbFileInfo& row : f.rows) {
      if (!ourRead(f.shipped, row)) {
        state.SkipWithError("read failed");
        // A break would leave only the inner loop and go on timing; the return ends the benchmark
        // after the failure.
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kStartupFiles);
}
void BM_Startup2000ScriptFiles_Peer(benchmark::State& state) {
  ReadFixture& f = readFixture(4096, kStartupFiles);
  BareReader reader(f.shipped);
  for (auto _ : state) {
    for (const DbFileInfo& row : f.rows) {
      if (!reader.read(row)) {
        state.SkipWithError("lookup failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kStartupFiles);
}
BENCHMARK(BM_Startup2000ScriptFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Startup2000ScriptFiles_Peer)->Unit(benchmark::kMillisecond);

// ---- merges --------------------------------------------------------------------------------

constexpr int kMergeRows = 5000;
constexpr std::size_t kMergeRowBytes = 16384;

// A patch of 5,000 rows of 16 KiB for ui.pkdb, stored as the tools store them.
sqlite3* mergePatch() {
  static sqlite3* patch = [] {
    const std::string path = benchDir() + "/merge_patch.pkdb";
    sqlite3* db = Sqlite3Tool::OpenOrCreateDb(path);
    Sqlite3Tool::BeginTransition(db);
    for (int i = 0; i < kMergeRows; ++i) {
      DbFileInfo info = rowFor("ui/merge/" + std::to_string(i) + ".png", 2);
      // Incompressible, so every row carries its full 16 KiB.
      std::string body(kMergeRowBytes, '\0');
      // Each row starts from its own seed, so no two bodies are generated from the same state.
      unsigned x = i + 1;
      for (char& c : body) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
      }
      Sqlite3Tool::ReplaceFileInfoToDb(db, info, body.data(), body.size(), false, true);
    }
    Sqlite3Tool::CommitTransition(db);
    return db;
  }();
  return patch;
}

sqlite3* freshTarget(const std::string& name) {
  const std::string path = benchDir() + "/" + name;
  // The benchmark library may call a function more than once, so the file of an earlier call is
  // removed and the target starts empty. The earlier connection must be closed by then, which is
  // why the callers end with CloseDb.
  std::filesystem::remove(path);
  return Sqlite3Tool::OpenOrCreateDb(path);
}

void BM_MergePatchDbArray_5000x16KiB(benchmark::State& state) {
  sqlite3* patch = mergePatch();
  sqlite3* slots[update::kPackSlotCount] = {};
  // The rows have paths that start with "ui/", and the slot is picked by that first letter: 'u' -
  // 'a' is 20. The other slots stay null, so a patch row for another letter would have no target
  // here.
  slots['u' - 'a'] = freshTarget("merge_target.pkdb");
  Sqlite3Tool::MergePatchDbArray(slots, patch, nullptr, false);  // every timed pass replaces
  for (auto _ : state) {
    if (!Sqlite3Tool::MergePatchDbArray(slots, patch, nullptr, false)) {
      state.SkipWithError("merge failed");
      break;
    }
  }
  Sqlite3Tool::CloseDb(slots['u' - 'a']);
  // One merge moves 5,000 * 16,384 = 81,920,000 bytes of content.
  state.SetBytesProcessed(state.iterations() * kMergeRows * kMergeRowBytes);
  state.SetItemsProcessed(state.iterations() * kMergeRows);
}
// Each pass is heavy, so the count is fixed at 4 instead of leaving the library to search for one.
BENCHMARK(BM_MergePatchDbArray_5000x16KiB)->Unit(benchmark::kMillisecond)->Iterations(4);

// The bare copy: read every column, one prepared replace, one transaction.
bool bareCopy(sqlite3* target, sqlite3* patch, bool oneTransaction) {
  sqlite3_stmt* rows = nullptr;
  sqlite3_stmt* put = nullptr;
  sqlite3_prepare_v2(patch,
                     "select hash0, hash1, hash2, content, data_len, version, file_name, "
                     "file_md5, data_type, zip_flag, unzip_len, crypto_flag, ctl_flag from "
                     "file_info",
                     -1, &rows, nullptr);
  sqlite3_prepare_v2(target,
                     "replace into file_info( hash0, hash1, hash2, content, data_len, version, "
                     "file_name, file_md5, data_type, zip_flag, unzip_len, crypto_flag, "
                     "ctl_flag) values(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &put, nullptr);
  if (oneTransaction) sqlite3_exec(target, "begin", nullptr, nullptr, nullptr);
  bool ok = true;
  while (ok && sqlite3_step(rows) == SQLITE_ROW) {
    // Both statements list the 13 columns in the same order, so column c goes to parameter c + 1:
    // columns count from 0 and parameters from 1. Column 3 is the content blob, 6 and 7 are the
    // name and MD5 texts, and the rest are integers. A change to either list must be made in both
    // and in these indexes.
    for (int c = 0; c < 13; ++c) {
      if (c == 3) {
        // SQLITE_STATIC makes SQLite use the bytes where they lie instead of copying them. That
        // holds because the pointers stay valid until rows is stepped again, and put is run before
        // that happens.
        sqlite3_bind_blob(put, 4, sqlite3_column_blob(rows, 3), sqlite3_column_bytes(rows, 3),
                          SQLITE_STATIC);
      } else if (c == 6 || c == 7) {
        sqlite3_bind_text(put, c + 1, reinterpret_cast<const char*>(sqlite3_column_text(rows, c)),
                          sqlite3_column_bytes(rows, c), SQLITE_STATIC);
      } else {
        sqlite3_bind_int(put, c + 1, sqlite3_column_int(rows, c));
      }
    }
    ok = sqlite3_step(put) == SQLITE_DONE;
    // Without the reset the statement would refuse the binds of the next row. Old bindings survive
    // a reset, but the loop above sets all 13 again.
    sqlite3_reset(put);
  }
  // In the one-transaction mode a failed row undoes the whole copy, so the target keeps either all
  // the new rows or its former content. Without the transaction, rows written before a failure
  // stay.
  if (oneTransaction) sqlite3_exec(target, ok ? "commit" : "rollback", nullptr, nullptr, nullptr);
  // Both statements are finalized before returning, since the callers close the target connection
  // afterwards.
  sqlite3_finalize(rows);
  sqlite3_finalize(put);
  return ok;
}

void BM_Peer_BareCopyOneTransaction_5000x16KiB(benchmark::State& state) {
  sqlite3* patch = mergePatch();
  sqlite3* target = freshTarget("bare_target.pkdb");
  // Fills the empty target before timing, so that each timed copy replaces existing rows, as the
  // merge it is compared with does.
  bareCopy(target, patch, true);
  for (auto _ : state) {
    if (!bareCopy(target, patch, true)) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  Sqlite3Tool::CloseDb(target);
  state.SetBytesProcessed(state.iterations() * kMergeRows * kMergeRowBytes);
  state.SetItemsProcessed(state.iterations() * kMergeRows);
}
BENCHMARK(BM_Peer_BareCopyOneTransaction_5000x16KiB)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_Record_OneStatementPerRowNoTransaction_5000x16KiB(benchmark::State& state) {
  sqlite3* patch = mergePatch();
  sqlite3* target = freshTarget("autocommit_target.pkdb");
  // The untimed filling uses one transaction because only its result matters: the rows must be
  // there before the timed copies replace them.
  bareCopy(target, patch, true);
  for (auto _ : state) {
    // With no transaction open, SQLite commits after every statement, so one pass makes 5,000
    // commits.
    if (!bareCopy(target, patch, false)) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  Sqlite3Tool::CloseDb(target);
  state.SetBytesProcessed(state.iterations() * kMergeRows * kMergeRowBytes);
  state.SetItemsProcessed(state.iterations() * kMergeRows);
}
BENCHMARK(BM_Record_OneStatementPerRowNoTransaction_5000x16KiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// ---- writes --------------------------------------------------------------------------------

void BM_ReplaceFileInfoToDb_CompressEncipher_64KiB(benchmark::State& state) {
  sqlite3* db = freshTarget("write_target.pkdb");
  const std::string body = contentOf(65536, 5);
  DbFileInfo info = rowFor("script/write.lua");
  // The transaction is opened before the loop and committed after it, so the timing covers
  // compressing, enciphering and replacing the row but not the commit. Every iteration writes the
  // same key, so the table stays at one row.
  Sqlite3Tool::BeginTransition(db);
  for (auto _ : state) {
    if (!Sqlite3Tool::ReplaceFileInfoToDb(db, info, body.data(), body.size(), true, true)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  Sqlite3Tool::CommitTransition(db);
  Sqlite3Tool::CloseDb(db);
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ReplaceFileInfoToDb_CompressEncipher_64KiB);

void BM_Peer_DeflateLevel1_64KiB(benchmark::State& state) {
  // The same size and seed as in the write benchmark, so both compress identical bytes, and the
  // difference in time is what the database write adds.
  const std::string body = contentOf(65536, 5);
  // compressBound gives the largest size the output can reach, so compress2 cannot run out of
  // room.
  std::vector<unsigned char> out(compressBound(body.size()));
  for (auto _ : state) {
    // Set again on each pass because compress2 overwrites it with the compressed size, and the
    // next call would take that smaller number as the buffer's capacity.
    uLongf len = out.size();
    compress2(out.data(), &len, reinterpret_cast<const Bytef*>(body.data()), body.size(), 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_Peer_DeflateLevel1_64KiB);

}  // namespace
