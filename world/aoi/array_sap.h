// ArraySAP: the map's area-of-interest broad phase, an incremental sweep-and-prune over x, y
// and z. It tells, once per commit, which pairs of boxes started and stopped overlapping.
//
// What it owns: one SAPBox per handle; per axis one array of end points sorted by key (the
// EncodeFloat of the coordinate); the pairs (its PairManager base); the dirty set (keys of the
// pairs whose state changed since the last commit, reported in ascending key order); the
// pending creations and removals. The listener is not owned.
//
// Thread: one thread (the map's, the main thread); nothing is locked.
//
// Life of a box:
//
//   AddObject ──> pending ──DumpPairs──> live ──RemoveObject──> queued ──DumpPairs──> free
//                   │                      │ UpdateObject moves                        ^
//                   │ UpdateObject         │ its end points at once                    │
//                   │ replaces the box     │                                           │
//                   └──RemoveObject────────┴───────────────────────────────────────────┘
//                         (handle freed at once, no events)
//
// Life of a pair (flags in Pair):
//   found overlapping (a move, or box pruning at a commit)  -> kNew | kInDirty
//   reported by the commit                                  -> OnPairCreate, flags 0
//   found separated                                         -> kRemove | kInDirty
//   found overlapping again before the commit               -> kRemove cleared, no events
//   reported separated by the commit                        -> OnPairDelete unless kNew, gone
// A pair is reported created at most once and deleted at most once; only a reported pair is
// reported deleted; events happen only inside DumpPairs.
//
// Invariants:
//   1. each axis array is sorted by key; among equal keys minimum end points stand before
//      maximum end points, so boxes that touch (one's maximum equals the other's minimum)
//      overlap, whether they were created touching or moved until they touch;
//   2. box.min[a] / box.max[a] is the index of the box's end point in array a, for every live or
//      queued box; every other slot holds SAPBox::kNoPosition;
//   3. a pair has kInDirty exactly when its key is in the dirty set;
//   4. apart from pending kRemove marks, the unmarked pairs are exactly the overlapping live
//      pairs that pass the group/mask filter.
//
// Listener calls may call back into the structure: changes they make are kept and reported at
// the next commit (a DumpPairs made from inside a listener call does nothing and returns the
// current pair count). Boxes queued for removal form no new pairs.
//
// At most kMaxBoxes boxes exist at a time: handles are 16 bits wide inside pairs.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector_map.h"
#include "core/vector_set.h"
#include "world/aoi/aabb.h"
#include "world/aoi/bitset.h"
#include "world/aoi/pair_manager.h"
#include "world/aoi/sap_box.h"
#include "world/aoi/sap_common_listner.h"
#include "world/aoi/sap_end_point.h"

namespace world {
namespace SweepAndPrune {

class ArraySAP : protected PairManager {
 public:
  static constexpr std::uint32_t kMaxBoxes = 65536;
  static constexpr std::uint32_t kInvalidHandle = 0xFFFFFFFFu;

  ArraySAP();
  ~ArraySAP();
  ArraySAP(const ArraySAP&) = delete;
  ArraySAP& operator=(const ArraySAP&) = delete;

  // The box enters the end-point arrays at the next commit. Returns the most recently freed
  // handle or a new one; kInvalidHandle (logged) when kMaxBoxes boxes exist already.
  std::uint32_t AddObject(std::uint32_t user_id, const AABB& box, std::uint16_t group,
                          std::uint16_t mask);
  // A pending box goes at once, without events; a live one at the next commit. Removing a
  // queued box again, a free handle or an unknown one does nothing.
  void RemoveObject(std::uint32_t handle);
  // A pending box takes the new box; a live one moves now and its reports wait for the commit.
  // Unknown and free handles are ignored.
  void UpdateObject(std::uint32_t handle, const AABB& box);
  void SetCommonListner(SAPCommonListner* listener) { listener_ = listener; }

  // The commit: batch removal, batch creation, then the reports. Returns the number of pairs
  // alive afterwards.
  std::uint32_t DumpPairs();

  std::uint32_t GetNbPairs() const { return PairManager::GetNbPairs(); }
  const Pair* GetPairs() const { return PairManager::GetPairs(); }
  const Pair* FindPair(std::uint32_t h0, std::uint32_t h1) const {
    return PairManager::FindPair(h0, h1);
  }

 private:
  struct EncodedBox {
    std::uint32_t min[3];
    std::uint32_t max[3];
  };
  // A minimum end point of the x array as box pruning walks it.
  struct PruneEntry {
    std::uint32_t key;
    std::uint32_t handle;
  };

  static AABB ApplyMinimumExtent(const AABB& box);
  static EncodedBox Encode(const AABB& box);

  void ChangeEndPointValue(std::uint32_t handle, int axis, bool is_max, std::uint32_t new_key);
  bool Filter(const SAPBox& a, const SAPBox& b) const {
    return (a.group & b.mask) != 0 && (a.mask & b.group) != 0;
  }
  bool OverlapOnAxis(const SAPBox& a, const SAPBox& b, int axis) const;
  bool OverlapOnOtherAxes(const SAPBox& a, const SAPBox& b, int axis) const;
  void AddPairFound(std::uint32_t h0, std::uint32_t h1);
  void MarkPairLost(std::uint32_t h0, std::uint32_t h1);
  void InsertDirty(std::uint32_t key);

  void BatchRemove();
  void BatchCreate();
  void InsertPendingEndPoints(int axis);
  void Prune(const std::vector<PruneEntry>& a, const std::vector<PruneEntry>& b);
  void Report();

  std::vector<SAPBox> boxes_;
  std::vector<std::uint32_t> free_handles_;  // a stack: the most recently freed on top
  std::vector<SAPEndPoint> end_points_[3];
  core::VectorMap<std::uint32_t, AABB> pending_creations_;  // handle -> box as given
  std::vector<std::uint32_t> pending_removals_;
  Bitset pending_bits_;  // handles pending creation
  Bitset queued_bits_;   // handles queued for removal
  core::VectorSet<std::uint32_t> dirty_;
  SAPCommonListner* listener_ = nullptr;
  bool committing_ = false;

  // While box pruning runs, found pairs collect here and join the dirty set in one merge;
  // a sorted insert per pair would make a large batch quadratic.
  bool batch_dirty_ = false;
  std::vector<std::uint32_t> batch_keys_;

  // Scratch storage of the commit, kept between commits so a frame allocates nothing.
  Bitset removing_bits_;
  std::vector<std::uint32_t> removing_;
  std::vector<std::uint32_t> removed_pair_keys_;
  std::vector<SAPEndPoint> new_end_points_;
  std::vector<PruneEntry> prune_new_;
  std::vector<PruneEntry> prune_old_;
  core::VectorSet<std::uint32_t> reporting_;
};

}  // namespace SweepAndPrune
}  // namespace world
