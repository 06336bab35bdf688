// ResCspriteManager: the process-wide registry of every ResCsprite, and the policy that frees
// unused pictures when texture memory passes its budget. Main thread only.
//
// Unlike the plain registry, a released csprite is not freed when its release time comes: it
// stays cached until texture memory (engine::Texture2D::getTotalMemoryBytes, in MiB) exceeds
// the budget (Texture2D::getTextureBudgetMB, 80 at start; setTextureCache(n) makes it n and the
// most it may grow to n * 1.5). Then released pictures are freed in the order they were
// released until memory is 10 MiB below the budget; a budget that cannot be met grows by
// 1 MiB per frame up to its maximum.
//
// update(), once per frame (scheduled with the texture decoder at system priority):
//   1. the deferred listener calls;
//   2. the fast-release queue;
//   3. every 2000th frame of the director, the timed-release queue loses the entries passed by
//      a later release of their object;
//   4. the texture budget, as above.
#pragma once

#include <functional>

#include "csprite/res_csprite.h"
#include "resource/res_obj_manager.h"

namespace csprite {

class ResCspriteManager : public resource::ResObjManager {
 public:
  static constexpr unsigned kCompactEveryFrames = 2000;
  static constexpr int kBudgetSlackMB = 10;

  ResCspriteManager();
  ~ResCspriteManager() override;

  resource::ResObj* Create(const char* name, unsigned handle) override;
  void update(float seconds) override;

  ResCsprite* GetCsprite(const char* name) { return static_cast<ResCsprite*>(GetByName(name)); }

  // The frame count the compaction step reads (the director's by default); for tools and tests.
  using FrameCounter = unsigned (*)();
  static void SetFrameCounter(FrameCounter counter);

  static ResCspriteManager* shared();
  static bool hasInstance();
  static void releaseInstance();

 private:
  void KeepTextureBudget();
};

// The registry, created on first use.
ResCspriteManager* sharedResCspriteManger();

}  // namespace csprite
