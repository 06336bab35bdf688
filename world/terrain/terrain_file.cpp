/*
 * Converts terrain files between packed bytes and records. Read() checks the header, inflates the
 * body into a buffer of the stated size and passes it to ReadBody(), which walks it with a Cursor;
 * Write() goes the opposite way through WriteBody() and a Writer. The body carries no tags or
 * offsets, so both directions must handle the same fields in the same order and width. A failed
 * Cursor stays failed, which lets the parser read long runs of fields and test for errors
 * afterwards.
 */
#include "world/terrain/terrain_file.h"

#include <zlib.h>

#include <cstring>
#include <limits>

namespace world {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kGridRecordSize = 16;
// Thirteen fields of four bytes, one of them the length of the name: 13 x 4 = 52. It must not
// exceed the smallest real record, or CheckCount() would refuse valid files.
constexpr std::size_t kObjectRecordMinSize = 52;  // with an empty resource name
// zlib cannot inflate more than about 1032 bytes per byte of stream.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Reads values off a byte range; the first read that would pass the end fails the cursor and
// names what was being read.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

  std::size_t remaining() const { return std::size_t(end_ - p_); }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void fail(const std::string& what) {
    // The first message is kept, because later failures follow from it.
    if (error_.empty()) error_ = what;
  }

  // Gives zero once the cursor has failed and does not move it. The copy goes through memcpy
  // because strings of any length leave later fields unaligned; it keeps the host's byte order,
  // which has to be little-endian to match the file.
  template <class T>
  T get(const char* what) {
    T v{};
    if (!ok()) return v;
    if (remaining() < sizeof v) {
      fail(std::string("cut short in ") + what);
      return v;
    }
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    return v;
  }
  std::string string(const char* what) {
    const std::uint32_t length = get<std::uint32_t>(what);
    if (!ok()) return {};
    // Compared before the string is built, so a huge length costs no allocation. A length equal to
    // the bytes left is fine.
    if (length > remaining()) {
      fail(std::string(what) + ": length " + std::to_string(length) + " runs past the data");
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p_), length);
    p_ += length;
    return s;
  }
  void bytes(void* out, std::size_t n, const char* what) {
    if (!ok()) return;
    if (remaining() < n) {
      fail(std::string("cut short in ") + what);
      return;
    }
    std::memcpy(out, p_, n);
    p_ += n;
  }
  const std::uint8_t* position() const { return p_; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::string error_;
};

class Writer {
 public:
  // Appends the value as it lies in memory. The type passed in sets the width in the file, hence
  // the explicit 32-bit casts of sizes.
  template <class T>
  void put(T v) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
  }
  void string(const std::string& s) {
    put(std::uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  std::vector<std::uint8_t> out;
};

// A count read from the file, checked against the room its records need.
bool CheckCount(Cursor& c, std::int32_t count, std::size_t record_size, const char* what) {
  if (!c.ok()) return false;
  // Dividing the room instead of multiplying the count cannot overflow: 160 bytes left hold 10
  // records of 16 bytes, and a count of 11 is refused.
  if (count < 0 || std::size_t(count) > c.remaining() / record_size) {
    c.fail(std::string(what) + " " + std::to_string(count) + " does not fit the " +
           std::to_string(c.remaining()) + " bytes left");
    return false;
  }
  return true;
}

// The order of these reads is the file format, so WriteObject() must follow any change here. After
// a failure the fields are zero or empty; the caller has to ask the cursor before using the
// object.
void ReadObject(Cursor& c, TileSpriteInfo& o) {
  o.type = c.get<std::int32_t>("object type");
  o.resource = c.string("object resource name");
  o.out_layer = c.get<std::uint32_t>("object out layer");
  o.x = c.get<std::int32_t>("object position");
  o.y = c.get<std::int32_t>("object position");
  o.left = c.get<std::int32_t>("object box");
  o.top = c.get<std::int32_t>("object box");
  o.right = c.get<std::int32_t>("object box");
  o.bottom = c.get<std::int32_t>("object box");
  o.rotation = c.get<std::int32_t>("object rotation");
  o.scale_x = c.get<float>("object scale");
  o.scale_y = c.get<float>("object scale");
  o.show_level = c.get<std::int32_t>("object show level");
}

void WriteObject(Writer& w, const TileSpriteInfo& o) {
  w.put(o.type);
  w.string(o.resource);
  w.put(o.out_layer);
  w.put(o.x);
  w.put(o.y);
  w.put(o.left);
  w.put(o.top);
  w.put(o.right);
  w.put(o.bottom);
  w.put(o.rotation);
  w.put(o.scale_x);
  w.put(o.scale_y);
  w.put(o.show_level);
}

}  // namespace

int TerrainFile::CellsAlong(int pixels, int cell_size) {
  if (pixels <= 0 || cell_size <= 0) return 0;
  // Rounds up: 1000 pixels in cells of 256 give 1255 / 256 = 4. The sum is made in 64 bits, as
  // pixels near the int limit would overflow.
  return int((std::int64_t(pixels) + cell_size - 1) / cell_size);
}

int TerrainFile::GetSliceColumns() const { return CellsAlong(scene.scene_width, scene.tile_size); }
int TerrainFile::GetSliceRows() const { return CellsAlong(scene.scene_height, scene.tile_size); }

bool TerrainFile::Read(const std::uint8_t* data, std::size_t size, TerrainFile& out,
                       std::string& error) {
  if (data == nullptr || size < kHeaderSize) {
    error = "terrain file of " + std::to_string(size) + " bytes has no header";
    return false;
  }
  std::memcpy(out.header, data, sizeof out.header);
  std::uint32_t unpacked;
  std::memcpy(&unpacked, data + 8, sizeof unpacked);
  const std::size_t packed = size - kHeaderSize;
  // Bounds the buffer before it is allocated: 10 packed bytes can claim at most 10320 unpacked
  // ones.
  if (unpacked > kMaxUnpackedSize || unpacked > packed * kMaxInflateRatio) {
    error = "unpacked size " + std::to_string(unpacked) + " cannot come from " +
            std::to_string(packed) + " packed bytes";
    return false;
  }

  std::vector<std::uint8_t> body(unpacked);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    error = "zlib could not start";
    return false;
  }
  z.next_in = const_cast<Bytef*>(data + kHeaderSize);
  // avail_in is narrower than std::size_t on 64-bit platforms, so the size is capped rather than
  // cut to its low bits.
  z.avail_in = uInt(std::min<std::size_t>(packed, std::numeric_limits<uInt>::max()));
  z.next_out = body.data();
  z.avail_out = uInt(body.size());
  // The input and output are whole buffers, so one call should finish the stream. Z_STREAM_END
  // means that its end was reached and its checksum matched.
  int rc = inflate(&z, Z_FINISH);
  if (rc == Z_BUF_ERROR && z.avail_out == 0) {
    // The body is full; the stream must end here, not go on.
    std::uint8_t probe;
    z.next_out = &probe;
    z.avail_out = 1;
    rc = inflate(&z, Z_FINISH);
    // With a stated size of 100 and a stream of 101 bytes, the probe takes the last byte and
    // avail_out drops to 0. That is an error even when the stream ends in the same call.
    if (rc != Z_STREAM_END || z.avail_out == 0) rc = Z_DATA_ERROR;
  }
  const std::size_t produced = std::size_t(z.total_out);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    error = produced >= unpacked
                ? "body inflates to more than its unpacked size " + std::to_string(unpacked)
                : "body stream is damaged or ends early (" + std::to_string(produced) + " of " +
                      std::to_string(unpacked) + " bytes)";
    return false;
  }
  // A stream can end properly and still be short, such as 90 bytes where 100 were stated.
  if (produced != unpacked) {
    error =
        "body inflates to " + std::to_string(produced) + " bytes, not " + std::to_string(unpacked);
    return false;
  }
  return ReadBody(body.data(), body.size(), out, error);
}

bool TerrainFile::ReadBody(const std::uint8_t* data, std::size_t size, TerrainFile& out,
                           std::string& error) {
  Cursor c(data, size);
  SceneInfo& s = out.scene;
  s.tile_size = c.get<std::int32_t>("scene info");
  s.slice_path = c.string("slice path");
  s.scene_height = c.get<std::int32_t>("scene info");
  s.scene_width = c.get<std::int32_t>("scene info");
  s.unused5 = c.get<std::int32_t>("scene info");
  s.unused6 = c.get<std::uint32_t>("scene info");
  // The three counts stay local: the sizes of the lists carry them afterwards, and WriteBody()
  // takes them from there.
  const std::int32_t grid_count = c.get<std::int32_t>("scene info");
  s.unused8 = c.get<std::uint32_t>("scene info");
  const std::int32_t sprite_count = c.get<std::int32_t>("scene info");
  const std::int32_t particle_count = c.get<std::int32_t>("scene info");
  s.unused11 = c.get<std::uint32_t>("scene info");
  s.unused12 = c.get<std::int32_t>("scene info");
  s.unused13 = c.string("scene info");
  if (c.ok() && s.tile_size <= 0) c.fail("tile size " + std::to_string(s.tile_size));
  if (c.ok() && (s.scene_width < 0 || s.scene_height < 0)) {
    c.fail("scene size " + std::to_string(s.scene_width) + " x " + std::to_string(s.scene_height));
  }

  out.mini_map_height = c.get<std::int32_t>("mini-map record");
  out.mini_map_width = c.get<std::int32_t>("mini-map record");
  out.mini_map_name = c.string("mini-map name");

  BackGroundInfo& b = out.background;
  b.name = c.string("background name");
  b.value1 = c.get<std::int32_t>("background record");
  b.value2 = c.get<std::int32_t>("background record");
  b.value3 = c.get<float>("background record");
  b.value4 = c.get<std::int32_t>("background record");
  b.value5 = c.get<std::int32_t>("background record");
  b.value6 = c.get<std::int32_t>("background record");
  b.value7 = c.get<std::int32_t>("background record");

  out.grids.clear();
  // Each list is checked when its turn comes, against the bytes left after the one before, and is
  // resized only once its count has passed.
  if (CheckCount(c, grid_count, kGridRecordSize, "grid count")) {
    out.grids.resize(std::size_t(grid_count));
    for (SGridInfo& g : out.grids) {
      g.slice_flags = c.get<std::uint32_t>("grid record");
      c.bytes(g.unused, sizeof g.unused, "grid record");
      g.column = c.get<std::uint16_t>("grid record");
      g.row = c.get<std::uint16_t>("grid record");
    }
  }
  out.sprites.clear();
  if (CheckCount(c, sprite_count, kObjectRecordMinSize, "sprite count")) {
    out.sprites.resize(std::size_t(sprite_count));
    // The count was checked against the smallest record, so long names can still use up the data
    // in this loop. The cursor then stays failed and the check after the lists reports it.
    for (TileSpriteInfo& o : out.sprites) ReadObject(c, o);
  }
  out.particles.clear();
  if (CheckCount(c, particle_count, kObjectRecordMinSize, "particle count")) {
    out.particles.resize(std::size_t(particle_count));
    for (TileSpriteInfo& o : out.particles) ReadObject(c, o);
  }
  if (!c.ok()) {
    error = c.error();
    return false;
  }
  // The zone grid has no length of its own: whatever follows the last particle belongs to it,
  // possibly nothing.
  out.zone.assign(c.position(), c.position() + c.remaining());
  return true;
}

std::vector<std::uint8_t> TerrainFile::WriteBody() const {
  Writer w;
  w.put(scene.tile_size);
  w.string(scene.slice_path);
  w.put(scene.scene_height);
  w.put(scene.scene_width);
  w.put(scene.unused5);
  w.put(scene.unused6);
  // Counted from the list, so records added or removed after reading are written consistently.
  w.put(std::int32_t(grids.size()));
  w.put(scene.unused8);
  w.put(std::int32_t(sprites.size()));
  w.put(std::int32_t(particles.size()));
  w.put(scene.unused11);
  w.put(scene.unused12);
  w.string(scene.unused13);
  w.put(mini_map_height);
  w.put(mini_map_width);
  w.string(mini_map_name);
  w.string(background.name);
  w.put(background.value1);
  w.put(background.value2);
  w.put(background.value3);
  w.put(background.value4);
  w.put(background.value5);
  w.put(background.value6);
  w.put(background.value7);
  for (const SGridInfo& g : grids) {
    w.put(g.slice_flags);
    w.out.insert(w.out.end(), g.unused, g.unused + sizeof g.unused);
    w.put(g.column);
    w.put(g.row);
  }
  for (const TileSpriteInfo& o : sprites) WriteObject(w, o);
  for (const TileSpriteInfo& o : particles) WriteObject(w, o);
  w.out.insert(w.out.end(), zone.begin(), zone.end());
  // The move is needed because out is a member of a local object, which a plain return would copy.
  return std::move(w.out);
}

std::vector<std::uint8_t> TerrainFile::Write() const {
  const std::vector<std::uint8_t> body = WriteBody();
  // The worst-case size for this body. compress2() takes it as the room available and replaces it
  // with the bytes used, to which the file is then cut.
  uLongf packed_size = compressBound(uLong(body.size()));
  std::vector<std::uint8_t> file(kHeaderSize + packed_size);
  std::memcpy(file.data(), header, sizeof header);
  const std::uint32_t unpacked = std::uint32_t(body.size());
  std::memcpy(file.data() + 8, &unpacked, sizeof unpacked);
  if (compress2(file.data() + kHeaderSize, &packed_size, body.data(), uLong(body.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    // An empty result signals failure, as a written file has at least its header.
    return {};
  }
  file.resize(kHeaderSize + packed_size);
  return file;
}

std::vector<std::string> TerrainFile::mismatches(int logic_tile_width,
                                                 int logic_tile_height) const {
  std::vector<std::string> lines;
  const std::size_t slices = std::size_t(GetSliceColumns()) * std::size_t(GetSliceRows());
  if (grids.size() != slices) {
    lines.push_back(std::to_string(grids.size()) + " grid records for " +
                    std::to_string(GetSliceColumns()) + " x " + std::to_string(GetSliceRows()) +
                    " slices");
  }
  for (const SGridInfo& g : grids) {
    if (g.column < 1 || g.row < 1 || g.column > GetSliceColumns() || g.row > GetSliceRows()) {
      lines.push_back("grid record for slice " + std::to_string(g.column) + "," +
                      std::to_string(g.row) + " lies outside the scene");
      // One line is enough; a wrong scene size could otherwise repeat it for a great many records.
      break;
    }
  }
  const int columns = CellsAlong(scene.scene_width, logic_tile_width);
  const int rows = CellsAlong(scene.scene_height, logic_tile_height);
  // A scene of 6000 x 3000 pixels with logic tiles of 60 x 30 has 100 x 100 cells, so a zone grid
  // of 10000 bytes matches.
  const std::size_t cells = std::size_t(columns) * std::size_t(rows);
  if (zone.size() != cells) {
    lines.push_back("zone grid of " + std::to_string(zone.size()) + " bytes for " +
                    std::to_string(columns) + " x " + std::to_string(rows) + " cells");
  }
  return lines;
}

}  // namespace world
