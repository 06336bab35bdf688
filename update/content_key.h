// The content key of the package databases: CryptoTool::HashString(0, phrase) over the key
// phrase shared with whatever produces the databases. The phrase is the build setting
// PKDB_KEY_PHRASE, or the environment variable GAME_PKDB_KEY_PHRASE when that holds 14
// printable ASCII characters. The phrase is never logged.
#pragma once

namespace update {

// Computed on first use and kept for the life of the process; callable from any thread.
unsigned int PackContentKey();

}  // namespace update
