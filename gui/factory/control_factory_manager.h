// ControlFactoryManager: the factories by GUIType (owned; the first for a type wins) and the
// layout type keywords by name (the first for a keyword wins). The switch (10) has a factory
// and no keyword, so layouts cannot make one; the table view's keyword "ControlScrollView"
// differs from its factory name "TableView". Main thread only; created on first use,
// released at application end.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "core/cry_stack_string.h"
#include "core/str_key_hash.h"
#include "gui/factory/ui_base_factory.h"

namespace gui {

class ControlFactoryManager {
 public:
  static ControlFactoryManager* shareControlFactoryMgr();
  static void releaseInstance();

  void LoadAllFacotry();
  // Takes the factory; deleted when the type has one already.
  void AddTypeFactory(int gui_type, UIBaseFactory* factory);
  void AddNameType(const char* keyword, int gui_type);
  UIBaseFactory* getFactory(int gui_type) const;
  // 0 for an unknown keyword.
  int getTypeByName(const char* keyword) const;
  // The factory's name, or null.
  const char* getNameByType(int gui_type) const;
  std::vector<int> getRegisterTypeArray() const;
  void RemoveFactory(int gui_type);

 private:
  void InitTypeFactoryMap();
  void InitNameTypeMap();

  std::unordered_map<int, std::unique_ptr<UIBaseFactory>> factories_;
  std::unordered_map<core::CryStackStringT<char, 64>, int, core::StrKeyHash> keywords_;
};

}  // namespace gui
