/*
 * Streams ground slices around the camera. Each visit turns the camera box into a visible range of
 * cells and a load range widened by the load extent, returns slices that left the load range to a
 * pool and fills the cells that entered it. setup() must come first, as it sizes the cell tables
 * that streaming indexes. Pooled slices stay children of the node and stay retained, so reusing
 * one needs no new object.
 */
#include "world/terrain/terrain.h"

#include <algorithm>

#include "engine/base/log.h"
#include "world/pictures/map_pictures.h"
#include "world/terrain/terrain_grid.h"

namespace world {

Terrain* Terrain::create(MapPictures* pictures) {
  auto* t = new Terrain(pictures ? pictures : MapPictures::getDefault());
  t->autorelease();
  return t;
}

Terrain::Terrain(MapPictures* pictures)
    : pictures_(pictures), ground_(std::make_shared<SGlobalTerrainData>()) {}

Terrain::~Terrain() { unload(); }

// Moves the reference taken on creation from the table to the pool. The slice remains a child of
// the node, so it has to be hidden.
void Terrain::releaseSlice(std::size_t cell) {
  TerrainGrid* slice = slices_[cell];
  if (!slice) return;
  slice->unload();
  slice->setVisible(false);
  pool_.push_back(slice);
  slices_[cell] = nullptr;
}

void Terrain::unload() {
  for (TerrainGrid*& slice : slices_) {
    if (!slice) continue;
    slice->unload();
    // Gives back the retain() made in updateStreaming(). A slice sits in either the table or the
    // pool, so it is released once.
    slice->release();
    slice = nullptr;
  }
  for (TerrainGrid* slice : pool_) {
    slice->unload();
    slice->release();
  }
  pool_.clear();
  created_ = 0;
  removeAllChildren();
  records_.clear();
  std::fill(index_.begin(), index_.end(), -1);
  loaded_ = CellRange();
  visible_ = CellRange();
}

void Terrain::setup(const SGlobalTerrainData& ground, const SGridInfo* grids, std::size_t count) {
  // Has to run before the tables are refilled, since they and the pool are what leads to the
  // slices still to be released.
  unload();
  // Slices share the description; old ones are gone, so a fresh copy is safe.
  ground_ = std::make_shared<SGlobalTerrainData>(ground);
  const std::size_t cells = ground.columns > 0 && ground.rows > 0
                                ? std::size_t(ground.columns) * std::size_t(ground.rows)
                                : 0;
  if (index_.size() != cells) {
    index_.assign(cells, -1);
    slices_.assign(cells, nullptr);
  } else {
    std::fill(index_.begin(), index_.end(), -1);
    std::fill(slices_.begin(), slices_.end(), nullptr);
  }
  setContentSize(engine::Size(10000, 10000));
  std::size_t outside = 0;
  records_.reserve(count);
  for (std::size_t i = 0; i < count && grids; ++i) {
    const SGridInfo& r = grids[i];
    if (r.column < 1 || r.row < 1 || r.column > ground.columns || r.row > ground.rows) {
      ++outside;
      continue;
    }
    // Records count from 1, the table from 0: column 3, row 2 of 10 columns is cell 12. A second
    // record for a cell replaces the first in the index.
    index_[std::size_t(r.row - 1) * std::size_t(ground.columns) + std::size_t(r.column - 1)] =
        std::int32_t(records_.size());
    records_.push_back(r);
  }
  if (outside)
    engine::log("[terrain] %zu grid records lie outside the %d x %d slice grid; ignored", outside,
                ground.columns, ground.rows);
  loaded_ = CellRange();
  visible_ = CellRange();
}

int Terrain::cellOf(float d, int count) const {
  const int s = ground_->tile_size;
  // With tile size 256, d = 256 gives 511 / 256 - 1 = 0 and d = 257 gives 512 / 256 - 1 = 1. The
  // tile size and count must be positive; positions off the grid take the nearest edge cell.
  const int cell = (int(d + float(s) - 1.0f) / s) - 1;
  return std::clamp(cell, 0, count - 1);
}

TerrainGrid* Terrain::getSlice(int column, int row) const {
  if (column < 0 || row < 0 || column >= ground_->columns || row >= ground_->rows) return nullptr;
  return slices_[std::size_t(row) * std::size_t(ground_->columns) + std::size_t(column)];
}

void Terrain::updateStreaming() {
  const SGlobalTerrainData& g = *ground_;
  if (records_.empty() || g.tile_size <= 0 || g.columns <= 0 || g.rows <= 0) return;
  const float ox = g.origin_x, oy = g.origin_y, e = load_extent_;
  CellRange visible{cellOf(camera_.min.x - ox, g.columns), cellOf(camera_.min.y - oy, g.rows),
                    cellOf(camera_.max.x - ox, g.columns), cellOf(camera_.max.y - oy, g.rows)};
  CellRange load{cellOf(camera_.min.x - ox - e, g.columns), cellOf(camera_.min.y - oy - e, g.rows),
                 cellOf(camera_.max.x - ox + e, g.columns), cellOf(camera_.max.y - oy + e, g.rows)};
  // Compares cells, not pixels, so a camera move that stays within the same cells ends here.
  if (load == loaded_ && visible == visible_) return;
  const std::size_t columns = std::size_t(g.columns);

  // Cells leaving the load range give their slices back first, so the new ones reuse them.
  if (!loaded_.empty()) {
    for (int y = loaded_.y0; y <= loaded_.y1; ++y)
      for (int x = loaded_.x0; x <= loaded_.x1; ++x)
        if (!load.contains(x, y)) releaseSlice(std::size_t(y) * columns + std::size_t(x));
  }
  for (int y = load.y0; y <= load.y1; ++y) {
    for (int x = load.x0; x <= load.x1; ++x) {
      const std::size_t cell = std::size_t(y) * columns + std::size_t(x);
      if (slices_[cell] || index_[cell] < 0) continue;
      TerrainGrid* slice;
      if (!pool_.empty()) {
        slice = pool_.back();
        pool_.pop_back();
      } else {
        slice = TerrainGrid::create(ground_, pictures_);
        slice->retain();
        addChild(slice);
        ++created_;
      }
      slice->load(records_[std::size_t(index_[cell])]);
      slices_[cell] = slice;
    }
  }
  // Covers the whole load range, since a kept slice may have crossed the visible edge and a pooled
  // one arrives hidden.
  for (int y = load.y0; y <= load.y1; ++y)
    for (int x = load.x0; x <= load.x1; ++x)
      if (TerrainGrid* slice = slices_[std::size_t(y) * columns + std::size_t(x)])
        slice->setVisible(visible.contains(x, y));
  loaded_ = load;
  visible_ = visible;
}

void Terrain::visit(engine::VisitContext& context, const engine::Mat4& parent_transform,
                    std::uint32_t parent_flags) {
  // Streams before the children are visited, so that slices loaded now can be drawn in this frame.
  if (isVisible()) updateStreaming();
  engine::Node::visit(context, parent_transform, parent_flags);
}

}  // namespace world
