// ResObj and ResObjManager: requests, merging, deferred calls, cancellation, presenting and the
// release queues, over a real service reading real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/base/data.h"
#include "engine/base/director.h"
#include "resource/mem_tool.h"
#include "resource/res_load_info.h"
#include "tests/resource/resource_test_support.h"
#include "tests/support/log_capture.h"
#include "update/hash_string.h"

namespace {

using resource::MemTool;
using resource::ResLoadInfo;
using resource::ResObj;
using resourcetest::FakeNow;
using resourcetest::RecordingTarget;
using resourcetest::TestRegistry;
using resourcetest::TestRes;

// Fixture with one registry over the service and two small files on disk. The ResObj pointers its
// helpers return belong to the registry and dangle once an update, Remove or DestroyAll has
// destroyed the object, so tests that expect a release look the object up again by name with Get.
class ResObjTest : public ::testing::Test, public resourcetest::ServiceFixture {
 protected:
  ResObjTest() : registry(new TestRegistry) {
    testsupport::writeFile(assets.file("sprite/hero.bin"), "hero-bytes");
    testsupport::writeFile(assets.file("sprite/tree.bin"), "tree");
  }
  // This body runs before the base classes are destroyed, so the registry gives up its objects
  // while the service from ServiceFixture still exists.
  ~ResObjTest() override { registry->release(); }

  // Starts a request and returns without pumping, so a new object is still reading when the caller
  // gets it. The request id, needed for a later cancel, is handed out through `id` when the caller
  // passes one.
  ResObj* Load(const char* name, resource::ResourceProtocol* target, void* user = nullptr,
               unsigned* id = nullptr) {
    ResObj* res = nullptr;
    const unsigned rid = registry->AsyncLoad(name, ResObj::Listner{target, user}, &res);
    if (id) *id = rid;
    return res;
  }
  // Pumps until the object is loaded, which also uses up the target's first notification. The
  // object comes back with a reference count of zero; tests of the release queues must retain it
  // first.
  ResObj* LoadReady(const char* name, RecordingTarget* target) {
    ResObj* res = Load(name, target);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a pointer.
    EXPECT_TRUE(PumpUntil([&] { return res->IsInAir(); }, registry));
    return res;
  }

  TestRegistry* registry;
};

TEST(MemToolTest, MallocGivesATerminatedBlockAndZeroLengthGivesNone) {
  ResLoadInfo info;
  info.data = reinterpret_cast<void*>(0x1);  // stale values are cleared, not freed
  info.size = 9;
  EXPECT_TRUE(MemTool::MallocResLoadInfo(info, 0));
  EXPECT_EQ(info.data, nullptr);
  EXPECT_EQ(info.size, 0);
  // A negative length is handled like zero: the call succeeds and leaves no block.
  EXPECT_TRUE(MemTool::MallocResLoadInfo(info, -3));
  EXPECT_EQ(info.data, nullptr);

  ASSERT_TRUE(MemTool::MallocResLoadInfo(info, 5));
  ASSERT_NE(info.data, nullptr);
  EXPECT_EQ(info.size, 5);
  // Index 5 is one past the reported size: the block holds a zero byte that size does not count.
  EXPECT_EQ(static_cast<char*>(info.data)[5], 0);
  // FreeResLoadInfo goes by the status and leaves the block of a kResLoadFailed result alone, so a
  // status that permits freeing is set first.
  info.status = 0;
  MemTool::FreeResLoadInfo(info);
  EXPECT_EQ(info.data, nullptr);
  EXPECT_EQ(info.size, 0);
}

TEST(MemToolTest, FreeLeavesAFailedResultsBlockAlone) {
  ResLoadInfo info;
  // The block lives on the stack, so an attempt to free it would be an invalid free as well as a
  // failed expectation.
  char block[4] = "abc";
  info.status = resource::kResLoadFailed;
  info.data = block;
  info.size = 3;
  MemTool::FreeResLoadInfo(info);
  EXPECT_EQ(info.data, block);
  EXPECT_EQ(info.size, 3);
}

TEST_F(ResObjTest, ReadPresentsAndTellsTheListenerWithTheBytes) {
  RecordingTarget target;
  int user = 7;
  ResObj* res = Load("sprite/hero.bin", &target, &user);
  ASSERT_NE(res, nullptr);
  // The request itself does not complete the read; the state moves on once the service is pumped
  // below.
  EXPECT_EQ(res->GetState(), ResObj::kReading);
  EXPECT_EQ(res->GetHandle(), update::hashString("sprite/hero.bin", 0));
  ASSERT_TRUE(PumpUntil([&] { return !target.calls.empty(); }, registry));
  EXPECT_EQ(res->GetState(), ResObj::kReady);
  ASSERT_EQ(target.calls.size(), 1u);
  EXPECT_EQ(target.calls[0].res, res);
  EXPECT_EQ(target.calls[0].user, &user);
  EXPECT_EQ(target.calls[0].state, ResObj::kReady);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(res->GetData().data()),
                        res->GetData().size()),
            "hero-bytes");
  EXPECT_EQ(registry->journal.presents, 1);
}

TEST_F(ResObjTest, AMissingFileFailsAndStillTellsTheListener) {
  RecordingTarget target;
  ResObj* res = Load("sprite/missing.bin", &target);
  ASSERT_TRUE(PumpUntil([&] { return !target.calls.empty(); }, registry));
  EXPECT_EQ(res->GetState(), ResObj::kFailed);
  EXPECT_EQ(target.calls[0].state, ResObj::kFailed);
  // A failed read goes straight to the listener without passing through presenting.
  EXPECT_EQ(registry->journal.presents, 0);
}

TEST_F(ResObjTest, RequestForAReadyObjectIsAnsweredAtTheNextUpdateNotDuringTheRequest) {
  RecordingTarget first;
  ResObj* res = LoadReady("sprite/hero.bin", &first);
  RecordingTarget second;
  ResObj* again = Load("sprite/hero.bin", &second);
  EXPECT_EQ(again, res);
  EXPECT_TRUE(second.calls.empty());
  // The object is ready, so no read will come along to trigger the notification; the call is
  // parked in the registry until its update.
  EXPECT_EQ(registry->GetDeferredCallCount(), 1u);
  registry->update(0);
  ASSERT_EQ(second.calls.size(), 1u);
  EXPECT_EQ(second.calls[0].res, res);
  // A second update shows that the deferred call was taken off the list when it was made.
  registry->update(0);
  EXPECT_EQ(second.calls.size(), 1u);
  EXPECT_EQ(registry->journal.presents, 1);  // not presented again
}

TEST_F(ResObjTest, TwoRequestsBeforeTheReadFinishesShareOneReadAndAreCalledInIdOrder) {
  std::vector<int> order;
  RecordingTarget a, b;
  // Both targets append their tag to the same vector, which records the order across the two,
  // something their separate call lists cannot show.
  a.order = b.order = &order;
  a.tag = 1;
  b.tag = 2;
  unsigned id_a = 0, id_b = 0;
  ResObj* ra = Load("sprite/hero.bin", &a, nullptr, &id_a);
  ResObj* rb = Load("sprite/hero.bin", &b, nullptr, &id_b);
  EXPECT_EQ(ra, rb);
  EXPECT_LT(id_a, id_b);
  EXPECT_EQ(ra->GetLoadedListnerCount(), 2u);
  // The second request joined the object's listener list, two entries on line with the count
  // above, while the service still holds a single request for the file.
  EXPECT_EQ(service->GetRequestMapSize(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }, registry));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(registry->journal.presents, 1);
  EXPECT_EQ(registry->GetAllResourceCount(), 1u);
}

TEST_F(ResObjTest, CancellingOneOfTwoListenersWhileReadingCallsOnlyTheOther) {
  RecordingTarget a, b;
  unsigned id_a = 0;
  ResObj* res = Load("sprite/hero.bin", &a, nullptr, &id_a);
  Load("sprite/hero.bin", &b);
  // The id picks out one request. The read goes on, because the other listener still waits for it.
  registry->CancelAsyncLoad(res, id_a);
  ASSERT_TRUE(PumpUntil([&] { return !b.calls.empty(); }, registry));
  // A few more frames give a wrongly kept call to the first target, or a repeated one to the
  // second, time to show up.
  Frames(3, registry);
  EXPECT_TRUE(a.calls.empty());
  EXPECT_EQ(b.calls.size(), 1u);
}

TEST_F(ResObjTest, CancellingAPendingDeferredCallSuppressesIt) {
  RecordingTarget first;
  ResObj* res = LoadReady("sprite/hero.bin", &first);
  RecordingTarget second, third;
  unsigned id2 = 0;
  Load("sprite/hero.bin", &second, nullptr, &id2);
  // A third request on the same object shows that the cancel takes out the call with its id and
  // not the others pending for that object.
  Load("sprite/hero.bin", &third);
  registry->CancelAsyncLoad(res, id2);
  registry->update(0);
  EXPECT_TRUE(second.calls.empty());
  EXPECT_EQ(third.calls.size(), 1u);
}

// A party whose callback makes another party go away cancels that one's request; the other
// was called all the same (the cancel did not reach a call already taken for the pass), after
// its owner had gone.
struct CancellingTarget : resource::ResourceProtocol {
  // Runs in the middle of the registry's pass over its calls, so the cancel has to take effect on
  // a pass already under way.
  void setResource(ResObj* res, void*) override {
    ++calls;
    registry->CancelAsyncLoad(res, victim_id);
  }
  resource::ResObjManager* registry = nullptr;
  // Filled in after this target's own request was made, since the victim asks second. That is
  // early enough: neither route calls a listener before the test starts pumping.
  unsigned victim_id = 0;
  int calls = 0;
};

TEST_F(ResObjTest, ACallCancelledFromAnEarlierCallOfTheSameUpdateIsNotMade) {
  RecordingTarget first;
  ResObj* res = LoadReady("sprite/hero.bin", &first);
  // Deferred calls (the object is ready) and a read's notification (it is not).
  for (bool ready : {true, false}) {
    SCOPED_TRACE(ready ? "deferred" : "notified");
    // Unloading puts the object back to not loaded, so the same three requests now start a read
    // and are answered by its notification instead of by deferred calls.
    if (!ready) res->Unload();
    CancellingTarget canceller;
    canceller.registry = registry;
    // The third target comes after the victim in id order; once it has been called, the pass has
    // gone beyond the victim's place.
    RecordingTarget victim, later;
    Load("sprite/hero.bin", &canceller);
    Load("sprite/hero.bin", &victim, nullptr, &canceller.victim_id);
    Load("sprite/hero.bin", &later);
    ASSERT_TRUE(PumpUntil([&] { return !later.calls.empty(); }, registry));
    Frames(2, registry);
    EXPECT_EQ(canceller.calls, 1);
    EXPECT_TRUE(victim.calls.empty());
    EXPECT_EQ(later.calls.size(), 1u);
  }
}

TEST_F(ResObjTest, ListenerAddedDuringNotificationWaitsForTheNextOne) {
  // A target that asks for the object again from inside its own notification.
  struct Reentrant : resource::ResourceProtocol {
    TestRegistry* registry;
    RecordingTarget inner;
    int calls = 0;
    void setResource(ResObj*, void*) override {
      ++calls;
      ResObj* out = nullptr;
      // The object is already loaded at this point, so the request becomes a deferred call.
      // Calling the new listener directly would nest one notification inside another.
      registry->AsyncLoad("sprite/tree.bin", ResObj::Listner{&inner, nullptr}, &out);
    }
  } reentrant;
  reentrant.registry = registry;
  Load("sprite/tree.bin", &reentrant);
  // The registry is left out of the pumping here on purpose: its update would make the deferred
  // call before the next line could check that it is still waiting.
  ASSERT_TRUE(PumpUntil([&] { return reentrant.calls == 1; }));
  EXPECT_TRUE(reentrant.inner.calls.empty());  // deferred: not called from inside the call
  registry->update(0);
  EXPECT_EQ(reentrant.inner.calls.size(), 1u);
  EXPECT_EQ(reentrant.calls, 1);
}

TEST_F(ResObjTest, AsyncPresentFeedsBytesWithoutReadingStorage) {
  RecordingTarget target;
  const std::string bytes = "in-memory";
  engine::Data data(bytes.data(), bytes.size());
  ResObj* res = nullptr;
  // With the bytes supplied by the caller, loading, presenting and the listener's call all happen
  // before this returns. Compare a request for an object that is already ready, which waits for
  // the next update.
  registry->AsyncPresent(&data, "sprite/not-on-disk.bin", ResObj::Listner{&target, nullptr}, &res);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->GetState(), ResObj::kReady);
  EXPECT_EQ(service->GetRequestMapSize(), 0u);  // nothing asked of the service
  ASSERT_EQ(target.calls.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(res->GetData().data()),
                        res->GetData().size()),
            bytes);
}

TEST_F(ResObjTest, AsynchronousPresentingWaitsForTheKindToComplete) {
  // Makes the test registry's objects present in the background, so a finished read stops at
  // kPresenting and the listener is held back.
  registry->present_async = true;
  RecordingTarget target;
  ResObj* res = Load("sprite/hero.bin", &target);
  ASSERT_TRUE(PumpUntil([&] { return res->GetState() == ResObj::kPresenting; }, registry));
  EXPECT_EQ(registry->journal.present_asyncs, 1);
  EXPECT_TRUE(target.calls.empty());
  // The test now plays the part of the kind finishing its work. The state is set before
  // NotifyLoadFinish because the listener is told the state the object has at that moment, checked
  // below as kReady.
  res->SetPresentAsync(false);
  res->SetState(ResObj::kReady);
  res->NotifyLoadFinish();
  ASSERT_EQ(target.calls.size(), 1u);
  EXPECT_EQ(target.calls[0].state, ResObj::kReady);

  // Unloading while presenting aborts the kind's work.
  RecordingTarget other;
  ResObj* second = Load("sprite/tree.bin", &other);
  ASSERT_TRUE(PumpUntil([&] { return second->GetState() == ResObj::kPresenting; }, registry));
  second->Unload();
  EXPECT_EQ(second->GetState(), ResObj::kNotLoaded);
  EXPECT_EQ(registry->journal.aborts, 1);
  EXPECT_TRUE(other.calls.empty());
}

TEST_F(ResObjTest, UnloadWhileReadingWithdrawsTheReadAndDropsTheLateResult) {
  testsupport::LogCapture log;
  RecordingTarget target;
  ResObj* res = Load("sprite/hero.bin", &target);
  res->Unload();
  EXPECT_EQ(res->GetState(), ResObj::kNotLoaded);
  EXPECT_EQ(service->GetRequestMapSize(), 0u);
  // The object can go away at once; the service never calls back into it.
  registry->Remove("sprite/hero.bin");
  // Many frames are run so that a result already on its way could arrive. The object is gone by
  // then, so a result delivered to it would touch freed memory.
  Frames(50, registry);
  EXPECT_TRUE(target.calls.empty());
  // A result reaching an object that is no longer reading is logged under this method's name, so a
  // silent log shows that none was delivered.
  EXPECT_FALSE(log.mentions("_OnAsyncPrepareFinish"));
}

TEST_F(ResObjTest, SyncLoadAbortsAPendingReadAndPresentsReadBytes) {
  RecordingTarget target;
  ResObj* res = Load("sprite/hero.bin", &target);
  // The pending read is withdrawn and not replaced by a blocking one: without bytes in hand the
  // object ends up not loaded.
  res->SyncLoad();
  EXPECT_EQ(res->GetState(), ResObj::kNotLoaded);

  const char bytes[] = "abc";
  // Supplies the bytes directly and so puts the object in the read state, from which SyncLoad can
  // present. The length 3 leaves out the literal's terminator.
  res->SetAsEmbeded(bytes, 3);
  // Set so that the last check can show SyncLoad switching it off: a synchronous load has to be
  // ready on return.
  res->SetPresentAsync(true);
  res->SyncLoad();
  EXPECT_EQ(res->GetState(), ResObj::kReady);
  EXPECT_FALSE(res->IsPresentAsync());
}

TEST_F(ResObjTest, ResultInAWrongStateIsLoggedAndIgnored) {
  testsupport::LogCapture log;
  ResObj* res = registry->Create("sprite/x.bin", update::hashString("sprite/x.bin", 0));
  ResLoadInfo info;
  ASSERT_TRUE(MemTool::MallocResLoadInfo(info, 4));
  // Called directly on an object that has no read running, to stand for a result nobody asked for.
  res->_OnAsyncPrepareFinish(1, info);
  EXPECT_TRUE(log.contains(
      "ResObj::_OnAsyncPrepareFinish "
      "\xd4\xda\xb4\xed\xce\xf3\xb5\xc4\xd7\xb4\xcc\xac\xb5\xf7\xd3\xc3! 0"));
  EXPECT_EQ(res->GetState(), ResObj::kNotLoaded);
  EXPECT_NE(info.data, nullptr);  // not taken over
  // The object refused the result, so the block still belongs to the caller, who has to free it.
  MemTool::FreeResLoadInfo(info);
}

TEST_F(ResObjTest, ReloadIsRefusedInKeepModeAndRereadsOtherwise) {
  RecordingTarget target;
  ResObj* res = LoadReady("sprite/hero.bin", &target);
  res->SetReleaseMode(ResObj::kReleaseKeep);
  // The refusal comes before anything is unloaded: the object stays ready and its bytes are not
  // read again.
  EXPECT_FALSE(registry->Reload("sprite/hero.bin"));
  EXPECT_EQ(res->GetState(), ResObj::kReady);
  res->SetReleaseMode(ResObj::kReleaseDelayed);
  EXPECT_TRUE(registry->Reload("sprite/hero.bin"));
  EXPECT_EQ(res->GetState(), ResObj::kReading);
  ASSERT_TRUE(PumpUntil([&] { return res->GetState() == ResObj::kReady; }, registry));
  // One present from the first load and one from the reload; the refused attempt added none.
  EXPECT_EQ(registry->journal.presents, 2);
}

// ---- reference counting and the release queues ----

TEST_F(ResObjTest, ReleaseAtZeroIsReportedAndIgnored) {
  // A created object starts with a reference count of zero, so the release below has no matching
  // retain.
  ResObj* res = registry->Create("sprite/x.bin", 1);
  // The message is printed to standard output, so it is caught there and not through LogCapture.
  testing::internal::CaptureStdout();
  res->release();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error occur, a obj reference already zero try release!"), std::string::npos);
  EXPECT_EQ(res->GetReferenceCount(), 0);
  // An ignored release must not queue the object either, or a later update would free it. The
  // sizes are unsigned, so a sum of zero means both queues are empty.
  EXPECT_EQ(registry->GetFastReleaseQueueSize() + registry->GetTimedReleaseQueueSize(), 0u);
}

TEST_F(ResObjTest, TimedReleaseFreesOnlyOnceTheDelayHasPassed) {
  RecordingTarget target;
  ResObj* res = LoadReady("sprite/hero.bin", &target);
  // Objects are queued when a release brings the count down to zero, so the test needs a reference
  // to give back.
  res->retain();
  FakeNow() = 5000;
  res->release();
  // The release time is the clock plus 200: 5000 + 200 = 5200.
  EXPECT_EQ(res->GetReleaseTime(), 5200u);
  registry->update(0);  // now 5000 < 5200
  EXPECT_NE(registry->Get("sprite/hero.bin"), nullptr);
  FakeNow() = 6000;
  registry->update(0);
  EXPECT_EQ(registry->Get("sprite/hero.bin"), nullptr);
  EXPECT_EQ(registry->journal.destroyed, (std::vector<std::string>{"sprite/hero.bin"}));
  EXPECT_EQ(registry->journal.depresents, (std::vector<bool>{true}));  // unloaded first
  EXPECT_EQ(registry->GetTimedReleaseQueueSize(), 0u);
}

TEST_F(ResObjTest, RetainingBeforeTheTimedReleaseKeepsTheObject) {
  RecordingTarget target;
  ResObj* res = LoadReady("sprite/hero.bin", &target);
  FakeNow() = 5000;
  res->retain();
  res->release();  // entry at 5200
  // The entry at 5200 stays in the queue; the update at 6000 finds it due, sees the object in use
  // and drops the entry without freeing.
  res->retain();   // a new user before it is due
  FakeNow() = 6000;
  registry->update(0);
  EXPECT_NE(registry->Get("sprite/hero.bin"), nullptr);  // still in use
  res->release();  // entry at 6200; the 5200 one is gone
  EXPECT_EQ(res->GetReleaseTime(), 6200u);
  registry->update(0);
  EXPECT_NE(registry->Get("sprite/hero.bin"), nullptr);
  FakeNow() = 7000;
  registry->update(0);
  EXPECT_EQ(registry->Get("sprite/hero.bin"), nullptr);
}

// retain() does not withdraw an entry already queued, so one object can have several. A due entry
// frees the object only if it is not older than the object's latest release time: 5200 is older
// than 6200 and is dropped, while the 6200 entry matches and frees at 7000.
TEST_F(ResObjTest, OlderQueueEntryPassesByAnObjectReleasedAgainLater) {
  RecordingTarget target;
  ResObj* res = LoadReady("sprite/hero.bin", &target);
  FakeNow() = 5000;
  res->retain();
  res->release();  // entry 5200
  res->retain();
  FakeNow() = 6000;
  res->release();  // entry 6200; the object's release time is now 6200
  EXPECT_EQ(registry->GetTimedReleaseQueueSize(), 2u);
  registry->update(0);  // the 5200 entry is due but older than the release time
  EXPECT_NE(registry->Get("sprite/hero.bin"), nullptr);
  EXPECT_EQ(registry->GetTimedReleaseQueueSize(), 1u);
  FakeNow() = 7000;
  registry->update(0);
  EXPECT_EQ(registry->Get("sprite/hero.bin"), nullptr);
}

// The clock stands still between the two releases, so both would get 5200. The second is moved on
// by 10 to 5210, which keeps the entries distinguishable: with equal times both would match the
// release time and the object would be freed twice.
TEST_F(ResObjTest, ReleasedRetainedAndReleasedWithinOneSecondGetsTAndTPlusTen) {
  RecordingTarget target;
  ResObj* res = LoadReady("sprite/hero.bin", &target);
  FakeNow() = 5000;
  res->retain();
  res->release();
  EXPECT_EQ(res->GetReleaseTime(), 5200u);
  res->retain();
  res->release();
  EXPECT_EQ(res->GetReleaseTime(), 5210u);
  FakeNow() = 6000;
  registry->update(0);  // first entry passes it by, the second frees it
  EXPECT_EQ(registry->Get("sprite/hero.bin"), nullptr);
  EXPECT_EQ(registry->journal.destroyed.size(), 1u);
  EXPECT_EQ(registry->GetTimedReleaseQueueSize(), 0u);
}

TEST_F(ResObjTest, ReleaseModesSoonAndKeep) {
  RecordingTarget target;
  ResObj* soon = LoadReady("sprite/hero.bin", &target);
  ResObj* keep = LoadReady("sprite/tree.bin", &target);
  soon->SetReleaseMode(ResObj::kReleaseSoon);
  keep->SetReleaseMode(ResObj::kReleaseKeep);
  soon->retain();
  soon->release();
  keep->retain();
  keep->release();
  EXPECT_EQ(registry->GetFastReleaseQueueSize(), 1u);
  EXPECT_EQ(registry->GetTimedReleaseQueueSize(), 0u);
  // The clock has not moved since the release: the fast queue is emptied at the next update
  // without any delay.
  registry->update(0);
  EXPECT_EQ(registry->Get("sprite/hero.bin"), nullptr);
  // Neither a clock far ahead nor a recycle touches the object in keep mode, because its release
  // put it in no queue.
  FakeNow() = 1000000;
  registry->RecycleRes();
  registry->update(0);
  EXPECT_NE(registry->Get("sprite/tree.bin"), nullptr);
}

TEST_F(ResObjTest, EmbeddedObjectFreedWhileReadyIsOnlyDepresentedAndKeepsItsBytes) {
  ResObj* res = registry->Create("sprite/emb.bin", update::hashString("sprite/emb.bin", 0));
  const char bytes[] = "embedded!";
  res->SetAsEmbeded(bytes, 9);
  EXPECT_EQ(res->GetState(), ResObj::kRead);
  RecordingTarget target;
  Load("sprite/emb.bin", &target);  // state 2: presented at once, no read
  EXPECT_EQ(res->GetState(), ResObj::kReady);
  EXPECT_EQ(service->GetRequestMapSize(), 0u);
  ASSERT_EQ(target.calls.size(), 1u);
  res->SetReleaseMode(ResObj::kReleaseSoon);
  res->retain();
  res->release();
  registry->update(0);
  // False marks a depresent without an unload, where an object read from a file records true. The
  // embedded bytes are still there when the object is destroyed, which the recorded size of 9
  // confirms.
  EXPECT_EQ(registry->journal.depresents, (std::vector<bool>{false}));
  ASSERT_EQ(registry->journal.destroyed_sizes.size(), 1u);
  EXPECT_EQ(registry->journal.destroyed_sizes[0], 9u);
}

TEST_F(ResObjTest, RecycleResFreesEverythingFreeableAtOnce) {
  RecordingTarget target;
  ResObj* a = LoadReady("sprite/hero.bin", &target);
  ResObj* b = LoadReady("sprite/tree.bin", &target);
  FakeNow() = 5000;
  a->retain();
  a->release();
  b->retain();
  b->release();
  b->retain();  // back in use: must survive
  registry->RecycleRes();  // no time has passed
  EXPECT_EQ(registry->Get("sprite/hero.bin"), nullptr);
  EXPECT_NE(registry->Get("sprite/tree.bin"), nullptr);
  // The entry of the object in use is dropped as well, so its next release has to queue it anew.
  EXPECT_EQ(registry->GetTimedReleaseQueueSize(), 0u);
  b->release();
}

// Regression: a timed entry kept a raw pointer to an object that was removed in the meantime,
// and the later update freed it a second time.
TEST_F(ResObjTest, RemovedObjectsQueueEntriesAndDeferredCallsAreDropped) {
  RecordingTarget target;
  ResObj* res = LoadReady("sprite/hero.bin", &target);
  FakeNow() = 5000;
  res->retain();
  res->release();
  RecordingTarget late;
  Load("sprite/hero.bin", &late);  // deferred call pending
  registry->Remove("sprite/hero.bin");
  // Well past the removed object's release time of 5200, so an entry left behind would be due in
  // this update.
  FakeNow() = 9000;
  registry->update(0);
  EXPECT_TRUE(late.calls.empty());
  // The one destruction is the one made by Remove; the update adds no second.
  EXPECT_EQ(registry->journal.destroyed.size(), 1u);
}

TEST_F(ResObjTest, DumpResLogsTheHeaderAndEveryName) {
  RecordingTarget target;
  LoadReady("sprite/hero.bin", &target);
  // Capturing starts after the load, so the name found below comes from the dump and not from
  // messages logged while loading.
  testsupport::LogCapture log;
  registry->dumpRes();
  EXPECT_TRUE(log.contains("******************dump resource***************"));
  EXPECT_TRUE(log.contains("sprite/hero.bin"));
}

TEST_F(ResObjTest, DestroyAllUnloadsAndDestroysEveryObject) {
  RecordingTarget target;
  LoadReady("sprite/hero.bin", &target);
  // Covers an object with a read still under way beside one that is ready.
  Load("sprite/tree.bin", &target);  // still reading
  registry->DestroyAll();
  EXPECT_EQ(registry->GetAllResourceCount(), 0u);
  EXPECT_EQ(registry->journal.destroyed.size(), 2u);
  // Gives the outstanding read time to finish after its object has been destroyed.
  Frames(20, registry);
  EXPECT_EQ(service->GetRequestMapSize(), 0u);
}

// A script held a resource past the end of the run: releasing it after the director's
// tear-down asked the director for the time and so built a new director (and view) on the
// way out.
TEST_F(ResObjTest, ReleaseAfterTheDirectorsTearDownBuildsNoDirector) {
  RecordingTarget target;
  ResObj* res = LoadReady("sprite/hero.bin", &target);
  res->retain();
  // Delayed mode is what makes release() ask for the time; the other modes would not exercise the
  // clock.
  res->SetReleaseMode(ResObj::kReleaseDelayed);
  resource::ResObjManager::SetClock(nullptr);  // the director's clock
  // Makes sure there is a director to destroy, so that the state tested is the one after a
  // tear-down and not before a first use.
  engine::Director::getInstance();
  engine::Director::destroyInstance();
  ASSERT_FALSE(engine::Director::hasInstance());
  testsupport::LogCapture log;
  res->release();
  EXPECT_FALSE(engine::Director::hasInstance());
  // Without a director to give the time, the object is still queued as usual and not lost.
  EXPECT_EQ(registry->GetTimedReleaseQueueSize(), 1u);
  EXPECT_TRUE(log.lines().empty());
  registry->update(0);  // a late update builds nothing either
  EXPECT_FALSE(engine::Director::hasInstance());
  service->Stop();  // its scheduler went with the director
  EXPECT_FALSE(engine::Director::hasInstance());
}

TEST_F(ResObjTest, CountersStartAtOne) {
  EXPECT_EQ(registry->GetNextRequestId(), 1u);
  EXPECT_EQ(registry->GetNextResourceHandle(), 1u);
  // Request ids and resource handles count separately: the handle taken in between did not use up
  // a request id.
  EXPECT_EQ(registry->GetNextRequestId(), 2u);
}

}  // namespace
