// Renderer: the frame's command queue and the batching of it onto the GL device.
//
// During the visit nodes queue render commands (addCommand); at the end of the frame render()
// sorts each queue by global z-order (equal z-orders keep queue order) and draws it:
//   - quad and triangle commands are copied, transformed by their model-view matrix, into one
//     streamed vertex/index array; a run of consecutive commands with the same material
//     (textures, program state, blend function) is one draw call. A batch also ends when it
//     would pass 65535 vertices (16-bit indices);
//   - a custom command first draws the pending batch, then runs its callback;
//   - a group command draws the pending batch, then its own queue (with its camera when it has
//     one), and ends that queue's last batch before the parent queue goes on.
// Every batch is drawn with model-view = identity (the vertices are already transformed) and
// the frame's projection, or the group camera's.
//
// Merging across the order: within a stretch of quad and triangle commands (custom and group
// commands end it), a command whose material differs from the batch before it may join an
// earlier batch of its material when its screen rectangle (its vertices through the model-view
// and projection) touches none of the commands it would then be drawn before. Draws whose
// pixels are disjoint give the same frame in either order, so the frame is unchanged; the
// look-back covers the last kMergeLookBack batches. setMergeAcrossOrder(false) draws strictly
// in queue order.
//
// Statistics: draw calls and vertices of the frame being drawn; after render() the figures of
// the last frame drawn (getDrawCalls, getDrawnVertices). Clearing is not a draw call. The
// time spent inside GL calls (program and texture state, uploads and draws, custom commands)
// is summed per frame (getGLMilliseconds), and render() notes when it ended
// (getRenderEndSeconds, steady clock), so that a frame's own CPU work can be told apart from
// the driver's. With the breakdown on (setBreakdownEnabled), every draw call of the frame is also
// recorded (queue, kind, texture, program, commands merged, vertices); getBreakdown() holds the
// last frame's.
//
// The renderer owns its device (GLES2Device from init(), or one handed in for tests) and the
// program cache built on it. It knows nothing about nodes, picking or culling. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/color.h"
#include "engine/math/mat4.h"
#include "engine/math/rect.h"
#include "engine/renderer/gl_program_cache.h"
#include "engine/renderer/render_command.h"
#include "engine/renderer/vertex.h"

namespace engine {

class BatchCommand;
class GLDevice;
class GLProgramState;
class Texture2D;

class Renderer {
 public:
  // Kept for the callers that name blend functions through the renderer.
  using BlendFunc = engine::BlendFunc;
  static const BlendFunc kAlphaNonPremultiplied;
  static const BlendFunc kAlphaPremultiplied;
  static const BlendFunc kAdditive;

  static constexpr std::size_t kMaxBatchVertices = 65535;
  static constexpr std::size_t kMergeLookBack = 16;

  Renderer();
  // A renderer drawing on `device` (a RecordingDevice in tests); ready at once.
  explicit Renderer(std::unique_ptr<GLDevice> device);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Makes the GLES2 device of the current context and builds the programs. Safe to call
  // again; false (logged) when the built-in programs do not build.
  bool init();
  bool isReady() const { return device_ != nullptr; }
  GLDevice* getDevice() const { return device_.get(); }
  // Programs added later under a built-in name are picked up by refreshDefaultStates().
  GLProgramCache* getProgramCache() { return &programs_; }
  void refreshDefaultStates() { cacheDefaultStates(); }
  // The shared program state a sprite of this texture draws with by default: the
  // separate-alpha program for a texture with an alpha texture, the combined-alpha one for an
  // ETC1 texture keeping its alpha in its lower half, the plain one otherwise.
  GLProgramState* getDefaultState(const Texture2D* texture) const;

  void setClearColor(const Color4F& color) { clear_color_ = color; }
  const Color4F& getClearColor() const { return clear_color_; }
  // Clears the frame; starts the frame's statistics.
  void clear();

  // Viewport in frame pixels; projection maps the world to clip space.
  void setViewport(const Rect& viewport_pixels);
  void setProjection(const Mat4& projection) { projection_ = projection; }
  const Mat4& getProjection() const { return projection_; }
  // The view matrix of the game scene's world camera and its inverse, handed over whenever
  // that camera changed (for effects that face the camera or map screen points to the world).
  void setWorldViewMatrix(const Mat4& view) {
    world_view_ = view;
    world_view_inverse_ = view.getInversed();
  }
  const Mat4& getWorldViewMatrix() const { return world_view_; }
  const Mat4& getWorldViewMatrixInverse() const { return world_view_inverse_; }

  // --- the queue ---
  void addCommand(RenderCommand* command) {
    if (!command) return;
    Queue& q = queues_[std::size_t(group_stack_.back())];
    const float z = command->getGlobalZOrder();
    if (!q.entries.empty() && z < q.entries.back().z) q.sorted = false;
    q.entries.push_back(Entry{z, std::uint32_t(q.entries.size()), command});
  }
  // Commands queued from here on go into queue `queue_id` (from a GroupCommand) until popGroup.
  void pushGroup(int queue_id);
  void popGroup();
  // A fresh, empty queue for this frame (GroupCommand::init).
  int createRenderQueue();
  // Commands waiting in all queues.
  std::size_t getQueuedCommandCount() const;
  // Draws and empties every queue.
  void render();

  // --- statistics ---
  // Custom commands count their own draws.
  void addDrawnBatch(std::size_t vertices) {
    ++frame_draw_calls_;
    frame_vertices_ += vertices;
    if (breakdown_on_) {
      DrawRecord r;
      r.queue = drawing_queue_;
      r.kind = DrawRecord::Kind::kCustom;
      r.commands = 1;
      r.vertices = vertices;
      frame_breakdown_.push_back(r);
    }
  }
  // The last frame drawn.
  unsigned int getDrawCalls() const { return last_draw_calls_; }
  std::size_t getDrawnVertices() const { return last_vertices_; }
  double getGLMilliseconds() const { return last_gl_ms_; }
  // Seconds of std::chrono::steady_clock at the end of the last render().
  double getRenderEndSeconds() const { return render_end_s_; }

  // One draw call of the breakdown. Custom draws know only their vertex count.
  struct DrawRecord {
    enum class Kind { kQuads, kTriangles, kMixed, kCustom };
    int queue = 0;
    Kind kind = Kind::kQuads;
    unsigned int texture = 0;       // GL name on unit 0
    const char* program = nullptr;  // the program's name; null for custom draws
    std::size_t commands = 0;       // commands merged into the call
    std::size_t vertices = 0;
  };
  void setMergeAcrossOrder(bool merge) { merge_ = merge; }
  bool isMergeAcrossOrder() const { return merge_; }
  void setBreakdownEnabled(bool enabled) { breakdown_on_ = enabled; }
  bool isBreakdownEnabled() const { return breakdown_on_; }
  const std::vector<DrawRecord>& getBreakdown() const { return last_breakdown_; }
  // "q0 quads tex 12 PositionTextureColor x3 v12", one record.
  static std::string describe(const DrawRecord& record);

 private:
  struct Entry {
    float z;
    std::uint32_t seq;
    RenderCommand* command;
  };
  struct Queue {
    std::vector<Entry> entries;
    bool sorted = true;
  };

  // A screen rectangle in clip coordinates; empty when min > max.
  struct Box {
    float x0, y0, x1, y1;
    bool overlaps(const Box& o) const {
      return !(x1 < o.x0 || o.x1 < x0 || y1 < o.y0 || o.y1 < y0);
    }
  };
  struct MergeGroup {
    const BatchCommand* material;  // the first command's material stands for the group
    Box box;                       // of every member
    std::size_t head, tail;        // members: entries linked through merge_next_
  };

  void cacheDefaultStates();
  void drawQueue(int queue_id, const Mat4& projection);
  // Draws the quad and triangle commands of `q` from `begin` (one of them) up to the next
  // other command; returns where it stopped.
  std::size_t drawRun(const std::vector<Entry>& q, std::size_t begin, const Mat4& projection);
  static Box screenBox(const BatchCommand* command, const Mat4& projection);
  void batch(const BatchCommand* command, const Mat4& projection);
  void flush();

  std::unique_ptr<GLDevice> device_;
  GLProgramCache programs_;
  // The built-in default states (retained), looked up once: getDefaultState runs for every
  // sprite.
  GLProgramState* state_color_ = nullptr;
  GLProgramState* state_texture_ = nullptr;
  GLProgramState* state_separate_ = nullptr;
  GLProgramState* state_combined_ = nullptr;
  Color4F clear_color_{0.0f, 0.0f, 0.0f, 1.0f};
  Mat4 projection_;
  Mat4 world_view_;
  Mat4 world_view_inverse_;

  std::vector<Queue> queues_;
  std::size_t queues_used_ = 1;
  std::vector<int> group_stack_;

  // The batch being gathered: the first vertex_count_ / index_count_ entries. The arrays only
  // grow, so a steady frame allocates nothing.
  std::vector<V3F_C4B_T2F> vertices_;
  std::vector<std::uint16_t> indices_;
  std::size_t vertex_count_ = 0;
  std::size_t index_count_ = 0;
  const BatchCommand* batch_first_ = nullptr;  // material of the batch
  const Mat4* batch_projection_ = nullptr;

  bool merge_ = true;
  std::vector<MergeGroup> merge_groups_;
  std::vector<std::size_t> merge_next_;

  // The batch's make-up, for the breakdown.
  std::size_t batch_commands_ = 0;
  bool batch_quads_ = false;
  bool batch_triangles_ = false;
  int drawing_queue_ = 0;
  bool breakdown_on_ = false;
  std::vector<DrawRecord> frame_breakdown_;
  std::vector<DrawRecord> last_breakdown_;

  double frame_gl_ms_ = 0.0;
  double last_gl_ms_ = 0.0;
  double render_end_s_ = 0.0;

  unsigned int frame_draw_calls_ = 0;
  std::size_t frame_vertices_ = 0;
  unsigned int last_draw_calls_ = 0;
  std::size_t last_vertices_ = 0;
};

}  // namespace engine
