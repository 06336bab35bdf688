// Scale9SpriteUI: the engine's 9-slice sprite showing a picture of a csprite resource, cut by
// the cap insets the file's slice data gives its frame (see OnTextureFinish). The 9-slice part
// is set up only when the frame arrives; a failed picture leaves it empty, without any
// notification. Main thread only.
#pragma once

#include "csprite/ui_res_user.h"
#include "engine/scene/scale9_sprite.h"

namespace csprite {

class Scale9SpriteUI : public engine::Scale9Sprite, public UIResUser {
 public:
  // Autoreleased; null when an initialiser fails.
  static Scale9SpriteUI* create();
  static Scale9SpriteUI* createWithFile(const char* resName);
  static Scale9SpriteUI* createWithSpriteFrame(engine::SpriteFrame* frame);
  static Scale9SpriteUI* createWithResCSpriteLoader(const char* resName, const char* imageName);

  Scale9SpriteUI() = default;

  bool setResFile(const char* resName) { return initWithResFile(resName); }
  bool setResCsprite(const char* resName, const char* imageName) {
    return initWithResCspriteLoader(resName, imageName, 0);
  }
  void OnTextureFinish(engine::SpriteFrame* frame) override;
  // The cap insets a frame's slice data gives (the zero rectangle for none), moved by the
  // frame's region origin.
  static engine::Rect CapInsetsOf(const engine::SpriteFrame* frame);

 protected:
  ~Scale9SpriteUI() override = default;
};

}  // namespace csprite
