// rrtool driven as a game team uses it: build databases from directory trees, inspect them,
// make a patch, publish it on an update server tree and fetch it back over HTTP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pty.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "update/http_client.h"
#include "update/md5.h"
#include "update/pack_version_file.h"
#include "update/packs_db.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"
#include "update/version_signature.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// What one run left behind. `status` is the exit status, or 128 plus the signal number when a
// signal ended the program.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs build/bin/rrtool with the arguments; `env` entries ("NAME=value") are added to the
// environment of the child only.
ToolRun rrtool(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  // One directory serves all calls, and each run truncates the two files again. Runs must
  // therefore follow one another; the texts are copied into the result before the next run can
  // overwrite them.
  static TempDir capture;
  const std::string outPath = capture.file("out"), errPath = capture.file("err");
  const std::string binary = std::string(RR_BINARY_DIR) + "/bin/rrtool";
  ToolRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Done before execv, so the program inherits the files as its standard output and standard
    // error.
    dup2(o, 1);
    dup2(e, 2);
    // putenv keeps the pointer and does not copy the text. The strings belong to `env`, which
    // stays alive until execv replaces the process.
    for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
    // execv wants pointers to non-const char and a null pointer at the end. The pointers refer to
    // strings owned by `binary` and `args`, so nothing is copied here.
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and the buffered output inherited
    // from the test process, which would otherwise run or be written twice. 127 is also what a
    // shell reports for a command it cannot find.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by SIGKILL (9) gives 137, which no test here can mistake for its own statuses
  // 0, 1 and 2.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

// Repeatable noise: the same length and seed always give the same bytes, so a test can build the
// expected content again instead of keeping it. The unsigned arithmetic wraps round, which is well
// defined.
std::string bytesOf(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

// A small game tree: scripts (text), pictures (noise), an empty file, odd lengths.
struct GameTree {
  // Tests refer to entries by position, [1] for the long script and [2] for the login picture, so
  // new files belong at the end. The lengths 41 and 43 leave 1 and 3 bytes over a multiple of 8.
  std::vector<std::pair<std::string, std::string>> files = {
      {"script/main.lua", "require('ui.main')\nStart = function() end\n"},
      {"script/ui/main.lua", std::string(3000, 'x') + "end"},
      {"ui/Login/bg.png", bytesOf(70001, 1)},
      {"ui/tail1.bin", bytesOf(41, 2)},
      {"ui/tail3.bin", bytesOf(43, 3)},
      {"effect/fire.xml", "<effect name=\"fire\"/>"},
      {"media/empty.ogg", ""},
      {"wmap/1001.map", bytesOf(4096, 4)},
      {"icon/item/1.png", bytesOf(7, 5)},
  };
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this function, not
  // the calling test.
  void writeTo(const std::string& root) const {
    for (const auto& f : files) ASSERT_TRUE(writeFile(root + "/" + f.first, f.second));
  }
};

// The first letter of the game path alone picks the package: it gives the slot, and the slot gives
// the database name. An empty name is not allowed for, and no caller passes one.
std::string dbOf(const std::string& name) {
  return update::PackDbNameOfSlot(update::PackSlotOfLetter(name[0]));
}

TEST(Rrtool, PackVerifyAndCatRoundTripATree) {
  TempDir dir;
  GameTree tree;
  tree.writeTo(dir.file("src"));
  const ToolRun pack = rrtool({"pack", dir.file("src"), "--out", dir.file("db"), "--version", "3"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  // The list ends with a null pointer. Every package it names must exist and verify, not just
  // those the tree was expected to fill.
  for (const char* const* name = update::packs_db; *name; ++name) {
    const std::string db = dir.file("db/") + *name;
    const ToolRun verify = rrtool({"verify", db});
    EXPECT_EQ(verify.status, 0) << *name << ": " << verify.err;
  }
  for (const auto& f : tree.files) {
    const ToolRun cat = rrtool({"cat", dir.file("db/") + dbOf(f.first), f.first});
    ASSERT_EQ(cat.status, 0) << f.first << ": " << cat.err;
    EXPECT_EQ(cat.out, f.second) << f.first;  // no log line mixed into the bytes
  }
  const ToolRun ls = rrtool({"ls", dir.file("db/ui.pkdb")});
  ASSERT_EQ(ls.status, 0);
  EXPECT_NE(ls.out.find("3\t"), std::string::npos);
  EXPECT_NE(ls.out.find("ui/Login/bg.png\n"), std::string::npos);
  EXPECT_NE(ls.out.find("\tc\t"), std::string::npos) << "noise is stored enciphered, uncompressed";
  unsigned char digest[16];
  // The listed md5 is that of the original content, not of the enciphered bytes in the database.
  update::MD5_buffer(digest, tree.files[2].second.data(), tree.files[2].second.size());
  EXPECT_NE(ls.out.find(update::MD52String(digest)), std::string::npos);

  // The library reads what the tool wrote, keyed by the game path.
  sqlite3* db = update::Sqlite3Tool::OpenDb(dir.file("db/script.pkdb"), false);
  ASSERT_NE(db, nullptr);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ASSERT_TRUE(update::Sqlite3Tool::QueryFileResFromDb(
      db, update::PathTool::GetPathHashInfo("script/ui/main.lua"), &data, size, true));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), tree.files[1].second);
  // The query allocates the buffer and the caller frees it. The text above is built with `size`,
  // as the content is not taken to end in a zero byte.
  std::free(data);
  update::Sqlite3Tool::CloseDb(db);
}

TEST(Rrtool, PlainStorageOnRequest) {
  TempDir dir;
  writeFile(dir.file("src/ui/a.txt"), std::string(2000, 'a'));
  ASSERT_EQ(
      rrtool({"pack", dir.file("src"), "--out", dir.file("db"), "--no-compress", "--no-encipher"})
          .status,
      0);
  const ToolRun ls = rrtool({"ls", dir.file("db/ui.pkdb")});
  // The exact row: version 1 when none is given, two equal sizes because nothing was compressed,
  // "-" where flags would stand, the md5 and the game path.
  EXPECT_EQ(ls.out, "1\t2000\t2000\t-\t" + update::PathTool::GetFileMd5(dir.file("src/ui/a.txt")) +
                        "\tui/a.txt\n");
  EXPECT_EQ(rrtool({"verify", dir.file("db/ui.pkdb")}).status, 0);
}

TEST(Rrtool, KeyPhraseComesFromTheEnvironmentWhenSet) {
  TempDir dir;
  writeFile(dir.file("src/script/a.lua"), "local secret = 42\n");
  const std::vector<std::string> other = {"GAME_PKDB_KEY_PHRASE=another-phrase"};
  // Without compression a wrong phrase still yields bytes of the right length, so the fault shows
  // as an md5 mismatch and not as a failed decompression.
  ASSERT_EQ(
      rrtool({"pack", dir.file("src"), "--out", dir.file("db"), "--no-compress"}, other).status, 0);
  EXPECT_EQ(rrtool({"verify", dir.file("db/script.pkdb")}, other).status, 0);
  // Run without the variable, so another phrase applies. The child inherits the environment of the
  // test process, which must not set this same phrase itself.
  const ToolRun wrong = rrtool({"verify", dir.file("db/script.pkdb")});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("md5 mismatch: script/a.lua"), std::string::npos) << wrong.err;
  // The phrase in use must not show up in messages.
  EXPECT_EQ(wrong.err.find("another-phrase"), std::string::npos);
  // A malformed phrase is refused, not used, and not echoed.
  const ToolRun bad =
      rrtool({"verify", dir.file("db/script.pkdb")}, {"GAME_PKDB_KEY_PHRASE=short"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("GAME_PKDB_KEY_PHRASE ignored"), std::string::npos);
  EXPECT_EQ(bad.err.find("short"), std::string::npos);
}

TEST(Rrtool, BadInputGivesClearMessagesAndNonZeroStatus) {
  TempDir dir;
  writeFile(dir.file("src/ui/a.png"), "png");
  writeFile(dir.file("src/data/x.bin"), "x");
  writeFile(dir.file("src/readme.txt"), "r");
  const ToolRun unmapped = rrtool({"pack", dir.file("src"), "--out", dir.file("db")});
  EXPECT_EQ(unmapped.status, 1);
  // Both files without a package are named in one run, so packing does not stop at the first. The
  // valid ui/a.png is not packed either: the check below finds no database.
  EXPECT_NE(unmapped.err.find("no package database for data/x.bin"), std::string::npos);
  EXPECT_NE(unmapped.err.find("no package database for readme.txt"), std::string::npos);
  EXPECT_FALSE(update::PathTool::IsFileExsit(dir.file("db/ui.pkdb")));

  // The two names differ only in case and lead to the same key. The test needs a file system that
  // tells them apart.
  writeFile(dir.file("case/ui/A.png"), "1");
  writeFile(dir.file("case/ui/a.png"), "2");
  const ToolRun clash = rrtool({"pack", dir.file("case"), "--out", dir.file("db")});
  EXPECT_EQ(clash.status, 1);
  EXPECT_NE(clash.err.find("have the same key"), std::string::npos);

  // A file that is not a database is reported and left where it is.
  writeFile(dir.file("junk.pkdb"), std::string(5000, 'j'));
  for (const char* cmd : {"ls", "verify"}) {
    const ToolRun r = rrtool({cmd, dir.file("junk.pkdb")});
    EXPECT_EQ(r.status, 1) << cmd;
    EXPECT_NE(r.err.find("is not a package database"), std::string::npos) << cmd << r.err;
  }
  EXPECT_TRUE(update::PathTool::IsFileExsit(dir.file("junk.pkdb")));
  // The file must not have been moved aside under another name either.
  EXPECT_FALSE(update::PathTool::IsFileExsit(dir.file("junk.pkdb.old")));

  // Wrong command lines end with 2, while the failures above, where the command was well formed,
  // end with 1. The cases cover a missing command, an unknown one, missing arguments, an unknown
  // option and a version that is no number.
  const std::vector<std::vector<std::string>> usage = {
      {},
      {"frobnicate"},
      {"pack"},
      {"pack", dir.file("src")},
      {"cat", "x"},
      {"pack", "--bogus"},
      {"patch", "--from", "a", "--to", "b", "--out", "c", "--version", "zero"}};
  for (const auto& args : usage) {
    EXPECT_EQ(rrtool(args).status, 2) << (args.empty() ? "(none)" : args[0]);
  }
  for (const char* cmd : {"pack", "patch", "ls", "cat", "verify", "publish"}) {
    const ToolRun help = rrtool({cmd, "--help"});
    EXPECT_EQ(help.status, 0) << cmd;
    // rfind with position 0 can match only at the very start, so the help text must come first on
    // standard output.
    EXPECT_EQ(help.out.rfind(std::string("usage: rrtool ") + cmd, 0), 0u) << cmd;
  }
  // A missing database is a failure of the work, not of the usage, hence 1.
  EXPECT_EQ(rrtool({"cat", dir.file("nothere.pkdb"), "ui/a.png"}).status, 1);
}

// A row whose stored bytes or md5 no longer match is found by verify.
TEST(Rrtool, VerifyFindsDamagedRows) {
  TempDir dir;
  writeFile(dir.file("src/ui/a.png"), bytesOf(3000, 7));
  writeFile(dir.file("src/ui/b.txt"), std::string(3000, 'b'));
  ASSERT_EQ(rrtool({"pack", dir.file("src"), "--out", dir.file("db")}).status, 0);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("db/ui.pkdb").c_str(), &raw), SQLITE_OK);
  // Two kinds of damage: a.png keeps its content but gets a foreign md5, while b.txt keeps its md5
  // but loses all but 10 stored bytes. The first still decodes and fails the comparison; the
  // second cannot be decoded at all.
  ASSERT_EQ(sqlite3_exec(raw,
                         "update file_info set file_md5 = '0123456789ABCDEF0123456789ABCDEF' "
                         "where file_name = 'ui/a.png';"
                         "update file_info set content = substr(content, 1, 10) "
                         "where file_name = 'ui/b.txt';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  const ToolRun verify = rrtool({"verify", dir.file("db/ui.pkdb")});
  // Both rows are reported by the same run, so verify carries on after the first bad one.
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.err.find("md5 mismatch: ui/a.png"), std::string::npos) << verify.err;
  EXPECT_NE(verify.err.find("cannot decode: ui/b.txt"), std::string::npos) << verify.err;
  const ToolRun cat = rrtool({"cat", dir.file("db/ui.pkdb"), "ui/b.txt"});
  EXPECT_EQ(cat.status, 1);
  // Nothing may reach standard output on failure, as a script could have redirected it into a
  // file.
  EXPECT_TRUE(cat.out.empty());
}

// ls, cat and verify ended with status 0 on a database whose file_info lacks its columns, on
// a file with damaged pages and on rows that do not decode: a script checking the status took
// them for sound.
TEST(Rrtool, DamagedInputEndsWithAFailingStatus) {
  TempDir dir;
  for (int i = 0; i < 60; ++i)
    writeFile(dir.file("src/ui/f" + std::to_string(i) + ".bin"), bytesOf(3000, i));
  // 60 files of 3000 noise bytes stored uncompressed make at least 180000 bytes, enough for the
  // overwritten stretch below to lie inside the file.
  ASSERT_EQ(rrtool({"pack", dir.file("src"), "--out", dir.file("db"), "--no-compress"}).status, 0);
  const std::string good = readFile(dir.file("db/ui.pkdb"));
  // Changes the database through SQLite directly, as the tool offers no way to damage one. An
  // assertion that fails in here leaves only the lambda.
  const auto exec = [](const std::string& path, const char* sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  };
  // Column-less: the table of rows has only the key columns and a name.
  const std::string columnless = dir.file("columnless.pkdb");
  exec(columnless,
       "create table file_info(hash0 integer, hash1 integer, hash2 integer, file_name text);"
       "create table own_version(version integer); insert into own_version values(2);");
  // The same faulty table without any row: ls and verify must fail on the missing columns even
  // when there is nothing to list.
  const std::string columnless_empty = dir.file("columnless_empty.pkdb");
  exec(columnless_empty,
       "create table file_info(hash0 integer, hash1 integer, hash2 integer, file_name text);"
       "create table own_version(version integer); insert into own_version values(2);");
  exec(columnless, "insert into file_info values(1, 2, 3, 'ui/f1.bin');");
  // Damaged: pages in the middle overwritten.
  std::string damaged_bytes = good;
  // 30 * 4096 is 122880 bytes. The stretch from 40960 up to 81920 then has intact data on both
  // sides, and the start of the file, with SQLite's header, is untouched.
  ASSERT_GT(damaged_bytes.size(), 30u * 4096);
  std::fill(damaged_bytes.begin() + 10 * 4096, damaged_bytes.begin() + 20 * 4096, '\x77');
  const std::string damaged = dir.file("damaged.pkdb");
  writeFile(damaged, damaged_bytes);
  // Rows that do not decode: marked enciphered while stored in the clear.
  const std::string undecodable = dir.file("undecodable.pkdb");
  writeFile(undecodable, good);
  // 1 - flag turns 0 into 1 and 1 into 0, so the row claims the opposite of how its bytes are
  // stored.
  exec(undecodable,
       "update file_info set crypto_flag = 1 - crypto_flag where file_name = 'ui/f1.bin';");

  // Only commands that must fail are listed. cat is left out for the damaged file, where the row
  // asked for may lie on an intact page, and ls for the undecodable one, where just the content is
  // affected.
  const struct {
    std::string db;
    std::vector<std::string> commands;  // each ends with status 1
  } cases[] = {
      {columnless, {"ls", "cat", "verify"}},
      {columnless_empty, {"ls", "verify"}},
      {damaged, {"ls", "verify"}},
      {undecodable, {"cat", "verify"}},
  };
  for (const auto& c : cases) {
    for (const std::string& cmd : c.commands) {
      std::vector<std::string> args = {cmd, c.db};
      if (cmd == "cat") args.push_back("ui/f1.bin");
      const ToolRun r = rrtool(args);
      EXPECT_EQ(r.status, 1) << cmd << " " << c.db << "\n" << r.err;
      EXPECT_FALSE(r.err.empty()) << cmd << " " << c.db;
    }
  }
  // The untouched database still serves f1.bin, built from seed 1, so the failures above come from
  // the damage.
  EXPECT_EQ(rrtool({"cat", dir.file("db/ui.pkdb"), "ui/f1.bin"}).out, bytesOf(3000, 1));
}

// A killed pack left the database it was creating behind with its schema and no rows, which
// then passed for an empty package. A new database is built under a temporary name and
// appears whole or not at all.
TEST(Rrtool, AKilledPackNeverLeavesAHalfMadeDatabase) {
  TempDir dir;
  // 150 files of 60000 bytes, 9 million in all, keep the program busy long enough to be caught at
  // work.
  for (int i = 0; i < 150; ++i)
    writeFile(dir.file("src/ui/f" + std::to_string(i) + ".bin"), bytesOf(60000, i));
  const std::string binary = std::string(RR_BINARY_DIR) + "/bin/rrtool";
  const std::string target = dir.file("db/ui.pkdb");
  // Each attempt waits longer before it kills: up to 20, 40 and then 60 sleeps of one millisecond,
  // so the program is stopped at different stages.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    // A database finished by an earlier attempt would end the wait at once and be taken for the
    // result of this one.
    update::PathTool::DeleteFileInDisk(target);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      // The argument list of execl has to end with a null pointer.
      execl(binary.c_str(), binary.c_str(), "pack", dir.file("src").c_str(), "--out",
            dir.file("db").c_str(), nullptr);
      _exit(127);
    }
    // Killed as soon as anything shows in the output directory, or 20 ms in.
    for (int i = 0; i < 2000; ++i) {
      if (update::PathTool::IsFileExsit(target) ||
          update::PathTool::IsFileExsit(target + ".building") || i == 20 * (attempt + 1)) {
        break;
      }
      usleep(1000);
    }
    // The child may have finished already. It has not been waited for yet, so its process id
    // cannot have gone to another process; waitpid then collects it in either case.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // No database is a correct outcome of a killed run. If there is one, it must hold all 150
    // files.
    if (!update::PathTool::IsFileExsit(target)) continue;
    const ToolRun verify = rrtool({"verify", target});
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_NE(verify.out.find("150 files ok"), std::string::npos) << verify.out;
  }
  // A later pack is not disturbed by what a killed one left.
  ASSERT_EQ(rrtool({"pack", dir.file("src"), "--out", dir.file("db")}).status, 0);
  EXPECT_NE(rrtool({"verify", target}).out.find("150 files ok"), std::string::npos);
}

TEST(Rrtool, PatchCarriesAddedAndChangedFilesAndMergesIntoThePackage) {
  TempDir dir;
  writeFile(dir.file("v1/script/keep.lua"), "same");
  writeFile(dir.file("v1/script/change.lua"), "old body");
  writeFile(dir.file("v1/ui/gone.png"), "bye");
  writeFile(dir.file("v2/script/keep.lua"), "same");
  writeFile(dir.file("v2/script/change.lua"), "new body");
  writeFile(dir.file("v2/ui/new.png"), bytesOf(999, 9));
  ASSERT_EQ(rrtool({"pack", dir.file("v1"), "--out", dir.file("installed")}).status, 0);
  const ToolRun patch = rrtool({"patch", "--from", dir.file("v1"), "--to", dir.file("v2"),
                                "--version", "2", "--out", dir.file("p2.pkdb")});
  ASSERT_EQ(patch.status, 0) << patch.err;
  EXPECT_NE(patch.out.find("changed\tscript/change.lua"), std::string::npos);
  EXPECT_NE(patch.out.find("added\tui/new.png"), std::string::npos);
  EXPECT_NE(patch.out.find("removed\tui/gone.png"), std::string::npos);
  // Files that did not change are not mentioned at all.
  EXPECT_EQ(patch.out.find("keep.lua"), std::string::npos);
  const ToolRun ls = rrtool({"ls", dir.file("p2.pkdb")});
  // One row for the changed script and one for the new picture. The removed file is reported by
  // the command but has no row in the patch.
  EXPECT_EQ(std::count(ls.out.begin(), ls.out.end(), '\n'), 2) << ls.out;
  EXPECT_EQ(rrtool({"verify", dir.file("p2.pkdb")}).status, 0);

  // One slot for each first letter of a game path, counted from 'a': script is 18 and ui is 20.
  // The other slots stay null.
  sqlite3* slots[update::kPackSlotCount] = {};
  slots['s' - 'a'] = update::Sqlite3Tool::OpenDb(dir.file("installed/script.pkdb"), true);
  slots['u' - 'a'] = update::Sqlite3Tool::OpenDb(dir.file("installed/ui.pkdb"), true);
  sqlite3* p = update::Sqlite3Tool::OpenDb(dir.file("p2.pkdb"), false);
  ASSERT_TRUE(update::Sqlite3Tool::MergePatchDbArray(slots, p, nullptr, true));
  for (sqlite3* s : slots) update::Sqlite3Tool::CloseDb(s);
  // All handles are closed before the tool opens the same files from another process.
  update::Sqlite3Tool::CloseDb(p);
  EXPECT_EQ(rrtool({"cat", dir.file("installed/script.pkdb"), "script/change.lua"}).out,
            "new body");
  // A merge adds and replaces but does not delete, so the file removed in v2 is still in the
  // installed package.
  EXPECT_EQ(rrtool({"cat", dir.file("installed/ui.pkdb"), "ui/gone.png"}).out, "bye");
  EXPECT_EQ(rrtool({"cat", dir.file("installed/ui.pkdb"), "ui/new.png"}).out, bytesOf(999, 9));
}

TEST(Rrtool, PublishLaysOutTheServerTreeThatTheUpdateFlowReads) {
  TempDir dir;
  writeFile(dir.file("v1/script/a.lua"), "a1");
  writeFile(dir.file("v2/script/a.lua"), "a2");
  writeFile(dir.file("v3/script/a.lua"), "a3");
  writeFile(dir.file("v3/ui/b.png"), bytesOf(5000, 3));
  ASSERT_EQ(rrtool({"patch", "--from", dir.file("v1"), "--to", dir.file("v2"), "--version", "2",
                    "--out", dir.file("p2.pkdb")})
                .status,
            0);
  ASSERT_EQ(rrtool({"patch", "--from", dir.file("v2"), "--to", dir.file("v3"), "--version", "3",
                    "--out", dir.file("p3.pkdb")})
                .status,
            0);
  // The server's file carries what the installation's copy does not: sizes, level packs,
  // application fields. Publishing keeps them.
  writeFile(dir.file("server/pack_version.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<PackFile max_version=\"1\" app_version=\"1.2\" app_size=\"1234\" app_md5=\"AB\" "
            "update_url=\"http://x/\">\n"
            "  <PackInfoList><PackInfo version=\"1\" sub_dir=\"1\" md5=\"11\" size=\"10\"/>"
            "</PackInfoList>\n"
            "  <LevelPackInfoList><LevelPackInfo level=\"20\" sub_dir=\"l20\" md5=\"22\" "
            "size=\"99\"/></LevelPackInfoList>\n"
            "</PackFile>\n");
  const std::string root = dir.file("server");
  const ToolRun p2 =
      rrtool({"publish", "--root", root, "--patch", dir.file("p2.pkdb"), "--version", "2"});
  ASSERT_EQ(p2.status, 0) << p2.err;
  ASSERT_EQ(
      rrtool({"publish", "--root", root, "--patch", dir.file("p3.pkdb"), "--version", "3"}).status,
      0);
  // Publishing the same version again is refused: a new one must be greater than the highest
  // published, here 3.
  const ToolRun again =
      rrtool({"publish", "--root", root, "--patch", dir.file("p3.pkdb"), "--version", "3"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("not above the published 3"), std::string::npos) << again.err;
  writeFile(dir.file("junk.pkdb"), "junk");
  // Version 9 would be acceptable, so the refusal comes from the file and not from the number.
  EXPECT_EQ(rrtool({"publish", "--root", root, "--patch", dir.file("junk.pkdb"), "--version", "9"})
                .status,
            1);

  testsupport::NginxServer server(root);
  ASSERT_TRUE(server.running()) << server.error();
  update::HttpClient http;
  ASSERT_TRUE(http.sendRequest(server.url("/pack_version.xml"), false, "", ""));
  update::PackVersionFile remote;
  ASSERT_TRUE(remote.LoadFromData(http.getData(), http.getDataLength()));
  EXPECT_EQ(remote.max_version, 3);
  EXPECT_EQ(remote.app_md5, "AB");
  EXPECT_EQ(remote.app_size, 1234);
  EXPECT_EQ(remote.update_url, "http://x/");
  ASSERT_EQ(remote.level_pack_infos.size(), 1u);
  EXPECT_EQ(remote.level_pack_infos[0].level, 20);
  EXPECT_EQ(remote.level_pack_infos[0].size, 99);
  // The entry that was in the file before plus the two published ones.
  ASSERT_EQ(remote.pack_infos.size(), 3u);
  EXPECT_EQ(remote.pack_infos[0].size, 10);
  // The file is the library's server form of what it holds: one format, one writer.
  EXPECT_EQ(readFile(root + "/pack_version.xml"),
            remote.SaveToText(update::PackVersionFile::kServerForm));
  // The temporary name used while writing must not be left in the served directory.
  EXPECT_FALSE(update::PathTool::IsFileExsit(root + "/pack_version.xml.building"));
  std::vector<update::DiffPackInfo> packs;
  // From version 1 a client needs the packs 2 and 3. They come in rising order, which the loop
  // below relies on when it expects version i + 2.
  ASSERT_TRUE(remote.GetDiffPacks(1, packs));
  ASSERT_EQ(packs.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const update::PackInfo& pack = packs[i].base();
    EXPECT_EQ(pack.version, i + 2);
    EXPECT_STREQ(pack.sub_dir, std::to_string(i + 2).c_str());
    // What the update flow does next: fetch "patchs/%s/main.pkdb" and compare size and md5.
    ASSERT_TRUE(http.sendRequest(server.url("/patchs/" + std::string(pack.sub_dir) + "/main.pkdb"),
                                 false, "", ""));
    const std::string body(http.getData(), http.getDataLength());
    // Size and md5 in the version file must describe the bytes the server really sends, since a
    // client compares its download with them.
    EXPECT_EQ(static_cast<int>(body.size()), pack.size);
    EXPECT_EQ(body, readFile(dir.file(i == 0 ? "p2.pkdb" : "p3.pkdb")));
    unsigned char digest[16];
    update::MD5_buffer(digest, body.data(), body.size());
    EXPECT_EQ(update::MD52String(digest), pack.md5);
  }
}

TEST(Rrtool, PublishStartsAVersionFileWhenThereIsNone) {
  TempDir dir;
  writeFile(dir.file("v1/ui/a.png"), "1");
  ASSERT_EQ(rrtool({"patch", "--from", dir.file("empty"), "--to", dir.file("v1"), "--version", "1",
                    "--out", dir.file("p1.pkdb")})
                .status,
            1);  // OLD_DIR must exist
  // The same command works once the old directory exists, even with nothing in it: every file then
  // counts as added.
  update::PathTool::CreateDirectoryInDisk(dir.file("empty"));
  ASSERT_EQ(rrtool({"patch", "--from", dir.file("empty"), "--to", dir.file("v1"), "--version", "1",
                    "--out", dir.file("p1.pkdb")})
                .status,
            0);
  const ToolRun pub = rrtool(
      {"publish", "--root", dir.file("srv"), "--patch", dir.file("p1.pkdb"), "--version", "1"});
  ASSERT_EQ(pub.status, 0) << pub.err;
  update::PackVersionFile f;
  ASSERT_TRUE(f.LoadFromData(readFile(dir.file("srv/pack_version.xml"))));
  update::PackInfo pack;
  ASSERT_TRUE(f.GetPack(1, pack));
  // The md5 in the version file is that of the copy under patchs/, the file a client downloads.
  EXPECT_EQ(pack.md5, update::PathTool::GetFileMd5(dir.file("srv/patchs/1/main.pkdb")));
  EXPECT_EQ(f.max_version, 1);
}

// keygen, publish --sign and plan as a release manager uses them: the signature verifies over
// the exact bytes served, a wrong key publishes nothing, and plan lists what a client at a
// given state would fetch.
TEST(Rrtool, KeygenPublishSignAndPlan) {
  TempDir dir;
  writeFile(dir.file("v1/script/a.lua"), "a1");
  writeFile(dir.file("v2/script/a.lua"), "a2");
  writeFile(dir.file("v3/ui/b.png"), bytesOf(7000, 5));
  // The script is the same as in v2, so the patch to version 3 carries only the picture.
  writeFile(dir.file("v3/script/a.lua"), "a2");
  for (int v : {2, 3}) {
    const std::string from = dir.file("v" + std::to_string(v - 1));
    ASSERT_EQ(
        rrtool({"patch", "--from", from, "--to", dir.file("v" + std::to_string(v)), "--version",
                std::to_string(v), "--out", dir.file("p" + std::to_string(v) + ".pkdb")})
            .status,
        0);
  }
  const ToolRun key = rrtool({"keygen", "--out", dir.file("release.key")});
  ASSERT_EQ(key.status, 0) << key.err;
  // keygen prints the public key as its first line. The checks below compare it with the one in
  // the key file and later use it to verify the signature.
  const std::string pub = key.out.substr(0, key.out.find('\n'));
  EXPECT_EQ(pub.size(), 64u);
  EXPECT_EQ(update::VersionSignature::ReadKeyFile(dir.file("release.key"), "public"), pub);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("release.key").c_str(), &st), 0);
  // Only the owner may read or write the file, as it also holds the secret key. The mask removes
  // the file type bits from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(rrtool({"keygen", "--out", dir.file("release.key")}).status, 1);  // never overwritten

  const std::string root = dir.file("server");
  // A key file whose secret part is unusable. The missing version file below shows that the key is
  // checked before anything is published.
  writeFile(dir.file("bad.key"), "public 00\nsecret 1234\n");
  const ToolRun refused = rrtool({"publish", "--root", root, "--patch", dir.file("p2.pkdb"),
                                  "--version", "2", "--sign", dir.file("bad.key")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("holds no secret key; nothing published"), std::string::npos);
  EXPECT_FALSE(update::PathTool::IsFileExsit(root + "/pack_version.xml"));
  // In rising order, because publish accepts only a version above the last one. Each run changes
  // the version file and has to sign it again; the signature read below belongs to the second run.
  for (int v : {2, 3}) {
    const ToolRun pub_run =
        rrtool({"publish", "--root", root, "--patch", dir.file("p" + std::to_string(v) + ".pkdb"),
                "--version", std::to_string(v), "--sign", dir.file("release.key")});
    ASSERT_EQ(pub_run.status, 0) << pub_run.err;
  }
  const std::string xml = readFile(root + "/pack_version.xml");
  const std::string sig = readFile(root + "/pack_version.xml.sig");
  EXPECT_EQ(sig.size(), update::VersionSignature::kSignatureBytes);
  EXPECT_TRUE(update::VersionSignature::Verify(xml, sig, pub));
  // A single added space makes the signature fail, so the file must be served byte for byte as it
  // was signed.
  EXPECT_FALSE(update::VersionSignature::Verify(xml + " ", sig, pub));

  // Describes a client already at version 2, so the plan should hold nothing but pack 3.
  writeFile(dir.file("local.xml"),
            "<PackFile max_version=\"2\"><PackInfoList><PackInfo version=\"2\" sub_dir=\"2\" "
            "md5=\"X\"/></PackInfoList></PackFile>");
  update::PackVersionFile served;
  ASSERT_TRUE(served.LoadFromData(xml));
  update::PackInfo three;
  ASSERT_TRUE(served.GetPack(3, three));
  // --server takes the local directory of a server tree here and the address of the version file
  // in the run below.
  const ToolRun plan = rrtool({"plan", "--server", root, "--local", dir.file("local.xml")});
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_NE(plan.out.find("from version 2 to 3, 1 pack:"), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find("total " + std::to_string(three.size) + " bytes"), std::string::npos);
  testsupport::NginxServer nginx(root);
  ASSERT_TRUE(nginx.running()) << nginx.error();
  const ToolRun json = rrtool({"plan", "--server", nginx.url("/pack_version.xml"), "--local",
                               dir.file("local.xml"), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The exact text, as other programs read it. With one pack in the plan, the total equals that
  // pack's size.
  EXPECT_EQ(json.out,
            "{\"from\": 2, \"to\": 3, \"packs\": [{\"version\": \"3\", \"combined\": "
            "false, \"sub_dir\": \"3\", \"md5\": \"" +
                std::string(three.md5) + "\", \"size\": " + std::to_string(three.size) +
                "}], \"total\": " + std::to_string(three.size) + "}\n");
  EXPECT_EQ(
      rrtool({"plan", "--server", dir.file("nowhere"), "--local", dir.file("local.xml")}).status,
      1);
}

// Runs rrtool on a pseudo-terminal; everything it wrote there.
std::string rrtoolOnTerminal(const std::vector<std::string>& args) {
  const std::string binary = std::string(RR_BINARY_DIR) + "/bin/rrtool";
  int master = -1;
  // The child gets the new terminal as its standard input, output and error, so everything it
  // prints arrives mixed in one stream at `master`.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  ssize_t n;
  // Reads until the child's side is closed, which Linux may report as an error rather than as end
  // of file; both end the loop. Reading comes before waitpid because a child facing a full
  // terminal buffer would block and never exit.
  while (pid > 0 && (n = read(master, buf, sizeof buf)) > 0)
    seen.append(buf, static_cast<size_t>(n));
  // `master` is still -1 if no terminal could be opened.
  if (master >= 0) close(master);
  waitpid(pid, nullptr, 0);
  return seen;
}

TEST(Rrtool, LongCommandsShowProgressOnATerminalOnly) {
  TempDir dir;
  for (int i = 0; i < 5; ++i)
    writeFile(dir.file("tree/ui/f" + std::to_string(i)), bytesOf(4000, i));
  const std::string shown = rrtoolOnTerminal({"pack", dir.file("tree"), "--out", dir.file("db1")});
  EXPECT_NE(shown.find("5/5 files"), std::string::npos) << shown;
  EXPECT_NE(shown.find("MiB/s"), std::string::npos) << shown;
  // The same work with both streams going to files, and into a new directory so that it again has
  // everything to pack. The speed must then appear in neither stream.
  const ToolRun quiet = rrtool({"pack", dir.file("tree"), "--out", dir.file("db2")});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("MiB/s"), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.out.find("MiB/s"), std::string::npos) << quiet.out;
}

}  // namespace
