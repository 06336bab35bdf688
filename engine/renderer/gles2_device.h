// GLES2Device: the GLDevice of the current GLES2 context. Created by the renderer once the
// view's context exists; deletes its buffers when destroyed (with the context still current).
#pragma once

#include "engine/renderer/gl_device.h"

namespace engine {

// Implements the GLDevice interface on OpenGL ES 2: programs and uniforms, streamed and static
// geometry, clearing and the viewport. Programs and buffers are handed out as plain unsigned
// names, which the caller gives back to draw with or delete. Program, texture, blend and depth
// changes are protected overrides, so callers reach them only through GLDevice.
class GLES2Device : public GLDevice {
 public:
  GLES2Device();
  ~GLES2Device() override;
  // The device holds GL buffer names; a copy would hold the same ones and delete them a second
  // time.
  GLES2Device(const GLES2Device&) = delete;
  GLES2Device& operator=(const GLES2Device&) = delete;

  unsigned int createProgram(const char* vertex_src, const char* fragment_src,
                             std::string* error) override;
  void deleteProgram(unsigned int program) override;
  int uniformLocation(unsigned int program, const char* name) override;
  void setUniformInt(int location, int value) override;
  void setUniformFloats(int location, int components, const float* values) override;
  void setUniformMat4(int location, const float* m) override;
  // Indices are 16 bits wide, so one call can address vertices 0 to 65535 at most.
  void drawStream(const V3F_C4B_T2F* vertices, std::size_t vertex_count,
                  const std::uint16_t* indices, std::size_t index_count) override;
  unsigned int createStaticBuffer(bool index_buffer, const void* data, std::size_t bytes) override;
  void deleteStaticBuffer(unsigned int buffer) override;
  void drawStatic(unsigned int vertex_buffer, unsigned int index_buffer,
                  std::size_t index_count) override;
  unsigned int createDynamicBuffer(const void* data, std::size_t bytes) override;
  void updateBuffer(unsigned int vertex_buffer, const void* data, std::size_t bytes) override;
  void drawMesh(unsigned int vertex_buffer, unsigned int index_buffer, std::size_t index_count,
                const MeshLayout& layout) override;
  unsigned int takeError() override;
  void clear(float r, float g, float b, float a) override;
  void setViewport(int x, int y, int width, int height) override;

 protected:
  void doUseProgram(unsigned int program) override;
  void doBindTexture(int unit, unsigned int texture) override;
  void doSetBlendFunc(const BlendFunc& blend) override;
  void doSetDepthTest(bool enabled) override;

 private:
  void pointAttributes();

  // GL never hands out 0 as a buffer name, so 0 means no buffer yet.
  unsigned int stream_vbo_ = 0;
  unsigned int stream_ibo_ = 0;
};

}  // namespace engine
