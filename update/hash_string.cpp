/*
 * Forwards text and hash type unchanged to the core, keeping no state.
 */
#include "update/hash_string.h"

#include "core/string_hash.h"

namespace update {

unsigned int hashString(const char* text, unsigned int hashType) {
  return core::hashString(text, hashType);
}

void initStringHashBuffer() {}

}  // namespace update
