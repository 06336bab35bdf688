// PairManager: the broad phase's set of box pairs, a hash map keyed by GetKey(handle0, handle1).
//
// Layout: the pairs sit densely in one array; a power-of-two table of chain heads and one
// "next" index per pair link them into hash chains. Removing a pair moves the last pair into
// its slot, so Pair pointers and indices are valid only until the next RemovePair or AddPair;
// callers that walk and remove hold keys, not pointers.
//
// Owned by its ArraySAP; single-threaded like it.
#pragma once

#include <cstdint>
#include <vector>

namespace world {
namespace SweepAndPrune {

struct Pair {
  // Flag bits.
  static constexpr std::uint8_t kRemove = 1;    // marked for removal at the next commit
  static constexpr std::uint8_t kInDirty = 2;   // listed in the dirty set
  static constexpr std::uint8_t kNew = 4;       // created but not yet reported
  static constexpr std::uint8_t kInserted = 8;  // just inserted into the pair map

  std::uint16_t handle0;  // handle0 <= handle1
  std::uint16_t handle1;
  std::uint32_t user0;  // user id of handle0's box
  std::uint32_t user1;  // user id of handle1's box
  void* user_data;      // what the listener returned when the pair was reported
  std::uint8_t flags;

  std::uint32_t GetKey() const { return (std::uint32_t(handle0) << 16) | handle1; }
};

class PairManager {
 public:
  PairManager();
  PairManager(const PairManager&) = delete;
  PairManager& operator=(const PairManager&) = delete;

  static std::uint32_t GetKey(std::uint32_t h0, std::uint32_t h1) {
    return h0 <= h1 ? ((h0 << 16) | h1) : ((h1 << 16) | h0);
  }

  // The pair of the two handles, inserted with flags kInserted and no user data when absent.
  // The handles are ordered, and the user ids swapped with them. Both handles are below 65536.
  Pair* AddPair(std::uint32_t h0, std::uint32_t h1, std::uint32_t user0, std::uint32_t user1);
  Pair* FindPair(std::uint32_t key);
  Pair* FindPair(std::uint32_t h0, std::uint32_t h1) { return FindPair(GetKey(h0, h1)); }
  const Pair* FindPair(std::uint32_t h0, std::uint32_t h1) const {
    return const_cast<PairManager*>(this)->FindPair(GetKey(h0, h1));
  }
  // False when there was no such pair.
  bool RemovePair(std::uint32_t key);
  void ClearPairs();

  std::uint32_t GetNbPairs() const { return std::uint32_t(pairs_.size()); }
  const Pair* GetPairs() const { return pairs_.data(); }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::uint32_t Slot(std::uint32_t key) const;
  void Rehash(std::uint32_t table_size);

  std::vector<Pair> pairs_;
  std::vector<std::uint32_t> next_;   // per pair: next pair index in its chain, or kNone
  std::vector<std::uint32_t> heads_;  // per slot: first pair index, or kNone
  std::uint32_t slot_mask_;
};

}  // namespace SweepAndPrune
}  // namespace world
