// CharTraits: measuring and comparing zero-terminated strings for CryStackStringT.
#pragma once

#include <cstddef>
#include <cstring>

namespace core {

template <class T>
struct CharTraits {
  // Length of the zero-terminated string p; 0 for a null pointer.
  static std::size_t _strlen(const T* p) {
    if (p == nullptr) return 0;
    std::size_t n = 0;
    while (p[n] != T(0)) ++n;
    return n;
  }
  // Below, at or above 0 as a sorts before, equal to or after b (by unsigned code units).
  static int _strcmp(const T* a, const T* b) {
    for (;; ++a, ++b) {
      if (*a != *b) return *a < *b ? -1 : 1;
      if (*a == T(0)) return 0;
    }
  }
};

template <>
struct CharTraits<char> {
  static std::size_t _strlen(const char* p) { return p ? std::strlen(p) : 0; }
  static int _strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
};

}  // namespace core
