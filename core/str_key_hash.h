// StrKeyHash: the hash functor for hash maps keyed by 64-character names (control types,
// styles, properties and layout controls by name). It is the name hash of the patch store,
// type 0: ASCII letters fold to lower case, so "Position" and "position" hash alike; equality
// of the keys stays plain (case-sensitive) comparison.
#pragma once

#include <cstddef>

#include "core/cry_stack_string.h"
#include "core/string_hash.h"

namespace core {

struct StrKeyHash {
  std::size_t operator()(const CryStackStringT<char, 64>& key) const {
    return hashString(key.c_str(), 0);
  }
};

}  // namespace core
