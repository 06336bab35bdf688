// GroundAtlas: one texture page that the ground slices of a terrain share, so that the visible
// ground draws as one batch instead of one draw call per slice.
//
// The page is square (2048 texels, or the GL limit when that is smaller) and cut into slots of
// tile size + 2: a slice picture is copied on the GPU into the middle of a slot, and its edge
// rows and columns once more into the slot's one-texel border, so that filtering at the edge
// of a slice reads what clamping to the edge of its own texture would have read. A slice drawn
// from its slot therefore looks exactly as it does from its own texture.
//
// The page is made on the first add() and takes the premultiplied flag and texture parameters
// of that picture. A picture is refused (add() gives -1, and the slice keeps its own texture)
// when it is larger than a tile, not RGBA8888 or RGBA4444, has an alpha texture, combined
// alpha or mipmaps, differs from the page in premultiplied flag or parameters, when every slot
// is taken, or when the driver cannot copy it. Freed slots are reused.
//
// Main thread only, with the GL context current.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/math/rect.h"

namespace engine {
class Texture2D;
}

namespace world {

class GroundAtlas {
 public:
  static constexpr int kPageSide = 2048;

  explicit GroundAtlas(int tile_size);
  ~GroundAtlas();
  GroundAtlas(const GroundAtlas&) = delete;
  GroundAtlas& operator=(const GroundAtlas&) = delete;

  // Copies `picture` into a free slot: the slot (>= 0) and, in *rect, where the picture lies
  // in the page (OUT: rect). -1 when the picture stays on its own (see above).
  int add(const engine::Texture2D& picture, engine::Rect* rect);
  // Gives a slot back; unknown slots are ignored.
  void remove(int slot);
  // Drops the page and every slot.
  void clear();

  // The page, null before the first add().
  engine::Texture2D* getTexture() const { return page_; }
  std::size_t getSlotCount() const { return std::size_t(per_row_) * std::size_t(per_row_); }
  std::size_t getUsedSlotCount() const { return used_; }

 private:
  bool makePage(const engine::Texture2D& first);
  bool matchesPage(const engine::Texture2D& picture) const;

  int tile_size_;
  int per_row_ = 0;                    // slots per row and column
  bool no_page_ = false;               // the page could not be made: not tried again until clear()
  engine::Texture2D* page_ = nullptr;  // retained
  std::vector<bool> taken_;
  std::vector<int> free_;  // free slots, the next one last
  std::size_t used_ = 0;
};

}  // namespace world
