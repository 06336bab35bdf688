#include "app/game_application.h"

#include <string>

#include "app/crash/crash_handler.h"
#include "app/script_groups.h"
#include "core/memory/lua_allocator.h"
#include "csprite/lua_csprite.h"
#include "engine/base/autorelease_pool.h"
#include "engine/base/director.h"
#include "engine/base/script_engine_manager.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/script/script_engine.h"
#include "gui/gui_layer.h"
#include "particle_system/map_particle_effect.h"
#include "particle_system/particle_bindings.h"
#include "update/flow/version_manager.h"
#include "update/lua_md5.h"
#include "voice/voice_script.h"
#include "world/lua_world.h"
#include "world/pictures/csprite_map_pictures.h"

namespace app {

const char* const UpdateFunction = "Update";

namespace {

// Script functions of layers above the engine that the script host adds to every state it
// creates, after the engine group: the scripts' md5, the voice functions of engine.Data, the
// sprite-resource classes (SpriteUI, PolySpriteUI, ResSpriteAnimate, ...), the world's
// classes (GameScene, Camera, MapInstance) and the particle systems (MyParticleSystem), with
// the maker of the maps' particle effects. Once per process; a state that already exists gets
// them at once.
void addScriptHostGroups() {
  static bool added = false;
  if (added) return;
  added = true;
  world::CspriteMapPictures::setParticleEffectMaker(particle_system::CreateMapParticleEffect);
  engine::ScriptEngine::addStateInitializer(luaopen_md5);
  engine::ScriptEngine::addStateInitializer(voice::registerVoiceScriptFunctions);
  gui::installGuiLayer();
  engine::ScriptEngine::addStateInitializer(register_all_csprite);
  engine::ScriptEngine::addStateInitializer(register_all_world);
  particle_system::RegisterParticleScriptGroup();
}

}  // namespace

GameApplication::GameApplication() = default;

GameApplication::~GameApplication() {
  // Tear-down, in this order: the audio engine (none yet); the singletons VersionManager, then
  // those of the GUI layer (ControlRadioButtonManager, ControlFactoryManager,
  // ControlPropertyManager, StyleManager); the script engine with its state; the autorelease
  // pools.
  update::VersionManager::releaseInstance();
  gui::releaseGuiLayer();
  engine::ScriptEngineManager::destroyInstance();
  engine::PoolManager::destroyInstance();
}

bool GameApplication::applicationDidFinishLaunching() {
  engine::Director* director = engine::Director::getInstance();

  // 1. A view, unless the host made one.
  engine::GLView* view = director->getOpenGLView();
  if (!view) {
    view = engine::GLView::createWithRect(
        "game", engine::Rect(0.0f, 0.0f, float(kFrameWidth), float(kFrameHeight)), 1.0f);
    if (view) director->setOpenGLView(view);
  }
  // 2. The design resolution with the adaptive policy.
  if (view) {
    view->setDesignResolutionSize(float(kFrameWidth), float(kFrameHeight),
                                  engine::ResolutionPolicy::kAdaptive);
  }
  // 3. Frame interval; the display's refresh sets the real pace.
  director->setAnimationInterval(0.001);

  // 4. The script engine, its state on the script heap's allocation policy, and the
  //    registration groups: network, system, hand-written additions.
  core::installScriptAllocator();
  addScriptHostGroups();
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  // No state only when even the system heap could not make one (logged): nothing to register.
  if (lua_State* L = script->getLuaState()) {
    register_all_net(L);
    register_all_system(L);
    register_all_system_manual(L);
  }

  // 5. The local file store, before any script runs (the use-database switch is still off, so
  //    the main script and what it requires come from the application package).
  prepareLocalFiles();

  // 6. The active script engine.
  engine::ScriptEngineManager::getInstance()->setScriptEngine(script);

  // 7, 8. The entry module, then "Start". Neither result is checked: the script layer reports
  //    failures, and start-up completes either way.
  script->executeString("require (\"main\") \n");
  script->executeGlobalFunction("Start");

  // 9. Later reads of game files go through the patch store.
  enableDatabaseReads();
  return true;
}

void GameApplication::prepareLocalFiles() { update::VersionManager::getInstance()->InitLocalFiles(); }

void GameApplication::enableDatabaseReads() { engine::FileUtils::getInstance()->setUseDB(true); }

void GameApplication::logicUpdate(float delta) {
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  script->pushFloat(engine::Director::getInstance()->getTotalTime());
  script->pushFloat(delta);
  script->executeGlobalFunction(UpdateFunction, 2);
}

void GameApplication::applicationDidEnterBackground() {
  engine::Director::getInstance()->stopAnimation();
  pauseBackgroundMusic();
  engine::ScriptEngine::getInstance()->executeGlobalFunction("Deactive");
  update::VersionManager::OnEnterBackground();
  recycleFreeResources();
}

void GameApplication::applicationWillEnterForeground() {
  engine::Director::getInstance()->startAnimation();
  resumeBackgroundMusic();
  update::VersionManager::OnEnterForeground();
  engine::ScriptEngine::getInstance()->executeGlobalFunction("BeforeActive");
}

void GameApplication::onNetworkChange(int type) {
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  script->pushInt(type);
  script->executeGlobalFunction("OnNetworkChange", 1);
  update::VersionManager::OnNetworkChanged();
}

void GameApplication::onCrashDumpDir(const std::string& dir) {
  CrashHandler::install(dir, std::to_string(getAppVersionCode()));
}

void GameApplication::onEnd() { engine::ScriptEngine::getInstance()->executeGlobalFunction("Stop"); }

}  // namespace app
