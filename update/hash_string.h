// hashString: the archive string hash with lower-case folding. Hash types 0, 1 and 2 give the
// PathHashInfo triple of a game path; type 0 is also the name hash of every name-keyed table of
// the program (resources, layout controls, styles, properties, particle keywords...).
//
// Only 'A'..'Z' are folded (to 'a'..'z'); '\\' and '/' stay distinct and bytes 0x80..0xFF are
// used as they are. Callable from any thread; no allocation. The hash itself lives in the
// application core (core/string_hash.h); this is the patch store's name for it.
#pragma once

namespace update {

// Valid hash types are 0..4 (the five rows of the crypt table); any other type yields 0.
// A null text hashes like the empty text.
unsigned int hashString(const char* text, unsigned int hashType);

// The table behind hashString is built at compile time; kept for callers that prepare it
// explicitly at start-up. Does nothing.
void initStringHashBuffer();

}  // namespace update
