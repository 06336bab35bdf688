// Shared set-up of the particle tests: a seeded random source, an autorelease pool for the
// systems a test makes, and live copies of effects written as script text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/base/autorelease_pool.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_random.h"
#include "particle_system/particle_system_reader.h"
#include "particle_system/particle_technique.h"

namespace particle_system {

class ParticleFixture : public ::testing::Test {
 protected:
  ParticleFixture() { ParticleRandom::Seed(42); }
  ~ParticleFixture() override {
    pool_.clear();
    ParticleDataManager::PurgeParticleDataMgr();
  }

  // A live copy of `script` (a cyclic system unless the caller changes it).
  MyParticleSystem* Live(const std::string& script) {
    const std::string name = "fx" + std::to_string(++count_);
    MyParticleSystem* tpl =
        ParticleDataManager::SharedParticleDataMgr()->GetReader()->ParseBuffer(script, name);
    EXPECT_NE(tpl, nullptr);
    MyParticleSystem* s = MyParticleSystem::CopyData(tpl, nullptr, 60);
    s->SetCycle(true);
    return s;
  }
  // One technique with a billboard renderer around `body`.
  MyParticleSystem* LiveTechnique(const std::string& body, const std::string& system = "") {
    return Live("<ParticleSystem>" + system + "<Technique><render type=\"Billboard\"/>" + body +
                "</Technique></ParticleSystem>");
  }
  static void Run(MyParticleSystem* s, int frames, float dt) {
    for (int i = 0; i < frames; ++i) s->update(dt);
  }

  engine::AutoreleasePool pool_;
  int count_ = 0;
};

}  // namespace particle_system
