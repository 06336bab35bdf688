/*
 * Makes Ed25519 key pairs, signs data and checks signatures through libsodium, with keys as hex
 * text and signatures as raw bytes. Text from ReadKeyFile can go straight to Sign or Verify, which
 * decode it with FromHex before any cryptography. Failures come back as false or an empty string.
 */
#include "update/version_signature.h"

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace update {

namespace {

bool Ready() { return sodium_init() >= 0; }

std::string ToHex(const unsigned char* bytes, std::size_t n) {
  std::string hex(n * 2 + 1, '\0');
  // sodium_bin2hex also writes a terminating zero, so 32 bytes need room for 65 characters; the
  // resize then leaves 64.
  sodium_bin2hex(&hex[0], hex.size(), bytes, n);
  hex.resize(n * 2);
  return hex;
}

// Exactly `n` bytes from hex text, or false.
bool FromHex(const std::string& hex, unsigned char* out, std::size_t n) {
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium_hex2bin stops at a non-hex character and still returns 0. With 64
  // digits and a newline, len is 32 but end falls one short, so the key is refused.
  return sodium_hex2bin(out, n, hex.data(), hex.size(), nullptr, &len, &end) == 0 && len == n &&
         end == hex.data() + hex.size();
}

}  // namespace

bool VersionSignature::MakeKeyPair(std::string& public_hex, std::string& secret_hex) {
  if (!Ready()) return false;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  public_hex = ToHex(pk, sizeof pk);
  secret_hex = ToHex(sk, sizeof sk);
  sodium_memzero(sk, sizeof sk);
  return true;
}

std::string VersionSignature::Sign(const std::string& data, const std::string& secret_hex) {
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  if (!Ready() || !FromHex(secret_hex, sk, sizeof sk)) return std::string();
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), sk);
  sodium_memzero(sk, sizeof sk);
  return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
}

bool VersionSignature::Verify(const std::string& data, const std::string& signature,
                              const std::string& public_hex) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  // The verify call takes no signature length and reads 64 bytes, so the size is checked first.
  if (!Ready() || signature.size() != crypto_sign_BYTES || !FromHex(public_hex, pk, sizeof pk)) {
    return false;
  }
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), pk) == 0;
}

std::string VersionSignature::ReadKeyFile(const std::string& path, const char* which) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name, value;
    // The first matching line with a value wins; splitting on whitespace also drops a trailing
    // carriage return.
    if (words >> name >> value && name == which) return value;
  }
  return std::string();
}

}  // namespace update
