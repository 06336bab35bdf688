// The layout reader under damaged documents: cut, mutated and spliced copies of a document
// that uses every control kind, built one after another. Each must end with a layout object
// (possibly empty) and no crash; a bounded number of rounds keeps it to about a second.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/base/autorelease_pool.h"
#include "gui/layout/control_layout_auxiliary.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

const char kDocument[] = R"(<Layout>
<Window Type="Node" Name="root"><Property Name="ContentSize" Value="{480, 320}"/>
<Window Type="ControlButton" Name="b"><Property Name="StateNormalTitle" Value="Go"/>
<Property Name="StateNormalBackgroundSprite" Value="ui:btn"/><Property Name="HorizontalMargin" Value="12"/></Window>
<Window Type="LabelTTF" Name="l"><Property Name="String" Value="hi"/><Property Name="FontSize" Value="900000"/>
<Property Name="Dimensions" Value="{100, 40}"/><Property Name="StrokeEnable" Value="true"/></Window>
<Window Type="ControlRichLabel" Name="r"><Property Name="String" Value="&lt;f c='1'&gt;x&lt;/f&gt;&lt;a href='1'&gt;y&lt;/a&gt;&lt;br&gt;"/></Window>
<Window Type="ControlScrollView" Name="t"><Property Name="CellNum" Value="2000000"/><Property Name="CellSize" Value="{10, 10}"/>
<Window Type="ControlCheckButton" Name="c"/></Window>
<Window Type="ControlRadioButton" Name="rb"><Property Name="GroupIDProperty" Value="-7"/></Window>
<Window Type="ControlRadioButtonEx" Name="rx"/><Window Type="EditBox" Name="e"><Property Name="MaxLength" Value="-3"/></Window>
<Window Type="ControlSlider" Name="s"><Property Name="Value" Value="nan"/></Window>
<Window Type="SpriteUI" Name="sp"/><Window Type="Scale9SpriteUI" Name="s9"><Property Name="CapInsets" Value="{{1,2},{3,4}}"/></Window>
</Window></Layout>)";

class LayoutFuzzTest : public guitest::GuiTest {};

TEST_F(LayoutFuzzTest, DamagedDocumentsNeverBreakTheReader) {
  testsupport::LogCapture quiet;  // the reader reports a lot of what it meets
  std::mt19937 rng(77);
  const std::string base = kDocument;
  const char noise[] = "<>/=\"' {},WPSx\0";
  for (int round = 0; round < 150; ++round) {
    std::string doc = base;
    switch (round % 3) {
      case 0:
        doc.resize(rng() % doc.size());
        break;
      case 1:
        for (int k = 0; k < 8; ++k) doc[rng() % doc.size()] = noise[rng() % (sizeof(noise) - 1)];
        break;
      default: {
        std::size_t at = rng() % doc.size();
        doc.insert(at, base.substr(rng() % base.size(), rng() % 200));
        break;
      }
    }
    std::vector<char> buffer(doc.begin(), doc.end());
    buffer.push_back('\0');
    gui::ControlLayoutAuxiliary* layout = gui::ControlLayoutAuxiliary::create();
    layout->createLayoutAuxiliaryByData(buffer.data(), static_cast<int>(doc.size()));
    if (engine::Node* root = layout->getRootCtrl()) {
      scene->addChild(root);
      frame();
      root->removeFromParent();
    }
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
  }
}

}  // namespace
