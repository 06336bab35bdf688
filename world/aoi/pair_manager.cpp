#include "world/aoi/pair_manager.h"

namespace world {
namespace SweepAndPrune {

namespace {

constexpr std::uint32_t kInitialSlots = 256;

}  // namespace

PairManager::PairManager() { Rehash(kInitialSlots); }

std::uint32_t PairManager::Slot(std::uint32_t key) const {
  // Keys are two 16-bit handles side by side; a multiplicative mix spreads both halves over
  // the high bits, which are the ones kept.
  return std::uint32_t((std::uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & slot_mask_;
}

void PairManager::Rehash(std::uint32_t table_size) {
  heads_.assign(table_size, kNone);
  slot_mask_ = table_size - 1;
  next_.resize(pairs_.size());
  for (std::uint32_t i = 0; i < pairs_.size(); ++i) {
    const std::uint32_t s = Slot(pairs_[i].GetKey());
    next_[i] = heads_[s];
    heads_[s] = i;
  }
}

Pair* PairManager::FindPair(std::uint32_t key) {
  for (std::uint32_t i = heads_[Slot(key)]; i != kNone; i = next_[i]) {
    if (pairs_[i].GetKey() == key) return &pairs_[i];
  }
  return nullptr;
}

Pair* PairManager::AddPair(std::uint32_t h0, std::uint32_t h1, std::uint32_t user0,
                           std::uint32_t user1) {
  if (h0 > h1) {
    std::swap(h0, h1);
    std::swap(user0, user1);
  }
  const std::uint32_t key = (h0 << 16) | h1;
  if (Pair* found = FindPair(key)) return found;

  const std::uint32_t index = std::uint32_t(pairs_.size());
  pairs_.push_back(
      Pair{std::uint16_t(h0), std::uint16_t(h1), user0, user1, nullptr, Pair::kInserted});
  if (pairs_.size() > heads_.size()) {
    Rehash(std::uint32_t(heads_.size()) * 2);  // links the new pair too
  } else {
    const std::uint32_t s = Slot(key);
    next_.push_back(heads_[s]);
    heads_[s] = index;
  }
  return &pairs_[index];
}

bool PairManager::RemovePair(std::uint32_t key) {
  // Unlink the pair from its chain.
  std::uint32_t* link = &heads_[Slot(key)];
  while (*link != kNone && pairs_[*link].GetKey() != key) link = &next_[*link];
  if (*link == kNone) return false;
  const std::uint32_t index = *link;
  *link = next_[index];

  // Move the last pair into the hole, relinking it where its chain pointed at it.
  const std::uint32_t last = std::uint32_t(pairs_.size()) - 1;
  if (index != last) {
    std::uint32_t* last_link = &heads_[Slot(pairs_[last].GetKey())];
    while (*last_link != last) last_link = &next_[*last_link];
    *last_link = index;
    pairs_[index] = pairs_[last];
    next_[index] = next_[last];
  }
  pairs_.pop_back();
  next_.pop_back();
  return true;
}

void PairManager::ClearPairs() {
  pairs_.clear();
  next_.clear();
  Rehash(kInitialSlots);
}

}  // namespace SweepAndPrune
}  // namespace world
