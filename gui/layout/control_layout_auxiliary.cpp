/*
 * Builds control trees from layout documents or from live controls and lets callers find the parts
 * by name. A file is read into a buffer, parsed in place and walked recursively; each window is
 * created, registered and attached before its own content is applied to it. The layout retains its
 * root alone, so a table shared by all layouts records which of them list a node, and the node's
 * destruction removes it from each. Registry changes must therefore go through addControl,
 * removeControl or removeAllControl, which keep that table in step.
 */
#include "gui/layout/control_layout_auxiliary.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/base/data.h"
#include "engine/base/log.h"
#include "engine/gui/control.h"
#include "engine/gui/table_view.h"
#include "engine/platform/file_utils.h"
#include "engine/scene/node.h"
#include "gui/factory/control_factory_manager.h"
#include "gui/layout/control_handle_auxiliary.h"
#include "gui/property/control_property_manager.h"
#include "gui/style/style_manager.h"

namespace gui {

// Which layouts have a control registered, so that a destroyed control leaves them.
struct LayoutRegistryTracker {
  static std::unordered_map<engine::Node*, std::vector<ControlLayoutAuxiliary*>>& map() {
    static std::unordered_map<engine::Node*, std::vector<ControlLayoutAuxiliary*>> m;
    return m;
  }
  static void onNodeDestroyed(engine::Node* node) {
    auto& m = map();
    auto it = m.find(node);
    if (it == m.end()) return;
    std::vector<ControlLayoutAuxiliary*> layouts = std::move(it->second);
    m.erase(it);
    for (ControlLayoutAuxiliary* l : layouts) l->forget(node);
  }
  // A layout is listed once per node however many names it gives it, so untrack must wait for the
  // last name.
  static void track(engine::Node* node, ControlLayoutAuxiliary* layout) {
    engine::Node::addDestroyObserver(&LayoutRegistryTracker::onNodeDestroyed);
    auto& list = map()[node];
    if (std::find(list.begin(), list.end(), layout) == list.end()) list.push_back(layout);
  }
  static void untrack(engine::Node* node, ControlLayoutAuxiliary* layout) {
    auto& m = map();
    auto it = m.find(node);
    if (it == m.end()) return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), layout), list.end());
    if (list.empty()) m.erase(it);
  }
};

namespace {

const char* attribute(rapidxml::xml_node<char>* node, const char* name) {
  rapidxml::xml_attribute<char>* a = node->first_attribute(name);
  return a ? a->value() : nullptr;
}

}  // namespace

ControlLayoutAuxiliary::ControlLayoutAuxiliary() = default;

// Untracking comes before the release: nodes that die with the root then no longer call back into
// this layout, and the shared table keeps no pointer to it.
ControlLayoutAuxiliary::~ControlLayoutAuxiliary() {
  removeAllControl();
  if (root_) root_->release();
}

ControlLayoutAuxiliary* ControlLayoutAuxiliary::create() {
  auto* l = new ControlLayoutAuxiliary;
  l->autorelease();
  return l;
}

ControlLayoutAuxiliary* ControlLayoutAuxiliary::createLayoutAuxiliaryByFile(
    const char* file, const LoadedFunc& loaded) {
  ControlLayoutAuxiliary* layout = create();
  layout->file_ = file ? file : "";
  if (!file) return layout;
  engine::Data data = engine::FileUtils::getInstance()->getDataFromFile1(file, true, false);
  if (data.isNull() || data.getSize() == 0) return layout;
  // The parser writes into its input and needs a closing zero, so it gets a private copy; the
  // length passed on leaves that zero out.
  std::vector<char> text(data.getBytes(), data.getBytes() + data.getSize());
  text.push_back('\0');
  if (layout->createLayoutAuxiliaryByData(text.data(), static_cast<int>(data.getSize())) && loaded)
    loaded(layout);
  return layout;
}

// The copies are registered under their suffixed names: btnOk with suffix "2" is found as btnOk_2.
// A failed copy still returns a layout, empty and without a root.
ControlLayoutAuxiliary* ControlLayoutAuxiliary::createLayoutAuxiliaryByCtrl(engine::Node* control,
                                                                            const char* suffix) {
  ControlLayoutAuxiliary* layout = create();
  engine::Node* copy = nullptr;
  if (ControlHandleAuxiliary::CopyControl(control, &copy, suffix, layout) && copy)
    layout->setRootCtrl(copy);
  return layout;
}

bool ControlLayoutAuxiliary::createLayoutAuxiliaryByData(char* text, int length) {
  if (!text || length < 0) return false;
  // The nodes live in doc and point into text, so both must last until the walk is done.
  rapidxml::xml_document<char> doc;
  try {
    doc.parse<0>(text);
  } catch (const rapidxml::parse_error& e) {
    engine::log("[gui] layout %s is not a well-formed document: %s at byte %ld", file_.c_str(),
                e.what(), static_cast<long>(e.where<char>() - text));
    return false;
  }
  rapidxml::xml_node<char>* root = doc.first_node();
  if (!root) return false;
  ParseLayoutRecursive(this, root, nullptr);
  return true;
}

bool ControlLayoutAuxiliary::ParseLayoutRecursive(ControlLayoutAuxiliary* layout,
                                                  rapidxml::xml_node<char>* element,
                                                  engine::Node* parent, int depth) {
  if (!element || !layout) return false;
  ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
  for (rapidxml::xml_node<char>* child = element->first_node(); child;
       child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element || child->name_size() == 0) continue;
    const char kind = child->name()[0];
    if (kind == 'W') {
      const char* name = attribute(child, "Name");
      if (!name) name = "";
      const char* type_name = attribute(child, "Type");
      UIBaseFactory* factory = nullptr;
      // The name is tested before the control is made, because addControl would silently keep the
      // older one. Top-level windows have depth 0, so 128 nested levels are built and a window at
      // depth 128 is reported and skipped, which bounds the recursion.
      if (!layout->isControlPresent(name) && depth < kMaxDepth)
        factory = factories->getFactory(factories->getTypeByName(type_name ? type_name : ""));
      engine::Node* control = factory ? factory->CreateControl() : nullptr;
      if (!control) {
        engine::log("Parse Layout File Error!WindowName[%s]", name);
        continue;
      }
      control->setName(name);
      layout->addControl(name, control);
      if (!parent) {
        // A second top-level window takes over as root; the first loses this layout's hold and
        // leaves the registry when it is destroyed.
        layout->setRootCtrl(control);
      } else if (parent->getGUIType() == 12) {
        auto* table = dynamic_cast<engine::TableView*>(parent);
        engine::Node* cell = table ? table->cellAtIndex(0) : nullptr;
        (cell ? cell : parent)->addChild(control);
      } else {
        parent->addChild(control);
      }
      // Recursing only after attaching means properties are set on a control that already has its
      // parent or is retained as the root.
      ParseLayoutRecursive(layout, child, control, depth + 1);
    } else if (kind == 'P' && parent) {
      PropertySet* set =
          ControlPropertyManager::sharePropManger()->getPropertySet(parent->getGUIType());
      const char* name = attribute(child, "Name");
      const char* value = attribute(child, "Value");
      if (!set || !name || !value) continue;
      if (Property* p = set->getPropertyByName(name)) p->set(parent, value);
    } else if (kind == 'S' && parent) {
      const char* name = attribute(child, "Name");
      if (!name || !StyleManager::sharePropManger()->HasStyleByType(parent->getGUIType())) continue;
      // A Control gets the style through its own setStyle; for a node that is not one, the manager
      // applies it directly.
      if (auto* control = dynamic_cast<engine::Control*>(parent)) {
        control->setStyle(name);
      } else {
        StyleManager::sharePropManger()->applyStyle(name, parent->getGUIType(), parent);
      }
    }
  }
  return true;
}

void ControlLayoutAuxiliary::addControl(const char* name, engine::Node* control) {
  if (!name || !control) return;
  core::CryStackStringT<char, 64> key(name);
  if (registry_.count(key)) return;
  registry_.emplace(key, control);
  LayoutRegistryTracker::track(control, this);
}

engine::Node* ControlLayoutAuxiliary::getControl(const char* name) const {
  if (!name) return nullptr;
  auto it = registry_.find(core::CryStackStringT<char, 64>(name));
  return it == registry_.end() ? nullptr : it->second;
}

bool ControlLayoutAuxiliary::isControlPresent(const char* name) const {
  return name && registry_.count(core::CryStackStringT<char, 64>(name)) > 0;
}

void ControlLayoutAuxiliary::removeControl(const char* name) {
  if (!name) return;
  auto it = registry_.find(core::CryStackStringT<char, 64>(name));
  if (it == registry_.end()) return;
  engine::Node* control = it->second;
  registry_.erase(it);
  // With names a and b for one control, removing a must leave it tracked, or its destruction would
  // leave a dead pointer under b.
  bool still = std::any_of(registry_.begin(), registry_.end(),
                           [&](const auto& kv) { return kv.second == control; });
  if (!still) LayoutRegistryTracker::untrack(control, this);
}

void ControlLayoutAuxiliary::removeAllControl() {
  for (const auto& kv : registry_) LayoutRegistryTracker::untrack(kv.second, this);
  registry_.clear();
}

// Called by the tracker, which has already dropped its own entry for the node. The whole registry
// is scanned because one control may stand under several names.
void ControlLayoutAuxiliary::forget(engine::Node* control) {
  for (auto it = registry_.begin(); it != registry_.end();) {
    if (it->second == control) {
      it = registry_.erase(it);
    } else {
      ++it;
    }
  }
  // The root is retained, so it is never the one destroyed.
}

void ControlLayoutAuxiliary::setRootCtrl(engine::Node* control) {
  if (control == root_) return;
  // Retaining the new root first keeps it alive when the old one held the last other reference to
  // it, as a parent may to its child.
  if (control) control->retain();
  if (root_) root_->release();
  root_ = control;
}

}  // namespace gui
