// TerrainMapTarget: what the terrain loader fills from a terrain file, in the map's own terms
// (MapInstance implements it). Map objects are addressed by name after CreateTile.
// Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/math/quaternion.h"
#include "engine/math/vec2.h"
#include "world/aoi/aabb.h"
#include "world/terrain/s_global_terrain_data.h"
#include "world/terrain/terrain_file.h"
#include "world/terrain/terrian_seg_info.h"

namespace world {

class TerrainMapTarget {
 public:
  virtual void SetSceneInfo(int width, int height, int tile_size) = 0;
  virtual void SetMiniMapInfo(int width, int height, const std::string& name) = 0;
  virtual void SetBackGroundInfo(const BackGroundInfo& info) = 0;
  virtual void LoadTerrainData(const SGlobalTerrainData& ground, const SGridInfo* grids,
                               std::size_t count) = 0;
  // The new object, or null when none was made.
  virtual TerrianSegInfo* CreateTile(int type, const std::string& name,
                                     const std::string& resource) = 0;
  virtual bool SetTileBox(const std::string& name, const AABB& box) = 0;
  virtual bool SetTilePosition(const std::string& name, const engine::Vec2& position) = 0;
  virtual bool SetTileScale(const std::string& name, const engine::Vec2& scale) = 0;
  virtual bool SetTileOrient(const std::string& name, const engine::Quaternion& orient) = 0;
  virtual bool SetTileOutLayer(const std::string& name, int layer) = 0;
  virtual bool SetTileShowLevel(const std::string& name, int level) = 0;
  virtual void UpdateObject(TerrianSegInfo* object) = 0;
  virtual int GetLogicTileWidth() const = 0;
  virtual int GetLogicTileHeight() const = 0;
  virtual bool CreateZoneInfo(const std::uint8_t* bytes, std::size_t length, int columns,
                              int rows) = 0;

 protected:
  virtual ~TerrainMapTarget() = default;
};

}  // namespace world
