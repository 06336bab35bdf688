// The particle effects of map objects (terrain object type 5): the world asks for them by
// resource name through its picture source, which cannot know the particle systems itself;
// start-up hands it this maker.
#pragma once

#include <string>

namespace engine {
class Node;
}

namespace particle_system {

// The effect `resource` as a map shows it: a copy playing without end in the map's effect
// group, not yet placed (the map adds it to the group and positions it), autoreleased; null
// for an empty name. An effect whose script cannot be read is the empty effect.
engine::Node* CreateMapParticleEffect(const std::string& resource);

}  // namespace particle_system
