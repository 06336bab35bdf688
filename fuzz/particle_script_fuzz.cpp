// libFuzzer target: the particle script reader, then a few frames of the system it built and
// the writer on the result.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/autorelease_pool.h"
#include "particle_system/my_particle_system.h"
#include "particle_system/particle_data_manager.h"
#include "particle_system/particle_system_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using particle_system::MyParticleSystem;
  using particle_system::ParticleDataManager;
  engine::AutoreleasePool pool;
  ParticleDataManager* mgr = ParticleDataManager::SharedParticleDataMgr();
  std::string text(reinterpret_cast<const char*>(data), size);
  MyParticleSystem* tpl = mgr->GetReader()->ParseBuffer(text, "fuzz");
  if (tpl) {
    particle_system::ParticleSystemReader::SaveScriptToString(tpl);
    if (tpl->GetTotalNum() <= 4096) {
      MyParticleSystem* live = MyParticleSystem::CopyData(tpl, nullptr, 60);
      for (int f = 0; f < 4; ++f) live->update(0.05f);
    }
  }
  mgr->DestoryAllTemplateSystem();
  return 0;
}
