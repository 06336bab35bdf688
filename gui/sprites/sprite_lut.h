// SpriteLUT: a sprite whose picture's colours are mapped through a lookup picture. Each
// channel of a texel is looked up on the lookup picture's middle row: the new red is the red
// of the lookup texel at x = red, green the green at x = green, blue the blue at x = blue
// (alpha is kept). A 256 x 1 strip maps every channel level to another; the identity strip
// (level i holds i, i, i) changes nothing.
//
// setResFile names the lookup picture: a picture file through the director's texture cache,
// or "resource:image" (the frame's texture in the sprite-frame cache). Without one the sprite
// draws unmapped. One shared program ("ShaderSpriteLUT"), one program state per lookup
// picture. Main thread only.
#pragma once

#include <string>

#include "engine/scene/sprite.h"

namespace engine {
class GLProgramState;
class Texture2D;
}  // namespace engine

namespace gui {

class SpriteLUT : public engine::Sprite {
 public:
  static constexpr const char* kProgramName = "ShaderSpriteLUT";

  static SpriteLUT* create();
  static SpriteLUT* create(const std::string& file);
  // False (logged, nothing changed) when the lookup picture cannot be found.
  bool setResFile(const std::string& lookup);
  engine::Texture2D* getLookupTexture() const { return lookup_; }

 protected:
  SpriteLUT() = default;
  ~SpriteLUT() override;

 private:
  engine::Texture2D* lookup_ = nullptr;  // retained
};

}  // namespace gui
