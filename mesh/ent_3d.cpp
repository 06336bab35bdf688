/*
 * Loads a mesh, its optional skeleton and a texture asynchronously, poses the vertices on the CPU
 * and draws them through the renderer's queue. Finished loads arrive at setResource: a ready mesh
 * gets its buffers and program at once, or first requests its skeleton, whose completion builds
 * the animation states and the instance that holds the posed vertices. In a frame PreDraw poses,
 * Draw queues command_, and DrawNow uploads and draws when the command runs. Weights and enable
 * requests are kept by name in the entity, so they can be set before a skeleton arrives.
 */
#include "mesh/ent_3d.h"

#include "csprite/res_csprite.h"
#include "csprite/res_csprite_manager.h"
#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/renderer/gl_device.h"
#include "engine/renderer/gl_program.h"
#include "engine/renderer/gl_program_cache.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/texture2d.h"
#include "mesh/animation_state_set.h"
#include "mesh/mesh_manager.h"
#include "mesh/res_mesh.h"
#include "mesh/skeleton_3d_manager.h"
#include "mesh/skeleton_instance.h"

namespace mesh {
namespace {

constexpr unsigned int kGLRepeat = 0x2901;
constexpr std::uint8_t kLoadPriority = 4;

// Vertex layout of a mesh file as the entity reads it: position at 0, texture coordinates at
// 12, the optional colour at 20.
constexpr int kPositionOffset = 0;
constexpr int kTexCoordOffset = 12;
constexpr int kColourOffset = 20;

// uv_offset shifts all texture coordinates alike, so the picture can scroll without any change to
// the vertex buffer.
const char* kModelVertex =
    "attribute vec4 a_position;\n"
    "attribute vec4 a_color;\n"
    "attribute vec2 a_texCoord;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "uniform vec2 uv_offset;\n"
    "varying lowp vec4 v_color;\n"
    "varying mediump vec2 v_texCoord;\n"
    "void main() {\n"
    "  gl_Position = u_MVPMatrix * a_position;\n"
    "  v_texCoord = a_texCoord + uv_offset;\n"
    "  v_color = a_color;\n"
    "}\n";

const char* kModelFragment =
    "precision mediump float;\n"
    "varying lowp vec4 v_color;\n"
    "varying mediump vec2 v_texCoord;\n"
    "uniform sampler2D u_texture;\n"
    "uniform vec4 blend_color;\n"
    "void main() { gl_FragColor = v_color * texture2D(u_texture, v_texCoord) * blend_color; }\n";

// For meshes without vertex colours: the colour input and its factor are left out, so no buffer
// data is needed for them.
const char* kModelVertexNC =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "uniform vec2 uv_offset;\n"
    "varying mediump vec2 v_texCoord;\n"
    "void main() {\n"
    "  gl_Position = u_MVPMatrix * a_position;\n"
    "  v_texCoord = a_texCoord + uv_offset;\n"
    "}\n";

const char* kModelFragmentNC =
    "precision mediump float;\n"
    "varying mediump vec2 v_texCoord;\n"
    "uniform sampler2D u_texture;\n"
    "uniform vec4 blend_color;\n"
    "void main() { gl_FragColor = blend_color * texture2D(u_texture, v_texCoord); }\n";

engine::Renderer* renderer() { return engine::Director::getInstance()->getRenderer(); }

}  // namespace

// Keys in the program cache: the first entity that needs a program adds it under its name, and
// later ones find it there.
const char* const Ent3D::kShaderModelBlend = "ShaderModelBlend";
const char* const Ent3D::kShaderModelBlendNC = "ShaderModelBlendNC";
// These must match the uniform names in the shader sources above, or the location lookup finds
// nothing and DrawNow leaves the value out.
const char* const Ent3D::kUniformBlendColor = "blend_color";
const char* const Ent3D::kUniformUvOffset = "uv_offset";

Ent3D::Ent3D() : wrap_s_(kGLRepeat), wrap_t_(kGLRepeat) {
  // The callback captures this, so the entity has to outlive any queued command that still refers
  // to it.
  command_.setFunc([this](const engine::Mat4& projection, const engine::Mat4& modelView) {
    DrawNow(projection, modelView);
  });
}

Ent3D::~Ent3D() {
  // ReleaseMeshRes goes through the buffers and the skeleton again; both steps clear what they
  // free, so the repeat finds nothing to do.
  DeleteBuffers();
  ReleaseTextureRes();
  ReleaseMeshRes();
  ReleaseSkeleton();
  SetShaderProgram(nullptr);
}

void Ent3D::setBlendFunc(const engine::BlendFunc& func) {
  if (func != blend_func_) blend_func_ = func;
}

void Ent3D::setTexture(engine::Texture2D* texture) {
  if (texture == texture_) return;
  texture_ = texture;
  texture_from_res_ = false;
  // The wrap modes live on the texture: a new one has not had them yet.
  wrap_dirty_ = true;
}

void Ent3D::SetWrapMode(unsigned int wrapS, unsigned int wrapT) {
  wrap_s_ = wrapS;
  wrap_t_ = wrapT;
  wrap_dirty_ = true;
}

void Ent3D::SetMaterialType(int type) {
  // Any type other than the additive one gets ordinary alpha blending.
  setBlendFunc(type == kMaterialAdditive ? engine::BlendFunc::kAdditive
                                         : engine::BlendFunc::kAlphaNonPremultiplied);
}

void Ent3D::setResource(resource::ResObj* res, void* /*userData*/) {
  if (!res) return;
  // The address tells which load has finished. A resource that matches none of the three, such as
  // one replaced since its request, is ignored.
  if (res == mesh_) {
    LoadMeshCompleted();
  } else if (res == skeleton_) {
    LoadSkeletonCompleted();
  } else if (texture_res_ && res == static_cast<resource::ResObj*>(texture_res_)) {
    LoadTextureCompleted();
  }
}

// --- loading ---

void Ent3D::SetMesh(const char* name) {
  // The old mesh goes before the name is looked at, so a null or empty name simply unloads.
  ReleaseMeshRes();
  if (!name || !*name) return;
  resource::ResObj* res = nullptr;
  // The request id is kept so that a release before completion can cancel the load. The retain
  // below is the entity's own hold on the mesh, given back in ReleaseMeshRes.
  mesh_request_ = sharedMeshManger()->AsyncLoad(name, {this, nullptr}, &res, kLoadPriority);
  mesh_ = static_cast<ResMesh*>(res);
  if (mesh_) mesh_->retain();
}

void Ent3D::ReleaseMeshRes() {
  // The buffers index into the mesh's vertices and the skeleton instance copies them: neither
  // may outlive the mesh they were made from.
  DeleteBuffers();
  ReleaseSkeleton();
  if (!mesh_) return;
  // Without its registry the mesh is already gone (the registry destroys what it holds).
  if (MeshManager::hasInstance()) {
    // Cancelling needs the mesh pointer, so it comes before the release, which may give up the
    // last hold.
    if (mesh_request_) sharedMeshManger()->CancelAsyncLoad(mesh_, mesh_request_);
    mesh_->release();
  }
  mesh_ = nullptr;
  mesh_request_ = 0;
}

void Ent3D::ReleaseSkeleton() {
  if (skeleton_) {
    if (Skeleton3DManager::hasInstance()) {
      if (skeleton_request_) sharedSkeletonManger()->CancelAsyncLoad(skeleton_, skeleton_request_);
      skeleton_->release();
    }
    skeleton_ = nullptr;
  }
  skeleton_request_ = 0;
  // The instance was made from this skeleton and goes with it, also when skeleton_ was already
  // null.
  instance_.reset();
}

void Ent3D::SetMaterialTexture(const char* name) {
  ReleaseTextureRes();
  if (!name || !*name) return;
  resource::ResObj* res = nullptr;
  texture_request_ =
      csprite::sharedResCspriteManger()->AsyncLoad(name, {this, nullptr}, &res, kLoadPriority);
  texture_res_ = static_cast<csprite::ResCsprite*>(res);
  if (texture_res_) texture_res_->retain();
}

void Ent3D::ReleaseTextureRes() {
  // The entity does not hold its texture: one taken from this resource goes with it, or the
  // registry could free the picture under a later draw.
  if (texture_from_res_) setTexture(nullptr);
  // Without its registry the resource is already gone (the registry destroys what it holds).
  if (texture_res_ && csprite::ResCspriteManager::hasInstance()) {
    if (texture_request_) {
      csprite::sharedResCspriteManger()->CancelAsyncLoad(texture_res_, texture_request_);
    }
    texture_res_->release();
  }
  texture_res_ = nullptr;
  texture_request_ = 0;
}

void Ent3D::LoadTextureCompleted() {
  texture_request_ = 0;
  // A failed resource has no texture: the entity then has none rather than a picture it no
  // longer asked for.
  setTexture(texture_res_->GetFirstTexture2D());
  // Set after setTexture, which clears the flag because a texture handed in from outside is not
  // tied to the resource.
  texture_from_res_ = texture_ != nullptr;
}

void Ent3D::LoadMeshCompleted() {
  // Cleared before the state is checked: a failed load is finished too and must not be cancelled
  // later.
  mesh_request_ = 0;
  if (mesh_->GetState() != resource::ResObj::kReady) return;
  // Without a skeleton the mesh's own vertices are final and can go to the GPU now. With one, the
  // buffers wait for LoadSkeletonCompleted, which has the instance to fill them from.
  if (!mesh_->HasSkeleton()) {
    CreateBufferVBO();
    InitShaderProgram();
    return;
  }
  // skeleton_ is overwritten below, so a skeleton still held has to be let go first.
  ReleaseSkeleton();
  resource::ResObj* res = nullptr;
  skeleton_request_ = sharedSkeletonManger()->AsyncLoad(mesh_->GetSkeletonPath(), {this, nullptr},
                                                        &res, kLoadPriority);
  skeleton_ = static_cast<Skeleton*>(res);
  if (skeleton_) skeleton_->retain();
}

void Ent3D::LoadSkeletonCompleted() {
  skeleton_request_ = 0;
  if (skeleton_->GetState() != resource::ResObj::kReady) return;
  // A new set replaces the old one along with its time positions; the stored weights and requests
  // are then applied to it by name.
  states_ = std::make_unique<AnimationStateSet>();
  skeleton_->_initAnimationState(states_.get());
  instance_ = std::make_unique<SkeletonInstance>(skeleton_, mesh_);
  bone_count_ = instance_->getNumBones();
  // _getBoneMatrices gets only a pointer, so the vector must already have room for one matrix per
  // bone of the instance.
  bone_matrices_.assign(std::size_t(bone_count_), engine::Mat4());
  // Names this skeleton does not have are passed over but stay stored for a later one.
  for (const auto& kv : weights_) {
    AnimationState* state = states_->getAnimationState(kv.first);
    if (state) state->setWeight(kv.second);
  }
  // Each setEnabled appends to the set's enabled order, so that order follows the iteration of
  // requested_, not the order in which the requests were made.
  for (const auto& kv : requested_) {
    AnimationState* state = states_->getAnimationState(kv.first);
    if (!state) continue;
    state->setEnabled(true);
    state->setLoop(kv.second);
  }
  // Has to follow the creation of instance_, since CreateBufferVBO picks the dynamic buffer only
  // when there is one.
  CreateBufferVBO();
  InitShaderProgram();
}

// --- animation ---

void Ent3D::SetAnimationWeight(const std::string& name, float weight) {
  // Stored even when no state has the name yet; LoadSkeletonCompleted applies it then.
  weights_[name] = weight;
  AnimationState* state = states_ ? states_->getAnimationState(name) : nullptr;
  if (state) state->setWeight(weight);
}

// Enabling records the request and returns true whether or not a state exists yet; repeating it
// moves the state to the end of the set's order. Disabling a name that was not requested returns
// false and leaves its state alone.
bool Ent3D::SetAnimationEnable(const std::string& name, bool enable, bool loop) {
  AnimationState* state = states_ ? states_->getAnimationState(name) : nullptr;
  if (enable) {
    if (state) {
      state->setEnabled(true);
      state->setLoop(loop);
    }
    requested_[name] = loop;
    return true;
  }
  auto it = requested_.find(name);
  if (it == requested_.end()) return false;
  if (state) {
    state->setEnabled(false);
    state->setLoop(loop);
  }
  requested_.erase(it);
  return true;
}

// Advances the requested animations rather than the set's enabled list. setTimePosition does the
// wrapping or clamping: at 1.9 of 2 seconds, a step of 0.2 takes a looping state to about 0.1 and
// stops another at 2.
void Ent3D::UpdateEnabledAnimations(float seconds) {
  if (!states_) return;
  for (const auto& kv : requested_) {
    AnimationState* state = states_->getAnimationState(kv.first);
    if (state) state->setTimePosition(state->getTimePosition() + seconds);
  }
}

// Rewinds the requested animations only; weights, loop flags and the enabled order stay as they
// are.
void Ent3D::ResetData() {
  if (!states_) return;
  for (const auto& kv : requested_) {
    AnimationState* state = states_->getAnimationState(kv.first);
    if (state) state->setTimePosition(0.0f);
  }
}

// False means that the mesh or its skeleton is not ready. True does not promise a new pose: a mesh
// without a skeleton has nothing to animate.
bool Ent3D::PreDraw(float seconds) {
  if (!mesh_ || mesh_->GetState() != resource::ResObj::kReady) return false;
  if (!skeleton_) return true;
  if (skeleton_->GetState() != resource::ResObj::kReady) return false;
  // Ready, but the registry has not handed it over yet: drawn unanimated until then.
  if (skeleton_request_ || !instance_ || !states_) return true;
  UpdateEnabledAnimations(seconds);
  // Each step feeds the next: the states pose the bones, the bones give the matrices, and the
  // matrices move the vertices into the instance's buffer, which DrawNow uploads.
  instance_->setAnimationState(*states_);
  instance_->_getBoneMatrices(bone_matrices_.data());
  mesh_->AnimateVertices(bone_matrices_.data(), unsigned(bone_count_), instance_->GetVertexBuffer(),
                         instance_->GetVertexBufferSize());
  return true;
}

// --- GPU side ---

bool Ent3D::VertexLayoutIsDrawable() const {
  const unsigned size = mesh_->GetVertexSize();
  const unsigned need = mesh_->HasColour() ? kMinVertexSizeColour : kMinVertexSize;
  // Widened to 64 bits because the product can pass 32: 65536 vertices of 65536 bytes would come
  // out as 0 and appear to fit. Callers make sure that mesh_ is set.
  return size >= need &&
         std::uint64_t(size) * mesh_->GetVertexCount() <= mesh_->GetVertexBufferSize();
}

// A refusal at any check creates nothing. After ReleaseMeshRes vbo_ is 0, and Draw skips an entity
// without a vertex buffer.
void Ent3D::CreateBufferVBO() {
  if (!mesh_ || !mesh_->GetVertexBuffer() || mesh_->GetVertexBufferSize() == 0 ||
      !mesh_->GetIndexBuffer() || mesh_->GetIndexBufferSize() == 0) {
    return;
  }
  // The draw reads fixed offsets and every index from these buffers: a mesh file that does not
  // hold what they need is refused here rather than read past on the GPU.
  if (!VertexLayoutIsDrawable()) {
    engine::log("Ent3D: mesh \"%s\" has %u-byte vertices, too small for its layout; not drawn",
                mesh_->GetName(), unsigned(mesh_->GetVertexSize()));
    return;
  }
  const std::uint32_t indexCount = mesh_->GetIndexCount();
  // Indices are read as 16-bit numbers below, so 300 of them need at least 600 bytes.
  if (mesh_->GetIndexSize() != 2 || std::uint64_t(indexCount) * 2 > mesh_->GetIndexBufferSize()) {
    engine::log("Ent3D: mesh \"%s\" has a damaged index buffer; not drawn", mesh_->GetName());
    return;
  }
  const auto* indices = reinterpret_cast<const std::uint16_t*>(mesh_->GetIndexBuffer());
  for (std::uint32_t i = 0; i < indexCount; ++i) {
    if (indices[i] >= mesh_->GetVertexCount()) {
      engine::log("Ent3D: mesh \"%s\" index %u names vertex %u of %u; not drawn", mesh_->GetName(),
                  unsigned(i), unsigned(indices[i]), unsigned(mesh_->GetVertexCount()));
      return;
    }
  }
  engine::GLDevice* device = renderer()->getDevice();
  if (!device) return;
  // The old buffers belong to the device in device_, so they are deleted before that pointer is
  // replaced.
  DeleteBuffers();
  device_ = device;
  // Expires together with the device. device_ is a plain pointer and may be followed only while
  // this has not expired.
  device_alive_ = device->lifetime();
  // A skinned mesh starts from the instance's vertices in a buffer that later draws update; any
  // other mesh is uploaded once.
  const bool skinned = mesh_->HasSkeleton() && instance_;
  if (skinned) {
    vbo_ =
        device->createDynamicBuffer(instance_->GetVertexBuffer(), instance_->GetVertexBufferSize());
  } else {
    vbo_ =
        device->createStaticBuffer(false, mesh_->GetVertexBuffer(), mesh_->GetVertexBufferSize());
  }
  ibo_ = device->createStaticBuffer(true, mesh_->GetIndexBuffer(), mesh_->GetIndexBufferSize());
  CheckGLError(__func__, __LINE__);
}

void Ent3D::DeleteBuffers() {
  // With the device gone there is nothing left to delete through, so the ids are only zeroed. Zero
  // stands for no buffer, which makes a second call harmless.
  if (device_ && !device_alive_.expired()) {
    if (vbo_) device_->deleteStaticBuffer(vbo_);
    if (ibo_) device_->deleteStaticBuffer(ibo_);
  }
  vbo_ = 0;
  ibo_ = 0;
}

void Ent3D::InitShaderProgram() {
  if (!mesh_) return;
  const bool colour = mesh_->HasColour();
  const char* name = colour ? kShaderModelBlend : kShaderModelBlendNC;
  engine::GLProgramCache* cache = renderer()->getProgramCache();
  engine::GLProgram* program = cache->getGLProgram(name);
  if (!program) {
    program = colour ? cache->addProgram(name, kModelVertex, kModelFragment)
                     : cache->addProgram(name, kModelVertexNC, kModelFragmentNC);
  }
  // When no program could be had, the one already in use stays.
  if (program) SetShaderProgram(program);
}

void Ent3D::SetShaderProgram(engine::GLProgram* program) {
  if (program == program_) return;
  if (program) program->retain();
  if (program_) program_->release();
  program_ = program;
  // Looked up once per program. A location of -1 marks a missing uniform, which DrawNow skips.
  loc_blend_color_ = program_ ? program_->getUniformLocation(kUniformBlendColor) : -1;
  loc_uv_offset_ = program_ ? program_->getUniformLocation(kUniformUvOffset) : -1;
}

// Only queues the work. There is one command_ per entity, so a second Draw before it runs replaces
// the transform of the first.
void Ent3D::Draw(const engine::Mat4& transform, float globalZ) {
  if (!program_ || !vbo_ || !mesh_) return;
  command_.init(globalZ, transform);
  renderer()->addCommand(&command_);
}

void Ent3D::DrawNow(const engine::Mat4& projection, const engine::Mat4& modelView) {
  // Draw's checks are repeated with more besides, because the mesh, the buffers or the device may
  // have gone between queuing and running.
  if (!program_ || !vbo_ || !ibo_ || !mesh_ || device_alive_.expired()) return;
  if (!VertexLayoutIsDrawable()) return;
  engine::GLDevice* device = device_;
  // Comes before the uniforms, which GL sets on the program in use.
  program_->use(projection, modelView);
  if (loc_uv_offset_ >= 0) device->setUniformFloats(loc_uv_offset_, 2, uv_offset_);
  if (loc_blend_color_ >= 0) {
    const float c[4] = {blend_color_.r, blend_color_.g, blend_color_.b, blend_color_.a};
    device->setUniformFloats(loc_blend_color_, 4, c);
  }
  if (texture_) {
    if (wrap_dirty_) {
      texture_->setWrap(wrap_s_, wrap_t_);
      wrap_dirty_ = false;
    }
    device->bindTexture(0, texture_->getName());
  }
  device->setBlendFunc(blend_func_);
  // Drawn in the 2D scene's order, like sprites: no depth test.
  device->setDepthTest(false);
  // Vertex count and layout below come from the mesh but the data from the instance, so the two
  // buffers must agree in size before the posed vertices are uploaded.
  if (mesh_->HasSkeleton() && instance_ &&
      instance_->GetVertexBufferSize() == mesh_->GetVertexBufferSize()) {
    device->updateBuffer(vbo_, instance_->GetVertexBuffer(), instance_->GetVertexBufferSize());
  }
  // A mesh without colours passes -1 as its colour offset, in step with the NC program, which has
  // no a_color input.
  const engine::MeshLayout layout{int(mesh_->GetVertexSize()), kPositionOffset, kTexCoordOffset,
                                  mesh_->HasColour() ? kColourOffset : -1};
  device->drawMesh(vbo_, ibo_, mesh_->GetIndexCount(), layout);
  renderer()->addDrawnBatch(mesh_->GetVertexCount());
  CheckGLError(__func__, __LINE__);
}

// The caller passes its own function name and line, since __func__ and __LINE__ used in here would
// name this function instead.
void Ent3D::CheckGLError(const char* function, int line) {
  if (!device_ || device_alive_.expired()) return;
  const unsigned int error = device_->takeError();
  if (error) engine::log("OpenGL error 0x%04X in %s %s %d\n", error, __FILE__, function, line);
}

}  // namespace mesh
