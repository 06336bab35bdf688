// PatchDBLoadProgressListner: turns the progress events of one update step (a download named
// after its server path, or a task named "task/...") into calls of the update callback:
// (code, true, false, progress, speed). Main thread only.
//
// progress = counted / (total + base) when total > 0, else 0, where counted starts at `base`
// (the bytes already on disk for a resumed download). speed is in KiB/s, sampled over more
// than one second of engine time.
#pragma once

#include <cstdint>
#include <string>

#include "resource/i_resource_load_progress_listner.h"

namespace update {

class PatchDBLoadProgressListner : public resource::IResourceLoadProgressListner {
 public:
  // `code` is the step code of VersionManager::VersionDiffType.
  PatchDBLoadProgressListner(std::string name, std::int64_t base, int code);

  bool IsNeedNotify(const char* name) override;
  void OnSomethingUpdated(const char* name, std::int64_t delta, std::int64_t total) override;

  const std::string& GetName() const { return name_; }
  std::int64_t GetCounted() const { return counted_; }
  float GetSpeed() const { return speed_; }

 private:
  std::string name_;
  std::int64_t counted_;
  std::int64_t base_;
  double last_sample_time_;
  float speed_ = 0;
  std::int64_t since_sample_ = 0;
  int code_;
};

}  // namespace update
