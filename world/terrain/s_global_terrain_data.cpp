/*
 * Builds the file name of a slice picture from its cell.
 */
#include "world/terrain/s_global_terrain_data.h"

#include <cstdio>

namespace world {

std::string SGlobalTerrainData::generateSliceName(int column, int row) const {
  // With 10 rows, row 1 becomes 10.
  if ((flags & 1u) == 0) row = rows - row + 1;
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%02d%02d", row, column);
  return slice_path + second_prefix + numbers + ".csprite";
}

}  // namespace world
