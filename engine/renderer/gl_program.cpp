/*
 * Builds a program through the device, looks up its built-in uniform locations once, and on each
 * use makes it current and uploads the values it has a place for. The device is borrowed, not
 * owned. A weak token taken at creation tells the destructor whether the device is still there to
 * delete the GL name.
 */
#include "engine/renderer/gl_program.h"

#include "engine/base/log.h"
#include "engine/renderer/gl_device.h"

namespace engine {

GLProgram* GLProgram::create(GLDevice* device, const std::string& name, const char* vertex_src,
                             const char* fragment_src) {
  if (!device) return nullptr;
  std::string error;
  unsigned int p = device->createProgram(vertex_src, fragment_src, &error);
  if (!p) {
    log("GLProgram: \"%s\" does not build: %s", name.c_str(), error.c_str());
    return nullptr;
  }
  auto* prog = new GLProgram;
  prog->device_ = device;
  prog->device_alive_ = device->lifetime();
  prog->name_ = name;
  prog->program_ = p;
  prog->loc_p_ = device->uniformLocation(p, "u_PMatrix");
  prog->loc_mv_ = device->uniformLocation(p, "u_MVMatrix");
  prog->loc_mvp_ = device->uniformLocation(p, "u_MVPMatrix");
  prog->loc_tex0_ = device->uniformLocation(p, "u_texture");
  prog->loc_tex1_ = device->uniformLocation(p, "u_texture1");
  prog->loc_alpha_ = device->uniformLocation(p, "u_alpha_value");
  // The caller must retain the result to keep it past the autorelease pool's next drain.
  prog->autorelease();
  return prog;
}

GLProgram::~GLProgram() {
  // A program outliving its device has nothing left to delete.
  if (program_ && !device_alive_.expired()) device_->deleteProgram(program_);
}

int GLProgram::getUniformLocation(const char* name) const {
  return device_ ? device_->uniformLocation(program_, name) : -1;
}

// The device must still be alive here. Making the program current comes first because GL uniform
// calls write to the program in use.
void GLProgram::use(const Mat4& projection, const Mat4& model_view, float alpha_value) const {
  device_->useProgram(program_);
  if (loc_p_ >= 0) device_->setUniformMat4(loc_p_, projection.m);
  if (loc_mv_ >= 0) device_->setUniformMat4(loc_mv_, model_view.m);
  // The model-view matrix acts on the position first, then the projection.
  if (loc_mvp_ >= 0) device_->setUniformMat4(loc_mvp_, (projection * model_view).m);
  // Samplers take a texture unit number, not a texture name.
  if (loc_tex0_ >= 0) device_->setUniformInt(loc_tex0_, 0);
  if (loc_tex1_ >= 0) device_->setUniformInt(loc_tex1_, 1);
  if (loc_alpha_ >= 0) device_->setUniformFloats(loc_alpha_, 1, &alpha_value);
}

}  // namespace engine
