/*
 * Folds the status and output length of ZipFunc and UnZipFunc into one int, where -1 stands for
 * failure.
 */
#include "update/data_deflate.h"

#include "update/zip_func.h"

namespace update {

int DataDeflate::Deflate(unsigned char* dst, unsigned int dstCap, const unsigned char* src,
                         unsigned int srcLen) {
  unsigned int out = 0;
  if (ZipFunc(src, srcLen, dst, dstCap, out) != 0) return -1;
  return static_cast<int>(out);
}

int DataDeflate::Inflate(const unsigned char* src, unsigned int srcLen, unsigned char* dst,
                         unsigned int dstCap) {
  unsigned int out = 0;
  // With dstCap 100, a valid stream that yields 90 bytes is still refused.
  if (UnZipFunc(src, srcLen, dst, dstCap, out) != 0 || out != dstCap) return -1;
  return static_cast<int>(dstCap);
}

}  // namespace update
