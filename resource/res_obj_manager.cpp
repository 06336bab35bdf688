/*
 * Keeps objects under the hash of their name and turns requests into reads, presentations or
 * listener calls. A request joins the object's own listener list while there is no outcome yet;
 * after that its call waits in deferred_calls_ for update. Releases only add queue entries, and
 * update later frees the objects still unused. Listeners and frees can change the registry in the
 * middle of a walk, so lists are swapped out or their entries checked with IsLive.
 */
#include "resource/res_obj_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/check.h"
#include "engine/base/data.h"
#include "engine/base/director.h"
#include "engine/base/log.h"
#include "resource/mem_tool.h"
#include "resource/res_load_info.h"
#include "resource/resource_protocol.h"
#include "update/hash_string.h"

namespace resource {

namespace {
ResObjManager::Clock g_clock = nullptr;
}  // namespace

unsigned ResObjManager::EngineMilliseconds() {
  if (g_clock) return g_clock();
  // A script-held object may be released after the director's tear-down: asking for the
  // director then would build a new one (and a view). The clock stands where it stopped;
  // no frame will run the timed releases anyway.
  static unsigned last = 0;
  if (!engine::Director::hasInstance()) return last;
  const double seconds = engine::Director::getInstance()->getTotalTimeExact();
  // Rounded down before scaling: 12.9 seconds give 12000, and a negative time gives 0.
  last = static_cast<unsigned>(std::floor(seconds > 0 ? seconds : 0.0)) * 1000u;
  return last;
}

void ResObjManager::SetClock(Clock clock) { g_clock = clock; }

ResObjManager::ResObjManager() = default;

// A virtual call from a destructor stays in this class, so a kind's override of DestroyAll is not
// reached from here.
ResObjManager::~ResObjManager() { DestroyAll(); }

ResObj* ResObjManager::GetByHandle(unsigned handle) {
  auto it = resources_.find(handle);
  return it == resources_.end() ? nullptr : it->second;
}

std::size_t ResObjManager::GetLoadingResourceCount() const {
  std::size_t n = 0;
  for (const auto& entry : resources_) {
    const int state = entry.second->GetState();
    if (state != ResObj::kNotLoaded && !entry.second->IsInAir()) ++n;
  }
  return n;
}

ResObj* ResObjManager::GetByName(const char* name) {
  return GetByHandle(update::hashString(name, 0));
}

void ResObjManager::AddResource(ResObj* res) {
  RR_CHECK("res", res);
  resources_.erase(res->GetHandle());
  resources_[res->GetHandle()] = res;
}

void ResObjManager::Remove(unsigned handle) {
  auto it = resources_.find(handle);
  if (it == resources_.end()) return;
  ResObj* res = it->second;
  // Out of the map before the delete, so IsLive rejects timed entries and batch calls that still
  // carry the pointer.
  resources_.erase(it);
  DropReferencesTo(res);
  delete res;
}

void ResObjManager::Remove(const char* name) { Remove(update::hashString(name, 0)); }

bool ResObjManager::Reload(const char* name) {
  ResObj* res = GetByName(name);
  return res ? res->Reload() : false;
}

ResObj* ResObjManager::FindOrCreate(const char* name, unsigned handle) {
  ResObj* res = GetByHandle(handle);
  if (!res) res = Create(name, handle);
  return res;
}

ResObj* ResObjManager::StartRequest(unsigned id, const char* name, const ResObj::Listner& listner,
                                    ResObj** out, std::uint8_t priority, unsigned option,
                                    bool flag) {
  const unsigned handle = update::hashString(name, 0);
  ResObj* res = FindOrCreate(name, handle);
  if (out) *out = res;
  if (!res) return nullptr;
  res->SetPriority(priority);
  res->SetRequestOptions(option, flag);
  // A failed object counts too: its listener is answered at the next update and no new read
  // starts.
  if (res->IsInAir()) {
    deferred_calls_[id] = DeferredCall{listner, res, handle};
    return nullptr;
  }
  res->AddLoadedListner(id, listner);
  return res;
}

unsigned ResObjManager::AsyncLoad(const char* name, const ResObj::Listner& listner, ResObj** out,
                                  std::uint8_t priority, unsigned option, bool flag) {
  const unsigned id = GetNextRequestId();
  ResObj* res = StartRequest(id, name, listner, out, priority, option, flag);
  if (!res) return id;
  // The listener is already registered, because Present can finish and call it before the id is
  // returned. An object being read or presented needs no push.
  if (res->GetState() == ResObj::kNotLoaded) {
    res->PrepareResAsync();
  } else if (res->GetState() == ResObj::kRead) {
    res->Present();
  }
  return id;
}

unsigned ResObjManager::AsyncPresent(const engine::Data* bytes, const char* name,
                                     const ResObj::Listner& listner, ResObj** out,
                                     std::uint8_t priority, unsigned option, bool flag) {
  const unsigned id = GetNextRequestId();
  ResObj* res = StartRequest(id, name, listner, out, priority, option, flag);
  if (!res || res->GetState() != ResObj::kNotLoaded) return id;

  // Fed straight to the read-finished path as a successful read of a fresh block.
  ResLoadInfo info;
  info.type = 0;
  info.status = kResLoadOk;
  const int length = bytes ? static_cast<int>(bytes->getSize()) : 0;
  if (!MemTool::MallocResLoadInfo(info, length)) info.status = kResLoadNoMemory;
  if (info.data && length > 0) std::memcpy(info.data, bytes->getBytes(), length);
  // The finish method turns away any state but reading, so the object passes through it although
  // no read is pending. A failed allocation goes the same way and ends in the failed state.
  res->state_ = ResObj::kReading;
  res->_OnAsyncPrepareFinish(id, info);
  MemTool::FreeResLoadInfo(info);
  return id;
}

void ResObjManager::CancelAsyncLoad(ResObj* res, unsigned requestId) {
  auto it = deferred_calls_.find(requestId);
  if (it != deferred_calls_.end()) {
    deferred_calls_.erase(it);
    return;
  }
  // RunDeferredCalls has moved this batch out of deferred_calls_ and is iterating over it, so the
  // entry is blanked, not erased.
  if (calling_) {
    auto in_batch = calling_->find(requestId);
    if (in_batch != calling_->end()) {
      in_batch->second.listner.target = nullptr;
      return;
    }
  }
  if (res) res->RemoveLoadedListner(requestId);
}

void ResObjManager::AddToFastReleaseQueue(ResObj* res) {
  if (res) fast_release_.push_back(res->GetHandle());
}

void ResObjManager::AddToTimedReleaseQueue(ResObj* res, unsigned time) {
  if (res) timed_release_.push_back(TimedEntry{time, res, res->GetHandle()});
}

// Checks both, since a new object of the same name gets the same handle. The pointer is only
// compared, never followed, so it may be stale.
bool ResObjManager::IsLive(const ResObj* res, unsigned handle) const {
  auto it = resources_.find(handle);
  return it != resources_.end() && it->second == res;
}

void ResObjManager::FreeOne(ResObj* res) {
  if (res->GetEmbedMode() != ResObj::kEmbedded) {
    res->Unload();
  } else if (res->GetState() == ResObj::kReady) {
    res->Depresent(false);
  }
  Remove(res->GetHandle());
}

void ResObjManager::DropReferencesTo(const ResObj* res) {
  for (auto it = deferred_calls_.begin(); it != deferred_calls_.end();) {
    if (it->second.res == res) {
      it = deferred_calls_.erase(it);
    } else {
      ++it;
    }
  }
}

void ResObjManager::update(float /*seconds*/) {
  // Runs before the release queues, so a listener that retains its object here saves it from being
  // freed in the same update.
  RunDeferredCalls();
  RunFastReleases();
  if (!timed_release_.empty()) RunTimedReleases(EngineMilliseconds());
}

void ResObjManager::RunDeferredCalls() {
  if (deferred_calls_.empty()) return;
  std::map<unsigned, DeferredCall> taken;
  taken.swap(deferred_calls_);
  std::map<unsigned, DeferredCall>* outer = calling_;
  calling_ = &taken;
  for (auto& entry : taken) {
    ResObj* res = entry.second.res;
    // A listener may have freed another object of this batch.
    if (!IsLive(res, entry.second.handle)) continue;
    if (entry.second.listner.target) {
      entry.second.listner.target->setResource(res, entry.second.listner.userData);
    }
  }
  calling_ = outer;
}

void ResObjManager::RunFastReleases() {
  // Objects released during the walk are queued for the next update.
  if (fast_release_.empty()) return;
  std::vector<unsigned> taken;
  taken.swap(fast_release_);
  // A handle can be queued twice; once the first entry has freed the object, the second finds
  // nothing.
  for (unsigned handle : taken) {
    ResObj* res = GetByHandle(handle);
    if (res && res->IsFreeable()) FreeOne(res);
  }
}

void ResObjManager::RunTimedReleases(unsigned now) {
  // An entry made at 12000 with the default delay is due at 12200; as the director's clock moves
  // in whole seconds, it goes at 13000.
  FreeTimedReleasesWhile([now](unsigned time) { return now >= time; });
}

void ResObjManager::CompactTimedReleaseQueue() {
  auto stale = [this](const TimedEntry& e) {
    // IsLive has to come first: the object behind a dead entry is gone, and its release time must
    // not be read.
    return !IsLive(e.res, e.handle) || e.time < e.res->GetReleaseTime();
  };
  timed_release_.erase(std::remove_if(timed_release_.begin(), timed_release_.end(), stale),
                       timed_release_.end());
}

bool ResObjManager::FreeTimedReleasesWhile(const std::function<bool(unsigned)>& keep_going) {
  // Freeing never queues new timed entries (only a release does), so indices stay valid.
  std::size_t walked = 0;
  bool reached_end = true;
  while (walked < timed_release_.size()) {
    // Entries stand in insertion order, so the first refusal ends the walk and those behind it
    // wait, whatever their time.
    if (!keep_going(timed_release_[walked].time)) {
      reached_end = false;
      break;
    }
    const TimedEntry entry = timed_release_[walked];
    ++walked;
    if (!IsLive(entry.res, entry.handle)) continue;
    // With a release time of 12210, the 12200 entry frees nothing and the 12210 entry does. An
    // object in use loses its entry too; its next release queues a new one.
    if (entry.res->IsFreeable() && entry.time >= entry.res->GetReleaseTime()) {
      FreeOne(entry.res);
    }
  }
  timed_release_.erase(timed_release_.begin(),
                       timed_release_.begin() + static_cast<std::ptrdiff_t>(walked));
  return reached_end;
}

void ResObjManager::RecycleRes() {
  // Delays and release times are ignored here. Entries of objects in use go with the swapped-out
  // lists, and a later release queues them again.
  std::vector<unsigned> fast;
  fast.swap(fast_release_);
  std::vector<TimedEntry> timed;
  timed.swap(timed_release_);
  for (unsigned handle : fast) {
    ResObj* res = GetByHandle(handle);
    if (res && res->IsFreeable()) FreeOne(res);
  }
  for (const TimedEntry& entry : timed) {
    if (IsLive(entry.res, entry.handle) && entry.res->IsFreeable()) FreeOne(entry.res);
  }
}

void ResObjManager::dumpRes() {
  engine::log("******************dump resource***************");
  for (const auto& entry : resources_) engine::log("%s", entry.second->GetName());
}

void ResObjManager::DestroyAll() {
  deferred_calls_.clear();
  // When this is called from inside a listener, the rest of the running batch must make no calls.
  if (calling_) {
    for (auto& entry : *calling_) entry.second.listner.target = nullptr;
  }
  fast_release_.clear();
  timed_release_.clear();
  std::unordered_map<unsigned, ResObj*> taken;
  // Objects go whatever their reference count. With the map emptied first, lookups made while they
  // unload find nothing.
  taken.swap(resources_);
  for (auto& entry : taken) {
    entry.second->Unload();
    delete entry.second;
  }
}

}  // namespace resource
