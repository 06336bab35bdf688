/*
 * Shows the ground picture of one map cell and holds that picture's request open for as long as
 * the slice uses it. Loading starts with a full unload, so moving to another cell drops the old
 * request first. Each load and unload also changes a counter, and the picture callback compares
 * its own copy with it to reject late answers.
 */
#include "world/terrain/terrain_grid.h"

#include "engine/base/log.h"
#include "engine/renderer/texture2d.h"
#include "world/pictures/map_pictures.h"

namespace world {

namespace {
constexpr int kSlicePriority = 8;
}

TerrainGrid* TerrainGrid::create(std::shared_ptr<const SGlobalTerrainData> ground,
                                 MapPictures* pictures) {
  auto* g = new TerrainGrid(std::move(ground), pictures);
  g->autorelease();
  return g;
}

TerrainGrid::TerrainGrid(std::shared_ptr<const SGlobalTerrainData> ground, MapPictures* pictures)
    : ground_(std::move(ground)), pictures_(pictures) {
  // Makes setPosition() place the lower-left corner, which is the point load() computes.
  setIgnoreAnchorPointForPosition(true);
}

TerrainGrid::~TerrainGrid() {
  if (request_ && pictures_) pictures_->cancelPicture(request_);
}

void TerrainGrid::load(const SGridInfo& record) {
  unload();
  record_ = record;
  const float s = float(ground_->tile_size);
  // Cells count from 1: with tiles of 256, column 3 lies 512 to the right of origin_x.
  setPosition(s * float(record.column - 1) + ground_->origin_x,
              s * float(record.row - 1) + ground_->origin_y);
  if ((record.slice_flags & 3u) == 0 || !pictures_) return;
  const std::string name = ground_->generateSliceName(record.column, record.row);
  const unsigned generation = generation_;
  // The request is cancelled before this slice goes (unload, destructor), so `this` is alive
  // whenever the answer comes.
  request_ = pictures_->requestPicture(
      name, kSlicePriority, true, [this, generation, name](const MapPictures::Picture* p) {
        if (generation != generation_) return;
        arrived_ = true;  // the request stays: it holds the picture until unload()
        // arrived_ is already set here, so isLoading() turns false for a failed picture too.
        if (!p || !p->texture) {
          engine::log("TerrainGrid load failed: %s", name.c_str());
          return;
        }
        const engine::Size size(float(p->texture->getPixelsWide()),
                                float(p->texture->getPixelsHigh()));
        setTexture(p->texture);
        if (size.width != getContentSize().width || size.height != getContentSize().height)
          setTextureRect(engine::Rect(0, 0, size.width, size.height));
      });
}

void TerrainGrid::unload() {
  // Bumped before the cancel, so an answer given during cancelPicture() would already be stale.
  ++generation_;
  if (request_ && pictures_) pictures_->cancelPicture(request_);
  request_ = 0;
  arrived_ = false;
  setTexture(nullptr);
}

}  // namespace world
