/*
 * Allocates and frees the data block of a ResLoadInfo. The type decides the release: a
 * reference-counted engine object is released, while a malloc block is freed only for a
 * successful, non-empty result. Clearing data afterwards makes a repeated call harmless.
 */
#include "resource/mem_tool.h"

#include <cstdlib>

#include "engine/base/ref.h"

namespace resource {

bool MemTool::MallocResLoadInfo(ResLoadInfo& info, int length) {
  info.data = nullptr;
  info.size = 0;
  if (length <= 0) return true;
  auto* block = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(length) + 1));
  if (!block) return false;
  block[length] = 0;
  info.data = block;
  info.size = length;
  return true;
}

void MemTool::FreeResLoadInfo(ResLoadInfo& info) {
  if (info.type == kResLoadInfoRefType) {
    if (info.data) static_cast<engine::Ref*>(info.data)->release();
    info.data = nullptr;
    return;
  }
  if (info.status == kResLoadOk && info.size != 0) {
    std::free(info.data);
    info.data = nullptr;
    info.size = 0;
  }
}

}  // namespace resource
