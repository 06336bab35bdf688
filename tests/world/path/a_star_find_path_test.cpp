#include "world/path/a_star_find_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace world {
namespace AStar {
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << "," << p.y << ")"; }
}  // namespace AStar
}  // namespace world

namespace {

using world::AStarFindPath;
using world::AStar::Point;

// A grid drawn as text, one string per row (y), one character per column (x): '#' blocked,
// '.' walkable. Returned in the zone grid's byte order (column by column, digits).
struct Picture {
  int columns = 0;
  int rows = 0;
  std::vector<std::uint8_t> bytes;
};

Picture Draw(const std::vector<std::string>& rows) {
  Picture p;
  p.rows = int(rows.size());
  p.columns = int(rows[0].size());
  p.bytes.resize(std::size_t(p.columns) * std::size_t(p.rows));
  for (int x = 0; x < p.columns; ++x) {
    for (int y = 0; y < p.rows; ++y) {
      p.bytes[std::size_t(x) * std::size_t(p.rows) + std::size_t(y)] =
          rows[std::size_t(y)][std::size_t(x)] == '#' ? '0' : '1';
    }
  }
  return p;
}

void Load(AStarFindPath& finder, const Picture& p) {
  ASSERT_TRUE(finder.init(p.bytes.data(), p.bytes.size(), p.columns, p.rows));
}

std::vector<Point> Inflexions(const AStarFindPath& finder) {
  std::vector<Point> out;
  finder.generateInflexPoint(out);
  return out;
}

bool Walkable(const AStarFindPath& f, int x, int y) { return f.getZone(x, y) != 0; }

// Checks that the turning points (end first) describe a walk from start to end in straight or
// diagonal runs over walkable cells that never cuts past a blocked corner.
::testing::AssertionResult ValidPath(const AStarFindPath& f, const std::vector<Point>& points,
                                     Point start, Point end) {
  if (points.empty()) return ::testing::AssertionFailure() << "no points";
  if (points.front() != end) return ::testing::AssertionFailure() << "does not end at the end";
  if (points.back() != start) return ::testing::AssertionFailure() << "does not begin at start";
  for (std::size_t i = points.size() - 1; i > 0; --i) {
    Point p = points[i];
    const Point q = points[i - 1];
    const int dx = q.x - p.x, dy = q.y - p.y;
    if (dx != 0 && dy != 0 && std::abs(dx) != std::abs(dy)) {
      return ::testing::AssertionFailure()
             << "run (" << p.x << "," << p.y << ")-(" << q.x << "," << q.y << ") is not straight";
    }
    const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    while (p != q) {
      const Point n{p.x + sx, p.y + sy};
      if (!Walkable(f, n.x, n.y)) {
        return ::testing::AssertionFailure() << "blocked cell " << n.x << "," << n.y;
      }
      if (sx != 0 && sy != 0 && (!Walkable(f, n.x, p.y) || !Walkable(f, p.x, n.y))) {
        return ::testing::AssertionFailure() << "corner cut at " << p.x << "," << p.y;
      }
      p = n;
    }
  }
  return ::testing::AssertionSuccess();
}

// 8-connected reachability with the same corner rule, by breadth-first search.
bool Reachable(const AStarFindPath& f, Point start, Point end) {
  std::vector<char> seen(std::size_t(f.getColumns()) * std::size_t(f.getRows()), 0);
  std::deque<Point> queue{start};
  seen[std::size_t(start.x) * std::size_t(f.getRows()) + std::size_t(start.y)] = 1;
  while (!queue.empty()) {
    const Point p = queue.front();
    queue.pop_front();
    if (p == end) return true;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        const Point n{p.x + dx, p.y + dy};
        if (!Walkable(f, n.x, n.y)) continue;
        if (dx != 0 && dy != 0 && (!Walkable(f, n.x, p.y) || !Walkable(f, p.x, n.y))) continue;
        char& s = seen[std::size_t(n.x) * std::size_t(f.getRows()) + std::size_t(n.y)];
        if (s) continue;
        s = 1;
        queue.push_back(n);
      }
    }
  }
  return false;
}

TEST(AStarFindPath, StraightCorridorGivesEndCellBeforeItAndStart) {
  AStarFindPath f;
  Load(f, Draw({
              "#######",
              "#.....#",
              "#######",
          }));
  ASSERT_TRUE(f.findWay({1, 1}, {5, 1}));
  EXPECT_EQ(Inflexions(f), (std::vector<Point>{{5, 1}, {4, 1}, {1, 1}}));
}

TEST(AStarFindPath, NeighbouringCellsGiveTheEndAndTheStart) {
  // The start shares direction 0 with the end; it must still close the list, or a script that
  // skips the first point as its own position would not move.
  AStarFindPath f;
  Load(f, Draw({
              "...",
              "...",
          }));
  ASSERT_TRUE(f.findWay({1, 0}, {2, 1}));
  EXPECT_EQ(Inflexions(f), (std::vector<Point>{{2, 1}, {1, 0}}));
}

TEST(AStarFindPath, LShapedRouteAddsTheCorner) {
  AStarFindPath f;
  Load(f, Draw({
              "#####",
              "#...#",
              "###.#",
              "###.#",
              "#####",
          }));
  ASSERT_TRUE(f.findWay({1, 1}, {3, 3}));
  EXPECT_EQ(Inflexions(f), (std::vector<Point>{{3, 3}, {3, 2}, {3, 1}, {1, 1}}));
}

TEST(AStarFindPath, NeverStepsDiagonallyPastABlockedCell) {
  struct Case {
    std::vector<std::string> picture;
    Point start, end;
  };
  const Case cases[] = {
      // The way on leads past the corner of the blocked cell.
      {{
           ".#..",
           "....",
       },
       {0, 0},
       {3, 0}},
      // The end itself lies diagonally past a blocked cell: the last step goes round too.
      {{
           ".#",
           "..",
       },
       {0, 0},
       {1, 1}},
      {{
           "..",
           "#.",
       },
       {0, 0},
       {1, 1}},
  };
  for (const Case& c : cases) {
    AStarFindPath f;
    Load(f, Draw(c.picture));
    ASSERT_TRUE(f.findWay(c.start, c.end)) << c.picture[0];
    const auto points = Inflexions(f);
    EXPECT_TRUE(ValidPath(f, points, c.start, c.end)) << c.picture[0];
    EXPECT_GE(points.size(), 3u) << c.picture[0];  // no single diagonal step
  }
}

TEST(AStarFindPath, EnclosedTargetFailsOnceTheReachableCellsAreUsedUp) {
  AStarFindPath f;
  Load(f, Draw({
              ".......",
              "..###..",
              "..#.#..",
              "..###..",
              ".......",
          }));
  EXPECT_FALSE(f.findWay({0, 0}, {3, 2}));
  // The end is replaced by the last cell expanded, a reachable one.
  EXPECT_NE(f.getEnd(), (Point{3, 2}));
  EXPECT_TRUE(Reachable(f, {0, 0}, f.getEnd()));
  // The next search does not inherit anything from the failed one.
  ASSERT_TRUE(f.findWay({0, 0}, {6, 0}));
  EXPECT_EQ(Inflexions(f), (std::vector<Point>{{6, 0}, {5, 0}, {0, 0}}));
}

TEST(AStarFindPath, SearchesThatCannotStartFailAtOnce) {
  const Picture p = Draw({
      "...",
      ".#.",
      "...",
  });
  struct Case {
    const char* what;
    bool loaded;
    Point start, end;
    Point end_after;
  };
  const Case cases[] = {
      {"no grid", false, {0, 0}, {2, 2}, {0, 0}},
      {"start outside", true, {-1, 0}, {2, 2}, {0, 0}},
      {"end outside", true, {0, 0}, {3, 2}, {0, 0}},
      {"blocked start", true, {1, 1}, {2, 2}, {1, 1}},
      {"blocked end", true, {0, 0}, {1, 1}, {1, 1}},
      {"start is end", true, {2, 2}, {2, 2}, {2, 2}},
  };
  for (const Case& c : cases) {
    AStarFindPath f;
    if (c.loaded) Load(f, p);
    EXPECT_FALSE(f.findWay(c.start, c.end)) << c.what;
    if (c.loaded && !f.invalid(c.start.x, c.start.y) && !f.invalid(c.end.x, c.end.y)) {
      EXPECT_EQ(f.getEnd(), c.end_after) << c.what;
    }
  }
}

TEST(AStarFindPath, TurnPenaltyKeepsRunsStraightOnOpenGround) {
  AStarFindPath f;
  Load(f, Draw(std::vector<std::string>(12, std::string(24, '.'))));
  ASSERT_TRUE(f.findWay({0, 0}, {20, 6}));
  const auto points = Inflexions(f);
  EXPECT_TRUE(ValidPath(f, points, {0, 0}, {20, 6}));
  // One diagonal run and one straight run: end, the cell before it, one bend, start.
  EXPECT_LE(points.size(), 4u);
}

TEST(AStarFindPath, InitMapsDigitsAndBlocksWhatTheBytesDoNotCover) {
  testsupport::LogCapture log;
  AStarFindPath f;
  const std::string digits = "0123456789a7";  // 12 bytes for a 4 x 4 grid
  ASSERT_TRUE(f.init(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size(), 4, 4));
  const int expected[12] = {0, 1, 2, 0, 0, 5, 6, 7, 0, 0, 0, 7};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(f.getZone(i / 4, i % 4), i < 12 ? expected[i] : 0) << "byte " << i;
  }
  EXPECT_TRUE(log.contains("[path] zone grid has 12 of 16 cells; the rest is blocked"));
  EXPECT_EQ(f.getZone(4, 0), 0);
  EXPECT_TRUE(f.invalid(0, 4));

  const struct { int columns, rows; } refused[] = {{0, 4}, {4, -1}, {1 << 13, 1 << 12}};
  for (const auto& r : refused) {
    log.clear();
    EXPECT_FALSE(f.init(nullptr, 0, r.columns, r.rows));
    EXPECT_FALSE(f.isLoaded());
    EXPECT_TRUE(log.contains("[path] zone grid of " + std::to_string(r.columns) + " x " +
                             std::to_string(r.rows) + " cells refused"));
  }
}

// One finder, many searches on random grids: every path found is walkable without cut
// corners, every failure is a truly unreachable target, and a reused finder answers like a
// fresh one.
TEST(AStarFindPath, RandomGridsGiveValidPathsAndTrueFailures) {
  std::mt19937 rng(1224);
  for (int grid = 0; grid < 12; ++grid) {
    const int columns = 10 + int(rng() % 40), rows = 10 + int(rng() % 40);
    std::vector<std::uint8_t> bytes(std::size_t(columns) * std::size_t(rows));
    for (auto& b : bytes) b = (rng() % 100) < 30 ? '0' : "12567"[rng() % 5];
    AStarFindPath f;
    ASSERT_TRUE(f.init(bytes.data(), bytes.size(), columns, rows));
    for (int q = 0; q < 60; ++q) {
      const Point s{int(rng() % unsigned(columns)), int(rng() % unsigned(rows))};
      const Point e{int(rng() % unsigned(columns)), int(rng() % unsigned(rows))};
      const bool found = f.findWay(s, e);
      if (!Walkable(f, s.x, s.y) || !Walkable(f, e.x, e.y) || s == e) {
        EXPECT_FALSE(found);
        continue;
      }
      EXPECT_EQ(found, Reachable(f, s, e)) << s.x << "," << s.y << " -> " << e.x << "," << e.y;
      if (!found) continue;
      const auto points = Inflexions(f);
      EXPECT_TRUE(ValidPath(f, points, s, e));
      if (q % 10 == 0) {
        AStarFindPath fresh;
        ASSERT_TRUE(fresh.init(bytes.data(), bytes.size(), columns, rows));
        ASSERT_TRUE(fresh.findWay(s, e));
        EXPECT_EQ(Inflexions(fresh), points);
      }
    }
  }
}

}  // namespace
