// CryptoTool: the archive key hash and block cipher that the package databases use for
// enciphered content (see sqlite3_tool.h for the content key).
//
// Cipher layout: the buffer is a run of little-endian 32-bit words; only whole words are
// processed, so the last size % 4 bytes (and any buffer shorter than 4 bytes) are left as they
// are. Both directions work in place without allocation and may run on any thread.
#pragma once

namespace update {

class CryptoTool {
 public:
  // The 1280-word crypt table (five rows of 256). Built at compile time; never changes.
  static const unsigned int* GetCryptTable();

  // The archive string hash with upper-case folding of bytes below 0x80 (bytes of 0x80 or more
  // are used unchanged). Hash types 0..4; any other type yields 0. Null hashes like "".
  static unsigned int HashString(unsigned int hashType, const char* text);

  static void EncryptDataAsWow(void* data, unsigned int size, unsigned int key);
  static void DecryptDataAsWow(void* data, unsigned int size, unsigned int key);
};

}  // namespace update
