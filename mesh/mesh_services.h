// The mesh layer's part of the frame: the mesh and skeleton registries' per-frame update (their
// deferred listener calls, which is how a 3D entity learns that its mesh or skeleton is ready,
// and their release queues), run by the director's scheduler at the system priority with the
// other resource registries. Started and stopped with the director; main thread only.
#pragma once

namespace mesh {

// Schedules the update of both registries (each runs only while its registry exists, so either
// may be released at any time). Starting twice schedules once.
void startMeshServices();
void stopMeshServices();

}  // namespace mesh
