// MemTool: allocation and release of the block a ResLoadInfo carries. Any thread.
#pragma once

#include "resource/res_load_info.h"

namespace resource {

class MemTool {
 public:
  // Clears data and size, then allocates length + 1 bytes (the extra byte is 0) and sets
  // size = length. A length of 0 or less is success with no block. False only when the
  // allocation fails (data stays null, size 0).
  static bool MallocResLoadInfo(ResLoadInfo& info, int length);

  // Type 4: releases the engine object and clears data. Otherwise, for a successful result with
  // a block, frees it and clears data and size. A failed result's block is left alone: a
  // failure never carries one that this side allocated.
  static void FreeResLoadInfo(ResLoadInfo& info);
};

}  // namespace resource
