/*
 * Draws a sprite through a fragment shader that replaces each colour channel by a value read from
 * a second texture. The program is built on first use and then shared through the program cache,
 * while setResFile makes a program state that carries the sprite's own lookup texture.
 */
#include "gui/sprites/sprite_lut.h"

#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/renderer/gl_program_cache.h"
#include "engine/renderer/gl_program_state.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/texture_cache.h"
#include "gui/parts/image_reference.h"

namespace gui {
namespace {

const char* kLookupFragment =
    "precision mediump float;\n"
    "varying lowp vec4 v_color;\n"
    "varying mediump vec2 v_texCoord;\n"
    "uniform sampler2D u_texture;\n"
    "uniform sampler2D u_lut;\n"
    "void main() {\n"
    "  vec4 c = texture2D(u_texture, v_texCoord);\n"
    "  float r = texture2D(u_lut, vec2(c.r, 0.5)).r;\n"
    "  float g = texture2D(u_lut, vec2(c.g, 0.5)).g;\n"
    "  float b = texture2D(u_lut, vec2(c.b, 0.5)).b;\n"
    "  gl_FragColor = v_color * vec4(r, g, b, c.a);\n"
    "}\n";

engine::GLProgram* lookupProgram() {
  engine::GLProgramCache* cache = engine::Director::getInstance()->getRenderer()->getProgramCache();
  engine::GLProgram* p = cache->getGLProgram(SpriteLUT::kProgramName);
  if (!p)
    p = cache->addProgram(SpriteLUT::kProgramName, engine::GLProgramCache::standardVertexShader(),
                          kLookupFragment);
  return p;
}

}  // namespace

SpriteLUT* SpriteLUT::create() {
  auto* s = new SpriteLUT;
  if (!s->init()) {
    delete s;
    return nullptr;
  }
  s->autorelease();
  return s;
}

SpriteLUT* SpriteLUT::create(const std::string& file) {
  SpriteLUT* s = create();
  if (!s) return nullptr;
  engine::Texture2D* t = engine::Director::getInstance()->getTextureCache()->addImage(file);
  // A picture that fails to load still gives a sprite, only without a texture, so a non-null
  // result does not prove that the file was found.
  if (t) {
    s->setTexture(t);
    s->setTextureRect(engine::Rect(0, 0, t->getContentSize().width, t->getContentSize().height));
  }
  return s;
}

SpriteLUT::~SpriteLUT() {
  if (lookup_) lookup_->release();
}

bool SpriteLUT::setResFile(const std::string& lookup) {
  ImageReference ref = ImageReference::parse(lookup.c_str());
  engine::SpriteFrame* frame = ref.resolveFrame();  // logs when missing
  engine::Texture2D* t = frame ? frame->getTexture() : nullptr;
  engine::GLProgram* program = t ? lookupProgram() : nullptr;
  engine::GLProgramState* state = program ? engine::GLProgramState::create(program) : nullptr;
  // All that can fail comes before this point, so on failure the previous lookup stays in use.
  if (!state) {
    if (t) engine::log("[gui] SpriteLUT: no lookup program for %s", lookup.c_str());
    return false;
  }
  // This changes the texture itself, so other sprites drawing with it lose smoothing too.
  t->setLinearFilter(false);  // levels map exactly
  state->setUniformTexture("u_lut", t);
  // Retained before the old one is released, because both may be the same texture when a lookup is
  // set twice.
  t->retain();
  if (lookup_) lookup_->release();
  lookup_ = t;
  setGLProgramState(state);
  return true;
}

}  // namespace gui
