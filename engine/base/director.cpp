/*
 * Drives the frame from delta to buffer swap and tears everything down again. mainLoop() gets its
 * delta from calculateDeltaTime() and hands over to drawScene(), which swaps in a waiting scene,
 * updates and draws. A new view or size runs through onViewResized() into setProjection(), which
 * resets both matrix stacks. purgeDirector() does the tear-down once, guarded by ended_, and
 * leaves the object usable for queries until destroyInstance() deletes it. The service list
 * belongs to no director, so entries survive one and start again with the next.
 */
#include "engine/base/director.h"

#include "engine/event/touch_dispatcher.h"

#include <sys/time.h>

#include <cfloat>
#include <cmath>

#include "engine/action/action_manager.h"
#include "engine/base/autorelease_pool.h"
#include "engine/base/log.h"
#include "engine/base/scheduler.h"
#include "engine/math/mat4.h"
#include "engine/platform/application.h"
#include "engine/platform/gl_view.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/sprite_frame_cache.h"
#include "engine/renderer/texture_cache.h"
#include "engine/scene/scene.h"

namespace engine {
namespace {

Director* g_director = nullptr;

struct Service {
  std::string name;
  std::function<void()> start;
  std::function<void()> stop;
  bool started;  // by the current director
};

// A function-local static is built on first use, so a static initialiser in another source file
// can register before this file's own statics exist.
std::vector<Service>& services() {
  static std::vector<Service> list;
  return list;
}

}  // namespace

bool Director::hasInstance() { return g_director != nullptr; }

Director* Director::getInstance() {
  if (!g_director) {
    g_director = new Director;
    // Started only once the director is reachable: services schedule themselves with it.
    g_director->startServices();
  }
  return g_director;
}

void Director::registerService(const std::string& name, std::function<void()> start,
                               std::function<void()> stop) {
  services().push_back({name, std::move(start), std::move(stop), false});
  // Entries already started are skipped, so only the new one runs here. Without a live director it
  // waits for getInstance().
  if (g_director && !g_director->ended_) g_director->startServices();
}

void Director::unregisterService(const std::string& name) {
  std::vector<Service>& list = services();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].name != name) continue;
    // The stop function is taken out and the entry erased before the call, so that stop may change
    // the list itself. Only the first entry with this name goes.
    std::function<void()> stop = list[i].started ? list[i].stop : nullptr;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    if (stop) stop();
    return;
  }
}

void Director::startServices() {
  std::vector<Service>& list = services();
  // By index and with copies: a start function may register another service.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].started) continue;
    // Marked before the call: if the start function registers another service, the nested
    // startServices() must not start this one again.
    list[i].started = true;
    std::function<void()> start = list[i].start;
    if (start) start();
  }
}

void Director::stopServices() {
  std::vector<Service>& list = services();
  for (std::size_t i = list.size(); i-- > 0;) {
    // A stop function may unregister services and shrink the list. With three entries, if the stop
    // of index 2 removes two of them, index 1 is now past the end and is skipped, then index 0 is
    // handled.
    if (i >= list.size() || !list[i].started) continue;
    list[i].started = false;
    std::function<void()> stop = list[i].stop;
    if (stop) stop();
  }
}

void Director::destroyInstance() {
  if (!g_director) return;
  Director* d = g_director;
  // A director that ended through mainLoop() has been purged already and only needs deleting.
  if (!d->ended_) d->purgeDirector();
  // What the last frames autoreleased may unschedule itself from our scheduler as it goes.
  PoolManager::getInstance()->getCurrentPool()->clear();
  // The pointer is cleared last, so a getInstance() call made during destruction still finds this
  // director instead of creating a second one.
  delete d;
  g_director = nullptr;
}

Director::Director()
    : scheduler_(new Scheduler),
      renderer_(new Renderer),
      texture_cache_(new TextureCache),
      action_manager_(new ActionManager) {
  ActionManager* actions = action_manager_;
  // The lambda holds a plain pointer without a retain, so the destructor unschedules it before
  // releasing the action manager.
  scheduler_->scheduleUpdate(actions, Scheduler::kPrioritySystem, false,
                             [actions](float dt) { actions->update(dt); });
  start_time_ = now();
  last_time_ = start_time_;
}

Director::~Director() {
  scheduler_->unscheduleUpdate(action_manager_);
  action_manager_->removeAllActions();
  action_manager_->release();
  delete texture_cache_;
  delete scheduler_;
  delete renderer_;
}

// The wall clock can be set back while the game runs; applyTickRules() turns the resulting
// negative delta into 0.
double Director::now() const {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

void Director::setOpenGLView(GLView* view) {
  if (view == view_) return;
  // A null view only drops the old one; frames then still update but draw nothing.
  if (view) view->retain();
  safeRelease(view_);
  view_ = view;
  if (view_) {
    // The view's touches (the window's mouse) go to the touch dispatcher.
    view_->setTouchHandler([](TouchPhase phase, int id, const Vec2& location) {
      TouchEventPhase p = phase == TouchPhase::kBegan   ? TouchEventPhase::kBegan
                          : phase == TouchPhase::kMoved ? TouchEventPhase::kMoved
                          : phase == TouchPhase::kEnded ? TouchEventPhase::kEnded
                                                        : TouchEventPhase::kCancelled;
      TouchDispatcher::getInstance()->handleTouch(p, id, location);
    });
    view_->makeCurrent();
    renderer_->init();
    onViewResized();
  }
}

void Director::onViewResized() {
  if (!view_) return;
  Size design = view_->getDesignResolutionSize();
  if (design.isEmpty()) design = view_->getFrameSize();
  renderer_->setViewport(view_->getViewPortRect());
  // Same projection kind, but its matrix is rebuilt from the new size.
  setProjection(projection_);
  if (running_scene_) running_scene_->setContentSize(getWinSize());
}

// Half of the 60-degree field of view is 30 degrees. For a height of 640 the eye stands at 320 /
// 0.57735 = about 554.3, where the view reaches exactly 320 above and below its centre on the z =
// 0 plane.
float Director::getZEye() const {
  return getWinSize().height * 0.5f / std::tan(30.0f * 3.14159265358979323846f / 180.0f);
}

void Director::setProjection(Projection projection) {
  projection_ = projection;
  const Size s = getWinSize();
  Mat4 p;
  // An empty size leaves the default matrix in place and keeps the aspect ratio from dividing by
  // zero.
  if (s.width > 0.0f && s.height > 0.0f) {
    if (projection == Projection::k3D) {
      const float zeye = getZEye();
      // The far plane lies half a design height behind z = 0: at height 640, content down to z =
      // -320 is kept. The near plane is 10 in front of the eye.
      p = Mat4::perspective(60.0f, s.width / s.height, 10.0f, zeye + s.height / 2.0f) *
          Mat4::lookAt(Vec3(s.width / 2.0f, s.height / 2.0f, zeye),
                       Vec3(s.width / 2.0f, s.height / 2.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f));
    } else {
      p = Mat4::orthographic(0.0f, s.width, 0.0f, s.height, -1024.0f, 1024.0f);
    }
  }
  // Both stacks drop to depth 1, whatever was pushed. A call between a push and its pop therefore
  // leaves that pop refused.
  projection_stack_.assign(1, p);
  model_view_stack_.assign(1, Mat4());
  renderer_->setProjection(p);
}

std::vector<Mat4>& Director::stackOf(MatrixStack stack) {
  return stack == MatrixStack::kProjection ? projection_stack_ : model_view_stack_;
}

void Director::pushMatrix(MatrixStack stack) {
  std::vector<Mat4>& s = stackOf(stack);
  // The stacks are never empty, so back() is valid, and push_back() copes with a reference into
  // its own vector.
  s.push_back(s.back());
}

void Director::popMatrix(MatrixStack stack) {
  std::vector<Mat4>& s = stackOf(stack);
  if (s.size() > 1) {
    s.pop_back();
  } else {
    log("Director: pop of the last matrix refused");
  }
}

void Director::loadIdentityMatrix(MatrixStack stack) { stackOf(stack).back() = Mat4(); }

void Director::loadMatrix(MatrixStack stack, const Mat4& m) { stackOf(stack).back() = m; }

void Director::multiplyMatrix(MatrixStack stack, const Mat4& m) {
  Mat4& top = stackOf(stack).back();
  // m goes on the right, so it acts on points before the transform already on top, as lookAt does
  // before perspective in setProjection().
  top = top * m;
}

const Mat4& Director::getMatrix(MatrixStack stack) const {
  return stack == MatrixStack::kProjection ? projection_stack_.back() : model_view_stack_.back();
}

unsigned int Director::getDrawCalls() const { return renderer_->getDrawCalls(); }

std::size_t Director::getDrawnVertices() const { return renderer_->getDrawnVertices(); }

void Director::setContentScaleFactor(float scale) {
  // Zero, negative and NaN factors are ignored and the old one stays.
  if (scale > 0.0f) content_scale_factor_ = scale;
}

Size Director::getWinSize() const {
  if (!view_) return Size();
  Size design = view_->getDesignResolutionSize();
  return design.isEmpty() ? view_->getFrameSize() : design;
}

Size Director::getWinSizeInPixels() const { return getWinSize() * content_scale_factor_; }

Size Director::getVisibleSize() const { return getWinSize(); }

Vec2 Director::getVisibleOrigin() const { return view_ ? view_->getVisibleOrigin() : Vec2(); }

void Director::runWithScene(Scene* scene) {
  if (!scene) return;
  if (running_scene_) {
    replaceScene(scene);
    return;
  }
  scene->retain();
  running_scene_ = scene;
  // The size is set before onEnter(), so the scene can lay itself out there.
  running_scene_->setContentSize(getWinSize());
  running_scene_->onEnter();
}

void Director::replaceScene(Scene* scene) {
  if (!scene) return;
  if (!running_scene_) {
    runWithScene(scene);
    return;
  }
  // Retained before the queued scene is released: queueing the same scene twice must not drop its
  // last reference in between. A different scene still waiting is released without ever being
  // entered.
  scene->retain();
  safeRelease(next_scene_);
  next_scene_ = scene;
}

// Needs a non-null next_scene_, which drawScene() checks. The reference taken by replaceScene()
// passes to running_scene_, so there is no further retain. next_scene_ is cleared first so that a
// replaceScene() call from onExit() or onEnter() queues for the following frame.
void Director::setNextScene() {
  Scene* next = next_scene_;
  next_scene_ = nullptr;
  if (running_scene_) {
    running_scene_->onExit();
    running_scene_->cleanup();
    running_scene_->release();
  }
  running_scene_ = next;
  last_root_transform_ = Mat4::scale(0.0f, 0.0f);  // the new scene's first visit is all new
  running_scene_->setContentSize(getWinSize());
  running_scene_->onEnter();
}

// The first frame after this is skipped because its delta is 0, and the time spent stopped is not
// counted.
void Director::startAnimation() {
  invalid_ = false;
  next_delta_zero_ = true;
  last_time_ = now();
}

void Director::pause() { paused_ = true; }

void Director::resume() { paused_ = false; }

// Examples: 0.016 stays, 0.2 stays because the limit itself is allowed, 0.5 becomes 1/60 and -1
// becomes 0.
float Director::applyTickRules(double raw_delta) {
  float dt = static_cast<float>(raw_delta);
  if (!(dt > 0.0f)) return 0.0f;  // negative (and NaN) count as nothing
  if (dt > kMaxDelta) return kLongFrameDelta;
  return dt;
}

float Director::calculateDeltaTime() {
  double raw;
  // last_time_ stands still in fixed mode, so the first measured frame afterwards sees the whole
  // span; above 0.2 s it becomes 1/60 s.
  if (fixed_delta_ >= 0.0) {
    raw = fixed_delta_;
  } else {
    double t = now();
    raw = t - last_time_;
    last_time_ = t;
    engine_time_ = t - start_time_;
  }
  // Checked after last_time_ has moved on, so the time dropped here does not reappear in the next
  // delta.
  if (next_delta_zero_) {
    next_delta_zero_ = false;
    return 0.0f;
  }
  return applyTickRules(raw);
}

Director::FrameResult Director::mainLoop() {
  if (ended_) return FrameResult::kEnded;
  // end() only sets a flag, so a callback that calls it still finishes its frame with the scene
  // intact.
  if (purge_requested_) {
    purge_requested_ = false;
    if (Application* app = Application::getInstance()) app->onEnd();
    purgeDirector();
    return FrameResult::kEnded;
  }
  if (fixed_delta_ >= 0.0) engine_time_ += fixed_delta_;
  FrameResult result = FrameResult::kStopped;
  if (!invalid_) {
    float dt = calculateDeltaTime();
    // delta_ is left alone on a skipped frame, so getDeltaTime() keeps the value of the last frame
    // that ran.
    if (dt < FLT_EPSILON) {
      result = FrameResult::kSkipped;
    } else {
      delta_ = dt;
      drawScene();
      result = FrameResult::kRan;
    }
  }
  PoolManager::getInstance()->getCurrentPool()->clear();
  return result;
}

void Director::drawScene() {
  // Done before the update and outside the pause check: the update already sees the new scene, and
  // a paused director still changes scenes.
  if (next_scene_) setNextScene();
  if (!paused_) {
    if (Application* app = Application::getInstance()) app->logicUpdate(delta_);
    scheduler_->update(delta_);
    // A listener may remove itself (or others) while the list is walked.
    std::vector<Listener> listeners = after_update_;
    // The copy is walked while the live list is checked by id. A listener removed by an earlier
    // one is not called, and one added during the walk waits for the next update.
    for (const Listener& l : listeners) {
      bool still_there = false;
      for (const Listener& cur : after_update_)
        if (cur.id == l.id) still_there = true;
      if (still_there && l.fn) l.fn();
    }
  }
  if (ended_) return;  // a script or callback tore the director down mid-frame
  if (view_) {
    view_->makeCurrent();
    renderer_->clear();
    renderer_->setProjection(getMatrix(MatrixStack::kProjection));
    if (running_scene_) {
      // A new root transform moves everything: the visit is told so that nodes keeping
      // world-space data refresh it.
      const Mat4& root = getMatrix(MatrixStack::kModelView);
      const std::uint32_t flags = root != last_root_transform_ ? Node::kFlagTransformDirty : 0u;
      last_root_transform_ = root;
      running_scene_->visit(renderer_, root, flags);
    }
    renderer_->render();
    if (running_scene_) running_scene_->afterDraw();
    if (!screenshots_.empty()) {
      std::vector<Screenshot> shots;
      // Swapped out first, so a request made inside a done callback waits for the next drawn
      // frame. Saving precedes swapBuffers() because the back buffer's contents are not reliable
      // after it.
      shots.swap(screenshots_);
      for (const Screenshot& s : shots) {
        bool ok = view_->saveScreenshot(s.path);
        if (s.done) s.done(ok);
      }
    }
    view_->swapBuffers();
  }
  ++total_frames_;
}

int Director::addAfterUpdateListener(std::function<void()> fn) {
  // Both listener lists draw from one counter, so an id passed to the wrong remove function
  // matches nothing.
  int id = next_listener_id_++;
  after_update_.push_back({id, std::move(fn)});
  return id;
}

void Director::removeAfterUpdateListener(int id) {
  for (auto it = after_update_.begin(); it != after_update_.end(); ++it) {
    if (it->id == id) {
      after_update_.erase(it);
      return;
    }
  }
}

int Director::addEndListener(std::function<void()> fn) {
  int id = next_listener_id_++;
  end_listeners_.push_back({id, std::move(fn)});
  return id;
}

void Director::removeEndListener(int id) {
  for (auto it = end_listeners_.begin(); it != end_listeners_.end(); ++it) {
    if (it->id == id) {
      end_listeners_.erase(it);
      return;
    }
  }
}

void Director::requestScreenshot(const std::string& path, std::function<void(bool)> done) {
  screenshots_.push_back({path, std::move(done)});
}

void Director::purgeDirector() {
  if (ended_) return;
  // Set before any callback runs, so a nested call returns at once and drawScene() can see that it
  // must stop.
  ended_ = true;
  invalid_ = true;
  std::vector<Listener> ending;
  // Listeners run from a local list, so one that calls removeEndListener() cannot disturb the
  // walk.
  ending.swap(end_listeners_);
  for (const Listener& l : ending)
    if (l.fn) l.fn();
  stopServices();
  safeRelease(next_scene_);
  if (running_scene_) {
    running_scene_->onExit();
    running_scene_->cleanup();
    running_scene_->release();
    running_scene_ = nullptr;
  }
  action_manager_->removeAllActions();
  // Comes after the scene's onExit() and cleanup(), which may still use the scheduler.
  scheduler_->unscheduleAll();
  after_update_.clear();
  // Objects autoreleased by the last frame may hold GL names; free them while the context
  // still exists.
  PoolManager::getInstance()->getCurrentPool()->clear();
  if (view_) view_->makeCurrent();
  SpriteFrameCache::destroyInstance();
  texture_cache_->removeAllTextures();
  delete renderer_;
  // getDrawCalls() and getRenderer() still rely on this pointer until the director is deleted, so
  // an uninitialised renderer takes the old one's place.
  renderer_ = new Renderer;
  if (view_) {
    view_->end();
    view_->release();
    view_ = nullptr;
  }
}

}  // namespace engine
