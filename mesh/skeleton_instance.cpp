/*
 * Gives one entity bones it can pose alone while the animations stay in the shared skeleton. The
 * constructor copies bones and vertices; the overrides then forward to the shared skeleton, and
 * without one they return null or zero or do nothing. Creating or removing an animation here
 * therefore affects other instances of the same skeleton.
 */
#include "mesh/skeleton_instance.h"

#include "mesh/res_mesh.h"

namespace mesh {

SkeletonInstance::SkeletonInstance(Skeleton* shared, ResMesh* mesh)
    : Skeleton("", nullptr), shared_(shared) {
  if (shared_) {
    for (std::uint16_t h = 0, n = shared_->getNumBones(); h < n; ++h) {
      const Bone* from = shared_->getBone(h);
      if (!from) continue;
      Bone* to = createBone(h);
      to->setPosition(from->getPosition());
      to->setScale(from->getScale());
      to->setOrientation(from->getOrientation());
    }
    // Bones added later go behind the copied table: with handles 0, 1 and 3 copied, the next is 4.
    next_handle_ = shared_->getNumBones();
  }
  // Must follow the copying, or the binding pose would be the default one.
  SetBindingPose();
  if (mesh && mesh->GetVertexBuffer())
    vertices_.assign(mesh->GetVertexBuffer(),
                     mesh->GetVertexBuffer() + mesh->GetVertexBufferSize());
}

SkeletonInstance::~SkeletonInstance() = default;

KAnimation* SkeletonInstance::createAnimation(const std::string& name, float length) {
  return shared_ ? shared_->createAnimation(name, length) : nullptr;
}

// The inherited hasAnimation, getAnimation by name and setAnimationState look names up through
// this override, so they too find the shared animations.
KAnimation* SkeletonInstance::_getAnimationImpl(const std::string& name) const {
  return shared_ ? shared_->_getAnimationImpl(name) : nullptr;
}

void SkeletonInstance::removeAnimation(const std::string& name) {
  if (shared_) shared_->removeAnimation(name);
}

void SkeletonInstance::_initAnimationState(AnimationStateSet* set) {
  if (shared_) shared_->_initAnimationState(set);
}

void SkeletonInstance::_refreshAnimationState(AnimationStateSet* set) {
  if (shared_) shared_->_refreshAnimationState(set);
}

std::uint16_t SkeletonInstance::getNumAnimations() const {
  return shared_ ? shared_->getNumAnimations() : 0;
}

KAnimation* SkeletonInstance::getAnimation(std::uint16_t index) const {
  return shared_ ? shared_->getAnimation(index) : nullptr;
}

}  // namespace mesh
