// VisitContext: what a visit carries down the tree besides each node's parent transform and
// flags: the renderer that collects the draw commands and the pick query (culling rectangle
// and deferred pick) of the scene being drawn. A scene may point `pick` at its own PickState
// for its subtree; null means nothing is culled or picked.
#pragma once

namespace engine {

class Renderer;
struct PickState;

struct VisitContext {
  Renderer* renderer = nullptr;
  const PickState* pick = nullptr;
};

}  // namespace engine
