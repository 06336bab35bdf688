// libFuzzer target: the csprite reader's check, then every record it hands out. Under the
// address sanitizer a read outside the input stops the run.
#include <cstddef>
#include <cstdint>

#include "csprite/csprite_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  csprite::CspriteFile f;
  if (f.parse(data, size) != csprite::CspriteFile::Status::kOk) return 0;
  volatile std::uint32_t sink = 0;
  for (std::size_t i = 0; i < f.spriteCount(); ++i) {
    const auto s = f.sprite(i);
    sink = sink + s.name.size() + s.mirroredName.size();
    for (std::size_t k = 0; k < s.frameCount; ++k)
      sink = sink + csprite::CspriteFile::frame(s, k).imageIndex;
  }
  for (std::size_t i = 0; i < f.aliasCount(); ++i) sink = sink + f.alias(i).existing.size();
  for (std::size_t i = 0; i < f.imageCount(); ++i) {
    const auto img = f.image(i);
    if (img.colourLength) sink = sink + img.colour[img.colourLength - 1];
    if (img.alpha && img.alphaLength) sink = sink + img.alpha[img.alphaLength - 1];
  }
  for (const auto& s : f.slices())
    for (std::size_t r = 0; r < s.rectCount; ++r)
      sink = sink + csprite::CspriteFile::sliceRect(s, r).height;
  return 0;
}
