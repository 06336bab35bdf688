/*
 * Converts between package database names and slot numbers by scanning one null-terminated name
 * table, with the first letter of a name deciding its slot.
 */
#include "update/packs_db.h"

namespace update {

const char* const packs_db[] = {"script.pkdb", "effect.pkdb", "ui.pkdb", "wmap.pkdb",
                                "icon.pkdb",   "media.pkdb",  nullptr};

int PackSlotOfLetter(char letter) {
  return (letter >= 'a' && letter < 'a' + kPackSlotCount) ? letter - 'a' : -1;
}

const char* PackDbNameOfSlot(int slot) {
  for (const char* const* name = packs_db; *name; ++name) {
    if (PackSlotOfLetter((*name)[0]) == slot) return *name;
  }
  return nullptr;
}

}  // namespace update
