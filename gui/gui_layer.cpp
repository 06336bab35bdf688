/*
 * Connects the GUI layer to the engine at start-up and destroys its singletons at the end.
 */
#include "gui/gui_layer.h"

#include <string>

#include "engine/gui/control.h"
#include "engine/script/lua_engine_gui.h"
#include "engine/script/script_engine.h"
#include "gui/factory/control_factory_manager.h"
#include "gui/property/control_property_manager.h"
#include "gui/radio/control_radio_button_manager.h"
#include "gui/script/lua_gui.h"
#include "gui/style/style_manager.h"

namespace gui {
namespace {

int registerGuiGroup(lua_State* L) {
  // The engine's classes go first because this layer builds on them, as ControlCheckButton does on
  // ControlButton.
  register_all_engine_gui(L);
  return register_all_gui(L);
}

}  // namespace

void installGuiLayer() {
  static bool installed = false;
  engine::Control::setStyleApplier([](const std::string& name, int type, engine::Node* node) {
    return StyleManager::sharePropManger()->applyStyle(name.c_str(), type, node);
  });
  // The style applier is simply set again on a repeat call; the flag keeps the script initializer
  // from being added a second time.
  if (installed) return;
  installed = true;
  engine::ScriptEngine::addStateInitializer(registerGuiGroup);
}

void releaseGuiLayer() {
  ControlRadioButtonManager::releaseInstance();
  ControlFactoryManager::releaseInstance();
  ControlPropertyManager::releaseInstance();
  StyleManager::releaseInstance();
}

}  // namespace gui
