// GUI benchmarks, each beside its peer in the same run:
//   - building a layout of 300 controls from its document, split into the parse (rapidxml in
//     place; peer: tinyxml2 over the same bytes), the control creation through the factories
//     and the property application through the property sets; the whole build as one figure;
//   - laying out a rich label of 2,000 characters in 50 runs, again (the pieces are reused) and
//     first after setString (every piece drawn); peer: one TTF label drawing the same 2,000
//     characters wrapped at the same width, the least that drawing the text costs.
// A headless view (Mesa llvmpipe) backs the labels' textures.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>
#include <rapidxml/rapidxml.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/autorelease_pool.h"
#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/scene/label_ttf.h"
#include "gui/factory/control_factory_manager.h"
#include "gui/layout/control_layout_auxiliary.h"
#include "gui/property/control_property_manager.h"
#include "gui/rich/control_rich_label.h"

namespace {

bool ready() {
  static bool ok = [] {
    setenv("LP_NUM_THREADS", "2", 0);
    engine::GLView* view = engine::GLView::createWithRect("bench", engine::Rect(0, 0, 256, 256));
    if (!view) return false;
    engine::Director::getInstance()->setOpenGLView(view);
    return true;
  }();
  return ok;
}

void drain() { engine::PoolManager::getInstance()->getCurrentPool()->clear(); }

// 300 controls: 30 panels (Node), each with 3 buttons, 3 labels, 2 check buttons, 1 sprite
// and 1 rich label... of four properties each.
const std::string& document() {
  static std::string doc = [] {
    std::string d = "<Layout><Window Type=\"Node\" Name=\"root\">";
    int n = 1;
    const char* kinds[] = {"ControlButton",      "ControlButton",      "ControlButton",
                           "LabelTTF",           "LabelTTF",           "Node",
                           "ControlCheckButton", "ControlCheckButton", "SpriteUI"};
    for (int p = 0; p < 33; ++p) {
      d += "<Window Type=\"Node\" Name=\"panel" + std::to_string(p) + "\">";
      ++n;
      for (const char* k : kinds) {
        if (n >= 300) break;
        std::string name = std::string("c") + std::to_string(n++);
        d += std::string("<Window Type=\"") + k + "\" Name=\"" + name + "\">";
        d += "<Property Name=\"Position\" Value=\"{" + std::to_string(n) + ", 40}\"/>";
        d += "<Property Name=\"Visible\" Value=\"true\"/>";
        d += "<Property Name=\"Zorder\" Value=\"2\"/>";
        if (std::string(k) == "LabelTTF") {
          d += "<Property Name=\"String\" Value=\"Label " + name + "\"/>";
        } else if (std::string(k) == "ControlButton") {
          d += "<Property Name=\"StateNormalTitle\" Value=\"Go\"/>";
        } else {
          d += "<Property Name=\"Opacity\" Value=\"200\"/>";
        }
        d += "</Window>";
      }
      d += "</Window>";
      if (n >= 300) break;
    }
    d += "</Window></Layout>";
    return d;
  }();
  return doc;
}

void BM_LayoutParse_Rapidxml(benchmark::State& state) {
  const std::string& doc = document();
  std::vector<char> buffer;
  for (auto _ : state) {
    buffer.assign(doc.begin(), doc.end());
    buffer.push_back('\0');
    rapidxml::xml_document<char> x;
    x.parse<0>(buffer.data());
    benchmark::DoNotOptimize(x.first_node());
  }
}
BENCHMARK(BM_LayoutParse_Rapidxml)->Unit(benchmark::kMillisecond);

void BM_LayoutParse_Tinyxml2Peer(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    tinyxml2::XMLDocument x;
    x.Parse(doc.data(), doc.size());
    benchmark::DoNotOptimize(x.RootElement());
  }
}
BENCHMARK(BM_LayoutParse_Tinyxml2Peer)->Unit(benchmark::kMillisecond);

// The kinds of the document, created through the factories and attached, no properties.
void BM_LayoutCreate(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no headless view");
  gui::ControlFactoryManager* f = gui::ControlFactoryManager::shareControlFactoryMgr();
  const int types[] = {16, 5, 5, 5, 3, 3, 16, 6, 6, 2};
  for (auto _ : state) {
    engine::Node* root = f->getFactory(16)->CreateControl();
    for (int i = 0; i < 300; ++i) root->addChild(f->getFactory(types[i % 10])->CreateControl());
    benchmark::DoNotOptimize(root);
    drain();
  }
}
BENCHMARK(BM_LayoutCreate)->Unit(benchmark::kMillisecond);

// The document's four properties on 300 controls made beforehand.
void BM_LayoutProperties(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no headless view");
  gui::ControlFactoryManager* f = gui::ControlFactoryManager::shareControlFactoryMgr();
  gui::ControlPropertyManager* pm = gui::ControlPropertyManager::sharePropManger();
  const int types[] = {16, 5, 5, 5, 3, 3, 16, 6, 6, 2};
  std::vector<engine::Node*> nodes;
  for (int i = 0; i < 300; ++i) {
    engine::Node* n = f->getFactory(types[i % 10])->CreateControl();
    n->retain();
    nodes.push_back(n);
  }
  drain();
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (engine::Node* n : nodes) {
      gui::PropertySet* set = pm->getPropertySet(n->getGUIType());
      std::string pos = "{" + std::to_string(round % 50) + ", 40}";
      set->setProperty(n, "Position", pos.c_str());
      set->setProperty(n, "Visible", "true");
      set->setProperty(n, "Zorder", "2");
      if (n->getGUIType() == 3) {
        set->setProperty(n, "String", round % 2 ? "Label a" : "Label b");
      } else if (n->getGUIType() == 5) {
        set->setProperty(n, "StateNormalTitle", round % 2 ? "Go" : "Ok");
      } else {
        set->setProperty(n, "Opacity", "200");
      }
    }
  }
  for (engine::Node* n : nodes) n->release();
}
BENCHMARK(BM_LayoutProperties)->Unit(benchmark::kMillisecond);

void BM_LayoutBuildWhole(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no headless view");
  const std::string& doc = document();
  std::vector<char> buffer;
  for (auto _ : state) {
    buffer.assign(doc.begin(), doc.end());
    buffer.push_back('\0');
    gui::ControlLayoutAuxiliary* l = gui::ControlLayoutAuxiliary::create();
    l->createLayoutAuxiliaryByData(buffer.data(), static_cast<int>(doc.size()));
    if (l->getControlCount() < 290) state.SkipWithError("the document did not build");
    drain();
  }
}
BENCHMARK(BM_LayoutBuildWhole)->Unit(benchmark::kMillisecond);

// 2,000 characters in 50 runs of 40: colours, sizes, underlines and outlines alternate.
std::string richMarkup() {
  std::string m;
  const std::string run = "The quick brown fox jumps over the dogs ";  // 40 characters
  for (int i = 0; i < 50; ++i) {
    switch (i % 4) {
      case 0:
        m += "<f color='#FF8800'>" + run + "</f>";
        break;
      case 1:
        m += "<u>" + run + "</u>";
        break;
      case 2:
        m += "<f size='24'>" + run + "</f>";
        break;
      default:
        m += "<b>" + run + "</b>";
        break;
    }
  }
  return m;
}

void BM_RichLabelLayout(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no headless view");
  gui::ControlRichLabel* label = gui::ControlRichLabel::create();
  label->retain();
  label->setContentSize(engine::Size(600, 1000));
  label->setString(richMarkup().c_str());
  drain();
  for (auto _ : state) {
    label->layout();
    benchmark::DoNotOptimize(label->getRichTextSize());
    drain();
  }
  state.counters["text_bytes"] = 2000;
  label->release();
}
BENCHMARK(BM_RichLabelLayout)->Unit(benchmark::kMicrosecond);

// The first layout after setString: every piece is a new label drawn into its texture.
void BM_RichLabelFirstLayout(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no headless view");
  const std::string markup = richMarkup();
  gui::ControlRichLabel* label = gui::ControlRichLabel::create();
  label->retain();
  label->setContentSize(engine::Size(600, 1000));
  for (auto _ : state) {
    label->setString(markup.c_str());
    label->layout();
    benchmark::DoNotOptimize(label->getRichTextSize());
    drain();
  }
  label->release();
}
BENCHMARK(BM_RichLabelFirstLayout)->Unit(benchmark::kMicrosecond);

void BM_RichLabelPeer_OneLabelSameText(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no headless view");
  std::string text;
  for (int i = 0; i < 50; ++i) text += "The quick brown fox jumps over the dogs ";
  for (auto _ : state) {
    // Wrapped at the same width the rich label uses.
    engine::LabelTTF* l = engine::LabelTTF::create(text, "", 20.0f, engine::Size(600, 0));
    benchmark::DoNotOptimize(l);
    drain();
  }
}
BENCHMARK(BM_RichLabelPeer_OneLabelSameText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
