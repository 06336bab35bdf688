// VectorMap: an associative container held as one sorted dynamic array of key/value pairs.
//
// Chosen where lookups far outnumber changes and where iteration in key order or a compact
// layout matters: lookups are binary searches over contiguous memory, inserts and erases move
// the tail.
//
// Invariant: for every adjacent pair a, b the ordering never says b.first < a.first. Equal keys
// are allowed; insert() places a new entry at the lower bound of its key, so among equal keys
// the newest stands first and a walk in key order meets them newest first. The timer service
// relies on this for quests due at the same instant.
//
// The key is a plain, mutable member of the pair; changing it in place breaks the order and is
// the caller's responsibility not to do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace core {

template <class Key, class Value, class Less = std::less<Key>,
          class Alloc = std::allocator<std::pair<Key, Value>>>
class VectorMap {
 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using key_compare = Less;
  using container_type = std::vector<value_type, Alloc>;
  using iterator = typename container_type::iterator;
  using const_iterator = typename container_type::const_iterator;
  using size_type = typename container_type::size_type;

  VectorMap() = default;
  explicit VectorMap(const Less& less) : less_(less) {}

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_type size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  void reserve(size_type n) { entries_.reserve(n); }
  size_type capacity() const { return entries_.capacity(); }

  // First entry whose key is not less than `key`, or end().
  iterator lower_bound(const Key& key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess{less_});
  }
  const_iterator lower_bound(const Key& key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess{less_});
  }

  // The newest entry with a key equal to `key`, or end().
  iterator find(const Key& key) {
    iterator it = lower_bound(key);
    return (it != entries_.end() && !less_(key, it->first)) ? it : entries_.end();
  }
  const_iterator find(const Key& key) const {
    const_iterator it = lower_bound(key);
    return (it != entries_.end() && !less_(key, it->first)) ? it : entries_.end();
  }

  // Never refuses an equal key: the new entry goes before every entry with an equal key.
  std::pair<iterator, bool> insert(const value_type& entry) {
    return {entries_.insert(lower_bound(entry.first), entry), true};
  }
  std::pair<iterator, bool> insert(value_type&& entry) {
    iterator at = lower_bound(entry.first);
    return {entries_.insert(at, std::move(entry)), true};
  }

  iterator erase(const_iterator pos) { return entries_.erase(pos); }
  iterator erase(const_iterator first, const_iterator last) { return entries_.erase(first, last); }

 private:
  struct KeyLess {
    const Less& less;
    bool operator()(const value_type& entry, const Key& key) const {
      return less(entry.first, key);
    }
  };

  container_type entries_;
  Less less_;
};

}  // namespace core
