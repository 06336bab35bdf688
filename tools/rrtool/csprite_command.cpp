/*
 * Shows what a csprite file contains and checks the arguments for packing a new one. RunCsprite
 * sends info to Info, which loads the file, has CspriteFile parse it, and prints its records only
 * if the parse succeeds. For pack it reads the options and passes the manifest, output path and
 * atlas side to CspritePack. Wrong arguments go through failUsage, while an unreadable or damaged
 * file gives kFailed.
 */
#include "tools/rrtool/csprite_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "csprite/csprite_file.h"
#include "engine/renderer/image.h"
#include "tools/rrtool/command.h"
#include "tools/rrtool/tool_support.h"

namespace rrtool {
namespace {

const char kUsageText[] =
    "usage: rrtool csprite pack MANIFEST.xml --out FILE.csprite [--atlas N]\n"
    "         packs the PNG frames of the manifest into atlases of at most N x N pixels\n"
    "         (N a power of two, 1024 unless given)\n"
    "       rrtool csprite info FILE\n"
    "         prints the header, animations, frames, aliases, slices and pictures\n";

// The reader's names are string views, which need not end in a zero byte as %s requires, so they
// are copied into strings.
std::string text(std::string_view v) { return std::string(v); }

int Info(const char* path) {
  std::string bytes;
  if (!readWholeFile(path, bytes)) {
    fail("csprite", std::string("cannot read ") + path);
    return kFailed;
  }
  csprite::CspriteFile f;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // Both failure cases return here, so the printing below works only on a file that parsed.
  switch (f.parse(data, bytes.size())) {
    case csprite::CspriteFile::Status::kBadMagic:
      fail("csprite", std::string(path) + " is not a csprite file (no \"TNES\" magic)");
      return kFailed;
    case csprite::CspriteFile::Status::kDamaged:
      fail("csprite", std::string(path) + " is damaged: " + f.error());
      return kFailed;
    case csprite::CspriteFile::Status::kOk:
      break;
  }
  std::FILE* o = out();
  // Bits 2 and 4 of the flags are decoded by hand; bit 2 is the one the pack action sets for a
  // premultiplied manifest.
  std::fprintf(
      o, "%s: %zu bytes, flags 0x%02x (slices %s, premultiplied %s, combined ETC1 alpha %s)\n",
      path, bytes.size(), unsigned(f.flags()), f.hasSlices() ? "yes" : "no",
      (f.flags() & 2) ? "yes" : "no", (f.flags() & 4) ? "yes" : "no");
  std::fprintf(o, "%zu animations, %zu aliases, %zu pictures, %zu slice records\n", f.spriteCount(),
               f.aliasCount(), f.imageCount(), f.slices().size());
  for (std::size_t i = 0; i < f.spriteCount(); ++i) {
    const auto s = f.sprite(i);
    std::fprintf(o, "animation \"%s\": %u frames, base %u ms, loop type %u, sort point (%d, %d)",
                 text(s.name).c_str(), unsigned(s.frameCount), s.baseDelay, unsigned(s.loopType),
                 int(s.sortX), int(s.sortY));
    // The optional parts, here the mirrored name and below the untrimmed size, are printed only
    // when the record has them.
    if (s.hasMirrored) std::fprintf(o, ", mirrored twin \"%s\"", text(s.mirroredName).c_str());
    std::fputc('\n', o);
    for (std::size_t k = 0; k < s.frameCount; ++k) {
      const auto fr = csprite::CspriteFile::frame(s, k);
      std::fprintf(o, "  frame %zu: picture %u at (%g, %g) size %dx%d, %u ms%s", k,
                   unsigned(fr.imageIndex), fr.u, fr.v, int(fr.width), int(fr.height), fr.delay,
                   fr.rotated() ? ", rotated" : "");
      if (fr.hasUntrimmedSize())
        std::fprintf(o, ", untrimmed %dx%d offset (%g, %g)", int(fr.untrimmedWidth),
                     int(fr.untrimmedHeight), fr.offsetX, fr.offsetY);
      std::fputc('\n', o);
    }
  }
  for (std::size_t i = 0; i < f.aliasCount(); ++i) {
    const auto a = f.alias(i);
    std::fprintf(o, "alias \"%s\" -> \"%s\"\n", text(a.alias).c_str(), text(a.existing).c_str());
  }
  for (const auto& s : f.slices()) {
    std::fprintf(o, "slice \"%s\": mode %u, stretch %s, %u rectangles\n", text(s.name).c_str(),
                 s.mode, s.stretch ? "yes" : "no", s.rectCount);
  }
  for (std::size_t i = 0; i < f.imageCount(); ++i) {
    const auto img = f.image(i);
    // Images are reference counted: the object is created with new and given up with release(),
    // never delete, on both the decoded and the failed path.
    engine::Image* picture = new engine::Image();
    const bool ok = picture->initWithImageData(img.colour, img.colourLength);
    std::fprintf(o, "picture %zu: %u bytes", i, img.colourLength);
    if (ok) {
      std::fprintf(o, ", %dx%d %s", picture->getWidth(), picture->getHeight(),
                   engine::pixelFormatName(picture->getPixelFormat()));
    } else {
      // A picture that does not decode is noted in the listing and does not change the exit
      // status.
      std::fprintf(o, ", does not decode");
    }
    if (img.alpha) std::fprintf(o, ", alpha picture %u bytes", img.alphaLength);
    std::fputc('\n', o);
    picture->release();
  }
  return kOk;
}

}  // namespace

int RunCsprite(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsageText, out());
    return kOk;
  }
  // The count must match exactly, so info with a missing or extra argument ends at the usage error
  // at the bottom.
  if (argc == 3 && !std::strcmp(argv[1], "info")) return Info(argv[2]);
  if (argc >= 3 && !std::strcmp(argv[1], "pack")) {
    const char* manifest = argv[2];
    const char* out_path = nullptr;
    int atlas = 1024;
    // Options may come in either order, and a repeated one keeps its last value. An option without
    // its value is reported as unexpected.
    for (int i = 3; i < argc; ++i) {
      if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
        out_path = argv[++i];
      } else if (!std::strcmp(argv[i], "--atlas") && i + 1 < argc) {
        char* end = nullptr;
        const long v = std::strtol(argv[++i], &end, 10);
        // *end rejects trailing text such as 1024px, and an empty value reads as 0 and fails the
        // minimum. v & (v - 1) clears the lowest set bit, so it is zero only for powers of two:
        // 1024 & 1023 is 0, while 1000 & 999 is 992.
        if (*end || v < 16 || v > engine::Image::kMaxSide || (v & (v - 1)) != 0)
          return failUsage("csprite", "--atlas takes a power of two from 16 to 8192", kUsageText);
        atlas = int(v);
      } else {
        return failUsage("csprite", std::string("unexpected argument '") + argv[i] + "'",
                         kUsageText);
      }
    }
    if (!out_path) return failUsage("csprite", "pack needs --out FILE", kUsageText);
    return CspritePack(manifest, out_path, atlas);
  }
  return failUsage("csprite", "expected pack or info", kUsageText);
}

}  // namespace rrtool
