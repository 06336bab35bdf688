// TerrainFile: the map's terrain file as data, read and written. No pictures, no drawing: the
// map's loader hands these records to the map, and rrtool builds and inspects files with the
// same code.
//
// File layout (little-endian, packed):
//
//   offset 0   8 bytes    not read (written as zeros)
//   offset 8   u32        unpacked size: byte count of the inflated body
//   offset 12  ...        zlib stream (with header) inflating to exactly unpacked-size bytes
//
// Body, in order (int and u32 are 4 bytes, u16 2, float 4; a string is a u32 byte count and
// that many bytes without terminator):
//
//   SceneInfo       int tile size, string slice path, int scene height, int scene width,
//                   int -, u32 -, int grid count, u32 -, int sprite count,
//                   int particle count, u32 -, int -, string -
//   mini-map        int height, int width, string name
//   BackGroundInfo  string name, int, int, float, int, int, int, int
//   grid records    grid count x 16 bytes: u32 slice flags, 8 bytes -, u16 column, u16 row
//                   (both from 1)
//   TileSpriteInfo  sprite count picture objects, then particle count particle objects:
//                   int type, string resource, u32 out layer, int x, int y (downwards),
//                   int left, int top, int right, int bottom, int rotation (degrees),
//                   float scale x, float scale y, int show level
//   zone grid       the rest: columns x rows ASCII digits, column by column
//
// Reading checks every count and length against the bytes that are there: a file whose
// records would run past its data, whose stated unpacked size is not what its stream inflates
// to, or whose tile size is not positive is refused with a message, and nothing outside the
// data is read. What the format leaves unchecked but a map can live with (a grid count other
// than columns x rows, a zone grid of another size than the scene's) is kept as found;
// mismatches() names them. Fields marked "-" are kept so that a file reads and writes back
// unchanged.
//
// Plain data; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace world {

struct SceneInfo {
  std::int32_t tile_size = 0;
  std::string slice_path;
  std::int32_t scene_height = 0;
  std::int32_t scene_width = 0;
  std::int32_t unused5 = 0;
  std::uint32_t unused6 = 0;
  std::uint32_t unused8 = 0;
  std::uint32_t unused11 = 0;
  std::int32_t unused12 = 0;
  std::string unused13;
};

struct BackGroundInfo {
  std::string name;
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
  float value3 = 0.0f;
  std::int32_t value4 = 0;
  std::int32_t value5 = 0;
  std::int32_t value6 = 0;
  std::int32_t value7 = 0;
};

struct SGridInfo {
  std::uint16_t column = 0;       // from 1
  std::uint16_t row = 0;          // from 1
  std::uint32_t slice_flags = 0;  // a slice has a picture when (flags & 3) != 0
  std::uint8_t unused[8] = {};
};

struct TileSpriteInfo {
  std::int32_t type = 0;  // 1 animated picture, 3 still picture, 5 particle effect; 0, 4 none
  std::string resource;
  std::uint32_t out_layer = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;  // downwards
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t rotation = 0;  // degrees
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  std::int32_t show_level = 1;
};

class TerrainFile {
 public:
  // Unpacked sizes above this are refused before anything is allocated.
  static constexpr std::uint32_t kMaxUnpackedSize = 64u << 20;
  static constexpr int kDefaultLogicTileWidth = 60;
  static constexpr int kDefaultLogicTileHeight = 30;

  SceneInfo scene;
  std::int32_t mini_map_height = 0;
  std::int32_t mini_map_width = 0;
  std::string mini_map_name;
  BackGroundInfo background;
  std::vector<SGridInfo> grids;
  std::vector<TileSpriteInfo> sprites;
  std::vector<TileSpriteInfo> particles;
  std::vector<std::uint8_t> zone;  // ASCII digits, column by column
  std::uint8_t header[8] = {};

  // Reads a whole file. On failure returns false with a message in OUT error; `out` is then
  // unspecified.
  static bool Read(const std::uint8_t* data, std::size_t size, TerrainFile& out,
                   std::string& error);
  // Reads an inflated body (the part after the zlib stream).
  static bool ReadBody(const std::uint8_t* data, std::size_t size, TerrainFile& out,
                       std::string& error);
  std::vector<std::uint8_t> Write() const;
  std::vector<std::uint8_t> WriteBody() const;

  // Ground slices and zone cells the scene size asks for (0 when the sizes are not positive).
  int GetSliceColumns() const;
  int GetSliceRows() const;
  static int CellsAlong(int pixels, int cell_size);
  // What the file holds that does not match its own scene size, one line each; empty when all
  // matches. The zone size is taken with the given logic tile size.
  std::vector<std::string> mismatches(int logic_tile_width = kDefaultLogicTileWidth,
                                      int logic_tile_height = kDefaultLogicTileHeight) const;
};

}  // namespace world
