// GLProgramState: a program plus the extra uniforms one kind of draw carries (the particle
// programs' "u_alpha", the 3D entity's "blend_color" and "uv_offset", colour-adjusting
// sprites' parameters): floats, vec2/3/4, mat4 and a second texture (bound to unit 1).
//
// The renderer batches consecutive draws only when they share the same state object, so nodes
// that look alike should share one (GLProgramCache::getDefaultState gives the shared state of
// a program). Reference counted; main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/base/ref.h"
#include "engine/math/mat4.h"

namespace engine {

class GLProgram;
class Texture2D;

class GLProgramState : public Ref {
 public:
  // Autoreleased; null without a program.
  static GLProgramState* create(GLProgram* program);

  GLProgram* getGLProgram() const { return program_; }

  // A name the program does not have is kept but never set (its location is -1).
  void setUniformFloat(const std::string& name, float v);
  void setUniformVec2(const std::string& name, float x, float y);
  void setUniformVec3(const std::string& name, float x, float y, float z);
  void setUniformVec4(const std::string& name, float x, float y, float z, float w);
  void setUniformMat4(const std::string& name, const Mat4& m);
  // The texture is retained and bound to unit 1; the uniform gets the unit.
  void setUniformTexture(const std::string& name, Texture2D* texture);
  // The texture bound to unit 1 by this state, or null.
  Texture2D* getSecondTexture() const { return second_texture_; }
  // Number of extra uniforms held.
  std::size_t getUniformCount() const { return uniforms_.size(); }

  // Uses the program with its built-in uniforms, then sets the extra ones.
  void apply(const Mat4& projection, const Mat4& model_view) const;

 protected:
  GLProgramState() = default;
  ~GLProgramState() override;

 private:
  struct Uniform {
    std::string name;
    int location;
    int components;  // 1..4 floats, 16 for a mat4, 0 for the texture unit
    float values[16];
  };
  Uniform& slot(const std::string& name);

  GLProgram* program_ = nullptr;         // retained
  Texture2D* second_texture_ = nullptr;  // retained
  std::vector<Uniform> uniforms_;
};

}  // namespace engine
