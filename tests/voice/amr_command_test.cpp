// rrtool amr, run as a user would run it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/voice/speech_sample.h"
#include "voice/voice_api.h"

namespace {

// The path goes into shell commands inside single quotes, so a build directory with a space works,
// while one containing a single quote would end the quoting early.
const std::string kRrtool = std::string(RR_BINARY_DIR) + "/bin/rrtool";

// Exit status of `rrtool amr <args>`, its output and messages in `dir`.
int rrtoolAmr(const testsupport::TempDir& dir, const std::string& args) {
  // Both streams are redirected with ">", which empties the files first, so after each call
  // "stdout" and "stderr" hold the text of that run alone.
  std::string command = "'" + kRrtool + "' amr " + args + " > '" + dir.file("stdout") + "' 2> '" +
                        dir.file("stderr") + "'";
  int status = std::system(command.c_str());
  // A shell that did not exit normally gives -1, which cannot be mistaken for the statuses 0, 1
  // and 2 expected below.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Here n is the byte count a codec call returned. It must lie between 0 and b.size(), since a
// negative value would turn into a huge length.
std::string bytes(const std::vector<unsigned char>& b, int n) {
  return std::string(reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(n));
}

TEST(AmrCommand, EncodesDecodesAndWritesWavLikeTheLibrary) {
  // Checked first because a missing binary would otherwise show up only as an odd shell status in
  // every later check.
  ASSERT_TRUE(voicetest::run("test -x '" + kRrtool + "'")) << kRrtool << " is not built";
  const std::string& pcm = voicetest::speechPcm();
  ASSERT_FALSE(pcm.empty());
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::writeFile(dir.file("in.pcm"), pcm));

  ASSERT_EQ(rrtoolAmr(dir, "encode '" + dir.file("in.pcm") + "' '" + dir.file("out.amr") + "'"), 0)
      << testsupport::readFile(dir.file("stderr"));
  std::string amr = testsupport::readFile(dir.file("out.amr"));
  // Room for the worst case: the 6-byte magic and 32 bytes for each whole 320-byte PCM frame. For
  // 641 bytes of PCM that is 6 + 2 * 32 = 70.
  std::vector<unsigned char> buf(6 + pcm.size() / 320 * 32);
  int n = pcmToAmrEndode(reinterpret_cast<const unsigned char*>(pcm.data()),
                         static_cast<int>(pcm.size()), buf.data());
  EXPECT_EQ(amr, bytes(buf, n));

  ASSERT_EQ(rrtoolAmr(dir, "decode '" + dir.file("out.amr") + "' '" + dir.file("out.pcm") + "'"),
            0);
  ASSERT_EQ(rrtoolAmr(dir, "wav '" + dir.file("out.amr") + "' '" + dir.file("out.wav") + "'"), 0);
  // One buffer serves both calls below: 44 bytes of WAV header, at most pcm.size() bytes of
  // decoded samples, and a spare frame.
  buf.assign(44 + pcm.size() + 320, 0);
  auto in = reinterpret_cast<const unsigned char*>(amr.data());
  n = AmrToPcmDecode(in, static_cast<int>(amr.size()), buf.data());
  EXPECT_EQ(testsupport::readFile(dir.file("out.pcm")), bytes(buf, n));
  n = AmrToWav(in, static_cast<int>(amr.size()), buf.data());
  EXPECT_EQ(testsupport::readFile(dir.file("out.wav")), bytes(buf, n));

  // The magic alone: no frames, an empty PCM file and a header-only WAV file.
  ASSERT_TRUE(testsupport::writeFile(dir.file("empty.amr"), "#!AMR\n"));
  EXPECT_EQ(rrtoolAmr(dir, "decode '" + dir.file("empty.amr") + "' '" + dir.file("e.pcm") + "'"),
            0);
  EXPECT_EQ(rrtoolAmr(dir, "wav '" + dir.file("empty.amr") + "' '" + dir.file("e.wav") + "'"), 0);
  // Testing for existence and for zero size together tells an empty output from one that was never
  // created.
  EXPECT_TRUE(voicetest::run("test -f '" + dir.file("e.pcm") + "' && ! test -s '" +
                             dir.file("e.pcm") + "'"));
  EXPECT_EQ(testsupport::readFile(dir.file("e.wav")).size(), 44u);
}

// Damaged frames used to be decoded as speech without a word; the tool now says how many it
// dropped.
TEST(AmrCommand, ReportsTheDamagedFramesItDropped) {
  ASSERT_TRUE(voicetest::run("test -x '" + kRrtool + "'")) << kRrtool << " is not built";
  testsupport::TempDir dir;
  // Two no-data frames, one of the reserved type 13, then a 12.2 kbit/s frame cut short.
  const std::string amr = std::string("#!AMR\n") + "\x7c\x7c" + "\x6c" + "\x3c" + "abc";
  // Offsets in this file: the magic takes 0 to 5, the no-data frames sit at 6 and 7, the reserved
  // one at 8, and the cut frame starts at 9 with 3 of its 31 payload bytes.
  ASSERT_TRUE(testsupport::writeFile(dir.file("damaged.amr"), amr));
  // Dropped frames do not make the command fail; they are only reported.
  ASSERT_EQ(rrtoolAmr(dir, "decode '" + dir.file("damaged.amr") + "' '" + dir.file("d.pcm") + "'"),
            0);
  const std::string out = testsupport::readFile(dir.file("stdout"));
  // Only the two no-data frames are decoded, each to 320 bytes, hence 640.
  EXPECT_NE(out.find(dir.file("d.pcm") + ": 2 frames, 640 bytes"), std::string::npos) << out;
  EXPECT_NE(out.find(dir.file("damaged.amr") + ": 2 damaged frames dropped"), std::string::npos)
      << out;
  // The streams are joined so that the checks hold whichever of them carries the per-frame lines.
  const std::string err =
      testsupport::readFile(dir.file("stdout")) + testsupport::readFile(dir.file("stderr"));
  EXPECT_NE(err.find("AMR frame at offset 8 has a reserved frame type, dropped"),
            std::string::npos);
  EXPECT_NE(err.find("AMR frame at offset 9 is cut off, dropped"), std::string::npos);
}

// Status 1 stands for a file that could not be converted, 2 for a wrong command line.
TEST(AmrCommand, BadInputAndUsageGiveTheirStatus) {
  ASSERT_TRUE(voicetest::run("test -x '" + kRrtool + "'")) << kRrtool << " is not built";
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::writeFile(dir.file("plain.txt"), "not an AMR file\n"));
  ASSERT_TRUE(testsupport::writeFile(dir.file("empty.pcm"), ""));
  struct Case {
    std::string args;
    int status;
    std::string message;  // a fragment of standard error
  } cases[] = {
      {"decode '" + dir.file("plain.txt") + "' '" + dir.file("x.pcm") + "'", 1,
       "is not an AMR file"},
      {"wav '" + dir.file("missing.amr") + "' '" + dir.file("x.wav") + "'", 1, "cannot open"},
      {"wav '" + dir.file("empty.pcm") + "' '" + dir.file("x.wav") + "'", 1, "is not an AMR file"},
      {"encode '" + dir.file("empty.pcm") + "' '" + dir.file("x.amr") + "'", 1, "cannot encode"},
      {"decode '" + dir.file("plain.txt") + "'", 2, "usage: rrtool amr"},
      {"play '" + dir.file("plain.txt") + "' '" + dir.file("x.pcm") + "'", 2, "usage: rrtool amr"},
      {"", 2, "usage: rrtool amr"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rrtoolAmr(dir, c.args), c.status) << c.args;
    // Read inside the loop because the next case overwrites the file.
    EXPECT_NE(testsupport::readFile(dir.file("stderr")).find(c.message), std::string::npos)
        << c.args << "\n"
        << testsupport::readFile(dir.file("stderr"));
  }
  // The cases share the output names x.pcm, x.amr and x.wav, so one look after the loop shows that
  // no failure left a file behind.
  EXPECT_FALSE(voicetest::run("test -e '" + dir.file("x.pcm") + "' || test -e '" +
                              dir.file("x.amr") + "' || test -e '" + dir.file("x.wav") + "'"));
  // Help that was asked for is a success and goes to standard output, unlike the usage text above.
  EXPECT_EQ(rrtoolAmr(dir, "--help"), 0);
  EXPECT_NE(testsupport::readFile(dir.file("stdout")).find("rrtool amr wav"), std::string::npos);
}

}  // namespace
