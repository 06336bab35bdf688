// Director: the engine's main loop and the owner of the scheduler, the renderer, the running
// scene and the view. One instance, main thread only.
//
// One frame (mainLoop):
//   1. an end request made earlier is carried out: Application::onEnd(), the end listeners,
//      then the director tears down its scene and scheduler (FrameResult::kEnded);
//   2. while the frame loop is stopped (stopAnimation) nothing runs (kStopped);
//   3. the delta: the wall-clock time since the previous frame from gettimeofday (or the fixed
//      delta when one is set); negative counts as 0; 0 after a zero-delta request (the frame
//      loop restarting asks for one); above 0.2 s it becomes 1/60 s;
//   4. a delta below FLT_EPSILON skips the frame: no update, no drawing (kSkipped);
//   5. unless paused: Application::logicUpdate(delta), Scheduler::update(delta), the
//      after-update listeners; then the running scene is visited with the model-view top as
//      its parent transform (queueing its draw commands), the renderer draws the queue with
//      the projection top as its projection, the scene's afterDraw() runs, a pending
//      screenshot is taken and the view swaps its buffers (kRan);
//   6. the current autorelease pool is cleared (every frame, skipped or not).
//
// Engine time (getTotalTime) is the engine clock in seconds since the director was created, as
// of the current frame. With a fixed delta the clock advances by exactly that delta on every
// call of mainLoop, whatever the tick rules make of it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/math/mat4.h"
#include "engine/math/size.h"
#include "engine/math/vec2.h"

namespace engine {

class ActionManager;
class GLView;
class Node;
class Renderer;
class Scene;
class Scheduler;
class TextureCache;

class Director {
 public:
  enum class FrameResult { kRan, kSkipped, kStopped, kEnded };

  // Replacement delta for a frame whose measured delta is above kMaxDelta.
  static constexpr float kMaxDelta = 0.2f;
  static constexpr float kLongFrameDelta = 1.0f / 60.0f;  // 0.016666668f

  static Director* getInstance();
  // True while a director exists (getInstance would not create one): for code that may run
  // after the tear-down, such as a script-held object released late.
  static bool hasInstance();

  // Services that live with the director (the layers above register theirs, e.g. from static
  // initialisers; callable before any director exists): `start` runs when a director is
  // created (at once when one is already running), `stop` when it tears down, in reverse
  // order of registration.
  static void registerService(const std::string& name, std::function<void()> start,
                              std::function<void()> stop);
  // Forgets the service, stopping it first when it runs.
  static void unregisterService(const std::string& name);
  // Tears the director down (scene, scheduler, renderer, view). Director::getInstance() then
  // creates a fresh one.
  static void destroyInstance();

  Scheduler* getScheduler() const { return scheduler_; }
  Renderer* getRenderer() const { return renderer_; }
  // Runs every node's actions, from the scheduler at the system priority.
  ActionManager* getActionManager() const { return action_manager_; }
  // Emptied when the director tears down (before its view's context goes).
  TextureCache* getTextureCache() const { return texture_cache_; }

  // The view is retained. Setting it sizes the renderer's viewport and projection.
  GLView* getOpenGLView() const { return view_; }
  void setOpenGLView(GLView* view);
  // Called by the view when its design resolution changes.
  void onViewResized();

  // Scenes. runWithScene starts the first one; replaceScene swaps the running one at the start
  // of the next frame. The director retains the running scene.
  void runWithScene(Scene* scene);
  void replaceScene(Scene* scene);
  Scene* getRunningScene() const { return running_scene_; }

  // Design size in use (points), its pixel size, and the visible part of it.
  Size getWinSize() const;
  Size getWinSizeInPixels() const;
  Size getVisibleSize() const;
  Vec2 getVisibleOrigin() const;
  float getContentScaleFactor() const { return content_scale_factor_; }
  void setContentScaleFactor(float scale);

  // Matrix stacks. Each holds at least one matrix; a pop of the last one is refused.
  enum class MatrixStack { kModelView, kProjection };
  void pushMatrix(MatrixStack stack);
  void popMatrix(MatrixStack stack);
  void loadIdentityMatrix(MatrixStack stack);
  void loadMatrix(MatrixStack stack, const Mat4& m);
  void multiplyMatrix(MatrixStack stack, const Mat4& m);
  const Mat4& getMatrix(MatrixStack stack) const;

  // The projection of the design size, reset on every resize: k2D orthographic (y up, origin
  // at the lower left); k3D a 60-degree perspective from (w/2, h/2, getZEye()) in which the
  // z = 0 plane shows the design rectangle exactly. Setting it resets both stacks.
  enum class Projection { k2D, k3D };
  void setProjection(Projection projection);
  Projection getProjection() const { return projection_; }
  // Distance of the 3D eye from the z = 0 plane: (h / 2) / tan(30 degrees).
  float getZEye() const;

  // Frame pacing wanted by the game (the host paces its loop by it).
  double getAnimationInterval() const { return animation_interval_; }
  void setAnimationInterval(double seconds) { animation_interval_ = seconds; }

  // Frame loop: stopAnimation stops it (backgrounded), startAnimation restarts it and asks for
  // a zero delta on the next frame.
  void stopAnimation() { invalid_ = true; }
  void startAnimation();
  bool isAnimating() const { return !invalid_; }
  void setNextDeltaTimeZero(bool zero) { next_delta_zero_ = zero; }

  // Pause: frames are drawn but neither the logic update nor the scheduler runs.
  void pause();
  void resume();
  bool isPaused() const { return paused_; }

  // Asks the loop to end at the next frame.
  void end() { purge_requested_ = true; }
  bool isEndRequested() const { return purge_requested_; }
  bool hasEnded() const { return ended_; }

  // A delta replacing the wall-clock measurement (the host's fixed-step mode); negative: measure.
  void setFixedDeltaTime(double seconds) { fixed_delta_ = seconds; }
  double getFixedDeltaTime() const { return fixed_delta_; }

  FrameResult mainLoop();

  float getDeltaTime() const { return delta_; }
  float getTotalTime() const { return static_cast<float>(engine_time_); }
  double getTotalTimeExact() const { return engine_time_; }
  // Frames that ran (kRan), paused ones included.
  unsigned int getTotalFrames() const { return total_frames_; }
  // Draw calls and vertices of the last frame drawn (clearing is not a draw call).
  unsigned int getDrawCalls() const;
  std::size_t getDrawnVertices() const;

  // Called after the scheduler on every frame that updates. Returns an id for removal.
  int addAfterUpdateListener(std::function<void()> fn);
  void removeAfterUpdateListener(int id);

  // Called once when the director tears down (after Application::onEnd, before the scene and
  // the scheduler go): services started with the director stop here. Returns an id.
  int addEndListener(std::function<void()> fn);
  void removeEndListener(int id);

  // Saves a PNG of the next drawn frame (before the swap). The callback gets the result.
  void requestScreenshot(const std::string& path, std::function<void(bool ok)> done = nullptr);
  bool hasPendingScreenshot() const { return !screenshots_.empty(); }

  // The tick rules alone: the delta a frame gets from a raw measurement. Exposed for tests and
  // for hosts that measure on their own.
  static float applyTickRules(double raw_delta);

 private:
  Director();
  ~Director();
  double now() const;
  float calculateDeltaTime();
  void drawScene();
  void setNextScene();
  void purgeDirector();
  void startServices();
  std::vector<Mat4>& stackOf(MatrixStack stack);
  void stopServices();

  Scheduler* scheduler_ = nullptr;
  Renderer* renderer_ = nullptr;
  TextureCache* texture_cache_ = nullptr;
  ActionManager* action_manager_ = nullptr;
  GLView* view_ = nullptr;
  Scene* running_scene_ = nullptr;
  Scene* next_scene_ = nullptr;

  float content_scale_factor_ = 1.0f;
  Projection projection_ = Projection::k2D;
  std::vector<Mat4> model_view_stack_{Mat4()};
  std::vector<Mat4> projection_stack_{Mat4()};
  Mat4 last_root_transform_;  // the model-view top of the last visit
  double animation_interval_ = 1.0 / 60.0;
  bool invalid_ = false;
  bool paused_ = false;
  bool next_delta_zero_ = false;
  bool purge_requested_ = false;
  bool ended_ = false;
  double fixed_delta_ = -1.0;

  double start_time_ = 0.0;
  double last_time_ = 0.0;
  double engine_time_ = 0.0;
  float delta_ = 0.0f;
  unsigned int total_frames_ = 0;

  struct Listener {
    int id;
    std::function<void()> fn;
  };
  std::vector<Listener> after_update_;
  std::vector<Listener> end_listeners_;
  int next_listener_id_ = 1;
  struct Screenshot {
    std::string path;
    std::function<void(bool)> done;
  };
  std::vector<Screenshot> screenshots_;
};

}  // namespace engine
