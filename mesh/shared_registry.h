// SharedRegistry: what the mesh and skeleton registries have in common: one registry per
// process for one resource kind, created on first use, reported when a second one is made (the
// newer becomes the shared one), and a Create that builds the kind's object. Main thread only.
#pragma once

#include "engine/base/log.h"
#include "resource/res_obj_manager.h"

namespace mesh {

template <class Self, class Kind>
class SharedRegistry : public resource::ResObjManager {
 public:
  resource::ResObj* Create(const char* name, unsigned handle) override {
    auto* res = new Kind(name, this);
    res->SetHandle(handle);
    AddResource(res);
    return res;
  }
  Kind* GetKind(const char* name) { return static_cast<Kind*>(GetByName(name)); }

  static Self* shared() {
    if (!slot()) new Self();
    return instance();
  }
  static bool hasInstance() { return slot() != nullptr; }
  // Destroys the shared registry with every object it holds.
  static void releaseInstance() {
    if (slot()) slot()->release();
  }

 protected:
  // `tag` begins the line "<tag>:Attempted to allocate a second instance of a singleton."
  explicit SharedRegistry(const char* tag) {
    if (slot()) engine::log("%s:Attempted to allocate a second instance of a singleton.", tag);
    // Kept as the base: the derived part does not exist yet while this constructor runs.
    slot() = this;
  }
  ~SharedRegistry() override {
    DestroyAll();
    if (slot() == this) slot() = nullptr;
  }

 private:
  static SharedRegistry*& slot() {
    static SharedRegistry* p = nullptr;
    return p;
  }
  static Self* instance() { return static_cast<Self*>(slot()); }
};

}  // namespace mesh
