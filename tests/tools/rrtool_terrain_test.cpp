// rrtool terrain as a map maker uses it: a description becomes a terrain file the world
// library reads back, and mistakes in the description or a damaged file are named.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/tools/rrtool_run.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using rrtooltest::Result;

// Passed to the shell unchanged, so paths need their own quotes in the arguments.
Result Terrain(const TempDir& dir, const std::string& arguments) {
  return rrtooltest::RrtoolLine(dir, "terrain " + arguments);
}

// With a tile of 256, a scene of 300 x 90 needs 2 x 1 slices. The zone has one digit for each
// logic tile of 60 x 30: 300 / 60 = 5 digits in a row and 90 / 30 = 3 rows, 15 cells in all. The
// raw string keeps the backslashes of the slice path as they are.
const char kDescription[] = R"(<terrain width="300" height="90" tile="256" slices="\maps\m1\">
  <minimap width="64" height="20" name="m1_mini"/>
  <background name="sky"/>
  <slice column="2" row="1" flags="0"/>
  <sprite type="3" resource="tree.csprite" layer="40" x="100" y="50"
          left="80" top="20" right="120" bottom="60" scale-x="1.5"/>
  <particle type="5" resource="fire" layer="91" x="10" y="10" rotation="90"/>
  <zone>
    11111
    10051
    11621
  </zone>
</terrain>
)";

TEST(RrtoolTerrain, BuildWritesAFileThatInfoDescribes) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("m1.xml"), kDescription));
  const Result build =
      Terrain(dir, "build '" + dir.file("m1.xml") + "' --out '" + dir.file("m1.ter") + "'");
  ASSERT_EQ(build.status, 0) << build.err;
  // One slice is described but two grid records are written, matching the 2 x 1 slices. The info
  // output below counts only one of them as having pictures.
  EXPECT_NE(build.out.find("2 grid records, 1 sprites, 1 particles, 15 zone cells"),
            std::string::npos)
      << build.out;

  const Result info = Terrain(dir, "info '" + dir.file("m1.ter") + "'");
  ASSERT_EQ(info.status, 0) << info.err;
  // The whole output is compared, which also fixes the values used for attributes the description
  // leaves out: rotation 0, scale 1, show level 1 and, for the particle, an all-zero box.
  EXPECT_EQ(info.out,
            "scene 300 x 90, tile 256 (2 x 1 slices), slice path \"\\maps\\m1\\\"\n"
            "mini-map 64 x 20 \"m1_mini\"\n"
            "background \"sky\"\n"
            "grid records 2 (1 with pictures)\n"
            "sprites 1, particles 1\n"
            "  sprite 1: type 3 \"tree.csprite\" layer 40 at (100, 50) box (80, 20)-(120, 60) "
            "rotation 0 scale 1.5 x 1 show level 1\n"
            "  particle 1: type 5 \"fire\" layer 91 at (10, 10) box (0, 0)-(0, 0) rotation 90 "
            "scale 1 x 1 show level 1\n"
            "zone 15 bytes\n");
}

TEST(RrtoolTerrain, MistakesAreNamedAndNothingIsWritten) {
  struct Case {
    const char* what;
    std::string description;
    const char* message;
  };
  // Zone rows in the messages count from 0, so "row 1" is the middle one of three. Slices count
  // from 1: in the 2 x 1 grid column 2 is valid, as the description above uses it, and column 3 is
  // the first one outside.
  const Case cases[] = {
      {"zone too short",
       R"(<terrain width="300" height="90" tile="256"><zone>11111 11111</zone></terrain>)",
       "<zone> has 2 rows, the scene needs 3 of 5 digits"},
      {"zone row too long",
       R"(<terrain width="300" height="90" tile="256"><zone>11111 111111 11111</zone></terrain>)",
       "<zone> row 1 has 6 digits, the scene needs 5"},
      {"letter in the zone",
       R"(<terrain width="300" height="90" tile="256"><zone>11111 11x11 11111</zone></terrain>)",
       "<zone> row 1 holds 'x', not a digit"},
      {"slice outside",
       R"(<terrain width="300" height="90" tile="256"><slice column="3" row="1"/></terrain>)",
       "slice 3,1 lies outside the 2 x 1 slices"},
      {"no tile", R"(<terrain width="300" height="90"/>)", "<terrain> tile is missing"},
      {"object without type",
       R"(<terrain width="300" height="90" tile="256"><sprite x="1"/></terrain>)",
       "<sprite> type is missing"},
      {"unknown element", R"(<terrain width="300" height="90" tile="256"><tree/></terrain>)",
       "unknown element <tree>"},
  };
  for (const Case& c : cases) {
    // A new directory for every case, so t.ter cannot come from an earlier one.
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("d.xml"), c.description));
    const Result r =
        Terrain(dir, "build '" + dir.file("d.xml") + "' --out '" + dir.file("t.ter") + "'");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_TRUE(readFile(dir.file("t.ter")).empty()) << c.what;
  }
}

TEST(RrtoolTerrain, InfoRefusesADamagedFileAndWarnsAboutMismatches) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("m1.xml"), kDescription));
  ASSERT_EQ(
      Terrain(dir, "build '" + dir.file("m1.xml") + "' --out '" + dir.file("m1.ter") + "'").status,
      0);
  const std::string bytes = readFile(dir.file("m1.ter"));
  // Only the last 10 bytes are missing, so the start of the file is intact and the error has to
  // come from the body.
  ASSERT_TRUE(writeFile(dir.file("cut.ter"), bytes.substr(0, bytes.size() - 10)));
  const Result cut = Terrain(dir, "info '" + dir.file("cut.ter") + "'");
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("body stream is damaged or ends early"), std::string::npos) << cut.err;

  // A zone grid built for logic tiles of 30 x 30 is twice as wide as the default 60 x 30 wants.
  ASSERT_TRUE(writeFile(
      dir.file("z.xml"),
      R"(<terrain width="60" height="90" tile="256"><zone logic-width="30" logic-height="30">11 11 11</zone></terrain>)"));
  ASSERT_EQ(
      Terrain(dir, "build '" + dir.file("z.xml") + "' --out '" + dir.file("z.ter") + "'").status,
      0);
  const Result info = Terrain(dir, "info '" + dir.file("z.ter") + "'");
  // A grid of the wrong size is only a warning: the file is still described and the status stays
  // 0. Here 60 / 30 = 2 by 90 / 30 = 3 gives 6 bytes, where the default tiles give 1 x 3 cells.
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("warning: zone grid of 6 bytes for 1 x 3 cells"), std::string::npos)
      << info.out;
}

}  // namespace
