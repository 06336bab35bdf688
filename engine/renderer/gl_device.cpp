/*
 * Filters state changes: a setter returns when the request matches the cached value, and otherwise
 * records it before calling its backend hook.
 */
#include "engine/renderer/gl_device.h"

namespace engine {

void GLDevice::useProgram(unsigned int program) {
  if (program == program_) return;
  program_ = program;
  doUseProgram(program);
}

void GLDevice::bindTexture(int unit, unsigned int texture) {
  // Units other than 0 and 1 have no cache slot, so the request is dropped.
  if (unit < 0 || unit > 1 || textures_[unit] == texture) return;
  textures_[unit] = texture;
  doBindTexture(unit, texture);
}

void GLDevice::setBlendFunc(const BlendFunc& blend) {
  if (blend == blend_) return;
  blend_ = blend;
  doSetBlendFunc(blend);
}

void GLDevice::setDepthTest(bool enabled) {
  if (depth_ == (enabled ? 1 : 0)) return;
  depth_ = enabled ? 1 : 0;
  doSetDepthTest(enabled);
}

void GLDevice::invalidateState() {
  program_ = kUnknown;
  textures_[0] = textures_[1] = kUnknown;
  blend_ = BlendFunc{kUnknown, kUnknown};
  // Neither 0 nor 1, so either setting gets through next.
  depth_ = -1;
}

}  // namespace engine
