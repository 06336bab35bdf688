/*
 * Turns the bytes of a loaded resource into bones and animations, poses the bones from animation
 * states and hands out one matrix per bone. PresentImpl fills the tables through
 * SkeletonSerializer, which calls back into createBone and createAnimation. A caller then poses
 * with setAnimationState and collects the result with _getBoneMatrices. Animations are looked up
 * through virtual calls, so a subclass can supply them from elsewhere and keep its own bones.
 */
#include "mesh/skeleton.h"

#include <iterator>

#include "mesh/animation_state_set.h"
#include "mesh/skeleton_serializer.h"

namespace mesh {

Skeleton::Skeleton(const char* name, resource::ResObjManager* registry) : ResObj(name, registry) {}

Skeleton::~Skeleton() = default;

void Skeleton::PresentImpl() {
  core::ByteBuffer& data = GetData();
  if (data.size() > 0) {
    SkeletonSerializer serializer;
    data.setReadPos(0);
    serializer.importSkeleton(&data, this);
  }
  data.reset();
}

void Skeleton::DepresentImpl(bool /*force*/) { Clear(); }

void Skeleton::Clear() {
  bones_.clear();
  animations_.clear();
  next_handle_ = 0;
}

Bone* Skeleton::createBone() {
  // An explicit handle does not move next_handle_: on an empty skeleton createBone(5) and then
  // createBone() give handles 5 and 0.
  Bone* bone = createBone(next_handle_);
  ++next_handle_;
  return bone;
}

Bone* Skeleton::createBone(std::uint16_t handle) {
  // Handle 0xFFFF would need 65536 slots, a count that getNumBones() would cut to 0 in its 16
  // bits.
  if (handle == 0xFFFF) return nullptr;
  // Growing moves only the owning pointers, so Bone addresses given out earlier stay valid. Handle
  // 3 in an empty table makes four slots, with 0 to 2 null.
  if (bones_.size() <= handle) bones_.resize(std::size_t(handle) + 1);
  // A bone already there is reset in place, so tracks associated with it keep a live bone.
  if (bones_[handle]) {
    *bones_[handle] = Bone(handle);
  } else {
    bones_[handle] = std::make_unique<Bone>(handle);
  }
  return bones_[handle].get();
}

std::uint16_t Skeleton::getNumBones() const { return std::uint16_t(bones_.size()); }

Bone* Skeleton::getBone(std::uint16_t handle) const {
  return handle < bones_.size() ? bones_[handle].get() : nullptr;
}

KAnimation* Skeleton::createAnimation(const std::string& name, float length) {
  auto& slot = animations_[name];
  // Destroys a previous animation of that name, so pointers to it must not be used afterwards.
  slot = std::make_unique<KAnimation>(name, length);
  return slot.get();
}

KAnimation* Skeleton::getAnimation(const std::string& name) const {
  return _getAnimationImpl(name);
}

KAnimation* Skeleton::_getAnimationImpl(const std::string& name) const {
  auto it = animations_.find(name);
  return it == animations_.end() ? nullptr : it->second.get();
}

bool Skeleton::hasAnimation(const std::string& name) const {
  return _getAnimationImpl(name) != nullptr;
}

void Skeleton::removeAnimation(const std::string& name) { animations_.erase(name); }

std::uint16_t Skeleton::getNumAnimations() const { return std::uint16_t(animations_.size()); }

KAnimation* Skeleton::getAnimation(std::uint16_t index) const {
  if (index >= animations_.size()) return nullptr;
  // Steps through the map from its start; adding or removing a name shifts the indexes after it.
  return std::next(animations_.begin(), index)->second.get();
}

void Skeleton::SetBindingPose() {
  for (auto& b : bones_)
    if (b) b->SetBindingPose();
}

void Skeleton::setAnimationState(const AnimationStateSet& set) {
  float sum = 0.0f;
  // Only states whose animation exists count, so an unknown name does not weaken the others.
  // Weights 1.5 and 0.5 sum to 2, which gives factor 0.5 and applied weights 0.75 and 0.25; a sum
  // of 0.6 leaves the weights as they are.
  for (const AnimationState* s : set.getEnabledAnimationStates())
    if (_getAnimationImpl(s->getAnimationName())) sum += s->getWeight();
  const float factor = sum > 1.0f ? 1.0f / sum : 1.0f;
  for (const AnimationState* s : set.getEnabledAnimationStates()) {
    KAnimation* anim = _getAnimationImpl(s->getAnimationName());
    if (!anim) continue;
    // Passing this lets an animation held by another skeleton move the bones of the one being
    // posed.
    anim->apply(this, s->getTimePosition(), s->getWeight() * factor, s->getBlendMask());
  }
}

void Skeleton::_initAnimationState(AnimationStateSet* set) {
  set->removeAllAnimationStates();
  for (std::uint16_t i = 0, n = getNumAnimations(); i < n; ++i) {
    KAnimation* anim = getAnimation(i);
    set->createAnimationState(anim->getName(), 0.0f, anim->getLength());
  }
}

void Skeleton::_refreshAnimationState(AnimationStateSet* set) {
  // States whose animation is gone stay in the set untouched.
  for (std::uint16_t i = 0, n = getNumAnimations(); i < n; ++i) {
    KAnimation* anim = getAnimation(i);
    AnimationState* state = set->getAnimationState(anim->getName());
    if (!state) {
      set->createAnimationState(anim->getName(), 0.0f, anim->getLength());
      continue;
    }
    state->setLength(anim->getLength());
    if (state->getTimePosition() > anim->getLength()) {
      // Clamped, not wrapped, whatever the loop flag says.
      const bool loop = state->getLoop();
      state->setLoop(false);
      state->setTimePosition(anim->getLength());
      state->setLoop(loop);
    }
  }
}

void Skeleton::_getBoneMatrices(engine::Mat4* out) {
  const std::uint16_t n = getNumBones();
  for (std::uint16_t h = 0; h < n; ++h) {
    if (bones_[h]) {
      bones_[h]->_getOffsetTransform(out[h]);
    } else {
      // Written explicitly so that a gap leaves no stale matrix in the caller's array.
      out[h] = engine::Mat4();
    }
  }
}

}  // namespace mesh
