/*
 * Holds the geometry and material of a particle renderer and streams them to the GPU in a single
 * draw. A path leads to a csprite resource, loaded already or later, whose first frame supplies
 * the texture and its rectangle; a new texture or material type then selects the blend function
 * and program state. Renderers fill the arrays, and DrawBuffer combines them with the renderer and
 * projection that SetFrame stored. SetFrame must therefore run before drawing. The buffer holds a
 * reference on its resource, texture and program state.
 */
#include "particle_system/particle_render_buffer.h"

#include <GLES2/gl2.h>

#include "csprite/res_csprite.h"
#include "csprite/res_csprite_manager.h"
#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/renderer/gl_device.h"
#include "engine/renderer/gl_program.h"
#include "engine/renderer/gl_program_cache.h"
#include "engine/renderer/gl_program_state.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/animation.h"
#include "engine/scene/animation_frame.h"

namespace particle_system {

// Shared by all buffers and not retained here; DrawBuffer tests it for null.
engine::Renderer* ParticleRenderBuffer::frame_renderer_ = nullptr;
engine::Mat4 ParticleRenderBuffer::frame_projection_;

namespace {

// Both particle programs: c = vertex colour x texel, out = (c.rgb * c.a, c.a * u_alpha),
// blended (one, 1 - src alpha). They differ in how the texel is read.
#define RR_PARTICLE_FRAGMENT(TEXEL)                        \
  "#ifdef GL_ES\nprecision mediump float;\n#endif\n"       \
  "varying vec4 v_color;\nvarying vec2 v_texCoord;\n"      \
  "uniform sampler2D u_texture;\nuniform float u_alpha;\n" \
  "void main() {\n  vec4 c = v_color * " TEXEL             \
  ";\n"                                                    \
  "  gl_FragColor = vec4(c.rgb * c.a, c.a * u_alpha);\n}\n"

const char* const kAddBlendFragment = RR_PARTICLE_FRAGMENT("texture2D(u_texture, v_texCoord)");
// A texture that keeps its alpha picture in its lower half: alpha from red at (u, v + 0.5).
const char* const kAddBlendEtcFragment = RR_PARTICLE_FRAGMENT(
    "vec4(texture2D(u_texture, v_texCoord).rgb, "
    "texture2D(u_texture, v_texCoord + vec2(0.0, 0.5)).r)");
#undef RR_PARTICLE_FRAGMENT

}  // namespace

ParticleRenderBuffer::ParticleRenderBuffer(bool dynamic_indices)
    : blend_(engine::BlendFunc::kAlphaNonPremultiplied), dynamic_indices_(dynamic_indices) {}

ParticleRenderBuffer::~ParticleRenderBuffer() {
  // Comes first so that a pending load is cancelled before the listener, this object, goes away.
  CancelLoad();
  if (texture_) texture_->release();
  if (state_) state_->release();
}

bool ParticleRenderBuffer::EnsurePrograms(engine::Renderer* renderer) {
  if (!renderer || !renderer->isReady()) return false;
  engine::GLProgramCache* cache = renderer->getProgramCache();
  const char* vs = engine::GLProgramCache::standardVertexShader();
  // Looks up before adding, so repeated calls do not add a program that is already cached.
  if (!cache->getGLProgram(kShaderAddBlend))
    cache->addProgram(kShaderAddBlend, vs, kAddBlendFragment);
  if (!cache->getGLProgram(kShaderAddBlendEtc))
    cache->addProgram(kShaderAddBlendEtc, vs, kAddBlendEtcFragment);
  return cache->getGLProgram(kShaderAddBlend) != nullptr;
}

void ParticleRenderBuffer::SetFrame(engine::Renderer* renderer, const engine::Mat4& projection) {
  frame_renderer_ = renderer;
  frame_projection_ = projection;
}

void ParticleRenderBuffer::NotitySizeChange(std::size_t vertex_capacity,
                                            std::size_t index_capacity) {
  vertices_.assign(vertex_capacity, engine::V3F_C4B_T2F{});
  indices_.assign(index_capacity, 0);
  // Ribbon renderers write their own indices, so the zeros stay until they do.
  if (dynamic_indices_) return;
  // The bound admits whole quads only: capacity 12 fills quads 0 and 1, and capacity 10 just quad
  // 0, leaving the last four indices zero. Quad 1 has b = 4 and gets 4, 5, 7, 7, 6, 5: two
  // triangles that share the edge 5 to 7.
  for (std::size_t quad = 0; quad * 6 + 5 < index_capacity; ++quad) {
    const auto b = static_cast<std::uint16_t>(quad * 4);
    std::uint16_t* i = &indices_[quad * 6];
    i[0] = b;
    i[1] = static_cast<std::uint16_t>(b + 1);
    i[2] = static_cast<std::uint16_t>(b + 3);
    i[3] = static_cast<std::uint16_t>(b + 3);
    i[4] = static_cast<std::uint16_t>(b + 2);
    i[5] = static_cast<std::uint16_t>(b + 1);
  }
}

void ParticleRenderBuffer::DrawBuffer(std::size_t vertex_count, std::size_t index_count,
                                      const engine::Mat4& transform, float ratio) {
  engine::Renderer* renderer = frame_renderer_;
  if (!renderer || !renderer->isReady() || !state_ || !texture_) return;
  // Counts beyond the arrays would read past their end, and a 16-bit index cannot reach beyond
  // vertex 65535.
  if (vertex_count == 0 || index_count == 0 || vertex_count > vertices_.size() ||
      index_count > indices_.size() || vertex_count > 65536)
    return;
  // Set before apply below, so that this draw uses the new value.
  if (has_alpha_uniform_) state_->setUniformFloat("u_alpha", material_type_ != 0 ? ratio : 1.0f);
  engine::GLDevice* device = renderer->getDevice();
  device->bindTexture(0, texture_->getName());
  device->setBlendFunc(blend_);
  state_->apply(frame_projection_, transform);
  device->drawStream(vertices_.data(), vertex_count, indices_.data(), index_count);
  renderer->addDrawnBatch(vertex_count);
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR)
    engine::log("OpenGL error 0x%04X in %s %s %d\n", error, __FILE__, __func__, __LINE__);
}

void ParticleRenderBuffer::CancelLoad() {
  if (!resource_) return;
  // The registry may be gone at shutdown; the reference below is still dropped then.
  if (pending_load_ && csprite::ResCspriteManager::hasInstance())
    csprite::sharedResCspriteManger()->CancelAsyncLoad(resource_, pending_load_);
  pending_load_ = 0;
  resource_->release();
  resource_ = nullptr;
}

void ParticleRenderBuffer::SetTexturePath(const std::string& path) {
  // Done before the new request, or an older load could finish later and put its texture in place
  // of the new one. The current texture itself stays until another is set, even for an empty path.
  CancelLoad();
  if (path.empty()) return;
  csprite::ResCspriteManager* registry = csprite::sharedResCspriteManger();
  resource::ResObj* res = registry->GetByName(path.c_str());
  if (res && res->IsInAir()) {
    res->retain();
    resource_ = res;
    // A finished resource sends no later callback from here, so its texture is taken directly.
    setResource(res, nullptr);
    return;
  }
  res = nullptr;
  const unsigned id = registry->AsyncLoad(path.c_str(), resource::ResObj::Listner{this, nullptr},
                                          &res, 7, 0xFFFFFFFFu, false);
  // Without a resource object there is nothing to hold or cancel.
  if (!res) return;
  res->retain();
  resource_ = res;
  pending_load_ = id;
}

void ParticleRenderBuffer::setResource(resource::ResObj* res, void*) {
  // Cleared first, whatever the outcome, so CancelLoad will not cancel a load that has already
  // reported back.
  pending_load_ = 0;
  // A failed or unfinished resource leaves the present texture unchanged, as does an animation
  // without a usable first frame.
  if (!res || res->GetState() != resource::ResObj::kReady) return;
  engine::Animation* animation = static_cast<csprite::ResCsprite*>(res)->GetFirstAnimation();
  if (!animation || animation->getFrames().empty() || !animation->getFrames()[0]) return;
  setSpriteFrame(animation->getFrames()[0]->getSpriteFrame());
}

void ParticleRenderBuffer::setSpriteFrame(const engine::SpriteFrame* frame) {
  engine::Texture2D* texture = frame ? frame->getTexture() : nullptr;
  // Keeps the divisions below away from zero sizes.
  if (!texture || texture->getPixelsWide() <= 0 || texture->getPixelsHigh() <= 0) return;
  const float w = static_cast<float>(texture->getPixelsWide());
  const float h = static_cast<float>(texture->getPixelsHigh());
  const engine::Rect& rect = frame->getRect();
  // A 64 x 32 frame at (128, 0) in a 256 x 256 texture gives scale 0.25, 0.125 and offset 0.5, 0.
  tex_scale_u_ = rect.size.width / w;
  tex_scale_v_ = rect.size.height / h;
  tex_offset_u_ = rect.origin.x / w;
  tex_offset_v_ = rect.origin.y / h;
  // Comes after the mapping is stored, because setTexture returns early when two frames share an
  // atlas.
  setTexture(texture);
}

void ParticleRenderBuffer::setTexture(engine::Texture2D* texture) {
  if (texture == texture_) return;
  if (texture) texture->retain();
  if (texture_) texture_->release();
  texture_ = texture;
  // The choice of program depends on how the texture stores its alpha, so a new texture needs it
  // made again.
  SetupMaterial();
}

void ParticleRenderBuffer::SetMaterialType(int type) {
  if (type == material_type_) return;
  material_type_ = type;
  SetupMaterial();
}

void ParticleRenderBuffer::setGLProgramState(engine::GLProgramState* state) {
  if (state == state_) return;
  if (state) state->retain();
  if (state_) state_->release();
  state_ = state;
  // A location below 0 means the program has no such uniform. The answer is kept so that
  // DrawBuffer need not look it up per draw.
  has_alpha_uniform_ = state_ && state_->getGLProgram() &&
                       state_->getGLProgram()->getUniformLocation("u_alpha") >= 0;
}

void ParticleRenderBuffer::SetupMaterial() {
  // Type changes made before a texture arrives are only recorded; setTexture calls this again.
  if (!texture_) return;
  // Types other than 0 and 1 leave with these settings and keep their program state.
  blend_ = engine::BlendFunc::kAlphaNonPremultiplied;
  has_alpha_uniform_ = false;
  if (material_type_ != 0 && material_type_ != 1) return;
  // The fragment programs already multiply colour by alpha, so blending must not do it again.
  blend_ = engine::BlendFunc::kAlphaPremultiplied;
  engine::Director* director = engine::Director::getInstance();
  engine::Renderer* renderer = director ? director->getRenderer() : frame_renderer_;
  if (!EnsurePrograms(renderer)) return;
  const bool etc = texture_->getAlphaMode() == engine::Texture2D::AlphaMode::kCombined;
  engine::GLProgram* program =
      renderer->getProgramCache()->getGLProgram(etc ? kShaderAddBlendEtc : kShaderAddBlend);
  if (!program) return;
  // Every buffer carries its own u_alpha: its own state object (autoreleased; retained here).
  engine::GLProgramState* state = engine::GLProgramState::create(program);
  // Also works out has_alpha_uniform_ again, which was cleared above.
  setGLProgramState(state);
}

}  // namespace particle_system
