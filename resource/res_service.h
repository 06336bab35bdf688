// ResService: the single background loader of the game.
//
// It keeps the open package databases and answers requests for the bytes of a game path from
// them; its resource worker reads files, performs HTTP requests and downloads and runs queued
// tasks (highest priority first, oldest first among equals); its task worker runs free-standing
// tasks (newest first). Every outcome goes back to its listener on the main thread, in update(),
// once per frame; transfer progress is collected and handed to the progress listeners there too.
// Requests for the same key share one transfer; a listener can be cancelled. A download made
// with RequestDownload is retried and moved between mirrors on the resource worker
// (resource/download_job.h); the main thread pauses, resumes and kicks it through the gate.
//
// Threads and what each may touch:
//   main thread      every request, cancel and listener operation, update(); the request
//                    map, the free list, the progress listeners; every listener and script call.
//   resource worker  the request it serves; the finished list (finished lock); progress events
//                    (progress lock); the show-error flag; the databases (full-mutex SQLite,
//                    slots under the database lock):
//                    getFileDataFromDB for reads, CheckPatchDB and GetOrCreatePatchDB from the
//                    update flow's tasks. _NotifyUpdateProgressInfo and AddDownloaded are for
//                    any thread.
//   task worker      the task it runs; the finished-task list (its lock).
// Locks (never held two at a time):
//   queue lock       pending queue, every request's listener list, the wake-up condition
//   finished lock    finished list
//   progress lock    progress queue
//   task lock        task queue and the task worker's condition
//   task done lock   finished tasks
//   database lock    the database slots and letters (shared while a lookup queries)
//
// Life: getInstance() creates it; Start() starts both workers and schedules update() with the
// director's scheduler; Stop() aborts running transfers, joins both workers and frees every
// request (call it before the director goes away). Worker threads never call scripts. The
// constructor installs the file utilities' database reader, so getDataFromFile1 with the
// use-database switch on reads through getFileDataFromDB.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/vector_map.h"
#include "engine/base/ref.h"
#include "resource/http_request_info.h"
#include "resource/res_request.h"
#include "resource/update_progress_info.h"

struct sqlite3;

namespace engine {
class Scheduler;
}

namespace resource {

class IResourceLoadListner;
class IResourceLoadProgressListner;
class Task;

// Retry setting of asyncHttpRequest (carried; no retry is performed).
enum ResHttpRetryType : int { kResHttpRetryNone = 0, kResHttpRetryOnce = 1 };

class ResService : public engine::Ref {
 public:
  static constexpr int kPatchDbSlots = 24;      // 'a'..'x'
  static constexpr int kExpansionDbSlots = 4;
  static constexpr std::size_t kScratchSize = 64 * 1024;
  static constexpr int kConnectTimeOutMs = 5000;
  static constexpr int kDefaultMemoryTimeOutMs = 10000;

  using ProgressFunc = std::function<void(std::int64_t)>;

  // Created on first use.
  static ResService* getInstance();
  static bool HasInstance();
  // Stops the service if it runs and drops the singleton's reference.
  static void destroyInstance();
  // True while a service is stopping: running transfers abort.
  static bool IsStopping();

  // A second construction reports it and replaces the singleton.
  ResService();
  ~ResService() override;

  void Start();
  void Stop();
  bool IsRunning() const { return running_; }
  // The per-frame delivery (main thread).
  void update(float seconds);

  // ---- requests (main thread); each returns the listener's request id ----
  // A download to `localFile` never grows the file past `expectedSize` bytes (the announced
  // size of the whole file; 0 when unknown), and writes only an answer that belongs there
  // (see resource/download_sink.h).
  unsigned RequestAsyncLoad(const char* path, unsigned key, IResourceLoadListner* listener,
                            std::uint8_t priority, bool reportProgress, ResRequestType type,
                            const char* localFile, std::int64_t expectedSize = 0);
  // A download to `localFile` as above that is retried and moved between mirrors as `policy`
  // says (resource/download_job.h); its listener may read GetLastTransferError().
  unsigned RequestDownload(const char* path, unsigned key, IResourceLoadListner* listener,
                           const char* localFile, std::int64_t expectedSize,
                           const TransferPolicy& policy);
  // Why the retried download being delivered failed, and which mirror served it; read from
  // its listener's OperationCompleted (main thread).
  const TransferError& GetLastTransferError() const { return last_transfer_error_; }
  // Background and network changes (main thread): a pause stops the running retried download,
  // bytes kept, until resumed; a network change makes it try again at once.
  void PauseDownloads() { gate_.Pause(); }
  void ResumeDownloads() { gate_.Resume(); }
  void OnNetworkChange() { gate_.Kick(); }
  bool DownloadsPaused() const { return gate_.paused(); }
  unsigned asyncHttpRequest(const HttpRequestInfo& info, IResourceLoadListner* listener,
                            bool unused, const char* localFile, bool reportProgress,
                            ResHttpRetryType retry);
  unsigned RequestAsyncTask(const char* name, Task* task, IResourceLoadListner* listener);
  // Runs on the task worker; Finish() and Free() follow on the main thread.
  void DoAsyncTask(Task* task);
  void postHttpTask(const std::string& url, const std::map<std::string, std::string>& params,
                    int handle, int connectMs, int totalMs);
  void AbortAsyncLoad(unsigned key, unsigned requestId);

  void AddUpdateProgressListner(IResourceLoadProgressListner* listener);
  void RemoveUpdateProgressListner(IResourceLoadProgressListner* listener);
  // Any thread: queues a copy and adds its delta to the total downloaded.
  void _NotifyUpdateProgressInfo(const UpdateProgressInfo& info);
  std::int64_t GetTotalDownloaded() const { return total_downloaded_.load(); }
  // Any thread: counts transfer bytes that are not reported as events.
  void AddDownloaded(std::int64_t delta);

  unsigned GetHandle() { return ++request_id_counter_; }

  // ---- package databases ----
  // `names` is a null-terminated list such as update::packs_db. Returns whether any writable
  // database is open.
  bool OpenPatchDB(const char* const* names, bool create);
  // The 24 writable slots, each missing one opened or created first. The caller reads the
  // array without the database lock, so it must not overlap ClosePatchDBs/CloseAllDB.
  sqlite3** GetOrCreatePatchDB(const char* const* names);
  bool CheckPatchDB(const char* const* names, const ProgressFunc& progress);
  bool IsPatchDBOpen() const;
  void OpenExpansionDB(int index, const char* path);
  sqlite3* GetPatchDB(char letter) const;
  sqlite3* GetExpansionDB(int index) const;
  std::string GetPatchDBLetters() const;
  // Closes every open database (writable and expansion).
  void CloseAllDB();
  // Closes the writable package databases only (before their files are replaced).
  void ClosePatchDBs();
  // Closes one writable package database (before its file is replaced).
  void ClosePatchDB(char letter);

  // The bytes of a game path (malloc'd, the caller frees them with free()) or null. OUT: size.
  unsigned char* getFileDataFromDB(const char* path, unsigned long* size, bool terminate,
                                   bool flag);

  // ---- remote access ----
  void SetRemoteUrlPath(const char* text) { remote_url_path_ = text ? text : ""; }
  const std::string& GetRemoteUrlPath() const { return remote_url_path_; }
  void SetResHttpReferer(const char* text) { referer_ = text ? text : ""; }
  // The stall guard of every transfer: fail when fewer than bytesPerSecond arrive for
  // `seconds` in a row (1 byte/s for 30 s unless changed; 0 turns it off).
  void SetStallGuard(long bytesPerSecond, long seconds) {
    stall_bytes_per_second_ = bytesPerSecond;
    stall_seconds_ = seconds;
  }

  // The 64 KiB scratch block lent to the engine's log-file writer.
  char* GetScratchBuffer() { return scratch_; }

  // Counts for tests and tools (main thread).
  std::size_t GetRequestMapSize() const { return request_map_.size(); }
  std::size_t GetFreeListSize() const { return free_list_.size(); }
  std::size_t GetPendingCount();
  bool GetShowErrorFlag() const { return show_error_.load(); }

 private:
  unsigned StartLoad(const char* path, unsigned key, IResourceLoadListner* listener,
                     std::uint8_t priority, bool reportProgress, ResRequestType type,
                     const char* localFile, std::int64_t expectedSize,
                     const TransferPolicy* policy);
  ResRequest* NewRequest();
  unsigned AttachListener(ResRequest* req, IResourceLoadListner* listener);
  void QueueRequest(ResRequest* req, const char* localFile);
  void RecycleRequest(ResRequest* req);
  // Under the queue lock.
  void PushPending(ResRequest* req);
  ResRequest* PopPending();
  bool RemovePending(ResRequest* req);
  void DestroyRequest(ResRequest* req);

  // Under db_mutex_ (any mode).
  bool IsPatchDBOpenLocked() const;
  // Puts a freshly opened database into an empty writable slot under db_mutex_; when another
  // thread filled the slot first, closes this one. True when the slot is filled.
  bool InstallPatchDB(char letter, sqlite3* db);

  void ResourceWorkerMain();
  void TaskWorkerMain();
  void Serve(ResRequest* req);
  void ReadGameFile(ResRequest* req);
  void Transfer(ResRequest* req);

  std::thread resource_worker_;
  std::unordered_map<unsigned, ResRequest*> request_map_;
  // Pending queue: priority -> requests of that priority, oldest first. The worker serves the
  // front of the last (highest) priority; queuing and taking are O(1) whatever the backlog.
  core::VectorMap<std::uint8_t, std::deque<ResRequest*>> pending_;
  std::size_t pending_count_ = 0;
  std::mutex queue_mutex_;
  std::condition_variable wake_;
  std::vector<ResRequest*> finished_;
  std::vector<ResRequest*> spare_;
  std::mutex finished_mutex_;
  std::vector<ResRequest*> free_list_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> request_id_counter_{0};
  std::atomic<std::int64_t> total_downloaded_{0};
  std::vector<UpdateProgressInfo> progress_queue_;
  std::mutex progress_mutex_;
  std::vector<IResourceLoadProgressListner*> progress_listeners_;  // sorted, unique
  std::string referer_;
  std::string remote_url_path_;
  // Guards the two slot tables and the letter list: lookups (main thread and resource worker)
  // hold it shared while they query, so a database is never closed or replaced under a query;
  // opening, installing and closing hold it exclusively.
  mutable std::shared_mutex db_mutex_;
  sqlite3* patch_dbs_[kPatchDbSlots] = {};
  std::string db_letters_;
  sqlite3* expansion_dbs_[kExpansionDbSlots] = {};
  char* scratch_ = nullptr;
  std::vector<Task*> task_queue_;
  std::vector<Task*> finished_tasks_;
  std::mutex task_mutex_;
  std::mutex task_done_mutex_;
  std::thread task_worker_;
  std::condition_variable task_wake_;
  std::atomic<bool> show_error_{false};
  // Set under their lists' locks whenever something is queued there; cleared by update().
  std::atomic<bool> has_finished_{false};
  std::atomic<bool> has_progress_{false};
  std::atomic<bool> has_finished_tasks_{false};

  // The request update() is delivering, with its listeners taken out of it and the index of
  // the one being called: a listener cancelled from inside an earlier call of the same request
  // is freed there and skipped (the request has already left the map).
  ResRequest* delivering_ = nullptr;
  IResourceLoadListner* delivery_[ResRequest::kMaxListeners] = {};
  int delivery_count_ = 0;
  int delivery_at_ = 0;

  // Listeners the service could not attach (a request already has 256): never called, freed at
  // the next update.
  std::vector<IResourceLoadListner*> rejected_listeners_;
  TransferGate gate_;
  TransferError last_transfer_error_;
  std::atomic<long> stall_bytes_per_second_{1};
  std::atomic<long> stall_seconds_{30};
  engine::Scheduler* scheduler_ = nullptr;
  bool running_ = false;
};

}  // namespace resource
