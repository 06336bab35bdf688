// StrKeyHash: the hash functor for hash maps keyed by 64-character names (control types,
// styles, properties and layout controls by name). It is the name hash of the patch store,
// type 0: ASCII letters fold to lower case, so "Position" and "position" hash alike; equality
// of the keys stays plain (case-sensitive) comparison.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/cry_stack_string.h"

namespace core {

// The archive string hash with lower-case folding over the zero-terminated text (hash type 0,
// 1 or 2 selects the table row). Must give the same values as the patch store's hashString:
// both are checked against the same fixed values in the tests. Thread-safe; no allocation.
std::uint32_t nameHash(const char* text, unsigned hash_type = 0);

struct StrKeyHash {
  std::size_t operator()(const CryStackStringT<char, 64>& key) const {
    return nameHash(key.c_str(), 0);
  }
};

}  // namespace core
