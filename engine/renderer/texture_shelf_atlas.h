// TextureShelfAtlas: small RGBA pictures packed into shared texture pages, so that sprites
// showing them (the TTF labels) draw from one texture and batch.
//
// A picture goes into a shelf of a page (a row as high as the picture, rounded up to 4 texels)
// with a one-texel border that repeats its edge texels, so that filtering at its edge reads
// what clamping to the edge of a texture of its own would have read: a sprite drawing the
// region looks exactly like one drawing its own texture. Shelves keep their height; freed
// places return to their shelf and merge with their free neighbours. Pages are square RGBA8888
// textures with linear filtering, clamped, straight (not premultiplied) alpha; a page is made
// when the others are full (at most getMaxPages()) and dropped when its last picture goes, so
// no page outlives the sprites that show it.
//
// add() refuses (false) a picture wider than a page or higher than kMaxHeight, with a border,
// and one that finds no place: its user then makes a texture of its own. Changing the texture
// parameters of a page changes them for every picture on it.
//
// Main thread only, with the GL context current.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math/rect.h"

namespace engine {

class Texture2D;

class TextureShelfAtlas {
 public:
  // Taller pictures (banners, blocks of text) are few and large: writing one into a page that
  // earlier frames draw from makes the driver finish those frames first, for little gain.
  static constexpr int kMaxHeight = 64;

  // Where a picture lies: its page (borrowed: whoever shows it retains it) and its texels in
  // the page, without the border. An empty region has no page.
  struct Region {
    Texture2D* page = nullptr;
    Rect rect;
    int shelf = -1;
    int x = 0;      // the place with its border
    int width = 0;  // (texels along the shelf)
    bool empty() const { return page == nullptr; }
  };

  explicit TextureShelfAtlas(int page_side = 1024, int max_pages = 8);
  ~TextureShelfAtlas();
  TextureShelfAtlas(const TextureShelfAtlas&) = delete;
  TextureShelfAtlas& operator=(const TextureShelfAtlas&) = delete;

  // The atlas the TTF labels share.
  static TextureShelfAtlas* getLabelAtlas();

  // Uploads `rgba` (width x height, top row first) into a free place (OUT: region).
  bool add(const std::uint8_t* rgba, int width, int height, Region* region);
  // Frees a region's place and empties it; an empty region is left alone.
  void remove(Region* region);

  int getPageSide() const { return side_; }
  int getMaxPages() const { return max_pages_; }
  std::size_t getPageCount() const { return pages_.size(); }
  std::size_t getRegionCount() const;

 private:
  struct Span {
    int x, width;
  };
  struct Shelf {
    int y, height;
    std::vector<Span> free;  // sorted by x, never touching
  };
  struct Page {
    Texture2D* texture = nullptr;  // retained
    std::vector<Shelf> shelves;
    int top = 0;  // first row below the shelves
    std::size_t regions = 0;
  };

  bool place(Page& page, int w, int h, int* shelf, int* x);
  // `rgba` (width x height, top row first) with its edge texels repeated once around it, as
  // (width + 2) x (height + 2) rows (OUT: out): what filtering at the edge of a place reads
  // when the place stands for a texture of its own clamped to its edge.
  static void addEdgeBorder(const std::uint8_t* rgba, int width, int height,
                            std::vector<std::uint8_t>* out);

  Page* findPage(const Texture2D* texture);

  int side_;
  int max_pages_;
  std::vector<std::unique_ptr<Page>> pages_;
  std::vector<std::uint8_t> scratch_;  // the bordered picture
};

}  // namespace engine
