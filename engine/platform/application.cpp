/*
 * Tracks the current application and passes package paths to one process-wide install handler,
 * which is independent of any application object.
 */
#include "engine/platform/application.h"

#include "engine/base/log.h"

namespace engine {
namespace {
Application* g_application = nullptr;
Application::InstallHandler g_install_handler = nullptr;
}  // namespace

Application::Application() { g_application = this; }

Application::~Application() {
  // Destroying an older application must not clear the pointer to a newer one.
  if (g_application == this) g_application = nullptr;
}

Application* Application::getInstance() { return g_application; }

void Application::setInstallHandler(InstallHandler handler) { g_install_handler = handler; }

void Application::installPackage(const std::string& path) {
  if (g_install_handler) {
    g_install_handler(path);
  } else {
    log("installPackage: no installer for %s", path.c_str());
  }
}

}  // namespace engine
