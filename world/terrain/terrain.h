// Terrain: the ground of a map, a grid of square slice pictures streamed around the camera.
//
// What it owns: its copy of the ground description; the grid records with a columns x rows
// index from cell to record; a columns x rows table of slice objects (TerrainGrid children of
// this node) and the pool of unloaded ones; the camera box; the load extent (128 map pixels
// as the map sets it); the cell range loaded last.
//
// Streaming, each time the node is drawn (while there are grid records). With tile size s and
// origin o, a coordinate d lies in cell ((int)(d + s - 1) / s) - 1, clamped to the grid:
//   visible range  the cells of the camera box;
//   load range     the cells of the camera box widened by the load extent;
//   cells entering the load range that have a record get a slice (from the pool, else new);
//   cells leaving it give their slice back to the pool (unloaded, hidden);
//   only the slices of the visible range are drawn.
// So a walk across a large map keeps a bounded number of slice objects and pictures.
//
// A grid record outside the grid is ignored (logged); a cell without a record draws nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/node.h"
#include "world/aoi/aabb.h"
#include "world/terrain/s_global_terrain_data.h"
#include "world/terrain/terrain_file.h"

namespace world {

class MapPictures;
class TerrainGrid;

class Terrain : public engine::Node {
 public:
  struct CellRange {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
    bool empty() const { return x1 < x0 || y1 < y0; }
    bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    bool operator==(const CellRange& o) const {
      return (empty() && o.empty()) || (x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1);
    }
  };

  // Autoreleased. Null pictures: the default source.
  static Terrain* create(MapPictures* pictures = nullptr);

  void setup(const SGlobalTerrainData& ground, const SGridInfo* grids, std::size_t count);
  void setLoadExtent(float pixels) { load_extent_ = pixels; }
  float getLoadExtent() const { return load_extent_; }
  void setCameraBox(const AABB& box) { camera_ = box; }
  // Releases every slice, the pool and the records.
  void unload();

  // One streaming step for the current camera box (drawing does it too).
  void updateStreaming();

  const SGlobalTerrainData& getGround() const { return *ground_; }
  const CellRange& getLoadedRange() const { return loaded_; }
  const CellRange& getVisibleRange() const { return visible_; }
  // The slice object of a cell, or null.
  TerrainGrid* getSlice(int column, int row) const;
  std::size_t getPoolSize() const { return pool_.size(); }
  std::size_t getSliceObjectCount() const { return created_; }
  int cellOf(float d, int count) const;

  void visit(engine::VisitContext& context, const engine::Mat4& parent_transform,
             std::uint32_t parent_flags) override;
  using engine::Node::visit;

 protected:
  explicit Terrain(MapPictures* pictures);
  ~Terrain() override;

 private:
  void releaseSlice(std::size_t cell);

  MapPictures* pictures_;
  std::shared_ptr<SGlobalTerrainData> ground_;
  std::vector<SGridInfo> records_;
  std::vector<std::int32_t> index_;   // cell -> record, -1 none
  std::vector<TerrainGrid*> slices_;  // cell -> slice object (retained), or null
  std::vector<TerrainGrid*> pool_;    // unloaded slice objects (retained)
  std::size_t created_ = 0;
  AABB camera_;
  float load_extent_ = 128.0f;
  CellRange loaded_;
  CellRange visible_;
};

}  // namespace world
