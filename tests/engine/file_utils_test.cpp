/*
 * Checks how file names are resolved and read, using real files in two temporary directories: one
 * serves as the resource root, the other as the writable path. Relative names are looked up under
 * the root, absolute ones on the file system, and the tests compare both the bytes returned and
 * the log lines written on failure. A database reader can take the place of the file read, but
 * only for getDataFromFile1 and only while the switch is on. Paths, switch and reader live in the
 * FileUtils singleton, so the fixture sets it up before each test and destroys it afterwards.
 */
#include "engine/platform/file_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// An assets directory and an unrelated directory elsewhere on the file system.
class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files = engine::FileUtils::getInstance();
    testsupport::writeFile(assets.file("scripts/main.lua"), "print('main')");
    testsupport::writeFile(assets.file("effect/script/fire.pu"), "system fire {}");
    testsupport::writeFile(assets.file("empty.txt"), "");
    // The length is passed because the data holds a zero byte; without it the string would stop
    // after the first byte.
    testsupport::writeFile(outside.file("loose.bin"), std::string("\x01\x00\x02", 3));
    files->setDefaultResourceRootPath(assets.path());
    files->setWritablePath(outside.path());
  }
  void TearDown() override { engine::FileUtils::destroyInstance(); }

  testsupport::TempDir assets;
  testsupport::TempDir outside;
  engine::FileUtils* files = nullptr;
};

TEST_F(FileUtilsTest, FullPathOfANameIsAbsoluteUnchangedOrUnderTheResourceRoot) {
  // The setters add the closing slash that the path of the temporary directory lacks, so names can
  // simply be appended.
  EXPECT_EQ(files->getDefaultResourceRootPath(), assets.path() + "/");
  EXPECT_EQ(files->getWritablePath(), outside.path() + "/");
  EXPECT_EQ(files->fullPathForFilename("/etc/hosts", false), "/etc/hosts");
  // Resolving only builds the path. The names a.txt and b.txt below get a full path although no
  // such files were written.
  EXPECT_EQ(files->fullPathForFilename("scripts/main.lua", false),
            assets.path() + "/scripts/main.lua");
  // Both scratch forms can be held at once.
  std::string a = files->fullPathForFilename("a.txt", false);
  std::string b = files->fullPathForFilename("b.txt", true);
  EXPECT_EQ(a, assets.path() + "/a.txt");
  EXPECT_EQ(b, assets.path() + "/b.txt");
}

TEST_F(FileUtilsTest, GameFileReadsWithTheSwitchOff) {
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"scripts/main.lua", "print('main')"},                    // relative: from the assets
      {"assets/effect/script/fire.pu", "system fire {}"},       // the package prefix is dropped
      {assets.file("scripts/main.lua"), "print('main')"},       // absolute inside the assets
      {outside.file("loose.bin"), std::string("\x01\x00\x02", 3)},  // absolute: file system
  };
  for (const Case& c : cases) {
    // While the switch is off, the last argument must make no difference to the result.
    for (bool flag : {false, true}) {
      engine::Data d = files->getDataFromFile1(c.name, false, flag);
      EXPECT_EQ(d.toString(), c.expected) << c.name << " flag " << flag;
    }
  }
}

// The text print('main') is 13 bytes long. With termination asked for, the buffer has room for at
// least 14 and byte 13 is zero, but the size stays 13, so the zero does not count as content. The
// plain read allocates exactly 13.
TEST_F(FileUtilsTest, TerminateAddsOneHiddenZero) {
  engine::Data d = files->getDataFromFile1("scripts/main.lua", true, false);
  ASSERT_EQ(d.getSize(), 13u);
  ASSERT_GE(d.capacity(), 14u);
  EXPECT_EQ(d.getBytes()[13], 0);
  engine::Data plain = files->getData(files->fullPathForFilename("scripts/main.lua"), false);
  EXPECT_EQ(plain.getSize(), 13u);
  EXPECT_EQ(plain.capacity(), 13u);
  EXPECT_EQ(files->getStringFromFile("scripts/main.lua"), "print('main')");
}

TEST_F(FileUtilsTest, MissingAndEmptyFilesYieldEmptyDataWithTheirLogLines) {
  testsupport::LogCapture log;
  EXPECT_TRUE(files->getDataFromFile1("scripts/none.lua", false, false).isNull());
  EXPECT_TRUE(log.contains("getData asset is nullptr : scripts/none.lua"));
  log.clear();
  // The log shows the name after the prefix has been dropped, so "assets/none.pu" is reported as
  // "none.pu".
  EXPECT_TRUE(files->getDataFromFile1("assets/none.pu", false, false).isNull());
  EXPECT_TRUE(log.contains("getData asset is nullptr : none.pu"));
  log.clear();
  std::string empty_path = files->fullPathForFilename("empty.txt");
  // An empty file is found but still counts as a failed read, even with termination asked for. Its
  // log line therefore differs from that of a missing asset and gives the full path.
  EXPECT_TRUE(files->getDataFromFile1("empty.txt", true, false).isNull());
  EXPECT_TRUE(log.contains("Get data from file( " + empty_path + " ) failed!"));
  log.clear();
  std::string missing = outside.file("missing.bin");
  EXPECT_TRUE(files->getData(missing, false).isNull());
  EXPECT_TRUE(log.contains("Get data from file( " + missing + " ) failed!"));
  log.clear();
  // An empty name is turned away before any read is tried, so nothing is logged.
  EXPECT_TRUE(files->getData("", true).isNull());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(files->getStringFromFile("nothing/here.txt"), "");
}

// A relative name climbing out of the assets must not read files beside them: on the device
// the package's asset manager cannot.
TEST_F(FileUtilsTest, AssetNamesCannotLeaveTheAssets) {
  // The file really exists next to the root, so the empty results below come from the refusal and
  // not from a missing file.
  testsupport::writeFile(assets.file("../secret.txt"), "beside the assets");
  testsupport::LogCapture log;
  EXPECT_TRUE(files->getDataFromFile1("../secret.txt", false, false).isNull());
  EXPECT_TRUE(log.contains("getData asset is nullptr : ../secret.txt"));
  // The first ".." only undoes "scripts"; the second one steps out of the root. Looking at the
  // start of the name alone would miss this.
  EXPECT_TRUE(files->getDataFromFile1("scripts/../../secret.txt", false, false).isNull());
  EXPECT_FALSE(files->isFileExist("../secret.txt"));
  // Dots inside a name are fine.
  testsupport::writeFile(assets.file("a..b/c..txt"), "ok");
  // Only a path part that is exactly ".." climbs; "a..b" and "c..txt" are ordinary names.
  EXPECT_EQ(files->getStringFromFile("a..b/c..txt"), "ok");
  // The file lies outside the assets directory, so it is removed by hand.
  std::remove((assets.path() + "/../secret.txt").c_str());
}

TEST_F(FileUtilsTest, DatabaseReaderAnswersOnlyWithTheSwitchOn) {
  int calls = 0;
  // The reader gets the name and both flags just as the caller passed them. It refers to the local
  // counter, so it must not be called once this test has returned.
  files->setDatabaseReader([&](const std::string& name, bool terminate, bool flag) {
    ++calls;
    EXPECT_EQ(name, "scripts/main.lua");
    EXPECT_TRUE(terminate);
    EXPECT_TRUE(flag);
    return engine::Data::fromString("from the store");
  });
  EXPECT_EQ(files->getDataFromFile1("scripts/main.lua", true, true).toString(), "print('main')");
  // The reader is installed but the switch is still off, so it has not been asked.
  EXPECT_EQ(calls, 0);
  files->setUseDB(true);
  EXPECT_TRUE(files->isUseDB());
  EXPECT_EQ(files->getDataFromFile1("scripts/main.lua", true, true).toString(), "from the store");
  EXPECT_EQ(calls, 1);
  // The plain reads never go to the store.
  EXPECT_EQ(files->getStringFromFile("scripts/main.lua"), "print('main')");
  EXPECT_EQ(calls, 1);
  // With the switch on and no reader installed the plain read answers.
  files->setDatabaseReader(nullptr);
  EXPECT_EQ(files->getDataFromFile1("scripts/main.lua", false, true).toString(), "print('main')");
}

// The 64 byte buffer holds the 13 bytes, so the pointer stays the same and only the size shrinks.
// The 2 byte buffer has to grow. Code that keeps a pointer from getBytes can rely on it only in
// the first case.
TEST_F(FileUtilsTest, SetDataFromFileReusesALargeEnoughBuffer) {
  engine::Data d;
  d.resize(64);
  const std::uint8_t* before = d.getBytes();
  ASSERT_TRUE(files->setDataFromFile(&d, assets.file("scripts/main.lua")));
  EXPECT_EQ(d.getBytes(), before);
  EXPECT_EQ(d.getSize(), 13u);
  EXPECT_EQ(d.toString(), "print('main')");

  engine::Data small;
  small.resize(2);
  ASSERT_TRUE(files->setDataFromFile(&small, "scripts/main.lua"));  // relative: under the root
  EXPECT_EQ(small.toString(), "print('main')");

  testsupport::LogCapture log;
  EXPECT_FALSE(files->setDataFromFile(&small, "scripts/none.lua"));
  EXPECT_TRUE(log.contains("Get data from file(scripts/none.lua) failed!"));
  EXPECT_EQ(small.toString(), "print('main')");  // a failed read keeps what was there
}

TEST_F(FileUtilsTest, ExistenceAndDirectories) {
  EXPECT_TRUE(files->isFileExist("scripts/main.lua"));
  EXPECT_TRUE(files->isFileExist("assets/scripts/main.lua"));
  EXPECT_TRUE(files->isFileExist(outside.file("loose.bin")));
  EXPECT_FALSE(files->isFileExist("scripts"));  // a directory is not a file
  EXPECT_FALSE(files->isFileExist("scripts/none.lua"));
  EXPECT_FALSE(files->isFileExist(""));

  std::string deep = outside.file("a/b/c");
  // None of a, a/b and a/b/c exists yet; one call makes the whole chain.
  EXPECT_TRUE(files->createDirectory(deep));
  EXPECT_TRUE(files->isDirectoryExist(deep));
  EXPECT_TRUE(files->createDirectory(deep));  // existing: still true
  // The text comes first and the path second.
  EXPECT_TRUE(files->writeStringToFile("x", "a/b/c/f.txt"));  // relative to the writable path
  EXPECT_EQ(testsupport::readFile(outside.file("a/b/c/f.txt")), "x");
  testsupport::writeFile(outside.file("plain"), "x");
  testsupport::LogCapture log;
  // "plain" is a regular file, so nothing can be created beneath it.
  EXPECT_FALSE(files->createDirectory(outside.file("plain/sub")));
}

}  // namespace
