/*
 * Constructors zero the union and set the tag by which base() later picks the member.
 */
#include "update/pack_info.h"

#include <cstring>

namespace update {

void CopyPackText(char* field, std::size_t capacity, const char* text) {
  if (capacity == 0) return;
  std::size_t n = text ? std::strlen(text) : 0;
  if (n > capacity - 1) n = capacity - 1;
  if (n) std::memcpy(field, text, n);
  // Zeroes the whole tail, terminator included: 70 characters into 64 bytes give n = 63 and one
  // zero byte.
  std::memset(field + n, 0, capacity - n);
}

// obb is the largest member, so zeroing it clears the whole union.
DiffPackInfo::DiffPackInfo() : type(kPack) { std::memset(&obb, 0, sizeof obb); }

DiffPackInfo::DiffPackInfo(const PackInfo& p) : DiffPackInfo() {
  type = kPack;
  pack = p;
}

DiffPackInfo::DiffPackInfo(const CombinedPackInfo& p) : DiffPackInfo() {
  type = kCombined;
  combined = p;
}

DiffPackInfo::DiffPackInfo(const LevelPackInfo& p) : DiffPackInfo() {
  type = kLevel;
  level = p;
}

DiffPackInfo::DiffPackInfo(const OBBPackInfo& p) : DiffPackInfo() {
  type = kOBB;
  obb = p;
}

PackInfo& DiffPackInfo::base() {
  switch (type) {
    case kCombined: return combined;
    case kLevel: return level;
    case kOBB: return obb;
    // Type -1, set by NoMergingPack(), also lands here and yields the zeroed pack.
    default: return pack;
  }
}

const PackInfo& DiffPackInfo::base() const { return const_cast<DiffPackInfo*>(this)->base(); }

}  // namespace update
