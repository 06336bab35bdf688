#include "particle_system/map_particle_effect.h"

#include "particle_system/my_particle_system.h"
#include "world/scene/game_scene.h"

namespace particle_system {

engine::Node* CreateMapParticleEffect(const std::string& resource) {
  // No scene yet: the system takes the map's scene once it stands in the group.
  MyParticleSystem* system =
      MyParticleSystem::Create(resource, nullptr, world::GameScene::kEffectGroup);
  if (system) system->SetCycle(true);
  return system;
}

}  // namespace particle_system
