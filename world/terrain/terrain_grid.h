// TerrainGrid: one ground slice, a sprite showing the slice picture of its grid record. A
// slice whose record has neither flag bit 0 nor 1 has no picture and never asks for one; a
// picture that fails leaves it empty ("TerrainGrid load failed: %s"). Slice objects are pooled
// by Terrain: unload() makes one ready for another cell.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/scene/sprite.h"
#include "world/terrain/s_global_terrain_data.h"
#include "world/terrain/terrain_file.h"

namespace world {

class MapPictures;

class TerrainGrid : public engine::Sprite {
 public:
  // Autoreleased.
  static TerrainGrid* create(std::shared_ptr<const SGlobalTerrainData> ground,
                             MapPictures* pictures);

  // Places the slice at its cell (lower-left corner) and asks for its picture.
  void load(const SGridInfo& record);
  // Cancels a pending picture and drops the one shown.
  void unload();
  const SGridInfo& getGridInfo() const { return record_; }
  bool isLoading() const { return request_ != 0 && !arrived_; }

 protected:
  TerrainGrid(std::shared_ptr<const SGlobalTerrainData> ground, MapPictures* pictures);
  ~TerrainGrid() override;

 private:
  std::shared_ptr<const SGlobalTerrainData> ground_;
  MapPictures* pictures_;
  SGridInfo record_;
  unsigned request_ = 0;  // holds the picture from the request to unload()
  bool arrived_ = false;
  // Bumped by every load and unload, so that an answer for an earlier load is dropped.
  unsigned generation_ = 0;
};

}  // namespace world
