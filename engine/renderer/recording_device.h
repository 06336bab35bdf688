// RecordingDevice: a GLDevice without a GPU. Every draw is recorded with the state it would
// have been drawn with, and every state change that reached the backend is counted, so tests
// and benchmarks can check the renderer's sorting and batching. Programs "compile" unless a
// source contains the text "#error", which fails like a driver would.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/renderer/gl_device.h"

namespace engine {

class RecordingDevice : public GLDevice {
 public:
  struct Draw {
    unsigned int program;
    unsigned int texture0;
    unsigned int texture1;
    BlendFunc blend;
    bool depth_test;
    std::vector<V3F_C4B_T2F> vertices;  // empty for static draws
    std::size_t index_count;
    bool from_static_buffer;
    std::vector<float> mvp;  // "u_MVPMatrix" as set when the draw was made (empty if never)
    int stride = 0;          // drawMesh: the layout's stride and colour offset
    int colour_offset = -1;
  };

  // Set false to skip copying the vertices (benchmarks).
  bool keep_vertices = true;
  std::vector<Draw> draws;
  // State changes that reached the backend since the last reset().
  int program_changes = 0;
  int texture_changes = 0;
  int blend_changes = 0;
  int clears = 0;
  int buffer_updates = 0;
  // The last value set per (program, location).
  std::map<std::pair<unsigned int, int>, std::vector<float>> uniforms;

  void reset();

  unsigned int createProgram(const char* vertex_src, const char* fragment_src,
                             std::string* error) override;
  void deleteProgram(unsigned int) override {}
  int uniformLocation(unsigned int program, const char* name) override;
  void setUniformInt(int location, int value) override;
  void setUniformFloats(int location, int components, const float* values) override;
  void setUniformMat4(int location, const float* m) override;
  void drawStream(const V3F_C4B_T2F* vertices, std::size_t vertex_count,
                  const std::uint16_t* indices, std::size_t index_count) override;
  unsigned int createStaticBuffer(bool, const void*, std::size_t bytes) override {
    return bytes ? next_buffer_++ : 0;
  }
  void deleteStaticBuffer(unsigned int) override {}
  void drawStatic(unsigned int vertex_buffer, unsigned int index_buffer,
                  std::size_t index_count) override;
  unsigned int createDynamicBuffer(const void*, std::size_t bytes) override {
    return bytes ? next_buffer_++ : 0;
  }
  void updateBuffer(unsigned int, const void*, std::size_t) override { ++buffer_updates; }
  void drawMesh(unsigned int vertex_buffer, unsigned int index_buffer, std::size_t index_count,
                const MeshLayout& layout) override;
  unsigned int takeError() override { return 0; }
  void clear(float, float, float, float) override { ++clears; }
  void setViewport(int, int, int, int) override {}

 protected:
  void doUseProgram(unsigned int) override { ++program_changes; }
  void doBindTexture(int, unsigned int) override { ++texture_changes; }
  void doSetBlendFunc(const BlendFunc&) override { ++blend_changes; }
  void doSetDepthTest(bool) override {}

 private:
  Draw current() const;

  unsigned int next_program_ = 1;
  unsigned int next_buffer_ = 1;
  std::map<std::pair<unsigned int, std::string>, int> locations_;
};

}  // namespace engine
