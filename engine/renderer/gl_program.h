// GLProgram: one linked GLSL ES 1.00 program and the locations of the built-in uniforms the
// renderer sets before every draw with it:
//   "u_PMatrix"      projection
//   "u_MVMatrix"     model-view
//   "u_MVPMatrix"    their product
//   "u_texture"      sampler of texture unit 0 (the picture)
//   "u_texture1"     sampler of texture unit 1 (a separate alpha texture, or a program state's
//                    second texture)
//   "u_alpha_value"  alpha test threshold
// Vertex attributes are "a_position", "a_color" and "a_texCoord" (see GLDevice). A program
// that fails to compile or link is never created: create() logs the driver's message and
// returns null. Reference counted; main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/base/ref.h"
#include "engine/math/mat4.h"

namespace engine {

class GLDevice;

class GLProgram : public Ref {
 public:
  // Autoreleased; null (logged with the driver's message) when the sources do not build.
  static GLProgram* create(GLDevice* device, const std::string& name, const char* vertex_src,
                           const char* fragment_src);

  const std::string& getName() const { return name_; }
  unsigned int getProgram() const { return program_; }
  int getUniformLocation(const char* name) const;
  // Makes the program current and sets the built-in uniforms it has.
  void use(const Mat4& projection, const Mat4& model_view, float alpha_value = 0.0f) const;
  GLDevice* getDevice() const { return device_; }

 protected:
  GLProgram() = default;
  ~GLProgram() override;

 private:
  GLDevice* device_ = nullptr;
  std::weak_ptr<const int> device_alive_;
  std::string name_;
  unsigned int program_ = 0;
  int loc_p_ = -1, loc_mv_ = -1, loc_mvp_ = -1, loc_tex0_ = -1, loc_tex1_ = -1, loc_alpha_ = -1;
};

}  // namespace engine
