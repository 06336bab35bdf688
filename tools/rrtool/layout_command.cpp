/*
 * Checks a GUI layout document or renders it to a picture without a visible window. Both commands
 * read the file into a string, start a headless director, install the GUI layer and let build()
 * make the controls. The check also walks the document itself to collect problems, then prints the
 * control tree; the shot puts the tree into the running scene and drives frames until its pictures
 * have arrived. Setup runs director first, then GUI layer, and teardown ends them in that same
 * order.
 */
#include "tools/rrtool/layout_command.h"

#include <rapidxml/rapidxml.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "csprite/res_csprite_manager.h"
#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/renderer.h"
#include "engine/scene/scene.h"
#include "gui/factory/control_factory_manager.h"
#include "gui/gui_layer.h"
#include "gui/layout/control_layout_auxiliary.h"
#include "gui/property/control_property_manager.h"
#include "tools/rrtool/command.h"
#include "tools/rrtool/tool_support.h"

namespace rrtool {
namespace {

const char kCommand[] = "layout";
const char kUsageText[] =
    "usage: rrtool layout check FILE.xml                          print the control tree and its "
    "problems\n"
    "       rrtool layout shot FILE.xml --out FILE.png [--size WxH] render the layout headless\n"
    "(tools/README.md describes both)\n";

constexpr int kPictureWaitSeconds = 10;

// The pictures of csprite resources are read and decoded in the background and reach their
// images on a later frame: frames go on until every resource the layout asked for has its
// outcome (ready or failed) and its listeners were told. False when that takes longer than
// kPictureWaitSeconds.
bool waitForPictures(engine::Director* d) {
  csprite::ResCspriteManager* registry = csprite::sharedResCspriteManger();
  // The steady clock keeps the limit independent of changes to the system time. It is tested
  // between frames, so one slow frame can overrun it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kPictureWaitSeconds);
  while (registry->GetLoadingResourceCount() > 0 || registry->GetDeferredCallCount() > 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    // A short pause leaves the background work time to progress instead of spinning through
    // frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d->mainLoop();
  }
  return true;
}

// False only when the file cannot be opened. An empty file gives true and an empty text, which
// findProblems then reports as "no root element".
bool readText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// What the builder passes over in silence: unknown types and property names, duplicate
// names. The document is read again, on its own copy, with the same parser.
void findProblems(std::string text, std::vector<std::string>& problems) {
  rapidxml::xml_document<char> doc;
  try {
    // The parser works in place: it writes terminators into text, and the nodes point into it.
    // That is why text is taken by value, and it must outlive doc.
    doc.parse<0>(&text[0]);
  } catch (const rapidxml::parse_error& e) {
    problems.push_back(std::string("not a well-formed document: ") + e.what());
    return;
  }
  // The root's own tag is not examined; only what lies below it is.
  rapidxml::xml_node<char>* root = doc.first_node();
  if (!root) {
    problems.push_back("no root element");
    return;
  }
  gui::ControlFactoryManager* factories = gui::ControlFactoryManager::shareControlFactoryMgr();
  // One set serves the whole document, so a name must be unique across all levels, not just among
  // siblings.
  std::set<std::string> names;
  // Walks the elements depth first. The type argument is that of the enclosing window, and 0
  // directly under the root.
  struct Walk {
    static void run(rapidxml::xml_node<char>* e, int type, gui::ControlFactoryManager* f,
                    std::set<std::string>& names, std::vector<std::string>& problems) {
      for (rapidxml::xml_node<char>* c = e->first_node(); c; c = c->next_sibling()) {
        if (c->type() != rapidxml::node_element || c->name_size() == 0) continue;
        // A missing attribute reads as an empty string. Two windows without a Name therefore
        // clash, and the second is reported as a duplicate.
        auto attr = [&](const char* n) {
          rapidxml::xml_attribute<char>* a = c->first_attribute(n);
          return std::string(a ? a->value() : "");
        };
        // The first letter of the tag decides: W is a window, P a property. Other elements are
        // passed over together with their children.
        if (c->name()[0] == 'W') {
          std::string name = attr("Name"), kind = attr("Type");
          int t = f->getTypeByName(kind.c_str());
          // The name is taken before the type is checked. If two windows are called "Ok" and the
          // first has an unknown type, both are reported. A skipped window's subtree is not
          // searched for problems.
          if (!names.insert(name).second) {
            problems.push_back("window " + name + ": the name is used already (skipped)");
            continue;
          }
          if (t == 0 || !f->getFactory(t)) {
            problems.push_back("window " + name + ": unknown type \"" + kind + "\" (skipped)");
            continue;
          }
          run(c, t, f, names, problems);
        } else if (c->name()[0] == 'P' && type != 0) {
          // Properties are looked up in the set of the window around them. Those directly under
          // the root have type 0 and never get here.
          gui::PropertySet* set =
              gui::ControlPropertyManager::sharePropManger()->getPropertySet(type);
          std::string prop = attr("Name");
          if (!set || !set->isPropertyPresent(prop.c_str()))
            problems.push_back(std::string("property \"") + prop + "\" is not a property of " +
                               f->getNameByType(type) + " (ignored)");
        }
      }
    }
  };
  Walk::run(root, 0, factories, names, problems);
}

// Prints parents before children. A node without a GUI type gets no line, and its children stay at
// the depth they were given.
void printTree(engine::Node* node, int depth) {
  if (node->getGUIType() != 0) {
    const int type = node->getGUIType();
    const char* kind = gui::ControlFactoryManager::shareControlFactoryMgr()->getNameByType(type);
    // The empty string padded to depth * 2 makes the indent: depth 3 gives six spaces.
    std::fprintf(out(), "%*s%s \"%s\"", depth * 2, "", kind ? kind : "?", node->getName().c_str());
    if (gui::PropertySet* set =
            gui::ControlPropertyManager::sharePropManger()->getPropertySet(type)) {
      for (const std::string& p : set->getSortedPropertyNames()) {
        // Only values that differ from the default are shown. Type is left out because the line
        // already starts with the type name.
        if (set->isPropertyDefault(node, p.c_str()) || p == "Type") continue;
        if (p == "Style" && set->getProperty(node, "Style").empty()) continue;
        std::fprintf(out(), " %s=%s", p.c_str(), set->getProperty(node, p.c_str()).c_str());
      }
    }
    std::fputc('\n', out());
    // depth is a copy, so this indents the children alone and not the node's siblings.
    ++depth;
  }
  for (engine::Node* c : node->getChildren()) printTree(c, depth);
}

// A headless director with a running scene of w x h design units.
engine::Scene* startHeadless(int w, int h) {
  engine::Director* d = engine::Director::getInstance();
  engine::GLView* view =
      engine::GLView::createWithRect("layout", engine::Rect(0, 0, float(w), float(h)));
  // Callers report this null as a missing GLES2 context.
  if (!view) return nullptr;
  d->setOpenGLView(view);
  // The design size equals the view's rectangle, so the exact fit has nothing to stretch.
  view->setDesignResolutionSize(float(w), float(h), engine::ResolutionPolicy::kExactFit);
  d->setFixedDeltaTime(1.0 / 60.0);
  engine::Scene* scene = engine::Scene::create();
  d->runWithScene(scene);
  return scene;
}

// Builds from a writable copy with a terminator that the passed length leaves out: 10 bytes of
// text make a buffer of 11 and a length of 10. The copy ends with this function, so the layout
// must not keep pointers into it.
gui::ControlLayoutAuxiliary* build(const std::string& text) {
  gui::ControlLayoutAuxiliary* layout = gui::ControlLayoutAuxiliary::create();
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  layout->createLayoutAuxiliaryByData(buffer.data(), static_cast<int>(text.size()));
  return layout;
}

int Check(int argc, char** argv) {
  Args args = parseArgs(argc, argv, {}, {});
  if (args.help) {
    std::fputs(kUsageText, out());
    return kOk;
  }
  if (args.error.empty() && args.positional.size() != 1) args.error = "give one FILE.xml";
  if (!args.error.empty()) return failUsage(kCommand, args.error, kUsageText);
  std::string text;
  if (!readText(args.positional[0], text)) {
    fail(kCommand, "cannot read " + args.positional[0]);
    return kFailed;
  }
  std::vector<std::string> problems;
  findProblems(text, problems);
  // Problems decide the exit status but do not stop the run: the tree is still built and printed,
  // with the problems listed after it.
  int status = problems.empty() ? kOk : kFailed;
  // The size matters little here, since the controls are printed and not added to the scene.
  if (!startHeadless(64, 64)) {
    fail(kCommand, "no headless GLES2 context");
    return kFailed;
  }
  gui::installGuiLayer();
  {
    gui::ControlLayoutAuxiliary* layout = build(text);
    if (engine::Node* root = layout->getRootCtrl()) printTree(root, 0);
    std::fprintf(out(), "%zu controls\n", layout->getControlCount());
  }
  for (const std::string& p : problems) std::fprintf(out(), "problem: %s\n", p.c_str());
  engine::Director::destroyInstance();
  gui::releaseGuiLayer();
  return status;
}

int Shot(int argc, char** argv) {
  Args args = parseArgs(argc, argv, {"out", "size"}, {});
  if (args.help) {
    std::fputs(kUsageText, out());
    return kOk;
  }
  args.requireOptions({"out"});
  if (args.error.empty() && args.positional.size() != 1) args.error = "give one FILE.xml";
  int w = 1024, h = 640;
  if (args.error.empty() && args.options.count("size")) {
    char x = 0;
    std::istringstream s(args.options["size"]);
    // "800x600" passes: reading the last digit reaches the end of the text. "800x600px" leaves
    // "px" unread, so eof() is false and the size is refused.
    if (!(s >> w >> x >> h) || x != 'x' || w < 1 || h < 1 || w > 4096 || h > 4096 || !s.eof())
      args.error = "--size takes WxH, each 1..4096";
  }
  if (!args.error.empty()) return failUsage(kCommand, args.error, kUsageText);
  std::string text;
  if (!readText(args.positional[0], text)) {
    fail(kCommand, "cannot read " + args.positional[0]);
    return kFailed;
  }
  engine::Scene* scene = startHeadless(w, h);
  if (!scene) {
    fail(kCommand, "no headless GLES2 context");
    return kFailed;
  }
  gui::installGuiLayer();
  gui::ControlLayoutAuxiliary* layout = build(text);
  // Without a root control the scene stays empty and the shot is still taken.
  if (engine::Node* root = layout->getRootCtrl()) scene->addChild(root);
  engine::Director* d = engine::Director::getInstance();
  // This frame has to precede the wait. Parts built in it can ask for pictures; a wait started
  // earlier could find both counters at zero and return at once.
  d->mainLoop();  // lays out and builds the parts
  // Running out of time is only a warning: the picture is still saved and the status can be kOk.
  if (!waitForPictures(d)) {
    std::fprintf(stderr,
                 "rrtool layout: pictures still loading after %d s; the shot shows them empty\n",
                 kPictureWaitSeconds);
  }
  // One more frame draws what the last one in the wait delivered.
  d->mainLoop();
  // The view comes from the director, so the picture is saved before the teardown. The result is
  // kept so that the teardown also runs after a failed save.
  bool saved = d->getOpenGLView()->saveScreenshot(args.options["out"]);
  engine::Director::destroyInstance();
  gui::releaseGuiLayer();
  if (!saved) {
    fail(kCommand, "cannot write " + args.options["out"]);
    return kFailed;
  }
  std::fprintf(out(), "%s: %dx%d\n", args.options["out"].c_str(), w, h);
  return kOk;
}

}  // namespace

// Check and Shot parse their own arguments; --out and --size are declared only by Shot.
int RunLayout(int argc, char** argv) {
  return runSubcommand(argc, argv, {{"check", Check}, {"shot", Shot}}, kUsageText);
}

}  // namespace rrtool
