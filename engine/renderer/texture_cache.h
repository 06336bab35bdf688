// TextureCache: textures loaded by name, shared while someone uses them. Keys are full paths
// (FileUtils::fullPathForFilename, a leading "assets/" dropped); the pictures come through the
// plain data read, never through the patch store. Any picture type Image reads is accepted,
// recognised by its bytes. The director owns the one cache and empties it before its GL
// context goes.
//
// Asynchronous loading (addImageAsync): the file is read and decoded on the cache's worker
// thread; the texture is made on the main thread in the cache's per-frame pump (scheduled at
// system priority on the director's scheduler with the first request), which then calls the
// request's callback with the texture, or with null when the picture could not be read or
// decoded. A callback always runs on a later frame, never inside addImageAsync, also when the
// texture is cached already. Several requests for one name share one decode. A cancelled
// request's callback is never called.
//
// Threads: everything here is main-thread only except the worker, which touches only the
// queue of names to load and the list of decoded pictures, both under `mutex_`, and reads
// files through FileUtils::getData (safe on workers).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace engine {

class Image;
class Ref;
class Scheduler;
class Texture2D;

class TextureCache {
 public:
  using AsyncCallback = std::function<void(Texture2D* texture)>;

  TextureCache();
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The cached texture or a newly loaded one; null (logged) when the picture cannot be read.
  Texture2D* addImage(const std::string& name);
  Texture2D* getTextureForKey(const std::string& name) const;
  // Drops textures only the cache holds.
  void removeUnusedTextures();
  void removeAllTextures();
  std::size_t size() const { return textures_.size(); }

  // Starts loading `name` on the worker; returns the request's id (> 0) for cancelAsync.
  unsigned int addImageAsync(const std::string& name, AsyncCallback callback);
  void cancelAsync(unsigned int request_id);
  // Cancels every request and waits for the worker to finish the picture it is decoding.
  void stopAsync();
  // Requests whose callbacks have not run yet.
  std::size_t pendingAsyncCount() const { return waiters_.size(); }
  // The per-frame pump: turns finished decodes into textures and runs the callbacks that are
  // due. Scheduled by the first addImageAsync; callable by hand (tests).
  void pumpAsync();

 private:
  struct Decoded {
    std::string key;
    Image* image;  // owned; null when reading or decoding failed
  };
  struct Waiter {
    unsigned int id;
    std::string key;
    AsyncCallback callback;
  };
  void startWorker();
  void workerLoop();
  void enqueue(const std::string& key);

  std::map<std::string, Texture2D*> textures_;

  // Main thread (the one that made the cache; checked in debug builds).
  std::thread::id owner_;
  std::vector<Waiter> waiters_;
  std::set<std::string> loading_;  // keys queued or being decoded
  unsigned int next_request_id_ = 0;
  Scheduler* scheduler_ = nullptr;  // where the pump is scheduled
  Ref* pump_target_ = nullptr;      // the scheduler's handle for the pump

  // Shared with the worker, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> todo_;
  std::vector<Decoded> done_;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace engine
