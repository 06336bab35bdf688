#include "world/aoi/array_sap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/log_capture.h"
#include "world/aoi/encode_float.h"

namespace {

using world::AABB;
using world::SweepAndPrune::ArraySAP;
using world::SweepAndPrune::EncodeFloat;
using world::SweepAndPrune::SAPCommonListner;

AABB Box(float x0, float y0, float x1, float y1, float z0 = 0.0f, float z1 = 0.0f) {
  return AABB({x0, y0, z0}, {x1, y1, z1});
}

std::pair<std::uint32_t, std::uint32_t> Ordered(std::uint32_t a, std::uint32_t b) {
  return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

// Records every event; keeps the set of pairs reported alive and fails on a second create or a
// delete of a pair that is not alive. Each created pair gets a distinct user data value, which
// must come back with its delete.
class Recorder : public SAPCommonListner {
 public:
  struct Event {
    bool created;
    std::uint32_t user0;
    std::uint32_t user1;
  };

  void* OnPairCreate(std::uint32_t u0, std::uint32_t u1) override {
    events.push_back({true, u0, u1});
    const auto key = Ordered(u0, u1);
    EXPECT_EQ(alive.count(key), 0u) << "created twice: " << u0 << "," << u1;
    void* data = reinterpret_cast<void*>(std::uintptr_t(++next_data));
    alive[key] = data;
    return data;
  }
  void OnPairDelete(std::uint32_t u0, std::uint32_t u1, void* data) override {
    events.push_back({false, u0, u1});
    auto it = alive.find(Ordered(u0, u1));
    if (it == alive.end()) {
      ADD_FAILURE() << "deleted without being created: " << u0 << "," << u1;
      return;
    }
    EXPECT_EQ(it->second, data) << "user data of " << u0 << "," << u1;
    alive.erase(it);
  }

  std::vector<Event> events;
  std::map<std::pair<std::uint32_t, std::uint32_t>, void*> alive;
  std::uintptr_t next_data = 0;
};

class ArraySAPTest : public ::testing::Test {
 protected:
  ArraySAPTest() { sap.SetCommonListner(&rec); }

  // Commits and hands back the events of that commit.
  std::vector<Recorder::Event> Commit() {
    rec.events.clear();
    sap.DumpPairs();
    return rec.events;
  }
  std::uint32_t Add(std::uint32_t user, const AABB& box, std::uint16_t group = 1,
                    std::uint16_t mask = 1) {
    return sap.AddObject(user, box, group, mask);
  }

  Recorder rec;
  ArraySAP sap;
};

TEST(EncodeFloat, UnsignedKeyOrderIsFloatOrder) {
  const float values[] = {-std::numeric_limits<float>::infinity(),
                          -1e30f,
                          -5.0f,
                          -1.0f,
                          -1e-30f,
                          -0.0f,
                          0.0f,
                          1e-30f,
                          0.001f,
                          1.0f,
                          3.0f,
                          1e30f,
                          std::numeric_limits<float>::infinity()};
  for (std::size_t i = 0; i + 1 < sizeof values / sizeof values[0]; ++i) {
    EXPECT_LT(EncodeFloat(values[i]), EncodeFloat(values[i + 1]))
        << values[i] << " vs " << values[i + 1];
  }
  EXPECT_EQ(EncodeFloat(0.0f), 0x80000000u);
  EXPECT_EQ(EncodeFloat(-0.0f), 0x7FFFFFFFu);
}

TEST(Bitset, OutOfRangeBitsAreIgnoredAndReadFalse) {
  world::SweepAndPrune::Bitset bits(40);
  bits.Set(0, true);
  bits.Set(33, true);
  bits.Set(40, true);  // past the end
  bits.Set(1u << 20, true);
  EXPECT_TRUE(bits.Test(0));
  EXPECT_TRUE(bits.Test(33));
  EXPECT_FALSE(bits.Test(32));
  EXPECT_FALSE(bits.Test(40));
  EXPECT_FALSE(bits.Test(1u << 20));
  bits.Set(33, false);
  EXPECT_FALSE(bits.Test(33));
  bits.Reset();
  EXPECT_FALSE(bits.Test(0));
}

TEST_F(ArraySAPTest, TouchingBoxesOverlapWhetherCreatedOrMovedIntoContact) {
  // Created touching: 10 is both a's maximum and b's minimum on x.
  const std::uint32_t a = Add(1, Box(0, 0, 10, 10));
  const std::uint32_t b = Add(2, Box(10, 0, 20, 10));
  ASSERT_EQ(Commit().size(), 1u);

  // Apart, then a's maximum moves up to exactly b's minimum.
  sap.UpdateObject(b, Box(30, 0, 40, 10));
  ASSERT_EQ(Commit().size(), 1u);
  sap.UpdateObject(a, Box(20, 0, 30, 10));
  auto ev = Commit();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].created);

  // a's maximum moves down again to exactly b's minimum from inside: still touching, no event.
  sap.UpdateObject(a, Box(20, 0, 35, 10));
  EXPECT_TRUE(Commit().empty());
  sap.UpdateObject(a, Box(20, 0, 30, 10));
  EXPECT_TRUE(Commit().empty());
  // b's minimum moves down onto a and back to the touching point: still nothing.
  sap.UpdateObject(b, Box(25, 0, 40, 10));
  sap.UpdateObject(b, Box(30, 0, 40, 10));
  EXPECT_TRUE(Commit().empty());
  // One step further apart ends it.
  sap.UpdateObject(b, Box(30.5f, 0, 40, 10));
  ev = Commit();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_FALSE(ev[0].created);
}

TEST_F(ArraySAPTest, BoxAddedAndRemovedBeforeCommitLeavesNoTraceAndItsHandleIsReused) {
  Add(1, Box(0, 0, 10, 10));
  ASSERT_EQ(Commit().size(), 0u);
  const std::uint32_t h = Add(2, Box(0, 0, 10, 10));
  sap.RemoveObject(h);
  EXPECT_TRUE(Commit().empty());
  EXPECT_EQ(sap.GetNbPairs(), 0u);
  EXPECT_EQ(Add(3, Box(50, 50, 60, 60)), h);
  EXPECT_TRUE(Commit().empty());
}

TEST_F(ArraySAPTest, BoxMovedBeforeCommitIsInsertedWhereItWasLastPut) {
  Add(1, Box(0, 0, 10, 10));
  Add(2, Box(100, 100, 110, 110));
  const std::uint32_t c = Add(3, Box(200, 200, 210, 210));
  sap.UpdateObject(c, Box(105, 105, 120, 120));
  const auto ev = Commit();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(Ordered(ev[0].user0, ev[0].user1), Ordered(2, 3));
}

TEST_F(ArraySAPTest, LeavingAndComingBackBetweenTwoCommitsMakesNoEvents) {
  const std::uint32_t viewer = Add(0, Box(0, 0, 100, 100));
  const std::uint32_t obj = Add(7, Box(50, 50, 60, 60));
  ASSERT_EQ(Commit().size(), 1u);

  // A reported pair that stops and starts again stays reported.
  sap.UpdateObject(viewer, Box(200, 200, 300, 300));
  sap.UpdateObject(viewer, Box(0, 0, 100, 100));
  EXPECT_TRUE(Commit().empty());
  EXPECT_EQ(rec.alive.size(), 1u);

  // A new pair that starts and stops before the commit is never reported.
  sap.UpdateObject(obj, Box(500, 500, 510, 510));
  ASSERT_EQ(Commit().size(), 1u);
  sap.UpdateObject(obj, Box(50, 50, 60, 60));
  sap.UpdateObject(obj, Box(500, 500, 510, 510));
  EXPECT_TRUE(Commit().empty());
  EXPECT_EQ(sap.GetNbPairs(), 0u);
}

TEST_F(ArraySAPTest, CreationEventsOfOneCommitComeInAscendingPairKeyOrder) {
  // Boxes in falling x order and a chain of overlaps, so that box pruning finds the pairs in
  // an order other than their keys'; user id = 100 + handle.
  std::vector<std::uint32_t> handles;
  for (std::uint32_t i = 0; i < 12; ++i) {
    const float x = float(1000 - 30 * i);
    handles.push_back(Add(100 + i, Box(x, float(i % 3), x + 65, 10)));
  }
  sap.UpdateObject(handles[3], Box(-40, 0, 1100, 10));  // pairs with everything
  const auto ev = Commit();
  ASSERT_GT(ev.size(), 12u);
  std::uint32_t previous = 0;
  for (const auto& e : ev) {
    ASSERT_TRUE(e.created);
    const auto hs = Ordered(e.user0 - 100, e.user1 - 100);
    const std::uint32_t key = (hs.first << 16) | hs.second;
    EXPECT_GT(key, previous) << "pair " << hs.first << "," << hs.second;
    previous = key;
  }
}

TEST_F(ArraySAPTest, GroupAndMaskDecideWhoMayPair) {
  struct Case {
    std::uint16_t group_a, mask_a, group_b, mask_b;
    bool pairs;
  };
  const Case cases[] = {
      {4, 8, 8, 4, true},      // camera viewer and map object
      {8, 4, 8, 4, false},     // two map objects
      {16, 32, 8, 4, false},   // main-role viewer and map object
      {16, 32, 32, 16, true},  // main-role viewer and zone
      {3, 1, 1, 2, true},      // any common bit both ways
      {1, 1, 2, 2, false},
      {1, 2, 1, 2, false},  // a's mask meets b's group but not the other way
  };
  for (const Case& c : cases) {
    ArraySAP s;
    Recorder r;
    s.SetCommonListner(&r);
    s.AddObject(1, Box(0, 0, 10, 10), c.group_a, c.mask_a);
    const std::uint32_t b = s.AddObject(2, Box(50, 0, 60, 10), c.group_b, c.mask_b);
    s.DumpPairs();
    s.UpdateObject(b, Box(5, 0, 15, 10));                  // by a move
    s.AddObject(3, Box(2, 2, 8, 8), c.group_b, c.mask_b);  // by box pruning
    s.DumpPairs();
    const std::size_t expected = c.pairs ? 1 : 0;
    EXPECT_EQ(r.alive.count({1, 2}), expected)
        << c.group_a << "/" << c.mask_a << " with " << c.group_b << "/" << c.mask_b;
    EXPECT_EQ(r.alive.count({1, 3}), expected)
        << c.group_a << "/" << c.mask_a << " with " << c.group_b << "/" << c.mask_b;
  }
}

TEST_F(ArraySAPTest, FlatBoxIsAThousandthThick) {
  Add(1, Box(0, 5, 10, 5));  // flat in y (and in z, like every map object)
  Add(2, Box(0, 5.0005f, 10, 6));
  Add(3, Box(0, 5.002f, 10, 6));
  const auto ev = Commit();
  ASSERT_EQ(ev.size(), 2u);  // 1-2 and 2-3, not 1-3
  EXPECT_EQ(rec.alive.count({1, 3}), 0u);
  EXPECT_EQ(rec.alive.count({1, 2}), 1u);
}

TEST_F(ArraySAPTest, NegativeCoordinatesOrderBelowPositiveOnes) {
  const std::uint32_t a = Add(1, Box(-6, 0, -4, 10));
  Add(2, Box(3, 0, 4, 10));
  EXPECT_TRUE(Commit().empty());
  sap.UpdateObject(a, Box(-6, 0, 3.5f, 10));
  EXPECT_EQ(Commit().size(), 1u);
  sap.UpdateObject(a, Box(-6, 0, -0.0f, 10));
  EXPECT_EQ(Commit().size(), 1u);
  EXPECT_TRUE(rec.alive.empty());
}

TEST_F(ArraySAPTest, RemovalReportsOnlyReportedPairsAndFreesTheHandleAtTheCommit) {
  const std::uint32_t a = Add(1, Box(0, 0, 10, 10));
  Add(2, Box(5, 5, 15, 15));
  ASSERT_EQ(Commit().size(), 1u);
  const std::uint32_t c = Add(3, Box(0, 0, 100, 100));  // pending: its pairs are never reported
  sap.DumpPairs();
  sap.UpdateObject(a, Box(1, 1, 11, 11));
  const std::uint32_t d = Add(4, Box(500, 500, 510, 510));
  sap.UpdateObject(d, Box(0, 0, 10, 10));
  sap.RemoveObject(a);
  sap.RemoveObject(a);  // a second removal changes nothing
  // Before the commit the handle is still taken.
  const std::uint32_t e = Add(5, Box(900, 900, 901, 901));
  EXPECT_NE(e, a);
  const auto ev = Commit();
  // a had reported pairs with 2 and 3; d, still pending, never pairs with a; d pairs with 2, 3.
  std::size_t deletes = 0;
  for (const auto& x : ev) {
    if (!x.created) {
      ++deletes;
      EXPECT_TRUE(x.user0 == 1 || x.user1 == 1);
    }
  }
  EXPECT_EQ(deletes, 2u);
  EXPECT_EQ(rec.alive.size(), 3u);  // 2-3, 2-4, 3-4
  EXPECT_EQ(sap.GetNbPairs(), 3u);
  EXPECT_EQ(Add(6, Box(0, 0, 1, 1)), a);
  (void)c;
}

TEST_F(ArraySAPTest, HandlesBeyondTheLimitAreRefusedAndTheRefusalIsHarmless) {
  testsupport::LogCapture log;
  for (std::uint32_t i = 0; i < ArraySAP::kMaxBoxes; ++i) {
    ASSERT_EQ(Add(i, Box(float(i), 0, float(i) + 0.5f, 1)), i);
  }
  EXPECT_EQ(Add(99, Box(0, 0, 1, 1)), ArraySAP::kInvalidHandle);
  EXPECT_TRUE(log.contains("[aoi] AddObject: 65536 boxes exist already, box 99 not added"));
  sap.UpdateObject(ArraySAP::kInvalidHandle, Box(0, 0, 1, 1));
  sap.RemoveObject(ArraySAP::kInvalidHandle);
  sap.RemoveObject(ArraySAP::kMaxBoxes - 1);
  EXPECT_EQ(Add(100, Box(0, 0, 1, 1)), ArraySAP::kMaxBoxes - 1);
}

// A listener that changes the structure from inside its calls: its changes are kept and
// reported at the next commit, never lost and never reported twice.
class MeddlingRecorder : public Recorder {
 public:
  void* OnPairCreate(std::uint32_t u0, std::uint32_t u1) override {
    void* data = Recorder::OnPairCreate(u0, u1);
    if (!done_create) {
      done_create = true;
      sap->UpdateObject(mover, Box(0, 0, 5, 5));  // onto the viewer
      sap->DumpPairs();                           // nested: does nothing
    }
    return data;
  }
  void OnPairDelete(std::uint32_t u0, std::uint32_t u1, void* data) override {
    Recorder::OnPairDelete(u0, u1, data);
    if (!done_delete) {
      done_delete = true;
      sap->RemoveObject(victim);
      sap->UpdateObject(mover, Box(300, 300, 310, 310));
    }
  }
  ArraySAP* sap = nullptr;
  std::uint32_t mover = 0;
  std::uint32_t victim = 0;
  bool done_create = false;
  bool done_delete = false;
};

TEST(ArraySAPListener, ChangesMadeInsideListenerCallsWaitForTheNextCommit) {
  ArraySAP sap;
  MeddlingRecorder rec;
  rec.sap = &sap;
  sap.SetCommonListner(&rec);
  sap.AddObject(1, Box(0, 0, 100, 100), 1, 1);  // viewer
  sap.AddObject(2, Box(10, 10, 20, 20), 1, 1);  // first to enter
  rec.mover = sap.AddObject(3, Box(500, 500, 510, 510), 1, 1);
  rec.victim = sap.AddObject(4, Box(600, 600, 610, 610), 1, 1);
  sap.DumpPairs();
  EXPECT_EQ(rec.alive.size(), 1u);  // the mover's new pair waits
  sap.DumpPairs();
  EXPECT_EQ(rec.alive.size(), 2u);
  EXPECT_EQ(rec.alive.count({1, 3}), 1u);

  // The viewer leaves everything; the first delete removes the victim and moves the mover.
  sap.UpdateObject(0, Box(1000, 1000, 1100, 1100));
  sap.DumpPairs();
  EXPECT_TRUE(rec.alive.empty());
  sap.UpdateObject(0, Box(250, 250, 700, 700));
  sap.DumpPairs();
  // The victim is gone, the mover is at 300.
  EXPECT_EQ(rec.alive.size(), 1u);
  EXPECT_EQ(rec.alive.count({1, 3}), 1u);
}

// Frames of random moves, creations and removals against an all-pairs check. Coordinates are
// whole numbers so that touching boxes are common; some boxes are flat like map objects.
TEST(ArraySAPRandomized, MatchesAllPairsOverManyFrames) {
  struct Live {
    AABB box;
    std::uint16_t group, mask;
  };
  std::mt19937 rng(20261224);
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto thick = [](AABB b) {
    if (std::fabs(b.max.x - b.min.x) <= 1e-6f) b.max.x = b.min.x + 0.001f;
    if (std::fabs(b.max.y - b.min.y) <= 1e-6f) b.max.y = b.min.y + 0.001f;
    if (std::fabs(b.max.z - b.min.z) <= 1e-6f) b.max.z = b.min.z + 0.001f;
    return b;
  };
  auto random_box = [&]() {
    const float x = float(uni(-200, 200)), y = float(uni(-200, 200));
    const float w = float(uni(0, 40)), h = float(uni(0, 40));
    const bool flat = uni(0, 1) == 0;
    const float z = flat ? 0.0f : float(uni(-3, 3));
    return AABB({x, y, z}, {x + w, y + h, flat ? 0.0f : z + float(uni(0, 3))});
  };
  const std::uint16_t groups[][2] = {{1, 1}, {4, 8}, {8, 4}, {3, 2}};

  ArraySAP sap;
  Recorder rec;
  sap.SetCommonListner(&rec);
  std::map<std::uint32_t, Live> live;  // by handle; user id = handle + 1000 * generation
  std::map<std::uint32_t, std::uint32_t> user_of;
  std::uint32_t generation = 0;

  for (int frame = 0; frame < 400; ++frame) {
    const int ops = uni(1, 40);
    for (int op = 0; op < ops; ++op) {
      const int what = uni(0, 99);
      if (what < 15 || live.empty()) {
        const auto& g = groups[uni(0, 3)];
        const AABB b = random_box();
        const std::uint32_t user = 1000000 * (++generation % 4000);
        const std::uint32_t h = sap.AddObject(user, b, g[0], g[1]);
        ASSERT_NE(h, ArraySAP::kInvalidHandle);
        ASSERT_EQ(live.count(h), 0u) << "handle handed out twice";
        live[h] = {thick(b), g[0], g[1]};
        user_of[h] = user + h;
        // The user id carries the handle so that events can be checked.
        sap.RemoveObject(h);
        const std::uint32_t again = sap.AddObject(user + h, b, g[0], g[1]);
        ASSERT_EQ(again, h);
      } else if (what < 25) {
        auto it = live.begin();
        std::advance(it, uni(0, int(live.size()) - 1));
        sap.RemoveObject(it->first);
        live.erase(it);
      } else {
        auto it = live.begin();
        std::advance(it, uni(0, int(live.size()) - 1));
        AABB b = it->second.box;
        if (uni(0, 9) == 0) {
          b = random_box();  // a jump
        } else {
          const float dx = float(uni(-3, 3)), dy = float(uni(-3, 3));
          b = AABB(b.min + engine::Vec3(dx, dy, 0), b.max + engine::Vec3(dx, dy, 0));
          if (uni(0, 4) == 0) b.max.x = std::max(b.min.x, b.max.x + float(uni(-2, 2)));
        }
        sap.UpdateObject(it->first, b);
        it->second.box = thick(b);
      }
    }
    const std::uint32_t count = sap.DumpPairs();

    std::set<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (auto a = live.begin(); a != live.end(); ++a) {
      for (auto b = std::next(a); b != live.end(); ++b) {
        const Live& p = a->second;
        const Live& q = b->second;
        if (!(p.group & q.mask) || !(p.mask & q.group)) continue;
        const AABB& u = p.box;
        const AABB& v = q.box;
        if (v.max.x >= u.min.x && u.max.x >= v.min.x && v.max.y >= u.min.y && u.max.y >= v.min.y &&
            v.max.z >= u.min.z && u.max.z >= v.min.z) {
          expected.insert(Ordered(user_of[a->first], user_of[b->first]));
        }
      }
    }
    std::set<std::pair<std::uint32_t, std::uint32_t>> reported;
    for (const auto& entry : rec.alive) reported.insert(entry.first);
    ASSERT_EQ(reported, expected) << "frame " << frame;
    ASSERT_EQ(count, expected.size()) << "frame " << frame;
  }
}

}  // namespace
