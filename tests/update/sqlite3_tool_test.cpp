/*
 * Exercises Sqlite3Tool on real SQLite files in temporary directories, from opening and creating a
 * database to writing rows and reading them back. The fixture tests each get one freshly created
 * database; the plain TEST cases build their own files, because most of them check how a path is
 * opened: missing, a directory, a wrong format, a hot journal or damage. Rows go in through
 * ReplaceFileInfoToDb, which encodes the bytes and reports the flags it used in the caller's info,
 * or through raw mode, which stores bytes and flags as given and so can plant rows that do not
 * decode.
 */
#include "update/sqlite3_tool.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/update/pkdb_test_util.h"
#include "update/content_key.h"
#include "update/crypto_tool.h"
#include "update/zip_func.h"

namespace {

using update::DbFileInfo;
using update::PathHashInfo;
using update::Sqlite3Tool;
using namespace pkdbtest;

// Gives each test its own database file and read-write connection. TearDown runs before the
// members are destroyed, so the connection is closed while its directory still exists.
class Sqlite3ToolTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = Sqlite3Tool::OpenOrCreateDb(dir_.file("ui.pkdb")); }
  void TearDown() override { Sqlite3Tool::CloseDb(db_); }
  testsupport::TempDir dir_;
  sqlite3* db_ = nullptr;
};

TEST_F(Sqlite3ToolTest, SchemaBatchCreatesAllFourStatements) {
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(scalar(db_,
                   "select count(*) from sqlite_master where type='table' and "
                   "name in ('file_info','own_version')"),
            "2");
  EXPECT_EQ(scalar(db_,
                   "select count(*) from sqlite_master where type='index' and "
                   "name='hash_info'"),
            "1");
  // group_concat checks count and value at once: a second row would give "2,2".
  EXPECT_EQ(scalar(db_, "select group_concat(version) from own_version"), "2");
  int version = 0;
  EXPECT_TRUE(Sqlite3Tool::QueryDbVersionInfo(db_, version));
  EXPECT_EQ(version, 2);
  // The unique index makes the triple the key: a second write replaces the row.
  ASSERT_TRUE(put(db_, "ui/a.png", "one"));
  // Same name, so the same three hashes: the row count must stay at 1 and the later content must
  // win.
  ASSERT_TRUE(put(db_, "ui/a.png", "two"));
  EXPECT_EQ(scalar(db_, "select count(*) from file_info"), "1");
  EXPECT_EQ(get(db_, "ui/a.png"), "two");
  // The schema on an existing database fails without touching it.
  EXPECT_FALSE(Sqlite3Tool::CreateBasicDbInfo(db_));
  // The failed batch must not have inserted another version row before it stopped.
  EXPECT_EQ(scalar(db_, "select count(*) from own_version"), "1");
  // CreateDb on an existing file opens it rather than starting over, so the row written through
  // db_ is visible here. Both connections are open at this point.
  sqlite3* again = Sqlite3Tool::CreateDb(dir_.file("ui.pkdb"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(get(again, "ui/a.png"), "two");
  Sqlite3Tool::CloseDb(again);
}

TEST_F(Sqlite3ToolTest, ConnectionsAreSerializedAndShareOneCache) {
  // Full-mutex connections carry a mutex; no-mutex connections have none.
  EXPECT_NE(sqlite3_db_mutex(db_), nullptr);
  ASSERT_TRUE(put(db_, "ui/a.png", "one"));
  sqlite3* reader = Sqlite3Tool::OpenDb(dir_.file("ui.pkdb"), false);
  ASSERT_NE(reader, nullptr);
  EXPECT_NE(sqlite3_db_mutex(reader), nullptr);
  // In a shared cache a reader meets the writer's table lock instead of the file lock.
  ASSERT_TRUE(Sqlite3Tool::BeginTransition(db_));
  // The uncommitted write is what takes the table lock; beginning the transaction alone would not
  // prove that the reader is blocked.
  ASSERT_TRUE(put(db_, "ui/b.png", "two"));
  // This row was committed before the transaction began, yet it cannot be read: the shared-cache
  // lock covers the whole table, not single rows.
  EXPECT_EQ(get(reader, "ui/a.png"), "<none>");
  // Must directly follow the failed read, since the next call on this connection replaces the
  // error code.
  EXPECT_EQ(sqlite3_extended_errcode(reader), SQLITE_LOCKED_SHAREDCACHE);
  ASSERT_TRUE(Sqlite3Tool::CommitTransition(db_));
  EXPECT_EQ(get(reader, "ui/b.png"), "two");
  Sqlite3Tool::CloseDb(reader);
}

TEST_F(Sqlite3ToolTest, EveryEncodingRoundTrips) {
  // The sizes sit around the cipher's four-byte step. 1 and 3 have no full step at all, 4 is
  // exactly one, 1023 and 65539 leave three bytes over, and 1025 leaves one.
  const std::size_t sizes[] = {1, 3, 4, 5, 7, 1023, 1024, 1025, 65539};
  for (std::size_t n : sizes) {
    for (int mode = 0; mode < 4; ++mode) {
      // The two low bits of mode select the encoding: 0 is plain, 1 zipped, 2 enciphered, 3 both.
      const bool zip = mode & 1, crypt = mode & 2;
      const std::string name = "ui/f" + std::to_string(n) + "_" + std::to_string(mode);
      // Odd sizes get compressible text and even ones (4 and 1024) get noise, so the zip modes
      // meet both kinds of input.
      const std::string plain = n % 2 ? textBytes(n, n) : patternBytes(n, n);
      ASSERT_TRUE(put(db_, name, plain, 1, zip, crypt)) << name;
      EXPECT_EQ(get(db_, name), plain) << name;
      const std::string terminated = get(db_, name, true);
      EXPECT_EQ(terminated, plain) << name;
      // The terminating zero sits after the reported length.
      unsigned char* data = nullptr;
      unsigned long size = 0;
      // Queried directly because get returns a string, which hides the byte behind the content.
      // Reading data[size] is valid only because the last argument asks for the terminator; the
      // caller owns the buffer and releases it with free.
      ASSERT_TRUE(Sqlite3Tool::QueryFileResFromDb(
          db_, update::PathTool::GetPathHashInfo(name.c_str()), &data, size, true));
      EXPECT_EQ(size, n);
      EXPECT_EQ(data[size], 0);
      std::free(data);
    }
  }
}

TEST_F(Sqlite3ToolTest, EncipheredTailOfOneToThreeBytesIsStoredInTheClear) {
  // Lengths 41, 42 and 43: ten full four-byte steps are enciphered and the bytes from offset 40 on
  // are the tail.
  for (std::size_t tail = 1; tail <= 3; ++tail) {
    const std::string name = "ui/tail" + std::to_string(tail);
    const std::string plain = patternBytes(40 + tail, static_cast<unsigned>(tail));
    DbFileInfo info = rowFor(name);
    ASSERT_TRUE(
        Sqlite3Tool::ReplaceFileInfoToDb(db_, info, plain.data(), plain.size(), false, true));
    // The call writes the encoding it chose back into info. Enciphering keeps the length, so
    // data_len equals the plain size.
    EXPECT_EQ(info.crypto_flag, 1);
    EXPECT_EQ(info.zip_flag, 0);
    EXPECT_EQ(info.data_len, static_cast<int>(plain.size()));
    const std::string raw = rawContent(db_, name);
    ASSERT_EQ(raw.size(), plain.size());
    EXPECT_EQ(raw.substr(40), plain.substr(40)) << tail;
    EXPECT_NE(raw.substr(0, 40), plain.substr(0, 40));
    // Enciphered under the content key: the phrase's key hash.
    std::string deciphered = raw;
    // Deciphers in place, hence the copy. Doing it by hand here ties the stored format to the key
    // and the cipher, which a round trip through put and get alone would not: a matching change on
    // both sides would go unnoticed.
    update::CryptoTool::DecryptDataAsWow(&deciphered[0], deciphered.size(),
                                         update::PackContentKey());
    EXPECT_EQ(deciphered, plain);
    EXPECT_EQ(get(db_, name), plain);
  }
}

TEST_F(Sqlite3ToolTest, HashWithTopBitSetIsStoredNegativeAndFoundAgain) {
  DbFileInfo info;
  // The hashes are unsigned 32-bit values but are stored as signed integers. 0x80000001 becomes
  // -2147483648 + 1 = -2147483647 and 0xFFFFFFFF becomes -1, while 0x7FFFFFFF stays positive.
  // Lookups must convert in the same way or such rows would never be found.
  info.hash0 = 0x80000001u;
  info.hash1 = 0xFFFFFFFFu;
  info.hash2 = 0x7FFFFFFFu;
  info.file_name = "ui/high.png";
  info.version = 4;
  ASSERT_TRUE(Sqlite3Tool::ReplaceFileInfoToDb(db_, info, "payload!", 8, true, true));
  EXPECT_EQ(scalar(db_, "select hash0 from file_info"), "-2147483647");
  EXPECT_EQ(scalar(db_, "select hash1 from file_info"), "-1");
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ASSERT_TRUE(Sqlite3Tool::QueryFileResFromDb(db_, info, &data, size, false));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "payload!");
  std::free(data);
  int version = 0;
  std::string md5;
  EXPECT_TRUE(Sqlite3Tool::QueryFileVersionByHashInfo(db_, info, version, md5));
  EXPECT_EQ(version, 4);
  const auto list = Sqlite3Tool::CacheFileList(db_);
  ASSERT_EQ(list.size(), 1u);
  // The casts reduce both sides to the hash part, which must come back as the original unsigned
  // values.
  EXPECT_EQ(static_cast<const PathHashInfo&>(list[0]), static_cast<const PathHashInfo&>(info));
  EXPECT_EQ(list[0].file_name, "ui/high.png");
  // Eight bytes do not get smaller in a zlib stream, whose header and checksum alone take six, yet
  // the row is still marked as zipped. unzip_len holds the plain length, 8.
  EXPECT_EQ(list[0].zip_flag, 1);
  EXPECT_EQ(list[0].crypto_flag, 1);
  EXPECT_EQ(list[0].unzip_len, 8);
}

TEST_F(Sqlite3ToolTest, IncompressibleDataIsStoredPlainAndZipFlagTwoIsNotInflated) {
  const std::string noise = patternBytes(5000, 9);
  DbFileInfo info = rowFor("ui/noise.bin");
  ASSERT_TRUE(Sqlite3Tool::ReplaceFileInfoToDb(db_, info, noise.data(), noise.size(), true, false));
  // Zipping was requested, but the flag comes back as 0: a reader goes by the stored flag, so it
  // must describe the bytes actually written.
  EXPECT_EQ(info.zip_flag, 0);
  EXPECT_EQ(rawContent(db_, "ui/noise.bin"), noise);
  EXPECT_EQ(get(db_, "ui/noise.bin"), noise);

  // Only the value 1 triggers decoding, for zip_flag and crypto_flag alike. With 2 in both, the
  // nine bytes come back untouched and the unzip_len of 999 is ignored.
  DbFileInfo odd = rowFor("ui/odd.bin");
  odd.zip_flag = 2;
  odd.crypto_flag = 2;
  odd.unzip_len = 999;
  ASSERT_TRUE(Sqlite3Tool::ReplaceFileInfoToDbRawMode(db_, odd, "as stored", 9));
  EXPECT_EQ(get(db_, "ui/odd.bin"), "as stored");
}

TEST_F(Sqlite3ToolTest, EmptyFilesReadBackEmpty) {
  DbFileInfo plain = rowFor("ui/empty");
  ASSERT_TRUE(Sqlite3Tool::ReplaceFileInfoToDbRawMode(db_, plain, nullptr, 0));
  // A non-null pointer and a non-zero size are planted so that the checks below prove both outputs
  // were overwritten. The pointer must not be dereferenced or freed.
  unsigned char* data = reinterpret_cast<unsigned char*>(1);
  unsigned long size = 7;
  // An empty file is a success with a null buffer, even when a terminator is requested, so callers
  // must tell a missing file from an empty one by the return value and not by the pointer.
  EXPECT_TRUE(Sqlite3Tool::QueryFileResFromDb(db_, plain, &data, size, true));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(put(db_, "ui/empty2", "", 1, true, true));
  EXPECT_EQ(get(db_, "ui/empty2"), "");
}

TEST_F(Sqlite3ToolTest, MissingRowsGiveFalseAndNeutralValues) {
  unsigned char* data = reinterpret_cast<unsigned char*>(1);
  unsigned long size = 7;
  EXPECT_FALSE(Sqlite3Tool::QueryFileResFromDb(db_, update::PathTool::GetPathHashInfo("ui/x"),
                                               &data, size, false));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  // Seeded with 5 so that the 0 expected below shows the failed query resets it.
  int version = 5;
  std::string md5;
  EXPECT_FALSE(Sqlite3Tool::QueryFileVersionByHashInfo(
      db_, update::PathTool::GetPathHashInfo("ui/x"), version, md5));
  EXPECT_EQ(version, 0);
  // A null connection, such as a failed open returns, is answered like a missing row.
  EXPECT_FALSE(Sqlite3Tool::QueryFileResFromDb(nullptr, PathHashInfo{}, &data, size, false));
  EXPECT_TRUE(Sqlite3Tool::CacheFileList(nullptr).empty());
}

// Rows whose content does not decode: each read answers false with a null buffer and a log line,
// never a crash and never a partly filled buffer.
TEST_F(Sqlite3ToolTest, RowsThatDoNotInflateAreReportedNotReturned) {
  // Repeatable text that compresses well, so the stream fits a buffer of the plain size and the
  // cases below can vary one thing at a time.
  const std::string text = textBytes(20000, 4);
  std::vector<unsigned char> packed(text.size());
  unsigned packedLen = 0;
  ASSERT_EQ(update::ZipFunc(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                            packed.data(), packed.size(), packedLen),
            0);
  const std::string stream(packed.begin(), packed.begin() + packedLen);
  // The stream inflates to exactly 20000 bytes. A stated length of 19999 leaves no room for the
  // last byte, 20001 ends one byte short, and a negative or near 2 GiB length must be refused
  // without handing back a buffer.
  const struct {
    const char* name;
    std::string content;
    int unzipLen;
  } cases[] = {
      {"ui/truncated", stream.substr(0, stream.size() / 2), 20000},
      {"ui/garbage", patternBytes(300, 1), 20000},
      {"ui/unzip_len_short", stream, 19999},
      {"ui/unzip_len_long", stream, 20001},
      {"ui/unzip_len_negative", stream, -5},
      {"ui/unzip_len_absurd", stream, 0x7FFFFFFF},
  };
  testsupport::LogCapture log;
  for (const auto& c : cases) {
    DbFileInfo info = rowFor(c.name);
    info.zip_flag = 1;
    info.unzip_len = c.unzipLen;
    // Raw mode keeps the false unzip_len; the encoding write would replace it with the true one.
    ASSERT_TRUE(
        Sqlite3Tool::ReplaceFileInfoToDbRawMode(db_, info, c.content.data(), c.content.size()));
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    unsigned long size = 7;
    // Cleared for each case, so the message found below belongs to this row and not to an earlier
    // one.
    log.clear();
    EXPECT_FALSE(Sqlite3Tool::QueryFileResFromDb(db_, info, &data, size, true)) << c.name;
    EXPECT_EQ(data, nullptr) << c.name;
    EXPECT_EQ(size, 0u) << c.name;
    EXPECT_TRUE(log.mentions("unzip fail")) << c.name;
  }
}

TEST(Sqlite3Tool, OpenDbOfAMissingFileIsSilentlyNull) {
  testsupport::TempDir dir;
  testsupport::LogCapture log;
  // Even the writable open must not create the file; creating is left to CreateDb and
  // OpenOrCreateDb.
  EXPECT_EQ(Sqlite3Tool::OpenDb(dir.file("none.pkdb"), true), nullptr);
  EXPECT_EQ(Sqlite3Tool::OpenDb(dir.file("none.pkdb"), false), nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(update::PathTool::IsFileExsit(dir.file("none.pkdb")));
}

TEST(Sqlite3Tool, ADirectoryInPlaceOfTheFileFailsToOpenAndStays) {
  testsupport::TempDir dir;
  update::PathTool::CreateDirectoryInDisk(dir.file("dir.pkdb"));
  testsupport::LogCapture log;
  EXPECT_EQ(Sqlite3Tool::OpenDb(dir.file("dir.pkdb"), false), nullptr);
  EXPECT_TRUE(log.contains("open fail " + dir.file("dir.pkdb")));
  EXPECT_TRUE(update::PathTool::IsFileExsit(dir.file("dir.pkdb")));
  // Failing to open says nothing about the format, so nothing is renamed, unlike the wrong formats
  // in the next test.
  EXPECT_FALSE(update::PathTool::IsFileExsit(dir.file("dir.pkdb.old")));
}

// A file that is not a database, a database of format version 1 and a database without
// own_version are moved aside as path + ".old"; the open yields nothing and the next
// OpenOrCreateDb starts a fresh database at the path.
TEST(Sqlite3Tool, WrongFormatsAreMovedAsideAndRecreated) {
  const struct {
    const char* label;
    const char* sql;  // null: the file is plain text
  } cases[] = {
      {"not a database", nullptr},
      {"format version 1",
       "create table own_version(version integer); "
       "insert into own_version values(1);"},
      {"no own_version", "create table file_info(hash0 integer);"},
      {"empty own_version", "create table own_version(version integer);"},
  };
  for (const auto& c : cases) {
    // Both modes, because a read-only open must move the file aside too.
    for (bool writable : {false, true}) {
      testsupport::TempDir dir;
      const std::string path = dir.file("script.pkdb");
      if (c.sql) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
      } else {
        // One page of text without the SQLite header.
        testsupport::writeFile(path, std::string(4096, 'x'));
      }
      // Taken before the open and compared with the moved file, which proves that the old data is
      // kept byte for byte.
      const std::string before = testsupport::readFile(path);
      EXPECT_EQ(Sqlite3Tool::OpenDb(path, writable), nullptr) << c.label;
      EXPECT_FALSE(update::PathTool::IsFileExsit(path)) << c.label;
      EXPECT_EQ(testsupport::readFile(path + ".old"), before) << c.label;

      // Works at the first attempt because the failed open has already freed the path.
      sqlite3* fresh = Sqlite3Tool::OpenOrCreateDb(path);
      ASSERT_NE(fresh, nullptr) << c.label;
      int version = 0;
      EXPECT_TRUE(Sqlite3Tool::QueryDbVersionInfo(fresh, version));
      EXPECT_EQ(version, 2);
      Sqlite3Tool::CloseDb(fresh);
    }
  }
}

TEST(Sqlite3Tool, OpenOrCreateOfAWrongFormatYieldsNothingThenAFreshDatabase) {
  testsupport::TempDir dir;
  const std::string path = dir.file("icon.pkdb");
  testsupport::writeFile(path, "this is not sqlite");
  // The call that finds the wrong format only moves the file aside and returns null; it does not
  // go on to create a database. A caller gets the fresh one from its next call.
  EXPECT_EQ(Sqlite3Tool::OpenOrCreateDb(path), nullptr);
  EXPECT_TRUE(update::PathTool::IsFileExsit(path + ".old"));
  sqlite3* db = Sqlite3Tool::OpenOrCreateDb(path);
  ASSERT_NE(db, nullptr);
  Sqlite3Tool::CloseDb(db);
}

// A writer killed inside a transaction leaves a hot journal. A read-only connection cannot play
// it back; that failure says nothing about the file's format and must not move a good
// database aside. A read-write open then rolls the journal back.
TEST(Sqlite3Tool, HotJournalOnAReadOnlyOpenDoesNotMoveTheDatabaseAside) {
  testsupport::TempDir dir;
  const std::string path = dir.file("wmap.pkdb");
  sqlite3* db = Sqlite3Tool::OpenOrCreateDb(path);
  ASSERT_TRUE(put(db, "wmap/a.map", "old map"));
  Sqlite3Tool::CloseDb(db);
  // The interrupted update raises every version by 100, so a row left at 101 would show that the
  // journal was not played back.
  ASSERT_TRUE(leaveHotJournal(path, "update file_info set version = version + 100"));
  ASSERT_TRUE(update::PathTool::IsFileExsit(path + "-journal"));

  sqlite3* ro = Sqlite3Tool::OpenDb(path, false);
  // Either outcome is accepted, a refused open or a working one. If it does open, it must show the
  // content from before the interrupted update; the file staying in place is what matters here.
  if (ro) {
    EXPECT_EQ(get(ro, "wmap/a.map"), "old map");
    Sqlite3Tool::CloseDb(ro);
  }
  EXPECT_TRUE(update::PathTool::IsFileExsit(path));
  EXPECT_FALSE(update::PathTool::IsFileExsit(path + ".old"));
  db = Sqlite3Tool::OpenDb(path, true);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(get(db, "wmap/a.map"), "old map");
  // 1 and not 101: the read-write open undid the update.
  EXPECT_EQ(scalar(db, "select version from file_info"), "1");
  EXPECT_EQ(scalar(db, "pragma integrity_check"), "ok");
  Sqlite3Tool::CloseDb(db);
}

TEST(Sqlite3Tool, CreatesParentDirectories) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/a/b/media.pkdb";
  sqlite3* db = Sqlite3Tool::CreateDb(path);
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(put(db, "media/x.ogg", "sound"));
  Sqlite3Tool::CloseDb(db);
  // Reopened read-only, which also shows that the row reached the file and not just the first
  // connection.
  db = Sqlite3Tool::OpenDb(path, false);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(get(db, "media/x.ogg"), "sound");
  // Read-only connections refuse writes.
  EXPECT_FALSE(put(db, "media/y.ogg", "sound"));
  Sqlite3Tool::CloseDb(db);
  EXPECT_NE(Sqlite3Tool::OpenOrCreateDb(dir.path() + "/c/d/e.pkdb"), nullptr);
}

}  // namespace

namespace {

// Damaged database files (cut short, pages overwritten, bytes flipped) are read row by row:
// every read answers without crashing, and a compressed row (its stream carries a checksum)
// reads back as the file's own bytes or not at all.
TEST(Sqlite3Tool, DamagedFilesAreReadSafely) {
  testsupport::TempDir dir;
  const std::string clean = dir.file("clean.pkdb");
  // What was put into the database, kept for comparison. compressed marks the rows whose content
  // is checked after damage.
  struct Stored {
    std::string name, bytes;
    bool compressed;
  };
  std::vector<Stored> files;
  {
    sqlite3* db = Sqlite3Tool::OpenOrCreateDb(clean);
    ASSERT_NE(db, nullptr);
    for (int i = 0; i < 40; ++i) {
      const std::string name = "effect/f" + std::to_string(i);
      // Text compresses; noise does not and is stored plain even when asked.
      const bool text = i % 2 == 1;
      // A row counts as compressed only if it is text and was written with zipping on. Row 1
      // qualifies; row 3 is text but is stored unzipped, and row 2 is noise.
      files.push_back({name, text ? textBytes(3000 + i * 50, i) : patternBytes(2000 + i, i),
                       text && i % 3 != 0});
      ASSERT_TRUE(put(db, name, files.back().bytes, 1, i % 3 != 0, i % 4 != 0));
    }
    Sqlite3Tool::CloseDb(db);
  }
  const std::string bytes = testsupport::readFile(clean);
  // The slices and offsets below need a file of more than eight 4096-byte pages; a smaller one
  // would make some cases meaningless.
  ASSERT_GT(bytes.size(), 8 * 4096u);
  const struct {
    const char* label;
    std::string content;
  } cases[] = {
      {"cut to half", bytes.substr(0, bytes.size() / 2)},
      {"cut inside the header page", bytes.substr(0, 1000)},
      {"third page overwritten",
       bytes.substr(0, 2 * 4096) + patternBytes(4096, 3) + bytes.substr(3 * 4096)},
      {"every fifth page zeroed",
       [&] {
         std::string s = bytes;
         // Starts at the second page, then offset 24576 and so on, so the header page survives and
         // the open can get past it.
         for (std::size_t p = 4096; p < s.size(); p += 5 * 4096) {
           std::fill(s.begin() + p, s.begin() + std::min(s.size(), p + 4096), '\0');
         }
         return s;
       }()},
      {"blob bytes flipped",
       [&] {
         std::string s = bytes;
         // Inverts one byte in every 997 over the last two thirds of the file, which puts at least
         // four flips into each full page there.
         for (std::size_t p = s.size() / 3; p < s.size(); p += 997) s[p] = ~s[p];
         return s;
       }()},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("damaged.pkdb");
    // A refused file of the previous case may have been moved to this name.
    std::remove((path + ".old").c_str());
    testsupport::writeFile(path, c.content);
    sqlite3* db = Sqlite3Tool::OpenDb(path, false);
    if (!db) continue;  // the format check already refused it
    for (const auto& f : files) {
      const std::string got = get(db, f.name);
      // Rows stored without a stream have no checksum, so altered bytes cannot be detected; for
      // them only the return of the call is tested.
      if (f.compressed) {
        EXPECT_TRUE(got == "<none>" || got == f.bytes) << c.label << " " << f.name;
      }
    }
    // The result is ignored: listing a damaged table just has to come back.
    Sqlite3Tool::CacheFileList(db);
    Sqlite3Tool::CloseDb(db);
  }
}

}  // namespace
