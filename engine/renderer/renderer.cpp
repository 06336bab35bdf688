#include "engine/renderer/renderer.h"

#include <GLES2/gl2.h>

#include <cstddef>

#include "engine/base/log.h"
#include "engine/renderer/texture2d.h"

namespace engine {
namespace {

const char* kColorVS =
    "attribute vec2 a_position;\n"
    "uniform mat4 u_mvp;\n"
    "void main() { gl_Position = u_mvp * vec4(a_position, 0.0, 1.0); }\n";
const char* kColorFS =
    "precision mediump float;\n"
    "uniform vec4 u_color;\n"
    "void main() { gl_FragColor = u_color; }\n";
const char* kTextureVS =
    "attribute vec2 a_position;\n"
    "attribute vec2 a_texcoord;\n"
    "uniform mat4 u_mvp;\n"
    "varying vec2 v_texcoord;\n"
    "void main() { v_texcoord = a_texcoord; gl_Position = u_mvp * vec4(a_position, 0.0, 1.0); }\n";
const char* kTextureFS =
    "precision mediump float;\n"
    "uniform sampler2D u_texture;\n"
    "uniform vec4 u_tint;\n"
    "varying vec2 v_texcoord;\n"
    "void main() { gl_FragColor = texture2D(u_texture, v_texcoord) * u_tint; }\n";

const char* kVertexColorVS =
    "attribute vec3 a_position;\n"
    "attribute vec2 a_texcoord;\n"
    "attribute vec4 a_color;\n"
    "uniform mat4 u_mvp;\n"
    "varying vec2 v_texcoord;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  v_texcoord = a_texcoord; v_color = a_color;\n"
    "  gl_Position = u_mvp * vec4(a_position, 1.0);\n"
    "}\n";
const char* kVertexColorFS =
    "precision mediump float;\n"
    "uniform sampler2D u_texture;\n"
    "uniform float u_use_texture;\n"
    "varying vec2 v_texcoord;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  vec4 t = mix(vec4(1.0), texture2D(u_texture, v_texcoord), u_use_texture);\n"
    "  gl_FragColor = t * v_color;\n"
    "}\n";

// Attribute locations bound before linking, shared by every program.
constexpr GLuint kPositionAttrib = 0;
constexpr GLuint kTexcoordAttrib = 1;
constexpr GLuint kColorAttrib = 2;

GLuint compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char msg[512] = {0};
    glGetShaderInfoLog(s, sizeof(msg) - 1, nullptr, msg);
    log("Renderer: shader compile failed: %s", msg);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint link(const char* vs_src, const char* fs_src) {
  GLuint vs = compile(GL_VERTEX_SHADER, vs_src);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fs_src);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glBindAttribLocation(p, kPositionAttrib, "a_position");
  glBindAttribLocation(p, kTexcoordAttrib, "a_texcoord");
  glBindAttribLocation(p, kColorAttrib, "a_color");
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char msg[512] = {0};
    glGetProgramInfoLog(p, sizeof(msg) - 1, nullptr, msg);
    log("Renderer: program link failed: %s", msg);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

}  // namespace

const Renderer::BlendFunc Renderer::kAlphaNonPremultiplied{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
const Renderer::BlendFunc Renderer::kAlphaPremultiplied{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
const Renderer::BlendFunc Renderer::kAdditive{GL_SRC_ALPHA, GL_ONE};

Renderer::Renderer() = default;

void Renderer::setBlendFunc(const BlendFunc& blend) {
  if (blend.src == blend_.src && blend.dst == blend_.dst) return;
  blend_ = blend;
  if (isReady()) glBlendFunc(blend.src, blend.dst);
}

Renderer::~Renderer() { release(); }

void Renderer::release() {
  // Only with a context: a renderer that never initialised holds no GL names.
  if (program_color_) glDeleteProgram(program_color_);
  if (program_texture_) glDeleteProgram(program_texture_);
  if (program_vertex_color_) glDeleteProgram(program_vertex_color_);
  program_color_ = program_texture_ = program_vertex_color_ = 0;
}

bool Renderer::init() {
  if (isReady()) return true;
  program_color_ = link(kColorVS, kColorFS);
  program_texture_ = link(kTextureVS, kTextureFS);
  program_vertex_color_ = link(kVertexColorVS, kVertexColorFS);
  if (!program_color_ || !program_texture_ || !program_vertex_color_) {
    release();
    return false;
  }
  color_mvp_ = glGetUniformLocation(program_color_, "u_mvp");
  color_color_ = glGetUniformLocation(program_color_, "u_color");
  tex_mvp_ = glGetUniformLocation(program_texture_, "u_mvp");
  tex_tint_ = glGetUniformLocation(program_texture_, "u_tint");
  tex_sampler_ = glGetUniformLocation(program_texture_, "u_texture");
  vc_mvp_ = glGetUniformLocation(program_vertex_color_, "u_mvp");
  vc_sampler_ = glGetUniformLocation(program_vertex_color_, "u_texture");
  vc_use_texture_ = glGetUniformLocation(program_vertex_color_, "u_use_texture");
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(blend_.src, blend_.dst);
  return true;
}

void Renderer::clear() {
  glClearColor(clear_color_.r, clear_color_.g, clear_color_.b, clear_color_.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  draw_calls_ = 0;
}

void Renderer::setViewport(const Rect& v) {
  glViewport(static_cast<GLint>(v.origin.x), static_cast<GLint>(v.origin.y),
             static_cast<GLsizei>(v.size.width), static_cast<GLsizei>(v.size.height));
}

void Renderer::drawSolidQuad(const Mat4& transform, const Rect& rect, const Color4F& color) {
  if (!isReady()) return;
  const GLfloat verts[] = {rect.getMinX(), rect.getMinY(), rect.getMaxX(), rect.getMinY(),
                           rect.getMinX(), rect.getMaxY(), rect.getMaxX(), rect.getMaxY()};
  Mat4 mvp = projection_ * transform;
  glUseProgram(program_color_);
  glUniformMatrix4fv(color_mvp_, 1, GL_FALSE, mvp.m);
  glUniform4f(color_color_, color.r, color.g, color.b, color.a);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(kPositionAttrib);
  glVertexAttribPointer(kPositionAttrib, 2, GL_FLOAT, GL_FALSE, 0, verts);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(kPositionAttrib);
  ++draw_calls_;
}

void Renderer::drawTexturedQuad(const Mat4& transform, const Rect& rect,
                                const Texture2D* texture, const Rect& tex_rect,
                                const Color4F& tint, bool rotated) {
  if (!isReady() || !texture || !texture->getName()) return;
  const float tw = float(texture->getPixelsWide()), th = float(texture->getPixelsHigh());
  // Texture rows are stored top row first, so v grows downwards on screen. A rotated region
  // occupies height x width texels.
  const float texels_w = rotated ? tex_rect.size.height : tex_rect.size.width;
  const float texels_h = rotated ? tex_rect.size.width : tex_rect.size.height;
  const float u0 = tex_rect.getMinX() / tw, u1 = (tex_rect.getMinX() + texels_w) / tw;
  const float v0 = tex_rect.getMinY() / th, v1 = (tex_rect.getMinY() + texels_h) / th;
  // Corners in strip order: bottom-left, bottom-right, top-left, top-right. Turned clockwise
  // in the texture, the picture's bottom-left sits at the region's top-left, its bottom-right
  // at the bottom-left, its top-left at the top-right.
  const GLfloat uv[8] = {
      rotated ? u0 : u0, rotated ? v0 : v1,  // bottom-left
      rotated ? u0 : u1, rotated ? v1 : v1,  // bottom-right
      rotated ? u1 : u0, rotated ? v0 : v0,  // top-left
      rotated ? u1 : u1, rotated ? v1 : v0,  // top-right
  };
  const GLfloat verts[] = {rect.getMinX(), rect.getMinY(), uv[0], uv[1],
                           rect.getMaxX(), rect.getMinY(), uv[2], uv[3],
                           rect.getMinX(), rect.getMaxY(), uv[4], uv[5],
                           rect.getMaxX(), rect.getMaxY(), uv[6], uv[7]};
  Mat4 mvp = projection_ * transform;
  glUseProgram(program_texture_);
  glUniformMatrix4fv(tex_mvp_, 1, GL_FALSE, mvp.m);
  glUniform4f(tex_tint_, tint.r, tint.g, tint.b, tint.a);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture->getName());
  glUniform1i(tex_sampler_, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(kPositionAttrib);
  glEnableVertexAttribArray(kTexcoordAttrib);
  glVertexAttribPointer(kPositionAttrib, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), verts);
  glVertexAttribPointer(kTexcoordAttrib, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), verts + 2);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(kPositionAttrib);
  glDisableVertexAttribArray(kTexcoordAttrib);
  ++draw_calls_;
}

void Renderer::drawTriangles(const Mat4& transform, const Texture2D* texture,
                             const Vertex* vertices, std::size_t vertex_count,
                             const std::uint16_t* indices, std::size_t index_count) {
  if (!isReady() || !vertices || !indices || vertex_count == 0 || index_count < 3) return;
  for (std::size_t i = 0; i < index_count; ++i) {
    if (indices[i] >= vertex_count) {
      log("Renderer: triangle index %u past %zu vertices; batch refused", unsigned(indices[i]),
          vertex_count);
      return;
    }
  }
  const bool textured = texture && texture->getName();
  Mat4 mvp = projection_ * transform;
  glUseProgram(program_vertex_color_);
  glUniformMatrix4fv(vc_mvp_, 1, GL_FALSE, mvp.m);
  glUniform1f(vc_use_texture_, textured ? 1.0f : 0.0f);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textured ? texture->getName() : 0);
  glUniform1i(vc_sampler_, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  const GLsizei stride = sizeof(Vertex);
  const char* base = reinterpret_cast<const char*>(vertices);
  glEnableVertexAttribArray(kPositionAttrib);
  glEnableVertexAttribArray(kTexcoordAttrib);
  glEnableVertexAttribArray(kColorAttrib);
  glVertexAttribPointer(kPositionAttrib, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(Vertex, x));
  glVertexAttribPointer(kTexcoordAttrib, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(Vertex, u));
  glVertexAttribPointer(kColorAttrib, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        base + offsetof(Vertex, r));
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(index_count - index_count % 3),
                 GL_UNSIGNED_SHORT, indices);
  glDisableVertexAttribArray(kPositionAttrib);
  glDisableVertexAttribArray(kTexcoordAttrib);
  glDisableVertexAttribArray(kColorAttrib);
  ++draw_calls_;
}

}  // namespace engine
