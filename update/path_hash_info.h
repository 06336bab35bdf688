// PathHashInfo: the key of a game file. The three words are hashString of the path with hash
// types 0, 1 and 2 (see hash_string.h); the package databases use the triple as their row key and
// the resource registries as the object key. An all-zero triple means "not computed yet".
#pragma once

namespace update {

struct PathHashInfo {
  unsigned int hash0 = 0;
  unsigned int hash1 = 0;
  unsigned int hash2 = 0;

  bool isZero() const { return hash0 == 0 && hash1 == 0 && hash2 == 0; }
  friend bool operator==(const PathHashInfo& a, const PathHashInfo& b) {
    return a.hash0 == b.hash0 && a.hash1 == b.hash1 && a.hash2 == b.hash2;
  }
  friend bool operator!=(const PathHashInfo& a, const PathHashInfo& b) { return !(a == b); }
  // Lexicographic on (hash0, hash1, hash2), the order of the databases' unique index.
  friend bool operator<(const PathHashInfo& a, const PathHashInfo& b) {
    if (a.hash0 != b.hash0) return a.hash0 < b.hash0;
    if (a.hash1 != b.hash1) return a.hash1 < b.hash1;
    return a.hash2 < b.hash2;
  }
};

}  // namespace update
