// The csprite services that live with the engine's director: the texture decoder's worker,
// and the per-frame updates of the csprite registry and the decoder (system priority, the
// registry first). Main thread only.
#pragma once

namespace csprite {

void startCspriteServices();
// Unschedules the updates and stops the decoder's worker; the registry keeps its pictures.
void stopCspriteServices();

}  // namespace csprite
