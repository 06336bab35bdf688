// CryStackStringT: a string with an in-place buffer of N characters that moves to the heap only
// when a value outgrows it. Used for names and short texts (resource names, property values,
// emitter and style names) that are placed in records and on the stack freely.
//
// Layout, in this order:
//   length    u32   characters, without the terminator
//   capacity  u32   characters that fit without reallocation: N - 1 in place, else the heap
//                   block's size less one
//   data      T*    the characters, always zero-terminated
//   buffer    T[N]  in-place storage, used while length + 1 <= N
//
// Invariants:
//   1. data[length] == 0.
//   2. data == buffer exactly when no heap block is owned.
//   3. The empty string after construction, _Free() or _AllocData(0) is in place with capacity
//      N - 1. (An assignment of the empty text to a heap string keeps the block: length 0.)
//   4. capacity >= length.
// Heap blocks come from malloc and go back to free. While a text stays below N characters no
// operation touches the heap.
//
// Out of memory (or a length beyond what u32 can count) leaves an append without effect and an
// assignment empty; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/char_traits.h"

namespace core {

template <class T, std::size_t N>
class CryStackStringT {
  static_assert(N >= 2, "the in-place buffer must hold at least one character");

 public:
  using value_type = T;
  static constexpr std::uint32_t kInPlaceCapacity = static_cast<std::uint32_t>(N - 1);

  CryStackStringT() { _MakeEmptyInPlace(); }

  CryStackStringT(const T* p) {  // NOLINT: implicit, as a name literal is the common argument
    _MakeEmptyInPlace();
    const std::size_t n = CharTraits<T>::_strlen(p);
    if (p != nullptr && n != 0 && _AllocData(n)) std::memcpy(m_str, p, n * sizeof(T));
  }

  CryStackStringT(const T* p, std::size_t n) {
    _MakeEmptyInPlace();
    if (p != nullptr && n != 0) _Assign(p, n);
  }

  CryStackStringT(const CryStackStringT& other) {
    _MakeEmptyInPlace();
    _Assign(other.m_str, other.m_nLength);
  }

  ~CryStackStringT() {
    if (_IsHeap()) std::free(m_str);
  }

  CryStackStringT& operator=(const CryStackStringT& other) {
    if (this != &other) _Assign(other.m_str, other.m_nLength);
    return *this;
  }

  // A null pointer empties a non-empty string (freeing its heap block) and leaves an empty one
  // as it is.
  CryStackStringT& operator=(const T* p) {
    if (p == nullptr) {
      if (m_nLength != 0) _Free();
      return *this;
    }
    _Assign(p, CharTraits<T>::_strlen(p));
    return *this;
  }

  // A null pointer or the empty text changes nothing.
  CryStackStringT& operator+=(const T* p) {
    if (p != nullptr) _ConcatenateInPlace(p, CharTraits<T>::_strlen(p));
    return *this;
  }
  CryStackStringT& operator+=(const CryStackStringT& other) {
    if (this == &other) {
      const CryStackStringT copy(other);
      _ConcatenateInPlace(copy.m_str, copy.m_nLength);
    } else {
      _ConcatenateInPlace(other.m_str, other.m_nLength);
    }
    return *this;
  }

  const T* c_str() const { return m_str; }
  const T* data() const { return m_str; }
  std::uint32_t length() const { return m_nLength; }
  std::uint32_t size() const { return m_nLength; }
  std::uint32_t capacity() const { return m_nAllocSize; }
  bool empty() const { return m_nLength == 0; }
  bool isInPlace() const { return !_IsHeap(); }
  T operator[](std::size_t i) const { return m_str[i]; }

  // Appends n characters of p (p[0..n) must not contain the terminator). When they do not fit,
  // the new size is max(2 * length, length + n) but at least 8; the spare room serves later
  // appends.
  void _ConcatenateInPlace(const T* p, std::size_t n) {
    if (n == 0) return;
    const std::size_t old_len = m_nLength;
    if (old_len + n <= m_nAllocSize) {
      std::memmove(m_str + old_len, p, n * sizeof(T));
      m_nLength = static_cast<std::uint32_t>(old_len + n);
      m_str[m_nLength] = T(0);
      return;
    }
    std::size_t new_size = old_len * 2;
    if (new_size < old_len + n) new_size = old_len + n;
    if (new_size < 8) new_size = 8;
    if (new_size >= kMaxLength) return;

    // The old characters (and p, which may point into them) stay valid until copied: a heap
    // block is freed only at the end, and taking a heap block leaves the in-place buffer alone.
    T* const old_data = m_str;
    const bool old_heap = _IsHeap();
    const std::uint32_t old_cap = m_nAllocSize;
    const T old_first = m_strBuf[0];
    if (!_AllocData(new_size)) {
      m_strBuf[0] = old_first;
      m_str = old_data;
      m_nAllocSize = old_cap;
      m_nLength = static_cast<std::uint32_t>(old_len);
      return;
    }
    std::memcpy(m_str, old_data, old_len * sizeof(T));
    std::memcpy(m_str + old_len, p, n * sizeof(T));
    m_nLength = static_cast<std::uint32_t>(old_len + n);
    m_str[m_nLength] = T(0);
    if (old_heap) std::free(old_data);
  }

  // Copies n characters of p. When n exceeds the capacity the old buffer is freed and a new one
  // taken; otherwise the current buffer (in place or heap) is reused.
  void _Assign(const T* p, std::size_t n) {
    if (n > m_nAllocSize) {
      _Free();
      if (!_AllocData(n)) return;
    }
    if (n != 0) std::memmove(m_str, p, n * sizeof(T));
    m_nLength = static_cast<std::uint32_t>(n);
    m_str[n] = T(0);
  }

  // Makes room for n characters and sets length n with data[n] = 0. It does not free a previous
  // heap block; callers do. False (and the empty in-place state) when the block cannot be had.
  bool _AllocData(std::size_t n) {
    if (n == 0) {
      _MakeEmptyInPlace();
      return true;
    }
    if (n + 1 > N) {
      T* block = n < kMaxLength ? static_cast<T*>(std::malloc((n + 1) * sizeof(T))) : nullptr;
      if (block == nullptr) {
        _MakeEmptyInPlace();
        return false;
      }
      m_str = block;
      m_nAllocSize = static_cast<std::uint32_t>(n);
    } else {
      m_str = m_strBuf;
      m_nAllocSize = kInPlaceCapacity;
    }
    m_nLength = static_cast<std::uint32_t>(n);
    m_str[n] = T(0);
    return true;
  }

  // Frees the heap block if any; back to the empty in-place state.
  void _Free() {
    if (_IsHeap()) std::free(m_str);
    _MakeEmptyInPlace();
  }

  friend bool operator==(const CryStackStringT& a, const CryStackStringT& b) {
    return CharTraits<T>::_strcmp(a.m_str, b.m_str) == 0;
  }
  friend bool operator!=(const CryStackStringT& a, const CryStackStringT& b) { return !(a == b); }
  friend bool operator==(const CryStackStringT& a, const T* b) {
    return b != nullptr && CharTraits<T>::_strcmp(a.m_str, b) == 0;
  }
  friend bool operator!=(const CryStackStringT& a, const T* b) { return !(a == b); }
  friend bool operator<(const CryStackStringT& a, const CryStackStringT& b) {
    return CharTraits<T>::_strcmp(a.m_str, b.m_str) < 0;
  }

 private:
  // Lengths are counted in u32 with room for the terminator.
  static constexpr std::size_t kMaxLength = 0xFFFFFFFFu;

  bool _IsHeap() const { return m_str != m_strBuf; }
  void _MakeEmptyInPlace() {
    m_nLength = 0;
    m_nAllocSize = kInPlaceCapacity;
    m_str = m_strBuf;
    m_strBuf[0] = T(0);
  }

  std::uint32_t m_nLength;
  std::uint32_t m_nAllocSize;
  T* m_str;
  T m_strBuf[N];
};

extern template class CryStackStringT<char, 64>;
extern template class CryStackStringT<char, 256>;
extern template class CryStackStringT<char, 1024>;

}  // namespace core
