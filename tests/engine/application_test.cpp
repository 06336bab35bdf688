/*
 * Checks that the live Application object is the one getInstance() returns, and that install
 * requests reach a handler set by the host or are logged when there is none.
 */
#include "engine/platform/application.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_capture.h"

namespace {

class MinimalApp : public engine::Application {
 public:
  bool applicationDidFinishLaunching() override { return true; }
};

std::string g_installed;
void recordInstall(const std::string& path) { g_installed = path; }

TEST(Application, CurrentInstanceIsTheLiveOne) {
  EXPECT_EQ(engine::Application::getInstance(), nullptr);
  {
    // The block limits the app's life: construction makes it current and destruction clears that
    // again.
    MinimalApp app;
    EXPECT_EQ(engine::Application::getInstance(), &app);
    EXPECT_EQ(app.getTargetPlatform(), 3);
    EXPECT_EQ(app.getAppVersionCode(), 1);
    app.setAppVersionCode(42);
    EXPECT_EQ(app.getAppVersionCode(), 42);
  }
  EXPECT_EQ(engine::Application::getInstance(), nullptr);
}

TEST(Application, InstallPackageGoesToTheHostsHandler) {
  testsupport::LogCapture log;
  engine::Application::setInstallHandler(nullptr);
  engine::Application::installPackage("/data/update/game.apk");
  EXPECT_TRUE(log.mentions("/data/update/game.apk"));  // no installer: reported, not lost
  engine::Application::setInstallHandler(recordInstall);
  engine::Application::installPackage("/data/update/game.apk");
  EXPECT_EQ(g_installed, "/data/update/game.apk");
  // The handler is static state shared by the whole process, so it is cleared before other tests
  // run.
  engine::Application::setInstallHandler(nullptr);
}

}  // namespace
