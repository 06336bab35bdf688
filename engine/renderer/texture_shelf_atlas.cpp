/*
 * Packs small pictures into shared textures. add offers the bordered size to each page through
 * place, makes a new page when none has room, and uploads the bordered copy. The region it hands
 * out records its shelf index and x, which remove uses to give the span back. Those indices stay
 * valid because shelves are only appended while their page lives. A page's region count decides
 * when the page is dropped.
 */
#include "engine/renderer/texture_shelf_atlas.h"

#include <algorithm>
#include <cstring>

#include "engine/renderer/texture2d.h"

namespace engine {

TextureShelfAtlas::TextureShelfAtlas(int page_side, int max_pages)
    : side_(std::max(page_side, 8)), max_pages_(std::max(max_pages, 1)) {}

TextureShelfAtlas::~TextureShelfAtlas() {
  // Gives up only the atlas's own reference; a sprite that retained a page keeps its texture.
  for (auto& p : pages_) safeRelease(p->texture);
}

TextureShelfAtlas* TextureShelfAtlas::getLabelAtlas() {
  // Never destroyed: its pages go with their last label, which needs the atlas to get there.
  static TextureShelfAtlas* atlas = new TextureShelfAtlas;
  return atlas;
}

std::size_t TextureShelfAtlas::getRegionCount() const {
  std::size_t n = 0;
  for (const auto& p : pages_) n += p->regions;
  return n;
}

bool TextureShelfAtlas::place(Page& page, int w, int h, int* shelf, int* x) {
  // The lowest shelf that fits without wasting more than half its height, first fit along it.
  int best = -1;
  std::size_t best_span = 0;
  for (std::size_t i = 0; i < page.shelves.size(); ++i) {
    const Shelf& s = page.shelves[i];
    // For h = 18 this accepts shelves 18 to 31 high (18 + 9 + 4); the 4 leaves very low pictures
    // some slack.
    if (s.height < h || s.height > h + h / 2 + 4) continue;
    // On equal heights the earlier shelf stays chosen.
    if (best >= 0 && page.shelves[std::size_t(best)].height <= s.height) continue;
    for (std::size_t k = 0; k < s.free.size(); ++k) {
      if (s.free[k].width >= w) {
        best = int(i);
        best_span = k;
        break;
      }
    }
  }
  if (best < 0) {
    // Rounds up to a multiple of 4: h = 18 gives 20.
    const int height = (h + 3) / 4 * 4;
    // Nothing has been changed yet, so the caller can go on to the next page.
    if (page.top + height > side_) return false;
    page.shelves.push_back(Shelf{page.top, height, {Span{0, side_}}});
    page.top += height;
    best = int(page.shelves.size() - 1);
    best_span = 0;
  }
  // Taken only now, since the push_back above may move the shelves.
  Shelf& s = page.shelves[std::size_t(best)];
  Span& span = s.free[best_span];
  *shelf = best;
  *x = span.x;
  // The place is cut from the left end: a span {0, 1024} with w = 52 gives x = 0 and leaves {52,
  // 972}. A span used up is erased, so no empty ones stay in the list.
  span.x += w;
  span.width -= w;
  if (span.width == 0) s.free.erase(s.free.begin() + std::ptrdiff_t(best_span));
  return true;
}

void TextureShelfAtlas::addEdgeBorder(const std::uint8_t* rgba, int width, int height,
                                      std::vector<std::uint8_t>* out) {
  const int w = width + 2, h = height + 2;
  out->resize(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    // With height 3, rows 0 to 4 read source rows 0, 0, 1, 2, 2. The first and last texel of each
    // row are repeated the same way, which also fills the corners.
    const int sy = std::clamp(y - 1, 0, height - 1);
    const std::uint8_t* src = rgba + std::size_t(sy) * std::size_t(width) * 4;
    std::uint8_t* dst = out->data() + std::size_t(y) * std::size_t(w) * 4;
    std::memcpy(dst, src, 4);
    std::memcpy(dst + 4, src, std::size_t(width) * 4);
    std::memcpy(dst + std::size_t(w - 1) * 4, src + std::size_t(width - 1) * 4, 4);
  }
}

bool TextureShelfAtlas::add(const std::uint8_t* rgba, int width, int height, Region* region) {
  if (!rgba || width <= 0 || height <= 0) return false;
  const int w = width + 2, h = height + 2;
  // The limits include the border: on a 1024 page the largest picture is 1022 x 64.
  if (w > side_ || h > std::min(side_, kMaxHeight + 2)) return false;
  Page* page = nullptr;
  int shelf = -1, x = 0;
  for (auto& p : pages_) {
    if (place(*p, w, h, &shelf, &x)) {
      page = p.get();
      break;
    }
  }
  if (!page) {
    if (int(pages_.size()) >= max_pages_) return false;
    const std::vector<std::uint8_t> blank(std::size_t(side_) * std::size_t(side_) * 4, 0);
    Texture2D* t = Texture2D::createWithRGBA(blank.data(), side_, side_);
    if (!t) return false;  // logged
    t->retain();
    pages_.push_back(std::make_unique<Page>());
    page = pages_.back().get();
    page->texture = t;
    if (!place(*page, w, h, &shelf, &x)) return false;  // cannot happen: the sizes fit a page
  }

  addEdgeBorder(rgba, width, height, &scratch_);
  const int y = page->shelves[std::size_t(shelf)].y;
  Region r;
  r.page = page->texture;
  // The drawn rectangle skips the border, while r.x and r.width keep it for remove.
  r.rect = Rect(float(x + 1), float(y + 1), float(width), float(height));
  r.shelf = shelf;
  r.x = x;
  r.width = w;
  // Counted before the upload, so that remove can undo a failed one completely, dropping the page
  // if this was its only region.
  ++page->regions;
  if (!page->texture->updateRGBARegion(x, y, w, h, scratch_.data())) {
    remove(&r);
    return false;
  }
  *region = r;
  return true;
}

TextureShelfAtlas::Page* TextureShelfAtlas::findPage(const Texture2D* texture) {
  for (auto& p : pages_)
    if (p->texture == texture) return p.get();
  return nullptr;
}

void TextureShelfAtlas::remove(Region* region) {
  if (!region || region->empty()) return;
  Page* page = findPage(region->page);
  // Copied first because the caller's region is emptied next, which makes a second remove of it do
  // nothing.
  const Region r = *region;
  *region = Region();
  if (!page || r.shelf < 0 || std::size_t(r.shelf) >= page->shelves.size()) return;
  std::vector<Span>& free = page->shelves[std::size_t(r.shelf)].free;
  auto at =
      std::lower_bound(free.begin(), free.end(), r.x, [](const Span& s, int x) { return s.x < x; });
  at = free.insert(at, Span{r.x, r.width});
  // Merge with the free neighbours.
  if (at + 1 != free.end() && at->x + at->width == (at + 1)->x) {
    at->width += (at + 1)->width;
    free.erase(at + 1);
  }
  if (at != free.begin() && (at - 1)->x + (at - 1)->width == at->x) {
    (at - 1)->width += at->width;
    free.erase(at);
  }
  if (--page->regions == 0) {
    safeRelease(page->texture);
    // This frees the Page itself, so neither `page` nor its spans may be used afterwards.
    pages_.erase(std::find_if(pages_.begin(), pages_.end(),
                              [page](const std::unique_ptr<Page>& p) { return p.get() == page; }));
  }
}

}  // namespace engine
