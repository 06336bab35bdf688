/*
 * Records extra uniform values on the CPU and uploads them when the state is applied. Setters may
 * therefore run at any time, whichever program is current, and the last value set before a draw
 * counts. Applying first runs the program's own setup, then sends the recorded values, then binds
 * the second texture.
 */
#include "engine/renderer/gl_program_state.h"

#include <cstring>

#include "engine/renderer/gl_device.h"
#include "engine/renderer/gl_program.h"
#include "engine/renderer/texture2d.h"

namespace engine {

GLProgramState* GLProgramState::create(GLProgram* program) {
  if (!program) return nullptr;
  auto* s = new GLProgramState;
  program->retain();
  s->program_ = program;
  s->autorelease();
  return s;
}

GLProgramState::~GLProgramState() {
  safeRelease(second_texture_);
  safeRelease(program_);
}

// Finds the entry by linear search or appends one, asking for the location just once per name. The
// reference holds only until the next append, which may move the vector's storage.
GLProgramState::Uniform& GLProgramState::slot(const std::string& name) {
  for (Uniform& u : uniforms_)
    if (u.name == name) return u;
  uniforms_.push_back(Uniform{name, program_->getUniformLocation(name.c_str()), 0, {}});
  return uniforms_.back();
}

void GLProgramState::setUniformFloat(const std::string& name, float v) {
  Uniform& u = slot(name);
  u.components = 1;
  u.values[0] = v;
}

void GLProgramState::setUniformVec2(const std::string& name, float x, float y) {
  Uniform& u = slot(name);
  u.components = 2;
  u.values[0] = x;
  u.values[1] = y;
}

void GLProgramState::setUniformVec3(const std::string& name, float x, float y, float z) {
  Uniform& u = slot(name);
  u.components = 3;
  u.values[0] = x;
  u.values[1] = y;
  u.values[2] = z;
}

void GLProgramState::setUniformVec4(const std::string& name, float x, float y, float z, float w) {
  Uniform& u = slot(name);
  u.components = 4;
  u.values[0] = x;
  u.values[1] = y;
  u.values[2] = z;
  u.values[3] = w;
}

void GLProgramState::setUniformMat4(const std::string& name, const Mat4& m) {
  Uniform& u = slot(name);
  // The count doubles as the type tag that apply() branches on.
  u.components = 16;
  std::memcpy(u.values, m.m, sizeof(m.m));
}

void GLProgramState::setUniformTexture(const std::string& name, Texture2D* texture) {
  Uniform& u = slot(name);
  u.components = 0;
  u.values[0] = 1.0f;
  // Retaining before releasing matters when the same texture is set again: the other order could
  // destroy it in between. Null drops the held texture. There is one such texture per state, so a
  // second sampler name replaces it.
  if (texture) texture->retain();
  safeRelease(second_texture_);
  second_texture_ = texture;
}

void GLProgramState::apply(const Mat4& projection, const Mat4& model_view) const {
  // Must come first: it makes the program current and writes the built-in uniforms. A recorded
  // "u_alpha_value" of 0.5 then overrides the default 0 written here.
  program_->use(projection, model_view);
  GLDevice* device = program_->getDevice();
  for (const Uniform& u : uniforms_) {
    if (u.location < 0) continue;
    if (u.components == 0) {
      device->setUniformInt(u.location, 1);
    } else if (u.components == 16) {
      device->setUniformMat4(u.location, u.values);
    } else {
      device->setUniformFloats(u.location, u.components, u.values);
    }
  }
  // Without a second texture, unit 1 keeps whatever was bound to it.
  if (second_texture_) device->bindTexture(1, second_texture_->getName());
}

}  // namespace engine
