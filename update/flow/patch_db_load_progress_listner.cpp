/*
 * Adds up the byte deltas of one named step and passes each counted event first to the script
 * callback, then to the manager's own progress table.
 */
#include "update/flow/patch_db_load_progress_listner.h"

#include <utility>

#include "engine/base/director.h"
#include "update/flow/version_manager.h"

namespace update {

PatchDBLoadProgressListner::PatchDBLoadProgressListner(std::string name, std::int64_t base,
                                                       int code)
    : name_(std::move(name)),
      counted_(base),
      base_(base),
      last_sample_time_(engine::Director::getInstance()->getTotalTimeExact()),
      code_(code) {}

bool PatchDBLoadProgressListner::IsNeedNotify(const char* name) { return name && name_ == name; }

void PatchDBLoadProgressListner::OnSomethingUpdated(const char* /*name*/, std::int64_t delta,
                                                    std::int64_t total) {
  // An event with total 0 is dropped before its delta is counted; a negative total still counts
  // but reports progress 0.
  if (total == 0) return;
  counted_ += delta;
  since_sample_ += delta;
  const double now = engine::Director::getInstance()->getTotalTimeExact();
  const double elapsed = now - last_sample_time_;
  // Between samples the previous speed is repeated, so it stays 0 at first; 3 MiB over 1.5 s gives
  // 2048.
  if (elapsed > 1.0) {
    speed_ = static_cast<float>(static_cast<double>(since_sample_) / 1024.0 / elapsed);
    since_sample_ = 0;
    last_sample_time_ = now;
  }
  // With base 300 and total 700, 350 new bytes give 650 / 1000 = 0.65.
  const float progress =
      total > 0
          ? static_cast<float>(static_cast<double>(counted_) / static_cast<double>(total + base_))
          : 0.0f;
  if (VersionManager::HasInstance()) {
    VersionManager* vm = VersionManager::getInstance();
    vm->ExecuteScriptHandle(code_, true, false, progress, speed_);
    // The callback may release the manager, whose destructor deletes this listener, so the
    // instance is checked again before vm or any member is used.
    if (VersionManager::HasInstance() && VersionManager::getInstance() == vm) {
      vm->OnStepProgress(code_, counted_);
    }
  }
}

}  // namespace update
