// riverrun: the host program. It stands in for the Android activity: it makes the view, the
// director and the one application object through the native entry point, then drives the
// frame loop and delivers what the Java side would (network changes, background and
// foreground, touches) at the frames the command line names. Touches of the input file are in
// design units and go to the touch dispatcher; its text lines go to the focused edit box.
//
// Frame numbers count the display's ticks from 1. Events of frame F are delivered before
// frame F runs. While in the background the ticks go on but the engine's frame loop is
// stopped, so those frames call no "Update". After frame N (--frames N) the end is requested
// and carried out on the next engine step: "Stop", then tear-down, then exit status 0.
//
// Pacing: a run on measured time ticks at the director's animation interval; a window ticks
// at that interval but at most 60 times a second, as a display's refresh would (also with
// --fixed-dt); a headless run with --fixed-dt does not wait unless --pace asks it to tick like
// the window (so background loading keeps up with the game as it would on a phone).
//
// Screenshots: --screenshot-at N:FILE is taken from the first frame drawn from frame N on (a
// frame in the background or skipped draws nothing); --screenshot FILE from the last frame.
//
// Statistics: --stats logs, after the run, the frame times of the drawn frames (mean, min, p50,
// p95, p99, max), their draw calls and vertices, the texture memory of all live textures after
// each drawn frame (at the end and at its highest), and the frame time split into the game's own
// CPU work (up to the end of the renderer's work, less the time inside GL calls) and the time
// inside GL calls, where llvmpipe does its share of the drawing; --draw-breakdown logs every
// drawn frame's draw calls one by one ("riverrun: draws: frame N: ...").
//
// Crash dumps: --crash-dir DIR hands DIR to the application at start, as the Java side does;
// --crash-at FRAME:WAY crashes on purpose before frame FRAME runs.
//
// Exit status: 0 after a normal end, 1 when the view cannot be made or a screenshot cannot be
// written, 2 for bad flags or a missing assets directory; os.exit(n) in a script ends the
// process at once with status n.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/event/touch_dispatcher.h"
#include "engine/gui/edit_box.h"
#include "engine/platform/application.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/texture2d.h"
#include "engine/renderer/renderer.h"
#include "runner/crash_trigger.h"
#include "runner/runner_options.h"

extern "C" void riverrun_app_init();

namespace {

volatile sig_atomic_t g_stop_signal = 0;

void onSignal(int) { g_stop_signal = 1; }

// The refresh rate of the display a window stands in for.
constexpr double kDisplayHz = 60.0;

double wallSeconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

// The renderer's clock (Renderer::getRenderEndSeconds).
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof(cwd))) return path;
  return std::string(cwd) + "/" + path;
}

void logInstall(const std::string& path) {
  engine::log("riverrun: install package requested: %s", path.c_str());
}

struct FrameStats {
  std::vector<double> ran_ms;
  // Of each drawn frame: the time before the end of the renderer's work less the time inside
  // GL calls (the game's own CPU work), and the time inside GL calls.
  std::vector<double> own_ms;
  std::vector<double> gl_ms;
  long skipped = 0;
  long stopped = 0;
  // Of the drawn frames: draw calls and vertices (the renderer's figures of each).
  unsigned long calls_sum = 0, calls_max = 0, calls_last = 0;
  unsigned long vertices_sum = 0, vertices_max = 0, vertices_last = 0;
  // Texture memory of all live textures after each drawn frame, in bytes.
  std::size_t texture_last = 0, texture_max = 0;

  void addDrawn(double ms, unsigned long calls, unsigned long vertices, std::size_t texture) {
    texture_last = texture;
    texture_max = std::max(texture_max, texture);
    ran_ms.push_back(ms);
    calls_sum += calls;
    vertices_sum += vertices;
    calls_max = std::max(calls_max, calls);
    vertices_max = std::max(vertices_max, vertices);
    calls_last = calls;
    vertices_last = vertices;
  }

  void addSplit(double own, double gl) {
    own_ms.push_back(own);
    gl_ms.push_back(gl);
  }

  static double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    std::size_t i = static_cast<std::size_t>(p * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
  }

  void print(long frames) {
    if (ran_ms.empty()) {
      engine::log("riverrun: stats: %ld frames, none drawn (%ld skipped, %ld in background)",
                  frames, skipped, stopped);
      return;
    }
    std::vector<double> v = ran_ms;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double d : v) sum += d;
    auto pct = [&](double p) {
      std::size_t i = static_cast<std::size_t>(p * double(v.size() - 1) + 0.5);
      return v[std::min(i, v.size() - 1)];
    };
    engine::log(
        "riverrun: stats: %ld frames, %zu drawn, %ld skipped, %ld in background; frame time "
        "ms: mean %.3f min %.3f p50 %.3f p95 %.3f p99 %.3f max %.3f",
        frames, v.size(), skipped, stopped, sum / double(v.size()), v.front(), pct(0.50),
        pct(0.95), pct(0.99), v.back());
    const double n = double(v.size());
    engine::log(
        "riverrun: stats: draw calls per frame: last %lu mean %.1f max %lu; vertices per "
        "frame: last %lu mean %.1f max %lu",
        calls_last, double(calls_sum) / n, calls_max, vertices_last, double(vertices_sum) / n,
        vertices_max);
    engine::log("riverrun: stats: texture memory: last %.2f MiB max %.2f MiB",
                double(texture_last) / 1048576.0, double(texture_max) / 1048576.0);
    engine::log(
        "riverrun: stats: frame time without GL calls ms: p50 %.3f p99 %.3f max %.3f; in GL "
        "calls ms: p50 %.3f p99 %.3f max %.3f",
        percentile(own_ms, 0.50), percentile(own_ms, 0.99), percentile(own_ms, 1.0),
        percentile(gl_ms, 0.50), percentile(gl_ms, 0.99), percentile(gl_ms, 1.0));
  }
};

// "riverrun: draws: frame 12: 3 calls, 1.20 ms, GL 0.40 ms: q0 quads tex 5 ... | q1 custom v96"
void logBreakdown(int frame, double frame_ms, const engine::Renderer& renderer) {
  const auto& records = renderer.getBreakdown();
  std::string line;
  for (const auto& r : records) {
    if (!line.empty()) line += " | ";
    line += engine::Renderer::describe(r);
  }
  engine::log("riverrun: draws: frame %d: %zu calls, %.2f ms, GL %.2f ms: %s", frame,
              records.size(), frame_ms, renderer.getGLMilliseconds(), line.c_str());
}

bool contains(const std::vector<int>& list, int frame) {
  return std::find(list.begin(), list.end(), frame) != list.end();
}

}  // namespace

int main(int argc, char** argv) {
  runner::RunnerOptions opt;
  std::string error;
  if (!runner::parseRunnerOptions(argc, argv, &opt, &error)) {
    std::fprintf(stderr, "riverrun: %s (%s)\n", error.c_str(), runner::kUsage);
    return 2;
  }
  if (opt.help) {
    std::printf("%s\n", runner::kUsage);
    return 0;
  }

  engine::FileUtils* files = engine::FileUtils::getInstance();
  const std::string assets = absolutePath(opt.assets);
  if (!files->isDirectoryExist(assets)) {
    std::fprintf(stderr, "riverrun: assets directory not found: %s\n", opt.assets.c_str());
    return 2;
  }
  const std::string writable = absolutePath(opt.writable);
  if (!files->createDirectory(writable)) {
    std::fprintf(stderr, "riverrun: cannot create the writable directory: %s\n",
                 opt.writable.c_str());
    return 2;
  }
  files->setDefaultResourceRootPath(assets);
  files->setWritablePath(writable);
  engine::setLogDirectory(writable);
  engine::Application::setInstallHandler(logInstall);
  signal(SIGINT, onSignal);
  signal(SIGTERM, onSignal);

  engine::Director* director = engine::Director::getInstance();
  engine::GLView* view = engine::GLView::createWithRect(
      "game", engine::Rect(0.0f, 0.0f, float(opt.width), float(opt.height)), 1.0f, opt.window);
  if (!view) {
    std::fprintf(stderr, "riverrun: cannot create the %s view\n",
                 opt.window ? "window" : "headless");
    return 1;
  }
  director->setOpenGLView(view);
  if (opt.fixed_dt >= 0.0) director->setFixedDeltaTime(opt.fixed_dt);

  riverrun_app_init();
  engine::Application* app = engine::Application::getInstance();
  app->setAppVersionCode(opt.app_version_code);
  if (!opt.crash_dir.empty()) app->onCrashDumpDir(absolutePath(opt.crash_dir));
  app->applicationDidFinishLaunching();

  bool screenshot_failed = false;
  bool last_shot_taken = false;
  auto shotDone = [&](bool ok) {
    if (!ok) screenshot_failed = true;
  };
  auto lastShotDone = [&](bool ok) {
    last_shot_taken = true;
    if (!ok) screenshot_failed = true;
  };
  FrameStats stats;
  if (opt.draw_breakdown) director->getRenderer()->setBreakdownEnabled(true);
  std::size_t next_input = 0;
  std::vector<runner::InputEvent> input = opt.input;
  std::stable_sort(input.begin(), input.end(),
                   [](const runner::InputEvent& a, const runner::InputEvent& b) {
                     return a.frame < b.frame;
                   });
  bool background = false;
  long frame = 0;
  double last_tick = wallSeconds();
  while (!director->isEndRequested() && !director->hasEnded() && !g_stop_signal) {
    if (opt.frames >= 0 && frame >= opt.frames) break;
    ++frame;
    const int f = static_cast<int>(std::min<long>(frame, INT_MAX));

    // What the Java side would deliver before this frame.
    if (contains(opt.background_at, f) && !background) {
      engine::log("riverrun: frame %d: entering the background", f);
      background = true;
      app->applicationDidEnterBackground();
    }
    if (contains(opt.foreground_at, f) && background) {
      engine::log("riverrun: frame %d: coming back to the foreground", f);
      background = false;
      app->applicationWillEnterForeground();
    }
    auto nets = opt.network_changes.equal_range(f);
    for (auto it = nets.first; it != nets.second; ++it) {
      engine::log("riverrun: frame %d: network change to type %d", f, it->second);
      app->onNetworkChange(it->second);
    }
    for (; next_input < input.size() && input[next_input].frame <= f; ++next_input) {
      const runner::InputEvent& e = input[next_input];
      if (e.frame < f) continue;
      if (e.kind == runner::TouchKind::kText) {
        if (!engine::EditBox::deliverText(e.text))
          engine::log("riverrun: frame %d: no edit box has the focus for the text", f);
        continue;
      }
      engine::TouchEventPhase phase = e.kind == runner::TouchKind::kDown ? engine::TouchEventPhase::kBegan
                                      : e.kind == runner::TouchKind::kMove
                                          ? engine::TouchEventPhase::kMoved
                                          : engine::TouchEventPhase::kEnded;
      engine::TouchDispatcher::getInstance()->handleTouch(phase, e.id, engine::Vec2(e.x, e.y));
    }
    if (opt.crash_way != runner::CrashWay::kNone && f == opt.crash_frame) {
      engine::log("riverrun: frame %d: crashing on purpose", f);
      runner::crashNow(opt.crash_way);
    }
    auto shots = opt.screenshots_at.equal_range(f);
    for (auto it = shots.first; it != shots.second; ++it) {
      director->requestScreenshot(it->second, shotDone);
    }
    if (!opt.screenshot.empty() && opt.frames >= 0 && frame == opt.frames) {
      director->requestScreenshot(opt.screenshot, lastShotDone);
    }

    if (opt.fixed_dt < 0.0 || opt.window || opt.pace) {
      // Measured time, or a window someone watches: pace the ticks by the animation interval,
      // as the display would; a window's display refreshes at most kDisplayHz times a second
      // (the application asks for 1 ms and leaves the real pace to the display). Headless runs
      // with a fixed delta go as fast as they can.
      double interval = director->getAnimationInterval();
      if (opt.window || opt.pace) interval = std::max(interval, 1.0 / kDisplayHz);
      double wait = interval - (wallSeconds() - last_tick);
      if (wait > 0.0) usleep(static_cast<useconds_t>(wait * 1e6));
      last_tick = wallSeconds();
    }
    double t0 = wallSeconds();
    const double t0_steady = steadySeconds();
    engine::Director::FrameResult r = director->mainLoop();
    double t1 = wallSeconds();
    if (r == engine::Director::FrameResult::kRan) {
      stats.addDrawn((t1 - t0) * 1000.0, director->getDrawCalls(), director->getDrawnVertices(),
                     engine::Texture2D::getTotalMemoryBytes());
      const engine::Renderer* renderer = director->getRenderer();
      const double gl = renderer->getGLMilliseconds();
      stats.addSplit((renderer->getRenderEndSeconds() - t0_steady) * 1000.0 - gl, gl);
      if (opt.draw_breakdown) logBreakdown(f, (t1 - t0) * 1000.0, *director->getRenderer());
    } else if (r == engine::Director::FrameResult::kSkipped) {
      ++stats.skipped;
    } else if (r == engine::Director::FrameResult::kStopped) {
      ++stats.stopped;
    }
    if (engine::GLView* v = director->getOpenGLView()) {
      if (v->pollEvents()) director->end();
    }
  }

  // A last-frame screenshot that found no drawn frame (skipped, backgrounded, no frames at all
  // or an open-ended run) takes what the surface holds now: the last frame that was drawn.
  if (!opt.screenshot.empty() && !last_shot_taken) {
    engine::GLView* v = director->getOpenGLView();
    if (!v || !v->saveScreenshot(opt.screenshot)) screenshot_failed = true;
  }

  for (auto it = opt.screenshots_at.upper_bound(static_cast<int>(std::min<long>(frame, INT_MAX)));
       it != opt.screenshots_at.end(); ++it) {
    engine::log("riverrun: no screenshot %s: the run ended at frame %ld", it->second.c_str(), frame);
  }

  if (!director->hasEnded()) {
    director->end();
    director->mainLoop();  // "Stop", then the director tears its scene and view down
  }
  if (opt.stats) stats.print(frame);
  delete app;
  engine::Director::destroyInstance();
  engine::FileUtils::destroyInstance();
  engine::closeLogFile();
  return screenshot_failed ? 1 : 0;
}
