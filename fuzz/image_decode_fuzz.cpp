// libFuzzer target: every picture decoder behind Image's type detection.
#include <cstddef>
#include <cstdint>

#include "engine/base/log.h"
#include "engine/renderer/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::Image image;
  if (image.initWithImageData(data, size) && image.isCompressed()) image.decodeEtc1ToRgb888();
  return 0;
}
