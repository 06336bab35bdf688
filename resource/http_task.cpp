/*
 * Sends one form post and hands its result to a script function. Do stores the outcome in status_
 * and response_, and Finish reads them afterwards, so it has to run second. The handle stays held
 * until the destructor, which skips the release when the script engine is already gone.
 */
#include "resource/http_task.h"

#include <utility>

#include "engine/script/script_engine.h"
#include "update/libcurl_wrapper.h"

namespace resource {

HttpTask::HttpTask(std::string url, std::map<std::string, std::string> params, int handle,
                   int connectMs, int totalMs)
    : url_(std::move(url)),
      params_(std::move(params)),
      handle_(handle),
      connect_ms_(connectMs),
      total_ms_(totalMs) {}

HttpTask::~HttpTask() {
  if (handle_ != 0 && engine::ScriptEngine::hasInstance()) {
    engine::ScriptEngine::getInstance()->releaseFunctionHandle(handle_);
  }
}

int HttpTask::Do() {
  update::LibcurlWrapper curl;
  status_ = false;
  if (!curl.Init(connect_ms_, total_ms_)) return 0;
  for (auto it = params_.begin(); it != params_.end();) {
    // Matches any key with this prefix, such as "file" or "file2"; erasing it keeps the path from
    // also going out as a form field.
    if (it->first.compare(0, 4, "file") == 0) {
      curl.AddFile(it->second, it->first);
      it = params_.erase(it);
    } else {
      ++it;
    }
  }
  status_ = curl.SendRequest(url_, params_, &response_);
  return status_ ? 1 : 0;
}

void HttpTask::Finish() {
  if (handle_ == 0) return;
  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  script->pushBoolean(status_);
  script->pushString(response_.data(), response_.size());
  script->executeFunctionByHandle(handle_, 2);
}

}  // namespace resource
