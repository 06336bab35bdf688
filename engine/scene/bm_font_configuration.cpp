/*
 * Turns the text of a bitmap font description into lookup tables. create reads the file and hands
 * its text to createWithText, which runs parse on a fresh object and keeps it only if parse
 * succeeds. parse goes line by line, splits each line with fields, converts values with number and
 * fills the maps that getDef and getKerning search.
 */
#include "engine/scene/bm_font_configuration.h"

#include <cstdlib>
#include <sstream>

#include "engine/base/data.h"
#include "engine/base/log.h"
#include "engine/platform/file_utils.h"

namespace engine {
namespace {

// key=value fields of one line; values may be quoted.
std::map<std::string, std::string> fields(const std::string& line) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t eq = line.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = line.substr(i, eq - i);
    std::size_t v = eq + 1;
    std::string value;
    if (v < line.size() && line[v] == '"') {
      std::size_t close = line.find('"', v + 1);
      // An unclosed quote takes the rest of the line; i then lies past the end and the loop stops.
      if (close == std::string::npos) close = line.size();
      value = line.substr(v + 1, close - v - 1);
      i = close + 1;
    } else {
      std::size_t end = line.find_first_of(" \t", v);
      if (end == std::string::npos) end = line.size();
      value = line.substr(v, end - v);
      i = end;
    }
    // The line's leading word has no '=' and so sticks to the first key: in "char id=48 x=0" the
    // key reads "char id" and is cut to "id" here.
    std::size_t space = key.find_last_of(" \t");
    if (space != std::string::npos) key = key.substr(space + 1);
    out[key] = value;
  }
  return out;
}

// Reads a whole decimal field. A missing or empty field, or one with trailing characters such as
// "12px", gives false and leaves *out alone, so callers can preset a default.
bool number(const std::map<std::string, std::string>& f, const char* key, long* out) {
  auto it = f.find(key);
  if (it == f.end() || it->second.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(it->second.c_str(), &end, 10);
  if (*end) return false;
  *out = v;
  return true;
}

}  // namespace

BMFontConfiguration* BMFontConfiguration::create(const std::string& fnt_file) {
  Data data = FileUtils::getInstance()->getDataFromFile1(fnt_file, false, false);
  if (data.isNull() || data.getSize() == 0) {
    log("BMFontConfiguration: cannot read %s", fnt_file.c_str());
    return nullptr;
  }
  return createWithText(std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize()),
                        fnt_file);
}

BMFontConfiguration* BMFontConfiguration::createWithText(const std::string& text,
                                                         const std::string& fnt_file) {
  auto* c = new BMFontConfiguration;
  if (!c->parse(text, fnt_file)) {
    log("BMFontConfiguration: %s is not a bitmap font", fnt_file.c_str());
    // Not yet autoreleased, so it can be deleted directly.
    delete c;
    return nullptr;
  }
  c->autorelease();
  return c;
}

bool BMFontConfiguration::parse(const std::string& text, const std::string& fnt_file) {
  std::istringstream in(text);
  std::string line;
  bool common = false;
  while (std::getline(in, line)) {
    // getline splits at '\n' only; a '\r' left by a CRLF file would cling to the last value and
    // make number refuse it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string kind = line.substr(0, line.find_first_of(" \t"));
    auto f = fields(line);
    long v = 0;
    if (kind == "common") {
      common = number(f, "lineHeight", &v) && v > 0 && v < 65536;
      if (common) line_height_ = int(v);
      if (number(f, "base", &v)) base_ = int(v);
    } else if (kind == "page" && atlas_.empty()) {
      auto it = f.find("file");
      if (it == f.end() || it->second.empty()) continue;
      // For "fonts/digits.fnt" and file "digits.png" the atlas becomes "fonts/digits.png". Later
      // page lines are passed over once a name is set.
      std::size_t slash = fnt_file.find_last_of('/');
      atlas_ =
          (slash == std::string::npos ? std::string() : fnt_file.substr(0, slash + 1)) + it->second;
    } else if (kind == "char" && chars_.size() < kMaxChars) {
      long id, x, y, w, h, xo = 0, yo = 0, xa = 0;
      // Id, position and size are required; the offsets and the advance below keep their 0 when
      // absent.
      if (!number(f, "id", &id) || id < 0 || !number(f, "x", &x) || !number(f, "y", &y) ||
          !number(f, "width", &w) || !number(f, "height", &h) || w < 0 || h < 0)
        continue;
      number(f, "xoffset", &xo);
      number(f, "yoffset", &yo);
      number(f, "xadvance", &xa);
      BMFontDef d;
      d.id = std::uint32_t(id);
      d.rect = Rect(float(x), float(y), float(w), float(h));
      d.x_offset = int(xo);
      d.y_offset = int(yo);
      d.x_advance = int(xa);
      chars_[d.id] = d;
    } else if (kind == "kerning" && kerning_.size() < kMaxChars) {
      // The pair is packed into one key with the first character in the upper 32 bits: 49 then 48
      // becomes 49 * 2^32 + 48. getKerning must build the key the same way, and swapping the pair
      // gives another entry.
      long a, b, amount;
      if (number(f, "first", &a) && number(f, "second", &b) && number(f, "amount", &amount))
        kerning_[(std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b)] = int(amount);
    }
  }
  return common && !atlas_.empty() && !chars_.empty();
}

const BMFontDef* BMFontConfiguration::getDef(std::uint32_t id) const {
  auto it = chars_.find(id);
  return it == chars_.end() ? nullptr : &it->second;
}

int BMFontConfiguration::getKerning(std::uint32_t first, std::uint32_t second) const {
  auto it = kerning_.find((std::uint64_t(first) << 32) | second);
  return it == kerning_.end() ? 0 : it->second;
}

}  // namespace engine
