// ScriptEngineManager: which script engine is the engine's active one. Start-up installs the
// script host here once the script state is ready; tear-down destroys the manager, which
// destroys the installed engine (and with it the script state). Main thread only.
#pragma once

namespace engine {

class ScriptEngine;

class ScriptEngineManager {
 public:
  static ScriptEngineManager* getInstance();
  // Destroys the installed script engine, then the manager.
  static void destroyInstance();

  void setScriptEngine(ScriptEngine* engine) { engine_ = engine; }
  ScriptEngine* getScriptEngine() const { return engine_; }
  // Forgets the engine without destroying it.
  void removeScriptEngine() { engine_ = nullptr; }

 private:
  ScriptEngineManager() = default;
  ScriptEngine* engine_ = nullptr;
};

}  // namespace engine
