// The package databases, one per top-level game directory. Holders of open package databases
// keep them in kPackSlotCount slots indexed by the first letter of the database name minus 'a'
// (script in 's', effect in 'e', ui in 'u', wmap in 'w', icon in 'i', media in 'm'); a row
// belongs to the database whose letter is the first letter of its file_name.
#pragma once

namespace update {

constexpr int kPackSlotCount = 24;  // letters 'a'..'x'

// "script.pkdb", "effect.pkdb", "ui.pkdb", "wmap.pkdb", "icon.pkdb", "media.pkdb", then null.
extern const char* const packs_db[];

// Slot of a letter: letter - 'a' for 'a'..'x', -1 otherwise.
int PackSlotOfLetter(char letter);
// The name in packs_db whose slot is `slot`, or null when no package database uses it.
const char* PackDbNameOfSlot(int slot);

}  // namespace update
