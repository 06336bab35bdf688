// SpriteFrameCache: sprite frames by name, shared by every sprite that shows them. The frames
// are retained while cached. The director empties the cache when it tears down, before its GL
// context goes. Main thread only.
#pragma once

#include <string>
#include <unordered_map>

namespace engine {

class SpriteFrame;

class SpriteFrameCache {
 public:
  static SpriteFrameCache* getInstance();
  static void destroyInstance();

  // Stores the frame under the name, replacing an older one; null frames are refused.
  void addSpriteFrame(SpriteFrame* frame, const std::string& name);
  SpriteFrame* getSpriteFrameByName(const std::string& name) const;
  void removeSpriteFrameByName(const std::string& name);
  // Drops the frames only the cache holds.
  void removeUnusedSpriteFrames();
  void removeSpriteFrames();
  std::size_t size() const { return frames_.size(); }

 private:
  SpriteFrameCache() = default;
  ~SpriteFrameCache();

  std::unordered_map<std::string, SpriteFrame*> frames_;
};

}  // namespace engine
