// ImageReference: how the GUI names a picture in its image text form, and where it finds it.
//
//   "resource:image"  the frame `image` of the sprite resource `resource`; resource sprites
//                     register their frames in the sprite-frame cache under their image names,
//                     so the frame is looked up there by that name;
//   "file.png"        (no ':') the picture file, through the director's texture cache.
//
// resolveFrame gives the frame (autoreleased for files) or null, with a log line naming the
// text. Main thread only.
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
