// LabelPicture: the picture of a text label, kept in the labels' shared atlas
// (TextureShelfAtlas::getLabelAtlas) so that labels drawn one after another batch into one
// draw call. A picture the atlas cannot take gets a texture of its own; either way the
// sprite looks the same. setShared(false) gives every picture shown from then on a texture of
// its own (to compare, or to rule the atlas out).
//
// A label whose text changes all the time (a clock, a frame counter) keeps a texture of its
// own: writing into a page that the frame before still draws from makes the driver wait for
// that frame. So a picture shown on a later frame but within kBusyFrames frames of the one
// before leaves the atlas for good (pictures shown again in the same frame, as a label is set
// up, do not count). A label made while the game runs still writes into a page that earlier
// frames draw from, once; on a driver that cannot ghost the page (llvmpipe) that one frame
// waits for the frames queued before it.
//
// A label holds one as a member: show() puts a picture on the label's sprite, clear() takes it
// off, and the destructor gives the place back. Main thread only.
#pragma once

#include <cstdint>

#include "engine/renderer/texture_shelf_atlas.h"

namespace engine {

class Sprite;

class LabelPicture {
 public:
  static constexpr unsigned int kBusyFrames = 30;

  LabelPicture() = default;
  ~LabelPicture();
  LabelPicture(const LabelPicture&) = delete;
  LabelPicture& operator=(const LabelPicture&) = delete;

  // Shows `rgba` (width x height, top row first) on `sprite`: its texture and texture rect.
  // False when no texture could be made; the old picture then stays.
  bool show(Sprite* sprite, const std::uint8_t* rgba, int width, int height);
  // Takes the picture off `sprite` (no texture, empty rect).
  void clear(Sprite* sprite);
  bool isInAtlas() const { return !region_.empty(); }

  static void setShared(bool shared);
  static bool isShared();

 private:
  TextureShelfAtlas::Region region_;
  bool shown_ = false;
  bool busy_ = false;
  unsigned int shown_at_ = 0;  // the director's frame count at the last show()
};

}  // namespace engine
