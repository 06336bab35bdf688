#include "engine/base/script_engine_manager.h"

#include "engine/script/script_engine.h"

namespace engine {
namespace {
ScriptEngineManager* g_manager = nullptr;
}

ScriptEngineManager* ScriptEngineManager::getInstance() {
  if (!g_manager) g_manager = new ScriptEngineManager;
  return g_manager;
}

void ScriptEngineManager::destroyInstance() {
  if (!g_manager) return;
  // The script host is a singleton of its own; the one installed here is that one.
  if (g_manager->engine_) ScriptEngine::destroyInstance();
  delete g_manager;
  g_manager = nullptr;
}

}  // namespace engine
