// Shared fixtures of the resource tests: a test kind with counters, its registry, a recording
// resource target, a recording load listener, a settable engine clock, and a running service
// over a temporary asset directory.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/platform/file_utils.h"
#include "resource/i_resource_load_listner.h"
#include "resource/res_obj.h"
#include "resource/res_obj_manager.h"
#include "resource/res_service.h"
#include "resource/resource_protocol.h"
#include "tests/support/temp_dir.h"

namespace resourcetest {

// What happened to test objects, kept outside them so it survives their destruction.
struct Journal {
  int presents = 0;
  int present_asyncs = 0;
  int aborts = 0;
  std::vector<bool> depresents;  // the force argument of each DepresentImpl
  std::vector<std::string> destroyed;
  std::vector<std::uint32_t> destroyed_sizes;  // data size at destruction
};

class TestRes : public resource::ResObj {
 public:
  TestRes(const char* name, resource::ResObjManager* registry, Journal* journal)
      : ResObj(name, registry), journal_(journal) {}
  ~TestRes() override {
    journal_->destroyed.push_back(GetName());
    journal_->destroyed_sizes.push_back(GetData().size());
  }
  void PresentImpl() override { ++journal_->presents; }
  void DepresentImpl(bool force) override { journal_->depresents.push_back(force); }
  void PresentImplAsync() override {
    ++journal_->present_asyncs;
    if (finish_at_once) SetPresentAsync(false);
  }
  void AbortPresentImpl() override { ++journal_->aborts; }

  bool finish_at_once = false;

 private:
  Journal* journal_;
};

class TestRegistry : public resource::ResObjManager {
 public:
  ~TestRegistry() override { DestroyAll(); }
  resource::ResObj* Create(const char* name, unsigned handle) override {
    auto* res = new TestRes(name, this, &journal);
    res->SetHandle(handle);
    res->SetPresentAsync(present_async);
    AddResource(res);
    return res;
  }
  TestRes* Get(const char* name) { return static_cast<TestRes*>(GetByName(name)); }

  Journal journal;
  bool present_async = false;
};

struct RecordingTarget : resource::ResourceProtocol {
  struct Call {
    resource::ResObj* res;
    void* user;
    int state;
  };
  void setResource(resource::ResObj* res, void* user) override {
    calls.push_back({res, user, res->GetState()});
    if (order) order->push_back(tag);
  }
  std::vector<Call> calls;
  std::vector<int>* order = nullptr;
  int tag = 0;
};

// A load listener that records its outcome into a shared log and copies the bytes.
struct Outcome {
  unsigned request_id = 0;
  int status = -1;
  int type = -1;
  std::string bytes;
  const void* data = nullptr;
  int size = 0;
  bool terminated = false;  // a zero byte followed the block when it was delivered
  int tag = 0;
};
struct ListenerLog {
  std::vector<Outcome> completed;
  std::vector<int> freed;  // tags, in order of Free()
};

class RecordingListener : public resource::IResourceLoadListner {
 public:
  RecordingListener(ListenerLog* log, int tag) : log_(log), tag_(tag) {}
  void OperationCompleted(unsigned requestId, resource::ResLoadInfo& info) override {
    Outcome o;
    o.request_id = requestId;
    o.status = info.status;
    o.type = info.type;
    o.data = info.data;
    o.size = info.size;
    if (info.data && info.size > 0) {
      o.bytes.assign(static_cast<const char*>(info.data), info.size);
      o.terminated = static_cast<const char*>(info.data)[info.size] == 0;
    }
    o.tag = tag_;
    log_->completed.push_back(o);
  }
  void Free() override {
    log_->freed.push_back(tag_);
    delete this;
  }

 private:
  ListenerLog* log_;
  int tag_;
};

// The engine clock seen by the registries, set by the test.
inline unsigned& FakeNow() {
  static unsigned now = 0;
  return now;
}
inline unsigned FakeClock() { return FakeNow(); }

// A started service reading from a temporary asset directory, with the clock faked. Each
// test gets a fresh service; it is stopped and dropped at the end.
class ServiceFixture {
 public:
  ServiceFixture() {
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets.path());
    engine::FileUtils::getInstance()->setWritablePath(writable.path());
    resource::ResObjManager::SetClock(&FakeClock);
    FakeNow() = 1000;
    service = new resource::ResService();
    service->Start();
  }
  ~ServiceFixture() {
    // The fixture owns its service even when a test made another one the singleton.
    service->Stop();
    service->release();
    resource::ResObjManager::SetClock(nullptr);
    engine::FileUtils::getInstance()->setUseDB(false);
  }

  // Runs frames (service first, then the registry, as the engine orders them) until `done`
  // holds; false when it still does not after a generous bound.
  bool PumpUntil(const std::function<bool()>& done, resource::ResObjManager* registry = nullptr,
                 int max_ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    for (;;) {
      service->update(0.016f);
      if (registry) registry->update(0.016f);
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void Frames(int n, resource::ResObjManager* registry = nullptr) {
    for (int i = 0; i < n; ++i) {
      service->update(0.016f);
      if (registry) registry->update(0.016f);
    }
  }

  testsupport::TempDir assets;
  testsupport::TempDir writable;
  resource::ResService* service = nullptr;
};

}  // namespace resourcetest
