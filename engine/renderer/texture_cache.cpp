#include "engine/renderer/texture_cache.h"

#include <cassert>

#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/base/ref.h"
#include "engine/base/scheduler.h"
#include "engine/platform/file_utils.h"
#include "engine/renderer/image.h"
#include "engine/renderer/texture2d.h"

namespace engine {
namespace {

// "assets/x.png" and "x.png" name the same packaged picture; both map to one key.
std::string keyFor(const std::string& name) {
  static const std::string kPrefix = "assets/";
  // A name shorter than the prefix simply compares unequal. One prefix is dropped, so
  // "assets/assets/x.png" is looked up as "assets/x.png".
  if (name.compare(0, kPrefix.size(), kPrefix) == 0) {
    return FileUtils::getInstance()->fullPathForFilename(name.substr(kPrefix.size()));
  }
  return FileUtils::getInstance()->fullPathForFilename(name);
}

// The scheduler keys updates by a Ref; the pump has no other use for one.
class PumpTarget : public Ref {};

}  // namespace

TextureCache::TextureCache() : owner_(std::this_thread::get_id()) {}

TextureCache::~TextureCache() {
  // The worker uses this object's members, and destroying a std::thread that is still joinable
  // ends the process, so it is joined first.
  stopAsync();
  if (pump_target_) {
    // The scheduled lambda captures this, so it has to be gone before the cache is.
    if (Scheduler::isAlive(scheduler_)) scheduler_->unscheduleUpdate(pump_target_);
    pump_target_->release();
  }
  removeAllTextures();
}

Texture2D* TextureCache::addImage(const std::string& name) {
  assert(std::this_thread::get_id() == owner_ && "TextureCache used off the main thread");
  std::string key = keyFor(name);
  auto it = textures_.find(key);
  if (it != textures_.end()) return it->second;
  Image image;
  if (!image.initWithImageFile(key)) return nullptr;
  Texture2D* tex = Texture2D::createWithImage(&image);
  if (!tex) return nullptr;
  // The new texture is autoreleased; this reference is what keeps it in the map. Callers get a
  // borrowed pointer.
  tex->retain();
  textures_[key] = tex;
  return tex;
}

Texture2D* TextureCache::getTextureForKey(const std::string& name) const {
  auto it = textures_.find(keyFor(name));
  return it == textures_.end() ? nullptr : it->second;
}

void TextureCache::removeUnusedTextures() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    // A count of 1 is the reference taken when the texture was stored.
    if (it->second->getReferenceCount() == 1) {
      it->second->release();
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

void TextureCache::removeAllTextures() {
  for (auto& kv : textures_) kv.second->release();
  textures_.clear();
}

// ---- asynchronous loading ----

unsigned int TextureCache::addImageAsync(const std::string& name, AsyncCallback callback) {
  assert(std::this_thread::get_id() == owner_ && "TextureCache used off the main thread");
  const std::string key = keyFor(name);
  const unsigned int id = ++next_request_id_;
  // The waiter is stored even when the texture is already cached, so delivery still happens in the
  // pump.
  waiters_.push_back(Waiter{id, key, std::move(callback)});
  if (!textures_.count(key)) enqueue(key);
  if (!pump_target_) {
    scheduler_ = Director::getInstance()->getScheduler();
    pump_target_ = new PumpTarget;
    scheduler_->scheduleUpdate(pump_target_, Scheduler::kPrioritySystem, false,
                               [this](float) { pumpAsync(); });
  }
  return id;
}

void TextureCache::enqueue(const std::string& key) {
  if (!loading_.insert(key).second) return;  // already on its way
  startWorker();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    todo_.push_back(key);
  }
  wake_.notify_one();
}

void TextureCache::cancelAsync(unsigned int request_id) {
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
    if (it->id == request_id) {
      // Only the waiter goes: a decode already queued continues, and the pump still caches its
      // texture.
      waiters_.erase(it);
      return;
    }
  }
}

void TextureCache::startWorker() {
  if (worker_.joinable()) return;
  // stop_ is still true after stopAsync, and a new worker would return at once. No worker runs
  // here, so no lock is needed.
  stop_ = false;
  worker_ = std::thread([this] { workerLoop(); });
}

void TextureCache::workerLoop() {
  for (;;) {
    std::string key;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate covers spurious wakeups and a notify sent before the wait began. Stopping
      // wins over keys still queued.
      wake_.wait(lock, [this] { return stop_ || !todo_.empty(); });
      if (stop_) return;
      key = std::move(todo_.front());
      todo_.pop_front();
    }
    // Decoding runs without the mutex, so the main thread can queue and pump meanwhile.
    auto* image = new Image;
    if (!image->initWithImageFile(key)) {
      image->release();
      image = nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A failed picture is reported too, as null; otherwise its key would stay in loading_ and its
    // waiters would never be answered.
    done_.push_back(Decoded{std::move(key), image});
  }
}

void TextureCache::stopAsync() {
  if (worker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex so that the worker cannot miss the notify between testing the
      // predicate and going to sleep.
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }
  // The worker has been joined, so the shared lists are cleared without the lock.
  for (Decoded& d : done_)
    if (d.image) d.image->release();
  done_.clear();
  todo_.clear();
  loading_.clear();
  waiters_.clear();
}

void TextureCache::pumpAsync() {
  assert(std::this_thread::get_id() == owner_ && "TextureCache pumped off the main thread");
  std::vector<Decoded> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping keeps the lock short; the uploads below run without it.
    finished.swap(done_);
  }
  std::set<std::string> failed;
  for (Decoded& d : finished) {
    loading_.erase(d.key);
    // addImage may have loaded the same key during the decode; the texture already in the map is
    // then kept and this picture dropped.
    if (d.image && !textures_.count(d.key)) {
      if (Texture2D* tex = Texture2D::createWithImage(d.image)) {
        tex->retain();
        textures_[d.key] = tex;
      }
    }
    if (d.image) d.image->release();
    if (!textures_.count(d.key)) {
      log("TextureCache: cannot load %s", d.key.c_str());
      failed.insert(d.key);
    }
  }
  if (waiters_.empty()) return;
  // Take every request that is due out of the list before calling anyone: a callback may add
  // or cancel requests, or empty the cache, so each texture is held until its call returns.
  struct Due {
    AsyncCallback callback;
    Texture2D* texture;
  };
  std::vector<Due> due;
  std::vector<Waiter> keep;
  for (Waiter& w : waiters_) {
    auto it = textures_.find(w.key);
    if (it != textures_.end()) {
      it->second->retain();
      due.push_back(Due{std::move(w.callback), it->second});
    } else if (failed.count(w.key)) {
      due.push_back(Due{std::move(w.callback), nullptr});
    } else {
      // Still loading, or its texture left the cache before it was delivered: load again.
      if (!loading_.count(w.key)) enqueue(w.key);
      keep.push_back(std::move(w));
    }
  }
  // Requests made by the callbacks below land in the new list and wait for a later pump.
  waiters_.swap(keep);
  for (Due& d : due) {
    if (d.callback) d.callback(d.texture);
    if (d.texture) d.texture->release();
  }
}

}  // namespace engine
