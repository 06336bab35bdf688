// AStarFindPath: walking paths on the map's zone grid. An A* search over 8-connected cells with
// integer costs (a straight step 10000, a diagonal 14142, and 15000 more for a step that turns
// from the step before it), no diagonal step past a blocked cell, and the result reduced to its
// turning points. The map owns one, gives it the zone grid of its terrain file and answers the
// scripts' findWay with it.
//
// What it owns: the zone grid (columns x rows bytes, addressed [x][y] at x * rows + y; 0 is
// blocked), one node record per cell and the open heap. The records are allocated once per grid.
// A search does not clear them: each record carries the number of the search that last wrote
// it, and a record of an older search reads as zero. reset() starts a new number.
//
// Thread: the map's (the main thread). Searches are independent of each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace world {

namespace AStar {

// A cell: x is the column, y the row, both from 0.
struct Point {
  int x = 0;
  int y = 0;

  constexpr bool operator==(const Point& o) const { return x == o.x && y == o.y; }
  constexpr bool operator!=(const Point& o) const { return !(*this == o); }
};

}  // namespace AStar

class AStarFindPath {
 public:
  static constexpr int kStraightCost = 10000;
  static constexpr int kDiagonalCost = 14142;
  static constexpr int kTurnCost = 15000;
  // Grids above this many cells are refused: a phone map has a few million at most, and every
  // cell costs a node record.
  static constexpr std::size_t kMaxCells = std::size_t(1) << 24;

  AStarFindPath() = default;
  AStarFindPath(const AStarFindPath&) = delete;
  AStarFindPath& operator=(const AStarFindPath&) = delete;

  // The zone value of one byte of a terrain file's zone grid: '1', '2', '5', '6' and '7' stand
  // for themselves, every other byte is 0 (blocked).
  static std::uint8_t ZoneFromDigit(std::uint8_t byte);

  // Discards any previous grid and takes a new one: byte x * rows + y is cell (x, y). When
  // fewer than columns * rows bytes are given the missing cells are blocked (logged). A size
  // of zero or less, or above kMaxCells, is refused (logged): false, nothing loaded.
  bool init(const std::uint8_t* bytes, std::size_t length, int columns, int rows);
  void clear();
  // Every node record reads as zero afterwards and the heap is empty.
  void reset();
  // True when no grid is loaded or the cell lies outside it.
  bool invalid(int x, int y) const;

  // Searches from start to end. Fails at once without a grid, for a cell outside it, a blocked
  // start (the end becomes the start), a blocked end, or start equal to end; fails when the
  // reachable cells are exhausted (the end becomes the last cell expanded).
  bool findWay(const AStar::Point& start, const AStar::Point& end);
  // Appends the turning points of the last search to OUT, from its end back to its start: the
  // end, the cell before it, every cell where the direction changes, and the start (also when
  // it is the cell before the end).
  void generateInflexPoint(std::vector<AStar::Point>& out) const;

  bool isLoaded() const { return loaded_; }
  int getColumns() const { return columns_; }
  int getRows() const { return rows_; }
  // The zone value of a cell, 0 outside the grid.
  std::uint8_t getZone(int x, int y) const {
    return invalid(x, y) ? 0 : zone_[std::size_t(x) * std::size_t(rows_) + std::size_t(y)];
  }
  const std::vector<std::uint8_t>& getZoneData() const { return zone_; }
  const AStar::Point& getStart() const { return start_; }
  const AStar::Point& getEnd() const { return end_; }

 private:
  static constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;

  struct Node {
    std::uint32_t search;  // the search that wrote this record; any other reads as zero
    std::int32_t g;        // cost from the start; 0: never reached
    std::int32_t h;        // estimate to the end; 0: not computed yet
    std::uint32_t parent;  // cell index it was reached from; kNoParent for the start
    std::int8_t direction; // code of the step that reached it; 0 at the start
    std::uint8_t closed;
  };
  struct OpenItem {
    int x;
    int y;
    int f;  // g + h
  };

  std::size_t index(int x, int y) const { return std::size_t(x) * std::size_t(rows_) + std::size_t(y); }
  Node& touch(std::size_t i) {
    Node& n = nodes_[i];
    if (n.search != search_) n = Node{search_, 0, 0, kNoParent, 0, 0};
    return n;
  }
  int calculateH(int x, int y) const;
  void calculateWeight(int x, int y, int from_x, int from_y, bool diagonal, int direction);
  void push(const OpenItem& item);
  OpenItem pop();

  int columns_ = 0;
  int rows_ = 0;
  bool loaded_ = false;
  bool searched_ = false;
  std::vector<std::uint8_t> zone_;
  std::vector<Node> nodes_;
  std::vector<OpenItem> heap_;
  std::uint32_t search_ = 0;
  AStar::Point start_;
  AStar::Point end_;
};

}  // namespace world
