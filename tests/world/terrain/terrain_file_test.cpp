/*
 * Checks the terrain file reader and writer against one sample map: an undamaged round trip, a
 * table of single faults that must be refused, inconsistencies that must be accepted and reported,
 * and random damage. The tests start from the sample, as an object or as its serialized body.
 * Damage to the body is packed again with zlib framing and a stated size before reading, so that
 * it gets past unpacking to the record parser, while damage to the packed bytes exercises the
 * unpacking itself.
 */
#include "world/terrain/terrain_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/world/world_fixtures.h"

namespace {

using world::TerrainFile;
using worldtest::Pack;

TerrainFile Sample() { return worldtest::SampleTerrain(); }

// Equality is judged on the serialized body plus the raw header bytes, so a difference in any
// field that the body carries shows up without naming the fields here. The mismatch list is not
// compared.
void ExpectSame(const TerrainFile& a, const TerrainFile& b) {
  EXPECT_EQ(a.WriteBody(), b.WriteBody());
  EXPECT_EQ(0, std::memcmp(a.header, b.header, sizeof a.header));
}

TEST(TerrainFile, WrittenFileReadsBackUnchanged) {
  const TerrainFile t = Sample();
  const std::vector<std::uint8_t> bytes = t.Write();
  TerrainFile back;
  std::string error;
  ASSERT_TRUE(TerrainFile::Read(bytes.data(), bytes.size(), back, error)) << error;
  ExpectSame(t, back);
  EXPECT_EQ(back.GetSliceColumns(), 4);
  EXPECT_EQ(back.GetSliceRows(), 3);
  EXPECT_EQ(back.scene.slice_path, "\\maps\\m1\\");
  EXPECT_EQ(back.particles.at(0).resource, "fire");
  EXPECT_TRUE(back.mismatches().empty());
}

TEST(TerrainFile, DamagedFilesAreRefusedWithTheReason) {
  // With the nine-character sample path, the grid count sits at 8 + 9 + 16 = 33, the sprite count
  // at 41 and the particle count at 45.
  const std::vector<std::uint8_t> body = Sample().WriteBody();
  // Byte offsets in the scene record: tile size, slice path (length and bytes), height, width,
  // two unused, grid count, unused, sprite count, particle count.
  const std::size_t grid_at = 8 + Sample().scene.slice_path.size() + 16;
  const std::size_t sprite_at = grid_at + 8, particle_at = grid_at + 12;
  // Overwrites four bytes in a copy of the body and packs it with its true size, so the refusal
  // comes from the field and not from the size check.
  auto with_int = [&](std::size_t at, std::int32_t v) {
    std::vector<std::uint8_t> b = body;
    std::memcpy(b.data() + at, &v, 4);
    return Pack(b, std::uint32_t(b.size()));
  };
  const std::uint32_t n = std::uint32_t(body.size());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* reason;
  };
  std::vector<std::uint8_t> whole = Pack(body, n);
  // Each reason is a fragment of the expected message, which ties a case to one particular check.
  // A grid count of 13 is only one above the real 12, so it fails later than the huge count does.
  // The 20-byte body states its size truthfully and ends inside the height field, which occupies
  // bytes 17 to 20.
  const Case cases[] = {
      {"no header", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 11), "no header"},
      {"stream cut", std::vector<std::uint8_t>(whole.begin(), whole.end() - 9), "ends early"},
      {"size states more", Pack(body, n + 1), "inflates to"},
      {"size states less", Pack(body, n - 1), "more than its unpacked size"},
      {"size states 4 GiB", Pack(body, 0xFFFFFFF0u), "cannot come from"},
      {"grid count lies", with_int(grid_at, 13), "past the data"},
      {"grid count huge", with_int(grid_at, 0x7FFFFFFF), "grid count 2147483647 does not fit"},
      {"grid count negative", with_int(grid_at, -1), "grid count -1 does not fit"},
      {"sprite count huge", with_int(sprite_at, 1 << 28), "sprite count 268435456 does not fit"},
      {"particle count lies", with_int(particle_at, 9), "does not fit"},
      {"slice path length huge", with_int(4, 0x7FFFFFF0), "slice path: length"},
      {"tile size zero", with_int(0, 0), "tile size 0"},
      {"body cut in the header",
       Pack(std::vector<std::uint8_t>(body.begin(), body.begin() + 20), 20),
       "cut short in scene info"},
  };
  for (const Case& c : cases) {
    TerrainFile t;
    std::string error;
    EXPECT_FALSE(TerrainFile::Read(c.file.data(), c.file.size(), t, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

TEST(TerrainFile, MismatchesTheMapCanLiveWithAreKeptAndNamed) {
  TerrainFile t = Sample();
  // Leaves 11 of the 12 records, moves one to column 9 of a four-column scene, and shrinks the
  // zone grid below its 17 x 20 = 340 bytes. Reading must still succeed, with the messages in
  // exactly this order.
  t.grids.pop_back();
  t.grids[0].column = 9;
  t.zone.resize(100);
  const std::vector<std::uint8_t> bytes = t.Write();
  TerrainFile back;
  std::string error;
  ASSERT_TRUE(TerrainFile::Read(bytes.data(), bytes.size(), back, error)) << error;
  EXPECT_EQ(back.grids.size(), 11u);
  EXPECT_EQ(back.zone.size(), 100u);
  EXPECT_EQ(back.mismatches(), (std::vector<std::string>{
                                   "11 grid records for 4 x 3 slices",
                                   "grid record for slice 9,1 lies outside the scene",
                                   "zone grid of 100 bytes for 17 x 20 cells",
                               }));
}

// Random damage to the body (packed again so that it reaches the parser) and to the packed
// file itself: every outcome is a refusal with a reason or a file that writes back to the
// same bytes it was read from; nothing crashes. Run under the address sanitizer, any read
// outside the data is caught.
TEST(TerrainFile, FuzzedFilesAreRefusedOrReadConsistently) {
  const std::vector<std::uint8_t> body = Sample().WriteBody();
  const std::vector<std::uint8_t> file = Sample().Write();
  // The fixed seed makes each run repeat the same damage, so a failing round can be reproduced.
  std::mt19937 rng(6022);
  int refused = 0, read = 0;
  for (int round = 0; round < 3000; ++round) {
    const bool damage_body = round % 2 == 0;
    std::vector<std::uint8_t> bytes = damage_body ? body : file;
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The size is taken afresh for each edit because an earlier one may have cut the data.
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 4) {
        case 0:
          bytes[at] = std::uint8_t(rng());
          break;
        case 1:
          bytes[at] ^= std::uint8_t(1u << (rng() % 8));
          break;
        case 2:
          // Keeps at least one byte, so the modulo above never divides by zero.
          bytes.resize(at + 1);
          break;
        default: {
          // Plants -1 or a value from 0 to 4095, the kind of number that could pass for a count or
          // length; it is skipped when fewer than four bytes remain.
          const std::int32_t v = std::int32_t(rng() % 3 == 0 ? -1 : int(rng() % 4096));
          if (at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, &v, 4);
        }
      }
    }
    if (damage_body) bytes = Pack(bytes, std::uint32_t(bytes.size()));
    TerrainFile t;
    std::string error;
    if (TerrainFile::Read(bytes.data(), bytes.size(), t, error)) {
      ++read;
      TerrainFile again;
      const std::vector<std::uint8_t> rewritten = t.Write();
      ASSERT_TRUE(TerrainFile::Read(rewritten.data(), rewritten.size(), again, error)) << error;
      ExpectSame(t, again);
    } else {
      ++refused;
      EXPECT_FALSE(error.empty());
    }
  }
  // Both outcomes must occur, otherwise the loop would have exercised only one of its branches.
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0);
}

}  // namespace
