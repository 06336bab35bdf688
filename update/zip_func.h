// One-shot zlib operations on caller buffers: deflate at level 1 (the content encoding of the
// package databases) and inflate of a whole zlib stream (RFC 1950 wrapper). The zlib stream is
// released in every case.
#pragma once

namespace update {

// Compresses srcLen bytes into dst. Returns 0 on success with outLen = compressed length; -1
// (outLen 0) when the stream does not finish inside dstCap bytes or zlib fails.
int ZipFunc(const unsigned char* src, unsigned int srcLen, unsigned char* dst, unsigned int dstCap,
            unsigned int& outLen);

// Inflates one whole zlib stream into dst. Returns 0 on success with outLen = bytes produced;
// -1 (outLen 0) on corrupt or truncated input or when dst is too small for the whole stream.
int UnZipFunc(const unsigned char* src, unsigned int srcLen, unsigned char* dst,
              unsigned int dstCap, unsigned int& outLen);

}  // namespace update
