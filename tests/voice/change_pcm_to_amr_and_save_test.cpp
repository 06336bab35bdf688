#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/voice/speech_sample.h"
#include "voice/voice_api.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string encodeInMemory(const std::string& pcm) {
  std::vector<unsigned char> out(6 + pcm.size() / 320 * 32);
  int n = pcmToAmrEndode(reinterpret_cast<const unsigned char*>(pcm.data()),
                         static_cast<int>(pcm.size()), out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

TEST(ChangePcmToAmrAndSave, WritesTheSameFileAsEncodingInMemory) {
  testsupport::TempDir dir;
  const std::string& pcm = voicetest::speechPcm();
  ASSERT_FALSE(pcm.empty());
  struct Case {
    std::string name;
    std::string pcm;
    std::size_t amrBytes;  // 0: not fixed
  } cases[] = {
      {"speech", pcm, 0},
      {"odd length", pcm.substr(0, 641), 0},
      {"partial frame", pcm.substr(0, 319), 6},
      // Shorter than the magic: the one buffer is still large enough for the header.
      {"three bytes", pcm.substr(0, 3), 6},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(testsupport::writeFile(dir.file("in.pcm"), c.pcm));
    EXPECT_EQ(changePcmToAmrAndSave(dir.file("in.pcm").c_str(), dir.file("out.amr").c_str()), 0)
        << c.name;
    std::string amr = testsupport::readFile(dir.file("out.amr"));
    EXPECT_EQ(amr, encodeInMemory(c.pcm)) << c.name;
    if (c.amrBytes) {
      EXPECT_EQ(amr.size(), c.amrBytes) << c.name;
    }
  }
}

TEST(ChangePcmToAmrAndSave, FailuresGiveOneAndLeaveNoOutput) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::writeFile(dir.file("empty.pcm"), ""));
  ASSERT_TRUE(testsupport::writeFile(dir.file("speech.pcm"), std::string(3200, '\x10')));
  ASSERT_EQ(::mkdir(dir.file("adir").c_str(), 0755), 0);
  struct Case {
    std::string input;
    std::string output;
    std::string logLine;
  } cases[] = {
      {dir.file("empty.pcm"), dir.file("out.amr"),
       "[voice] \"" + dir.file("empty.pcm") + "\" is empty"},
      {dir.file("missing.pcm"), dir.file("out.amr"),
       "[voice] cannot open \"" + dir.file("missing.pcm") + "\" for reading"},
      {dir.file("speech.pcm"), dir.file("no/such/dir/out.amr"),
       "[voice] cannot open \"" + dir.file("no/such/dir/out.amr") + "\" for writing"},
      {dir.file("speech.pcm"), dir.file("adir"),
       "[voice] cannot open \"" + dir.file("adir") + "\" for writing"},
      {dir.file("adir"), dir.file("out.amr"),
       "[voice] \"" + dir.file("adir") + "\" is not a regular file"},
  };
  for (const Case& c : cases) {
    testsupport::LogCapture log;
    EXPECT_EQ(changePcmToAmrAndSave(c.input.c_str(), c.output.c_str()), 1) << c.input;
    EXPECT_FALSE(exists(dir.file("out.amr"))) << c.input;
    if (!c.logLine.empty()) {
      EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
    }
  }
  EXPECT_EQ(changePcmToAmrAndSave(nullptr, dir.file("out.amr").c_str()), 1);
  EXPECT_EQ(changePcmToAmrAndSave(dir.file("speech.pcm").c_str(), nullptr), 1);
}

// A write that fails part-way (here: a full device) is a failure, not a success with a cut
// file; and an output that is not a regular file is never removed.
TEST(ChangePcmToAmrAndSave, FailedWriteIsReportedAndADeviceOutputKept) {
  // Only the character device: were the name missing or a plain file, opening it for writing
  // would create or truncate a file under /dev.
  struct stat st;
  if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) {
    GTEST_SKIP() << "no /dev/full device";
  }
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::writeFile(dir.file("speech.pcm"), std::string(320 * 400, '\x10')));
  testsupport::LogCapture log;
  EXPECT_EQ(changePcmToAmrAndSave(dir.file("speech.pcm").c_str(), "/dev/full"), 1);
  EXPECT_TRUE(log.contains("[voice] cannot write \"/dev/full\""));
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// With the file size limit below the AMR length the write stops short: the cut file goes.
TEST(ChangePcmToAmrAndSave, CutRegularFileIsRemoved) {
  testsupport::TempDir dir;
  ASSERT_FALSE(voicetest::speechPcm().empty());
  ASSERT_TRUE(testsupport::writeFile(dir.file("speech.pcm"), voicetest::speechPcm()));
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int result = changePcmToAmrAndSave(dir.file("speech.pcm").c_str(), dir.file("out.amr").c_str());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(exists(dir.file("out.amr")));
}

}  // namespace
