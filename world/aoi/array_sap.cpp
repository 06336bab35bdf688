#include "world/aoi/array_sap.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/base/log.h"
#include "world/aoi/encode_float.h"

namespace world {
namespace SweepAndPrune {

namespace {

// The other two axes of each axis: x -> (y, z), y -> (z, x), z -> (x, y).
constexpr int kOtherAxis1[3] = {1, 2, 0};
constexpr int kOtherAxis2[3] = {2, 0, 1};

float Component(const engine::Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

ArraySAP::ArraySAP()
    : pending_bits_(kMaxBoxes), queued_bits_(kMaxBoxes), removing_bits_(kMaxBoxes) {}

ArraySAP::~ArraySAP() = default;

AABB ArraySAP::ApplyMinimumExtent(const AABB& box) {
  // A flat axis is given a thickness, so a flat box still overlaps what it crosses.
  AABB out = box;
  if (std::fabs(out.max.x - out.min.x) <= 1e-6f) out.max.x = out.min.x + 0.001f;
  if (std::fabs(out.max.y - out.min.y) <= 1e-6f) out.max.y = out.min.y + 0.001f;
  if (std::fabs(out.max.z - out.min.z) <= 1e-6f) out.max.z = out.min.z + 0.001f;
  return out;
}

ArraySAP::EncodedBox ArraySAP::Encode(const AABB& box) {
  EncodedBox e;
  for (int axis = 0; axis < 3; ++axis) {
    e.min[axis] = EncodeFloat(Component(box.min, axis));
    e.max[axis] = EncodeFloat(Component(box.max, axis));
  }
  return e;
}

std::uint32_t ArraySAP::AddObject(std::uint32_t user_id, const AABB& box, std::uint16_t group,
                                  std::uint16_t mask) {
  std::uint32_t handle;
  if (!free_handles_.empty()) {
    handle = free_handles_.back();
    free_handles_.pop_back();
  } else if (boxes_.size() < kMaxBoxes) {
    handle = std::uint32_t(boxes_.size());
    boxes_.emplace_back();
  } else {
    engine::log("[aoi] AddObject: %u boxes exist already, box %u not added", kMaxBoxes, user_id);
    return kInvalidHandle;
  }
  SAPBox& b = boxes_[handle];
  b = SAPBox();
  b.group = group;
  b.mask = mask;
  b.user_id = user_id;
  b.handle = handle;
  pending_creations_.insert({handle, ApplyMinimumExtent(box)});
  pending_bits_.Set(handle, true);
  return handle;
}

void ArraySAP::RemoveObject(std::uint32_t handle) {
  if (handle >= boxes_.size()) return;
  if (pending_bits_.Test(handle)) {
    auto it = pending_creations_.find(handle);
    if (it != pending_creations_.end()) pending_creations_.erase(it);
    pending_bits_.Set(handle, false);
    free_handles_.push_back(handle);
    return;
  }
  if (!boxes_[handle].IsInArrays() || queued_bits_.Test(handle)) return;
  queued_bits_.Set(handle, true);
  pending_removals_.push_back(handle);
}

void ArraySAP::UpdateObject(std::uint32_t handle, const AABB& box) {
  if (handle >= boxes_.size()) return;
  const AABB thick = ApplyMinimumExtent(box);
  if (pending_bits_.Test(handle)) {
    auto it = pending_creations_.find(handle);
    if (it != pending_creations_.end()) it->second = thick;
    return;
  }
  if (!boxes_[handle].IsInArrays()) return;
  const EncodedBox e = Encode(thick);
  for (int axis = 0; axis < 3; ++axis) {
    ChangeEndPointValue(handle, axis, false, e.min[axis]);
    ChangeEndPointValue(handle, axis, true, e.max[axis]);
  }
}

bool ArraySAP::OverlapOnAxis(const SAPBox& a, const SAPBox& b, int axis) const {
  const SAPEndPoint* ep = end_points_[axis].data();
  return ep[b.max[axis]].key >= ep[a.min[axis]].key && ep[a.max[axis]].key >= ep[b.min[axis]].key;
}

bool ArraySAP::OverlapOnOtherAxes(const SAPBox& a, const SAPBox& b, int axis) const {
  return OverlapOnAxis(a, b, kOtherAxis1[axis]) && OverlapOnAxis(a, b, kOtherAxis2[axis]);
}

void ArraySAP::InsertDirty(std::uint32_t key) {
  if (batch_dirty_) {
    batch_keys_.push_back(key);
  } else {
    dirty_.insert(key);
  }
}

void ArraySAP::AddPairFound(std::uint32_t h0, std::uint32_t h1) {
  // A box on its way out pairs with nothing: the pair would be dropped unreported anyway.
  if (queued_bits_.Test(h0) || queued_bits_.Test(h1)) return;
  Pair* p = AddPair(h0, h1, boxes_[h0].user_id, boxes_[h1].user_id);
  if (p->flags & Pair::kInserted) {
    p->flags = std::uint8_t((p->flags & ~Pair::kInserted) | Pair::kInDirty | Pair::kNew);
    InsertDirty(p->GetKey());
  }
  p->flags &= std::uint8_t(~Pair::kRemove);
}

void ArraySAP::MarkPairLost(std::uint32_t h0, std::uint32_t h1) {
  Pair* p = PairManager::FindPair(h0, h1);
  if (p == nullptr) return;
  if (!(p->flags & Pair::kInDirty)) {
    p->flags |= Pair::kInDirty;
    InsertDirty(p->GetKey());
  }
  p->flags |= Pair::kRemove;
}

// Moves one end point to its new key, shifting the end points it passes by one place. Minimum
// end points go before equal keys and maximum end points after them (invariant 1). The box
// grows when a minimum moves down or a maximum up; passing an end point of the opposite kind
// of another box then may start an overlap, and while shrinking may end one.
void ArraySAP::ChangeEndPointValue(std::uint32_t handle, int axis, bool is_max,
                                   std::uint32_t new_key) {
  std::vector<SAPEndPoint>& array = end_points_[axis];
  SAPEndPoint* ep = array.data();
  const std::uint32_t count = std::uint32_t(array.size());
  SAPBox& box = boxes_[handle];
  std::uint32_t pos = is_max ? box.max[axis] : box.min[axis];
  const std::uint32_t old_key = ep[pos].key;
  if (new_key == old_key) return;
  const SAPEndPoint moving{new_key, ep[pos].data};

  // Re-seats a passed end point one place over and records its box's new position.
  auto shift = [&](std::uint32_t from, std::uint32_t to) -> SAPBox& {
    const SAPEndPoint passed = ep[from];
    ep[to] = passed;
    SAPBox& other = boxes_[passed.GetHandle()];
    if (passed.IsMax()) {
      other.max[axis] = to;
    } else {
      other.min[axis] = to;
    }
    return other;
  };
  // Reacts to passing an end point of the opposite kind of another box.
  auto passed_other = [&](SAPBox& other, bool growing) {
    if (!Filter(box, other) || !OverlapOnOtherAxes(box, other, axis)) return;
    if (growing) {
      const std::uint32_t this_min = is_max ? ep[box.min[axis]].key : new_key;
      if (ep[other.max[axis]].key >= this_min) AddPairFound(handle, other.handle);
    } else {
      MarkPairLost(handle, other.handle);
    }
  };

  if (new_key > old_key) {
    const bool growing = is_max;
    while (pos + 1 < count && (is_max ? ep[pos + 1].key <= new_key : ep[pos + 1].key < new_key)) {
      const bool other_is_max = ep[pos + 1].IsMax();
      const std::uint32_t other_handle = ep[pos + 1].GetHandle();
      SAPBox& other = shift(pos + 1, pos);
      ++pos;
      if (other_is_max != is_max && other_handle != handle) passed_other(other, growing);
    }
  } else {
    const bool growing = !is_max;
    while (pos > 0 && (is_max ? ep[pos - 1].key > new_key : ep[pos - 1].key >= new_key)) {
      const bool other_is_max = ep[pos - 1].IsMax();
      const std::uint32_t other_handle = ep[pos - 1].GetHandle();
      SAPBox& other = shift(pos - 1, pos);
      --pos;
      if (other_is_max != is_max && other_handle != handle) passed_other(other, growing);
    }
  }
  ep[pos] = moving;
  if (is_max) {
    box.max[axis] = pos;
  } else {
    box.min[axis] = pos;
  }
}

std::uint32_t ArraySAP::DumpPairs() {
  if (committing_) return GetNbPairs();
  committing_ = true;
  if (!pending_removals_.empty()) BatchRemove();
  if (!pending_creations_.empty()) BatchCreate();
  Report();
  committing_ = false;
  return GetNbPairs();
}

void ArraySAP::BatchRemove() {
  // Removals queued by listener calls below wait for the next commit.
  removing_.clear();
  std::swap(removing_, pending_removals_);
  for (std::uint32_t h : removing_) removing_bits_.Set(h, true);

  removed_pair_keys_.clear();
  const Pair* pairs = PairManager::GetPairs();
  for (std::uint32_t i = 0, n = PairManager::GetNbPairs(); i < n; ++i) {
    if (removing_bits_.Test(pairs[i].handle0) || removing_bits_.Test(pairs[i].handle1)) {
      removed_pair_keys_.push_back(pairs[i].GetKey());
    }
  }
  for (std::uint32_t key : removed_pair_keys_) {
    Pair* p = PairManager::FindPair(key);
    if (p == nullptr) continue;
    const Pair gone = *p;
    if (gone.flags & Pair::kInDirty) dirty_.erase(key);
    RemovePair(key);
    if (!(gone.flags & Pair::kNew) && listener_ != nullptr) {
      listener_->OnPairDelete(gone.user0, gone.user1, gone.user_data);
    }
  }

  // One compaction pass per axis; every end point that moves down gets its new position.
  for (int axis = 0; axis < 3; ++axis) {
    std::vector<SAPEndPoint>& array = end_points_[axis];
    std::uint32_t w = 0;
    for (std::uint32_t r = 0, n = std::uint32_t(array.size()); r < n; ++r) {
      const SAPEndPoint e = array[r];
      const std::uint32_t h = e.GetHandle();
      if (removing_bits_.Test(h)) continue;
      if (w != r) {
        array[w] = e;
        if (e.IsMax()) {
          boxes_[h].max[axis] = w;
        } else {
          boxes_[h].min[axis] = w;
        }
      }
      ++w;
    }
    array.resize(w);
  }

  for (std::uint32_t h : removing_) {
    removing_bits_.Set(h, false);
    queued_bits_.Set(h, false);
    SAPBox& b = boxes_[h];
    std::fill(std::begin(b.min), std::end(b.min), SAPBox::kNoPosition);
    std::fill(std::begin(b.max), std::end(b.max), SAPBox::kNoPosition);
    free_handles_.push_back(h);
  }
  removing_.clear();
}

// Inserts the pending boxes' end points of one axis. The result is the array that inserting
// them one by one at their places would give, built in one backward merge.
void ArraySAP::InsertPendingEndPoints(int axis) {
  new_end_points_.clear();
  for (const auto& entry : pending_creations_) {
    const std::uint32_t h = entry.first;
    new_end_points_.push_back({EncodeFloat(Component(entry.second.min, axis)), h});
    new_end_points_.push_back(
        {EncodeFloat(Component(entry.second.max, axis)), h | SAPEndPoint::kMaxBit});
  }
  // Among equal keys minima first (invariant 1), then by handle for a stable result.
  std::sort(new_end_points_.begin(), new_end_points_.end(),
            [](const SAPEndPoint& a, const SAPEndPoint& b) {
              if (a.key != b.key) return a.key < b.key;
              return a.data < b.data;
            });

  std::vector<SAPEndPoint>& array = end_points_[axis];
  const std::size_t old_count = array.size();
  array.resize(old_count + new_end_points_.size());
  // A new minimum goes before every old end point of equal key, a new maximum after them.
  auto new_goes_before = [](const SAPEndPoint& n, const SAPEndPoint& o) {
    return n.key < o.key || (n.key == o.key && !n.IsMax());
  };
  std::ptrdiff_t i = std::ptrdiff_t(old_count) - 1;
  std::ptrdiff_t j = std::ptrdiff_t(new_end_points_.size()) - 1;
  std::ptrdiff_t k = std::ptrdiff_t(array.size()) - 1;
  while (j >= 0) {
    if (i >= 0 && new_goes_before(new_end_points_[std::size_t(j)], array[std::size_t(i)])) {
      array[std::size_t(k--)] = array[std::size_t(i--)];
    } else {
      array[std::size_t(k--)] = new_end_points_[std::size_t(j--)];
    }
  }
  // Everything from the lowest insertion place on may have moved.
  for (std::size_t p = std::size_t(i + 1); p < array.size(); ++p) {
    const SAPEndPoint& e = array[p];
    SAPBox& b = boxes_[e.GetHandle()];
    if (e.IsMax()) {
      b.max[axis] = std::uint32_t(p);
    } else {
      b.min[axis] = std::uint32_t(p);
    }
  }
}

// Box pruning, list a against list b (both in x order): each entry of a meets the entries of b
// whose minimum lies within its x extent.
void ArraySAP::Prune(const std::vector<PruneEntry>& a, const std::vector<PruneEntry>& b) {
  const SAPEndPoint* x = end_points_[0].data();
  std::size_t r = 0;
  for (const PruneEntry& ea : a) {
    while (r < b.size() && b[r].key < ea.key) ++r;
    const SAPBox& box_a = boxes_[ea.handle];
    const std::uint32_t max_key = x[box_a.max[0]].key;
    for (std::size_t s = r; s < b.size() && b[s].key <= max_key; ++s) {
      if (b[s].handle == ea.handle) continue;
      const SAPBox& box_b = boxes_[b[s].handle];
      if (Filter(box_a, box_b) && OverlapOnAxis(box_a, box_b, 1) &&
          OverlapOnAxis(box_a, box_b, 2)) {
        AddPairFound(ea.handle, b[s].handle);
      }
    }
  }
}

void ArraySAP::BatchCreate() {
  for (int axis = 0; axis < 3; ++axis) InsertPendingEndPoints(axis);

  prune_new_.clear();
  prune_old_.clear();
  for (const SAPEndPoint& e : end_points_[0]) {
    if (e.IsMax()) continue;
    const std::uint32_t h = e.GetHandle();
    (pending_bits_.Test(h) ? prune_new_ : prune_old_).push_back({e.key, h});
  }

  batch_dirty_ = true;
  batch_keys_.clear();
  Prune(prune_new_, prune_new_);
  if (!prune_old_.empty()) {
    Prune(prune_new_, prune_old_);
    Prune(prune_old_, prune_new_);
  }
  batch_dirty_ = false;

  // Merge the found keys with the dirty set: appending in ascending order keeps each insert at
  // the end of the sorted array.
  if (!batch_keys_.empty()) {
    std::sort(batch_keys_.begin(), batch_keys_.end());
    reporting_.clear();
    reporting_.reserve(dirty_.size() + batch_keys_.size());
    auto d = dirty_.begin();
    for (std::uint32_t key : batch_keys_) {
      while (d != dirty_.end() && *d < key) reporting_.insert(*d++);
      reporting_.insert(key);
    }
    while (d != dirty_.end()) reporting_.insert(*d++);
    std::swap(dirty_, reporting_);
    reporting_.clear();
  }

  for (const auto& entry : pending_creations_) pending_bits_.Set(entry.first, false);
  pending_creations_.clear();
}

void ArraySAP::Report() {
  // Listener calls may move boxes: their changes go to a fresh dirty set for the next commit,
  // and pairs are looked up by key again after every call.
  reporting_.clear();
  std::swap(dirty_, reporting_);
  for (std::uint32_t key : reporting_) {
    Pair* p = PairManager::FindPair(key);
    if (p == nullptr) continue;
    if (p->flags & Pair::kRemove) {
      const Pair gone = *p;
      RemovePair(key);
      if (!(gone.flags & Pair::kNew) && listener_ != nullptr) {
        listener_->OnPairDelete(gone.user0, gone.user1, gone.user_data);
      }
      continue;
    }
    p->flags &= std::uint8_t(~Pair::kInDirty);
    if (!(p->flags & Pair::kNew)) continue;
    p->flags &= std::uint8_t(~Pair::kNew);
    if (listener_ != nullptr) {
      const std::uint32_t u0 = p->user0;
      const std::uint32_t u1 = p->user1;
      void* data = listener_->OnPairCreate(u0, u1);
      if (Pair* again = PairManager::FindPair(key)) again->user_data = data;
    }
  }
  reporting_.clear();
}

}  // namespace SweepAndPrune
}  // namespace world
