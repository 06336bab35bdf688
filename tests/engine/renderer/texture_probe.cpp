/*
 * Draws a texture over the whole frame with one of three small shader programs and keeps the
 * result for reading single pixels. The constructor builds the programs, draw renders and reads
 * back colour and alpha in two passes, and at combines both from the stored bytes. So at needs a
 * draw before it, and the GL context must be current for everything except at.
 */
#include "tests/engine/renderer/texture_probe.h"

#include <GLES2/gl2.h>

#include <cstdio>

#include "engine/renderer/texture2d.h"

namespace textureprobe {
namespace {

const char* kVertex =
    "attribute vec2 a_pos;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  v_uv = vec2((a_pos.x + 1.0) * 0.5, (1.0 - a_pos.y) * 0.5);\n"  // v = 0 at the top row
    "  gl_Position = vec4(a_pos, 0.0, 1.0);\n"
    "}\n";

// u_channel 0 draws the colour, 1 the alpha as grey.
const char* kFragments[3] = {
    "precision mediump float;\n"
    "varying vec2 v_uv; uniform sampler2D u_tex; uniform sampler2D u_alpha; uniform float u_channel;\n"
    "void main() { vec4 t = texture2D(u_tex, v_uv);\n"
    "  gl_FragColor = u_channel < 0.5 ? vec4(t.rgb, 1.0) : vec4(t.aaa, 1.0); }\n",
    "precision mediump float;\n"
    "varying vec2 v_uv; uniform sampler2D u_tex; uniform sampler2D u_alpha; uniform float u_channel;\n"
    "void main() { vec2 uv = vec2(v_uv.x, v_uv.y * 0.5);\n"
    "  vec4 t = texture2D(u_tex, uv); float a = texture2D(u_tex, uv + vec2(0.0, 0.5)).r;\n"
    "  gl_FragColor = u_channel < 0.5 ? vec4(t.rgb, 1.0) : vec4(a, a, a, 1.0); }\n",
    "precision mediump float;\n"
    "varying vec2 v_uv; uniform sampler2D u_tex; uniform sampler2D u_alpha; uniform float u_channel;\n"
    "void main() { vec4 t = texture2D(u_tex, v_uv); float a = texture2D(u_alpha, v_uv).r;\n"
    "  gl_FragColor = u_channel < 0.5 ? vec4(t.rgb, 1.0) : vec4(a, a, a, 1.0); }\n",
};

GLuint compile(GLenum kind, const char* src) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char msg[512];
    glGetShaderInfoLog(s, sizeof msg, nullptr, msg);
    std::fprintf(stderr, "probe shader: %s\n", msg);
  }
  return s;
}

}  // namespace

TextureProbe::TextureProbe(int frame_w, int frame_h) : w_(frame_w), h_(frame_h) {
  for (int i = 0; i < 3; ++i) {
    GLuint p = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, kFragments[i]);
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Attribute locations take effect at link time, so this has to come before glLinkProgram. draw
    // then uses location 0 without asking for it.
    glBindAttribLocation(p, 0, "a_pos");
    glLinkProgram(p);
    // Attached shaders are only marked for deletion here; GL frees them once the program is
    // deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    programs_[i] = p;
  }
}

TextureProbe::~TextureProbe() {
  for (GLuint p : programs_) glDeleteProgram(p);
}

void TextureProbe::draw(const engine::Texture2D* texture, Mode mode) {
  // The mode is used as an index, so the values of Mode must follow the order of kFragments.
  const GLuint p = programs_[int(mode)];
  static const GLfloat kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glViewport(0, 0, w_, h_);
  // With blending on, the frame's earlier contents could mix into the values read back.
  glDisable(GL_BLEND);
  glUseProgram(p);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, texture->getAlphaTexture() ? texture->getAlphaTexture()->getName() : 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture->getName());
  glUniform1i(glGetUniformLocation(p, "u_tex"), 0);
  glUniform1i(glGetUniformLocation(p, "u_alpha"), 1);
  // With no buffer bound, the pointer passed below is taken as an address in client memory, not as
  // an offset into a buffer.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
  // Alpha gets a pass of its own, written as opaque grey, so the result doesn't depend on the
  // frame having an alpha channel.
  for (int channel = 0; channel < 2; ++channel) {
    glUniform1f(glGetUniformLocation(p, "u_channel"), float(channel));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<std::uint8_t>& out = channel == 0 ? colour_ : alpha_;
    out.assign(std::size_t(w_) * h_ * 4, 0);
    glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  }
  glDisableVertexAttribArray(0);
  glUseProgram(0);
}

Texel TextureProbe::at(int x, int y) const {
  // In a 64 x 64 frame, at(16, 16) reads GL row 47, so the offset is (47 * 64 + 16) * 4 = 12096.
  // Alpha comes from the red byte of the grey pass.
  const std::size_t i = (std::size_t(h_ - 1 - y) * w_ + x) * 4;  // GL rows go bottom up
  return Texel{colour_[i], colour_[i + 1], colour_[i + 2], alpha_[i]};
}

}  // namespace textureprobe
