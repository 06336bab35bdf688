// VectorSet: a set held as one sorted dynamic array of unique values.
//
// Invariant: the array is sorted under Less and no two elements are equal (neither is less than
// the other). Lookups are binary searches; insert and erase move the tail. Meant for small and
// medium sets that are read far more often than changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace core {

template <class T, class Less = std::less<T>, class Alloc = std::allocator<T>>
class VectorSet {
 public:
  using value_type = T;
  using key_compare = Less;
  using container_type = std::vector<T, Alloc>;
  using iterator = typename container_type::iterator;
  using const_iterator = typename container_type::const_iterator;
  using size_type = typename container_type::size_type;

  VectorSet() = default;
  explicit VectorSet(const Less& less) : less_(less) {}

  iterator begin() { return values_.begin(); }
  iterator end() { return values_.end(); }
  const_iterator begin() const { return values_.begin(); }
  const_iterator end() const { return values_.end(); }
  size_type size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  void clear() { values_.clear(); }
  void reserve(size_type n) { values_.reserve(n); }

  iterator lower_bound(const T& value) {
    return std::lower_bound(values_.begin(), values_.end(), value, less_);
  }
  const_iterator lower_bound(const T& value) const {
    return std::lower_bound(values_.begin(), values_.end(), value, less_);
  }

  iterator find(const T& value) {
    iterator it = lower_bound(value);
    return (it != values_.end() && !less_(value, *it)) ? it : values_.end();
  }
  const_iterator find(const T& value) const {
    const_iterator it = lower_bound(value);
    return (it != values_.end() && !less_(value, *it)) ? it : values_.end();
  }

  bool contains(const T& value) const { return find(value) != values_.end(); }

  // (iterator to the new element, true), or (iterator to the equal element, false) with the set
  // unchanged.
  std::pair<iterator, bool> insert(const T& value) {
    iterator it = lower_bound(value);
    if (it != values_.end() && !less_(value, *it)) return {it, false};
    return {values_.insert(it, value), true};
  }

  // Removes the equal element if there is one: 1, else 0.
  size_type erase(const T& value) {
    iterator it = find(value);
    if (it == values_.end()) return 0;
    values_.erase(it);
    return 1;
  }
  iterator erase(const_iterator pos) { return values_.erase(pos); }

 private:
  container_type values_;
  Less less_;
};

}  // namespace core
