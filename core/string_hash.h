// hashString: the archive string hash, lower-case folding by default. Hash types 0, 1 and 2
// give the path triple that keys every game file in the patch store; type 0 is also the name
// hash of every name-keyed table of the program (resources, layout controls, styles,
// properties, particle keywords...).
//
// By default only 'A'..'Z' are folded (to 'a'..'z'); '\\' and '/' stay distinct and bytes
// 0x80..0xFF are used as they are. Callable from any thread; no allocation.
#pragma once

#include <cstdint>

namespace core {

// Which letters the hash folds before it mixes a byte in: kLower folds 'A'..'Z' to 'a'..'z'
// (every name-keyed table and the path triple), kUpper folds 'a'..'z' to 'A'..'Z' (the patch
// store's key hash). Bytes outside those ranges are used as they are either way.
enum class HashFold { kLower, kUpper };

// Valid hash types are 0..4 (the five rows of the crypt table); any other type yields 0.
// A null text hashes like the empty text.
std::uint32_t hashString(const char* text, unsigned hashType, HashFold fold = HashFold::kLower);

}  // namespace core
