/*
 * Takes one asset from a request for its bytes to presented data and back, as a state machine on
 * state_. PrepareResAsync starts the read, _OnAsyncPrepareFinish takes the bytes over and goes
 * straight on to Present, and the outcome, ready or failed, goes to the waiting listeners. The
 * reference count runs beside this: at zero the object at most queues itself with its registry,
 * which frees it later.
 */
#include "resource/res_obj.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/base/log.h"
#include "resource/res_load_callback.h"
#include "resource/res_load_info.h"
#include "resource/res_obj_manager.h"
#include "resource/res_service.h"
#include "resource/resource_protocol.h"

namespace resource {

namespace {
// "ResObj::_OnAsyncPrepareFinish called in a wrong state!", the phrase GBK-encoded as the game's
// log readers expect it.
const char kWrongStateLine[] =
    "ResObj::_OnAsyncPrepareFinish "
    "\xd4\xda\xb4\xed\xce\xf3\xb5\xc4\xd7\xb4\xcc\xac\xb5\xf7\xd3\xc3!"
    " %d";
}  // namespace

ResObj::ResObj(const char* name, ResObjManager* registry)
    : name_(name),
      registry_(registry),
      delay_release_time_(registry ? registry->GetDefaultDelayReleaseTime()
                                   : ResObjManager::kDefaultDelayReleaseTime) {}

// The kind's part is already destroyed here, so its presenting hooks cannot be reached; presented
// data has to be dropped earlier, through Unload or Depresent.
ResObj::~ResObj() {
  // A pending read holds a callback pointing here; withdraw it so it never arrives.
  if (state_ == kReading && ResService::HasInstance()) {
    ResService::getInstance()->AbortAsyncLoad(handle_, request_id_);
  }
  FreeData();
}

// Leaves a queued release in place; the registry checks the count again when it reaches the entry.
void ResObj::retain() { ++ref_count_; }

void ResObj::release() {
  if (ref_count_ <= 0) {
    std::printf("Error occur, a obj reference already zero try release!\n");
    return;
  }
  if (--ref_count_ == 0) OnRefCountZero(false);
}

void ResObj::OnRefCountZero(bool force) {
  if (!registry_) return;
  if (release_mode_ == kReleaseSoon || force) {
    registry_->AddToFastReleaseQueue(this);
    return;
  }
  if (release_mode_ == kReleaseDelayed) {
    // With the clock at 12000 and a delay of 200, the first release gives 12200. A second one in
    // the same second gives 12200 again and is moved to 12210, which makes the first entry too
    // old.
    unsigned t = ResObjManager::EngineMilliseconds() + delay_release_time_;
    // Within one engine second the clock does not move: keep every new time later than the
    // last, so only the newest queue entry can free the object.
    if (t <= release_time_) t = release_time_ + 10;
    release_time_ = t;
    registry_->AddToTimedReleaseQueue(this, t);
  }
}

void ResObj::PrepareResAsync() {
  if (state_ != kNotLoaded || embed_mode_ == kEmbedded) return;
  auto* callback = new ResLoadCallback(this);
  // Set before the request goes out, because _OnAsyncPrepareFinish accepts a result in this state
  // only.
  state_ = kReading;
  request_id_ = ResService::getInstance()->RequestAsyncLoad(
      name_.c_str(), handle_, callback, priority_, false, kResRequestFile, nullptr);
}

void ResObj::_OnAsyncPrepareFinish(unsigned /*requestId*/, ResLoadInfo& info) {
  if (state_ != kReading) {
    engine::log(kWrongStateLine, state_);
    return;
  }
  if (info.status != kResLoadOk) {
    // Set before the listeners run, so a request they make for this object is deferred by the
    // registry. Whatever info still holds is left to the caller.
    state_ = kFailed;
    NotifyLoadFinish();
    return;
  }
  FreeData();
  const std::uint32_t size = info.size > 0 ? static_cast<std::uint32_t>(info.size) : 0;
  if (size > 0) {
    data_.adopt(static_cast<std::uint8_t*>(info.data), size);
  } else {
    std::free(info.data);
  }
  // The block now belongs to the buffer or is freed; clearing the pointer keeps
  // MemTool::FreeResLoadInfo from freeing it again.
  info.data = nullptr;
  info.size = 0;
  state_ = kRead;
  Present();
}

void ResObj::Present() {
  if (state_ != kRead) return;
  if (!present_async_) {
    PresentImpl();
    state_ = kReady;
    NotifyLoadFinish();
    return;
  }
  PresentImplAsync();
  // A kind that finished at once has cleared the flag and set the state itself.
  if (present_async_) state_ = kPresenting;
}

void ResObj::Depresent(bool force) {
  if (state_ != kReady) return;
  DepresentImpl(force);
  state_ = kRead;
}

void ResObj::Unload() {
  loaded_listners_.clear();
  switch (state_) {
    case kNotLoaded:
    case kFailed:
      return;
    case kReading:
      if (ResService::HasInstance()) {
        ResService::getInstance()->AbortAsyncLoad(handle_, request_id_);
      }
      break;
    case kPresenting:
      AbortPresentImpl();
      break;
    case kReady:
      Depresent(true);
      break;
    default:
      break;
  }
  FreeData();
  state_ = kNotLoaded;
}

void ResObj::SyncLoad() {
  if (state_ == kReading) {
    if (ResService::HasInstance()) {
      ResService::getInstance()->AbortAsyncLoad(handle_, request_id_);
    }
    state_ = kNotLoaded;
  } else if (state_ == kRead) {
    // Makes Present take the direct path, so the object is ready when this returns. The flag stays
    // off afterwards.
    present_async_ = false;
    Present();
  }
}

bool ResObj::Reload() {
  if (release_mode_ == kReleaseKeep) return false;
  Unload();
  PrepareResAsync();
  return true;
}

void ResObj::SetAsEmbeded(const void* bytes, unsigned length) {
  Unload();
  embed_mode_ = kEmbedded;
  if (bytes && length) data_.append(bytes, length);
  state_ = kRead;
}

void ResObj::SetAsEmbededByFlag() {
  Unload();
  embed_mode_ = kEmbedded;
  state_ = kRead;
}

void ResObj::AddLoadedListner(unsigned requestId, const Listner& listner) {
  loaded_listners_.insert({requestId, listner});
}

void ResObj::RemoveLoadedListner(unsigned requestId) {
  auto it = loaded_listners_.find(requestId);
  if (it != loaded_listners_.end()) {
    loaded_listners_.erase(it);
    return;
  }
  if (notifying_) {
    auto in_pass = notifying_->find(requestId);
    // Only blanked, because CallLoadedListners is iterating over this map and an erase would upset
    // its loop.
    if (in_pass != notifying_->end()) in_pass->second.target = nullptr;
  }
}

void ResObj::CallLoadedListners() {
  ListnerMap taken;
  std::swap(taken, loaded_listners_);
  // Kept so that a notification started from inside a listener gives the outer pass its list back
  // when it ends.
  ListnerMap* outer = notifying_;
  notifying_ = &taken;
  for (auto& entry : taken) {
    if (entry.second.target) entry.second.target->setResource(this, entry.second.userData);
  }
  notifying_ = outer;
}

void ResObj::FreeData() {
  data_.reset();
}

}  // namespace resource
