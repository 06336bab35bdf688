// GLDevice: the one place the renderer's GL calls go through. It owns the programs' GL names,
// the streamed vertex/index buffer, the static and dynamic buffers of meshes, and a cache of the GL state
// that batches change (program, the textures of units 0 and 1, blend function, depth test), so
// that a state already set is not set again.
//
// The cached calls are non-virtual and forward only real changes to the backend (the do*
// hooks). GLES2Device draws with the current context; RecordingDevice keeps a log of what would
// have been drawn, so that sorting and batching are testable without a GPU.
//
// Code that calls GL behind the device's back (custom commands) must call invalidateState()
// when it is done, so that the next batch sets its state again. Main thread only, with the
// view's context current for GLES2Device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/renderer/vertex.h"

namespace engine {

// Attribute locations bound before every program links.
constexpr unsigned int kAttribPosition = 0;
constexpr unsigned int kAttribColor = 1;
constexpr unsigned int kAttribTexCoord = 2;

// Where a mesh vertex keeps its attributes: byte offsets within a vertex of `stride` bytes.
// Position is 3 floats, texture coordinates 2 floats, colour 4 unsigned bytes read normalised;
// a colour offset of -1 means the vertices have no colour.
struct MeshLayout {
  int stride;
  int position_offset;
  int texcoord_offset;
  int colour_offset;
};

class GLDevice {
 public:
  virtual ~GLDevice() = default;

  // Compiles and links a GLSL ES 1.00 program with the attribute locations above. 0 when the
  // driver refuses; *error then holds its message (OUT: error).
  virtual unsigned int createProgram(const char* vertex_src, const char* fragment_src,
                                     std::string* error) = 0;
  virtual void deleteProgram(unsigned int program) = 0;
  // -1 when the program has no such active uniform.
  virtual int uniformLocation(unsigned int program, const char* name) = 0;

  // Uniforms of the program in use.
  virtual void setUniformInt(int location, int value) = 0;
  virtual void setUniformFloats(int location, int components, const float* values) = 0;
  virtual void setUniformMat4(int location, const float* m) = 0;

  // --- cached state ---
  void useProgram(unsigned int program);
  void bindTexture(int unit, unsigned int texture);
  void setBlendFunc(const BlendFunc& blend);
  void setDepthTest(bool enabled);
  // Forgets the cache: the next call of each kind reaches the backend.
  void invalidateState();
  unsigned int currentProgram() const { return program_; }
  // Expires when the device goes: objects that may outlive it (programs held by nodes in an
  // autorelease pool) check it before they hand their GL names back.
  std::weak_ptr<const int> lifetime() const { return lifetime_; }

  // --- streamed buffer ---
  // Uploads one batch (replacing the previous one) and draws `index_count` of its indices as
  // triangles.
  virtual void drawStream(const V3F_C4B_T2F* vertices, std::size_t vertex_count,
                          const std::uint16_t* indices, std::size_t index_count) = 0;

  // --- static buffers (meshes) ---
  // 0 when the buffer cannot be made.
  virtual unsigned int createStaticBuffer(bool index_buffer, const void* data,
                                          std::size_t bytes) = 0;
  virtual void deleteStaticBuffer(unsigned int buffer) = 0;
  // Draws `index_count` 16-bit indices of `index_buffer` over the V3F_C4B_T2F vertices of
  // `vertex_buffer`.
  virtual void drawStatic(unsigned int vertex_buffer, unsigned int index_buffer,
                          std::size_t index_count) = 0;
  // A vertex buffer meant to be rewritten every frame (skinned meshes); 0 when it cannot be
  // made.
  virtual unsigned int createDynamicBuffer(const void* data, std::size_t bytes) = 0;
  // Rewrites the first `bytes` bytes of a vertex buffer made with at least that many.
  virtual void updateBuffer(unsigned int vertex_buffer, const void* data, std::size_t bytes) = 0;
  // Draws `index_count` 16-bit indices of `index_buffer` over vertices of `vertex_buffer` laid
  // out as `layout` says (a mesh file's interleaved vertices rather than V3F_C4B_T2F).
  virtual void drawMesh(unsigned int vertex_buffer, unsigned int index_buffer,
                        std::size_t index_count, const MeshLayout& layout) = 0;

  // The first GL error raised since the last call (GL_NO_ERROR, 0, when none).
  virtual unsigned int takeError() = 0;

  // Clears colour and depth.
  virtual void clear(float r, float g, float b, float a) = 0;
  virtual void setViewport(int x, int y, int width, int height) = 0;

 protected:
  virtual void doUseProgram(unsigned int program) = 0;
  virtual void doBindTexture(int unit, unsigned int texture) = 0;
  virtual void doSetBlendFunc(const BlendFunc& blend) = 0;
  virtual void doSetDepthTest(bool enabled) = 0;

  // What the cache believes; "unknown" values force the next call through.
  static constexpr unsigned int kUnknown = 0xFFFFFFFFu;
  unsigned int program_ = kUnknown;
  unsigned int textures_[2] = {kUnknown, kUnknown};
  BlendFunc blend_{kUnknown, kUnknown};
  int depth_ = -1;

 private:
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace engine
