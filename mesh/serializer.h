// Serializer: the chunk reader shared by the mesh and skeleton file readers. Reads little-endian
// numbers, line-feed-ended texts and chunk headers from a ByteBuffer at its read position.
//
// Chunk header (6 bytes): u16 id, u32 length of the whole chunk, header included.
//
// Every read is all or nothing: when fewer bytes remain than it needs, nothing is read, the
// position stays and the destination keeps its value (callers start destinations at 0). So a
// cut file yields zeros, never bytes from outside the data.
//
// A reader is used by one thread at a time, during one parse.
#pragma once

#include <cstdint>
#include <string>

#include "core/byte_buffer.h"
#include "engine/math/quaternion.h"
#include "engine/math/vec3.h"

namespace mesh {

class Serializer {
 public:
  static constexpr std::uint32_t STREAM_OVERHEAD_SIZE = 6;
  static constexpr std::uint16_t kHeaderChunkId = 0x1000;
  // readString(char*, buf) writes at most this many characters plus the NUL.
  static constexpr std::size_t kMaxStringBuffer = 2048;

  Serializer();
  virtual ~Serializer();

  // u16 0x1000 followed by the version text. False when the id differs (then nothing more is
  // read) or the text is not exactly the version text.
  virtual bool readFileHeader(core::ByteBuffer* buf);
  // Reads u16 id and u32 length and keeps the length. Returns the id; 0 (reading nothing)
  // when fewer than 6 bytes remain.
  virtual std::uint16_t readChunk(core::ByteBuffer* buf);

  void readBools(core::ByteBuffer* buf, bool* out, std::uint32_t n);
  void readShorts(core::ByteBuffer* buf, std::uint16_t* out, std::uint32_t n);
  void readInts(core::ByteBuffer* buf, std::uint32_t* out, std::uint32_t n);
  void readFloats(core::ByteBuffer* buf, float* out, std::uint32_t n);
  void readObject(core::ByteBuffer* buf, engine::Vec3& v);
  void readObject(core::ByteBuffer* buf, engine::Quaternion& q);  // x, y, z, w

  // The bytes up to the next line feed (consumed, not kept) or the end of the data.
  std::string readString(core::ByteBuffer* buf);
  // The same into out (kMaxStringBuffer bytes, NUL-ended). A longer line is consumed whole
  // and its first kMaxStringBuffer - 1 characters kept. Returns the line's full length.
  std::size_t readString(char* out, core::ByteBuffer* buf);

  bool eof(const core::ByteBuffer* buf) const { return buf->eof(); }
  // Position + n, clamped to 0 ... size.
  void skip(core::ByteBuffer* buf, std::int64_t n);
  // Passes over the body of the chunk whose header was just read. A length below the header
  // size is a lie and skips nothing, so a reader always moves forward.
  void skipChunkBody(core::ByteBuffer* buf);

  // readChunk that remembers where the header began, and the way back there: a level that
  // meets an id it does not handle gives the header back whole (also one cut short) for the
  // level above, unless the data has ended.
  std::uint16_t readChunkMarked(core::ByteBuffer* buf);
  void stepBack(core::ByteBuffer* buf);

  std::uint32_t currentChunkLength() const { return current_chunk_len_; }
  const std::string& version() const { return version_; }

 protected:
  std::string version_ = "[Serializer_v1.00]";
  std::uint32_t current_chunk_len_ = 0;
  std::uint32_t header_start_ = 0;
};

}  // namespace mesh
