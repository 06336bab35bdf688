// AStarFindPath: walking paths on the map's zone grid. An A* search over 8-connected cells with
// integer costs (a straight step 10000, a diagonal 14142, and 15000 more for a step that turns
// from the step before it), no diagonal step past a blocked cell, and the result reduced to its
// turning points. The map owns one, gives it the zone grid of its terrain file and answers the
// scripts' findWay with it.
//
// What it owns: the zone grid (columns x rows bytes, addressed [x][y] at x * rows + y; 0 is
// blocked) and, for the search, a copy of its walkability framed by one blocked cell on every
// side (so the neighbour loop needs no bounds), one node record per framed cell and the open
// heap. The records are allocated once per grid. A search does not clear them: each record
// carries the number of the search that last wrote it, and a record of an older search reads
// as zero. reset() starts a new number. A record keeps only what the path needs: g, the step
// that reached the cell (its parent is the cell one step back) and the closed mark; h is
// recomputed where needed, which gives the value the search would have stored.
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
  struct Node {
    std::int32_t g;          // cost from the start; 0: never reached
    std::uint16_t search;    // the search that wrote this record; any other reads as zero
    std::uint8_t direction;  // code of the step that reached it; 0 at the start
    std::uint8_t closed;
  };
  struct OpenItem {
    std::uint32_t cell;  // framed index
    std::int32_t f;      // g + h
  };

  std::size_t index(int x, int y) const {
    return std::size_t(x) * std::size_t(rows_) + std::size_t(y);
  }
  // Index in the framed tables: one blocked cell around the grid.
  std::uint32_t framed(int x, int y) const { return std::uint32_t((x + 1) * stride_ + (y + 1)); }
  AStar::Point cellOf(std::uint32_t framed_index) const {
    return {int(framed_index / std::uint32_t(stride_)) - 1,
            int(framed_index % std::uint32_t(stride_)) - 1};
  }
  Node& touch(std::uint32_t i) {
    Node& n = nodes_[i];
    if (n.search != search_) n = Node{0, search_, 0, 0};
    return n;
  }
  int calculateH(int x, int y) const;
  bool cornersFree(std::uint32_t from, int direction) const;
  void calculateWeight(std::uint32_t cell, std::uint32_t from, bool diagonal, int direction);
  void push(const OpenItem& item);
  OpenItem pop();

  int columns_ = 0;
  int rows_ = 0;
  int stride_ = 0;  // rows_ + 2
  bool loaded_ = false;
  bool searched_ = false;
  bool reached_ = false;          // the last search found the end
  std::uint32_t end_parent_ = 0;  // framed cell the end was reached from
  std::vector<std::uint8_t> zone_;
  std::vector<std::uint8_t> walkable_;  // framed
  std::vector<Node> nodes_;             // framed
  std::vector<OpenItem> heap_;
  std::int32_t step_offset_[10] = {};  // framed index change of each step code
  std::uint16_t search_ = 0;
  AStar::Point start_;
  AStar::Point end_;
};

}  // namespace world
