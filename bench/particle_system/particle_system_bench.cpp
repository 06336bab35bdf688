// 50 particle systems of 500 live particles each (a box emitter, colour, linear-force and
// rotation affectors, billboards), one frame at 60 fps: the update of every system and the
// billboard vertex generation, beside a plain loop that moves, pushes, turns and colours the
// same number of particles and fills the same 24-byte vertices with rotated corners.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/base/autorelease_pool.h"
#include "engine/renderer/vertex.h"
#include "particle_system/billboard_particle_renderer.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_random.h"
#include "particle_system/particle_system_reader.h"
#include "particle_system/particle_technique.h"

namespace {

using namespace particle_system;

constexpr int kSystems = 50;
constexpr int kParticles = 500;
constexpr float kDt = 1.0f / 60.0f;

// At 300 particles a second living 2 seconds each, emission alone would hold 600 alive, so the
// quota of 500 is the limit that sets the load. Keep it equal to kParticles, or the plain loop no
// longer handles the same number.
const char kScript[] = R"(<ParticleSystem><Technique><particle_quota>500</particle_quota>
  <render type="Billboard"/>
  <Emitter type="Box"><size>40 40 0</size><emission_rate>300</emission_rate>
    <live_time>fixed:2</live_time><velocity>fixed:40</velocity></Emitter>
  <Affector type="Colour"><time_colour_list>0 1 1 0 1|1 1 0 0 0</time_colour_list></Affector>
  <Affector type="LinearForce"><dyn_force>fixed:30</dyn_force></Affector>
  <Affector type="Rotation"><rot_speed>fixed:90</rot_speed></Affector>
</Technique></ParticleSystem>)";

void BM_ParticleSystems(benchmark::State& state) {
  engine::AutoreleasePool pool;
  // Seeded before the parse and the warm-up, so that random draws made there start from the same
  // state on each call.
  ParticleRandom::Seed(1);
  MyParticleSystem* tpl =
      ParticleDataManager::SharedParticleDataMgr()->GetReader()->ParseBuffer(kScript, "bench");
  std::vector<MyParticleSystem*> systems;
  for (int i = 0; i < kSystems; ++i) {
    MyParticleSystem* s = MyParticleSystem::CopyData(tpl, nullptr, 60);
    s->SetCycle(true);
    s->setPosition(float(i * 20), 100.0f);
    // 180 frames are 3 seconds. The quota of 500 can fill after about 1.7 seconds and the first
    // particles expire at 2, so timing starts with expiry and emission already running side by
    // side.
    for (int f = 0; f < 180; ++f) s->update(kDt);  // warm up to a full pool
    systems.push_back(s);
  }
  std::size_t live = 0, indices = 0;
  for (auto _ : state) {
    // Reset on each pass, so after the loop both totals describe one frame of all the systems, not
    // the whole run.
    live = indices = 0;
    for (MyParticleSystem* s : systems) {
      s->update(kDt);
      ParticleTechnique* t = s->GetTechnique(0);
      // The unchecked cast holds only while the script's render type is Billboard; another type
      // there needs another class here.
      auto* r = static_cast<BillboardParticleRenderer*>(t->GetRender());
      indices += r->FillVertices(t->GetActiveParticles());
      live += t->GetNumActiveParticles();
    }
    benchmark::DoNotOptimize(indices);
  }
  state.counters["live"] = double(live);
  // Takes the live count of the last frame as typical of every iteration; kIsRate then divides the
  // product by the elapsed time.
  state.counters["particles/s"] =
      benchmark::Counter(double(live) * double(state.iterations()), benchmark::Counter::kIsRate);
  // The pool is emptied while the data manager still exists, and only then is the manager purged.
  pool.clear();
  ParticleDataManager::PurgeParticleDataMgr();
}
BENCHMARK(BM_ParticleSystems)->Unit(benchmark::kMicrosecond);

// The plain loop: the same steps written straight, no pools, lists or virtual calls.
struct Plain {
  float x, y, z, vx, vy, vz, life, total, rot;
  float r, g, b, a;
};

void BM_PlainLoop(benchmark::State& state) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<Plain> ps(kSystems * kParticles);
  // Random remaining lives between 0 and 2 seconds spread the respawns over the frames instead of
  // bunching them into one. The values follow the field order of Plain, so reordering its fields
  // breaks this line without a compile error.
  for (auto& p : ps) p = Plain{u(rng) * 40, u(rng) * 40, 0, 40, 0, 0, 2 * u(rng), 2, 0, 1, 1, 0, 1};
  std::vector<engine::V3F_C4B_T2F> vertices(ps.size() * 4);
  for (auto _ : state) {
    engine::V3F_C4B_T2F* v = vertices.data();
    for (auto& p : ps) {
      p.life -= kDt;
      if (p.life <= 0) {  // respawn in place of emitting
        p.life = p.total;
        p.x = u(rng) * 40;
        p.y = u(rng) * 40;
        p.vx = 40;
        p.vy = 0;
      }
      // Age as a fraction of the lifetime. A respawned particle gives 0, and life stays above 0
      // here, so f stays below 1 and the colour bytes below cannot leave 0..255. With 0.5 of 2
      // seconds left, f is 0.75, green is 0.25 and its byte is 63.
      const float f = (p.total - p.life) / p.total;
      p.r = 1;
      p.g = 1 - f;
      p.b = 0;
      p.a = 1 - f;
      p.vy -= 30 * kDt;
      p.rot += 90 * kDt;
      // One subtraction is enough, since a frame adds only 1.5 degrees.
      if (p.rot > 360) p.rot -= 360;
      p.x += p.vx * kDt;
      p.y += p.vy * kDt;
      // Degrees become radians, and the factor 32 is half the side of a 64-unit square. Each
      // corner below is (+-32, +-32) turned by the angle: (32, 32) becomes (c - s, s + c), which
      // at 90 degrees is about (-32, 32).
      const float c = std::cos(p.rot * 0.017453f) * 32, s = std::sin(p.rot * 0.017453f) * 32;
      const std::uint8_t r = std::uint8_t(p.r * 255), g = std::uint8_t(p.g * 255),
                         b = std::uint8_t(p.b * 255), a = std::uint8_t(p.a * 255);
      v[0] = {p.x + c - s, p.y + s + c, p.z, r, g, b, a, 1, 0};
      v[1] = {p.x - c - s, p.y - s + c, p.z, r, g, b, a, 0, 0};
      v[2] = {p.x - c + s, p.y - s - c, p.z, r, g, b, a, 0, 1};
      v[3] = {p.x + c + s, p.y + s - c, p.z, r, g, b, a, 1, 1};
      v += 4;
    }
    benchmark::DoNotOptimize(vertices.data());
  }
  state.counters["particles/s"] = benchmark::Counter(double(ps.size()) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
