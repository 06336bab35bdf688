// The Java side's native method, called for real: a small Java class in the app's package,
// compiled with the machine's JDK at test time, loads build/lib/libriverrun.so with
// System.load and converts files through nativeChangePcmToAmrAndSave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/voice/speech_sample.h"
#include "voice/voice_api.h"

namespace {

// Paths reach the class as ASCII arguments with \uXXXX escapes, so that neither the shell's
// nor the JVM's locale decides how a non-ASCII name is spelt. "-" stands for null.
const char kJavaSource[] = R"(package com.riverrun.voice;

public final class VoiceHelper {
  static native int nativeChangePcmToAmrAndSave(String input, String output);

  private static String unescape(String s) {
    if (s.equals("-")) return null;
    StringBuilder b = new StringBuilder();
    for (int i = 0; i < s.length(); ++i) {
      char c = s.charAt(i);
      if (c == '\\' && i + 5 < s.length() && s.charAt(i + 1) == 'u') {
        b.append((char) Integer.parseInt(s.substring(i + 2, i + 6), 16));
        i += 5;
      } else {
        b.append(c);
      }
    }
    return b.toString();
  }

  public static void main(String[] args) {
    System.load(args[0]);
    for (int i = 1; i + 1 < args.length; i += 2) {
      System.out.println("result " + nativeChangePcmToAmrAndSave(unescape(args[i]), unescape(args[i + 1])));
    }
  }
}
)";

// UTF-8 to ASCII with \uXXXX escapes of the UTF-16 units (surrogate pairs beyond the BMP).
std::string javaEscape(const std::string& utf8) {
  std::string out;
  char buf[16];
  auto unit = [&](unsigned u) {
    std::snprintf(buf, sizeof buf, "\\u%04X", u);
    out += buf;
  };
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    unsigned cp;
    int n;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if (c >> 5 == 6) {
      cp = c & 0x1F;
      n = 1;
    } else if (c >> 4 == 14) {
      cp = c & 0x0F;
      n = 2;
    } else {
      cp = c & 0x07;
      n = 3;
    }
    for (int k = 1; k <= n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n + 1;
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

std::string encodeInMemory(const std::string& pcm) {
  std::vector<unsigned char> out(6 + pcm.size() / 320 * 32);
  int n = pcmToAmrEndode(reinterpret_cast<const unsigned char*>(pcm.data()),
                         static_cast<int>(pcm.size()), out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

TEST(VoiceHelper, NativeMethodConvertsFilesFromJava) {
#if defined(__SANITIZE_ADDRESS__) || defined(RR_SANITIZE_ADDRESS)
  GTEST_SKIP() << "the JVM does not run with the AddressSanitizer runtime loaded";
#endif
  std::string library = std::string(RR_BINARY_DIR) + "/lib/libriverrun.so";
  ASSERT_TRUE(voicetest::run("test -f " + shellQuoted(library))) << library << " is not built";
  const std::string& pcm = voicetest::speechPcm();
  ASSERT_FALSE(pcm.empty());

  testsupport::TempDir dir;
  ASSERT_TRUE(
      testsupport::writeFile(dir.file("src/com/riverrun/voice/VoiceHelper.java"), kJavaSource));
  // javac and java from the same JDK, whichever the machine's default is.
  std::string jdk = "jdk=$(dirname \"$(readlink -f \"$(command -v javac)\")\") && ";
  std::string compile = jdk + "\"$jdk/javac\" -d " + shellQuoted(dir.file("classes")) + " " +
                        shellQuoted(dir.file("src/com/riverrun/voice/VoiceHelper.java")) + " 2>&1";
  ASSERT_TRUE(voicetest::run(compile)) << compile;

  // A name beyond the BMP: JNI's own string bytes would spell it differently.
  std::string speechIn = dir.file("voice \xE8\xAF\xAD\xE9\x9F\xB3 \xF0\x9F\x8E\xA4.pcm");
  std::string speechOut = dir.file("voice \xE8\xAF\xAD\xE9\x9F\xB3 \xF0\x9F\x8E\xA4.amr");
  ASSERT_TRUE(testsupport::writeFile(speechIn, pcm));
  ASSERT_TRUE(testsupport::writeFile(dir.file("empty.pcm"), ""));
  std::vector<std::string> args = {
      speechIn,
      speechOut,  // converts: 0
      dir.file("empty.pcm"),
      dir.file("empty.amr"),  // empty input: 1
      dir.file("missing.pcm"),
      dir.file("missing.amr"),  // no input: 1
      speechIn,
      dir.file("no/dir/x.amr"),  // unwritable output: 1
      "-",
      dir.file("null.amr"),  // null path: 1
      speechIn,
      dir.file("cut.amr") + "\\u0000.x",  // a NUL would cut the name to "cut.amr": 1
  };
  std::string command = jdk + "\"$jdk/java\" -Xshare:auto -cp " + shellQuoted(dir.file("classes")) +
                        " com.riverrun.voice.VoiceHelper " + shellQuoted(library);
  for (const std::string& a : args) command += " " + shellQuoted(a == "-" ? a : javaEscape(a));
  command += " > " + shellQuoted(dir.file("java.out")) + " 2> " + shellQuoted(dir.file("java.err"));
  ASSERT_TRUE(voicetest::run(command)) << command << "\n"
                                       << testsupport::readFile(dir.file("java.err"));

  // The engine's log lines share standard output with the results.
  std::string printed = testsupport::readFile(dir.file("java.out"));
  std::string results;
  for (std::size_t at = 0; (at = printed.find("result ", at)) != std::string::npos; at += 7) {
    results += printed.substr(at + 7, printed.find('\n', at) - at - 6);
  }
  EXPECT_EQ(results, "0\n1\n1\n1\n1\n1\n") << printed;
  EXPECT_NE(printed.find("[voice] cannot open \"" + dir.file("no/dir/x.amr") + "\" for writing"),
            std::string::npos)
      << printed;
  EXPECT_EQ(testsupport::readFile(speechOut), encodeInMemory(pcm));
  EXPECT_FALSE(voicetest::run("test -e " + shellQuoted(dir.file("empty.amr"))));
  EXPECT_FALSE(voicetest::run("test -e " + shellQuoted(dir.file("cut.amr"))));
}

}  // namespace
