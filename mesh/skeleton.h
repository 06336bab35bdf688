// Skeleton: the resource object of one parsed skeleton file (see SkeletonSerializer): bones by
// handle with their binding pose, and keyframe animations by name. Shared by every entity
// using it; each entity poses its own SkeletonInstance.
//
// The bone table is indexed by handle and grows to the highest handle + 1. Handles are meant
// to run from 0 without gaps; a gap is an empty slot (getBone gives null, its matrix is the
// identity). Handle 0xFFFF is refused so that the table size always fits getNumBones().
//
// Presenting parses the bytes read and frees them; depresenting destroys bones and
// animations. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/mat4.h"
#include "mesh/bone.h"
#include "mesh/k_animation.h"
#include "resource/res_obj.h"

namespace mesh {

class AnimationStateSet;

class Skeleton : public resource::ResObj {
 public:
  Skeleton(const char* name, resource::ResObjManager* registry);
  ~Skeleton() override;

  void PresentImpl() override;
  void DepresentImpl(bool force) override;

  virtual Bone* createBone();
  // A bone with default pose at the handle (one already there is reset to it, keeping its
  // address); null for 0xFFFF.
  virtual Bone* createBone(std::uint16_t handle);
  virtual std::uint16_t getNumBones() const;
  virtual Bone* getBone(std::uint16_t handle) const;
  // Stored under the name, replacing an animation of that name.
  virtual KAnimation* createAnimation(const std::string& name, float length);
  virtual KAnimation* getAnimation(const std::string& name) const;
  virtual KAnimation* _getAnimationImpl(const std::string& name) const;
  virtual bool hasAnimation(const std::string& name) const;
  virtual void removeAnimation(const std::string& name);
  // Applies every enabled state of the set whose animation this skeleton has, in the set's
  // order, into this skeleton's bones; weights are scaled down by their sum when it is above 1.
  virtual void setAnimationState(const AnimationStateSet& set);
  // Replaces the set's states by one disabled state per animation (time 0, weight 1).
  virtual void _initAnimationState(AnimationStateSet* set);
  // Brings the set's states in line with the animations: lengths taken over, time positions
  // clamped to them, missing states created as in _initAnimationState.
  virtual void _refreshAnimationState(AnimationStateSet* set);
  // OUT: out[0 .. getNumBones() - 1], each bone's offset transform by handle.
  virtual void _getBoneMatrices(engine::Mat4* out);
  virtual std::uint16_t getNumAnimations() const;
  // The index-th animation in name order, or null.
  virtual KAnimation* getAnimation(std::uint16_t index) const;

  void SetBindingPose();
  // Destroys all bones and animations.
  void Clear();

 protected:
  std::vector<std::unique_ptr<Bone>> bones_;
  std::uint16_t next_handle_ = 0;
  std::map<std::string, std::unique_ptr<KAnimation>> animations_;
};

}  // namespace mesh
