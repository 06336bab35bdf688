// The engine's application base: the one object through which the platform hands the game its
// life-cycle events. The host program (runner/, standing in for the Android activity) creates
// the view and director, then drives these calls on the main thread.
#pragma once

#include <string>

namespace engine {

class Application {
 public:
  virtual ~Application();

  // The current application (the most recently constructed one still alive).
  static Application* getInstance();

  // Once, after the engine and its view exist. Returns true when start-up completed.
  virtual bool applicationDidFinishLaunching() = 0;
  // Every frame before the scheduler, unless the frame is skipped or the director is paused.
  virtual void logicUpdate(float delta) {}
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}
  virtual void onNetworkChange(int type) {}
  // The Java side names the directory for native crash dumps, once, at start.
  virtual void onCrashDumpDir(const std::string& dir) {}
  // The engine's end request, before the engine tears itself down.
  virtual void onEnd() {}

  // Platform services answered by the host (the Java side on the phone).
  virtual int getTargetPlatform() const { return 3; }  // 3: Android
  int getAppVersionCode() const { return app_version_code_; }
  void setAppVersionCode(int code) { app_version_code_ = code; }
  // Hands a downloaded application package to the installer. The host decides what that means.
  using InstallHandler = void (*)(const std::string& path);
  static void setInstallHandler(InstallHandler handler);
  static void installPackage(const std::string& path);

 protected:
  Application();

 private:
  int app_version_code_ = 1;
};

}  // namespace engine
