// ResObjManager: the base of the per-kind resource registries (csprite, mesh, skeleton). Owns
// its objects from Create until they are freed or the registry is destroyed; hands them out by
// name, merges requests for the same name onto one object, calls the listeners of objects that
// already have an outcome at its next update (never from inside the request), and frees
// objects after their last user lets go. Main thread only.
//
// Release queues:
//   fast    handles of objects whose count reached 0 in release mode 0 (or forced); checked at
//           the next update.
//   timed   (time, object) entries in insertion order for release mode 1. An entry frees its
//           object only when it is due, the object is still unused, and the entry's time is
//           not older than the object's release time: an object retained and released again
//           since has a later release time, so its older entry passes it by.
// An entry also carries the object's handle and is honoured only while the registry still maps
// that handle to that object, so an entry never touches an object destroyed in the meantime.
//
// Engine time here is the engine's whole-second clock times 1000 (release times move in steps
// of 1000 ms).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/ref.h"
#include "resource/res_obj.h"

namespace engine {
class Data;
}

namespace resource {

class ResObjManager : public engine::Ref {
 public:
  static constexpr unsigned kDefaultDelayReleaseTime = 200;

  ResObjManager();
  // Destroys what is left. A kind whose objects need its own state while they unload calls
  // DestroyAll() in its own destructor.
  ~ResObjManager() override;

  // Builds the concrete object for `name`, stores `handle` on it, adds it with AddResource and
  // returns it.
  virtual ResObj* Create(const char* name, unsigned handle) = 0;
  virtual void Load(ResObj* /*res*/, int /*flag*/) {}
  virtual void Unload(ResObj* /*res*/) {}
  // Drops the deferred calls, unloads and destroys every object.
  virtual void DestroyAll();
  virtual ResObj* GetByName(const char* name);
  virtual ResObj* GetByHandle(unsigned handle);
  // Once per frame: deferred listener calls, then the fast and the timed release queues.
  virtual void update(float seconds);

  // An entry with the same handle is dropped from the map first (not destroyed).
  void AddResource(ResObj* res);
  // Erases the entry and destroys the object.
  void Remove(unsigned handle);
  void Remove(const char* name);
  bool Reload(const char* name);

  unsigned GetNextResourceHandle() { return ++handle_counter_; }
  unsigned GetNextRequestId() { return ++request_id_counter_; }
  std::size_t GetAllResourceCount() const { return resources_.size(); }
  // Objects whose load is under way (reading, read or presenting): no outcome yet.
  std::size_t GetLoadingResourceCount() const;

  // Finds or creates the object for `name` and asks for it on behalf of `listner`; returns the
  // request id. OUT: *out receives the object (the caller takes its own reference).
  unsigned AsyncLoad(const char* name, const ResObj::Listner& listner, ResObj** out,
                     std::uint8_t priority = ResObj::kDefaultPriority,
                     unsigned option = 0xFFFFFFFFu, bool flag = false);
  // As AsyncLoad, but a not-loaded object is fed the given bytes instead of being read.
  unsigned AsyncPresent(const engine::Data* bytes, const char* name, const ResObj::Listner& listner,
                        ResObj** out, std::uint8_t priority = ResObj::kDefaultPriority,
                        unsigned option = 0xFFFFFFFFu, bool flag = false);
  // Suppresses the call of that request: drops it from the deferred calls, or else removes the
  // object's loaded listener with that id. The object itself is not touched.
  void CancelAsyncLoad(ResObj* res, unsigned requestId);

  void AddToFastReleaseQueue(ResObj* res);
  void AddToTimedReleaseQueue(ResObj* res, unsigned time);

  // Frees everything freeable in both queues at once (cache recycling, entering background).
  void RecycleRes();
  // Logs "******************dump resource***************" and every resource's name.
  void dumpRes();

  unsigned GetDefaultDelayReleaseTime() const { return default_delay_release_time_; }
  void SetDefaultDelayReleaseTime(unsigned ms) { default_delay_release_time_ = ms; }
  std::size_t GetFastReleaseQueueSize() const { return fast_release_.size(); }
  std::size_t GetTimedReleaseQueueSize() const { return timed_release_.size(); }
  std::size_t GetDeferredCallCount() const { return deferred_calls_.size(); }

  // The engine clock in milliseconds (whole seconds times 1000). A tool or test may install
  // its own clock; null restores the director's.
  using Clock = unsigned (*)();
  static unsigned EngineMilliseconds();
  static void SetClock(Clock clock);

 protected:
  // The steps of update(), for a kind with a release policy of its own.
  // 1. Calls the deferred listener calls taken at the start (calls requested meanwhile wait).
  void RunDeferredCalls();
  // 2. Frees the unused objects of the fast-release queue and empties it.
  void RunFastReleases();
  // 3. Frees the objects of the timed-release queue whose time has come.
  void RunTimedReleases(unsigned now);
  // Drops the timed entries passed by a later release of their object (or whose object is
  // gone), keeping the order of the rest.
  void CompactTimedReleaseQueue();
  // Walks the timed-release queue from its front, asking keep_going(entry time) before each
  // entry; an entry still current frees its object when unused. Erases the walked entries.
  // True when the walk reached the end of the queue.
  bool FreeTimedReleasesWhile(const std::function<bool(unsigned time)>& keep_going);

 private:
  struct TimedEntry {
    unsigned time;
    ResObj* res;
    unsigned handle;
  };
  struct DeferredCall {
    ResObj::Listner listner;
    ResObj* res;
    unsigned handle;
  };

  ResObj* FindOrCreate(const char* name, unsigned handle);
  // The start both asynchronous requests share: finds or creates the object (OUT: out),
  // applies the request's priority and options and registers the listener, deferred while
  // the object is in the air. Null when the request needs nothing more.
  ResObj* StartRequest(unsigned id, const char* name, const ResObj::Listner& listner,
                       ResObj** out, std::uint8_t priority, unsigned option, bool flag);
  // Frees one object: unload (or, embedded and ready, only depresent), then destroy.
  void FreeOne(ResObj* res);
  bool IsLive(const ResObj* res, unsigned handle) const;
  void DropReferencesTo(const ResObj* res);

  unsigned handle_counter_ = 0;
  std::unordered_map<unsigned, ResObj*> resources_;
  std::vector<unsigned> fast_release_;
  std::vector<TimedEntry> timed_release_;
  std::map<unsigned, DeferredCall> deferred_calls_;  // called in request-id order
  // The batch update() is calling, so that a call cancelled from inside an earlier one of the
  // same batch (its owner going away) is skipped, not made.
  std::map<unsigned, DeferredCall>* calling_ = nullptr;
  unsigned default_delay_release_time_ = kDefaultDelayReleaseTime;
  unsigned request_id_counter_ = 0;
};

}  // namespace resource
