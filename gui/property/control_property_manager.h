// ControlPropertyManager: one property set per control kind (GUIType), made and initialised on
// first use; the control base's "TouchEnabled" defaults to "false", every other kind's to
// "true". Main thread only; released at application end.
#pragma once

#include <memory>
#include <unordered_map>

#include "gui/property/property_set.h"

namespace gui {

class ControlPropertyManager {
 public:
  static ControlPropertyManager* sharePropManger();
  static void releaseInstance();

  // Null for a kind without a set.
  PropertySet* getPropertySet(int gui_type) const;

 private:
  void Init();
  std::unordered_map<int, std::unique_ptr<PropertySet>> sets_;
};

}  // namespace gui
