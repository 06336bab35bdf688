// rrtool particle driven as a content team uses it: check a script with mistakes in it, resave
// one and read the result back, refuse what is not a script.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "tests/support/temp_dir.h"
#include "tests/tools/rrtool_run.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using rrtooltest::Result;

// The arguments reach the shell as they stand, which is why the callers put single quotes round
// every path.
Result Particle(const TempDir& dir, const std::string& arguments) {
  return rrtooltest::RrtoolLine(dir, "particle " + arguments);
}

// Holds three mistakes among valid settings: the unknown keyword "colour", the misspelt
// "emision_rate" and the emitter type "Cone".
const char kScript[] = R"(<ParticleSystem><cycle_total_time>2</cycle_total_time><colour>1</colour>
  <Technique><render type="Billboard"><texture_name>spark.png</texture_name></render>
    <Emitter type="Box"><size>4 5 6</size><emision_rate>9</emision_rate></Emitter>
    <Emitter type="Cone"/>
    <Affector type="Colour"><time_colour>0.5 1 0 0 1</time_colour></Affector>
  </Technique></ParticleSystem>)";

TEST(RrtoolParticleTest, CheckListsEveryValueAndWhatTheGameWouldIgnore) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("fx.xml"), kScript));
  const Result r = Particle(dir, "check '" + dir.file("fx.xml") + "'");
  // Ignored parts are reported but do not fail the check, so the status stays 0.
  EXPECT_EQ(r.status, 0) << r.err;
  // The leading spaces and the line ends are part of the match, so nesting depth and complete
  // values are checked too. The emission rate comes out as 10.00 and not 9, because the misspelt
  // keyword never reaches it. The script does not set cycle_time at all, yet it is listed.
  for (const char* line : {"  cycle_total_time = 2.00\n", "  renderer \"Billboard\"\n",
                           "    texture_name = spark.png\n", "  emitter 0 \"Box\"\n",
                           "    size = 4.00 5.00 6.00\n", "    emission_rate = 10.00\n",
                           "    cycle_time = 0.00 2.00\n", "  affector 0 \"Colour\" (weight 0)\n",
                           "    time_colour_list = 0.50 1.00 0.00 0.00 1.00|\n",
                           "ignored: <ParticleSystem>: unknown keyword \"colour\"\n",
                           "ignored: <Emitter type=\"Box\">: unknown keyword \"emision_rate\"\n",
                           "ignored: <Emitter type=\"Cone\">: unknown type \"Cone\"; skipped\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

TEST(RrtoolParticleTest, ResaveWritesAScriptThatChecksTheSame) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("fx.xml"), kScript));
  ASSERT_EQ(
      Particle(dir, "resave '" + dir.file("fx.xml") + "' '" + dir.file("out.xml") + "'").status, 0);
  const std::string saved = readFile(dir.file("out.xml"));
  // Resaving writes what was understood, so the misspelt keyword is gone from the new file.
  EXPECT_EQ(saved.find("emision_rate"), std::string::npos);
  EXPECT_NE(saved.find("<size>4.00 5.00 6.00</size>"), std::string::npos) << saved;
  const Result a = Particle(dir, "check '" + dir.file("fx.xml") + "'");
  const Result b = Particle(dir, "check '" + dir.file("out.xml") + "'");
  // The values, without the path line, the template name (the path read from) and the
  // ignored lines.
  auto values = [](std::string text) {
    // Drops the first line, which names the file and so differs between the two runs.
    text = text.substr(text.find('\n') + 1);
    const auto name = text.find("  template_name");
    // Removes the line from its first character through its line end, hence the + 1. The output
    // must contain a template_name line: with none found, erase() would throw out_of_range.
    text.erase(name, text.find('\n', name) - name + 1);
    // Cuts at the first ignored line, so these must come after all values. A text without one is
    // kept whole, because npos as a length means up to the end.
    return text.substr(0, text.find("ignored:"));
  };
  const std::string va = values(a.out), vb = values(b.out);
  EXPECT_EQ(va, vb);
}

TEST(RrtoolParticleTest, RefusesWhatIsNotAScript) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("bad.xml"), "<ParticleSystem><Technique>"));
  ASSERT_TRUE(writeFile(dir.file("empty.xml"), ""));
  // BAD, EMPTY and NONE stand for paths, since the directory is known only at run time. "check
  // BAD" becomes "check '<dir>/bad.xml'", while the plain "check" has nothing to replace and tests
  // the usage message. none.xml is never created.
  struct Case {
    const char* args;
    int status;
    const char* fragment;
  } cases[] = {
      {"check BAD", 1, "parse error"},
      {"check EMPTY", 1, "is empty"},
      {"check NONE", 1, "cannot read"},
      {"check", 2, "usage: rrtool particle"},
  };
  for (const auto& c : cases) {
    std::string args = c.args;
    for (auto [key, file] : {std::pair<const char*, const char*>{"BAD", "bad.xml"},
                             {"EMPTY", "empty.xml"},
                             {"NONE", "none.xml"}}) {
      const auto at = args.find(key);
      if (at != std::string::npos) args.replace(at, std::strlen(key), "'" + dir.file(file) + "'");
    }
    const Result r = Particle(dir, args);
    EXPECT_EQ(r.status, c.status) << c.args;
    // Both streams are searched, so the case does not depend on which one carries the message.
    EXPECT_NE((r.err + r.out).find(c.fragment), std::string::npos) << c.args << r.err;
  }
}

}  // namespace
