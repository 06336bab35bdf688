/*
 * Copies a control tree node by node without knowing the concrete classes: the GUIType picks a
 * factory for a fresh control and a property set whose values carry the state across as text. Each
 * copy is named and, if a layout is given, registered there before its properties are set, and its
 * children follow by recursion. State outside the properties and the children does not reach the
 * copy.
 */
#include "gui/layout/control_handle_auxiliary.h"

#include <vector>

#include "engine/gui/table_view.h"
#include "engine/scene/node.h"
#include "gui/factory/control_factory_manager.h"
#include "gui/layout/control_layout_auxiliary.h"
#include "gui/property/control_property_manager.h"

namespace gui {
namespace {

std::string generatedName() {
  static unsigned long counter = 0;
  return "NoName" + std::to_string(++counter);
}

engine::Node* cellZero(engine::Node* node) {
  auto* table = dynamic_cast<engine::TableView*>(node);
  return table ? table->cellAtIndex(0) : nullptr;
}

}  // namespace

// The suffix goes on every copied node of the tree: with "2", btnOk becomes btnOk_2. A null
// control leaves *copy untouched, while a failed copy sets it to null.
bool ControlHandleAuxiliary::CopyControl(engine::Node* control, engine::Node** copy,
                                         const char* suffix, ControlLayoutAuxiliary* layout) {
  if (!control) return false;
  std::string s = suffix && *suffix ? std::string("_") + suffix : std::string("_copy");
  engine::Node* made = CopyControlRecursive(control, s, layout);
  if (copy) *copy = made;
  return made != nullptr;
}

bool ControlHandleAuxiliary::CutControl(engine::Node* control, engine::Node** copy,
                                        ControlLayoutAuxiliary* layout) {
  if (!control) return false;
  // An empty suffix given here directly keeps the source's names, whereas through CopyControl it
  // would turn into "_copy". The source is not detached.
  engine::Node* made = CopyControlRecursive(control, std::string(), layout);
  if (copy) *copy = made;
  return made != nullptr;
}

engine::Node* ControlHandleAuxiliary::CopyControlRecursive(engine::Node* source,
                                                           const std::string& suffix,
                                                           ControlLayoutAuxiliary* layout) {
  if (!source || source->getGUIType() == 0) return nullptr;
  const int type = source->getGUIType();
  UIBaseFactory* factory = ControlFactoryManager::shareControlFactoryMgr()->getFactory(type);
  if (!factory) return nullptr;
  engine::Node* copy = factory->CreateControl();
  if (!copy) return nullptr;
  std::string name = (source->getName().empty() ? generatedName() : source->getName()) + suffix;
  copy->setName(name);
  if (layout) layout->addControl(name.c_str(), copy);
  if (PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(type)) {
    for (const std::string& prop : set->getSortedPropertyNames()) {
      Property* p = set->getPropertyByName(prop.c_str());
      std::string value = p->get(source);
      p->set(copy, value.c_str());
    }
  }
  engine::Node* from = type == 12 ? cellZero(source) : source;
  engine::Node* into = type == 12 ? cellZero(copy) : copy;
  if (from && into) {
    // A copy of the list: copying may not change it, but a property set may.
    std::vector<engine::Node*> children = from->getChildren();
    for (engine::Node* child : children) {
      // A child that cannot be copied is left out with its whole subtree; its siblings still
      // follow.
      if (engine::Node* c = CopyControlRecursive(child, suffix, layout)) into->addChild(c);
    }
  }
  return copy;
}

}  // namespace gui
