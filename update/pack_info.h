// Pack records of the pack version file: one record per downloadable pack.
//
// Records are plain fixed-size structs, copied by value and zeroed before use. Text fields are
// NUL-terminated in place; a longer value is cut to fit (63 characters in the 64-byte fields,
// 255 in `file`). The three extended records leave `version` at 0.
//
//   PackInfo          version | sub_dir[64] | md5[64] | size
//   CombinedPackInfo  PackInfo | start_version | end_version   (replaces singles start..end)
//   LevelPackInfo     PackInfo | level                         (needed from a player level on)
//   OBBPackInfo       PackInfo | id | file[256] | valid        (expansion database `id`)
//   DiffPackInfo      type | one of the above (0 single, 1 combined, 2 level, 3 expansion)
#pragma once

#include <cstddef>
#include <cstdint>

namespace update {

// Copies text into a fixed field, cut to capacity - 1 characters, always terminated.
void CopyPackText(char* field, std::size_t capacity, const char* text);

struct PackInfo {
  int32_t version;
  char sub_dir[64];
  char md5[64];
  int32_t size;
};

struct CombinedPackInfo : PackInfo {
  int32_t start_version;
  int32_t end_version;
};

struct LevelPackInfo : PackInfo {
  int32_t level;
};

struct OBBPackInfo : PackInfo {
  int32_t id;
  char file[256];
  bool valid;
};

struct DiffPackInfo {
  enum Type : int32_t { kPack = 0, kCombined = 1, kLevel = 2, kOBB = 3 };

  DiffPackInfo();
  explicit DiffPackInfo(const PackInfo& p);
  explicit DiffPackInfo(const CombinedPackInfo& p);
  explicit DiffPackInfo(const LevelPackInfo& p);
  explicit DiffPackInfo(const OBBPackInfo& p);

  // The common fields of whichever record is held.
  PackInfo& base();
  const PackInfo& base() const;

  int32_t type;
  union {
    PackInfo pack;
    CombinedPackInfo combined;
    LevelPackInfo level;
    OBBPackInfo obb;
  };
};

}  // namespace update
