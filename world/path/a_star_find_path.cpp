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
    case '1': return 1;
    case '2': return 2;
    case '5': return 5;
    case '6': return 6;
    case '7': return 7;
    default: return 0;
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
  zone_.assign(cells, 0);
  for (std::size_t i = 0, n = std::min(length, cells); i < n; ++i) zone_[i] = ZoneFromDigit(bytes[i]);
  nodes_.assign(cells, Node{0, 0, 0, kNoParent, 0, 0});
  heap_.clear();
  heap_.reserve(kInitialHeapRoom);
  search_ = 0;
  loaded_ = true;
  return true;
}

void AStarFindPath::clear() {
  std::vector<std::uint8_t>().swap(zone_);
  std::vector<Node>().swap(nodes_);
  std::vector<OpenItem>().swap(heap_);
  columns_ = 0;
  rows_ = 0;
  loaded_ = false;
  searched_ = false;
  search_ = 0;
}

void AStarFindPath::reset() {
  // A new search number makes every record read as zero. When the number wraps, the records
  // are zeroed for real once so that no old record can match again.
  if (++search_ == 0) {
    std::fill(nodes_.begin(), nodes_.end(), Node{0, 0, 0, kNoParent, 0, 0});
    search_ = 1;
  }
  heap_.clear();
}

bool AStarFindPath::invalid(int x, int y) const {
  return !loaded_ || x < 0 || y < 0 || x >= columns_ || y >= rows_;
}

int AStarFindPath::calculateH(int x, int y) const {
  return (std::abs(x - end_.x) + std::abs(y - end_.y)) * kStraightCost;
}

void AStarFindPath::calculateWeight(int x, int y, int from_x, int from_y, bool diagonal,
                                    int direction) {
  const Node& p = nodes_[index(from_x, from_y)];
  int cost = p.g + (diagonal ? kDiagonalCost : kStraightCost);
  if (p.direction != direction) cost += kTurnCost;
  // No corner cutting: both cells a diagonal step brushes past must be walkable.
  if (diagonal && (zone_[index(x, from_y)] == 0 || zone_[index(from_x, y)] == 0)) return;
  Node& n = touch(index(x, y));
  if (n.g != 0 && cost >= n.g) return;
  n.g = cost;
  n.parent = std::uint32_t(index(from_x, from_y));
  n.direction = std::int8_t(direction);
  if (n.h == 0) n.h = calculateH(x, y);
  push({x, y, n.g + n.h});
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

  int cx = start.x;
  int cy = start.y;
  for (;;) {
    const std::size_t ci = index(cx, cy);
    touch(ci).closed = 1;
    const int x0 = std::max(cx - 1, 0), x1 = std::min(cx + 1, columns_ - 1);
    const int y0 = std::max(cy - 1, 0), y1 = std::min(cy + 1, rows_ - 1);
    for (int x = x0; x <= x1; ++x) {
      for (int y = y0; y <= y1; ++y) {
        const std::size_t ni = index(x, y);
        if (zone_[ni] == 0) continue;
        Node& n = touch(ni);
        if (n.closed) continue;
        const int dx = x - cx, dy = y - cy;
        const bool diagonal = dx != 0 && dy != 0;
        if (x == end_.x && y == end_.y) {
          // The last step obeys the corner rule too; a cut corner leaves the end to be
          // reached from another cell.
          if (diagonal && (zone_[index(x, cy)] == 0 || zone_[index(cx, y)] == 0)) continue;
          n.parent = std::uint32_t(ci);
          return true;
        }
        calculateWeight(x, y, cx, cy, diagonal, DirectionCode(dx, dy));
      }
    }
    // Stale items (cells closed since they were pushed) are skipped.
    for (;;) {
      if (heap_.empty()) {
        end_ = {cx, cy};
        return false;
      }
      const OpenItem next = pop();
      if (!touch(index(next.x, next.y)).closed) {
        cx = next.x;
        cy = next.y;
        break;
      }
    }
  }
}

void AStarFindPath::generateInflexPoint(std::vector<AStar::Point>& out) const {
  if (!searched_ || invalid(end_.x, end_.y)) return;
  int last = -1;
  std::size_t i = index(end_.x, end_.y);
  // A parent chain has at most one node per cell.
  for (std::size_t steps = 0; steps < nodes_.size(); ++steps) {
    const Node& n = nodes_[i];
    const bool current = n.search == search_;
    const int direction = current ? n.direction : 0;
    const bool is_start = !current || n.parent == kNoParent;
    // The start shares direction 0 with the end: next to each other, both are still listed.
    if (direction != last || is_start) {
      out.push_back({int(i / std::size_t(rows_)), int(i % std::size_t(rows_))});
      last = direction;
    }
    if (is_start) return;
    i = n.parent;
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
    std::size_t child = left;
    if (left + 1 < n && h[left + 1].f < h[left].f) child = left + 1;
    if (!(h[child].f < moving.f)) break;
    h[i] = h[child];
    i = child;
  }
  h[i] = moving;
  return top;
}

}  // namespace world
