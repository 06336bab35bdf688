// ResObj: the base of every heavy asset (packed sprites, meshes, skeletons). A named,
// reference-counted object that reads its bytes through the resource service, turns them into
// usable data on the main thread (presenting), tells the parties waiting for it, and is freed
// by its registry some time after its last user lets go. Main thread only.
//
// State  meaning                       entered by
//   0    not loaded                    construction, Unload, SyncLoad aborting a read
//   1    reading (request pending)     PrepareResAsync, ResObjManager::AsyncPresent
//   2    read (bytes, not presented)   _OnAsyncPrepareFinish (ok), Depresent, SetAsEmbeded*
//   3    presenting asynchronously     Present with asynchronous presenting
//   4    ready                         Present, or the kind's asynchronous completion
//   5    failed                        _OnAsyncPrepareFinish (failed), the kind's failed presenting
//
// "In the air" (IsInAir) means 4 or 5: the load has an outcome, and a new request is answered
// from the registry's deferred calls at its next update.
//
// SetAsEmbeded/SetAsEmbededByFlag put the object straight into state 2 with bytes given in
// memory; an embedded object is never read from storage. The kind's asynchronous presenting
// ends in SetState(4 or 5) followed by NotifyLoadFinish().
//
// Reference count: starts at 0 and is the users' count, separate from the registry's ownership.
// Reaching 0 puts the object on one of its registry's release queues (see ResObjManager);
// nothing is freed from inside release().
#pragma once

#include <cstdint>

#include "core/byte_buffer.h"
#include "core/cry_stack_string.h"
#include "core/vector_map.h"

namespace resource {

class ResObjManager;
class ResourceProtocol;
struct ResLoadInfo;

class ResObj {
 public:
  enum State {
    kNotLoaded = 0,
    kReading = 1,
    kRead = 2,
    kPresenting = 3,
    kReady = 4,
    kFailed = 5,
  };
  enum EmbedMode { kEmbedNone = 0, kEmbedded = 1 };
  enum ReleaseMode {
    kReleaseSoon = 0,     // freed at the next registry update after the last release
    kReleaseDelayed = 1,  // freed once the delay release time has passed (default)
    kReleaseKeep = 2,     // never freed automatically, never reloaded
  };

  struct Listner {
    ResourceProtocol* target = nullptr;
    void* userData = nullptr;
  };
  using ListnerMap = core::VectorMap<unsigned, Listner>;

  static constexpr std::uint8_t kDefaultPriority = 4;

  // `registry` may be null (a free-standing object is never queued for release).
  ResObj(const char* name, ResObjManager* registry);
  virtual ~ResObj();
  ResObj(const ResObj&) = delete;
  ResObj& operator=(const ResObj&) = delete;

  virtual void release();
  virtual void retain();
  // The presenting operations: each kind builds and drops its data here. The base does nothing.
  virtual void PresentImpl() {}
  virtual void DepresentImpl(bool /*force*/) {}
  virtual void PresentImplAsync() {}
  virtual void AbortPresentImpl() {}

  bool IsFreeable() const { return ref_count_ == 0; }
  int GetReferenceCount() const { return ref_count_; }

  void PrepareResAsync();
  void _OnAsyncPrepareFinish(unsigned requestId, ResLoadInfo& info);
  void Present();
  void Depresent(bool force);
  void Unload();
  void SyncLoad();
  bool Reload();
  void SetAsEmbeded(const void* bytes, unsigned length);
  void SetAsEmbededByFlag();

  void AddLoadedListner(unsigned requestId, const Listner& listner);
  void RemoveLoadedListner(unsigned requestId);
  // Hands the object to every loaded listener in request-id order. The list is taken out
  // first, so a listener added during the calls waits for the next notification.
  void CallLoadedListners();
  void NotifyLoadFinish() { CallLoadedListners(); }
  std::size_t GetLoadedListnerCount() const { return loaded_listners_.size(); }

  bool IsInAir() const { return state_ == kReady || state_ == kFailed; }

  const char* GetName() const { return name_.c_str(); }
  unsigned GetHandle() const { return handle_; }
  void SetHandle(unsigned handle) { handle_ = handle; }
  int GetState() const { return state_; }
  // For a kind finishing its asynchronous presenting (4 or 5, then NotifyLoadFinish).
  void SetState(int state) { state_ = state; }
  core::ByteBuffer& GetData() { return data_; }
  const core::ByteBuffer& GetData() const { return data_; }
  int GetEmbedMode() const { return embed_mode_; }
  int GetReleaseMode() const { return release_mode_; }
  void SetReleaseMode(int mode) { release_mode_ = mode; }
  unsigned GetRequestId() const { return request_id_; }
  std::uint8_t GetPriority() const { return priority_; }
  void SetPriority(std::uint8_t priority) { priority_ = priority; }
  unsigned GetReleaseTime() const { return release_time_; }
  ResObjManager* GetRegistry() const { return registry_; }
  bool IsPresentAsync() const { return present_async_; }
  void SetPresentAsync(bool async) { present_async_ = async; }
  unsigned GetDelayReleaseTime() const { return delay_release_time_; }
  void SetDelayReleaseTime(unsigned ms) { delay_release_time_ = ms; }
  // The two request options of the last load request (stored for the kind; unused here).
  void SetRequestOptions(unsigned option, bool flag) {
    request_option_ = option;
    request_flag_ = flag;
  }
  unsigned GetRequestOption() const { return request_option_; }
  bool GetRequestFlag() const { return request_flag_; }

 protected:
  // Called when the reference count reaches 0 (force: always the fast queue).
  void OnRefCountZero(bool force);

 private:
  friend class ResObjManager;
  void FreeData();

  core::CryStackStringT<char, 256> name_;
  unsigned handle_ = 0;
  int state_ = kNotLoaded;
  core::ByteBuffer data_;
  int embed_mode_ = kEmbedNone;
  int release_mode_ = kReleaseDelayed;
  unsigned request_id_ = 0;
  std::uint8_t priority_ = kDefaultPriority;
  ListnerMap loaded_listners_;
  // The list CallLoadedListners is working through: a listener removed from inside an earlier
  // call of the same pass is skipped there too.
  ListnerMap* notifying_ = nullptr;
  int ref_count_ = 0;
  unsigned release_time_ = 0;
  ResObjManager* registry_ = nullptr;
  bool present_async_ = false;
  unsigned delay_release_time_;
  unsigned request_option_ = 0xFFFFFFFFu;
  bool request_flag_ = false;
};

}  // namespace resource
