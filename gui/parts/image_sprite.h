// ImageSprite and ImageScale9Sprite: the GUI's picture parts (the sprite and 9-slice controls,
// button backgrounds, check marks, slider parts): the resource sprites of the csprite layer
// (SpriteUI, Scale9SpriteUI) that also take a plain picture file. Each remembers the image
// text it was given, so that the image properties read it back and copies load the same
// picture:
//   "resource:image"  the image of the csprite resource, shown when the resource is ready
//                     (at once when it is loaded already);
//   "file.png"        the picture file through the director's texture cache, at once.
// A picture that cannot be found leaves the part empty (the text is still remembered; the
// csprite layer or the texture cache logs why). Main thread only.
#pragma once

#include <string>

#include "csprite/scale9_sprite_ui.h"
#include "csprite/sprite_ui.h"
#include "gui/parts/image_reference.h"

namespace gui {

class ImageSprite : public csprite::SpriteUI {
 public:
  static ImageSprite* create();
  static ImageSprite* create(const char* image_text);
  // True when the picture was found or is being loaded.
  bool loadImage(const char* image_text);
  std::string getImageText() const { return image_.text(); }

 protected:
  ImageSprite() = default;
  ~ImageSprite() override = default;

 private:
  ImageReference image_;
};

class ImageScale9Sprite : public csprite::Scale9SpriteUI {
 public:
  static ImageScale9Sprite* create();
  static ImageScale9Sprite* create(const char* image_text);
  bool loadImage(const char* image_text);
  std::string getImageText() const { return image_.text(); }

 protected:
  ImageScale9Sprite() = default;
  ~ImageScale9Sprite() override = default;

 private:
  ImageReference image_;
};

// The image text of a part made by the GUI, or empty.
std::string imageTextOf(const engine::Node* part);

}  // namespace gui
