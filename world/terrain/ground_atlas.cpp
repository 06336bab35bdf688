/*
 * Packs slice pictures into one shared texture and hands out slot numbers for them. The first
 * picture that passes the format checks creates the page, and later ones must match its
 * premultiplied flag and sampling parameters. The free list and the taken flags describe the same
 * slots from two sides, so they change together, and only after the GPU copies have succeeded.
 */
#include "world/terrain/ground_atlas.h"

#include <algorithm>
#include <vector>

#include "engine/base/log.h"
#include "engine/renderer/texture2d.h"

namespace world {

using engine::Texture2D;

GroundAtlas::GroundAtlas(int tile_size) : tile_size_(tile_size) {}

GroundAtlas::~GroundAtlas() { clear(); }

void GroundAtlas::clear() {
  engine::safeRelease(page_);
  per_row_ = 0;
  no_page_ = false;
  // With no flags left, remove() ignores slots of the dropped page; once a new page exists, an old
  // slot number could free a new slice's slot.
  taken_.clear();
  free_.clear();
  used_ = 0;
}

bool GroundAtlas::makePage(const Texture2D& first) {
  if (tile_size_ <= 0) return false;
  int side = kPageSide;
  const int max = Texture2D::getMaxTextureSize();
  if (max > 0) side = std::min(side, max);
  const int slot = tile_size_ + 2;
  // Tile size 256 gives slots of 258 texels: 2048 / 258 = 7 per row, 49 on the page.
  const int per_row = side / slot;
  if (per_row < 2) return false;  // a page of one slot saves nothing
  const std::vector<std::uint8_t> blank(std::size_t(side) * std::size_t(side) * 4, 0);
  Texture2D* page = Texture2D::createWithRGBA(blank.data(), side, side);
  if (!page) return false;
  page->retain();
  page->setPremultipliedAlpha(first.hasPremultipliedAlpha());
  page->setTexParameters(first.getTexParameters());
  page_ = page;
  per_row_ = per_row;
  const int slots = per_row * per_row;
  taken_.assign(std::size_t(slots), false);
  free_.clear();
  // Pushed in descending order, so that slot 0 is at the back and handed out first.
  for (int i = slots - 1; i >= 0; --i) free_.push_back(i);
  return true;
}

bool GroundAtlas::matchesPage(const Texture2D& p) const {
  const Texture2D::TexParams& a = p.getTexParameters();
  const Texture2D::TexParams& b = page_->getTexParameters();
  return p.hasPremultipliedAlpha() == page_->hasPremultipliedAlpha() &&
         a.min_filter == b.min_filter && a.mag_filter == b.mag_filter && a.wrap_s == b.wrap_s &&
         a.wrap_t == b.wrap_t;
}

int GroundAtlas::add(const Texture2D& picture, engine::Rect* rect) {
  const int w = picture.getPixelsWide(), h = picture.getPixelsHigh();
  if (w <= 0 || h <= 0 || w > tile_size_ || h > tile_size_) return -1;
  if (picture.getPixelFormat() != engine::PixelFormat::kRGBA8888 &&
      picture.getPixelFormat() != engine::PixelFormat::kRGBA4444)
    return -1;
  if (picture.getAlphaMode() != Texture2D::AlphaMode::kNone || picture.getAlphaTexture() ||
      picture.hasMipmaps())
    return -1;
  // Wrapping slices would repeat the whole page: only clamped ones share it.
  const Texture2D::TexParams& params = picture.getTexParameters();
  if (params.wrap_s != 0x812F || params.wrap_t != 0x812F) return -1;  // GL_CLAMP_TO_EDGE
  if (!page_ && (no_page_ || !makePage(picture))) {
    no_page_ = true;
    return -1;
  }
  if (!matchesPage(picture) || free_.empty()) return -1;

  // Popped only after the copies, so a failed copy leaves the slot free. Slot 9 with 7 per row and
  // side 258 starts at x 516, y 258.
  const int slot = free_.back();
  const int side = tile_size_ + 2;
  const int x = (slot % per_row_) * side, y = (slot / per_row_) * side;
  // The picture, then its edges into the border: columns, rows, then the four corners.
  struct Copy {
    // The border follows the picture, not the slot, so a picture smaller than a tile also has its
    // edge texels right beside it.
    int sx, sy, w, h, dx, dy;
  } const copies[] = {
      {0, 0, w, h, x + 1, y + 1},
      {0, 0, 1, h, x, y + 1},
      {w - 1, 0, 1, h, x + w + 1, y + 1},
      {0, 0, w, 1, x + 1, y},
      {0, h - 1, w, 1, x + 1, y + h + 1},
      {0, 0, 1, 1, x, y},
      {w - 1, 0, 1, 1, x + w + 1, y},
      {0, h - 1, 1, 1, x, y + h + 1},
      {w - 1, h - 1, 1, 1, x + w + 1, y + h + 1},
  };
  for (const Copy& c : copies) {
    if (!page_->copyTexels(picture, c.sx, c.sy, c.w, c.h, c.dx, c.dy)) return -1;  // logged
  }
  free_.pop_back();
  taken_[std::size_t(slot)] = true;
  ++used_;
  *rect = engine::Rect(float(x + 1), float(y + 1), float(w), float(h));
  return slot;
}

void GroundAtlas::remove(int slot) {
  // The taken check also stops a second return of one slot, which would list it twice and give it
  // to two slices.
  if (slot < 0 || std::size_t(slot) >= taken_.size() || !taken_[std::size_t(slot)]) return;
  taken_[std::size_t(slot)] = false;
  free_.push_back(slot);
  --used_;
}

}  // namespace world
