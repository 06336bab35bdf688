/*
 * Picks the key phrase, with a valid environment value taking precedence over the built-in one,
 * and hashes it once into the number that callers share.
 */
#include "update/content_key.h"

#include <cstdlib>
#include <cstring>

#include "engine/base/log.h"
#include "update/crypto_tool.h"

#ifndef PKDB_KEY_PHRASE
#error "PKDB_KEY_PHRASE (the package databases' key phrase) must be defined by the build"
#endif

namespace update {
namespace {

constexpr std::size_t kPhraseLength = 14;
static_assert(sizeof(PKDB_KEY_PHRASE) - 1 == kPhraseLength, "the key phrase has 14 characters");

bool isValidPhrase(const char* text) {
  if (std::strlen(text) != kPhraseLength) return false;
  for (const char* p = text; *p; ++p) {
    // Bytes of 0x80 and above fail either way: as negative values where char is signed, as values
    // over 0x7E where it is not.
    if (*p < 0x20 || *p > 0x7E) return false;
  }
  return true;
}

unsigned int computeKey() {
  const char* phrase = PKDB_KEY_PHRASE;
  if (const char* env = std::getenv("GAME_PKDB_KEY_PHRASE")) {
    if (isValidPhrase(env)) {
      phrase = env;
    } else {
      engine::log("GAME_PKDB_KEY_PHRASE ignored: it must hold 14 printable ASCII characters");
    }
  }
  return CryptoTool::HashString(0, phrase);
}

}  // namespace

unsigned int PackContentKey() {
  // The static is initialised once even under concurrent first calls, so later environment changes
  // have no effect.
  static const unsigned int key = computeKey();
  return key;
}

}  // namespace update
