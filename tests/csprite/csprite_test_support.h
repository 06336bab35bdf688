// Shared fixtures of the csprite tests: a headless director over a temporary asset directory,
// a running resource service and texture decoder, the csprite registry, a frame pump in the
// engine's order, and small csprite files built with the library's own writer.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "csprite/csprite_writer.h"
#include "csprite/res_csprite.h"
#include "csprite/res_csprite_manager.h"
#include "csprite/tex_decoder.h"
#include "engine/base/autorelease_pool.h"
#include "resource/res_service.h"
#include "resource/resource_protocol.h"
#include "tests/engine/renderer/picture_files.h"
#include "tests/support/headless_director.h"
#include "tests/support/temp_dir.h"

namespace cspritetest {

using Bytes = std::vector<std::uint8_t>;

// A resource target that records each call.
struct Target : resource::ResourceProtocol {
  void setResource(resource::ResObj* res, void*) override {
    calls.push_back(res ? res->GetState() : -1);
  }
  std::vector<int> calls;  // the state seen at each call
};

class Fixture {
 public:
  explicit Fixture(int width = 64, int height = 64)
      : headless(width, height, 0.016, assets.path()) {
    // A service an earlier test made on first use would be lost under this one.
    resource::ResService::destroyInstance();
    service = new resource::ResService();
    service->Start();
    decoder = csprite::TexDecoder::sharedTexDecoder();
    decoder->Start();
    registry = csprite::sharedResCspriteManger();
  }
  ~Fixture() {
    csprite::ResCspriteManager::releaseInstance();
    csprite::TexDecoder::releaseInstance();
    service->Stop();
    service->release();
  }

  bool ok() const { return headless.view() != nullptr; }

  // One frame of the per-frame updates, in the engine's order, ending like the director's
  // frame with the autorelease pool cleared.
  void Frame() {
    service->update(0.016f);
    registry->update(0.016f);
    decoder->update(0.016f);
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  // Frames until `done` holds; false after a generous bound.
  bool Pump(const std::function<bool()>& done, int max_ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    for (;;) {
      Frame();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void Write(const std::string& name, const Bytes& bytes) {
    testsupport::writeFile(assets.file(name), std::string(bytes.begin(), bytes.end()));
  }
  // Requests `name`, pumps until it has an outcome and returns it (retained by the caller's
  // reference: the test releases it when it wants it gone).
  csprite::ResCsprite* Load(const std::string& name, Target* target) {
    resource::ResObj* res = nullptr;
    registry->AsyncLoad(name.c_str(), resource::ResObj::Listner{target, nullptr}, &res);
    if (!res) return nullptr;
    res->retain();
    Pump([&] { return !target->calls.empty(); });
    return static_cast<csprite::ResCsprite*>(res);
  }

  testsupport::TempDir assets;
  testsupport::HeadlessDirector headless;
  resource::ResService* service = nullptr;
  csprite::TexDecoder* decoder = nullptr;
  csprite::ResCspriteManager* registry = nullptr;
};

// A w x h PNG of one colour.
inline Bytes SolidPng(int w, int h, picturefiles::Rgba c, int channels = 4) {
  return picturefiles::png(picturefiles::quadrants(w, h, c, c, c, c), w, h, channels);
}

// A frame record covering (x, y, w, h) of a picture of pw x ph pixels.
inline csprite::CspriteWriter::Frame FrameAt(int x, int y, int w, int h, int pw, int ph,
                                             std::uint32_t delay = 100, std::uint16_t image = 0) {
  csprite::CspriteWriter::Frame f;
  f.u = float(x) / float(pw);
  f.v = float(y) / float(ph);
  f.width = std::int16_t(w);
  f.height = std::int16_t(h);
  f.delay = delay;
  f.image = image;
  return f;
}

// A 16 x 4 picture of four 4 x 4 cells, red, green, blue, white, and an animation "walk" of
// those four cells at 100 ms each.
inline csprite::CspriteWriter FourCellFile() {
  using picturefiles::Rgba;
  const Rgba cells[4] = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  Bytes rgba(16 * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      const Rgba c = cells[x / 4];
      std::uint8_t* p = &rgba[(std::size_t(y) * 16 + x) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  csprite::CspriteWriter w;
  csprite::CspriteWriter::Image img;
  img.colour = picturefiles::png(rgba, 16, 4, 4);
  w.images.push_back(img);
  csprite::CspriteWriter::Sprite s;
  s.name = "walk";
  s.baseDelay = 100;
  for (int i = 0; i < 4; ++i) s.frames.push_back(FrameAt(i * 4, 0, 4, 4, 16, 4));
  w.sprites.push_back(s);
  return w;
}

}  // namespace cspritetest
