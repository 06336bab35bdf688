// rrtool layout driven as a designer uses it: check a screen's document and render it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/rrtool_run.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using rrtooltest::Result;
using rrtooltest::Rrtool;

const char kScreen[] = R"(<Layout>
  <Window Type="Node" Name="root">
    <Window Type="ControlButton" Name="btnOk">
      <Property Name="StateNormalTitle" Value="OK"/>
      <Property Name="StateNormalTitleSize" Value="40"/>
      <Property Name="StateNormalTitleColor" Value="FFFF0000"/>
      <Property Name="Position" Value="{60, 60}"/>
      <Property Name="Bogus" Value="1"/>
    </Window>
    <Window Type="Widget" Name="odd"/>
    <Window Type="Node" Name="btnOk"/>
  </Window>
</Layout>)";

TEST(RrtoolLayoutTest, CheckPrintsTheTreeAndEveryProblem) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("screen.xml"), kScreen));
  Result r = Rrtool(dir, {"layout", "check", dir.file("screen.xml")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Node \"root\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ControlButton \"btnOk\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Position={60.0, 60.0}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("problem: property \"Bogus\" is not a property of ControlButton"),
            std::string::npos);
  EXPECT_NE(r.out.find("problem: window odd: unknown type \"Widget\""), std::string::npos);
  EXPECT_NE(r.out.find("problem: window btnOk: the name is used already"), std::string::npos);
  ASSERT_TRUE(writeFile(dir.file("clean.xml"), "<L><Window Type='Node' Name='n'/></L>"));
  EXPECT_EQ(Rrtool(dir, {"layout", "check", dir.file("clean.xml")}).status, 0);
  EXPECT_EQ(Rrtool(dir, {"layout", "check", dir.file("none.xml")}).status, 1);
  EXPECT_EQ(Rrtool(dir, {"layout", "check"}).status, 2);
}

TEST(RrtoolLayoutTest, ShotDrawsTheScreenHeadless) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("screen.xml"), kScreen));
  Result r = Rrtool(dir, {"layout", "shot", dir.file("screen.xml"), "--out", dir.file("s.png"),
                          "--size", "120x120"});
  ASSERT_EQ(r.status, 0) << r.err;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("s.png").c_str()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  EXPECT_EQ(image.width, 120u);
  // Red title pixels around the button's centre (60, 60), none in the corners.
  int red_near = 0, red_corner = 0;
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &px[(y * image.width + x) * 4];
      const bool red = p[0] > 180 && p[1] < 80 && p[2] < 80;
      if (!red) continue;
      if (x > 30 && x < 90 && y > 35 && y < 85) ++red_near;
      if (x < 15 || x > 105 || y < 15 || y > 105) ++red_corner;
    }
  }
  EXPECT_GT(red_near, 40);
  EXPECT_EQ(red_corner, 0);
  EXPECT_EQ(Rrtool(dir, {"layout", "shot", dir.file("screen.xml"), "--out", dir.file("t.png"),
                         "--size", "12by3"})
                .status,
            2);
}

}  // namespace
