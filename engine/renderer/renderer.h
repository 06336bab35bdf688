// Renderer: the minimal GLES2 drawing layer. Clears the frame and draws coloured or textured
// quads in design units through one orthographic projection. Needs the view's context to be
// current; main thread only.
#pragma once

#include <cstdint>

#include "engine/base/color.h"
#include "engine/math/mat4.h"
#include "engine/math/rect.h"

namespace engine {

class Texture2D;

class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Compiles the shaders. Safe to call again; false (logged) when GL refuses.
  bool init();
  bool isReady() const { return program_color_ != 0; }

  void setClearColor(const Color4F& color) { clear_color_ = color; }
  const Color4F& getClearColor() const { return clear_color_; }
  void clear();

  // Viewport in frame pixels; projection maps design units to clip space.
  void setViewport(const Rect& viewport_pixels);
  void setProjection(const Mat4& projection) { projection_ = projection; }
  const Mat4& getProjection() const { return projection_; }

  // The rectangle `rect` (in the node space of `transform`) filled with `color`.
  void drawSolidQuad(const Mat4& transform, const Rect& rect, const Color4F& color);
  // The part `tex_rect` (texture pixels, top-left origin, size as drawn) of the texture over
  // `rect`, tinted. `rotated`: the texture holds that part turned 90 degrees clockwise.
  void drawTexturedQuad(const Mat4& transform, const Rect& rect, const Texture2D* texture,
                        const Rect& tex_rect, const Color4F& tint, bool rotated = false);

  // Blend factors (GL enums) for the following draws; straight alpha by default.
  struct BlendFunc {
    unsigned int src;
    unsigned int dst;
  };
  static const BlendFunc kAlphaNonPremultiplied;
  static const BlendFunc kAlphaPremultiplied;
  static const BlendFunc kAdditive;
  void setBlendFunc(const BlendFunc& blend);

  // Draw calls since the last clear().
  unsigned int getDrawCalls() const { return draw_calls_; }

 private:
  void release();

  Color4F clear_color_{0.0f, 0.0f, 0.0f, 1.0f};
  Mat4 projection_;
  unsigned int program_color_ = 0;
  unsigned int program_texture_ = 0;
  int color_mvp_ = -1, color_color_ = -1;
  int tex_mvp_ = -1, tex_tint_ = -1, tex_sampler_ = -1;
  unsigned int draw_calls_ = 0;
  BlendFunc blend_{0x0302, 0x0303};  // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
};

}  // namespace engine
