// ArraySAP beside Bullet's btAxisSweep3 on the same scene: 10,000 boxes on a flat map of
// 6000 x 6000 pixels (sides 20 to 80, z flat as for map objects), 1,000 of them walking up to
// 2 pixels per frame and bouncing off the map edges, a commit every frame. Also the scene built
// in one commit, beside Bullet's one-by-one insertion and its dynamic tree, and a check that
// the reported pair set equals an all-pairs test on the same frames.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "world/aoi/array_sap.h"

namespace {

using world::AABB;
using world::SweepAndPrune::ArraySAP;

constexpr int kBoxes = 10000;
constexpr int kMovers = 1000;
constexpr float kWorld = 6000.0f;

struct Walker {
  float x, y;    // lower corner
  float w, h;    // size
  float vx, vy;  // pixels per frame
};

// The same boxes and the same walk for every side.
struct Scene {
  std::vector<Walker> boxes;

  Scene() {
    std::mt19937 rng(6003);
    std::uniform_real_distribution<float> pos(0.0f, kWorld - 80.0f), side(20.0f, 80.0f),
        speed(-2.0f, 2.0f);
    boxes.resize(kBoxes);
    for (Walker& b : boxes) {
      b.x = pos(rng);
      b.y = pos(rng);
      b.w = side(rng);
      b.h = side(rng);
      b.vx = speed(rng);
      b.vy = speed(rng);
    }
  }
  // Moves the walkers (the first kMovers boxes) one frame.
  void Step() {
    for (int i = 0; i < kMovers; ++i) {
      Walker& b = boxes[std::size_t(i)];
      b.x += b.vx;
      b.y += b.vy;
      if (b.x < 0.0f || b.x + b.w > kWorld) b.vx = -b.vx;
      if (b.y < 0.0f || b.y + b.h > kWorld) b.vy = -b.vy;
    }
  }
  static AABB Box(const Walker& b) { return AABB({b.x, b.y, 0.0f}, {b.x + b.w, b.y + b.h, 0.0f}); }
};

// Keeps the pairs reported alive, keyed by user ids (box indices).
class PairSet : public world::SweepAndPrune::SAPCommonListner {
 public:
  void* OnPairCreate(std::uint32_t u0, std::uint32_t u1) override {
    alive.insert(std::minmax(u0, u1));
    return nullptr;
  }
  void OnPairDelete(std::uint32_t u0, std::uint32_t u1, void*) override {
    alive.erase(std::minmax(u0, u1));
  }
  std::set<std::pair<std::uint32_t, std::uint32_t>> alive;
};

class Counter : public world::SweepAndPrune::SAPCommonListner {
 public:
  void* OnPairCreate(std::uint32_t, std::uint32_t) override {
    ++events;
    return nullptr;
  }
  void OnPairDelete(std::uint32_t, std::uint32_t, void*) override { ++events; }
  std::uint64_t events = 0;
};

struct Ours {
  Scene scene;
  ArraySAP sap;
  std::vector<std::uint32_t> handles;
  Ours(world::SweepAndPrune::SAPCommonListner* listener) {
    sap.SetCommonListner(listener);
    for (int i = 0; i < kBoxes; ++i) {
      handles.push_back(
          sap.AddObject(std::uint32_t(i), Scene::Box(scene.boxes[std::size_t(i)]), 1, 1));
    }
    sap.DumpPairs();
  }
  std::uint32_t Frame() {
    scene.Step();
    for (int i = 0; i < kMovers; ++i) {
      sap.UpdateObject(handles[std::size_t(i)], Scene::Box(scene.boxes[std::size_t(i)]));
    }
    return sap.DumpPairs();
  }
};

btVector3 Min(const Walker& b) { return btVector3(b.x, b.y, 0.0f); }
btVector3 Max(const Walker& b) { return btVector3(b.x + b.w, b.y + b.h, 0.001f); }

struct Bullet {
  Scene scene;
  btAxisSweep3 sweep{btVector3(-100, -100, -1), btVector3(kWorld + 100, kWorld + 100, 1), 16384};
  std::vector<btBroadphaseProxy*> proxies;
  Bullet() {
    for (int i = 0; i < kBoxes; ++i) {
      const Walker& b = scene.boxes[std::size_t(i)];
      proxies.push_back(
          sweep.createProxy(Min(b), Max(b), BOX_SHAPE_PROXYTYPE, nullptr, 1, -1, nullptr));
    }
  }
  int Frame() {
    scene.Step();
    for (int i = 0; i < kMovers; ++i) {
      const Walker& b = scene.boxes[std::size_t(i)];
      sweep.setAabb(proxies[std::size_t(i)], Min(b), Max(b), nullptr);
    }
    sweep.calculateOverlappingPairs(nullptr);
    return sweep.getOverlappingPairCache()->getNumOverlappingPairs();
  }
};

void BM_ArraySAPFrame(benchmark::State& state) {
  static Counter counter;
  static Ours* ours = new Ours(&counter);
  std::uint32_t pairs = 0;
  for (auto _ : state) pairs = ours->Frame();
  state.counters["pairs"] = double(pairs);
}
BENCHMARK(BM_ArraySAPFrame)->Unit(benchmark::kMicrosecond);

void BM_BulletAxisSweep3Frame(benchmark::State& state) {
  static Bullet* bullet = new Bullet();
  int pairs = 0;
  for (auto _ : state) pairs = bullet->Frame();
  state.counters["pairs"] = double(pairs);
}
BENCHMARK(BM_BulletAxisSweep3Frame)->Unit(benchmark::kMicrosecond);

// The scene of 10,000 boxes built in one commit.
void BM_ArraySAPBuildInOneCommit(benchmark::State& state) {
  const Scene scene;
  std::uint32_t pairs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sap = std::make_unique<ArraySAP>();
    Counter counter;
    sap->SetCommonListner(&counter);
    state.ResumeTiming();
    for (int i = 0; i < kBoxes; ++i) {
      sap->AddObject(std::uint32_t(i), Scene::Box(scene.boxes[std::size_t(i)]), 1, 1);
    }
    pairs = sap->DumpPairs();
    state.PauseTiming();
    sap.reset();
    state.ResumeTiming();
  }
  state.counters["pairs"] = double(pairs);
}
BENCHMARK(BM_ArraySAPBuildInOneCommit)->Unit(benchmark::kMillisecond);

// Bullet's broad phases take boxes one by one; the destructor is not part of the build.
template <class Broadphase>
void BuildBullet(benchmark::State& state, Broadphase* (*make)()) {
  const Scene scene;
  int pairs = 0;
  for (auto _ : state) {
    std::unique_ptr<Broadphase> phase(make());
    for (const Walker& b : scene.boxes) {
      phase->createProxy(Min(b), Max(b), BOX_SHAPE_PROXYTYPE, nullptr, 1, -1, nullptr);
    }
    phase->calculateOverlappingPairs(nullptr);
    pairs = phase->getOverlappingPairCache()->getNumOverlappingPairs();
    state.PauseTiming();
    phase.reset();
    state.ResumeTiming();
  }
  state.counters["pairs"] = double(pairs);
}

void BM_BulletAxisSweep3BuildOneByOne(benchmark::State& state) {
  BuildBullet<btAxisSweep3>(state, [] {
    return new btAxisSweep3(btVector3(-100, -100, -1), btVector3(kWorld + 100, kWorld + 100, 1),
                            16384);
  });
}
BENCHMARK(BM_BulletAxisSweep3BuildOneByOne)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BulletDbvtBuild(benchmark::State& state) {
  BuildBullet<btDbvtBroadphase>(state, [] { return new btDbvtBroadphase(); });
}
BENCHMARK(BM_BulletDbvtBuild)->Unit(benchmark::kMillisecond);

// Not a timing: runs 200 frames of the walk and compares the pairs reported alive with an
// all-pairs test every 20th frame. Fails the run on any difference.
void BM_ArraySAPMatchesAllPairs(benchmark::State& state) {
  for (auto _ : state) {
    PairSet set;
    Ours ours(&set);
    int checked = 0;
    for (int frame = 1; frame <= 200; ++frame) {
      const std::uint32_t count = ours.Frame();
      if (frame % 20 != 0) continue;
      std::set<std::pair<std::uint32_t, std::uint32_t>> naive;
      const auto& boxes = ours.scene.boxes;
      for (std::uint32_t i = 0; i < boxes.size(); ++i) {
        const AABB a = Scene::Box(boxes[i]);
        for (std::uint32_t j = i + 1; j < boxes.size(); ++j) {
          const AABB b = Scene::Box(boxes[j]);
          if (b.max.x >= a.min.x && a.max.x >= b.min.x && b.max.y >= a.min.y &&
              a.max.y >= b.min.y) {
            naive.insert({i, j});
          }
        }
      }
      if (naive != set.alive || count != naive.size()) {
        state.SkipWithError("pair set differs from the all-pairs test");
        return;
      }
      ++checked;
      state.counters["pairs"] = double(naive.size());
    }
    state.counters["frames_checked"] = checked;
  }
}
BENCHMARK(BM_ArraySAPMatchesAllPairs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
