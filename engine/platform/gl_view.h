// GLView: the drawing surface and its GLES2 context over EGL, and the mapping from the frame
// (device pixels) to the design resolution.
//
// Headless by default: a pbuffer of the frame size on the surfaceless Mesa platform (no display
// server needed). With `window` an X11 window of the frame size is opened instead.
//
// Resolution policies. kExactFit stretches the design size over the frame. kAdaptive derives
// the design size from the frame (frame W x H pixels, requested design size D):
//   content scale s = 2.0 when H >= 1440, else 1.5 when H > 1000, else 1.0;
//   design = (W / s, H / s); when that height is below 480 it becomes D's height and the width
//   keeps the frame's aspect (D.height * W / H);
//   scale x = W / design width, scale y = H / design height; the viewport is the whole frame.
// The content scale is handed to the director.
//
// Touches arrive in frame pixels with y down and are handed to the touch handler in design
// units with y up. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/ref.h"
#include "engine/math/rect.h"
#include "engine/math/size.h"
#include "engine/math/vec2.h"

namespace engine {

enum class ResolutionPolicy { kExactFit, kAdaptive };

struct ResolutionLayout {
  float content_scale = 1.0f;
  Size design_size;
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  Rect viewport;  // in frame pixels
};

// The adaptive policy alone (see above).
ResolutionLayout computeAdaptiveResolution(const Size& frame, const Size& requested);

enum class TouchPhase { kBegan, kMoved, kEnded, kCancelled };

class GLView : public Ref {
 public:
  using TouchHandler = std::function<void(TouchPhase phase, int id, const Vec2& location)>;

  // A view named `name` whose frame is rect.size * zoom pixels. Autoreleased; null (with a log
  // line) when no GLES2 context could be made.
  static GLView* createWithRect(const std::string& name, const Rect& rect, float zoom = 1.0f,
                                bool window = false);

  const std::string& getViewName() const { return name_; }
  bool isWindowed() const { return windowed_; }
  bool isOpenGLReady() const;

  Size getFrameSize() const { return frame_size_; }
  void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  // The size that was asked for.
  Size getRequestedDesignResolutionSize() const { return requested_design_; }
  // The size in use after the policy.
  Size getDesignResolutionSize() const { return design_size_; }
  ResolutionPolicy getResolutionPolicy() const { return policy_; }
  Size getVisibleSize() const { return design_size_; }
  Vec2 getVisibleOrigin() const { return Vec2(); }
  float getScaleX() const { return scale_x_; }
  float getScaleY() const { return scale_y_; }
  const Rect& getViewPortRect() const { return viewport_; }

  void makeCurrent();
  void swapBuffers();
  // Handles window events (windowed views); true when the window asked to close.
  bool pollEvents();
  // Releases the context and surface; the view is unusable afterwards.
  void end();

  // The current colour buffer as RGBA rows, top row first (frame width * height * 4 bytes).
  std::vector<std::uint8_t> readPixels() const;
  // Writes readPixels() as an 8-bit RGBA PNG. Logs and returns false on failure.
  bool saveScreenshot(const std::string& path) const;

  void setTouchHandler(TouchHandler handler) { touch_handler_ = std::move(handler); }
  // Frame pixels, y down.
  void handleTouch(TouchPhase phase, int id, float x, float y);
  // Frame pixels (y down) to design units (y up).
  Vec2 frameToDesign(float x, float y) const;

 protected:
  GLView();
  ~GLView() override;

 private:
  bool initContext(bool window);

  std::string name_;
  bool windowed_ = false;
  Size frame_size_;
  Size requested_design_;
  Size design_size_;
  ResolutionPolicy policy_ = ResolutionPolicy::kExactFit;
  float scale_x_ = 1.0f;
  float scale_y_ = 1.0f;
  Rect viewport_;
  TouchHandler touch_handler_;
  struct Native;
  Native* native_ = nullptr;
};

}  // namespace engine
