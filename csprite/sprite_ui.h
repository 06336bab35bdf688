// SpriteUI: the engine's sprite showing a picture of a csprite resource (see UIResUser). It
// stays empty until the frame arrives; its script notification (a function handle) is called
// once with the sprite, when the picture is shown and also when it failed. Main thread only.
#pragma once

#include "csprite/ui_res_user.h"
#include "engine/scene/sprite.h"

namespace csprite {

class SpriteUI : public engine::Sprite, public UIResUser {
 public:
  // Autoreleased; null when an initialiser fails.
  static SpriteUI* create();
  static SpriteUI* createWithFile(const char* resName);
  static SpriteUI* createWithData(const engine::Data* data, const char* name);
  static SpriteUI* createWithSpriteFrame(engine::SpriteFrame* frame);
  // Takes over `notifyHandle`.
  static SpriteUI* createWithResCSpriteLoader(const char* resName, const char* imageName,
                                              int notifyHandle = 0);

  SpriteUI() = default;

  bool setResFile(const char* resName) { return initWithResFile(resName); }
  bool setResCsprite(const char* resName, const char* imageName) {
    return initWithResCspriteLoader(resName, imageName, 0);
  }
  void OnTextureFinish(engine::SpriteFrame* frame) override;
  void setImageName(const char* name) override { UIResUser::setImageName(name); }
  void scriptNotify(bool success) override;

 protected:
  ~SpriteUI() override = default;
  // Applies the frame, keeping the anchor point unless the resource's is wanted.
  void applyFrame(engine::SpriteFrame* frame);
};

}  // namespace csprite
