/*
 * Appends values to one byte string and fills in chunk lengths afterwards. begin remembers where
 * its header starts and writes a zero length, which end overwrites, so each begin needs its end.
 */
#include "mesh/chunk_writer.h"

#include <cassert>
#include <cstring>

namespace mesh {

void ChunkWriter::fileHeader(const std::string& version) {
  u16(0x1000);
  text(version);
}

void ChunkWriter::begin(std::uint16_t id) {
  open_.push_back(data_.size());
  header(id, 0);
}

void ChunkWriter::end() {
  assert(!open_.empty());
  const std::size_t start = open_.back();
  open_.pop_back();
  const std::uint32_t length = static_cast<std::uint32_t>(data_.size() - start);
  // The length field follows the 2-byte id. A chunk holding one u32 gets 2 + 4 + 4 = 10.
  std::memcpy(&data_[start + 2], &length, 4);
}

void ChunkWriter::header(std::uint16_t id, std::uint32_t length) {
  u16(id);
  u32(length);
}

void ChunkWriter::u8(std::uint8_t v) { bytes(&v, 1); }
void ChunkWriter::u16(std::uint16_t v) { bytes(&v, 2); }
void ChunkWriter::u32(std::uint32_t v) { bytes(&v, 4); }
void ChunkWriter::f32(float v) { bytes(&v, 4); }

void ChunkWriter::text(const std::string& s) {
  data_ += s;
  data_ += '\n';
}

void ChunkWriter::bytes(const void* p, std::size_t n) {
  data_.append(static_cast<const char*>(p), n);
}

}  // namespace mesh
