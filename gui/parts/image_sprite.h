// ImageSprite and ImageScale9Sprite: the GUI's picture parts (a sprite control and a 9-slice
// control, button backgrounds, check marks, slider parts). Each remembers the image text it
// was given, so that the image properties read it back and copies load the same picture.
// A picture that cannot be found leaves the part empty (the text is still remembered).
// Main thread only.
#pragma once

#include <string>

#include "engine/scene/scale9_sprite.h"
#include "engine/scene/sprite.h"
#include "gui/parts/image_reference.h"

namespace gui {

class ImageSprite : public engine::Sprite {
 public:
  static ImageSprite* create();
  static ImageSprite* create(const char* image_text);
  // True when the picture was found.
  bool loadImage(const char* image_text);
  std::string getImageText() const { return image_.text(); }

 protected:
  ImageSprite() = default;

 private:
  ImageReference image_;
};

class ImageScale9Sprite : public engine::Scale9Sprite {
 public:
  static ImageScale9Sprite* create();
  static ImageScale9Sprite* create(const char* image_text);
  bool loadImage(const char* image_text);
  std::string getImageText() const { return image_.text(); }

 protected:
  ImageScale9Sprite() = default;

 private:
  ImageReference image_;
};

// The image text of a part made by the GUI, or empty.
std::string imageTextOf(const engine::Node* part);

}  // namespace gui
