// The native entry point. On the phone the Java glue calls it once when the library is loaded;
// the host program calls it before driving the engine. It creates the one application object,
// which the engine then reaches as Application::getInstance().
#include "app/game_application.h"
#include "engine/base/log.h"

extern "C" __attribute__((visibility("default"))) void riverrun_app_init() {
  engine::log("riverrun_app_init: creating the application");
  new app::GameApplication();
}
