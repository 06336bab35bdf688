// rrtool layout driven as a designer uses it: check a screen's document and render it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "csprite/csprite_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/rrtool_run.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

using rrtooltest::Result;
using rrtooltest::Rrtool;

// Holds one valid button and three deliberate mistakes: the property Bogus, the type Widget and a
// second window called btnOk. The title is red at size 40, which the shot test looks for by
// colour.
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

// Problems don't stop the check: the tree and all three complaints come out in one run, and the
// status is 1 because of them.
TEST(RrtoolLayoutTest, CheckPrintsTheTreeAndEveryProblem) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("screen.xml"), kScreen));
  Result r = Rrtool(dir, {"layout", "check", dir.file("screen.xml")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Node \"root\""), std::string::npos) << r.out;
  // The two leading spaces stand for one level of nesting below root.
  EXPECT_NE(r.out.find("  ControlButton \"btnOk\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Position={60.0, 60.0}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("problem: property \"Bogus\" is not a property of ControlButton"),
            std::string::npos);
  EXPECT_NE(r.out.find("problem: window odd: unknown type \"Widget\""), std::string::npos);
  EXPECT_NE(r.out.find("problem: window btnOk: the name is used already"), std::string::npos);
  ASSERT_TRUE(writeFile(dir.file("clean.xml"), "<L><Window Type='Node' Name='n'/></L>"));
  // Status 0 means no problems, 1 means problems or a document that isn't there, and 2 a command
  // line without its file argument.
  EXPECT_EQ(Rrtool(dir, {"layout", "check", dir.file("clean.xml")}).status, 0);
  EXPECT_EQ(Rrtool(dir, {"layout", "check", dir.file("none.xml")}).status, 1);
  EXPECT_EQ(Rrtool(dir, {"layout", "check"}).status, 2);
}

// Renders to a PNG and judges it by counting red pixels by region, so the result doesn't hang on
// exact glyph shapes.
TEST(RrtoolLayoutTest, ShotDrawsTheScreenHeadless) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("screen.xml"), kScreen));
  Result r = Rrtool(dir, {"layout", "shot", dir.file("screen.xml"), "--out", dir.file("s.png"),
                          "--size", "120x120"});
  ASSERT_EQ(r.status, 0) << r.err;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("s.png").c_str()));
  // Set after the header is read, since that call fills in the file's own format; PNG_IMAGE_SIZE
  // then counts 4 bytes a pixel, 120 * 120 * 4 = 57600.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  EXPECT_EQ(image.width, 120u);
  // Red title pixels around the button's centre (60, 60), none in the corners.
  int red_near = 0, red_corner = 0;
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &px[(y * image.width + x) * 4];
      // The limits let blended edge pixels count as red too, say (200, 60, 60).
      const bool red = p[0] > 180 && p[1] < 80 && p[2] < 80;
      if (!red) continue;
      if (x > 30 && x < 90 && y > 35 && y < 85) ++red_near;
      // Any one condition is enough, so this covers a band along all four edges: 15 pixels wide at
      // the left and top (0 to 14) and 14 at the right and bottom (106 to 119).
      if (x < 15 || x > 105 || y < 15 || y > 105) ++red_corner;
    }
  }
  EXPECT_GT(red_near, 40);
  EXPECT_EQ(red_corner, 0);
  // A size that is not two numbers joined by x is a usage error, status 2, unlike the 1 that check
  // gives for a bad document.
  EXPECT_EQ(Rrtool(dir, {"layout", "shot", dir.file("screen.xml"), "--out", dir.file("t.png"),
                         "--size", "12by3"})
                .status,
            2);
}

// Reads a PNG file as RGBA rows; empty when it cannot.
std::vector<std::uint8_t> readPng(const std::string& path, unsigned* width) {
  // On failure *width is left alone, so a caller that starts it at 0 can tell.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return {};
  *width = image.width;
  return px;
}

// The shot was taken two frames after the layout was built, while the csprite pictures of
// its images were still being read and decoded in the background: they came out empty.
TEST(RrtoolLayoutTest, ShotWaitsForTheCspritePicturesOfItsImages) {
  TempDir dir;
  // A 40 x 40 green picture in a csprite file with one animation "dot".
  std::vector<std::uint8_t> rgba(40 * 40 * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 0, rgba[i + 1] = 255, rgba[i + 2] = 0, rgba[i + 3] = 255;
  }
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = out.height = 40;
  out.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the needed size; the second call encodes into memory of
  // that size.
  ASSERT_TRUE(png_image_write_to_memory(&out, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::vector<std::uint8_t> png(size);
  ASSERT_TRUE(png_image_write_to_memory(&out, png.data(), &size, 0, rgba.data(), 0, nullptr));
  csprite::CspriteWriter w;
  csprite::CspriteWriter::Image img;
  img.colour = png;
  w.images.push_back(img);
  csprite::CspriteWriter::Sprite dot;
  dot.name = "dot";
  csprite::CspriteWriter::Frame f;
  f.width = f.height = 40;
  dot.frames.push_back(f);
  w.sprites.push_back(dot);
  const std::vector<std::uint8_t> file = w.write();
  ASSERT_TRUE(writeFile(dir.file("dot.csprite"), std::string(file.begin(), file.end())));
  // The green image in the middle, and one whose resource does not exist (it fails; the
  // shot is still taken, with that image empty).
  ASSERT_TRUE(writeFile(dir.file("pictures.xml"), R"(<Layout>
  <Window Type="Node" Name="root">
    <Window Type="SpriteUI" Name="dot">
      <Property Name="Image" Value=")" + dir.file("dot.csprite") +
                                                      R"(:dot"/>
      <Property Name="Position" Value="{60, 60}"/>
    </Window>
    <Window Type="SpriteUI" Name="lost">
      <Property Name="Image" Value=")" + dir.file("none.csprite") +
                                                      R"(:dot"/>
      <Property Name="Position" Value="{10, 10}"/>
    </Window>
  </Window>
</Layout>)"));
  Result r = Rrtool(dir, {"layout", "shot", dir.file("pictures.xml"), "--out", dir.file("p.png"),
                          "--size", "120x120"});
  ASSERT_EQ(r.status, 0) << r.err;
  unsigned width = 0;
  const std::vector<std::uint8_t> px = readPng(dir.file("p.png"), &width);
  // Must stop the test here: after a failed read px is empty and the lookups below would index
  // past its end.
  ASSERT_EQ(width, 120u);
  const auto at = [&](unsigned x, unsigned y) { return &px[(y * width + x) * 4]; };
  EXPECT_EQ(at(60, 60)[1], 255) << "the csprite picture is drawn";
  EXPECT_EQ(at(60, 60)[0], 0);
  // A picture 40 wide centred on (60, 60) covers 40 to 79, so (45, 45) is inside it; one with its
  // corner at (60, 60) would miss that point.
  EXPECT_EQ(at(45, 45)[1], 255);
  EXPECT_LT(at(5, 5)[1], 100) << "nothing beyond it";
}

}  // namespace
