/*
 * Keeps programs by name, each paired with one default state that callers share. A reset empties
 * the map and builds the five built-in programs from one vertex stage and five fragment stages;
 * further programs join through the same add path. The map holds its own reference to both halves
 * of an entry, while lookups hand out borrowed pointers. A caller that keeps one across a reset or
 * a replacement must retain it.
 */
#include "engine/renderer/gl_program_cache.h"

#include "engine/renderer/gl_program.h"
#include "engine/renderer/gl_program_state.h"

namespace engine {
namespace {

// Only the combined matrix is declared, so GLProgram::use finds no location for the separate
// projection and model-view matrices and skips them.
const char* kVertex =
    "attribute vec4 a_position;\n"
    "attribute vec4 a_color;\n"
    "attribute vec2 a_texCoord;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying lowp vec4 v_color;\n"
    "varying mediump vec2 v_texCoord;\n"
    "void main() {\n"
    "  gl_Position = u_MVPMatrix * a_position;\n"
    "  v_color = a_color;\n"
    "  v_texCoord = a_texCoord;\n"
    "}\n";

const char* kTextureColor =
    "precision mediump float;\n"
    "varying lowp vec4 v_color;\n"
    "varying mediump vec2 v_texCoord;\n"
    "uniform sampler2D u_texture;\n"
    "void main() { gl_FragColor = v_color * texture2D(u_texture, v_texCoord); }\n";

const char* kColor =
    "precision mediump float;\n"
    "varying lowp vec4 v_color;\n"
    "void main() { gl_FragColor = v_color; }\n";

// The test reads the texture's alpha before the vertex colour is applied, so fading a sprite
// through its vertices does not discard more of it. With the default threshold of 0 only fully
// transparent texels go.
const char* kAlphaTest =
    "precision mediump float;\n"
    "varying lowp vec4 v_color;\n"
    "varying mediump vec2 v_texCoord;\n"
    "uniform sampler2D u_texture;\n"
    "uniform float u_alpha_value;\n"
    "void main() {\n"
    "  vec4 c = texture2D(u_texture, v_texCoord);\n"
    "  if (c.a <= u_alpha_value) discard;\n"
    "  gl_FragColor = v_color * c;\n"
    "}\n";

// The first texture's own alpha is ignored. The drawing code has to bind the alpha texture to unit
// 1.
const char* kSeparateAlpha =
    "precision mediump float;\n"
    "varying lowp vec4 v_color;\n"
    "varying mediump vec2 v_texCoord;\n"
    "uniform sampler2D u_texture;\n"
    "uniform sampler2D u_texture1;\n"
    "void main() {\n"
    "  vec4 c = vec4(texture2D(u_texture, v_texCoord).rgb,\n"
    "                texture2D(u_texture1, v_texCoord).r);\n"
    "  gl_FragColor = v_color * c;\n"
    "}\n";

// Colour coordinates must stay in the upper half of the texture: v = 0.25 takes its alpha from v =
// 0.75.
const char* kCombinedAlpha =
    "precision mediump float;\n"
    "varying lowp vec4 v_color;\n"
    "varying mediump vec2 v_texCoord;\n"
    "uniform sampler2D u_texture;\n"
    "void main() {\n"
    "  vec4 c = vec4(texture2D(u_texture, v_texCoord).rgb,\n"
    "                texture2D(u_texture, v_texCoord + vec2(0.0, 0.5)).r);\n"
    "  gl_FragColor = v_color * c;\n"
    "}\n";

}  // namespace

const char* const GLProgramCache::kPositionTextureColor = "ShaderPositionTextureColor";
const char* const GLProgramCache::kPositionColor = "ShaderPositionColor";
const char* const GLProgramCache::kPositionTextureColorAlphaTest =
    "ShaderPositionTextureColorAlphaTest";
const char* const GLProgramCache::kPositionTextureColorSeparateAlpha =
    "ShaderPositionTextureColorSeparateAlpha";
const char* const GLProgramCache::kPositionTextureColorCombinedAlpha =
    "ShaderPositionTextureColorCombinedAlpha";

const char* GLProgramCache::standardVertexShader() { return kVertex; }

GLProgramCache::~GLProgramCache() { removeAll(); }

void GLProgramCache::reset(GLDevice* device) {
  // The old entries go before the device pointer changes. A built-in program that fails to build
  // is simply absent afterwards, and lookups for it give null.
  removeAll();
  device_ = device;
  if (!device_) return;
  addProgram(kPositionTextureColor, kVertex, kTextureColor);
  addProgram(kPositionColor, kVertex, kColor);
  addProgram(kPositionTextureColorAlphaTest, kVertex, kAlphaTest);
  addProgram(kPositionTextureColorSeparateAlpha, kVertex, kSeparateAlpha);
  addProgram(kPositionTextureColorCombinedAlpha, kVertex, kCombinedAlpha);
}

GLProgram* GLProgramCache::addProgram(const std::string& name, const char* vertex_src,
                                      const char* fragment_src) {
  // Building comes before the map is touched, so a failed build leaves an older entry of that name
  // in place. Without a device this returns null as well.
  GLProgram* p = GLProgram::create(device_, name, vertex_src, fragment_src);
  if (!p) return nullptr;
  GLProgramState* s = GLProgramState::create(p);
  // Both objects arrive autoreleased; these references keep them alive after the pool drains.
  p->retain();
  s->retain();
  auto it = programs_.find(name);
  if (it != programs_.end()) {
    // Only the cache's references are dropped: a node still holding the old state keeps that state
    // and its program usable.
    it->second.state->release();
    it->second.program->release();
    it->second = Entry{p, s};
  } else {
    programs_.emplace(name, Entry{p, s});
  }
  return p;
}

GLProgram* GLProgramCache::getGLProgram(const std::string& name) const {
  auto it = programs_.find(name);
  return it == programs_.end() ? nullptr : it->second.program;
}

GLProgramState* GLProgramCache::getDefaultState(const std::string& name) const {
  auto it = programs_.find(name);
  return it == programs_.end() ? nullptr : it->second.state;
}

void GLProgramCache::removeAll() {
  for (auto& kv : programs_) {
    kv.second.state->release();
    kv.second.program->release();
  }
  programs_.clear();
}

}  // namespace engine
