// Renderer: the minimal GLES2 drawing layer. Clears the frame and draws coloured or textured
// quads in design units through one orthographic projection. Needs the view's context to be
// current; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/color.h"
#include "engine/math/mat4.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"

namespace engine {

class Node;
class Texture2D;

// What a scene hands the renderer at the start of its visit for culling and deferred picking.
// While `active`, a node whose pick type is not 0 is culled when its bounding box (in its
// parent's space) misses the visible world rectangle; a drawn one whose pick type shares a bit
// with `query_mask` and whose box holds `query_point` goes to `push_intersect` while a query
// is pending.
struct PickState {
  bool active = false;
  bool query_pending = false;
  Vec2 query_point;
  Rect visible_world_rect;
  std::uint32_t query_mask = 0;
  std::function<void(Node*)> push_intersect;
};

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

  // One vertex of a triangle batch: position (node space), texture coordinate (0..1, v down
  // the texture's rows), colour (multiplied with the texel).
  struct Vertex {
    float x, y, z;
    float u, v;
    std::uint8_t r, g, b, a;
  };
  // Indexed triangles (three 16-bit indices each) in one draw call. Without a texture the
  // vertex colours alone are drawn. Indices past the vertex count are refused (logged).
  void drawTriangles(const Mat4& transform, const Texture2D* texture, const Vertex* vertices,
                     std::size_t vertex_count, const std::uint16_t* indices,
                     std::size_t index_count);

  // Blend factors (GL enums) for the following draws; straight alpha by default.
  struct BlendFunc {
    unsigned int src;
    unsigned int dst;
  };
  static const BlendFunc kAlphaNonPremultiplied;
  static const BlendFunc kAlphaPremultiplied;
  static const BlendFunc kAdditive;
  void setBlendFunc(const BlendFunc& blend);

  void setPickState(PickState state) { pick_ = std::move(state); }
  const PickState& getPickState() const { return pick_; }
  void clearPickState() { pick_ = PickState(); }
  // The world camera's view matrix and its inverse, refreshed by the scene when it changes.
  void setWorldViewMatrix(const Mat4& view) {
    world_view_ = view;
    world_view_inverse_ = view.getInversed();
  }
  const Mat4& getWorldViewMatrix() const { return world_view_; }
  const Mat4& getWorldViewInverse() const { return world_view_inverse_; }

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
  unsigned int program_vertex_color_ = 0;
  int vc_mvp_ = -1, vc_sampler_ = -1, vc_use_texture_ = -1;
  unsigned int white_texture_ = 0;
  unsigned int draw_calls_ = 0;
  PickState pick_;
  Mat4 world_view_;
  Mat4 world_view_inverse_;
  BlendFunc blend_{0x0302, 0x0303};  // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
};

}  // namespace engine
