// DataDeflate: the one-shot zlib operations of zip_func.h with a length result, for callers
// that know the exact inflated size (terrain files, database rows).
#pragma once

namespace update {

class DataDeflate {
 public:
  // Compressed length, or -1 when the stream does not fit into dstCap bytes.
  static int Deflate(unsigned char* dst, unsigned int dstCap, const unsigned char* src,
                     unsigned int srcLen);
  // dstCap when the stream inflates to exactly dstCap bytes; -1 otherwise (corrupt, truncated,
  // longer or shorter), so a short stream never hands back uninitialised bytes as data.
  static int Inflate(const unsigned char* src, unsigned int srcLen, unsigned char* dst,
                     unsigned int dstCap);
};

}  // namespace update
