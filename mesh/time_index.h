// TimeIndex: a time position of an animation together with the index of the first global
// keyframe time not before it (-1 when not known), so every track finds its keyframes through
// its index map without searching.
#pragma once

namespace mesh {

struct TimeIndex {
  explicit TimeIndex(float t, int index = -1) : time(t), keyIndex(index) {}

  float time;
  int keyIndex;
};

}  // namespace mesh
