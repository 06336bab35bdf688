#include "world/path/a_star_find_path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/base/log.h"

namespace world {

namespace {

constexpr std::size_t kInitialHeapRoom = 128;

// Step codes, by (dx + 1) * 3 + (dy + 1): 1 2 3 / 4 _ 6 / 7 8 9.
constexpr int DirectionCode(int dx, int dy) { return (dx + 1) * 3 + (dy + 1) + 1; }

}  // namespace

std::uint8_t AStarFindPath::ZoneFromDigit(std::uint8_t byte) {
  switch (byte) {
    case '1':
      return 1;
    case '2':
      return 2;
    case '5':
      return 5;
    case '6':
      return 6;
    case '7':
      return 7;
    default:
      return 0;
  }
}

bool AStarFindPath::init(const std::uint8_t* bytes, std::size_t length, int columns, int rows) {
  clear();
  if (columns <= 0 || rows <= 0 || std::size_t(columns) * std::size_t(rows) > kMaxCells) {
    engine::log("[path] zone grid of %d x %d cells refused", columns, rows);
    return false;
  }
  const std::size_t cells = std::size_t(columns) * std::size_t(rows);
  if (bytes == nullptr) length = 0;
  if (length < cells) {
    engine::log("[path] zone grid has %zu of %zu cells; the rest is blocked", length, cells);
  }
  columns_ = columns;
  rows_ = rows;
  stride_ = rows + 2;
  zone_.assign(cells, 0);
  for (std::size_t i = 0, n = std::min(length, cells); i < n; ++i)
    zone_[i] = ZoneFromDigit(bytes[i]);
  walkable_.assign(std::size_t(columns + 2) * std::size_t(stride_), 0);
  for (int x = 0; x < columns; ++x) {
    for (int y = 0; y < rows; ++y) walkable_[framed(x, y)] = zone_[index(x, y)] != 0;
  }
  nodes_.assign(walkable_.size(), Node{0, 0, 0, 0});
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) step_offset_[DirectionCode(dx, dy)] = dx * stride_ + dy;
  }
  heap_.clear();
  heap_.reserve(kInitialHeapRoom);
  search_ = 0;
  loaded_ = true;
  return true;
}

void AStarFindPath::clear() {
  std::vector<std::uint8_t>().swap(zone_);
  std::vector<std::uint8_t>().swap(walkable_);
  std::vector<Node>().swap(nodes_);
  std::vector<OpenItem>().swap(heap_);
  columns_ = 0;
  rows_ = 0;
  stride_ = 0;
  loaded_ = false;
  searched_ = false;
  reached_ = false;
  search_ = 0;
}

void AStarFindPath::reset() {
  // A new search number makes every record read as zero. When the number wraps, the records
  // are zeroed for real once so that no old record can match again.
  if (++search_ == 0) {
    std::fill(nodes_.begin(), nodes_.end(), Node{0, 0, 0, 0});
    search_ = 1;
  }
  heap_.clear();
  reached_ = false;
}

bool AStarFindPath::invalid(int x, int y) const {
  return !loaded_ || x < 0 || y < 0 || x >= columns_ || y >= rows_;
}

int AStarFindPath::calculateH(int x, int y) const {
  return (std::abs(x - end_.x) + std::abs(y - end_.y)) * kStraightCost;
}

// No corner cutting: both cells a diagonal step brushes past, its column part and its row part
// taken alone, must be walkable.
bool AStarFindPath::cornersFree(std::uint32_t from, int direction) const {
  const int dx = (direction - 1) / 3 - 1;
  const int dy = (direction - 1) % 3 - 1;
  return walkable_[from + std::uint32_t(dx * stride_)] && walkable_[from + std::uint32_t(dy)];
}

void AStarFindPath::calculateWeight(std::uint32_t cell, std::uint32_t from, bool diagonal,
                                    int direction) {
  const Node& p = nodes_[from];
  int cost = p.g + (diagonal ? kDiagonalCost : kStraightCost);
  if (p.direction != direction) cost += kTurnCost;
  if (diagonal && !cornersFree(from, direction)) return;
  Node& n = touch(cell);
  if (n.g != 0 && cost >= n.g) return;
  n.g = cost;
  n.direction = std::uint8_t(direction);
  const AStar::Point c = cellOf(cell);
  push({cell, n.g + calculateH(c.x, c.y)});
}

bool AStarFindPath::findWay(const AStar::Point& start, const AStar::Point& end) {
  if (!loaded_ || invalid(start.x, start.y) || invalid(end.x, end.y)) return false;
  reset();
  searched_ = true;
  start_ = start;
  end_ = end;
  if (zone_[index(start.x, start.y)] == 0) {
    end_ = start;
    return false;
  }
  if (zone_[index(end.x, end.y)] == 0 || start == end) return false;

  const std::uint32_t goal = framed(end.x, end.y);
  const std::int32_t s = stride_;
  // Neighbours in the order of the search: x outer, y inner, each from -1 to +1.
  const std::int32_t offsets[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
  const int codes[8] = {DirectionCode(-1, -1), DirectionCode(-1, 0), DirectionCode(-1, 1),
                        DirectionCode(0, -1),  DirectionCode(0, 1),  DirectionCode(1, -1),
                        DirectionCode(1, 0),   DirectionCode(1, 1)};
  const bool diagonals[8] = {true, false, true, false, false, true, false, true};

  std::uint32_t current = framed(start.x, start.y);
  for (;;) {
    touch(current).closed = 1;
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t n = current + std::uint32_t(offsets[k]);
      if (!walkable_[n]) continue;
      if (nodes_[n].search == search_ && nodes_[n].closed) continue;
      if (n == goal) {
        // The last step obeys the corner rule too; a cut corner leaves the end to be
        // reached from another cell.
        if (diagonals[k] && !cornersFree(current, codes[k])) continue;
        touch(n);
        end_parent_ = current;
        reached_ = true;
        return true;
      }
      calculateWeight(n, current, diagonals[k], codes[k]);
    }
    // Stale items (cells closed since they were pushed) are skipped.
    for (;;) {
      if (heap_.empty()) {
        end_ = cellOf(current);
        return false;
      }
      const OpenItem next = pop();
      if (!nodes_[next.cell].closed) {
        current = next.cell;
        break;
      }
    }
  }
}

void AStarFindPath::generateInflexPoint(std::vector<AStar::Point>& out) const {
  if (!searched_ || invalid(end_.x, end_.y)) return;
  int last = -1;
  std::uint32_t i = framed(end_.x, end_.y);
  // A parent chain has at most one node per cell.
  for (std::size_t steps = 0; steps < nodes_.size(); ++steps) {
    const Node& n = nodes_[i];
    const bool current = n.search == search_;
    const bool is_end = steps == 0;
    // The end was reached without a step code of its own.
    const int direction = (current && !(is_end && reached_)) ? n.direction : 0;
    const bool is_start = direction == 0 && !(is_end && reached_);
    // The start shares direction 0 with the end: next to each other, both are still listed.
    if (direction != last || is_start) {
      out.push_back(cellOf(i));
      last = direction;
    }
    if (is_start) return;
    i = (is_end && reached_) ? end_parent_ : i - std::uint32_t(step_offset_[direction]);
  }
}

// The open heap: a binary min-heap on f. An item that ties with its parent stays below it; a
// sifted item goes to the right child only when that one is strictly smaller than the left.
void AStarFindPath::push(const OpenItem& item) {
  if (heap_.size() == heap_.capacity()) {
    heap_.reserve(std::max(kInitialHeapRoom, heap_.capacity() * 2));
  }
  std::size_t i = heap_.size();
  heap_.push_back(item);
  OpenItem* h = heap_.data();
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (!(item.f < h[parent].f)) break;
    h[i] = h[parent];
    i = parent;
  }
  h[i] = item;
}

AStarFindPath::OpenItem AStarFindPath::pop() {
  OpenItem* h = heap_.data();
  const OpenItem top = h[0];
  const OpenItem moving = heap_.back();
  heap_.pop_back();
  const std::size_t n = heap_.size();
  if (n == 0) return top;
  std::size_t i = 0;
  for (;;) {
    const std::size_t left = 2 * i + 1;
    if (left >= n) break;
    // Written so that the choice compiles to a conditional move: the comparison is a coin
    // toss on a search front and mispredicts half the time as a branch.
    const std::size_t child = left + std::size_t(left + 1 < n && h[left + 1].f < h[left].f);
    if (!(h[child].f < moving.f)) break;
    h[i] = h[child];
    i = child;
  }
  h[i] = moving;
  return top;
}

}  // namespace world
