/*
 * Keeps one map, made on first use, from names to frames; each entry owns one reference, taken on
 * adding and released when the entry is replaced or removed.
 */
#include "engine/renderer/sprite_frame_cache.h"

#include "engine/renderer/sprite_frame.h"

namespace engine {
namespace {
SpriteFrameCache* g_cache = nullptr;
}

SpriteFrameCache* SpriteFrameCache::getInstance() {
  if (!g_cache) g_cache = new SpriteFrameCache;
  return g_cache;
}

void SpriteFrameCache::destroyInstance() {
  delete g_cache;
  g_cache = nullptr;
}

SpriteFrameCache::~SpriteFrameCache() { removeSpriteFrames(); }

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
  if (!frame) return;
  // Taken before the old entry is released, so adding the same frame again under its name cannot
  // destroy it in between.
  frame->retain();
  auto it = frames_.find(name);
  if (it != frames_.end()) {
    it->second->release();
    it->second = frame;
  } else {
    frames_.emplace(name, frame);
  }
}

// The caller gets no reference of its own and must retain the frame to use it past the entry's
// removal.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
  auto it = frames_.find(name);
  return it == frames_.end() ? nullptr : it->second;
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
  auto it = frames_.find(name);
  if (it == frames_.end()) return;
  it->second->release();
  frames_.erase(it);
}

void SpriteFrameCache::removeUnusedSpriteFrames() {
  for (auto it = frames_.begin(); it != frames_.end();) {
    // A count of 1 is the map's own reference.
    if (it->second->getReferenceCount() == 1) {
      it->second->release();
      it = frames_.erase(it);
    } else {
      ++it;
    }
  }
}

void SpriteFrameCache::removeSpriteFrames() {
  for (auto& kv : frames_) kv.second->release();
  frames_.clear();
}

}  // namespace engine
