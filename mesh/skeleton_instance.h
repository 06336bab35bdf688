// SkeletonInstance: one entity's own bones, copied from a shared Skeleton, and its own copy of
// the mesh's vertex buffer, which skinning overwrites each frame. Animations are the shared
// skeleton's (every animation operation forwards to it); bones are per instance. Not in any
// registry; the entity owns it and keeps the shared skeleton retained. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/skeleton.h"

namespace mesh {

class ResMesh;

class SkeletonInstance : public Skeleton {
 public:
  // Copies the shared bones at their own handles (a gap stays a gap) with their poses, takes
  // the copies' binding pose, and copies the mesh's vertex buffer (none without a mesh).
  SkeletonInstance(Skeleton* shared, ResMesh* mesh);
  ~SkeletonInstance() override;

  KAnimation* createAnimation(const std::string& name, float length) override;
  KAnimation* _getAnimationImpl(const std::string& name) const override;
  void removeAnimation(const std::string& name) override;
  void _initAnimationState(AnimationStateSet* set) override;
  void _refreshAnimationState(AnimationStateSet* set) override;
  std::uint16_t getNumAnimations() const override;
  KAnimation* getAnimation(std::uint16_t index) const override;
  using Skeleton::getAnimation;

  Skeleton* getSharedSkeleton() const { return shared_; }
  // The skinned copy of the mesh's vertices that the renderer uploads.
  std::uint8_t* GetVertexBuffer() { return vertices_.empty() ? nullptr : vertices_.data(); }
  std::uint32_t GetVertexBufferSize() const { return std::uint32_t(vertices_.size()); }

 private:
  Skeleton* shared_;
  std::vector<std::uint8_t> vertices_;
};

}  // namespace mesh
