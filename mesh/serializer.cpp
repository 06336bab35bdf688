/*
 * Reads numbers, texts and chunk headers by moving the buffer's read position. Two fields carry
 * state between calls: the length of the last header read, which skipChunkBody uses, and the start
 * of the last marked header, which stepBack returns to. Both are overwritten by the next header,
 * so a chunk must be skipped or given back before another one is read.
 */
#include "mesh/serializer.h"

#include <cstring>

namespace mesh {

Serializer::Serializer() = default;
Serializer::~Serializer() = default;

bool Serializer::readFileHeader(core::ByteBuffer* buf) {
  std::uint16_t id = 0;
  readShorts(buf, &id, 1);
  if (id != kHeaderChunkId) return false;
  return readString(buf) == version_;
}

std::uint16_t Serializer::readChunk(core::ByteBuffer* buf) {
  std::uint16_t id = 0;
  std::uint32_t length = 0;
  // The header is one read: a cut one is no chunk, rather than an id whose body would be
  // taken from its own length bytes.
  if (buf->remaining() >= STREAM_OVERHEAD_SIZE) {
    readShorts(buf, &id, 1);
    readInts(buf, &length, 1);
  }
  // A cut header stores length 0 here, so a skipChunkBody after it moves nothing.
  current_chunk_len_ = length;
  return id;
}

std::uint16_t Serializer::readChunkMarked(core::ByteBuffer* buf) {
  header_start_ = buf->readPos();
  return readChunk(buf);
}

void Serializer::stepBack(core::ByteBuffer* buf) {
  // At the end of the data the position stays there; going back would offer the last header again.
  if (!buf->eof()) buf->setReadPos(header_start_);
}

void Serializer::readBools(core::ByteBuffer* buf, bool* out, std::uint32_t n) {
  if (n > buf->remaining()) return;
  const std::uint8_t* p = buf->data() + buf->readPos();
  for (std::uint32_t i = 0; i < n; ++i) out[i] = p[i] != 0;
  buf->setReadPos(buf->readPos() + n);
}

// The file is little-endian, like every target this runs on, so values are copied as they are.
void Serializer::readShorts(core::ByteBuffer* buf, std::uint16_t* out, std::uint32_t n) {
  // The product is taken in 64 bits: a count of 0x80000000 times 2 would wrap to 0 in 32 bits and
  // pass the test.
  if (std::uint64_t(n) * 2 > buf->remaining()) return;
  buf->read(out, n * 2);
}

void Serializer::readInts(core::ByteBuffer* buf, std::uint32_t* out, std::uint32_t n) {
  if (std::uint64_t(n) * 4 > buf->remaining()) return;
  buf->read(out, n * 4);
}

void Serializer::readFloats(core::ByteBuffer* buf, float* out, std::uint32_t n) {
  if (std::uint64_t(n) * 4 > buf->remaining()) return;
  buf->read(out, n * 4);
}

void Serializer::readObject(core::ByteBuffer* buf, engine::Vec3& v) {
  // Starting from the current values means a read that finds too few bytes writes the same vector
  // back.
  float f[3] = {v.x, v.y, v.z};
  readFloats(buf, f, 3);
  v = engine::Vec3(f[0], f[1], f[2]);
}

void Serializer::readObject(core::ByteBuffer* buf, engine::Quaternion& q) {
  float f[4] = {q.x, q.y, q.z, q.w};
  readFloats(buf, f, 4);
  q = engine::Quaternion(f[0], f[1], f[2], f[3]);
}

namespace {
// Length of the line at the read position (without its line feed) and whether a line feed
// ends it.
std::size_t lineLength(const core::ByteBuffer* buf, bool* has_feed) {
  const std::uint8_t* p = buf->data() + buf->readPos();
  const std::uint32_t n = buf->remaining();
  const void* feed = n ? std::memchr(p, '\n', n) : nullptr;
  *has_feed = feed != nullptr;
  // Only the line feed is cut off; a carriage return before it stays in the text.
  return feed ? static_cast<const std::uint8_t*>(feed) - p : n;
}
}  // namespace

std::string Serializer::readString(core::ByteBuffer* buf) {
  if (buf->eof()) return std::string();
  bool feed = false;
  const std::size_t n = lineLength(buf, &feed);
  std::string text(reinterpret_cast<const char*>(buf->data() + buf->readPos()), n);
  // For "abc" and a line feed the text is 3 characters and the position moves by 4.
  buf->setReadPos(buf->readPos() + static_cast<std::uint32_t>(n + (feed ? 1 : 0)));
  return text;
}

std::size_t Serializer::readString(char* out, core::ByteBuffer* buf) {
  out[0] = '\0';
  if (buf->eof()) return 0;
  bool feed = false;
  const std::size_t n = lineLength(buf, &feed);
  // A line of 3000 characters keeps 2047 and still returns 3000, which tells the caller that it
  // was cut.
  const std::size_t kept = n < kMaxStringBuffer - 1 ? n : kMaxStringBuffer - 1;
  std::memcpy(out, buf->data() + buf->readPos(), kept);
  out[kept] = '\0';
  buf->setReadPos(buf->readPos() + static_cast<std::uint32_t>(n + (feed ? 1 : 0)));
  return n;
}

void Serializer::skip(core::ByteBuffer* buf, std::int64_t n) {
  // Signed 64-bit arithmetic lets a negative n go below 0 and a large one pass the 32-bit range
  // before both are clamped.
  std::int64_t pos = std::int64_t(buf->readPos()) + n;
  if (pos < 0) pos = 0;
  buf->setReadPos(pos > std::int64_t(buf->size()) ? buf->size() : std::uint32_t(pos));
}

void Serializer::skipChunkBody(core::ByteBuffer* buf) {
  // The length includes the header already read, so a chunk of length 20 skips 14 bytes.
  if (current_chunk_len_ > STREAM_OVERHEAD_SIZE)
    skip(buf, std::int64_t(current_chunk_len_) - STREAM_OVERHEAD_SIZE);
}

}  // namespace mesh
