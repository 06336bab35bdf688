// VersionSignature: the Ed25519 signature of the remote version file (libsodium).
//
// The update server holds "pack_version.xml" and, beside it, "pack_version.xml.sig": the
// 64-byte detached signature over the exact bytes of the version file. The version file names
// every pack's MD5, so this one signature covers all content. Keys are written as hex text:
// the public key 32 bytes (64 digits), the key file of `rrtool keygen` two lines, "public <hex>"
// and "secret <hex>" (the secret key in libsodium's 64-byte form).
//
// Stateless; any thread.
#pragma once

#include <string>

namespace update {

class VersionSignature {
 public:
  static constexpr std::size_t kSignatureBytes = 64;
  static constexpr const char* kSuffix = ".sig";

  // A fresh key pair, hex. False when the library cannot start.
  static bool MakeKeyPair(std::string& public_hex, std::string& secret_hex);  // OUT: both
  // The detached signature of `data` with the hex secret key; empty on a bad key.
  static std::string Sign(const std::string& data, const std::string& secret_hex);
  // Whether `signature` (64 bytes) signs `data` under the hex public key. False for a key or a
  // signature of the wrong length.
  static bool Verify(const std::string& data, const std::string& signature,
                     const std::string& public_hex);

  // Reads a key file of rrtool keygen: the value of its "public" or "secret" line.
  static std::string ReadKeyFile(const std::string& path, const char* which);
};

}  // namespace update
