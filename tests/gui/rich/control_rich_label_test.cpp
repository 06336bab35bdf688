// The rich label: building, line layout, the fit rule, link taps, drawing.
#include <gtest/gtest.h>

#include <string>

#include "engine/gui/control_button.h"
#include "engine/renderer/renderer.h"
#include "engine/scene/label_ttf.h"
#include "gui/layout/control_layout_auxiliary.h"
#include "gui/rich/control_rich_label.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/screenshot.h"

namespace {

using gui::ControlRichLabel;
using Info = ControlRichLabel::SubCtrlInfo;

// Follows markup through the rich label: setString() turns it into a list of SubCtrlInfo runs with
// their colour, size and text, and layout() or a frame cuts those runs into positioned labels. The
// tests read the runs, the labels, the total size and the cursor, then tap links and check drawn
// pixels. Defaults such as font size and colour are taken when the markup is set, so they must be
// set before it. The colour palette is shared by the labels and is cleared after each test of this
// fixture.
class RichLabelTest : public guitest::GuiTest {
 protected:
  // The palette is static, so entries left here would colour labels in later tests.
  void TearDown() override {
    ControlRichLabel::clearColors();
    GuiTest::TearDown();
  }
  // Null markup leaves the string unset, so a test can change the defaults before any text is
  // parsed.
  ControlRichLabel* label(const char* markup, float w = 200, float h = 200) {
    ControlRichLabel* l = ControlRichLabel::create();
    l->setContentSize(engine::Size(w, h));
    if (markup) l->setString(markup);
    scene->addChild(l);
    return l;
  }
  // Measures the line height from a plain label, so the expected values follow the font instead of
  // fixed numbers.
  static int textHeight(float size) {
    engine::LabelTTF* l = engine::LabelTTF::create("a", "", size);
    return static_cast<int>(l->getContentSize().height);
  }
};

TEST_F(RichLabelTest, EmptyMarkupAndASingleBreak) {
  ControlRichLabel* l = label("");
  EXPECT_TRUE(l->getChildren().empty());
  EXPECT_EQ(l->getRichTextSize(), engine::Size(0, 20));
  // The cursor counts down from the top edge, so one line of 20 puts it at -20.
  EXPECT_EQ(l->getCursorPos(), engine::Vec2(0, -20));
  l->setString("<br>");
  EXPECT_EQ(l->getRichTextSize(), engine::Size(0, 20));
}

TEST_F(RichLabelTest, TwoBreaksMakeAnEmptyLineOfTheDefaultHeight) {
  ControlRichLabel* l = label(nullptr);
  l->setDefaultFontSize(24);
  l->setString("a<br><br>b");
  l->layout();
  const int h = textHeight(24);
  const auto& infos = l->getSubCtrlInfos();
  // Each break is an entry of its own: a, break, break, b. The b is therefore at index 3.
  ASSERT_EQ(infos.size(), 4u);
  ASSERT_EQ(infos[3].labels.size(), 1u);
  // 200 is the label's default height here. The lines above and including b take h, 20 and h; the
  // empty line stays 20 although the default font size is 24.
  EXPECT_EQ(infos[3].labels[0]->getPositionY(), 200.0f - float(h + 20 + h));
  EXPECT_EQ(l->getRichTextSize().height, float(h + 20 + h));
  EXPECT_EQ(l->getCursorPos().y, -float(h + 20 + h));
}

TEST_F(RichLabelTest, FontColoursSizesAndThePalette) {
  ControlRichLabel::addColor(0, 0xFF0000);
  ControlRichLabel::addColor(2, 0x0000FF);
  testsupport::LogCapture log;
  // A negative index is refused and logged, and the palette stays usable.
  EXPECT_FALSE(ControlRichLabel::addColor(-1, 0x00FF00));
  EXPECT_TRUE(log.mentions("palette index -1"));
  ControlRichLabel* l = label("<f c='3'>k</f><f c='2'>p</f><f color='#00FF00' size='30'>g</f>");
  const auto& infos = l->getSubCtrlInfos();
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0].color.r, 255);  // entry 3 does not exist: the default white stays
  EXPECT_EQ(infos[0].color.b, 255);
  EXPECT_EQ(infos[1].color.r, 0);
  EXPECT_EQ(infos[1].color.b, 255);
  EXPECT_EQ(infos[2].color.g, 255);
  EXPECT_EQ(infos[2].color.r, 0);
  EXPECT_EQ(infos[2].font_size, 30.0f);
  // The default colour counts for markup set afterwards only.
  l->setDefaultColor(engine::Color3B(9, 9, 9));
  // Runs that were already parsed keep their white; the new default shows after the next
  // setString.
  EXPECT_EQ(l->getSubCtrlInfos()[0].color.r, 255);
  l->setString("z");
  EXPECT_EQ(l->getSubCtrlInfos()[0].color.r, 9);
}

TEST_F(RichLabelTest, ImagesBrokenElementsAndUnclosedUnderline) {
  ControlRichLabel* l = label("<i name='r' image='p' width='16' height='16'/>");
  ASSERT_EQ(l->getSubCtrlInfos().size(), 1u);
  EXPECT_EQ(l->getSubCtrlInfos()[0].kind, Info::kImage);
  EXPECT_EQ(l->getSubCtrlInfos()[0].size, engine::Size(16, 16));
  // An image line is as tall as the image: 16 here, not the 20 of an empty line.
  EXPECT_EQ(l->getRichTextSize(), engine::Size(16, 16));
  l->setString("<u>open");
  ASSERT_EQ(l->getSubCtrlInfos().size(), 1u);
  // An element that is not closed is shown whole as text, and its style is not applied.
  EXPECT_EQ(l->getSubCtrlInfos()[0].text, "<u>open");
  EXPECT_FALSE(l->getSubCtrlInfos()[0].underline);
  l->setString("<f1 c='2'>x</f1>");
  EXPECT_EQ(l->getSubCtrlInfos()[0].text, "<f1 c='2'>x</f1>");
}

TEST_F(RichLabelTest, FitRuleBreaksAtTheLastSpace) {
  // The fit rule itself: nothing fits below 2 pixels or size 1; a word crossing the edge
  // moves down when the piece after the last space is more than a byte and shorter than what
  // stands before it.
  EXPECT_EQ(engine::LabelTTF::getFitText("abc", 1, "", 20), 0u);
  EXPECT_EQ(engine::LabelTTF::getFitText("abc", 100, "", 0), 0u);
  const std::string text = "hello worldly";
  std::size_t all = engine::LabelTTF::getFitText(text, 1000, "", 24);
  EXPECT_EQ(all, text.size());
  // Adds up the advances of nine characters, giving a width that ends inside the second word.
  int w = 0;
  for (char c : std::string("hello wor")) {
    w += engine::FontRasterizer::getInstance()->advance(engine::LabelTTF::kDefaultFontFile, 24,
                                                        static_cast<unsigned char>(c));
  }
  // Nine bytes fit. After the last space stand the three bytes of "wor", more than one and fewer
  // than the six of "hello ", so the cut falls back to 6.
  EXPECT_EQ(engine::LabelTTF::getFitText(text, w, "", 24), 6u);  // "hello " then the word moves
  ControlRichLabel* l = label(text.c_str(), float(w + 1));
  l->setDefaultFontSize(24);
  // The string is set again because the first one was parsed before the default size became 24.
  l->setString(text.c_str());
  l->layout();
  // The run is measured again from the piece's end: the cut after the space leaves room that
  // the next piece fills, and what does not fit goes to the next line.
  const auto& labels = l->getSubCtrlInfos()[0].labels;
  // The second piece, "worldly", has no space to fall back to, so it is cut where the room ends:
  // "wor" stays on the first line and "ldly" starts the next.
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0]->getString(), "hello ");
  EXPECT_EQ(labels[1]->getString(), "wor");
  EXPECT_EQ(labels[2]->getString(), "ldly");
  EXPECT_EQ(labels[1]->getPositionY(), labels[0]->getPositionY());
  EXPECT_EQ(labels[2]->getPositionX(), 0.0f);
  EXPECT_LT(labels[2]->getPositionY(), labels[0]->getPositionY());
  // Laid out again, the same pieces are kept.
  engine::LabelTTF* first = labels[0];
  l->layout();
  EXPECT_EQ(l->getSubCtrlInfos()[0].labels[0], first);
}

TEST_F(RichLabelTest, AnOverLongRunIsCutIntoPiecesOfAtMost1023Bytes) {
  std::string run(2500, 'i');
  run += "\xC3\xA9";  // a two-byte character at the end
  // The width is far larger than the text, so the byte limit is what cuts it. The run has 2502
  // bytes and needs at least three pieces of up to 1023.
  ControlRichLabel* l = label(run.c_str(), 100000, 100);
  l->layout();
  std::string joined;
  for (engine::LabelTTF* piece : l->getSubCtrlInfos()[0].labels) {
    EXPECT_LE(piece->getString().size(), ControlRichLabel::kMaxPiece);
    joined += piece->getString();
  }
  // Joined again, the pieces must give the same bytes: nothing lost or doubled at a cut, and the
  // two-byte character whole.
  EXPECT_EQ(joined, run);
}

TEST_F(RichLabelTest, ARunTooWideForAnyLineIsDropped) {
  // A width of 1 is below the 2 pixels the fit rule needs, so no byte can be placed and the label
  // measures like an empty one.
  ControlRichLabel* l = label("wide", 1);
  l->layout();
  EXPECT_TRUE(l->getSubCtrlInfos()[0].labels.empty());
  EXPECT_EQ(l->getRichTextSize(), engine::Size(0, 20));
}

TEST_F(RichLabelTest, TappingALinkCallsTheHandlerWithFiveAndTheTarget) {
  ControlRichLabel* l = label("go <a href='42'>there</a>");
  l->setPosition(engine::Vec2(100, 60));
  int code = 0;
  std::string target;
  l->addInnerActionHandler([&](int c, const std::string& t) {
    code = c;
    target = t;
  });
  frame();  // lays out and puts the label's nodes in the running scene
  engine::Node* link = l->findLink("42");
  ASSERT_NE(link, nullptr);
  // Index 0 is the text "go ". The link is underlined without a u element around it.
  EXPECT_TRUE(l->getSubCtrlInfos()[1].underline);
  engine::Vec2 centre = link->convertToWorldSpace(
      engine::Vec2(link->getContentSize().width / 2, link->getContentSize().height / 2));
  tap(centre.x, centre.y);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(target, "42");
  // Off the link: nothing.
  code = 0;
  // 150 to the right is past the end of the link, so the handler must stay silent.
  tap(centre.x + 150, centre.y);
  EXPECT_EQ(code, 0);
}

TEST_F(RichLabelTest, ALinkHandlerMayReplaceTheMarkup) {
  ControlRichLabel* l = label("<a href='x'>tap</a>");
  l->setPosition(engine::Vec2(50, 50));
  int calls = 0;
  l->addInnerActionHandler([&](int, const std::string&) {
    ++calls;
    // The label must not touch the tapped link after the handler returns, since its runs have been
    // replaced.
    l->setString("gone");  // destroys the link being tapped
  });
  frame();
  engine::Node* link = l->findLink("x");
  engine::Vec2 c = link->convertToWorldSpace(engine::Vec2(2, 2));
  tap(c.x, c.y);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(l->findLink("x"), nullptr);
  // One more frame runs with the new markup, after the tapped node has left the label.
  frame();
}

TEST_F(RichLabelTest, DrawsColouredTextAndTheLinkUnderline) {
  // A black background keeps the red count below to pixels drawn by the text.
  host->director()->getRenderer()->setClearColor(engine::Color4F(0, 0, 0, 1));
  ControlRichLabel* l = label("<f color='#FF0000' size='30'>HH</f><a href='1'>__</a>", 200, 40);
  l->setPosition(engine::Vec2(240, 160));
  frame();
  std::vector<std::uint8_t> px = host->view()->readPixels();
  testsupport::keepScreenshot(host->view());
  int red = 0;
  // Steps four bytes at a time, one pixel each, and counts those with strong red and little green
  // or blue. Edge pixels blended with black may fall short, hence a threshold instead of an exact
  // count.
  for (std::size_t i = 0; i < px.size(); i += 4)
    red += px[i] > 200 && px[i + 1] < 60 && px[i + 2] < 60;
  EXPECT_GT(red, 50);  // the red letters
  engine::Node* link = l->findLink("1");
  ASSERT_NE(link, nullptr);
  // The underline row at the link's bottom edge, in the link's colour (white).
  engine::Vec2 p = link->convertToWorldSpace(engine::Vec2(link->getContentSize().width / 2, 0));
  // World y grows upwards while the pixel rows are stored from the top, so y is mirrored: world y
  // 0 is row kHeight - 1.
  const int x = int(p.x), y = kHeight - 1 - int(p.y);
  const std::uint8_t* at = &px[(std::size_t(y) * kWidth + std::size_t(x)) * 4];
  EXPECT_GT(at[0], 200);
  EXPECT_GT(at[1], 200);
}

}  // namespace

namespace {

// Adds nothing to the base fixture, since the labels here come from a layout document and not from
// the label() helper.
class RichLabelLayoutTest : public guitest::GuiTest {};

// Properties are applied in document order. The first label parses its string at the standard 20
// before the 40 arrives; the second has 40 in place when its string is parsed.
TEST_F(RichLabelLayoutTest, DefaultFontSizeCountsOnlyBeforeTheString) {
  std::string xml =
      "<L><Window Type='ControlRichLabel' Name='after'><Property Name='String' Value='a'/>"
      "<Property Name='DefaultFontSize' Value='40'/></Window>"
      "<Window Type='ControlRichLabel' Name='before'><Property Name='DefaultFontSize' Value='40'/>"
      "<Property Name='String' Value='a'/></Window></L>";
  std::vector<char> buf(xml.begin(), xml.end());
  buf.push_back('\0');
  gui::ControlLayoutAuxiliary* l = gui::ControlLayoutAuxiliary::create();
  ASSERT_TRUE(l->createLayoutAuxiliaryByData(buf.data(), int(xml.size())));
  auto* after = static_cast<ControlRichLabel*>(l->getControl("after"));
  auto* before = static_cast<ControlRichLabel*>(l->getControl("before"));
  EXPECT_EQ(after->getSubCtrlInfos()[0].font_size, 20.0f);
  EXPECT_EQ(before->getSubCtrlInfos()[0].font_size, 40.0f);
}

}  // namespace
