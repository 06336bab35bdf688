// AStarFindPath::findWay beside Boost Graph's astar_search on the same grid: 1024 x 1024 cells,
// 30% of them blocked at random (single cells, or rectangles as on a map), from corner to
// corner. Boost searches a graph of the same
// cells with the same step costs (10000 straight, 14142 diagonal, no diagonal past a blocked
// cell) and the same estimate (Manhattan distance x 10000), and stops when it reaches the
// target; it has no turn penalty. The graph is built once, outside the timing.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "world/path/a_star_find_path.h"

namespace {

constexpr int kSide = 1024;

// Obstacles either as single random cells (salt and pepper) or as random rectangles of 4 to 24
// cells a side, like buildings and walls on a map, until 30% of the cells are blocked.
enum class Obstacles { kCells, kRectangles };

struct Grid {
  std::vector<std::uint8_t> bytes;  // column by column, '0' blocked, '1' walkable
  Grid(Obstacles kind, unsigned seed) : bytes(std::size_t(kSide) * kSide, '1') {
    std::mt19937 rng(seed);
    if (kind == Obstacles::kCells) {
      for (auto& b : bytes) b = (rng() % 100) < 30 ? '0' : '1';
    } else {
      std::size_t blocked = 0;
      while (blocked * 10 < bytes.size() * 3) {
        const int w = 4 + int(rng() % 21), h = 4 + int(rng() % 21);
        const int x0 = int(rng() % (kSide - w)), y0 = int(rng() % (kSide - h));
        for (int x = x0; x < x0 + w; ++x) {
          for (int y = y0; y < y0 + h; ++y) {
            std::uint8_t& b = bytes[std::size_t(x) * kSide + std::size_t(y)];
            if (b == '1') ++blocked;
            b = '0';
          }
        }
      }
    }
    bytes.front() = '1';
    bytes.back() = '1';
  }
  bool free(int x, int y) const {
    return x >= 0 && y >= 0 && x < kSide && y < kSide &&
           bytes[std::size_t(x) * kSide + std::size_t(y)] != '0';
  }
};

// The first seed whose corners are connected.
const Grid& TheGrid(Obstacles kind) {
  static const Grid* grids[2] = {};
  const Grid*& grid = grids[int(kind)];
  for (unsigned seed = 1; grid == nullptr; ++seed) {
    auto* g = new Grid(kind, seed);
    world::AStarFindPath f;
    f.init(g->bytes.data(), g->bytes.size(), kSide, kSide);
    if (f.findWay({0, 0}, {kSide - 1, kSide - 1})) {
      grid = g;
    } else {
      delete g;
    }
  }
  return *grid;
}

void BM_AStarFindPathCornerToCorner(benchmark::State& state) {
  const Grid& grid = TheGrid(Obstacles(state.range(0)));
  world::AStarFindPath finder;
  finder.init(grid.bytes.data(), grid.bytes.size(), kSide, kSide);
  std::vector<world::AStar::Point> points;
  for (auto _ : state) {
    if (!finder.findWay({0, 0}, {kSide - 1, kSide - 1})) {
      state.SkipWithError("no path");
      return;
    }
    points.clear();
    finder.generateInflexPoint(points);
    benchmark::DoNotOptimize(points.data());
  }
  state.counters["turning_points"] = double(points.size());
}
BENCHMARK(BM_AStarFindPathCornerToCorner)
    ->ArgName("rectangles")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, int>>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

class Manhattan : public boost::astar_heuristic<Graph, int> {
 public:
  explicit Manhattan(Vertex goal) : goal_(goal) {}
  int operator()(Vertex v) const {
    const int x = int(v / kSide), y = int(v % kSide);
    const int gx = int(goal_ / kSide), gy = int(goal_ % kSide);
    return (std::abs(x - gx) + std::abs(y - gy)) * 10000;
  }

 private:
  Vertex goal_;
};

struct FoundGoal {};

class StopAtGoal : public boost::default_astar_visitor {
 public:
  explicit StopAtGoal(Vertex goal) : goal_(goal) {}
  void examine_vertex(Vertex v, const Graph&) {
    if (v == goal_) throw FoundGoal();
  }

 private:
  Vertex goal_;
};

void BM_BoostAstarSearchCornerToCorner(benchmark::State& state) {
  const Grid& grid = TheGrid(Obstacles(state.range(0)));
  Graph g(std::size_t(kSide) * kSide);
  for (int x = 0; x < kSide; ++x) {
    for (int y = 0; y < kSide; ++y) {
      if (!grid.free(x, y)) continue;
      for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
          if ((dx == 0 && dy == 0) || !grid.free(x + dx, y + dy)) continue;
          const bool diagonal = dx != 0 && dy != 0;
          if (diagonal && (!grid.free(x + dx, y) || !grid.free(x, y + dy))) continue;
          boost::add_edge(Vertex(x * kSide + y), Vertex((x + dx) * kSide + y + dy),
                          diagonal ? 14142 : 10000, g);
        }
      }
    }
  }
  const Vertex start = 0, goal = Vertex(kSide) * kSide - 1;
  std::vector<Vertex> pred(boost::num_vertices(g));
  std::vector<int> dist(boost::num_vertices(g));
  std::size_t length = 0;
  for (auto _ : state) {
    bool found = false;
    try {
      boost::astar_search(
          g, start, Manhattan(goal),
          boost::predecessor_map(pred.data()).distance_map(dist.data()).visitor(StopAtGoal(goal)));
    } catch (const FoundGoal&) {
      found = true;
    }
    if (!found) {
      state.SkipWithError("no path");
      return;
    }
    length = 0;
    for (Vertex v = goal; v != start; v = pred[v]) ++length;
    benchmark::DoNotOptimize(length);
  }
  state.counters["cells"] = double(length);
}
BENCHMARK(BM_BoostAstarSearchCornerToCorner)
    ->ArgName("rectangles")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
