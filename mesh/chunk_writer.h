// ChunkWriter: builds files in the chunked format the mesh and skeleton readers take
// (little-endian numbers, line-feed-ended texts, u16 id + u32 length chunk headers whose length
// counts the header). Chunks nest: begin() opens one, end() closes the innermost and fills in
// its length. Used by the mesh and skeleton writers and by test fixtures that need files the
// writers would never produce. Any thread; one writer per file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mesh {

class ChunkWriter {
 public:
  // u16 0x1000 and the version text.
  void fileHeader(const std::string& version);
  void begin(std::uint16_t id);
  void end();
  // A header with a length given as is (for files that lie about it).
  void header(std::uint16_t id, std::uint32_t length);

  void u8(std::uint8_t v);
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void f32(float v);
  void text(const std::string& s);  // adds the line feed
  void bytes(const void* p, std::size_t n);

  const std::string& data() const { return data_; }
  std::string& data() { return data_; }

 private:
  std::string data_;
  std::vector<std::size_t> open_;
};

}  // namespace mesh
