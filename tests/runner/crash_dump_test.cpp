// Native crashes of build/bin/riverrun: with --crash-dir (what the Java side hands over at
// start) each way of crashing leaves exactly one minidump that `rrtool crash show` reads back
// with the signal, the fault address and the crashing function's name in the stack walk; the
// process still dies of its crash. Without the directory nothing is written.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Runs `argv` with standard output and error in `log`. OUT: the wait status.
int runProgram(const std::vector<std::string>& argv, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

const std::string kBin = std::string(RR_BINARY_DIR) + "/bin/";

class CrashDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::writeFile(dir_.file("assets/scripts/main.lua"),
                                       "function Update() end\n"));
  }
  // Runs the game until it crashes `way` at frame 2. OUT: the wait status.
  int crash(const std::string& way, bool withDir) {
    std::vector<std::string> argv = {kBin + "riverrun", "--assets", dir_.file("assets"),
                                     "--writable", dir_.file("writable"), "--frames", "5",
                                     "--fixed-dt", "0.02", "--app-version-code", "7",
                                     "--crash-at", "2:" + way};
    if (withDir) {
      argv.push_back("--crash-dir");
      argv.push_back(dir_.file("dumps"));
    }
    return runProgram(argv, dir_.file("runner.log"));
  }
  std::string show(const std::string& file, int* status) {
    *status = runProgram({kBin + "rrtool", "crash", "show", file}, dir_.file("show.txt"));
    return testsupport::readFile(dir_.file("show.txt"));
  }

  testsupport::TempDir dir_;
};

TEST_F(CrashDumpTest, EachWayOfCrashingLeavesOneDumpThatShowReads) {
  const struct {
    const char* way;
    int signal;
    const char* name;
    const char* function;
    const char* more;  // a further line show must print
  } kCases[] = {
      {"segv", SIGSEGV, "SIGSEGV", "crashWithSegv", "fault address: 0x0000000000000000"},
      {"bus", SIGBUS, "SIGBUS", "crashWithBus", "code 2"},  // BUS_ADRERR
      {"fpe", SIGFPE, "SIGFPE", "crashWithFpe", "code 1"},  // FPE_INTDIV
      {"ill", SIGILL, "SIGILL", "crashWithIll", "rip"},
      {"abort", SIGABRT, "SIGABRT", "crashWithAbort", "app_version=7"},
      {"exception", SIGABRT, "SIGABRT", "crashWithException",
       "uncaught exception: std::runtime_error: crash test exception"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.way);
    const std::string dumps = dir_.file("dumps");
    for (const std::string& f : filesIn(dumps)) unlink((dumps + "/" + f).c_str());
    const int status = crash(c.way, true);
#if defined(RR_SANITIZE_ADDRESS)
    // The sanitizer's own handler takes the fault over after the dump and exits with 1.
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
#else
    ASSERT_TRUE(WIFSIGNALED(status)) << testsupport::readFile(dir_.file("runner.log"));
    EXPECT_EQ(WTERMSIG(status), c.signal);
#endif
    const std::vector<std::string> files = filesIn(dumps);
    ASSERT_EQ(files.size(), 1u) << testsupport::readFile(dir_.file("runner.log"));
    EXPECT_EQ(files[0].rfind("crash-", 0), 0u) << files[0];
    EXPECT_EQ(files[0].size(), std::string("crash-YYYYMMDD-HHMMSS-0123456789abcdef.dmp").size())
        << files[0];

    int show_status = -1;
    const std::string text = show(dumps + "/" + files[0], &show_status);
    EXPECT_TRUE(WIFEXITED(show_status) && WEXITSTATUS(show_status) == 0) << text;
    EXPECT_NE(text.find(std::string("signal: ") + c.name + " ("), std::string::npos) << text;
    EXPECT_NE(text.find(c.function), std::string::npos) << text;
    EXPECT_NE(text.find(c.more), std::string::npos) << text;
    EXPECT_NE(text.find("riverrun: frame 2: crashing on purpose"), std::string::npos) << text;
    EXPECT_NE(text.find("/bin/riverrun"), std::string::npos) << text;  // the module list
  }
}

TEST_F(CrashDumpTest, NothingIsWrittenWithoutADirectory) {
  [[maybe_unused]] const int status = crash("segv", false);
#if !defined(RR_SANITIZE_ADDRESS)
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
#endif
  for (const std::string& where : {dir_.path(), dir_.file("writable")}) {
    for (const std::string& f : filesIn(where)) {
      EXPECT_EQ(f.find(".dmp"), std::string::npos) << where << "/" << f;
    }
  }
}

// A damaged dump is refused with a message or shown as far as it reads, never read past its
// end: every offset in the file is the file's own claim.
TEST_F(CrashDumpTest, ShowRefusesWhatIsNotADump) {
  crash("segv", true);
  const std::vector<std::string> files = filesIn(dir_.file("dumps"));
  ASSERT_EQ(files.size(), 1u);
  const std::string dump = testsupport::readFile(dir_.file("dumps/" + files[0]));
  std::string far = dump;
  far[12] = '\xff';  // the stream directory far past the end
  far[13] = '\xff';
  const struct {
    const char* name;
    std::string bytes;
    bool refused;
  } kCases[] = {
      {"empty", "", true},
      {"text", "not a crash dump at all\n", true},
      {"header only", dump.substr(0, 32), true},
      {"cut in the streams", dump.substr(0, 3000), false},
      {"directory elsewhere", far, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testsupport::writeFile(dir_.file("bad.dmp"), c.bytes));
    int status = -1;
    const std::string text = show(dir_.file("bad.dmp"), &status);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    if (c.refused) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << text;
      EXPECT_NE(text.find("is not a crash dump"), std::string::npos) << text;
    }
  }
}

}  // namespace
