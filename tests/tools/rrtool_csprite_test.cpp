// rrtool csprite driven as a content team uses it: pack PNG frames named in a manifest into
// atlases, read the file back through the game's checked reader and picture decoder, show it
// with info, and refuse manifests that cannot make a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "csprite/csprite_file.h"
#include "engine/renderer/image.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// "walk" shows the red picture twice and sets a delay on its second frame only, so the test can
// check both that a repeated picture is packed once and that the other frames take the animation's
// 100 ms.
const char kManifest[] = R"(<csprite>
  <animation name="walk" delay="100" loop="hold" sortX="-2" sortY="12" mirrored="walk_m">
    <frame file="frames/red.png"/>
    <frame file="frames/green.png" delay="150"/>
    <frame file="frames/red.png"/>
  </animation>
  <animation name="button" loop="once">
    <frame file="frames/wide.png"/>
  </animation>
  <alias name="run" animation="walk"/>
  <slice animation="button" mode="1" stretch="true">
    <rect x="0" y="0" width="4" height="6"/>
    <rect x="4" y="0" width="4" height="6"/>
    <rect x="8" y="0" width="4" height="6"/>
  </slice>
</csprite>
)";

TEST(RrtoolCsprite, PackedFileReadsBackWithEveryFrameOnItsPixels) {
  TempDir dir;
  // Colours are written as 0xRRGGBBAA. On a side of 16 neither picture fits with the 10 x 12 red
  // one: 10 + 9 and 10 + 12 are too wide, 12 + 7 and 12 + 6 too high. Green and wide stack in 7 +
  // 6 = 13 rows, which gives the two atlases expected below.
  ASSERT_TRUE(testsupport::writeSolidPng(dir.file("frames/red.png"), 10, 12, 0xFF0000FF));
  ASSERT_TRUE(testsupport::writeSolidPng(dir.file("frames/green.png"), 9, 7, 0x00FF00FF));
  ASSERT_TRUE(testsupport::writeSolidPng(dir.file("frames/wide.png"), 12, 6, 0x0000FF80));
  writeFile(dir.file("hero.xml"), kManifest);
  // Atlases of 16 x 16: the three pictures need two.
  const testsupport::ProgramRun pack =
      testsupport::runProgram(dir, "rrtool",
                              {"csprite", "pack", dir.file("hero.xml"), "--out",
                               dir.file("hero.csprite"), "--atlas", "16"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_NE(pack.out.find("2 animations, 4 frames, 2 atlas pictures"), std::string::npos)
      << pack.out;

  const std::string bytes = readFile(dir.file("hero.csprite"));
  csprite::CspriteFile f;
  ASSERT_EQ(f.parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            csprite::CspriteFile::Status::kOk);
  ASSERT_EQ(f.spriteCount(), 2u);
  ASSERT_EQ(f.imageCount(), 2u);
  std::vector<engine::Image*> atlases;
  for (std::size_t i = 0; i < f.imageCount(); ++i) {
    atlases.push_back(new engine::Image());
    const auto img = f.image(i);
    ASSERT_TRUE(atlases.back()->initWithImageData(img.colour, img.colourLength));
    // The pixel checks below step four bytes per pixel, so any other format has to stop the test
    // here.
    ASSERT_EQ(atlases.back()->getPixelFormat(), engine::PixelFormat::kRGBA8888);
  }
  // Indexed by sprite, then frame. The second row names one colour and the rest are zero, but
  // "button" has one frame, so only its first entry is read.
  const std::uint32_t colours[2][3] = {{0xFF0000FF, 0x00FF00FF, 0xFF0000FF}, {0x0000FF80}};
  for (std::size_t s = 0; s < 2; ++s) {
    const auto sprite = f.sprite(s);
    for (std::size_t k = 0; k < sprite.frameCount; ++k) {
      const auto fr = csprite::CspriteFile::frame(sprite, k);
      const engine::Image* a = atlases[fr.imageIndex];
      // The region as the game computes it from the fractions, at both of its corners.
      const int x = int(float(a->getWidth()) * fr.u), y = int(float(a->getHeight()) * fr.v);
      // The last pixel of the region is at x + width - 1, as the first one counts. Each source
      // picture is one solid colour, so a region shifted or cut into a differently coloured area
      // shows up at one of the corners.
      for (const auto& p :
           {std::make_pair(x, y), std::make_pair(x + fr.width - 1, y + fr.height - 1)}) {
        // Rows follow each other without padding: pixel (x, y) starts at byte (y * width + x) * 4.
        const std::uint8_t* px =
            &a->getData()[(std::size_t(p.second) * a->getWidth() + p.first) * 4];
        // Puts the bytes together in R, G, B, A order to match the table. The first one is widened
        // to 32 bits unsigned before the shift, because a byte promoted to int would overflow when
        // 0xFF moves up by 24.
        const std::uint32_t got = std::uint32_t(px[0]) << 24 | px[1] << 16 | px[2] << 8 | px[3];
        EXPECT_EQ(got, colours[s][k]) << "sprite " << s << " frame " << k;
      }
    }
  }
  const auto walk = f.sprite(0);
  EXPECT_EQ(walk.name, "walk");
  // loop="hold" is stored as 2; the "once" of the second animation is stored as 1.
  EXPECT_EQ(walk.loopType, 2);
  EXPECT_EQ(walk.sortX, -2);
  EXPECT_TRUE(walk.hasMirrored);
  EXPECT_EQ(walk.mirroredName, "walk_m");
  // A frame's own delay wins over the animation's; frame 2 has none and gets the base 100.
  EXPECT_EQ(csprite::CspriteFile::frame(walk, 1).delay, 150u);
  EXPECT_EQ(csprite::CspriteFile::frame(walk, 2).delay, 100u);
  EXPECT_EQ(csprite::CspriteFile::frame(walk, 0).imageIndex,
            csprite::CspriteFile::frame(walk, 2).imageIndex)
      << "one picture packed once";
  EXPECT_EQ(f.sprite(1).loopType, 1);
  EXPECT_EQ(f.alias(0).alias, "run");
  ASSERT_EQ(f.slices().size(), 1u);
  EXPECT_EQ(csprite::CspriteFile::sliceRect(f.slices()[0], 1).x, 4u);
  // The images are held by raw pointers and given up through release(), after the last pixel has
  // been read.
  for (engine::Image* a : atlases) a->release();

  const testsupport::ProgramRun info =
      testsupport::runProgram(dir, "rrtool", {"csprite", "info", dir.file("hero.csprite")});
  ASSERT_EQ(info.status, 0) << info.err;
  // Each text is looked for anywhere in the output, so the order of the lines is not checked. For
  // the pictures only the start of the first line is fixed.
  for (const char* line :
       {"2 animations, 1 aliases, 2 pictures, 1 slice records",
        "animation \"walk\": 3 frames, base 100 ms, loop type 2, sort point (-2, 12), mirrored "
        "twin \"walk_m\"",
        "alias \"run\" -> \"walk\"", "slice \"button\": mode 1, stretch yes, 3 rectangles",
        "picture 0: "}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  }
}

TEST(RrtoolCsprite, ManifestsThatCannotMakeAFileAreRefused) {
  TempDir dir;
  ASSERT_TRUE(testsupport::writeSolidPng(dir.file("f/a.png"), 4, 4, 0xFFFFFFFF));
  ASSERT_TRUE(testsupport::writeSolidPng(dir.file("f/big.png"), 40, 4, 0xFFFFFFFF));
  writeFile(dir.file("f/text.png"), "not a picture");
  // Each manifest should fail for one reason of its own, and `message` is the part of standard
  // error that names it.
  struct Case {
    const char* manifest;
    const char* message;
  } cases[] = {
      {"<csprite/>", "names no animation"},
      {"<other/>", "no <csprite> element"},
      {"<csprite><animation name='a'><frame file='f/missing.png'/></animation></csprite>",
       "cannot read"},
      {"<csprite><animation name='a'><frame file='f/text.png'/></animation></csprite>",
       "is not a PNG picture"},
      {"<csprite><animation name='a'><frame file='f/big.png'/></animation></csprite>",
       "larger than the atlas side 16"},
      {"<csprite><animation name='a' loop='sometimes'><frame "
       "file='f/a.png'/></animation></csprite>",
       "loop is loop, once or hold"},
      {"<csprite><animation name='a' delay='-5'><frame file='f/a.png'/></animation></csprite>",
       "delay=\"-5\" is not a number"},
      {"<csprite><animation><frame file='f/a.png'/></animation></csprite>", "needs a name"},
      {"<csprite><animation name='a'/></csprite>", "1 to 255 frames"},
      {"<csprite", "cannot read the manifest"},
  };
  for (const Case& c : cases) {
    writeFile(dir.file("m.xml"), c.manifest);
    const testsupport::ProgramRun r = testsupport::runProgram(
        dir, "rrtool",
        {"csprite", "pack", dir.file("m.xml"), "--out", dir.file("o.csprite"), "--atlas", "16"});
    EXPECT_EQ(r.status, 1) << c.manifest;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.manifest << "\n" << r.err;
    // All cases share one output name. An absent file reads as empty, so a file left by any case
    // fails this check for that case and for those after it.
    EXPECT_EQ(readFile(dir.file("o.csprite")), "") << "nothing written";
  }
  writeFile(dir.file("junk.csprite"), "TNES and then nothing");
  const testsupport::ProgramRun damaged =
      testsupport::runProgram(dir, "rrtool", {"csprite", "info", dir.file("junk.csprite")});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("is damaged: header cut"), std::string::npos) << damaged.err;
  // m.xml still holds the unfinished manifest of the last case, which alone would give status 1.
  // Status 2 shows that the missing --out takes precedence over it.
  EXPECT_EQ(testsupport::runProgram(dir, "rrtool", {"csprite", "pack", dir.file("m.xml")}).status,
            2);
  // A side of 100 is refused as bad usage, while the 16 used above is accepted.
  EXPECT_EQ(
      testsupport::runProgram(
          dir, "rrtool", {"csprite", "pack", dir.file("m.xml"), "--out", "x", "--atlas", "100"})
          .status,
      2);
}

}  // namespace
