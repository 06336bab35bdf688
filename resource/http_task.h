// HttpTask: a form post for the scripts (ResService::postHttpTask), run on the task worker.
//
// Do() sends the parameters with a LibcurlWrapper: every parameter whose key begins with
// "file" is taken out of the map and sent as a file part (key = form field name, value = local
// file path); the rest are form fields. Finish(), on the main thread, calls the script function
// (if any) with (success as a boolean, response text). The task owns its script handle and
// releases it when freed.
#pragma once

#include <map>
#include <string>

#include "resource/task.h"

namespace resource {

class HttpTask : public Task {
 public:
  HttpTask(std::string url, std::map<std::string, std::string> params, int handle,
           int connectMs, int totalMs);
  ~HttpTask() override;

  int Do() override;
  void Finish() override;

  bool GetStatus() const { return status_; }
  const std::string& GetResponse() const { return response_; }

 private:
  std::string url_;
  std::map<std::string, std::string> params_;
  int handle_;
  std::string response_;
  bool status_ = false;
  int connect_ms_;
  int total_ms_;
};

}  // namespace resource
