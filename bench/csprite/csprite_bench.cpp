// Sprite resources against their peers, in one run:
//   - TexDecoder decoding a 1024 x 1024 RGBA PNG at priority 4 (to RGBA4444), submit to
//     hand-back, beside a bare libpng decode followed by the same 16-bit conversion loop;
//   - a csprite of 200 frames on two 1024 x 1024 atlases from request to ready through the
//     resource service, the decoder and GL texture creation (headless Mesa), and each of the
//     three phases alone: the read, the decode of both atlases, the two textures;
//   - ResSpriteAnimate::step over 10,000 running animations (uniform and custom timing)
//     beside the engine's Animate stepping the same sprites.
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_buffer.h"
#include "csprite/csprite_file.h"
#include "csprite/csprite_writer.h"
#include "csprite/res_csprite.h"
#include "csprite/res_csprite_manager.h"
#include "csprite/res_sprite_animate.h"
#include "csprite/tex_decoder.h"
#include "engine/action/animate.h"
#include "engine/base/autorelease_pool.h"
#include "engine/base/director.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/image.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/animation.h"
#include "engine/scene/sprite.h"
#include "resource/i_resource_load_listner.h"
#include "resource/res_load_info.h"
#include "resource/res_service.h"
#include "resource/resource_protocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 1024 x 1024 RGBA picture with gradients and noise, so that it compresses like artwork.
Bytes ArtPng(int side, unsigned seed) {
  std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
  unsigned r = seed;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // Unsigned overflow wraps, so a given seed produces the same picture on each run. The noise
      // below is taken from bits 16 and up of the state.
      r = r * 1103515245u + 12345u;
      std::uint8_t* p = &px[(std::size_t(y) * side + x) * 4];
      // With a side of 1024, x / 4 covers 0 to 255 and the noise adds up to 7, so the cast wraps
      // near the right edge: 255 + 7 = 262 is stored as 6.
      p[0] = std::uint8_t(x / 4 + ((r >> 16) & 7));
      p[1] = std::uint8_t(y / 4);
      p[2] = std::uint8_t((x + y) / 8 + ((r >> 20) & 3));
      // Squares of 64 pixels alternate between opaque and an alpha of 128 to 191: pixel (0, 0) is
      // translucent, pixel (64, 0) is 255.
      p[3] = std::uint8_t(((x / 64 + y / 64) & 1) ? 255 : 128 + ((r >> 24) & 63));
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = unsigned(side);
  image.height = unsigned(side);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng stores no image and reports the needed byte count in size; the
  // second call, with the same arguments, fills a buffer of that length.
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Encodes the picture on the first call and keeps it for the life of the process. Both
// single-image decode benchmarks fetch it before their loops, so they decode identical bytes and
// the encoding is not timed.
const Bytes& OnePng() {
  static const Bytes png = ArtPng(1024, 1);
  return png;
}

// Receives one decode result. Success is kept apart from completion, so a failed decode still ends
// the caller's wait and is then reported. The flags are plain bools, so the wait relies on the
// callback arriving inside update() on the polling thread.
struct Done : csprite::DecodeProtocol {
  void setDecodeData(std::vector<csprite::TextureDecoderResult>& r, bool all) override {
    // The pixel format is checked too: a result left at 32 bits per pixel would not be comparable
    // with the bare loop, which includes the 16-bit conversion.
    ok = all && !r.empty() &&
         static_cast<engine::Image*>(r[0].data)->getPixelFormat() == engine::PixelFormat::kRGBA4444;
    done = true;
  }
  bool done = false, ok = false;
};

// Each iteration submits one PNG and pumps update() until the hand-back. This benchmark is
// registered ahead of those using the scene, because it releases the shared decoder at its end,
// while the scene starts that decoder just once, in its constructor.
void BM_TexDecoderPriority4(benchmark::State& state) {
  csprite::TexDecoder* decoder = csprite::TexDecoder::sharedTexDecoder();
  decoder->Start();
  const Bytes& png = OnePng();
  for (auto _ : state) {
    // The decoder is given a pointer to this local, so it has to stay in scope until the wait loop
    // has seen the callback.
    Done d;
    decoder->DecodeOneTextureAsync("bench", png.data(), int(png.size()), nullptr, 0, &d, 4);
    while (!d.done) decoder->update(0.0f);
    if (!d.ok) state.SkipWithError("decode failed");
  }
  csprite::TexDecoder::releaseInstance();
}
// Real time is reported because an iteration is a wait for the hand-back; the CPU time of the
// calling thread would not describe it.
BENCHMARK(BM_TexDecoderPriority4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareLibpngAndConversion(benchmark::State& state) {
  const Bytes& png = OnePng();
  // Both buffers live outside the loop, so after the first iteration the resizes allocate nothing
  // and the timing covers decoding and conversion.
  std::vector<std::uint8_t> rgba, out;
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    // The format has to be set between the two read calls: beginning the read fills it in from the
    // PNG header, while PNG_IMAGE_SIZE and the finishing call use it to size and convert the
    // output.
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
    const std::size_t n = std::size_t(image.width) * image.height;
    out.resize(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = &rgba[i * 4];
      // Keeps the high four bits of each channel, red in the top nibble and alpha in the lowest:
      // bytes 12 34 56 78 (hex) become 1357.
      const std::uint16_t v =
          std::uint16_t((p[0] & 0xF0) << 8 | (p[1] & 0xF0) << 4 | (p[2] & 0xF0) | p[3] >> 4);
      std::memcpy(&out[i * 2], &v, 2);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BareLibpngAndConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- a csprite of 200 frames on two atlases ----

struct Scene {
  std::string dir;
  engine::GLView* view = nullptr;
  resource::ResService* service = nullptr;
  // The complete csprite as written to disk, kept in memory so that the decode phase can point
  // straight at the atlases without reading the file.
  Bytes file;

  Scene() {
    char tmpl[] = "/tmp/rrbench.XXXXXX";
    dir = mkdtemp(tmpl);
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(dir);
    engine::Director* director = engine::Director::getInstance();
    view = engine::GLView::createWithRect("bench", engine::Rect(0, 0, 64, 64));
    // Creating the view can fail where no GL context is available. Construction still goes on,
    // since the read and decode phases need no view; benchmarks that do need one test it and skip.
    if (view) director->setOpenGLView(view);
    service = new resource::ResService();
    service->Start();
    csprite::TexDecoder::sharedTexDecoder()->Start();
    csprite::CspriteWriter w;
    for (unsigned a = 0; a < 2; ++a) {
      csprite::CspriteWriter::Image img;
      img.colour = ArtPng(1024, a + 2);
      w.images.push_back(img);
    }
    // 200 frames of 100 x 100 in 10 animations of 20, spread over both atlases.
    for (int s = 0; s < 10; ++s) {
      csprite::CspriteWriter::Sprite sp;
      sp.name = "anim" + std::to_string(s);
      for (int f = 0; f < 20; ++f) {
        const int k = s * 20 + f;
        csprite::CspriteWriter::Frame fr;
        // Frames fill a 10 by 10 grid of 100-pixel cells, 1000 of the 1024 pixels each way, and
        // then move to the next atlas. Frame k = 137 (animation 6, frame 17) lies in column 7, row
        // 3 of atlas 1, so u = 700 / 1024 and v = 300 / 1024.
        fr.u = float((k % 10) * 100) / 1024.0f;
        fr.v = float(((k / 10) % 10) * 100) / 1024.0f;
        fr.width = fr.height = 100;
        fr.image = std::uint16_t(k / 100);
        sp.frames.push_back(fr);
      }
      w.sprites.push_back(sp);
    }
    file = w.write();
    std::FILE* f = std::fopen((dir + "/hero.csprite").c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  ~Scene() {
    csprite::ResCspriteManager::releaseInstance();
    csprite::TexDecoder::releaseInstance();
    service->Stop();
    service->release();
    engine::Director::destroyInstance();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // One turn of a main loop. The pool is cleared last, so objects autoreleased during the three
  // updates survive until all three have run.
  void Frame() {
    service->update(0.016f);
    csprite::sharedResCspriteManger()->update(0.016f);
    csprite::TexDecoder::sharedTexDecoder()->update(0.016f);
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
  }
};

// Builds the scene on first use and shares it from then on. Callers fetch it ahead of their timed
// loops, which keeps the atlas encoding and service start-up out of the results.
Scene& TheScene() {
  static Scene* s = new Scene();
  return *s;
}

// Records just that the load has ended, not whether it succeeded, so the request benchmark checks
// the resource state afterwards.
struct Arrived : resource::ResourceProtocol {
  void setResource(resource::ResObj*, void*) override { done = true; }
  bool done = false;
};

void BM_CspriteRequestToReady(benchmark::State& state) {
  Scene& sc = TheScene();
  if (!sc.view) return state.SkipWithError("no GL context");
  for (auto _ : state) {
    Arrived a;
    resource::ResObj* res = nullptr;
    csprite::sharedResCspriteManger()->AsyncLoad("hero.csprite",
                                                 resource::ResObj::Listner{&a, nullptr}, &res);
    while (!a.done) sc.Frame();
    if (res->GetState() != csprite::ResCsprite::kReady) state.SkipWithError("not ready");
    state.PauseTiming();
    // Drops the loaded resource and runs one more frame, untimed, so that the next iteration makes
    // a new load instead of finding this one still held.
    csprite::sharedResCspriteManger()->Remove("hero.csprite");
    sc.Frame();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CspriteRequestToReady)->Unit(benchmark::kMillisecond)->UseRealTime();

// Deletes itself in Free(), so it has to be created with new. The flag belongs to the caller,
// because the wait loop reads it when this object may already be gone.
struct ReadDone : resource::IResourceLoadListner {
  explicit ReadDone(bool* d) : done(d) {}
  void OperationCompleted(unsigned, resource::ResLoadInfo&) override { *done = true; }
  void Free() override { delete this; }
  bool* done;
};

void BM_CspritePhaseRead(benchmark::State& state) {
  Scene& sc = TheScene();
  unsigned key = 1;
  for (auto _ : state) {
    bool done = false;
    // The key goes up with each request, so no two requests of a run share one. Pumping the
    // service alone keeps the sprite manager and the decoder out of this phase.
    sc.service->RequestAsyncLoad("hero.csprite", key++, new ReadDone(&done), 4, false,
                                 resource::ResRequestType(0), nullptr);
    while (!done) sc.service->update(0.016f);
  }
}
BENCHMARK(BM_CspritePhaseRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Collects the images of a batch. With keep set it takes a reference on each, so the pointers stay
// valid after the callback, and whoever set it must release them; otherwise the results are simply
// let go.
struct Keep : csprite::DecodeProtocol {
  void setDecodeData(std::vector<csprite::TextureDecoderResult>& r, bool) override {
    for (auto& x : r) {
      auto* img = static_cast<engine::Image*>(x.data);
      if (keep) {
        img->retain();
        kept.push_back(img);
      }
    }
    done = true;
  }
  bool keep = false, done = false;
  std::vector<engine::Image*> kept;
};

void BM_CspritePhaseDecode(benchmark::State& state) {
  Scene& sc = TheScene();
  csprite::TexDecoder* d = csprite::TexDecoder::sharedTexDecoder();
  for (auto _ : state) {
    Keep k;
    // The count given here matches the two appends below, and the batch reports through one
    // callback given to EndMultiDecode.
    d->BeginMultiDecode(2);
    for (int i = 0; i < 2; ++i) {
      const Bytes& c = sc.file;  // the atlases inside the file
      // Reads the file layout directly: the word at 121 is the start of the image data and the
      // word at 113 the start of a table of 19-byte records. In a record, the word at 3 is the
      // offset from the data start and the word at 7 the length. A layout change in the writer has
      // to be followed here.
      const std::uint32_t data = csprite::CspriteFile::u32(&c[121]);
      const std::uint8_t* rec = &c[csprite::CspriteFile::u32(&c[113]) + i * 19];
      d->AppendMultiDecode(i, "bench", &c[data + csprite::CspriteFile::u32(rec + 3)],
                           int(csprite::CspriteFile::u32(rec + 7)), nullptr, 0);
    }
    d->EndMultiDecode(&k, 4);
    while (!k.done) d->update(0.0f);
  }
}
BENCHMARK(BM_CspritePhaseDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CspritePhaseTextures(benchmark::State& state) {
  Scene& sc = TheScene();
  if (!sc.view) return state.SkipWithError("no GL context");
  Keep k;
  // The images are decoded once, before timing, and serve as the source for each iteration, so
  // they must outlive the callback. The references taken are given back after the loop.
  k.keep = true;
  csprite::TexDecoder* d = csprite::TexDecoder::sharedTexDecoder();
  const Bytes png = ArtPng(1024, 2);
  d->BeginMultiDecode(2);
  d->AppendMultiDecode(0, "a", png.data(), int(png.size()), nullptr, 0);
  d->AppendMultiDecode(1, "b", png.data(), int(png.size()), nullptr, 0);
  d->EndMultiDecode(&k, 4);
  while (!k.done) d->update(0.0f);
  for (auto _ : state) {
    for (engine::Image* img : k.kept) {
      engine::Texture2D* t = engine::Texture2D::createWithImage(img);
      benchmark::DoNotOptimize(t);
    }
    // Clearing the pool inside the loop drops the textures of this iteration before the next pair
    // is made, so they do not pile up; that cost is part of the measured time.
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  for (engine::Image* img : k.kept) img->release();
}
BENCHMARK(BM_CspritePhaseTextures)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- stepping 10,000 animations ----

constexpr int kAnimations = 10000;

// Shared by the uniform and the custom benchmark, which differ only in the animation name.
// Loading, creation and phase spreading come before the loop, so just the step() calls are timed.
void StepBench(benchmark::State& state, bool custom) {
  Scene& sc = TheScene();
  if (!sc.view) return state.SkipWithError("no GL context");
  // One resource: "u" uniform (8 frames of 100 ms), "c" custom (8 frames of 60..200 ms).
  static bool written = false;
  // The function runs more than once, for both variants and for the library's repeated calls, but
  // one file holding both animations serves them all.
  if (!written) {
    written = true;
    csprite::CspriteWriter w;
    csprite::CspriteWriter::Image img;
    img.colour = ArtPng(64, 9);
    w.images.push_back(img);
    for (const char* name : {"u", "c"}) {
      csprite::CspriteWriter::Sprite sp;
      sp.name = name;
      for (int f = 0; f < 8; ++f) {
        csprite::CspriteWriter::Frame fr;
        fr.u = float(f * 8) / 64.0f;
        fr.width = fr.height = 8;
        // The custom delays are 60, 80 and so on up to 200 ms, a cycle of 1040 ms; the uniform
        // cycle is 800 ms.
        fr.delay = name[0] == 'c' ? std::uint32_t(60 + 20 * f) : 100u;
        sp.frames.push_back(fr);
      }
      w.sprites.push_back(sp);
    }
    const Bytes b = w.write();
    std::FILE* f = std::fopen((sc.dir + "/step.csprite").c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  Arrived a;
  resource::ResObj* res = nullptr;
  csprite::sharedResCspriteManger()->AsyncLoad("step.csprite",
                                               resource::ResObj::Listner{&a, nullptr}, &res);
  // Holds the resource for as long as the actions use it; the matching release comes after they
  // have been stopped.
  res->retain();
  while (!a.done) sc.Frame();
  std::vector<engine::Sprite*> sprites;
  std::vector<csprite::ResSpriteAnimate*> actions;
  for (int i = 0; i < kAnimations; ++i) {
    engine::Sprite* s = engine::Sprite::create();
    // Sprites come from create() without a lasting reference, and the sc.Frame() call below clears
    // the pool, so without this they would be gone before the timed loop.
    s->retain();
    auto* act = new csprite::ResSpriteAnimate();
    act->init("step.csprite", custom ? "c" : "u");
    act->startWithTarget(s);
    // The offsets run from 0 to 49 * 0.016 = 0.784 s, nearly a full uniform cycle, so frame
    // changes are spread over the iterations instead of falling on the same one.
    act->step(0.016f * float(i % 50));  // spread the phases
    sprites.push_back(s);
    actions.push_back(act);
  }
  sc.Frame();  // the deferred resource calls
  for (auto _ : state) {
    for (csprite::ResSpriteAnimate* act : actions) act->step(0.016f);
  }
  state.SetItemsProcessed(state.iterations() * kAnimations);
  // Actions are stopped while their target sprites are still alive; the sprites are released after
  // them.
  for (auto* act : actions) {
    act->stop();
    act->release();
  }
  for (auto* s : sprites) s->release();
  res->release();
  engine::PoolManager::getInstance()->getCurrentPool()->clear();
}

void BM_ResSpriteAnimateStepUniform(benchmark::State& state) { StepBench(state, false); }
void BM_ResSpriteAnimateStepCustom(benchmark::State& state) { StepBench(state, true); }
BENCHMARK(BM_ResSpriteAnimateStepUniform)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResSpriteAnimateStepCustom)->Unit(benchmark::kMicrosecond);

void BM_EngineAnimateStep(benchmark::State& state) {
  Scene& sc = TheScene();
  if (!sc.view) return state.SkipWithError("no GL context");
  // The temporary pixel vector lives until the end of this statement, so its pointer is valid for
  // the whole call.
  engine::Texture2D* tex =
      engine::Texture2D::createWithRGBA(std::vector<std::uint8_t>(64 * 8 * 4, 255).data(), 64, 8);
  tex->retain();
  std::vector<engine::SpriteFrame*> frames;
  for (int f = 0; f < 8; ++f)
    frames.push_back(
        engine::SpriteFrame::createWithTexture(tex, engine::Rect(float(f * 8), 0, 8, 8)));
  // Eight frames of 0.1 s match the uniform animation of the resource benchmark, and the step size
  // and phase offsets below are the same too, so frame changes come at a comparable rate.
  engine::Animation* anim = engine::Animation::createWithSpriteFrames(frames, 0.1f, 1000000);
  anim->retain();
  std::vector<engine::Sprite*> sprites;
  std::vector<engine::Animate*> actions;
  for (int i = 0; i < kAnimations; ++i) {
    engine::Sprite* s = engine::Sprite::create();
    s->retain();
    engine::Animate* act = engine::Animate::create(anim);
    act->retain();
    act->startWithTarget(s);
    act->step(0.016f * float(i % 50));
    sprites.push_back(s);
    actions.push_back(act);
  }
  for (auto _ : state) {
    for (engine::Animate* act : actions) act->step(0.016f);
  }
  // Counts single animation steps, as the resource version does, so the items per second of the
  // two can be compared directly.
  state.SetItemsProcessed(state.iterations() * kAnimations);
  for (auto* act : actions) {
    act->stop();
    act->release();
  }
  for (auto* s : sprites) s->release();
  anim->release();
  tex->release();
  engine::PoolManager::getInstance()->getCurrentPool()->clear();
  (void)sc;
}
BENCHMARK(BM_EngineAnimateStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
