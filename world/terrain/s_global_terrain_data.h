// SGlobalTerrainData: the ground description the terrain loader hands to Terrain: the slice
// grid of a map and how its slice pictures are named. Plain data; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace world {

struct SGlobalTerrainData {
  int columns = 0;  // ceil(scene width / tile size)
  int rows = 0;     // ceil(scene height / tile size)
  int tile_size = 0;
  int quarter_tile = 0;  // tile size / 4
  float origin_x = 0.0f;
  float origin_y = 0.0f;
  // Bit 0: rows are counted upwards as stored (the loader sets it); clear, they are flipped.
  std::uint32_t flags = 1;
  std::string slice_path;
  std::string second_prefix;
  std::string third_prefix;
  std::vector<std::string> brushes;

  // "%s%s%02d%02d%s": slice path, second prefix, row, column, ".csprite"; rows from 1.
  std::string generateSliceName(int column, int row) const;
};

}  // namespace world
