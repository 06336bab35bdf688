#include "particle_system/particle_bindings.h"

#include <memory>
#include <string>

#include "engine/script/lua_binding.h"
#include "engine/script/lua_class_binder.h"
#include "engine/script/script_engine.h"
#include "particle_system/entity_particle_renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_technique.h"
#include "world/scene/game_scene.h"

using engine::LuaBinding;
using engine::LuaClassBinder;
using engine::LuaFunctionArg;
using particle_system::MyParticleSystem;

namespace {

// A script function handle released with the last copy of the listener that calls it, so
// replacing the listener or destroying the system gives the handle back.
struct ScriptHandle {
  explicit ScriptHandle(int h) : handle(h) {}
  ~ScriptHandle() {
    if (handle && engine::ScriptEngine::hasInstance())
      engine::ScriptEngine::getInstance()->releaseFunctionHandle(handle);
  }
  ScriptHandle(const ScriptHandle&) = delete;
  ScriptHandle& operator=(const ScriptHandle&) = delete;
  int handle;
};

void setPlayEndListener(MyParticleSystem* system, LuaFunctionArg f) {
  if (!f.handle) {
    system->SetPlayEndListener(nullptr);
    return;
  }
  auto holder = std::make_shared<ScriptHandle>(f.handle);
  system->SetPlayEndListener([holder] {
    if (engine::ScriptEngine::hasInstance())
      engine::ScriptEngine::getInstance()->executeFunctionByHandle(holder->handle, 0);
  });
}

// SetEntityAnimation(name, weight, loop): every entity renderer of the system plays the mesh
// animation `name` blended with `weight` (0 stops it). Returns how many renderers took it.
int setEntityAnimation(MyParticleSystem* system, const std::string& name, float weight, bool loop) {
  int n = 0;
  for (int i = 0; i < system->GetNumTechniques(); ++i) {
    auto* r = dynamic_cast<particle_system::EntityParticleRenderer*>(
        system->GetTechnique(i)->GetRender());
    if (!r) continue;
    r->SetBlendedAnimation(name, weight, loop);
    ++n;
  }
  return n;
}

}  // namespace

void particle_system::RegisterParticleScriptGroup() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::ScriptEngine::addStateInitializer(register_all_particle_system);
}

int register_all_particle_system(lua_State* L) {
  LuaBinding::openEngineModule(L);
  LuaClassBinder<MyParticleSystem>(L, "engine", "MyParticleSystem", "engine.MyParticleSystem",
                                   "engine.Node")
      .function("new", [](const std::string& name) { return MyParticleSystem::create(name); })
      // Create(name, scene, renderGroup): the copy is placed in the scene's render group.
      .function("Create", [](const std::string& name, world::GameScene* scene,
                             int group) { return MyParticleSystem::Create(name, scene, group); })
      .method("SetStopEmitted", &MyParticleSystem::SetStopEmitted)
      .method("SetZRotation", &MyParticleSystem::SetZRotation)
      .method("SetCycle", &MyParticleSystem::SetCycle)
      .method("SetEnabled", &MyParticleSystem::SetEnabled)
      .method("SetParticleSystemScale", &MyParticleSystem::SetParticleSystemScale)
      .method("ResetData", &MyParticleSystem::ResetData)
      .method("SetPlayEndListener", setPlayEndListener)
      .method("SetTimeOut", &MyParticleSystem::SetTimeOut)
      .method("SetEntityAnimation", setEntityAnimation)
      // The node's forms (x, y and a point such as screenToWorld returns) and x, y, z.
      .method(
          "setPosition", [](MyParticleSystem* s, float x, float y) { s->setPosition(x, y); },
          [](MyParticleSystem* s, const engine::Vec2& p) { s->setPosition(p); },
          [](MyParticleSystem* s, float x, float y, float z) { s->setPosition(x, y, z); });
  LuaBinding::closeEngineModule(L);
  return 1;
}
