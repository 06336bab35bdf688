/*
 * Checks the life cycle of app::GameApplication, from start-up to destruction, mainly by the order
 * in which things happen. The Lua functions in kMain and the hooks overridden in ProbeApplication
 * append to one Lua table, which the tests read back as a comma-separated string. The fixture
 * writes the script into a temporary asset directory, but each test calls launch() itself, so it
 * can first replace the script or install a view. The engine objects are process-wide singletons,
 * so TearDown destroys the application, the director and the file utilities before the next test.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/game_application.h"
#include "engine/base/autorelease_pool.h"
#include "engine/base/director.h"
#include "engine/base/script_engine_manager.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/script/script_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

extern "C" {
#include <lauxlib.h>
}

namespace {

// The main script of these tests: every life-cycle function appends to the global `calls`.
const char* kMain = R"(
calls = calls or {}
function rec(s) calls[#calls + 1] = s end
rec("main")
function Start() rec("Start") end
function Update(t, dt) rec(string.format("Update %.9g %.9g", t, dt)) end
function Deactive() rec("Deactive") end
function BeforeActive() rec("BeforeActive") end
function OnNetworkChange(ty) rec("OnNetworkChange " .. tostring(ty) .. " " .. math.type_of(ty)) end
function Stop() rec("Stop") end
)";

// Calls recorded so far, comma-separated.
std::string calls() {
  engine::ScriptEngine* se = engine::ScriptEngine::getInstance();
  se->executeString("__calls = table.concat(calls or {}, ',')");
  lua_State* L = se->getLuaState();
  lua_getglobal(L, "__calls");
  // Copied into a std::string before the pop, because Lua owns the characters and may free them
  // once the value is off the stack.
  std::string s = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return s;
}

// Records the seams of the sequence in the same list as the scripts.
class ProbeApplication : public app::GameApplication {
 protected:
  void prepareLocalFiles() override { record("prepareLocalFiles"); }
  void enableDatabaseReads() override { record("enableDatabaseReads"); }
  void pauseBackgroundMusic() override {
    // The entry's name carries the loop state at the moment of the call: a plain "pauseMusic"
    // proves the director had already stopped, just as a plain "resumeMusic" below proves it was
    // running again.
    record(engine::Director::getInstance()->isAnimating() ? "pauseMusic(animating)"
                                                          : "pauseMusic");
  }
  void resumeBackgroundMusic() override {
    record(engine::Director::getInstance()->isAnimating() ? "resumeMusic"
                                                          : "resumeMusic(stopped)");
  }
  void recycleFreeResources() override { record("recycle"); }

 private:
  static void record(const std::string& what) {
    // prepareLocalFiles is recorded before the main script runs, so the table is made on demand
    // here, and kMain keeps an existing one. The name is pasted into a single-quoted Lua string
    // and must not contain quotes or backslashes.
    engine::ScriptEngine::getInstance()->executeString(
        ("calls = calls or {} calls[#calls + 1] = '" + what + "'").c_str());
  }
};

class GameApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
    // The extra first line defines the helper that OnNetworkChange in kMain calls; it returns
    // type(v), hence the word "number" in the expected entries.
    testsupport::writeFile(assets.file("scripts/main.lua"),
                           std::string("math.type_of = function(v) return type(v) end\n") + kMain);
  }
  void TearDown() override {
    delete app;
    engine::Director::destroyInstance();
    engine::FileUtils::destroyInstance();
  }
  void launch() {
    // Stored before the assertion so that TearDown deletes the application even if start-up fails.
    // A failed ASSERT_TRUE leaves only launch(); the calling test goes on.
    app = new ProbeApplication;
    ASSERT_TRUE(app->applicationDidFinishLaunching());
  }
  testsupport::TempDir assets;
  ProbeApplication* app = nullptr;
};

TEST_F(GameApplicationTest, StartUpRunsTheSequenceInOrder) {
  launch();
  // Local files before any script; the database switch only after "Start".
  EXPECT_EQ(calls(), "prepareLocalFiles,main,Start,enableDatabaseReads");
  engine::Director* director = engine::Director::getInstance();
  ASSERT_NE(director->getOpenGLView(), nullptr);
  EXPECT_EQ(director->getOpenGLView()->getViewName(), "game");
  EXPECT_EQ(director->getOpenGLView()->getFrameSize(), engine::Size(1024, 640));
  EXPECT_EQ(director->getOpenGLView()->getResolutionPolicy(), engine::ResolutionPolicy::kAdaptive);
  EXPECT_EQ(director->getWinSize(), engine::Size(1024, 640));
  EXPECT_EQ(director->getContentScaleFactor(), 1.0f);
  EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.001);
  EXPECT_EQ(engine::ScriptEngineManager::getInstance()->getScriptEngine(),
            engine::ScriptEngine::getInstance());
  EXPECT_EQ(engine::Application::getInstance(), app);
}

TEST_F(GameApplicationTest, HostViewKeepsItsFrameAndGetsTheAdaptiveDesignSize) {
  engine::GLView* view = engine::GLView::createWithRect("host", engine::Rect(0, 0, 1920, 1080));
  ASSERT_NE(view, nullptr);
  engine::Director::getInstance()->setOpenGLView(view);
  launch();
  engine::Director* director = engine::Director::getInstance();
  EXPECT_EQ(director->getOpenGLView(), view);
  // Frame and design size agree with this factor: 1920 / 1280 and 1080 / 720 are both 1.5.
  EXPECT_EQ(director->getContentScaleFactor(), 1.5f);
  EXPECT_EQ(director->getWinSize(), engine::Size(1280, 720));
}

TEST_F(GameApplicationTest, FailingMainScriptStillCompletesStartUp) {
  testsupport::writeFile(assets.file("scripts/main.lua"), "error('broken main')");
  testsupport::LogCapture log;
  launch();
  EXPECT_TRUE(log.mentions("broken main"));
  EXPECT_TRUE(log.mentions("Start"));  // the missing "Start" is reported too
  // This script defines neither rec nor Start, so only the probe's own entries remain; the
  // database switch must come even though "Start" could not run.
  EXPECT_EQ(calls(), "prepareLocalFiles,enableDatabaseReads");
}

TEST_F(GameApplicationTest, FrameCallsUpdateWithEngineTimeAndDelta) {
  launch();
  engine::Director* director = engine::Director::getInstance();
  director->setFixedDeltaTime(0.25);
  director->mainLoop();
  director->setFixedDeltaTime(0.125);
  director->mainLoop();
  // The first frame reports time 0.25 but a delta of about 1/60; the second adds 0.125 to reach
  // 0.375 and reports that delta. The first delta is a float widened to double and prints as
  // 0.0166666675, so it is formatted with the script's own "%.9g" instead of being typed out.
  char expected[160];
  std::snprintf(expected, sizeof(expected), "Update 0.25 %.9g,Update 0.375 0.125",
                double(0.016666668f));
  EXPECT_EQ(calls(), std::string("prepareLocalFiles,main,Start,enableDatabaseReads,") + expected);
}

TEST_F(GameApplicationTest, BackgroundAndForegroundOrder) {
  launch();
  engine::ScriptEngine::getInstance()->executeString("calls = {}");
  app->applicationDidEnterBackground();
  EXPECT_FALSE(engine::Director::getInstance()->isAnimating());
  // A stopped loop must not reach the script either: an "Update" entry would break the list
  // compared below.
  EXPECT_EQ(engine::Director::getInstance()->mainLoop(), engine::Director::FrameResult::kStopped);
  app->applicationWillEnterForeground();
  EXPECT_TRUE(engine::Director::getInstance()->isAnimating());
  // The loop stops before the music pauses; "Deactive" comes after the music and before the
  // resources are recycled.
  EXPECT_EQ(calls(), "pauseMusic,Deactive,recycle,resumeMusic,BeforeActive");
}

TEST_F(GameApplicationTest, NetworkChangePassesTheTypeAsAnIntegerAndEndCallsStop) {
  launch();
  engine::ScriptEngine::getInstance()->executeString("calls = {}");
  app->onNetworkChange(3);
  app->onNetworkChange(-1);
  app->onEnd();
  EXPECT_EQ(calls(), "OnNetworkChange 3 number,OnNetworkChange -1 number,Stop");
}

TEST_F(GameApplicationTest, MissingGlobalsAreReportedAndNothingElseHappens) {
  testsupport::writeFile(assets.file("scripts/main.lua"), "x = 1");
  launch();
  // Capturing begins after launch(), so the start-up report about the missing "Start" stays out of
  // this log.
  testsupport::LogCapture log;
  app->logicUpdate(0.1f);
  app->applicationDidEnterBackground();
  app->applicationWillEnterForeground();
  app->onNetworkChange(1);
  app->onEnd();
  for (const char* name : {"Update", "Deactive", "BeforeActive", "OnNetworkChange", "Stop"}) {
    EXPECT_TRUE(log.mentions(name)) << name;
  }
  // The stack is balanced after the failed calls.
  EXPECT_EQ(lua_gettop(engine::ScriptEngine::getInstance()->getLuaState()), 0);
}

TEST_F(GameApplicationTest, DestructionReleasesTheScriptEngineAndDrainsThePools) {
  launch();
  // Sets the flag when destroyed. Its only reference is handed to the autorelease pool, so the
  // flag turns true only if the pool is drained.
  struct Probe : engine::Ref {
    explicit Probe(bool* f) : flag(f) {}
    ~Probe() override { *flag = true; }
    bool* flag;
  };
  bool drained = false;
  (new Probe(&drained))->autorelease();
  delete app;
  // Keeps TearDown from deleting the application a second time.
  app = nullptr;
  EXPECT_TRUE(drained);
  EXPECT_EQ(engine::ScriptEngineManager::getInstance()->getScriptEngine(), nullptr);
  EXPECT_EQ(engine::Application::getInstance(), nullptr);
}

}  // namespace
