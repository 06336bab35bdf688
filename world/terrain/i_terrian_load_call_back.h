// ITerrianLoadCallBack: told by the terrain loader how loading a terrain file went. A listener
// gets exactly one LoadTerrianFinish per delivered file (whatever the parse made of it), then
// Free(); a load cancelled or replaced before delivery gets only Free(). Main thread.
#pragma once

namespace world {

class ITerrianLoadCallBack {
 public:
  virtual void LoadTerrianFinish() = 0;
  virtual void LoadTerrianProgress(int done, int total, float fraction) = 0;
  virtual void Free() = 0;

 protected:
  virtual ~ITerrianLoadCallBack() = default;
};

}  // namespace world
