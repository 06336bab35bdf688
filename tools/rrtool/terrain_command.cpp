/*
 * Builds a terrain file from an XML description, or reads one and prints what it holds. RunTerrain
 * hands the arguments to Build or Info. Build has ReadDescription fill a world::TerrainFile, then
 * writes the bytes of its Write(). The scene size is read before the child elements, because slice
 * bounds and the zone grid are computed from it. The readers share one error string: the first
 * message stays, and a non-empty string means the result must not be used.
 */
#include "tools/rrtool/terrain_command.h"

#include <tinyxml2.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tools/rrtool/command.h"
#include "tools/rrtool/tool_support.h"
#include "world/terrain/terrain_file.h"

namespace rrtool {
namespace {

const char kCommand[] = "terrain";
const char kUsageText[] =
    "usage: rrtool terrain build DESC.xml --out FILE   write a terrain file from a description\n"
    "       rrtool terrain info FILE                   describe a terrain file\n"
    "(tools/README.md describes DESC.xml)\n";

// Reads the attributes of one element; the first bad or missing one is kept as the error.
class Attributes {
 public:
  // Keeps a reference to the caller's error string, so several Attributes objects can report into
  // the same one. The string and the element must outlive the object.
  Attributes(const tinyxml2::XMLElement* e, std::string& error) : e_(e), error_(error) {}

  // Returns a usable number even after an error, which lets callers read several attributes in a
  // row and test the error string once afterwards. Until that test the value means nothing.
  int integer(const char* name, int fallback, bool required = false) {
    const char* text = e_->Attribute(name);
    if (text == nullptr) {
      if (required) bad(name, "is missing");
      return fallback;
    }
    int v = 0;
    if (e_->QueryIntAttribute(name, &v) != tinyxml2::XML_SUCCESS) bad(name, "is not an integer");
    return v;
  }
  float real(const char* name, float fallback) {
    if (e_->Attribute(name) == nullptr) return fallback;
    float v = 0;
    if (e_->QueryFloatAttribute(name, &v) != tinyxml2::XML_SUCCESS) bad(name, "is not a number");
    return v;
  }
  // An absent attribute and an empty one both give an empty string, and neither is an error.
  std::string text(const char* name) {
    const char* t = e_->Attribute(name);
    return t ? t : "";
  }

 private:
  // Later complaints are dropped, so the user sees the first problem in reading order.
  void bad(const char* name, const char* what) {
    if (error_.empty()) {
      error_ = "line " + std::to_string(e_->GetLineNum()) + ": <" + e_->Name() + "> " + name + " " +
               what;
    }
  }
  const tinyxml2::XMLElement* e_;
  std::string& error_;
};

// Only type is required. An object with nothing else sits at (0, 0) with an empty box, scale 1 x 1
// and show level 1. Problems show up only in error, which the caller has to check.
void ReadObject(const tinyxml2::XMLElement* e, world::TileSpriteInfo& o, std::string& error) {
  Attributes a(e, error);
  o.type = a.integer("type", 0, true);
  o.resource = a.text("resource");
  o.out_layer = std::uint32_t(a.integer("layer", 0));
  o.x = a.integer("x", 0);
  o.y = a.integer("y", 0);
  o.left = a.integer("left", 0);
  o.top = a.integer("top", 0);
  o.right = a.integer("right", 0);
  o.bottom = a.integer("bottom", 0);
  o.rotation = a.integer("rotation", 0);
  o.scale_x = a.real("scale-x", 1.0f);
  o.scale_y = a.real("scale-y", 1.0f);
  o.show_level = a.integer("show-level", 1);
}

// The zone grid: rows of digits, row 0 first, stored column by column.
bool ReadZone(const tinyxml2::XMLElement* e, world::TerrainFile& t, std::string& error) {
  // Needs t.scene filled in, since the number of rows and columns follows from the scene size.
  // Each false return leaves a message in error.
  Attributes a(e, error);
  const int logic_w = a.integer("logic-width", world::TerrainFile::kDefaultLogicTileWidth);
  const int logic_h = a.integer("logic-height", world::TerrainFile::kDefaultLogicTileHeight);
  if (!error.empty()) return false;
  const int columns = world::TerrainFile::CellsAlong(t.scene.scene_width, logic_w);
  const int rows = world::TerrainFile::CellsAlong(t.scene.scene_height, logic_h);
  std::vector<std::string> lines;
  // GetText returns null for an element without text, which here counts as zero rows. Splitting at
  // white space makes indentation and line breaks irrelevant, but a row must not contain spaces.
  std::istringstream in(e->GetText() ? e->GetText() : "");
  for (std::string word; in >> word;) lines.push_back(word);
  if (int(lines.size()) != rows) {
    error = "<zone> has " + std::to_string(lines.size()) + " rows, the scene needs " +
            std::to_string(rows) + " of " + std::to_string(columns) + " digits";
    return false;
  }
  // The grid gets its full size first because the loop fills it out of storage order.
  t.zone.assign(std::size_t(columns) * std::size_t(rows), '0');
  for (int y = 0; y < rows; ++y) {
    const std::string& line = lines[std::size_t(y)];
    if (int(line.size()) != columns) {
      error = "<zone> row " + std::to_string(y) + " has " + std::to_string(line.size()) +
              " digits, the scene needs " + std::to_string(columns);
      return false;
    }
    for (int x = 0; x < columns; ++x) {
      const char d = line[std::size_t(x)];
      // isdigit is undefined for negative values, which a plain char can have for non-ASCII bytes,
      // hence the cast.
      if (!std::isdigit(static_cast<unsigned char>(d))) {
        error =
            "<zone> row " + std::to_string(y) + " holds '" + std::string(1, d) + "', not a digit";
        return false;
      }
      // Cells of one column lie next to each other. With 3 rows, the digit at x = 2, y = 1 goes to
      // index 2 * 3 + 1 = 7. The character code is stored, so '1' is kept as 49 and not as 1.
      t.zone[std::size_t(x) * std::size_t(rows) + std::size_t(y)] = std::uint8_t(d);
    }
  }
  return true;
}

// Fills t from the XML file at path. On false, error says why and t may be partly filled.
bool ReadDescription(const char* path, world::TerrainFile& t, std::string& error) {
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(path) != tinyxml2::XML_SUCCESS) {
    error = std::string("cannot read ") + path + ": " + doc.ErrorStr();
    return false;
  }
  const tinyxml2::XMLElement* root = doc.FirstChildElement("terrain");
  if (root == nullptr) {
    error = std::string(path) + " has no <terrain> element";
    return false;
  }
  Attributes a(root, error);
  t.scene.scene_width = a.integer("width", 0, true);
  t.scene.scene_height = a.integer("height", 0, true);
  t.scene.tile_size = a.integer("tile", 0, true);
  t.scene.slice_path = a.text("slices");
  // Stops here so that a missing or malformed attribute keeps its own message and is not reported
  // as a size that is not positive.
  if (!error.empty()) return false;
  // The slice and cell counts used below are derived from these sizes.
  if (t.scene.tile_size <= 0 || t.scene.scene_width <= 0 || t.scene.scene_height <= 0) {
    error = "<terrain> width, height and tile must be positive";
    return false;
  }

  int grid_flags = 1;
  bool zone_given = false;
  // Single slices are collected first and applied after the loop, so <grid> and <slice> may come
  // in either order.
  std::vector<world::SGridInfo> overrides;
  // The loop ends at the first element that sets error, so each branch may simply report and fall
  // through.
  for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e != nullptr && error.empty();
       e = e->NextSiblingElement()) {
    const std::string name = e->Name();
    Attributes ea(e, error);
    if (name == "minimap") {
      t.mini_map_width = ea.integer("width", 0);
      t.mini_map_height = ea.integer("height", 0);
      t.mini_map_name = ea.text("name");
    } else if (name == "background") {
      t.background.name = ea.text("name");
    } else if (name == "grid") {
      grid_flags = ea.integer("flags", 1);
    } else if (name == "slice") {
      world::SGridInfo g;
      // Columns and rows count from 1. The fallback 0 lies outside that range, but a missing
      // attribute has already set error by then.
      const int column = ea.integer("column", 0, true), row = ea.integer("row", 0, true);
      g.slice_flags = std::uint32_t(ea.integer("flags", 1));
      // The range is tested only while error is empty, so a missing column is not reported as a
      // slice outside the grid.
      if (error.empty() &&
          (column < 1 || row < 1 || column > t.GetSliceColumns() || row > t.GetSliceRows())) {
        error = "line " + std::to_string(e->GetLineNum()) + ": slice " + std::to_string(column) +
                "," + std::to_string(row) + " lies outside the " +
                std::to_string(t.GetSliceColumns()) + " x " + std::to_string(t.GetSliceRows()) +
                " slices";
      }
      // After an error this record is still stored, with a cut-down number perhaps, but the
      // function returns before the overrides are applied.
      g.column = std::uint16_t(column);
      g.row = std::uint16_t(row);
      overrides.push_back(g);
    } else if (name == "sprite" || name == "particle") {
      world::TileSpriteInfo o;
      ReadObject(e, o, error);
      (name == "sprite" ? t.sprites : t.particles).push_back(o);
    } else if (name == "zone") {
      zone_given = true;
      // The result can be ignored because a failure also sets error, which ends the loop.
      ReadZone(e, t, error);
    } else {
      error = "line " + std::to_string(e->GetLineNum()) + ": unknown element <" + name + ">";
    }
  }
  if (!error.empty()) return false;

  // One record per slice, row by row, then the single slices given.
  const int columns = t.GetSliceColumns(), rows = t.GetSliceRows();
  t.grids.clear();
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      world::SGridInfo g;
      g.column = std::uint16_t(column);
      g.row = std::uint16_t(row);
      g.slice_flags = std::uint32_t(grid_flags);
      t.grids.push_back(g);
    }
  }
  for (const world::SGridInfo& g : overrides) {
    // Turns the 1-based position into an index of the row-by-row list: with 4 columns, column 3 of
    // row 2 is 1 * 4 + 2 = 6. The range test above keeps it inside the list. When a slice is given
    // twice, the later one wins.
    t.grids[std::size_t(g.row - 1) * std::size_t(columns) + std::size_t(g.column - 1)] = g;
  }
  // Without a <zone>, each cell gets the character '1' on a grid of the default logic tile size.
  // All cells are equal, so the storage order does not matter here.
  if (!zone_given) {
    const std::size_t cells =
        std::size_t(world::TerrainFile::CellsAlong(t.scene.scene_width,
                                                   world::TerrainFile::kDefaultLogicTileWidth)) *
        std::size_t(world::TerrainFile::CellsAlong(t.scene.scene_height,
                                                   world::TerrainFile::kDefaultLogicTileHeight));
    t.zone.assign(cells, '1');
  }
  return true;
}

int Build(int argc, char** argv) {
  Args args = parseArgs(argc, argv, {"out"}, {});
  if (args.help) {
    std::fputs(kUsageText, out());
    return kOk;
  }
  args.requireOptions({"out"});
  // An error from parsing or from the missing option has precedence over the count of file names.
  if (args.error.empty() && args.positional.size() != 1) args.error = "give one DESC.xml";
  if (!args.error.empty()) return failUsage(kCommand, args.error, kUsageText);

  world::TerrainFile t;
  std::string error;
  // The description is checked completely before the output file is opened, so a bad one does not
  // destroy an earlier result.
  if (!ReadDescription(args.positional[0].c_str(), t, error)) {
    fail(kCommand, error);
    return kFailed;
  }
  const std::vector<std::uint8_t> bytes = t.Write();
  const std::string& path = args.options["out"];
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // An empty result from Write() counts as a failure, just like a short write.
  bool ok = f != nullptr && !bytes.empty() &&
            std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes before ok in the expression so that it runs even after a failed write. It also
  // reports data that could not be flushed.
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    fail(kCommand, "cannot write " + path);
    std::remove(path.c_str());
    return kFailed;
  }
  std::fprintf(out(),
               "%s: %zu bytes, %zu grid records, %zu sprites, %zu particles, %zu zone cells\n",
               path.c_str(), bytes.size(), t.grids.size(), t.sprites.size(), t.particles.size(),
               t.zone.size());
  return kOk;
}

// i counts from 0 and is shown from 1, so the first sprite prints as "sprite 1".
void PrintObject(const char* kind, std::size_t i, const world::TileSpriteInfo& o) {
  std::fprintf(out(),
               "  %s %zu: type %d \"%s\" layer %u at (%d, %d) box (%d, %d)-(%d, %d) rotation %d "
               "scale %g x %g show level %d\n",
               kind, i + 1, o.type, o.resource.c_str(), o.out_layer, o.x, o.y, o.left, o.top,
               o.right, o.bottom, o.rotation, double(o.scale_x), double(o.scale_y), o.show_level);
}

// Prints a summary, then one line for each sprite and particle. Nothing is printed to out() for a
// file that cannot be read or parsed.
int Info(int argc, char** argv) {
  Args args = parseArgs(argc, argv, {}, {});
  if (args.help) {
    std::fputs(kUsageText, out());
    return kOk;
  }
  if (args.error.empty() && args.positional.size() != 1) args.error = "give one FILE";
  if (!args.error.empty()) return failUsage(kCommand, args.error, kUsageText);

  const std::string& path = args.positional[0];
  std::string bytes;
  if (!readWholeFile(path, bytes)) {
    fail(kCommand, "cannot read " + path);
    return kFailed;
  }
  world::TerrainFile t;
  std::string error;
  if (!world::TerrainFile::Read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                t, error)) {
    fail(kCommand, path + ": " + error);
    return kFailed;
  }
  std::size_t with_pictures = 0;
  // Adds 1 for a record with either of the two lowest flag bits set: flags 1, 2 and 3 count, 0 and
  // 4 do not.
  for (const world::SGridInfo& g : t.grids) with_pictures += (g.slice_flags & 3) != 0;
  std::fprintf(out(), "scene %d x %d, tile %d (%d x %d slices), slice path \"%s\"\n",
               t.scene.scene_width, t.scene.scene_height, t.scene.tile_size, t.GetSliceColumns(),
               t.GetSliceRows(), t.scene.slice_path.c_str());
  std::fprintf(out(), "mini-map %d x %d \"%s\"\n", t.mini_map_width, t.mini_map_height,
               t.mini_map_name.c_str());
  std::fprintf(out(), "background \"%s\"\n", t.background.name.c_str());
  std::fprintf(out(), "grid records %zu (%zu with pictures)\n", t.grids.size(), with_pictures);
  std::fprintf(out(), "sprites %zu, particles %zu\n", t.sprites.size(), t.particles.size());
  for (std::size_t i = 0; i < t.sprites.size(); ++i) PrintObject("sprite", i, t.sprites[i]);
  for (std::size_t i = 0; i < t.particles.size(); ++i) {
    PrintObject("particle", i, t.particles[i]);
  }
  std::fprintf(out(), "zone %zu bytes\n", t.zone.size());
  // Mismatches are printed as warnings with the rest of the report and do not change the exit
  // status.
  for (const std::string& line : t.mismatches()) std::fprintf(out(), "warning: %s\n", line.c_str());
  return kOk;
}

}  // namespace

// The chosen function gets argv moved on by one, so its argv[0] is "build" or "info" and parseArgs
// starts at the word after it.
int RunTerrain(int argc, char** argv) {
  return runSubcommand(argc, argv, {{"build", Build}, {"info", Info}}, kUsageText);
}

}  // namespace rrtool
