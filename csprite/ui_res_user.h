// UIResUser: what every GUI image shares. It requests a csprite resource, picks one frame of
// it (the first frame of the animation named by the image name, or of the first animation),
// hands the frame to the owning sprite class (OnTextureFinish), runs the callbacks that waited
// for the picture and lets the owner notify a script function once.
//
// A resource already ready or failed is applied at once, inside the request; otherwise it
// arrives through the registry's update. Changing the resource first cancels and releases the
// previous one and drops the previous notify handle. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/cry_stack_string.h"
#include "resource/resource_protocol.h"

namespace engine {
class Data;
class SpriteFrame;
}  // namespace engine

namespace csprite {

class ResCsprite;

// The create operations of the UI sprite classes: a new T, its node set-up, then `init` on it;
// autoreleased, or null (and destroyed) when a step fails.
template <class T, class F>
T* createUISprite(F&& init) {
  T* s = new T();
  if (!s->init() || !init(s)) {
    s->release();
    return nullptr;
  }
  s->autorelease();
  return s;
}

class UIResUser : public resource::ResourceProtocol {
 public:
  static constexpr int kPriority = 7;

  void setResource(resource::ResObj* res, void* userData) override;
  ~UIResUser() override;
  // Applies the frame (null: no picture) to the owning sprite.
  virtual void OnTextureFinish(engine::SpriteFrame* frame) = 0;
  // Stores the name; on a ready resource the frame is picked and applied again at once.
  virtual void setImageName(const char* name);
  virtual void scriptNotify(bool /*success*/) {}

  // Takes over `notifyHandle` (a script function handle, 0 for none). Returns true.
  bool initWithResCspriteLoader(const char* resName, const char* imageName, int notifyHandle);
  bool initWithResFile(const char* resName) { return initWithResCspriteLoader(resName, "", 0); }
  // Presents bytes already in memory under `name`; the picture is freed as soon as nobody
  // holds it.
  bool initWithData(const engine::Data* data, const char* name);

  const char* getImageName() const { return image_name_.c_str(); }
  std::string getResName() const;
  void setResName(const char*) {}
  void useResAnchor(bool use) { use_res_anchor_ = use; }
  bool isSourceLoaded() const { return source_loaded_; }
  ResCsprite* getResCsprite() const { return res_; }
  int getNotifyHandle() const { return notify_handle_; }

  // Runs now when the picture is applied already, else once it is.
  void registerUserCallback(std::function<void()> callback);
  void onUISourceLoaded();
  // Cancels the pending request, releases the resource and the notify handle.
  void clear();

 protected:
  // Releases the notify handle with the script engine.
  void releaseNotifyHandle();
  // The frame the resource offers for the image name (none unless ready).
  engine::SpriteFrame* pickFrame(resource::ResObj* res) const;

  bool source_loaded_ = false;
  std::vector<std::function<void()>> callbacks_;
  core::CryStackStringT<char, 256> image_name_;
  ResCsprite* res_ = nullptr;  // one reference
  unsigned request_id_ = 0;
  int notify_handle_ = 0;
  bool use_res_anchor_ = false;
};

}  // namespace csprite
