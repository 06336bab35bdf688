/*
 * Runs zlib over whole caller buffers in one pass, setting a nonzero output length only once the
 * stream has ended properly.
 */
#include "update/zip_func.h"

#include <zlib.h>

namespace update {

int ZipFunc(const unsigned char* src, unsigned int srcLen, unsigned char* dst, unsigned int dstCap,
            unsigned int& outLen) {
  outLen = 0;
  z_stream zs{};
  if (deflateInit(&zs, 1) != Z_OK) return -1;
  // zlib never writes through next_in; the cast only fits its non-const field.
  zs.next_in = const_cast<Bytef*>(src);
  zs.avail_in = srcLen;
  zs.next_out = dst;
  zs.avail_out = dstCap;
  int rc = deflate(&zs, Z_NO_FLUSH);
  // Z_BUF_ERROR only means no progress was possible, as with empty input, which Z_FINISH still
  // turns into a valid stream. Input left over means dst is full.
  if ((rc != Z_OK && rc != Z_BUF_ERROR) || zs.avail_in != 0) {
    deflateEnd(&zs);
    return -1;
  }
  rc = deflate(&zs, Z_FINISH);
  if (rc != Z_STREAM_END) {
    deflateEnd(&zs);
    return -1;
  }
  const unsigned int produced = dstCap - zs.avail_out;
  if (deflateEnd(&zs) != Z_OK) return -1;
  outLen = produced;
  return 0;
}

int UnZipFunc(const unsigned char* src, unsigned int srcLen, unsigned char* dst,
              unsigned int dstCap, unsigned int& outLen) {
  outLen = 0;
  // inflate refuses a null output pointer even when no output is expected.
  unsigned char spare = 0;
  z_stream zs{};
  zs.next_in = const_cast<Bytef*>(src);
  zs.avail_in = srcLen;
  if (inflateInit(&zs) != Z_OK) return -1;
  zs.next_out = dst ? dst : &spare;
  // With a null dst the capacity counts as 0, so only a stream that inflates to nothing succeeds.
  zs.avail_out = dst ? dstCap : 0;
  const int rc = inflate(&zs, Z_FINISH);
  const unsigned int produced = (dst ? dstCap : 0) - zs.avail_out;
  inflateEnd(&zs);
  // A stream of 10 plain bytes with dstCap 8 never reaches Z_STREAM_END and fails here.
  if (rc != Z_STREAM_END) return -1;
  outLen = produced;
  return 0;
}

}  // namespace update
