// Resource loads while the disk fails: the 1st, 2nd, ... Nth read of a package database (an
// I/O error from SQLite's file layer) or of a loose file (EIO, half read) fails, until a load
// gets through. Each load must reach its listener with the file's exact bytes or "not found",
// never other bytes; the database must stay sound and serve the file once the disk is well.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "engine/platform/fault_injection.h"
#include "resource/res_load_info.h"
#include "tests/resource/resource_test_support.h"
#include "tests/support/fault_vfs.h"
#include "tests/support/log_capture.h"
#include "update/db_file_info.h"
#include "update/hash_string.h"
#include "update/packs_db.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace {

using resourcetest::ListenerLog;
using resourcetest::RecordingListener;
using testsupport::FaultVfs;
using testsupport::FaultVfsScope;

std::string Text(std::size_t n) {
  std::string s;
  for (unsigned i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + "\n";
  s.resize(n);
  return s;
}

class ResServiceFaultsTest : public ::testing::Test, public resourcetest::ServiceFixture {
 protected:
  int Load(const std::string& path, std::string* bytes) {
    log_.completed.clear();
    service->RequestAsyncLoad(path.c_str(), update::hashString(path.c_str(), 0),
                              new RecordingListener(&log_, 0), 4, false, resource::kResRequestFile,
                              nullptr);
    if (!PumpUntil([&] { return !log_.completed.empty(); })) return -1;
    *bytes = log_.completed[0].bytes;
    return log_.completed[0].status;
  }
  ListenerLog log_;
};

// The row is large enough to span many pages (compressed and enciphered, as the tools write
// game files), so reads fail at the table's pages and at its overflow pages alike.
TEST_F(ResServiceFaultsTest, AFailedDatabaseReadAtAnyPointGivesNotFoundOrTheExactBytes) {
  const std::string name = "script/big.lua";
  const std::string body = Text(120000);
  {
    sqlite3* db = update::Sqlite3Tool::OpenOrCreateDb(writable.file("script.pkdb"));
    ASSERT_NE(db, nullptr);
    update::DbFileInfo info;
    update::PathTool::GetPathHashInfo(info, name.c_str());
    info.file_name = name;
    info.version = 1;
    ASSERT_TRUE(update::Sqlite3Tool::ReplaceFileInfoToDb(
        db, info, body.data(), static_cast<unsigned>(body.size()), false, true));
    update::Sqlite3Tool::CloseDb(db);
  }
  engine::FileUtils::getInstance()->setUseDB(true);
  int not_found = 0;
  bool through = false;
  for (long n = 1; n <= 2000 && !through; ++n) {
    SCOPED_TRACE("read " + std::to_string(n) + " fails");
    std::string bytes;
    int status;
    {
      // Opened in the scope (and so through the fault layer) before the fault is armed: each
      // load starts with a cold page cache.
      FaultVfsScope faults;
      service->ClosePatchDBs();
      ASSERT_TRUE(service->OpenPatchDB(update::packs_db, false));
      FaultVfs::failNthRead(n);
      status = Load(name, &bytes);
      through = !FaultVfs::struck();
      service->ClosePatchDBs();
    }
    if (status == resource::kResLoadOk) {
      ASSERT_EQ(bytes.size(), body.size());
      ASSERT_TRUE(bytes == body) << "other bytes than the file's";
    } else {
      ASSERT_EQ(status, resource::kResLoadNotFound);
      ASSERT_FALSE(through) << "not found without a failed read";
      ++not_found;
    }
  }
  EXPECT_TRUE(through);
  EXPECT_GT(not_found, 10) << "the row should have taken many reads";
  std::printf("%d failed reads, all answered with not found\n", not_found);
  // Sound, and serving the file again.
  sqlite3* db = update::Sqlite3Tool::OpenDb(writable.file("script.pkdb"), false);
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(update::Sqlite3Tool::QuickCheck(db));
  update::Sqlite3Tool::CloseDb(db);
  ASSERT_TRUE(service->OpenPatchDB(update::packs_db, false));
  std::string bytes;
  EXPECT_EQ(Load(name, &bytes), resource::kResLoadOk);
  EXPECT_TRUE(bytes == body);
}

TEST_F(ResServiceFaultsTest, AFailedFileReadGivesNotFoundAndTheNextLoadTheFile) {
  using engine::FaultInjection;
  if (!FaultInjection::kCompiledIn) {
    GTEST_SKIP() << "built without RR_FAULT_INJECTION (the sanitizer build compiles it in)";
  }
  const std::string body = Text(50000);
  testsupport::writeFile(assets.file("ui/panel.xml"), body);
  bool through = false;
  for (long n = 1; n <= 10 && !through; ++n) {
    SCOPED_TRACE("read " + std::to_string(n) + " fails");
    testsupport::LogCapture capture;
    std::string bytes;
    FaultInjection::failNthRead(n);
    const int status = Load("ui/panel.xml", &bytes);
    through = !FaultInjection::readStruck();
    FaultInjection::failNthRead(0);
    if (through) {
      EXPECT_EQ(status, resource::kResLoadOk);
      EXPECT_TRUE(bytes == body);
    } else {
      // Half the file was read: none of it may reach the listener.
      EXPECT_EQ(status, resource::kResLoadNotFound);
      EXPECT_TRUE(bytes.empty());
      EXPECT_TRUE(capture.mentions("Get data from file("));
    }
  }
  EXPECT_TRUE(through);
}

}  // namespace
