// ImageReference: how the GUI names a picture in its image text form, and where it finds it.
//
//   "resource:image"  the image `image` of the csprite resource `resource` (the picture parts
//                     load it through the csprite layer, see ImageSprite);
//   "file.png"        (no ':') the picture file, through the director's texture cache.
//
// resolveFrame answers at once: a file's frame (autoreleased), or for "resource:image" the
// frame of that name in the sprite-frame cache (what SpriteLUT's lookup strips use); null,
// with a log line naming the text, when there is none. Main thread only.
#pragma once

#include <string>

namespace engine {
class SpriteFrame;
}

namespace gui {

struct ImageReference {
  std::string resource;  // empty for a plain file
  std::string image;     // the image name, or the file name

  static ImageReference parse(const char* text);
  // The image text form: "resource:image", or the file name alone.
  std::string text() const;
  bool empty() const { return image.empty() && resource.empty(); }
  engine::SpriteFrame* resolveFrame() const;
};

}  // namespace gui
