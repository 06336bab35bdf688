// The renderer against its peers, side by side in one run:
//   - CPU: a frame of 10,000 sprites from one atlas, 10% of them moving (update, visit, sort,
//     batching into the streamed array; the draw goes to a recording device that keeps
//     nothing) against a plain loop filling the same 40,000-vertex array from the same
//     positions;
//   - GPU: the same scene drawn headless through Mesa (LP_NUM_THREADS=2 unless set) against a
//     bare GLES2 program uploading the same 10,000 quads and drawing them in one draw call.
// Counters: draw calls per frame (goal: one per run of equal material, here 1).
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/base/director.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/recording_device.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/vertex.h"
#include "engine/scene/scene.h"
#include "engine/scene/sprite.h"
#include "engine/scene/visit_context.h"

namespace {

constexpr int kSprites = 10000;
constexpr int kMoving = kSprites / 10;
constexpr int kWidth = 1024, kHeight = 640;

// One director, view and scene for every benchmark of the run.
struct World {
  engine::GLView* view = nullptr;
  engine::Scene* scene = nullptr;
  engine::Texture2D* atlas = nullptr;
  std::vector<engine::Sprite*> sprites;
  std::vector<engine::Vec2> positions;
  int frame = 0;

  static World& get() {
    static World w;
    if (!w.view) w.init();
    return w;
  }

  void init() {
    setenv("LP_NUM_THREADS", "2", 0);
    engine::Director* d = engine::Director::getInstance();
    view = engine::GLView::createWithRect("bench", engine::Rect(0, 0, kWidth, kHeight));
    d->setOpenGLView(view);
    d->setFixedDeltaTime(1.0 / 60.0);
    // A 256 x 256 atlas of 16 x 16 frames.
    std::vector<std::uint8_t> px(256 * 256 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 37) ^ (i >> 10));
    atlas = engine::Texture2D::createWithRGBA(px.data(), 256, 256);
    atlas->retain();
    scene = engine::Scene::create();
    scene->retain();
    for (int i = 0; i < kSprites; ++i) {
      const int f = i % 256;
      engine::SpriteFrame* frame = engine::SpriteFrame::createWithTexture(
          atlas, engine::Rect(float(f % 16 * 16), float(f / 16 * 16), 16, 16));
      engine::Sprite* s = engine::Sprite::createWithSpriteFrame(frame);
      const engine::Vec2 p(float((i * 97) % kWidth), float((i * 61) % kHeight));
      s->setPosition(p);
      positions.push_back(p);
      sprites.push_back(s);
      scene->addChild(s);
    }
    d->runWithScene(scene);
  }

  // Moves a tenth of the sprites, a different tenth each frame.
  void update() {
    ++frame;
    const int first = (frame * kMoving) % kSprites;
    for (int k = 0; k < kMoving; ++k) {
      const int i = (first + k) % kSprites;
      positions[std::size_t(i)].x = float((int(positions[std::size_t(i)].x) + 3) % kWidth);
      sprites[std::size_t(i)]->setPosition(positions[std::size_t(i)]);
    }
  }
};

void BM_SceneFrameCpu(benchmark::State& state) {
  World& w = World::get();
  auto device = std::make_unique<engine::RecordingDevice>();
  engine::RecordingDevice* dev = device.get();
  dev->keep_vertices = false;
  engine::Renderer renderer(std::move(device));
  engine::VisitContext context;
  context.renderer = &renderer;
  for (auto _ : state) {
    w.update();
    w.scene->visit(context, engine::Mat4(), 0);
    renderer.render();
    dev->draws.clear();
  }
  state.counters["draw_calls"] = double(renderer.getDrawCalls());
  state.counters["vertices"] = double(renderer.getDrawnVertices());
}
BENCHMARK(BM_SceneFrameCpu)->Unit(benchmark::kMicrosecond);

// The sprites' quads (position, size, frame's texture coordinates, white) written straight into
// one vertex array of 4 vertices per sprite.
void fillQuads(const World& w, engine::V3F_C4B_T2F* out) {
  for (int i = 0; i < kSprites; ++i, out += 4) {
    const engine::Vec2& p = w.positions[std::size_t(i)];
    const int f = i % 256;
    const float u0 = float(f % 16) / 16.0f, v0 = float(f / 16) / 16.0f;
    const float u1 = u0 + 1.0f / 16.0f, v1 = v0 + 1.0f / 16.0f;
    const float x0 = p.x - 8.0f, y0 = p.y - 8.0f;
    out[0] = {x0, y0, 0, 255, 255, 255, 255, u0, v1};
    out[1] = {x0 + 16, y0, 0, 255, 255, 255, 255, u1, v1};
    out[2] = {x0, y0 + 16, 0, 255, 255, 255, 255, u0, v0};
    out[3] = {x0 + 16, y0 + 16, 0, 255, 255, 255, 255, u1, v0};
  }
}

// The peer: the same quads filled by the plain loop, the tenth that moves updated first.
void BM_PlainLoopFill(benchmark::State& state) {
  World& w = World::get();
  std::vector<engine::V3F_C4B_T2F> verts(std::size_t(kSprites) * 4);
  for (auto _ : state) {
    w.update();
    fillQuads(w, verts.data());
    benchmark::DoNotOptimize(verts.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainLoopFill)->Unit(benchmark::kMicrosecond);

// The same loop taking each sprite's transform as a matrix (what a node transform costs when
// it is built and applied in place): translate, then the corners through it.
void BM_PlainLoopFillTransformed(benchmark::State& state) {
  World& w = World::get();
  std::vector<engine::V3F_C4B_T2F> verts(std::size_t(kSprites) * 4);
  const float cx[4] = {0, 16, 0, 16}, cy[4] = {0, 0, 16, 16};
  for (auto _ : state) {
    w.update();
    engine::V3F_C4B_T2F* out = verts.data();
    for (int i = 0; i < kSprites; ++i, out += 4) {
      const engine::Vec2& p = w.positions[std::size_t(i)];
      const engine::Mat4 m =
          engine::Mat4::translation(p.x, p.y) * engine::Mat4::translation(-8.0f, -8.0f);
      const int f = i % 256;
      const float u0 = float(f % 16) / 16.0f, v0 = float(f / 16) / 16.0f;
      const float du = 1.0f / 16.0f;
      for (int k = 0; k < 4; ++k) {
        out[k].x = m.m[0] * cx[k] + m.m[4] * cy[k] + m.m[12];
        out[k].y = m.m[1] * cx[k] + m.m[5] * cy[k] + m.m[13];
        out[k].z = m.m[2] * cx[k] + m.m[6] * cy[k] + m.m[14];
        out[k].r = out[k].g = out[k].b = out[k].a = 255;
        out[k].u = u0 + (k & 1) * du;
        out[k].v = v0 + (k < 2 ? du : 0.0f);
      }
    }
    benchmark::DoNotOptimize(verts.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainLoopFillTransformed)->Unit(benchmark::kMicrosecond);

// Waits for the frame to be drawn (llvmpipe draws on its own threads).
void finishFrame() {
  std::uint8_t px[4];
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
}

void BM_SceneFrameGpu(benchmark::State& state) {
  World& w = World::get();
  engine::Director* d = engine::Director::getInstance();
  for (auto _ : state) {
    d->mainLoop();  // update (actions, scheduler), visit, render, swap
    w.update();
    finishFrame();
  }
  state.counters["draw_calls"] = double(d->getDrawCalls());
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SceneFrameGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one program, the same 10,000 quads uploaded and drawn in one call each frame.
void BM_BareGles2Frame(benchmark::State& state) {
  World& w = World::get();
  w.view->makeCurrent();
  const char* vs =
      "attribute vec4 a_position; attribute vec4 a_color; attribute vec2 a_texCoord;\n"
      "uniform mat4 u_mvp; varying lowp vec4 v_color; varying mediump vec2 v_uv;\n"
      "void main() { gl_Position = u_mvp * a_position; v_color = a_color; v_uv = a_texCoord; }\n";
  const char* fs =
      "precision mediump float; varying lowp vec4 v_color; varying mediump vec2 v_uv;\n"
      "uniform sampler2D u_tex;\n"
      "void main() { gl_FragColor = v_color * texture2D(u_tex, v_uv); }\n";
  auto shader = [](GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
  };
  GLuint prog = glCreateProgram();
  GLuint v = shader(GL_VERTEX_SHADER, vs), f = shader(GL_FRAGMENT_SHADER, fs);
  glAttachShader(prog, v);
  glAttachShader(prog, f);
  glBindAttribLocation(prog, 0, "a_position");
  glBindAttribLocation(prog, 1, "a_color");
  glBindAttribLocation(prog, 2, "a_texCoord");
  glLinkProgram(prog);
  const engine::Mat4 mvp = engine::Mat4::orthographic(0, kWidth, 0, kHeight, -1024, 1024);
  std::vector<engine::V3F_C4B_T2F> verts(std::size_t(kSprites) * 4);
  std::vector<std::uint16_t> idx(std::size_t(kSprites) * 6);
  GLuint buffers[2];
  glGenBuffers(2, buffers);
  for (auto _ : state) {
    w.update();
    fillQuads(w, verts.data());
    for (int i = 0; i < kSprites; ++i) {
      const auto b = std::uint16_t(i * 4);
      std::uint16_t* q = &idx[std::size_t(i) * 6];
      q[0] = b, q[1] = std::uint16_t(b + 1), q[2] = std::uint16_t(b + 2);
      q[3] = std::uint16_t(b + 2), q[4] = std::uint16_t(b + 1), q[5] = std::uint16_t(b + 3);
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(prog);
    glUniformMatrix4fv(glGetUniformLocation(prog, "u_mvp"), 1, GL_FALSE, mvp.m);
    glUniform1i(glGetUniformLocation(prog, "u_tex"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, w.atlas->getName());
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(verts[0])), verts.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 2), idx.data(), GL_STREAM_DRAW);
    const GLsizei stride = sizeof(engine::V3F_C4B_T2F);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
    glDrawElements(GL_TRIANGLES, GLsizei(idx.size()), GL_UNSIGNED_SHORT, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    w.view->swapBuffers();
    finishFrame();
  }
  glDeleteBuffers(2, buffers);
  glDeleteShader(v);
  glDeleteShader(f);
  glDeleteProgram(prog);
  state.counters["draw_calls"] = 1;
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareGles2Frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
