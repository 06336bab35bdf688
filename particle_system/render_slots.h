// Render slots: what the renderers that keep one object per particle (an entity, a nested
// effect) share. A particle's render slot is an index into its renderer's pool, -1 for none;
// a pool is rebuilt now and then, so a slot is trusted only while it lies inside the pool, and
// a rebuild makes every live particle forget its slot. Main thread only.
#pragma once

#include <cstddef>

#include "particle_system/particle.h"
#include "particle_system/particle_technique.h"

namespace particle_system {

// The slot of `p` in a pool of `size` objects, or -1.
inline int ValidRenderSlot(const Particle* p, std::size_t size) {
  const int slot = p->render_slot_;
  return slot >= 0 && static_cast<std::size_t>(slot) < size ? slot : -1;
}

// The first slot from `cursor` on (wrapping around) for which `is_free(slot)` holds, moving
// the cursor past it; -1 when none is free.
template <class IsFree>
int TakeRenderSlot(int& cursor, std::size_t size, IsFree is_free) {
  const int n = static_cast<int>(size);
  for (int i = 0; i < n; ++i) {
    const int at = (cursor + i) % n;
    if (is_free(static_cast<std::size_t>(at))) {
      cursor = (at + 1) % n;
      return at;
    }
  }
  return -1;
}

// Every visual particle of `technique` loses its slot (its pool is going).
inline void ForgetRenderSlots(const ParticleTechnique* technique) {
  if (!technique) return;
  for (Particle* p : technique->GetActiveParticles()) {
    if (p->kind_ == Particle::kVisual) p->render_slot_ = -1;
  }
}

}  // namespace particle_system
