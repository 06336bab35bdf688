/*
 * Maps GUIType numbers to the factories that make controls, and layout keywords to those numbers.
 * Layout parsing goes from keyword to number to factory, while copying starts from a node's
 * GUIType and needs the factory alone. The first access to the shared instance fills both maps,
 * and both keep the first entry given for a key.
 */
#include "gui/factory/control_factory_manager.h"

namespace gui {
namespace {
ControlFactoryManager* g_manager = nullptr;
}

// After releaseInstance the next call builds a new manager holding the built-in kinds alone, so
// factories added or removed at run time are forgotten.
ControlFactoryManager* ControlFactoryManager::shareControlFactoryMgr() {
  if (!g_manager) {
    g_manager = new ControlFactoryManager;
    g_manager->LoadAllFacotry();
  }
  return g_manager;
}

void ControlFactoryManager::releaseInstance() {
  delete g_manager;
  g_manager = nullptr;
}

void ControlFactoryManager::LoadAllFacotry() {
  InitTypeFactoryMap();
  InitNameTypeMap();
}

void ControlFactoryManager::InitTypeFactoryMap() {
  for (int type : {1, 16, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 15})
    AddTypeFactory(type, createFactoryForType(type));
}

void ControlFactoryManager::InitNameTypeMap() {
  static const struct {
    const char* keyword;
    int type;
  } kKeywords[] = {
      {"Control", 1},
      {"SpriteUI", 2},
      {"LabelTTF", 3},
      {"Scale9SpriteUI", 4},
      {"ControlButton", 5},
      {"ControlCheckButton", 6},
      {"ControlRadioButton", 7},
      {"ControlRadioButtonEx", 8},
      {"EditBox", 9},
      {"ControlSlider", 11},
      {"ControlScrollView", 12},
      {"ControlRichLabel", 15},
      {"Node", 16},
  };
  for (const auto& k : kKeywords) AddNameType(k.keyword, k.type);
}

void ControlFactoryManager::AddTypeFactory(int gui_type, UIBaseFactory* factory) {
  // Ownership is taken before the check so that a refused duplicate is deleted on return.
  std::unique_ptr<UIBaseFactory> owned(factory);
  if (!factory || factories_.count(gui_type)) return;
  factories_.emplace(gui_type, std::move(owned));
}

void ControlFactoryManager::AddNameType(const char* keyword, int gui_type) {
  if (!keyword) return;
  keywords_.emplace(core::CryStackStringT<char, 64>(keyword), gui_type);
}

UIBaseFactory* ControlFactoryManager::getFactory(int gui_type) const {
  auto it = factories_.find(gui_type);
  return it == factories_.end() ? nullptr : it->second.get();
}

int ControlFactoryManager::getTypeByName(const char* keyword) const {
  if (!keyword) return 0;
  auto it = keywords_.find(core::CryStackStringT<char, 64>(keyword));
  return it == keywords_.end() ? 0 : it->second;
}

// The result points into the factory and dies with it. It need not be a layout keyword: 12 gives
// "TableView", for which getTypeByName returns 0.
const char* ControlFactoryManager::getNameByType(int gui_type) const {
  UIBaseFactory* f = getFactory(gui_type);
  return f ? f->getName().c_str() : nullptr;
}

std::vector<int> ControlFactoryManager::getRegisterTypeArray() const {
  std::vector<int> out;
  for (const auto& kv : factories_) out.push_back(kv.first);
  return out;
}

void ControlFactoryManager::RemoveFactory(int gui_type) { factories_.erase(gui_type); }

}  // namespace gui
