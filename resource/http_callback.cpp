#include "resource/http_callback.h"

#include "engine/script/script_engine.h"

namespace resource {

HttpCallback::~HttpCallback() { ReleaseHandle(); }

void HttpCallback::ReleaseHandle() {
  if (handle_ == 0) return;
  // No state, no handle to let go of (the host was torn down first).
  if (engine::ScriptEngine::hasInstance()) {
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(handle_);
  }
  handle_ = 0;
}

void HttpCallback::OperationCompleted(unsigned /*requestId*/, ResLoadInfo& info) {
  if (handle_ == 0) return;
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  const bool ok = info.status == kResLoadOk;
  script->pushBoolean(ok);
  if (ok && info.data && info.size > 0) {
    script->pushString(static_cast<const char*>(info.data), static_cast<std::size_t>(info.size));
  } else {
    script->pushString("", 0);
  }
  script->executeFunctionByHandle(handle_, 2);
  ReleaseHandle();
}

}  // namespace resource
