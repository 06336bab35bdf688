/*
 * Keeps one shared manager that maps a GUI type number to its property set. The first
 * sharePropManger call builds and fills the sets. releaseInstance deletes them, so set pointers
 * taken earlier dangle, and the next call builds new ones.
 */
#include "gui/property/control_property_manager.h"

#include "gui/property/property_sets.h"

namespace gui {
namespace {
ControlPropertyManager* g_manager = nullptr;
}

ControlPropertyManager* ControlPropertyManager::sharePropManger() {
  if (!g_manager) {
    g_manager = new ControlPropertyManager;
    g_manager->Init();
  }
  return g_manager;
}

void ControlPropertyManager::releaseInstance() {
  delete g_manager;
  g_manager = nullptr;
}

void ControlPropertyManager::Init() {
  sets_[16].reset(new NodePropertySet);
  sets_[1].reset(new ControlPropertySet);
  sets_[2].reset(new SpritePropertySet);
  sets_[3].reset(new LabelTTFPropertySet);
  sets_[4].reset(new Scale9SpritePropertySet);
  sets_[5].reset(new ButtonPropertySet);
  sets_[6].reset(new CheckButtonPropertySet);
  sets_[7].reset(new RadioButtonPropertySet);
  sets_[8].reset(new RadioButtonExPropertySet);
  sets_[9].reset(new EditboxPropertySet);
  sets_[10].reset(new SwitchPropertySet);
  sets_[11].reset(new SliderPropertySet);
  sets_[12].reset(new ScrollViewPropertySet);
  sets_[15].reset(new RichLabelPropertySet);
  for (auto& kv : sets_) kv.second->Init();
  // Must follow the Init loop, as the property does not exist before it. It changes set 1 alone:
  // the other control sets made their own "TouchEnabled" object, with the default "true".
  if (Property* p = sets_[1]->getPropertyByName("TouchEnabled")) p->setDefault("false");
}

PropertySet* ControlPropertyManager::getPropertySet(int gui_type) const {
  auto it = sets_.find(gui_type);
  return it == sets_.end() ? nullptr : it->second.get();
}

}  // namespace gui
