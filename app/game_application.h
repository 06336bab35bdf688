// GameApplication: the one application object. The engine hands it the life-cycle events and
// it turns each into a call of a named global script function; the game's decisions are all in
// the scripts. Everything here runs on the main thread.
//
// Life cycle as the scripts see it:
//
//   launch finished --"Start"--> Active --"Deactive"--> Background --"BeforeActive"--> Active
//        (any state after start-up: "OnNetworkChange")     ...      end request --"Stop"-->
//
// While in the background the frame loop is stopped: no "Update", no timer quest.
#pragma once

#include "engine/platform/application.h"

namespace app {

// The name of the per-frame script function.
extern const char* const UpdateFunction;

class GameApplication : public engine::Application {
 public:
  GameApplication();
  ~GameApplication() override;

  // The start-up sequence; returns true even when the main script fails (the script layer has
  // reported it).
  bool applicationDidFinishLaunching() override;
  // Calls "Update" with the engine time and the delta.
  void logicUpdate(float delta) override;
  // Stops the frame loop, pauses the music, calls "Deactive", recycles free resources.
  void applicationDidEnterBackground() override;
  // Restarts the frame loop, resumes the music, calls "BeforeActive".
  void applicationWillEnterForeground() override;
  // Calls "OnNetworkChange" with the type as the platform reports it.
  void onNetworkChange(int type) override;
  // From now on a native crash writes a minidump into `dir` (app/crash/crash_handler.h).
  void onCrashDumpDir(const std::string& dir) override;
  // Calls "Stop".
  void onEnd() override;

  // Frame size of the view start-up creates when the host made none, and the design size asked
  // of the adaptive policy.
  static constexpr int kFrameWidth = 1024;
  static constexpr int kFrameHeight = 640;

 protected:
  // The steps that reach other layers, one virtual each, called at their point of the sequence.
  // The empty ones wait for their layer (no audio engine and no resource registry yet).
  //   Start-up step 5: VersionManager::InitLocalFiles, before any script runs.
  virtual void prepareLocalFiles();
  //   Start-up step 9: game-file reads switch to the patch store once "Start" has run.
  virtual void enableDatabaseReads();
  //   Background and foreground: the audio engine's background music.
  virtual void pauseBackgroundMusic() {}
  virtual void resumeBackgroundMusic() {}
  //   Background: the resource registries free at once every object no one uses.
  virtual void recycleFreeResources() {}
};

}  // namespace app
