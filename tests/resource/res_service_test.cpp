// ResService without HTTP: priorities, merging by key, cancellation, recycling, tasks, the
// listener cap, database slots and game-file lookup, and stopping with work queued.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/director.h"
#include "engine/base/scheduler.h"
#include "engine/script/script_engine.h"
#include "resource/i_resource_load_progress_listner.h"
#include "resource/res_load_info.h"
#include "resource/task.h"
#include "tests/resource/resource_test_support.h"
#include "tests/support/log_capture.h"
#include "update/db_file_info.h"
#include "update/hash_string.h"
#include "update/packs_db.h"
#include "update/path_tool.h"
#include "update/sqlite3_tool.h"

namespace {

using resource::ResService;
using resourcetest::ListenerLog;
using resourcetest::RecordingListener;

// A latch the tests open to let blocked work go on.
struct Gate {
  // Guards open; entered is atomic so that it can be polled without the lock.
  std::mutex m;
  std::condition_variable cv;
  // Stays true once set, so tasks that reach the gate later walk straight through.
  bool open = false;
  // Counts arrivals, not threads still waiting: it does not go down when a task passes.
  std::atomic<int> entered{0};
  void Open() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
  void Pass() {
    // Counted before the wait, so WaitEntered can see that a task is inside Do while it is still
    // held there.
    ++entered;
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers spurious wake-ups and a gate that was opened before this thread
    // arrived.
    cv.wait(lock, [this] { return open; });
  }
  // Polls for at least 20 seconds (20000 sleeps of 1 ms) and then returns without reporting the
  // timeout, so a caller that depends on the count has to check entered itself.
  void WaitEntered(int n) {
    for (int i = 0; i < 20000 && entered.load() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

// The mutex covers done and do_threads, which worker threads write in Do. Finish and Free write
// their lists without it and so count on running on the test's thread.
struct TaskLog {
  std::mutex m;
  std::vector<std::string> done;  // Do() order
  std::vector<std::string> finished;
  std::vector<std::string> freed;
  std::vector<std::thread::id> do_threads;
  std::vector<std::thread::id> finish_threads;
};

// Records each stage of a task's life. Instances must come from new, since Free deletes them, and
// the TaskLog and Gate they point to must outlive them.
class LoggingTask : public resource::Task {
 public:
  // A result of 1 is reported to listeners as kResLoadOk, while 0 arrives as status 1.
  LoggingTask(TaskLog* log, std::string name, Gate* gate = nullptr, int result = 1)
      : log_(log), name_(std::move(name)), gate_(gate), result_(result) {}
  int Do() override {
    // Waits at the gate before taking the log's mutex; the other way round, a held task would
    // block other tasks from logging.
    if (gate_) gate_->Pass();
    std::lock_guard<std::mutex> lock(log_->m);
    log_->done.push_back(name_);
    log_->do_threads.push_back(std::this_thread::get_id());
    return result_;
  }
  void Finish() override {
    log_->finished.push_back(name_);
    log_->finish_threads.push_back(std::this_thread::get_id());
  }
  void Free() override {
    // The name has to be copied into the log before delete destroys it.
    log_->freed.push_back(name_);
    delete this;
  }

 private:
  TaskLog* log_;
  std::string name_;
  Gate* gate_;
  int result_;
};

class ResServiceTest : public ::testing::Test, public resourcetest::ServiceFixture {
 protected:
  // Each file's content names its own path, so a delivered body shows which file was read.
  ResServiceTest() {
    for (const char* name : {"a/1.txt", "a/2.txt", "a/3.txt", "a/4.txt"}) {
      testsupport::writeFile(assets.file(name), std::string("body of ") + name);
    }
  }
  // A test that fails before opening the gate would otherwise leave a worker stuck in Pass, and
  // the service could not be stopped.
  ~ResServiceTest() override { gate.Open(); }

 public:
  // Occupies the resource worker until the gate opens.
  void BlockResourceWorker() {
    // The blocker has a listener too, with tag 0. Its outcome is the first in log.completed, which
    // is why tests that call this wait for one more result than they requested.
    service->RequestAsyncTask("test/blocker", new LoggingTask(&tasks, "blocker", &gate),
                              new RecordingListener(&log, 0));
    // Once the worker is inside the blocker, later requests can only queue up. Without this wait
    // it might pick one of them first, and the tests on order and merging would depend on timing.
    gate.WaitEntered(1);
    // A fatal failure in a helper returns from the helper alone; the calling test still goes on.
    ASSERT_EQ(gate.entered.load(), 1);
  }
  // The key is the path's hash with seed 0. Tests that cancel must compute it the same way, and
  // two calls with one path share a key and are merged while the first is outstanding. The
  // returned id tells the listeners of one key apart.
  unsigned Read(const char* path, int tag, std::uint8_t priority = 4) {
    return service->RequestAsyncLoad(path, update::hashString(path, 0),
                                     new RecordingListener(&log, tag), priority, false,
                                     resource::kResRequestFile, nullptr);
  }
  // Gives the tags in delivery order, so comparing with a list checks both who was called and
  // when.
  std::vector<int> CompletedTags() const {
    std::vector<int> tags;
    for (const auto& o : log.completed) tags.push_back(o.tag);
    return tags;
  }

  Gate gate;
  TaskLog tasks;
  ListenerLog log;
};

TEST_F(ResServiceTest, AReadIsDeliveredOnTheMainThreadWithItsBytes) {
  const unsigned id = Read("a/1.txt", 1);
  // A fresh service numbers its requests from 1.
  EXPECT_EQ(id, 1u);
  EXPECT_TRUE(log.completed.empty());  // never from inside the request
  ASSERT_TRUE(PumpUntil([&] { return !log.completed.empty(); }));
  const auto& o = log.completed[0];
  EXPECT_EQ(o.request_id, id);
  EXPECT_EQ(o.status, resource::kResLoadOk);
  EXPECT_EQ(o.type, resource::kResRequestFile);
  EXPECT_EQ(o.bytes, "body of a/1.txt");
  // No further pumping is needed before this check: the listener is freed and the request leaves
  // the map in the same round that delivers the outcome.
  EXPECT_EQ(log.freed, (std::vector<int>{1}));
  EXPECT_EQ(service->GetRequestMapSize(), 0u);
}

TEST_F(ResServiceTest, AMissingFileAnswersStatusTwo) {
  Read("a/none.txt", 1);
  ASSERT_TRUE(PumpUntil([&] { return !log.completed.empty(); }));
  EXPECT_EQ(log.completed[0].status, resource::kResLoadNotFound);
  EXPECT_EQ(log.completed[0].data, nullptr);
}

TEST_F(ResServiceTest, HigherPriorityFirstAndOldestFirstAmongEquals) {
  BlockResourceWorker();
  Read("a/1.txt", 1, 4);
  Read("a/2.txt", 2, 5);
  Read("a/3.txt", 3, 4);
  Read("a/4.txt", 4, 8);
  // Only queued requests count as pending; the running blocker is not among them.
  EXPECT_EQ(service->GetPendingCount(), 4u);
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 5; }));
  // The blocker (tag 0) first, then by priority; 1 and 3 share priority 4: the older first.
  EXPECT_EQ(CompletedTags(), (std::vector<int>{0, 4, 2, 1, 3}));
}

TEST_F(ResServiceTest, TwoLoadsOfOneKeyShareOneTransferAndBothGetTheSameResult) {
  BlockResourceWorker();
  const unsigned a = Read("a/1.txt", 1);
  const unsigned b = Read("a/1.txt", 2);
  // Merged requests still get separate ids, since an id is what cancels one listener without
  // touching the other.
  EXPECT_NE(a, b);
  // The second read joined the queued request instead of adding one.
  EXPECT_EQ(service->GetPendingCount(), 1u);
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 3; }));
  ASSERT_EQ(CompletedTags(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(log.completed[1].request_id, a);
  EXPECT_EQ(log.completed[2].request_id, b);
  EXPECT_EQ(log.completed[1].data, log.completed[2].data);  // one block, one read
  EXPECT_EQ(log.completed[2].bytes, "body of a/1.txt");
}

TEST_F(ResServiceTest, OneHundredListenersOfOneTaskRunItOnce) {
  BlockResourceWorker();
  for (int i = 1; i <= 100; ++i) {
    // Every round brings its own task under the same name. The first one makes the request, and
    // the later ones only add their listeners to it.
    service->RequestAsyncTask("test/shared", new LoggingTask(&tasks, "shared"),
                              new RecordingListener(&log, i));
  }
  gate.Open();
  // 100 listeners plus the blocker's.
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 101; }));
  EXPECT_EQ(std::count(tasks.done.begin(), tasks.done.end(), "shared"), 1);
  // The 99 tasks that were not needed are freed, and so is the one that ran.
  EXPECT_EQ(std::count(tasks.freed.begin(), tasks.freed.end(), "shared"), 100);
  for (const auto& o : log.completed) EXPECT_EQ(o.status, resource::kResLoadOk);
}

TEST_F(ResServiceTest, CancellingOneOfTwoListenersLeavesTheTransferForTheOther) {
  BlockResourceWorker();
  const unsigned a = Read("a/1.txt", 1);
  Read("a/1.txt", 2);
  // The key finds the request and the id picks the listener within it. Another listener remains,
  // so the request stays queued.
  service->AbortAsyncLoad(update::hashString("a/1.txt", 0), a);
  EXPECT_EQ(log.freed, (std::vector<int>{1}));  // freed at once, never called
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 2; }));
  EXPECT_EQ(CompletedTags(), (std::vector<int>{0, 2}));
  EXPECT_EQ(log.completed[1].bytes, "body of a/1.txt");
}

// A listener cancelled from inside an earlier listener of the same request was still called,
// as the finished request had left the map and the cancel found nothing.
TEST_F(ResServiceTest, AListenerCancelledByAnEarlierOneOfTheSameRequestIsOnlyFreed) {
  // Lives on the stack, so Free just sets a flag instead of deleting. It must not go out of scope
  // before the service has freed it, which the wait on freed ensures.
  struct Canceller : resource::IResourceLoadListner {
    void OperationCompleted(unsigned, resource::ResLoadInfo&) override {
      ++calls;
      // Runs in the middle of delivering this very key, with the victim next in line.
      service->AbortAsyncLoad(key, victim_id);
    }
    void Free() override { freed = true; }
    ResService* service = nullptr;
    unsigned key = 0;
    unsigned victim_id = 0;
    int calls = 0;
    bool freed = false;
  } canceller;
  canceller.service = service;
  canceller.key = update::hashString("a/1.txt", 0);
  BlockResourceWorker();
  // Registration order is delivery order: the canceller goes first, then its victim, then a reader
  // showing that delivery carries on past the cancelled one.
  service->RequestAsyncLoad("a/1.txt", canceller.key, &canceller, 4, false,
                            resource::kResRequestFile, nullptr);
  // Set while the worker is still blocked, so the id is in place before the canceller can be
  // called.
  canceller.victim_id = Read("a/1.txt", 1);
  Read("a/1.txt", 2);
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return canceller.freed; }));
  EXPECT_EQ(canceller.calls, 1);
  EXPECT_EQ(CompletedTags(), (std::vector<int>{0, 2}));
  // The victim is freed in its turn, between the blocker's listener and the last reader. The
  // canceller does not write to this log.
  EXPECT_EQ(log.freed, (std::vector<int>{0, 1, 2}));
}

TEST_F(ResServiceTest, CancellingTheOnlyListenerOfAQueuedRequestRemovesItBeforeItRuns) {
  BlockResourceWorker();
  const unsigned id = service->RequestAsyncTask("test/victim", new LoggingTask(&tasks, "victim"),
                                                new RecordingListener(&log, 7));
  EXPECT_EQ(service->GetPendingCount(), 1u);
  // A task request is keyed by the hash of its name, just as a read is by its path.
  service->AbortAsyncLoad(update::hashString("test/victim", 0), id);
  EXPECT_EQ(service->GetPendingCount(), 0u);
  // A request being run has left the queue but stays in the map until its outcome is delivered.
  EXPECT_EQ(service->GetRequestMapSize(), 1u);  // only the blocker
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 1; }));
  // A few extra frames, so that a stray delivery of the cancelled request would be noticed.
  Frames(5);
  EXPECT_EQ(CompletedTags(), (std::vector<int>{0}));
  EXPECT_EQ(std::count(tasks.done.begin(), tasks.done.end(), "victim"), 0);
  // The task was freed exactly once although its Do was not called.
  EXPECT_EQ(std::count(tasks.freed.begin(), tasks.freed.end(), "victim"), 1);
  // A new request for the same key starts afresh.
  service->RequestAsyncTask("test/victim", new LoggingTask(&tasks, "victim"),
                            new RecordingListener(&log, 8));
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 2; }));
  EXPECT_EQ(log.completed[1].tag, 8);
}

TEST_F(ResServiceTest, CancellingTheOnlyListenerOfARunningRequestDiscardsItsOutcome) {
  const unsigned id = service->RequestAsyncTask(
      "test/running", new LoggingTask(&tasks, "running", &gate), new RecordingListener(&log, 1));
  gate.WaitEntered(1);
  // The task is inside Do and cannot be interrupted, so cancelling here can just suppress the
  // delivery.
  service->AbortAsyncLoad(update::hashString("test/running", 0), id);
  gate.Open();
  // Serves as a marker: the same worker handles it after the aborted task, so once it is
  // delivered, an outcome of the aborted one would have shown up too.
  Read("a/2.txt", 2);  // goes after the aborted one on the same worker
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 1; }));
  EXPECT_EQ(CompletedTags(), (std::vector<int>{2}));
  // The aborted task still ran to its end.
  EXPECT_EQ(tasks.done, (std::vector<std::string>{"running"}));
}

TEST_F(ResServiceTest, RequestsAreRecycledThroughTheFreeList) {
  Read("a/1.txt", 1);
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 1; }));
  // The finished request is kept for reuse. The next read takes it at once, bringing the list to
  // 0, and its delivery puts it back.
  EXPECT_EQ(service->GetFreeListSize(), 1u);
  Read("a/2.txt", 2);
  EXPECT_EQ(service->GetFreeListSize(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 2; }));
  EXPECT_EQ(service->GetFreeListSize(), 1u);
  // The reused request must not carry over the bytes or the path of its first use.
  EXPECT_EQ(log.completed[1].bytes, "body of a/2.txt");
}

TEST_F(ResServiceTest, AListenerRequestingTheSameKeyDuringDeliveryStartsANewRead) {
  struct Again : resource::IResourceLoadListner {
    // Points to the base fixture, through which C++ allows access to public members but not
    // protected ones; that is why log and Read are public there.
    ResServiceTest* test;
    void OperationCompleted(unsigned, resource::ResLoadInfo& info) override {
      test->log.completed.push_back({});
      test->log.completed.back().status = info.status;
      // Asks for the key whose delivery is still going on. Joining that request would hand over
      // its old block, so the service has to begin a new one.
      test->Read("a/1.txt", 9);
    }
    void Free() override { delete this; }
  };
  auto* again = new Again;
  again->test = this;
  service->RequestAsyncLoad("a/1.txt", update::hashString("a/1.txt", 0), again, 4, false,
                            resource::kResRequestFile, nullptr);
  // Two entries: the one this listener adds itself and the one from the nested read.
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 2; }));
  EXPECT_EQ(log.completed[1].tag, 9);
  EXPECT_EQ(log.completed[1].bytes, "body of a/1.txt");  // its own read, not an emptied block
}

TEST_F(ResServiceTest, ARequestWithTwoHundredFiftySixListenersAcceptsNoMore) {
  BlockResourceWorker();
  // The first read makes the request and the next 255 join it, which fills it; tag 257 is the one
  // turned away.
  for (int i = 1; i <= 257; ++i) Read("a/1.txt", i);
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 257; }));
  // Time for a wrongly accepted 257th listener to be called before the count is checked again.
  Frames(3);
  EXPECT_EQ(log.completed.size(), 257u);  // the blocker and 256 readers
  const std::vector<int> tags = CompletedTags();
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 257), 0);
  // The refused listener is never called but is freed, not leaked.
  EXPECT_EQ(std::count(log.freed.begin(), log.freed.end(), 257), 1);
}

TEST_F(ResServiceTest, TaskRequestsReportTheirStatus) {
  service->RequestAsyncTask("test/ok", new LoggingTask(&tasks, "ok", nullptr, 1),
                            new RecordingListener(&log, 1));
  service->RequestAsyncTask("test/bad", new LoggingTask(&tasks, "bad", nullptr, 0),
                            new RecordingListener(&log, 2));
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 2; }));
  for (const auto& o : log.completed) {
    EXPECT_EQ(o.type, resource::kResRequestTask);
    // Do returning 1 becomes kResLoadOk and returning 0 becomes status 1. Looking at the tag keeps
    // the check independent of which task finished first.
    EXPECT_EQ(o.status, o.tag == 1 ? resource::kResLoadOk : 1);
  }
}

TEST_F(ResServiceTest, FreeStandingTasksRunNewestFirstAndFinishOnTheMainThread) {
  // These tasks have neither a key nor a listener, so they are not merged; their own Finish takes
  // the place of a listener's call.
  service->DoAsyncTask(new LoggingTask(&tasks, "blocker", &gate));
  // With the worker held, A, B and C pile up behind the blocker; otherwise A might run before C
  // was queued and the order would be down to timing.
  gate.WaitEntered(1);
  service->DoAsyncTask(new LoggingTask(&tasks, "A"));
  service->DoAsyncTask(new LoggingTask(&tasks, "B"));
  service->DoAsyncTask(new LoggingTask(&tasks, "C"));
  gate.Open();
  // Free is the last step of a task, so four freed tasks mean that their Do and Finish calls are
  // over.
  ASSERT_TRUE(PumpUntil([&] { return tasks.freed.size() == 4; }));
  EXPECT_EQ(tasks.done, (std::vector<std::string>{"blocker", "C", "B", "A"}));
  EXPECT_EQ(tasks.finished, tasks.done);
  for (auto id : tasks.do_threads) EXPECT_NE(id, std::this_thread::get_id());
  for (auto id : tasks.finish_threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// A service destroyed without ever being started dropped its queued requests but not their
// listeners, so every resource object that had asked it for a file leaked its callback.
TEST(ResServiceLifetime, DestroyingAServiceThatNeverRanFreesItsListeners) {
  ListenerLog log;
  auto* idle = new ResService();
  idle->RequestAsyncLoad("a/1.txt", update::hashString("a/1.txt", 0),
                         new RecordingListener(&log, 1), 4, false, resource::kResRequestFile,
                         nullptr);
  // Same key as the first request, so both listeners sit on one request, and destruction has to
  // free the whole list and not just its head.
  idle->RequestAsyncLoad("a/1.txt", update::hashString("a/1.txt", 0),
                         new RecordingListener(&log, 2), 4, false, resource::kResRequestFile,
                         nullptr);
  // Gives up the sole reference, which destroys the service.
  idle->release();
  EXPECT_TRUE(log.completed.empty());
  EXPECT_EQ(log.freed, (std::vector<int>{1, 2}));
}

TEST_F(ResServiceTest, StopFreesQueuedWorkWithoutCallingIt) {
  BlockResourceWorker();
  Read("a/1.txt", 1);
  Read("a/2.txt", 2);
  // Shares the gate with the blocker but runs on another worker: it can enter while the blocker
  // still occupies the resource worker.
  service->DoAsyncTask(new LoggingTask(&tasks, "free-standing", &gate));
  std::thread opener([this] {
    // One entry is the blocker and the second is the free-standing task, so both are inside Do
    // when the gate opens. Stop waits for them on the main thread, so the gate has to be opened
    // from a different thread.
    gate.WaitEntered(2);
    gate.Open();
  });
  service->Stop();
  opener.join();
  EXPECT_FALSE(service->IsRunning());
  // The blocker's Do did complete, but an outcome not yet delivered when Stop is called is
  // dropped.
  EXPECT_TRUE(log.completed.empty());
  EXPECT_EQ(log.freed.size(), 3u);  // the blocker's listener and both readers
  EXPECT_EQ(std::count(tasks.freed.begin(), tasks.freed.end(), "blocker"), 1);
  EXPECT_EQ(std::count(tasks.freed.begin(), tasks.freed.end(), "free-standing"), 1);
  // Finish is skipped even for tasks whose Do has run; they are just freed.
  EXPECT_TRUE(tasks.finished.empty());
  EXPECT_EQ(service->GetRequestMapSize(), 0u);
  EXPECT_FALSE(ResService::IsStopping());

  // It can be started again.
  service->Start();
  // The gate is still open and the log empty, so this read is the first entry.
  Read("a/3.txt", 3);
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 1; }));
  EXPECT_EQ(log.completed[0].bytes, "body of a/3.txt");
}

TEST_F(ResServiceTest, ProgressIsHandedToListenersThatWantTheName) {
  // A stack object registered by address, so it has to be removed from the service before the test
  // returns.
  struct Progress : resource::IResourceLoadProgressListner {
    std::vector<std::pair<std::string, std::int64_t>> seen;
    bool IsNeedNotify(const char* name) override { return std::string(name) == "task/x"; }
    void OnSomethingUpdated(const char* name, std::int64_t delta, std::int64_t) override {
      seen.emplace_back(name, delta);
    }
  } progress;
  service->AddUpdateProgressListner(&progress);
  service->AddUpdateProgressListner(&progress);  // no duplicate
  // Reports from a second thread, as a worker would; the listener must not hear of it until update
  // runs on the main thread.
  std::thread worker([this] {
    for (const char* name : {"task/x", "task/y", "task/x"}) {
      resource::UpdateProgressInfo info;
      info.SetName(name);
      info.delta = 3;
      info.total = 10;
      service->_NotifyUpdateProgressInfo(info);
    }
  });
  worker.join();
  // Three reports of 3 bytes make 9: the total includes task/y, which no listener asked for.
  EXPECT_EQ(service->GetTotalDownloaded(), 9);
  EXPECT_TRUE(progress.seen.empty());
  service->update(0);
  // The two task/x reports get through; IsNeedNotify turned down task/y.
  ASSERT_EQ(progress.seen.size(), 2u);
  EXPECT_EQ(progress.seen[0].first, "task/x");
  service->RemoveUpdateProgressListner(&progress);
  resource::UpdateProgressInfo info;
  info.SetName("task/x");
  service->_NotifyUpdateProgressInfo(info);
  service->update(0);
  // Still the two earlier entries, as the listener was removed before this report.
  EXPECT_EQ(progress.seen.size(), 2u);
}

TEST_F(ResServiceTest, StartSchedulesTheDeliveryWithTheDirectorsSchedulerAndStopRemovesIt) {
  engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
  EXPECT_TRUE(scheduler->isUpdateScheduled(service));
  Read("a/1.txt", 1);
  for (int i = 0; i < 20000 && log.completed.empty(); ++i) {
    // Drives the scheduler itself instead of pumping the service, so the bytes can arrive only if
    // Start really registered the update. The loop gives up after 20000 rounds.
    scheduler->update(0.016f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(log.completed.size(), 1u);
  EXPECT_EQ(log.completed[0].bytes, "body of a/1.txt");
  service->Stop();
  EXPECT_FALSE(scheduler->isUpdateScheduled(service));
}

TEST_F(ResServiceTest, GetHandleCountsFromOne) {
  EXPECT_EQ(service->GetHandle(), 1u);
  EXPECT_EQ(service->GetHandle(), 2u);
}

// ---- package databases and the game-file lookup ----

class ResServiceDbTest : public ResServiceTest {
 protected:
  // Writes `files` (path -> bytes) into a package database at `db_path`, compressed and
  // enciphered as the content tool does.
  static void MakeDb(const std::string& db_path,
                     const std::vector<std::pair<std::string, std::string>>& files) {
    sqlite3* db = update::Sqlite3Tool::OpenOrCreateDb(db_path);
    ASSERT_NE(db, nullptr);
    for (const auto& f : files) {
      update::DbFileInfo info;
      // The hashes are taken from the path exactly as written. "assets/script/main.lua" and
      // "script/main.lua" are therefore different entries, and a lookup must use the spelling
      // stored here.
      const update::PathHashInfo hash = update::PathTool::GetPathHashInfo(f.first.c_str());
      info.hash0 = hash.hash0;
      info.hash1 = hash.hash1;
      info.hash2 = hash.hash2;
      info.version = 1;
      info.file_name = f.first;
      ASSERT_TRUE(update::Sqlite3Tool::ReplaceFileInfoToDb(
          db, info, f.second.data(), static_cast<unsigned>(f.second.size()), true, true));
    }
    // Closed before the service opens the same file through its own connection.
    update::Sqlite3Tool::CloseDb(db);
  }
  // Turns a failed lookup into "<null>", which keeps it apart from a file that exists but is
  // empty.
  std::string Lookup(const char* path) {
    unsigned long size = 0;
    unsigned char* bytes = service->getFileDataFromDB(path, &size, true, false);
    if (!bytes) return "<null>";
    // The buffer has one zero byte past the reported size, which does not count it.
    EXPECT_EQ(bytes[size], 0);
    std::string s(reinterpret_cast<char*>(bytes), size);
    // The buffer belongs to the caller and is released with free, not delete.
    std::free(bytes);
    return s;
  }
};

TEST_F(ResServiceDbTest, LookupUsesTheSlotOfThePathAndFallsBackToTheAssets) {
  MakeDb(writable.file("script.pkdb"), {{"assets/script/main.lua", "from-db-assets"},
                                        {"script/ui/main.lua", "from-db"},
                                        {"nofolder", "never"}});
  MakeDb(writable.file("ui.pkdb"), {{"ui/login.xml", "<ui/>"}});
  // Same path as a database row but other bytes, so the result shows that the database is asked
  // first.
  testsupport::writeFile(assets.file("script/ui/main.lua"), "from-assets");
  testsupport::writeFile(assets.file("script/only_here.lua"), "assets-only");
  testsupport::writeFile(assets.file("nofolder"), "loose");
  testsupport::LogCapture capture;
  // Succeeds although just two of the packages exist; absent ones are not an error when creating
  // is off.
  EXPECT_TRUE(service->OpenPatchDB(update::packs_db, false));
  EXPECT_TRUE(capture.contains("OpenPatchDB"));
  EXPECT_TRUE(service->IsPatchDBOpen());
  // A slot is named by the first letter of its database file: script.pkdb is 's' and ui.pkdb is
  // 'u'.
  EXPECT_NE(service->GetPatchDB('s'), nullptr);
  EXPECT_NE(service->GetPatchDB('u'), nullptr);
  EXPECT_EQ(service->GetPatchDB('e'), nullptr);  // no file and not created

  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"assets/script/main.lua", "from-db-assets"},  // slot 's', whole path hashed
      {"script/ui/main.lua", "from-db"},
      {"ui/login.xml", "<ui/>"},
      {"script/only_here.lua", "assets-only"},  // not in the database: the assets
      {"nofolder", "<null>"},                   // no '/': never looked up anywhere
      {"script/absent.lua", "<null>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Lookup(c.path), c.expected) << c.path;
}

TEST_F(ResServiceDbTest, ExpansionDatabasesAreSearchedInSlotOrderAfterThePackage) {
  MakeDb(writable.file("script.pkdb"), {{"script/a.lua", "package"}});
  MakeDb(writable.file("obb0.pkdb"), {{"script/a.lua", "obb0"}, {"media/m.ogg", "obb0-media"}});
  // media/m.ogg is in both expansion packs with different bytes, so the answer tells which slot
  // was searched first.
  MakeDb(writable.file("obb1.pkdb"), {{"media/m.ogg", "obb1-media"}, {"icon/i.png", "obb1"}});
  service->OpenPatchDB(update::packs_db, false);
  service->OpenExpansionDB(0, writable.file("obb0.pkdb").c_str());
  service->OpenExpansionDB(1, writable.file("obb1.pkdb").c_str());
  service->OpenExpansionDB(4, writable.file("obb1.pkdb").c_str());  // ignored
  service->OpenExpansionDB(2, "");                                  // ignored
  EXPECT_EQ(service->GetExpansionDB(2), nullptr);
  EXPECT_EQ(Lookup("script/a.lua"), "package");
  EXPECT_EQ(Lookup("media/m.ogg"), "obb0-media");
  // Neither the package nor slot 0 has this path, so the search has to go on to slot 1.
  EXPECT_EQ(Lookup("icon/i.png"), "obb1");
}

TEST_F(ResServiceDbTest, ReadsGoThroughTheDatabasesWhenTheFlagIsOn) {
  MakeDb(writable.file("script.pkdb"), {{"script/x.lua", "db-version"}});
  testsupport::writeFile(assets.file("script/x.lua"), "asset-version");
  ASSERT_TRUE(service->OpenPatchDB(update::packs_db, false));
  Read("script/x.lua", 1);
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 1; }));
  EXPECT_EQ(log.completed[0].bytes, "asset-version");  // flag off: the plain read
  // The switch belongs to FileUtils and not to the service, so it changes the second read of the
  // same path without reopening anything.
  engine::FileUtils::getInstance()->setUseDB(true);
  Read("script/x.lua", 2);
  ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 2; }));
  EXPECT_EQ(log.completed[1].bytes, "db-version");
}

TEST_F(ResServiceDbTest, GameFileReadsAndRequireUseThePatchStoreOnlyWithTheFlagOn) {
  MakeDb(writable.file("script.pkdb"),
         {{"scripts/ui/dbmod.lua", "return 'module from the database'"},
          {"script/both.lua", "db"}});
  testsupport::writeFile(assets.file("script/both.lua"), "package");
  testsupport::writeFile(assets.file("plain"), "loose file");
  testsupport::writeFile(assets.file("scripts/ui/dbmod.lua"), "return 'module from the package'");
  ASSERT_TRUE(service->OpenPatchDB(update::packs_db, false));
  engine::FileUtils* files = engine::FileUtils::getInstance();

  // The database is already open here and holds "db" for this path; the flag alone decides that
  // the package copy is used.
  EXPECT_EQ(files->getDataFromFile1("script/both.lua", false, false).toString(), "package");
  EXPECT_EQ(files->getDataFromFile1("plain", false, false).toString(), "loose file");
  files->setUseDB(true);
  EXPECT_EQ(files->getDataFromFile1("script/both.lua", false, false).toString(), "db");
  // Without '/' a name is looked up nowhere, not even in the package.
  EXPECT_TRUE(files->getDataFromFile1("plain", false, false).isNull());
  engine::Data terminated = files->getDataFromFile1("script/both.lua", true, true);
  // The size covers the two letters of "db"; the terminator at index 2 lies beyond it.
  ASSERT_EQ(terminated.getSize(), 2u);
  EXPECT_EQ(terminated.getBytes()[2], 0);

  engine::ScriptEngine* script = engine::ScriptEngine::getInstance();
  // Clearing package.loaded makes require search again instead of returning a cached module. The
  // name ui.dbmod is found as scripts/ui/dbmod.lua, which exists in both places with different
  // text.
  ASSERT_EQ(script->executeString("package.loaded['ui.dbmod'] = nil dbmod_text = require('ui.dbmod')"), 0);
  lua_State* L = script->getLuaState();
  lua_getglobal(L, "dbmod_text");
  EXPECT_STREQ(lua_tostring(L, -1), "module from the database");
  lua_pop(L, 1);
}

TEST_F(ResServiceDbTest, APatchDatabaseThatIsNotADatabaseIsSetAsideAndNotUsed) {
  // 4096 letters have the size of a plausible database file but no SQLite header.
  testsupport::writeFile(writable.file("script.pkdb"), std::string(4096, 'x'));
  EXPECT_FALSE(service->OpenPatchDB(update::packs_db, false));
  EXPECT_EQ(service->GetPatchDB('s'), nullptr);
  // The bad file is renamed rather than deleted, which frees its name for the fresh one made
  // below.
  EXPECT_TRUE(update::PathTool::IsFileExsit(writable.file("script.pkdb.old")));
  EXPECT_EQ(Lookup("script/x.lua"), "<null>");
  // Opening with create makes a fresh, empty one in its place.
  EXPECT_TRUE(service->OpenPatchDB(update::packs_db, true));
  EXPECT_NE(service->GetPatchDB('s'), nullptr);
  // Six letters, one for each package database; creating was on, so none of the slots is left
  // empty.
  EXPECT_EQ(service->GetPatchDBLetters(), "seuwim");
}

TEST_F(ResServiceDbTest, CheckCopiesShippedDatabasesAndCreatesTheMissingOnes) {
  MakeDb(assets.file("script.pkdb"), {{"script/shipped.lua", "shipped"}});
  std::vector<std::int64_t> steps;
  EXPECT_TRUE(service->CheckPatchDB(update::packs_db,
                                    [&](std::int64_t n) { steps.push_back(n); }));
  // Six calls with the value 1: the callback gets a step per database, not a running total.
  EXPECT_EQ(steps, std::vector<std::int64_t>(6, 1));
  // The name list ends with a null pointer, so the loop needs no count.
  for (const char* const* name = update::packs_db; *name; ++name) {
    EXPECT_TRUE(update::PathTool::IsFileExsit(writable.file(*name))) << *name;
    EXPECT_NE(service->GetPatchDB((*name)[0]), nullptr) << *name;
  }
  EXPECT_EQ(Lookup("script/shipped.lua"), "shipped");  // the copy is what is queried
  // A second check has nothing to do but still reports every database.
  steps.clear();
  EXPECT_TRUE(service->CheckPatchDB(update::packs_db, [&](std::int64_t n) { steps.push_back(n); }));
  EXPECT_EQ(steps.size(), 6u);
}

// The database check runs as a task on the resource worker while the main thread goes on
// reading game files, and an expansion pack is opened on the main thread while the worker
// reads: the slots were plain fields shared by both threads without a lock.
TEST_F(ResServiceDbTest, SlotsOpenedOnOneThreadWhileTheOtherReads) {
  struct CheckTask : resource::Task {
    // Turns the check's bool into the task convention, where 1 is success. The progress callback
    // may be null.
    int Do() override { return service->CheckPatchDB(update::packs_db, nullptr) ? 1 : 0; }
    ResService* service = nullptr;
  };
  MakeDb(assets.file("script.pkdb"), {{"script/shipped.lua", "shipped"}});
  MakeDb(writable.file("obb0.pkdb"), {{"media/voice.bin", "obb"}});
  testsupport::writeFile(assets.file("script/shipped.lua"), "loose");
  auto* check = new CheckTask;
  check->service = service;
  service->RequestAsyncTask("task/CheckDBTask", check, new RecordingListener(&log, 7));
  // The main thread keeps looking up while the worker opens the databases. The update call in the
  // loop delivers the task's outcome, which is what ends it.
  while (log.completed.empty()) {
    const std::string got = Lookup("script/shipped.lua");
    // Both answers are right while the check runs: "loose" before the script database is open,
    // "shipped" afterwards.
    EXPECT_TRUE(got == "shipped" || got == "loose") << got;
    service->update(0);
  }
  EXPECT_EQ(log.completed[0].status, resource::kResLoadOk);
  EXPECT_EQ(Lookup("script/shipped.lua"), "shipped");

  // Without the flag, the worker's reads would skip the databases and there would be nothing to
  // share with the main thread.
  engine::FileUtils::getInstance()->setUseDB(true);
  // Each read waits for the previous one's delivery, so the worker reads while the main
  // thread opens the pack; a read before the open finds nothing.
  for (int i = 0; i < 20; ++i) {
    Read("media/voice.bin", 100 + i);
    // Opened right after the read was queued, so that read may or may not find the file. Those
    // from i = 11 on start with the pack open.
    if (i == 10) service->OpenExpansionDB(0, writable.file("obb0.pkdb").c_str());
    // The check's outcome plus i + 1 reads: 2 results at i = 0 and 21 at i = 19.
    ASSERT_TRUE(PumpUntil([&] { return log.completed.size() == 2u + i; }));
    const resourcetest::Outcome& got = log.completed.back();
    EXPECT_TRUE(got.status == resource::kResLoadNotFound || got.bytes == "obb") << got.status;
  }
  // The last read was queued long after the pack was opened, so "not found" is no longer
  // acceptable.
  EXPECT_EQ(log.completed.back().bytes, "obb");
}

TEST_F(ResServiceDbTest, GetOrCreateFillsEveryPackageSlot) {
  sqlite3** slots = service->GetOrCreatePatchDB(update::packs_db);
  for (const char* const* name = update::packs_db; *name; ++name) {
    // The array is indexed by the letter's distance from 'a', so 's' is slot 18.
    EXPECT_NE(slots[(*name)[0] - 'a'], nullptr) << *name;
  }
  // No package name starts with 'b', so slot 1 must stay empty.
  EXPECT_EQ(slots['b' - 'a'], nullptr);
}

}  // namespace
