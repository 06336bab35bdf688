// rrtool csprite pack: PNG frames named in a manifest, packed into atlas pictures (PNG) and
// written as a csprite file. The manifest is described in tools/README.md.
#include <png.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "csprite/csprite_writer.h"
#include "engine/renderer/image.h"
#include "tools/rrtool/command.h"
#include "tools/rrtool/csprite_command.h"
#include "tools/rrtool/tool_support.h"

namespace rrtool {
namespace {

constexpr int kPadding = 1;  // transparent pixels between packed frames

// One source file, decoded. rgba holds width * height * 4 bytes without row padding; atlas stays
// -1 until packPictures places the picture, and x and y are then its top left pixel there.
struct Picture {
  std::string path;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  int atlas = -1, x = 0, y = 0;
};

struct Atlas {
  int width = 0, height = 0;  // powers of two, so that x / width is exact in a float
  std::vector<std::uint8_t> rgba;
};

// Smallest power of two not below v: 61 gives 64, 64 stays 64, and 1 or less gives 1. Callers pass
// sizes no larger than the atlas side, so the doubling cannot overflow.
int nextPow2(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// The picture's pixels as RGBA rows. False for formats a frame cannot be.
bool toRgba(const engine::Image& img, std::vector<std::uint8_t>& out) {
  // The source is read as tightly packed rows, so one pixel index serves both buffers and only the
  // bytes per pixel differ.
  const std::size_t n = std::size_t(img.getWidth()) * std::size_t(img.getHeight());
  const std::uint8_t* d = img.getData().data();
  out.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* o = &out[i * 4];
    switch (img.getPixelFormat()) {
      case engine::PixelFormat::kRGBA8888:
        std::memcpy(o, d + i * 4, 4);
        break;
      case engine::PixelFormat::kRGB888:
        // Formats without alpha become opaque, and grey ones repeat their value in red, green and
        // blue.
        std::memcpy(o, d + i * 3, 3);
        o[3] = 255;
        break;
      case engine::PixelFormat::kI8:
        o[0] = o[1] = o[2] = d[i], o[3] = 255;
        break;
      case engine::PixelFormat::kAI88:
        o[0] = o[1] = o[2] = d[i * 2], o[3] = d[i * 2 + 1];
        break;
      default:
        return false;
    }
  }
  return true;
}

// Compresses the atlas in two passes: libpng called with a null buffer only reports the size, and
// the second call fills a buffer of that size. The row stride of 0 tells it that rows are tightly
// packed.
bool encodePng(const Atlas& a, std::vector<std::uint8_t>& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(a.width);
  image.height = png_uint_32(a.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, a.rgba.data(), 0, nullptr))
    return false;
  out.resize(size);
  return png_image_write_to_memory(&image, out.data(), &size, 0, a.rgba.data(), 0, nullptr) != 0;
}

// Shelves, tallest pictures first; a picture that does not fit opens the next atlas.
bool packPictures(std::vector<Picture>& pictures, int side, std::vector<Atlas>& atlases,
                  std::string& error) {
  // Indices are sorted and not the pictures, because pending frames refer to pictures by position.
  // The stable sort keeps manifest order among equal heights, so the same manifest gives the same
  // layout.
  std::vector<std::size_t> order(pictures.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return pictures[a].height > pictures[b].height;
  });
  // x and y are the next free position, shelf the height of the tallest picture in the current
  // row, and used_w and used_h the area filled in the current atlas, without trailing padding.
  int x = 0, y = 0, shelf = 0, used_w = 0, used_h = 0;
  std::vector<std::pair<int, int>> extents;  // per atlas: used width, used height
  int current = -1;
  for (std::size_t idx : order) {
    Picture& p = pictures[idx];
    // Refusing these here is what lets a new atlas accept the picture without a second test.
    if (p.width > side || p.height > side) {
      error = p.path + " is " + std::to_string(p.width) + "x" + std::to_string(p.height) +
              ", larger than the atlas side " + std::to_string(side);
      return false;
    }
    // Starts a new shelf. With side 64, pictures of 40x30, 20x20 and 10x10 go to (0,0), (41,0) and
    // (0,31): after the second, x is 62 and 62 + 10 exceeds 64, so y moves down by 30 + 1. The
    // used area of 61x41 then becomes a 64x64 atlas.
    if (current >= 0 && x + p.width > side) {
      x = 0;
      y += shelf + kPadding;
      shelf = 0;
    }
    // Tested after the shelf change, since that may have moved y past the bottom. The finished
    // atlas records its extent before the counters are reset, and no later picture goes back to
    // it.
    if (current < 0 || y + p.height > side) {
      if (current >= 0) extents.push_back({used_w, used_h});
      ++current;
      x = y = shelf = used_w = used_h = 0;
    }
    p.atlas = current;
    p.x = x;
    p.y = y;
    // Padding is added only after a picture, and the fit tests leave it out, so a picture may
    // touch the right or bottom edge.
    x += p.width + kPadding;
    shelf = std::max(shelf, p.height);
    used_w = std::max(used_w, p.x + p.width);
    used_h = std::max(used_h, p.y + p.height);
  }
  // The last atlas has no successor to record its extent. With no pictures at all, current is
  // still -1 and no atlas is made.
  if (current >= 0) extents.push_back({used_w, used_h});
  atlases.resize(extents.size());
  for (std::size_t a = 0; a < atlases.size(); ++a) {
    // Shrinks the atlas to what was used. As the side is itself a power of two, rounding up cannot
    // exceed it.
    atlases[a].width = nextPow2(std::max(extents[a].first, 1));
    atlases[a].height = nextPow2(std::max(extents[a].second, 1));
    // Zero bytes are transparent pixels, so the gaps between frames need no further work.
    atlases[a].rgba.assign(std::size_t(atlases[a].width) * atlases[a].height * 4, 0);
  }
  for (const Picture& p : pictures) {
    Atlas& a = atlases[std::size_t(p.atlas)];
    // Rows are copied one at a time because the atlas is usually wider than the picture; its next
    // row starts a.width pixels on.
    for (int row = 0; row < p.height; ++row) {
      std::memcpy(&a.rgba[(std::size_t(p.y + row) * a.width + p.x) * 4],
                  &p.rgba[std::size_t(row) * p.width * 4], std::size_t(p.width) * 4);
    }
  }
  return true;
}

// Reads an optional attribute as a decimal number from 0 to max. A missing attribute gives
// fallback, which is not compared with max; a bad one sets error with its line number and returns
// false.
bool readUnsigned(const tinyxml2::XMLElement* e, const char* name, unsigned fallback, unsigned max,
                  unsigned& out, std::string& error) {
  out = fallback;
  const char* v = e->Attribute(name);
  if (!v) return true;
  char* end = nullptr;
  const unsigned long n = std::strtoul(v, &end, 10);
  // strtoul accepts a minus sign and wraps the value around, so a leading one is refused
  // separately. *end catches trailing text and !*v an empty attribute, which would otherwise read
  // as 0.
  if (*end || !*v || n > max || v[0] == '-') {
    error = std::string("line ") + std::to_string(e->GetLineNum()) + ": " + name + "=\"" + v +
            "\" is not a number from 0 to " + std::to_string(max);
    return false;
  }
  out = unsigned(n);
  return true;
}

// A missing attribute gives 0. The value is read as an int first so that one outside the 16-bit
// range is reported and not cut off by the cast.
bool readInt16(const tinyxml2::XMLElement* e, const char* name, std::int16_t& out,
               std::string& error) {
  int v = 0;
  if (e->Attribute(name) &&
      (e->QueryIntAttribute(name, &v) != tinyxml2::XML_SUCCESS || v < -32768 || v > 32767)) {
    error = std::string("line ") + std::to_string(e->GetLineNum()) + ": " + name +
            " is not a 16-bit number";
    return false;
  }
  out = std::int16_t(v);
  return true;
}

// Accepts the words or their numbers, and a missing attribute means loop. Returns false and leaves
// out alone for other text.
bool loopTypeOf(const char* v, std::uint8_t& out) {
  if (!v || !std::strcmp(v, "loop") || !std::strcmp(v, "0"))
    out = 0;
  else if (!std::strcmp(v, "once") || !std::strcmp(v, "1"))
    out = 1;
  else if (!std::strcmp(v, "hold") || !std::strcmp(v, "2"))
    out = 2;
  else
    return false;
  return true;
}

std::string dirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Fills w from the manifest: first the animations, loading their pictures, then aliases and
// slices, then the atlases, which complete the frame records. On failure error is set and w is
// left partly filled, so the caller must not write it.
bool build(const char* manifest, int side, csprite::CspriteWriter& w, std::string& error) {
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(manifest) != tinyxml2::XML_SUCCESS) {
    error = std::string("cannot read the manifest: ") + doc.ErrorStr();
    return false;
  }
  const tinyxml2::XMLElement* root = doc.FirstChildElement("csprite");
  if (!root) {
    error = "the manifest has no <csprite> element";
    return false;
  }
  const std::string base = dirOf(manifest);
  // Records only the flag; the pixels go into the atlas as toRgba returned them.
  if (root->BoolAttribute("premultiplied", false)) w.flags |= 2;

  std::vector<Picture> pictures;
  // Maps a path to its index in pictures, so a file used by several frames is loaded and packed
  // once. The key is the path as written: a.png and ./a.png count as two pictures.
  std::map<std::string, std::size_t> by_path;
  // Frame records refer to pictures until the atlases are known.
  struct PendingFrame {
    std::size_t sprite, frame, picture;
  };
  std::vector<PendingFrame> pending;

  for (const auto* a = root->FirstChildElement("animation"); a;
       a = a->NextSiblingElement("animation")) {
    csprite::CspriteWriter::Sprite s;
    const std::string line = "line " + std::to_string(a->GetLineNum()) + ": ";
    const char* name = a->Attribute("name");
    if (!name || !*name || std::strlen(name) > 63) {
      error = line + "an animation needs a name of 1 to 63 characters";
      return false;
    }
    s.name = name;
    unsigned delay = 0, frame_delay = 0;
    // 100 unless given. The result then serves as the default for frames that have no delay of
    // their own.
    if (!readUnsigned(a, "delay", 100, 0xFFFFFFFFu, delay, error)) return false;
    s.baseDelay = delay;
    if (!loopTypeOf(a->Attribute("loop"), s.loopType)) {
      error = line + "loop is loop, once or hold (or 0, 1, 2)";
      return false;
    }
    if (!readInt16(a, "sortX", s.sortX, error) || !readInt16(a, "sortY", s.sortY, error))
      return false;
    if (const char* m = a->Attribute("mirrored")) {
      if (!*m || std::strlen(m) > 64) {
        error = line + "the mirrored name has 1 to 64 characters";
        return false;
      }
      s.hasMirrored = true;
      s.mirroredName = m;
    }
    for (const auto* f = a->FirstChildElement("frame"); f; f = f->NextSiblingElement("frame")) {
      const char* file = f->Attribute("file");
      if (!file || !*file) {
        error = "line " + std::to_string(f->GetLineNum()) + ": a frame needs a file";
        return false;
      }
      if (!readUnsigned(f, "delay", s.baseDelay, 0xFFFFFFFFu, frame_delay, error)) return false;
      // Frame files are found relative to the manifest, not to the directory the command runs in.
      const std::string path = base + file;
      auto it = by_path.find(path);
      if (it == by_path.end()) {
        std::string bytes;
        if (!readWholeFile(path, bytes)) {
          error = "cannot read " + path;
          return false;
        }
        engine::Image* img = new engine::Image();
        Picture p;
        p.path = path;
        // The order matters: the file type and pixels are looked at only after decoding succeeds.
        // The size is then copied before release(), which runs whether or not the picture is
        // usable.
        const bool ok = img->initWithImageData(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size()) &&
                        img->getFileType() == engine::Image::FileType::kPng && toRgba(*img, p.rgba);
        p.width = img->getWidth();
        p.height = img->getHeight();
        img->release();
        if (!ok) {
          error = path + " is not a PNG picture";
          return false;
        }
        // pictures.size() is the index the picture gets in the push_back that follows, so the two
        // lines must stay together.
        it = by_path.emplace(path, pictures.size()).first;
        pictures.push_back(std::move(p));
      }
      csprite::CspriteWriter::Frame fr;
      fr.delay = frame_delay;
      // Stores positions and not pointers, as the vectors may still move their contents.
      // w.sprites.size() is the position this animation takes when it is added after its last
      // frame.
      pending.push_back({w.sprites.size(), s.frames.size(), it->second});
      s.frames.push_back(fr);
    }
    // Checked after the loop, when the count is known; an animation without frames is refused here
    // too.
    if (s.frames.empty() || s.frames.size() > 255) {
      error = line + "an animation has 1 to 255 frames";
      return false;
    }
    w.sprites.push_back(std::move(s));
  }
  if (w.sprites.empty()) {
    error = "the manifest names no animation";
    return false;
  }
  // Aliases and slices are collected by element name, so their place among the animations in the
  // manifest does not matter.
  for (const auto* e = root->FirstChildElement("alias"); e; e = e->NextSiblingElement("alias")) {
    const char* name = e->Attribute("name");
    const char* target = e->Attribute("animation");
    if (!name || !target || !*name || !*target || std::strlen(name) > 63 ||
        std::strlen(target) > 63) {
      error = "line " + std::to_string(e->GetLineNum()) +
              ": an alias needs a name and an animation of 1 to 63 characters";
      return false;
    }
    w.aliases.push_back({name, target});
  }
  for (const auto* e = root->FirstChildElement("slice"); e; e = e->NextSiblingElement("slice")) {
    csprite::CspriteWriter::Slice slice;
    const char* name = e->Attribute("animation");
    if (!name || !*name || std::strlen(name) > 63) {
      error = "line " + std::to_string(e->GetLineNum()) + ": a slice needs an animation";
      return false;
    }
    slice.name = name;
    // Missing means mode 0, and values above 3 are refused. A rectangle's missing fields are
    // likewise 0.
    if (!readUnsigned(e, "mode", 0, 3, slice.mode, error)) return false;
    slice.stretch = e->BoolAttribute("stretch", false);
    for (const auto* r = e->FirstChildElement("rect"); r; r = r->NextSiblingElement("rect")) {
      csprite::CspriteWriter::Rect rc{};
      if (!readUnsigned(r, "x", 0, 0xFFFFFFFFu, rc.x, error) ||
          !readUnsigned(r, "y", 0, 0xFFFFFFFFu, rc.y, error) ||
          !readUnsigned(r, "width", 0, 0xFFFFFFFFu, rc.width, error) ||
          !readUnsigned(r, "height", 0, 0xFFFFFFFFu, rc.height, error)) {
        return false;
      }
      slice.rects.push_back(rc);
    }
    w.slices.push_back(std::move(slice));
  }

  std::vector<Atlas> atlases;
  if (!packPictures(pictures, side, atlases, error)) return false;
  // Frame records hold the atlas index in 16 bits, so the count is limited before the casts below.
  if (atlases.size() > 0xFFFF) {
    error = "more than 65535 atlas pictures";
    return false;
  }
  // Completes the frames, now that positions and atlas sizes are settled. A picture at (41, 0) in
  // a 64-pixel-wide atlas gets u = 41 / 64 = 0.640625. The 16-bit sizes hold because packPictures
  // refused anything larger than the atlas side.
  for (const PendingFrame& pf : pending) {
    const Picture& p = pictures[pf.picture];
    const Atlas& a = atlases[std::size_t(p.atlas)];
    csprite::CspriteWriter::Frame& fr = w.sprites[pf.sprite].frames[pf.frame];
    fr.u = float(p.x) / float(a.width);
    fr.v = float(p.y) / float(a.height);
    fr.width = std::int16_t(p.width);
    fr.height = std::int16_t(p.height);
    fr.image = std::uint16_t(p.atlas);
  }
  // Pictures are added in atlas order, which is what makes p.atlas the right image index in the
  // frame records.
  for (const Atlas& a : atlases) {
    csprite::CspriteWriter::Image img;
    if (!encodePng(a, img.colour)) {
      error = "cannot encode an atlas picture";
      return false;
    }
    w.images.push_back(std::move(img));
  }
  return true;
}

}  // namespace

// Builds the complete file in memory before opening the output, so a manifest error leaves an
// existing file at out_path untouched.
int CspritePack(const char* manifest, const char* out_path, int atlas_side) {
  csprite::CspriteWriter w;
  std::string error;
  if (!build(manifest, atlas_side, w, error)) {
    fail("csprite", std::string(manifest) + ": " + error);
    return kFailed;
  }
  const std::vector<std::uint8_t> bytes = w.write();
  // An empty result from the writer is treated as a failure: f stays null and takes the same error
  // path as a file that cannot be created.
  std::FILE* f = bytes.empty() ? nullptr : std::fopen(out_path, "wb");
  const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing writes out what is still buffered, so its failure counts as a failed write. Setting f
  // to null carries that to the test below, since ok is already fixed.
  if (f && std::fclose(f) != 0) f = nullptr;
  if (!ok || !f) {
    std::remove(out_path);
    fail("csprite", std::string("cannot write ") + out_path);
    return kFailed;
  }
  // Counts frame records, so a picture shared by three frames adds three.
  std::size_t frames = 0;
  for (const auto& s : w.sprites) frames += s.frames.size();
  std::fprintf(out(), "%s: %zu animations, %zu frames, %zu atlas pictures\n", out_path,
               w.sprites.size(), frames, w.images.size());
  return kOk;
}

}  // namespace rrtool
