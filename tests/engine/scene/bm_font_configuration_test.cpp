// Bitmap-font descriptions read through the game-file read.
#include <gtest/gtest.h>

#include "engine/platform/file_utils.h"
#include "engine/scene/bm_font_configuration.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(BMFontConfiguration, ReadsCharactersKerningAndTheAtlasBesideTheFile) {
  testsupport::TempDir assets;
  // Line ends are mixed on purpose of coverage: the first is CRLF, the rest LF. The header
  // declares three characters, but the one with x=bad cannot be parsed, so the expected count of 2
  // comes from the lines read.
  testsupport::writeFile(assets.file("fonts/digits.fnt"),
                         "info face=\"Digits\" size=24\r\n"
                         "common lineHeight=32 base=26 scaleW=256 scaleH=256 pages=1\n"
                         "page id=0 file=\"digits.png\"\n"
                         "chars count=3\n"
                         "char id=48 x=0 y=0 width=16 height=24 xoffset=1 yoffset=2 xadvance=17\n"
                         "char id=49 x=16 y=0 width=10 height=24 xoffset=0 yoffset=2 xadvance=11\n"
                         "char id=50 x=bad y=0 width=10 height=24\n"
                         "kerning first=49 second=48 amount=-1\n");
  // The relative names below resolve against this root, which is the temporary directory.
  engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
  engine::BMFontConfiguration* c = engine::BMFontConfiguration::create("fonts/digits.fnt");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getCommonHeight(), 32);
  EXPECT_EQ(c->getBase(), 26);
  // The page line says only digits.png; the description's own folder is put in front.
  EXPECT_EQ(c->getAtlasName(), "fonts/digits.png");
  EXPECT_EQ(c->getCharCount(), 2u);  // the unreadable one is skipped
  ASSERT_NE(c->getDef(48), nullptr);
  EXPECT_EQ(c->getDef(48)->x_advance, 17);
  EXPECT_EQ(c->getDef(49)->rect.origin.x, 16);
  EXPECT_EQ(c->getDef(50), nullptr);
  // Kerning belongs to an ordered pair: 49 then 48 has an entry, the reverse falls back to 0.
  EXPECT_EQ(c->getKerning(49, 48), -1);
  EXPECT_EQ(c->getKerning(48, 49), 0);

  testsupport::LogCapture log;
  EXPECT_EQ(engine::BMFontConfiguration::create("fonts/none.fnt"), nullptr);
  EXPECT_TRUE(log.contains("BMFontConfiguration: cannot read fonts/none.fnt"));
  // A well-formed char line alone is not enough: without the info, common and page lines the text
  // is refused.
  EXPECT_EQ(
      engine::BMFontConfiguration::createWithText("char id=1 x=0 y=0 width=1 height=1\n", "x.fnt"),
      nullptr);
  EXPECT_TRUE(log.contains("BMFontConfiguration: x.fnt is not a bitmap font"));
  // The root path lives in this singleton, so it goes before the temporary directory does.
  engine::FileUtils::destroyInstance();
}

}  // namespace
