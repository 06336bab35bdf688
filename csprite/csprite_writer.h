// CspriteWriter: builds the bytes of a csprite file (the layout is drawn in
// csprite/csprite_file.h). rrtool's pack command and the tests write their files with it.
//
// Sections, in file order: header, sprite table, frame table, alias table, image table, slice
// section, image data. Bytes the reader does not read are zero. The slice guard is 1 when
// there are slice records. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace csprite {

struct CspriteWriter {
  struct Frame {
    float u = 0, v = 0;  // left and top edge as fractions of the picture's size
    float offsetX = 0, offsetY = 0;
    std::uint8_t flags = 0;  // bit 0 rotated, bit 1 untrimmed size valid
    std::int16_t untrimmedWidth = 0, untrimmedHeight = 0;
    std::int16_t width = 0, height = 0;
    std::uint32_t delay = 100;  // ms
    std::uint16_t image = 0;
  };
  struct Sprite {
    std::string name;
    bool hasMirrored = false;
    std::string mirroredName;
    std::uint8_t loopType = 0;
    std::uint32_t baseDelay = 100;  // ms
    std::int16_t sortX = 0, sortY = 0;
    std::vector<Frame> frames;  // at most 255
  };
  struct Alias {
    std::string alias;
    std::string existing;
  };
  struct Image {
    std::vector<std::uint8_t> colour;  // a complete picture file
    bool hasAlpha = false;
    std::vector<std::uint8_t> alpha;
  };
  struct Rect {
    std::uint32_t x, y, width, height;
  };
  struct Slice {
    std::string name;
    std::uint32_t mode = 0;
    bool stretch = false;
    std::vector<Rect> rects;
  };

  std::uint8_t flags = 0;  // bit 0 is set by write() when there are slices
  std::vector<Sprite> sprites;
  std::vector<Alias> aliases;
  std::vector<Image> images;
  std::vector<Slice> slices;

  // The file. Names longer than their field are cut (the mirrored name to 64 characters, the
  // others to 63) so that every field keeps its NUL. Empty when a sprite has over 255 frames
  // or a table would not fit the 16-bit counts.
  std::vector<std::uint8_t> write() const;
};

}  // namespace csprite
