#include "engine/renderer/texture2d.h"

#include <GLES2/gl2.h>

#include "engine/base/log.h"

namespace engine {
namespace {
std::size_t g_texture_bytes = 0;
}

std::size_t Texture2D::getTotalMemoryBytes() { return g_texture_bytes; }

Texture2D* Texture2D::createWithRGBA(const std::uint8_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return nullptr;
  GLuint name = 0;
  glGenTextures(1, &name);
  if (!name) {
    log("Texture2D: cannot create a %dx%d texture", width, height);
    return nullptr;
  }
  Texture2D* t = new Texture2D;
  t->name_ = name;
  t->width_ = width;
  t->height_ = height;
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  t->setLinearFilter(true);
  g_texture_bytes += t->getMemoryBytes();
  t->autorelease();
  return t;
}

Texture2D::~Texture2D() {
  if (name_) {
    glDeleteTextures(1, &name_);
    g_texture_bytes -= getMemoryBytes();
  }
}

bool Texture2D::updateRGBA(const std::uint8_t* pixels) {
  if (!name_ || !pixels) return false;
  glBindTexture(GL_TEXTURE_2D, name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  return true;
}

void Texture2D::setLinearFilter(bool linear) {
  if (!name_) return;
  GLint f = linear ? GL_LINEAR : GL_NEAREST;
  glBindTexture(GL_TEXTURE_2D, name_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

}  // namespace engine
