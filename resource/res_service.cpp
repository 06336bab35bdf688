/*
 * Runs asynchronous loads of game files, HTTP transfers and tasks, and looks files up in package
 * databases. Requests are keyed, so a caller whose key is already in flight joins that request. A
 * request goes from the pending queue to the resource worker, then to the finished list, and
 * update() calls its listeners and recycles it. Free-standing tasks take a similar path through a
 * second worker. Start() must run before anything queued is served; Stop() joins both workers
 * before freeing what is left. The databases have their own reader-writer lock, because lookups
 * also come from the worker.
 */
#include "resource/res_service.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "engine/base/check.h"
#include "engine/base/data.h"
#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/base/scheduler.h"
#include "engine/platform/file_utils.h"
#include "engine/script/script_engine.h"
#include "resource/download_sink.h"
#include "resource/http_task.h"
#include "resource/i_resource_load_listner.h"
#include "resource/i_resource_load_progress_listner.h"
#include "resource/lua_res_service.h"
#include "resource/mem_tool.h"
#include "resource/task.h"
#include "update/hash_string.h"
#include "update/http_client.h"
#include "update/path_hash_info.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace resource {

namespace {

// Set by the constructor and cleared by the destructor, so the static functions and the database
// reader can tell whether a service exists.
ResService* g_instance = nullptr;
// Process-wide counterpart of stop_, which lets the progress callbacks and the static IsStopping()
// ask without a service pointer. It is true only from the middle of Stop() to its end.
std::atomic<bool> g_stopping{false};

void CopyPath(char* dst, std::size_t size, const char* src) {
  HttpRequestInfo::CopyText(dst, size, src);
}

// Maps a package letter to its index in patch_dbs_, or -1 if there is no slot for it: 'a' gives 0
// and 'b' gives 1, while 'A' or '/' gives -1. Callers must test for -1 before indexing.
int SlotOf(char letter) {
  return (letter >= 'a' && letter < 'a' + ResService::kPatchDbSlots) ? letter - 'a' : -1;
}

// Context handed to the progress callbacks as their user pointer. It lives on the stack of
// Transfer(), which is enough because the transfer runs to its end inside that call.
struct ProgressSink {
  ResService* service;
  const ResRequest* req;
};

// Runs on the resource worker, so it only queues the event; listeners hear of it in the next
// update(). The return value turns to 1 once the service is stopping.
unsigned ReportProgress(void* user, unsigned delta, unsigned total) {
  auto* sink = static_cast<ProgressSink*>(user);
  UpdateProgressInfo info;
  info.owner = sink->service;
  info.SetName(sink->req->path);
  info.delta = delta;
  info.total = total;
  sink->service->_NotifyUpdateProgressInfo(info);
  return ResService::IsStopping() ? 1u : 0u;
}

// Used when the request did not ask for progress: the bytes still count towards the downloaded
// total, but no event is queued.
unsigned CountProgress(void* user, unsigned delta, unsigned /*total*/) {
  auto* sink = static_cast<ProgressSink*>(user);
  sink->service->AddDownloaded(delta);
  return ResService::IsStopping() ? 1u : 0u;
}

// Joins name and value arrays into one string: names a, b with values 1, 2 give "a=1&b=2", and a
// count of 0 gives an empty string. The values come as a flat pointer because query and form
// values have different row sizes; row i starts at i * value_size.
std::string JoinPairs(const char (*names)[HttpRequestInfo::kNameSize], const char* values,
                      std::size_t value_size, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += '&';
    out += names[i];
    out += '=';
    out += values + static_cast<std::size_t>(i) * value_size;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

ResService* ResService::getInstance() {
  // The constructor stores itself in g_instance, so the result of new needs no assignment here.
  if (!g_instance) new ResService();
  return g_instance;
}

bool ResService::HasInstance() { return g_instance != nullptr; }

void ResService::destroyInstance() {
  if (!g_instance) return;
  ResService* service = g_instance;
  // Stopping first joins the workers while the object is still whole, before the reference is
  // given up.
  if (service->running_) service->Stop();
  service->release();
}

bool ResService::IsStopping() { return g_stopping.load(); }

ResService::ResService() : scratch_(static_cast<char*>(std::calloc(kScratchSize, 1))) {
  if (g_instance) {
    engine::log("ResService:Attempted to allocate a second instance of a singleton.");
  }
  g_instance = this;
  engine::FileUtils* files = engine::FileUtils::getInstance();
  // Database reads start switched off; the reader installed below is used only after someone turns
  // the switch on.
  files->setUseDB(false);
  // Game-file reads with the use-database switch on go through the package databases of the
  // current service (FileUtils::getDataFromFile1).
  files->setDatabaseReader([](const std::string& name, bool terminate, bool flag) {
    engine::Data data;
    // The reader captures nothing and looks at g_instance on each call, so it may outlive the
    // service: without one it reads the plain file instead.
    if (!g_instance) {
      engine::FileUtils* fu = engine::FileUtils::getInstance();
      return fu->getData(fu->fullPathForFilename(name, flag), terminate);
    }
    unsigned long size = 0;
    unsigned char* bytes = g_instance->getFileDataFromDB(name.c_str(), &size, terminate, flag);
    if (bytes) {
      // The vector takes the terminating zero along, but the size passed on leaves it out: a
      // terminated 10-byte file gives an 11-byte buffer with size 10. The block from the lookup is
      // malloc memory, hence the free after copying.
      std::vector<std::uint8_t> buffer(bytes, bytes + size + (terminate ? 1 : 0));
      data.adopt(std::move(buffer), size);
      std::free(bytes);
    }
    return data;
  });
  // The scripts see the service in the engine namespace of every state the host creates.
  static bool registered = false;
  // The initializer is registered once per process, so a service created again after
  // destroyInstance() does not add it twice.
  if (!registered) {
    registered = true;
    engine::ScriptEngine::addStateInitializer(register_all_resource);
  }
}

ResService::~ResService() {
  if (running_) Stop();
  // Requests left from a service that was never started (or queued after Stop).
  std::set<ResRequest*> all;
  for (auto& entry : request_map_) all.insert(entry.second);
  for (auto& entry : pending_) all.insert(entry.second.begin(), entry.second.end());
  for (ResRequest* req : finished_) all.insert(req);
  for (ResRequest* req : free_list_) all.insert(req);
  for (ResRequest* req : all) {
    // Their listeners are never called now, only freed, as Stop does.
    for (int i = 0; i < req->listenerCount; ++i) req->listeners[i]->Free();
    req->listenerCount = 0;
    DestroyRequest(req);
  }
  request_map_.clear();
  pending_.clear();
  pending_count_ = 0;
  finished_.clear();
  free_list_.clear();
  for (Task* task : task_queue_) task->Free();
  for (Task* task : finished_tasks_) task->Free();
  for (IResourceLoadListner* l : rejected_listeners_) l->Free();
  CloseAllDB();
  std::free(scratch_);
  if (g_instance == this) g_instance = nullptr;
}

// Calling it while running does nothing. The stop flags are cleared before the threads start,
// otherwise a worker could see the old value and return at once.
void ResService::Start() {
  if (running_) return;
  stop_ = false;
  g_stopping = false;
  running_ = true;
  resource_worker_ = std::thread(&ResService::ResourceWorkerMain, this);
  task_worker_ = std::thread(&ResService::TaskWorkerMain, this);
  scheduler_ = engine::Director::getInstance()->getScheduler();
  scheduler_->scheduleUpdate(this, engine::Scheduler::kPrioritySystem, false,
                             [this](float dt) { update(dt); });
}

// Shuts down in a fixed order: no more update() calls, then the stop flags, then both joins, and
// only then the freeing. The containers are emptied without their locks, which is correct only
// because both workers have ended by that point.
void ResService::Stop() {
  if (!running_) return;
  running_ = false;
  // Stopped after the director's tear-down, the scheduler went with it.
  if (scheduler_ && engine::Scheduler::isAlive(scheduler_)) scheduler_->unscheduleUpdate(this);
  scheduler_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Set under queue_mutex_, so the resource worker cannot check its wait condition, miss the
    // change and then sleep through the notify below.
    stop_ = true;
    g_stopping = true;
  }
  gate_.SetStopping(true);
  wake_.notify_all();
  if (resource_worker_.joinable()) resource_worker_.join();
  {
    // The empty lock is needed: stop_ was set under the other mutex, so the task worker may have
    // just tested it and not yet be waiting. Once this lock has been obtained, the worker is
    // either really waiting or will see stop_, and the notify cannot be lost.
    std::lock_guard<std::mutex> lock(task_mutex_);
  }
  task_wake_.notify_all();
  if (task_worker_.joinable()) task_worker_.join();

  // Nothing runs any more: every request still around is freed once, with its listeners
  // (freed, not called) and its result.
  std::set<ResRequest*> all;
  for (auto& entry : request_map_) all.insert(entry.second);
  for (auto& entry : pending_) all.insert(entry.second.begin(), entry.second.end());
  for (ResRequest* req : finished_) all.insert(req);
  for (ResRequest* req : spare_) all.insert(req);
  for (ResRequest* req : free_list_) all.insert(req);
  for (ResRequest* req : all) {
    for (int i = 0; i < req->listenerCount; ++i) req->listeners[i]->Free();
    req->listenerCount = 0;
    DestroyRequest(req);
  }
  request_map_.clear();
  pending_.clear();
  pending_count_ = 0;
  finished_.clear();
  spare_.clear();
  free_list_.clear();
  // Tasks that never ran or never finished are freed without Finish(): their completions
  // would reach scripts of a world that is being torn down.
  for (Task* task : task_queue_) task->Free();
  task_queue_.clear();
  for (Task* task : finished_tasks_) task->Free();
  finished_tasks_.clear();
  for (IResourceLoadListner* l : rejected_listeners_) l->Free();
  rejected_listeners_.clear();
  progress_queue_.clear();
  has_finished_ = false;
  has_progress_ = false;
  has_finished_tasks_ = false;
  // The flags go back to false, so the service can be started again and IsStopping() no longer
  // makes transfers fail.
  gate_.SetStopping(false);
  g_stopping = false;
}

// ---------------------------------------------------------------------------------------------
// Requests

ResRequest* ResService::NewRequest() {
  ResRequest* req;
  if (!free_list_.empty()) {
    req = free_list_.back();
    free_list_.pop_back();
  } else {
    req = new ResRequest;
  }
  req->type = kResRequestFile;
  req->path[0] = 0;
  req->key = 0;
  req->priority = 0;
  req->timeout = 0;
  req->retry = 1;
  req->reportProgress = false;
  req->listenerCount = 0;
  req->result = ResLoadInfo();
  req->aborted = false;
  req->info = nullptr;
  req->task = nullptr;
  req->queued = false;
  req->expectedSize = 0;
  req->policy = nullptr;
  req->error = TransferError();
  return req;
}

// Frees the request with its result, info, policy and task, but not its listeners; callers free
// those first.
void ResService::DestroyRequest(ResRequest* req) {
  MemTool::FreeResLoadInfo(req->result);
  delete req->info;
  delete req->policy;
  if (req->task) req->task->Free();
  delete req;
}

// Frees what the request owns and keeps the object for NewRequest(). The worker must be done with
// it: it has either come back through finished_ or been taken from the queue before it ran.
void ResService::RecycleRequest(ResRequest* req) {
  delete req->info;
  req->info = nullptr;
  delete req->policy;
  req->policy = nullptr;
  if (req->task) {
    req->task->Free();
    req->task = nullptr;
  }
  MemTool::FreeResLoadInfo(req->result);
  req->listenerCount = 0;
  free_list_.push_back(req);
}

// Gives the caller an id and adds the listener to the request. The id is returned even if there is
// no listener, or if the request already has kMaxListeners of them; it is what AbortAsyncLoad()
// later matches.
unsigned ResService::AttachListener(ResRequest* req, IResourceLoadListner* listener) {
  const unsigned id = GetHandle();
  if (!listener) return id;
  listener->SetRequestId(id);
  bool attached = false;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (req->listenerCount < ResRequest::kMaxListeners) {
      req->listeners[req->listenerCount++] = listener;
      attached = true;
    }
  }
  // A listener that found no room stays valid until the next update(), which frees it without
  // calling OperationCompleted(); Stop() does the same.
  if (!attached) rejected_listeners_.push_back(listener);
  return id;
}

// Completes the request and hands it to the resource worker. Everything the worker reads must be
// set before PushPending(), since the request may be taken as soon as the lock is released.
void ResService::QueueRequest(ResRequest* req, const char* localFile) {
  req->result = ResLoadInfo();
  req->result.type = req->type;
  req->result.status = kResLoadNotFound;
  if (req->info) {
    HttpRequestInfo& info = *req->info;
    info.SetLocalFile(localFile);
    const bool to_file = info.localFile[0] != 0;
    // Only a transfer to memory gets the default time-out. With a request time-out of 0, one
    // without a local file runs with kDefaultMemoryTimeOutMs, while one with a local file keeps 0
    // and relies on the stall guard.
    info.timeout = (req->timeout == 0 && !to_file) ? kDefaultMemoryTimeOutMs : req->timeout;
    info.retry = req->retry;
  }
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    PushPending(req);
  }
  wake_.notify_one();
}

unsigned ResService::RequestAsyncLoad(const char* path, unsigned key,
                                      IResourceLoadListner* listener, std::uint8_t priority,
                                      bool reportProgress, ResRequestType type,
                                      const char* localFile, std::int64_t expectedSize) {
  return StartLoad(path, key, listener, priority, reportProgress, type, localFile, expectedSize,
                   nullptr);
}

// Common path of RequestAsyncLoad() and RequestDownload(). If the key is already in the map, the
// listener joins that request and the other arguments are ignored, including path, priority and
// local file, so a key must stand for one particular load. request_map_ has no lock and the
// workers never touch it: requests, aborts and update() must share one thread.
unsigned ResService::StartLoad(const char* path, unsigned key, IResourceLoadListner* listener,
                               std::uint8_t priority, bool reportProgress, ResRequestType type,
                               const char* localFile, std::int64_t expectedSize,
                               const TransferPolicy* policy) {
  auto found = request_map_.find(key);
  if (found != request_map_.end()) return AttachListener(found->second, listener);

  ResRequest* req = NewRequest();
  request_map_[key] = req;
  req->type = type;
  CopyPath(req->path, sizeof(req->path), path);
  req->key = key;
  req->priority = priority;
  req->timeout = 0;
  req->retry = 1;
  req->reportProgress = reportProgress;
  req->expectedSize = expectedSize;
  // The request keeps its own copy of the policy, so the caller's may go away as soon as this
  // returns.
  if (policy) req->policy = new TransferPolicy(*policy);
  if (type == kResRequestHttp || type == kResRequestDownload || type == kResRequestForm) {
    req->info = new HttpRequestInfo;
    req->info->SetUrl(path);
    req->info->priority = priority;
  }
  const unsigned id = AttachListener(req, listener);
  QueueRequest(req, localFile);
  return id;
}

unsigned ResService::RequestDownload(const char* path, unsigned key, IResourceLoadListner* listener,
                                     const char* localFile, std::int64_t expectedSize,
                                     const TransferPolicy& policy) {
  return StartLoad(path, key, listener, 0, true, kResRequestDownload, localFile, expectedSize,
                   &policy);
}

unsigned ResService::asyncHttpRequest(const HttpRequestInfo& info, IResourceLoadListner* listener,
                                      bool /*unused*/, const char* /*localFile*/,
                                      bool reportProgress, ResHttpRetryType /*retry*/) {
  // Keyed by everything that is sent, not by the URL alone: two different queries or forms to
  // one URL are two requests, while identical ones still share one transfer.
  std::string identity = info.url;
  identity += info.post ? "\npost\n" : "\nget\n";
  identity += JoinPairs(info.queryNames, &info.queryValues[0][0], HttpRequestInfo::kQueryValueSize,
                        info.queryCount);
  // This separator keeps query and form apart. A GET with query a=1 ends in "\nget\na=1\n", one
  // with the same pair as a form in "\nget\n\na=1", so their identities differ. Time-out and
  // priority are not part of the identity: a caller who joins gets those of the first request.
  identity += '\n';
  identity += JoinPairs(info.formNames, &info.formValues[0][0], HttpRequestInfo::kFormValueSize,
                        info.formCount);
  const unsigned key = update::hashString(identity.c_str(), 0);
  auto found = request_map_.find(key);
  if (found != request_map_.end()) return AttachListener(found->second, listener);

  ResRequest* req = NewRequest();
  request_map_[key] = req;
  req->type = kResRequestHttp;
  CopyPath(req->path, sizeof(req->path), info.url);
  req->key = key;
  req->priority = info.priority;
  // A time-out of 0 or less gets the in-memory default when the request is queued.
  req->timeout = info.timeout > 0 ? info.timeout : 0;
  req->retry = 1;
  req->reportProgress = reportProgress;
  req->info = new HttpRequestInfo(info);
  const unsigned id = AttachListener(req, listener);
  // The result always goes to memory.
  QueueRequest(req, nullptr);
  return id;
}

// Runs a task through the request queue, so that it gets listeners and can be aborted. The name
// alone is the key. The service takes over the task: it is freed with the request, or right here
// if a request of that name already exists.
unsigned ResService::RequestAsyncTask(const char* name, Task* task,
                                      IResourceLoadListner* listener) {
  const unsigned key = update::hashString(name, 0);
  auto found = request_map_.find(key);
  if (found != request_map_.end()) {
    // The running task of that name serves this listener too; the new task is not needed.
    if (task && task != found->second->task) task->Free();
    return AttachListener(found->second, listener);
  }
  ResRequest* req = NewRequest();
  request_map_[key] = req;
  req->type = kResRequestTask;
  CopyPath(req->path, sizeof(req->path), name);
  req->key = key;
  req->priority = 0;
  req->task = task;
  const unsigned id = AttachListener(req, listener);
  QueueRequest(req, nullptr);
  return id;
}

// Queues a task that has no listener. The service owns it from here on: Do() runs on the task
// worker, then update() calls Finish() and frees it.
void ResService::DoAsyncTask(Task* task) {
  RR_CHECK("res", task);
  {
    std::lock_guard<std::mutex> lock(task_mutex_);
    task_queue_.push_back(task);
  }
  task_wake_.notify_one();
}

void ResService::postHttpTask(const std::string& url,
                              const std::map<std::string, std::string>& params, int handle,
                              int connectMs, int totalMs) {
  DoAsyncTask(new HttpTask(url, params, handle, connectMs, totalMs));
}

// Cancels one listener, and the request itself once nobody is left. It frees the listener without
// calling it. An unknown key or id changes nothing, so a late abort is harmless.
void ResService::AbortAsyncLoad(unsigned key, unsigned requestId) {
  // During delivery the request has left the map and its listeners are in delivery_, so they are
  // looked up there first. The search starts after delivery_at_, because the listener being called
  // now is freed by update() itself. If the id is not found, it may belong to a newer request with
  // the same key, so the normal search follows.
  if (delivering_ && delivering_->key == key) {
    for (int i = delivery_at_ + 1; i < delivery_count_; ++i) {
      IResourceLoadListner* listener = delivery_[i];
      if (listener && listener->GetRequestId() == requestId) {
        delivery_[i] = nullptr;
        listener->Free();
        return;
      }
    }
  }
  auto found = request_map_.find(key);
  if (found == request_map_.end()) return;
  ResRequest* req = found->second;
  IResourceLoadListner* listener = nullptr;
  bool none_left = false;
  bool unqueued = false;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    for (int i = 0; i < req->listenerCount; ++i) {
      if (req->listeners[i]->GetRequestId() == requestId) {
        listener = req->listeners[i];
        // Closes the gap and keeps the order: with 4 listeners and i = 1, the 2 pointers behind it
        // move down by one.
        std::memmove(&req->listeners[i], &req->listeners[i + 1],
                     sizeof(req->listeners[0]) * static_cast<std::size_t>(req->listenerCount - i - 1));
        --req->listenerCount;
        break;
      }
    }
    if (listener && req->listenerCount == 0) {
      none_left = true;
      req->aborted = true;
      // Still queued: take it out now, so it never runs.
      if (req->queued && RemovePending(req)) {
        unqueued = true;
      }
    }
  }
  if (!listener) return;
  // Freed after the lock is released, so the listener's own clean-up does not run under
  // queue_mutex_.
  listener->Free();
  if (none_left) {
    // With the entry gone, a new request for the key starts afresh. If the worker already has the
    // aborted request, it must not be recycled here; it comes back through finished_ and update()
    // recycles it.
    request_map_.erase(found);
    if (unqueued) RecycleRequest(req);
  }
}

// The list is kept sorted by address, which the binary searches here, in the removal and in
// update() depend on. Null and duplicates are ignored. The service does not own these listeners
// and never frees them.
void ResService::AddUpdateProgressListner(IResourceLoadProgressListner* listener) {
  if (!listener) return;
  auto it = std::lower_bound(progress_listeners_.begin(), progress_listeners_.end(), listener);
  if (it == progress_listeners_.end() || *it != listener) progress_listeners_.insert(it, listener);
}

void ResService::RemoveUpdateProgressListner(IResourceLoadProgressListner* listener) {
  auto it = std::lower_bound(progress_listeners_.begin(), progress_listeners_.end(), listener);
  if (it != progress_listeners_.end() && *it == listener) progress_listeners_.erase(it);
}

// Called from the worker during a transfer. The event waits under progress_mutex_ for update(),
// while the byte count is added to the total at once.
void ResService::_NotifyUpdateProgressInfo(const UpdateProgressInfo& info) {
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    progress_queue_.push_back(info);
    has_progress_ = true;
  }
  total_downloaded_ += info.delta;
}

void ResService::AddDownloaded(std::int64_t delta) { total_downloaded_ += delta; }

// Needs queue_mutex_ held. Each priority has its own first-in, first-out queue, and its entry
// exists only while it holds something.
void ResService::PushPending(ResRequest* req) {
  auto it = pending_.find(req->priority);
  if (it == pending_.end()) it = pending_.insert({req->priority, {}}).first;
  it->second.push_back(req);
  req->queued = true;
  ++pending_count_;
}

// Needs queue_mutex_ held and at least one pending request. Since empty queues are erased, the
// last entry always has a front. With A and B queued at priority 0 and then C at 5, the order is
// C, A, B.
ResRequest* ResService::PopPending() {
  // The highest priority, and within it the oldest request.
  auto last = pending_.end() - 1;
  ResRequest* req = last->second.front();
  last->second.pop_front();
  if (last->second.empty()) pending_.erase(last);
  req->queued = false;
  --pending_count_;
  return req;
}

// Needs queue_mutex_ held. Returns false if the request is not queued, which tells the caller that
// the worker may have it.
bool ResService::RemovePending(ResRequest* req) {
  auto it = pending_.find(req->priority);
  if (it == pending_.end()) return false;
  auto& fifo = it->second;
  auto at = std::find(fifo.begin(), fifo.end(), req);
  if (at == fifo.end()) return false;
  fifo.erase(at);
  if (fifo.empty()) pending_.erase(it);
  req->queued = false;
  --pending_count_;
  return true;
}

std::size_t ResService::GetPendingCount() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return pending_count_;
}

// ---------------------------------------------------------------------------------------------
// Per-frame delivery (main thread)

void ResService::update(float /*seconds*/) {
  // 1. Finished requests.
  // The flags let an idle frame pass without touching the workers' locks.
  if (has_finished_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(finished_mutex_);
    // spare_ is empty here, so the worker gets an empty vector back and can go on pushing. The two
    // vectors trade places from frame to frame, which reuses their memory.
    spare_.swap(finished_);
    has_finished_ = false;
  }
  std::vector<ResRequest*> batch;
  // The batch is moved to a local vector, so the loop does not walk a member while listeners call
  // back into the service.
  batch.swap(spare_);
  for (ResRequest* req : batch) {
    // Out of the map before any listener runs: a request a listener makes for the same key
    // starts a new transfer instead of joining this finished one.
    if (!req->aborted) {
      auto found = request_map_.find(req->key);
      if (found != request_map_.end() && found->second == req) request_map_.erase(found);
    }
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      delivery_count_ = req->listenerCount;
      // Until this frame a finished request could still gain listeners, as it was in the map. Now
      // they are copied out under the lock and the count is zeroed, so ownership passes to
      // delivery_ and RecycleRequest() finds none left.
      std::copy(req->listeners, req->listeners + delivery_count_, delivery_);
      req->listenerCount = 0;
    }
    if (req->policy) last_transfer_error_ = req->error;
    delivering_ = req;
    for (delivery_at_ = 0; delivery_at_ < delivery_count_; ++delivery_at_) {
      IResourceLoadListner* listener = delivery_[delivery_at_];
      if (!listener) continue;  // cancelled by an earlier listener
      listener->OperationCompleted(listener->GetRequestId(), req->result);
      delivery_[delivery_at_] = nullptr;
      listener->Free();
    }
    delivering_ = nullptr;
    delivery_count_ = 0;
    // A listener that kept the block has cleared it; what is left is freed here, for an
    // aborted request too (nobody saw its outcome).
    RecycleRequest(req);
  }
  // Hands the vector's memory back to spare_ for a later frame; clear() drops the pointers but
  // keeps the capacity.
  spare_.swap(batch);
  spare_.clear();

  for (IResourceLoadListner* l : rejected_listeners_) l->Free();
  rejected_listeners_.clear();

  // 2. Progress and the show-error report.
  std::vector<UpdateProgressInfo> events;
  if (has_progress_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    events.swap(progress_queue_);
    has_progress_ = false;
  }
  // Read before clearing: a frame with nothing to report writes nothing the workers share.
  if (show_error_.load(std::memory_order_relaxed) && show_error_.exchange(false)) {
    engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
    script->pushInt(1);
    script->executeGlobalFunction("ShowError", 1);
  }
  // Events that arrive while nobody listens for progress are dropped, not saved for later.
  if (!events.empty() && !progress_listeners_.empty()) {
    // A listener may remove (and free) itself or another one while being told.
    const std::vector<IResourceLoadProgressListner*> listeners = progress_listeners_;
    for (IResourceLoadProgressListner* listener : listeners) {
      for (const UpdateProgressInfo& event : events) {
        // The loop runs over a copy, so the live list decides whether the pointer may still be
        // used. It is asked again before each event, because the previous call may have removed
        // this listener.
        if (!std::binary_search(progress_listeners_.begin(), progress_listeners_.end(),
                                listener)) {
          break;
        }
        if (listener->IsNeedNotify(event.name)) {
          listener->OnSomethingUpdated(event.name, event.delta, event.total);
        }
      }
    }
  }

  // 3. Finished free-standing tasks.
  std::vector<Task*> tasks;
  if (has_finished_tasks_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(task_done_mutex_);
    // Swapped out first, so Finish() runs without the lock and may queue further tasks.
    tasks.swap(finished_tasks_);
    has_finished_tasks_ = false;
  }
  for (Task* task : tasks) {
    task->Finish();
    task->Free();
  }
}

// ---------------------------------------------------------------------------------------------
// Workers

void ResService::ResourceWorkerMain() {
  for (;;) {
    ResRequest* req = nullptr;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      wake_.wait(lock, [this] { return stop_.load() || !pending_.empty(); });
      if (stop_) return;
      req = PopPending();
    }
    if (!req->aborted) {
      req->result.status = kResLoadRunning;
      Serve(req);
    }
    std::lock_guard<std::mutex> lock(finished_mutex_);
    finished_.push_back(req);
    has_finished_ = true;
  }
}

void ResService::Serve(ResRequest* req) {
  switch (req->type) {
    case kResRequestFile:
      ReadGameFile(req);
      break;
    case kResRequestHttp:
    case kResRequestDownload:
      Transfer(req);
      break;
    case kResRequestTask:
      req->result.status = (req->task && req->task->Do() == 1) ? kResLoadOk : kResLoadRunning;
      break;
    case kResRequestForm:
    default:
      // Not served here; its listeners hear "not found".
      req->result.status = kResLoadNotFound;
      break;
  }
}

// Leaves the file in the request's result as a malloc block with a zero after its last byte, which
// the size does not count.
void ResService::ReadGameFile(ResRequest* req) {
  engine::FileUtils* files = engine::FileUtils::getInstance();
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  if (files->isUseDB()) {
    // Terminated like every other block a listener gets, so text readers never run off the end.
    bytes = getFileDataFromDB(req->path, &size, true, false);
  } else {
    engine::Data data = files->getData(files->fullPathForFilename(req->path), false);
    if (!data.isNull()) {
      bytes = static_cast<unsigned char*>(std::malloc(data.getSize() + 1));
      if (bytes) {
        std::memcpy(bytes, data.getBytes(), data.getSize());
        bytes[data.getSize()] = 0;
        size = data.getSize();
      } else {
        req->result.status = kResLoadNoMemory;
        return;
      }
    }
  }
  // An empty file counts as not found. The upper limit is there because the result's size is a
  // signed 32-bit number, whose largest value is 2147483647.
  if (!bytes || size == 0 || size > 0x7FFFFFFFul) {
    std::free(bytes);
    req->result.status = kResLoadNotFound;
    return;
  }
  req->result.data = bytes;
  req->result.size = static_cast<std::int32_t>(size);
  req->result.status = kResLoadOk;
}

// Carries out an HTTP request or a download on the resource worker and blocks until it is over.
// There are three ways through: a DownloadJob for a file with a policy, a DownloadSink for a file
// without one, and memory for the rest. A stop during the transfer makes it a failure in each of
// them.
void ResService::Transfer(ResRequest* req) {
  HttpRequestInfo& info = *req->info;
  update::HttpClient client;
  ProgressSink progress{this, req};
  client.setProgressFunc(req->reportProgress ? ReportProgress : CountProgress, &progress);

  std::string url;
  std::string body;
  bool post = false;
  if (req->type == kResRequestHttp) {
    const std::string query = JoinPairs(info.queryNames, &info.queryValues[0][0],
                                        HttpRequestInfo::kQueryValueSize, info.queryCount);
    body = JoinPairs(info.formNames, &info.formValues[0][0], HttpRequestInfo::kFormValueSize,
                     info.formCount);
    url = info.url;
    if (!query.empty()) url += "?" + query;
    post = info.post != 0;
  } else {
    // A path that begins with "http" is taken as a complete address. Others are appended to
    // remote_url_path_ with no separator added, so the base must bring its own slash.
    url = std::strncmp(req->path, "http", 4) == 0 ? std::string(req->path)
                                                  : remote_url_path_ + req->path;
  }

  const bool to_file = info.localFile[0] != 0;
  if (to_file && req->policy) {
    DownloadJob::Setup setup;
    setup.path = req->path;
    setup.local_file = info.localFile;
    setup.expected_size = req->expectedSize;
    setup.policy = *req->policy;
    setup.default_base = remote_url_path_;
    setup.referer = referer_;
    setup.connect_ms = kConnectTimeOutMs;
    setup.stall_bytes_per_second = stall_bytes_per_second_.load();
    setup.stall_seconds = stall_seconds_.load();
    setup.progress = [](void* user, unsigned delta, unsigned total) {
      ReportProgress(user, delta, total);
    };
    setup.progress_user = &progress;
    setup.show_error = &show_error_;
    // The job gets the address of the flag, not its value, so an abort made while it runs can be
    // seen. The request outlives the job, as it is recycled only after passing through finished_.
    setup.aborted = &req->aborted;
    DownloadJob job(setup, &gate_);
    // The job fills in req->error, which update() copies to last_transfer_error_ before it calls
    // the listeners.
    const bool done = job.Run(req->error);
    req->result.status = done && !IsStopping() ? kResLoadOk : kResLoadFailed;
    return;
  }
  // A download to a file resumes after its kept bytes; the sink decides what of the answer
  // reaches the file. A target that cannot be opened fails the transfer before it starts.
  DownloadSink sink(&client, &show_error_);
  if (to_file) {
    if (!sink.Open(info.localFile, req->expectedSize)) {
      req->result.status = kResLoadFailed;
      return;
    }
    client.setWriteFunc(DownloadSink::Write, static_cast<int>(sink.KeptSize()), &sink);
  }
  client.setTimeOut(kConnectTimeOutMs, info.timeout > 0 ? info.timeout : 0);
  // A download to a file has no total time-out: the stall guard is what ends a transfer
  // whose server stops sending, so that every request reaches its listener.
  client.setStallGuard(stall_bytes_per_second_.load(), stall_seconds_.load());
  const bool ok = client.sendRequest(url, post, body, referer_);

  if (to_file) {
    // A file that cannot be completed on disk is a failed transfer, not a success.
    const bool written = sink.Close();
    req->result.status = ok && written && !IsStopping() ? kResLoadOk : kResLoadFailed;
    return;
  }
  if (!ok || IsStopping()) {
    req->result.status = kResLoadFailed;
    return;
  }
  const std::size_t length = client.getDataLength();
  // The limit is one below the largest int, so length + 1 still fits. An empty answer is a success
  // here, unlike an empty game file.
  if (length > 0x7FFFFFFEu || !MemTool::MallocResLoadInfo(req->result, static_cast<int>(length))) {
    req->result.status = kResLoadNoMemory;
    return;
  }
  if (length) std::memcpy(req->result.data, client.getData(), length);
  req->result.status = kResLoadOk;
}

// Runs the free-standing tasks apart from the requests, so a slow transfer does not delay them.
// With A, B and C waiting, C runs first and A last. The result of Do() is not looked at; update()
// calls Finish() in either case.
void ResService::TaskWorkerMain() {
  for (;;) {
    Task* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(task_mutex_);
      task_wake_.wait(lock, [this] { return stop_.load() || !task_queue_.empty(); });
      if (stop_) return;
      // Last in, first out.
      task = task_queue_.back();
      task_queue_.pop_back();
    }
    task->Do();
    std::lock_guard<std::mutex> lock(task_done_mutex_);
    finished_tasks_.push_back(task);
    has_finished_tasks_ = true;
  }
}

// ---------------------------------------------------------------------------------------------
// Package databases

bool ResService::IsPatchDBOpenLocked() const {
  for (sqlite3* db : patch_dbs_) {
    if (db) return true;
  }
  return false;
}

bool ResService::IsPatchDBOpen() const {
  std::shared_lock<std::shared_mutex> lock(db_mutex_);
  return IsPatchDBOpenLocked();
}

sqlite3* ResService::GetPatchDB(char letter) const {
  const int slot = SlotOf(letter);
  std::shared_lock<std::shared_mutex> lock(db_mutex_);
  return slot < 0 ? nullptr : patch_dbs_[slot];
}

sqlite3* ResService::GetExpansionDB(int index) const {
  std::shared_lock<std::shared_mutex> lock(db_mutex_);
  return (index >= 0 && index < kExpansionDbSlots) ? expansion_dbs_[index] : nullptr;
}

std::string ResService::GetPatchDBLetters() const {
  std::shared_lock<std::shared_mutex> lock(db_mutex_);
  return db_letters_;
}

// Puts an opened database into its letter's slot and takes ownership of it. If the slot was filled
// since the caller looked, the new handle is closed and the existing one stays; the result is
// still true, as the letter is open. A null handle or a letter without a slot gives false.
bool ResService::InstallPatchDB(char letter, sqlite3* db) {
  const int slot = SlotOf(letter);
  if (slot < 0 || !db) return false;
  {
    std::unique_lock<std::shared_mutex> lock(db_mutex_);
    if (!patch_dbs_[slot]) {
      patch_dbs_[slot] = db;
      if (db_letters_.find(letter) == std::string::npos) db_letters_ += letter;
      return true;
    }
  }
  update::Sqlite3Tool::CloseDb(db);
  return true;
}

// Takes a null-terminated list of file names whose first character selects the slot. Names without
// a slot and letters already open are skipped. True means that at least one patch database is
// open, not that each name could be opened.
bool ResService::OpenPatchDB(const char* const* names, bool create) {
  engine::log("OpenPatchDB");
  const std::string root = engine::FileUtils::getInstance()->getWritablePath();
  for (const char* const* name = names; name && *name; ++name) {
    if (SlotOf((*name)[0]) < 0 || GetPatchDB((*name)[0])) continue;
    const std::string path = root + *name;
    sqlite3* db = create ? update::Sqlite3Tool::OpenOrCreateDb(path)
                         : update::Sqlite3Tool::OpenDb(path, true);
    InstallPatchDB((*name)[0], db);
  }
  return IsPatchDBOpen();
}

sqlite3** ResService::GetOrCreatePatchDB(const char* const* names) {
  const std::string root = engine::FileUtils::getInstance()->getWritablePath();
  for (const char* const* name = names; name && *name; ++name) {
    if (SlotOf((*name)[0]) < 0 || GetPatchDB((*name)[0])) continue;
    InstallPatchDB((*name)[0], update::Sqlite3Tool::OpenOrCreateDb(root + *name));
  }
  // Returns the service's own array, indexed by slot with 'a' at 0, and null where nothing is
  // open. The handles stay owned by the service.
  return patch_dbs_;
}

// Makes sure each name has an open database: one not yet open is copied from the shipped
// resources, or opened or created in place if none was shipped. It stops at the first name that
// fails, and those opened before stay open. Progress advances by 1 per name, including names that
// were open already.
bool ResService::CheckPatchDB(const char* const* names, const ProgressFunc& progress) {
  engine::FileUtils* files = engine::FileUtils::getInstance();
  const std::string root = files->getWritablePath();
  for (const char* const* name = names; name && *name; ++name) {
    const int slot = SlotOf((*name)[0]);
    if (slot < 0) return false;
    if (!GetPatchDB((*name)[0])) {
      // The copy is made without the lock: lookups go on meanwhile and find the slot empty.
      const std::string target = root + *name;
      engine::Data shipped = files->getData(files->getDefaultResourceRootPath() + *name, false);
      sqlite3* db = nullptr;
      if (shipped.isNull()) {
        db = update::Sqlite3Tool::OpenOrCreateDb(target);
      } else if (update::PathTool::CopyFileToTarget(shipped.getBytes(),
                                                    static_cast<unsigned>(shipped.getSize()),
                                                    target)) {
        db = update::Sqlite3Tool::OpenDb(target, true);
      }
      if (!InstallPatchDB((*name)[0], db)) return false;
    }
    if (progress) progress(1);
  }
  return true;
}

void ResService::OpenExpansionDB(int index, const char* path) {
  if (index < 0 || index >= kExpansionDbSlots || !path || !path[0]) return;
  // Opened before the lock is taken, so lookups have to wait only for the exchange and the closing
  // of the old one.
  sqlite3* db = update::Sqlite3Tool::OpenDb(path, false);
  sqlite3* old = nullptr;
  {
    // The old one is closed under the lock, so no lookup is still querying it.
    std::unique_lock<std::shared_mutex> lock(db_mutex_);
    old = expansion_dbs_[index];
    expansion_dbs_[index] = db;
    if (old) update::Sqlite3Tool::CloseDb(old);
  }
}

void ResService::ClosePatchDBs() {
  // The exclusive lock waits until running lookups have finished, so no handle is closed in the
  // middle of a query.
  std::unique_lock<std::shared_mutex> lock(db_mutex_);
  for (sqlite3*& db : patch_dbs_) {
    if (db) update::Sqlite3Tool::CloseDb(db);
    db = nullptr;
  }
  db_letters_.clear();
}

void ResService::ClosePatchDB(char letter) {
  const int slot = SlotOf(letter);
  if (slot < 0) return;
  std::unique_lock<std::shared_mutex> lock(db_mutex_);
  if (patch_dbs_[slot]) update::Sqlite3Tool::CloseDb(patch_dbs_[slot]);
  patch_dbs_[slot] = nullptr;
  // db_letters_ has to follow the slots, since GetPatchDBLetters() reports it without looking at
  // them.
  const std::size_t at = db_letters_.find(letter);
  if (at != std::string::npos) db_letters_.erase(at, 1);
}

void ResService::CloseAllDB() {
  std::unique_lock<std::shared_mutex> lock(db_mutex_);
  for (sqlite3*& db : patch_dbs_) {
    if (db) update::Sqlite3Tool::CloseDb(db);
    db = nullptr;
  }
  for (sqlite3*& db : expansion_dbs_) {
    if (db) update::Sqlite3Tool::CloseDb(db);
    db = nullptr;
  }
  db_letters_.clear();
}

// Looks in the patch database of the path's letter, then in the expansion databases, then among
// plain files. The caller gets a malloc block and must release it with std::free. A path without a
// slash gives null at once, without trying the plain file. The flag matters only for finding the
// plain file.
unsigned char* ResService::getFileDataFromDB(const char* path, unsigned long* size,
                                             bool terminate, bool flag) {
  if (size) *size = 0;
  if (!path || !std::strchr(path, '/')) return nullptr;
  unsigned char* bytes = nullptr;
  unsigned long length = 0;
  update::PathHashInfo hash;
  bool hashed = false;

  // Held shared across the queries: several threads may look up at once, while opening into a slot
  // or closing waits.
  std::shared_lock<std::shared_mutex> lock(db_mutex_);
  if (IsPatchDBOpenLocked()) {
    const std::size_t n = std::strlen(path);
    // Names under "assets/" are filed under their next directory's letter.
    const char letter = path[0] == 'a' ? (n > 7 ? path[7] : 0) : path[0];
    const int slot = SlotOf(letter);
    sqlite3* db = slot < 0 ? nullptr : patch_dbs_[slot];
    if (db) {
      hash = update::PathTool::GetPathHashInfo(path);
      hashed = true;
      if (!update::Sqlite3Tool::QueryFileResFromDb(db, hash, &bytes, length, terminate)) {
        bytes = nullptr;
        length = 0;
      }
    }
  }
  // The expansion databases are tried in index order up to the first empty slot, so they must be
  // filled from 0 without gaps. The hash is computed here only if the patch lookup has not done so
  // already.
  if (!bytes && expansion_dbs_[0]) {
    if (!hashed) hash = update::PathTool::GetPathHashInfo(path);
    for (sqlite3* db : expansion_dbs_) {
      if (!db) break;
      if (update::Sqlite3Tool::QueryFileResFromDb(db, hash, &bytes, length, terminate) && bytes) {
        break;
      }
      bytes = nullptr;
      length = 0;
    }
  }
  // Released before the plain file is read, so slow disk access does not hold up a thread that
  // wants to open or close a database.
  lock.unlock();
  if (!bytes) {
    engine::FileUtils* files = engine::FileUtils::getInstance();
    engine::Data data = files->getData(files->fullPathForFilename(path, flag), terminate);
    if (data.isNull()) return nullptr;
    bytes = static_cast<unsigned char*>(std::malloc(data.getSize() + 1));
    if (!bytes) return nullptr;
    std::memcpy(bytes, data.getBytes(), data.getSize());
    // The block is one byte longer than the file and always ends in a zero, whatever terminate
    // says; the reported size is that of the file data.
    bytes[data.getSize()] = 0;
    length = data.getSize();
  }
  if (size) *size = length;
  return bytes;
}

}  // namespace resource
