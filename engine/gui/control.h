// Control: the base of the engine's GUI controls (button, slider, switch, edit box, table
// view, and the game's own controls above the engine).
//
// State: a set of bits, normal 1, highlighted 2, disabled 4, selected 8; getState() gives
// disabled when not enabled, else selected, else highlighted, else normal. Changing a state
// calls needsLayout(), where a control shows the parts of its current state.
//
// Events (bits): touch down 1, drag inside 2, drag outside 4, drag enter 8, drag exit 16,
// touch up inside 32, touch up outside 64, touch cancel 128, value changed 256. Handlers are
// added for a set of events and called with the control and the event; they are copied before
// a send and the control is retained during it, so a handler may remove handlers, the control,
// or its parents.
//
// Touch: a control takes touches through the TouchDispatcher while it is in the running scene
// and touch is enabled; mode (one by one, all at once), swallowing and priority are its
// registration's. isTouchInside() hit-tests in the control's own space.
//
// Style: a name the control remembers; applyStyle() hands it, with the control's GUIType, to
// the style applier the GUI layer installs (none: nothing happens).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/event/touch_dispatcher.h"
#include "engine/scene/node.h"

namespace engine {

class Control : public Node, public TouchTarget {
 public:
  enum State : int {
    kStateNormal = 1,
    kStateHighlighted = 2,
    kStateDisabled = 4,
    kStateSelected = 8,
  };
  enum Event : int {
    kEventTouchDown = 1,
    kEventTouchDragInside = 2,
    kEventTouchDragOutside = 4,
    kEventTouchDragEnter = 8,
    kEventTouchDragExit = 16,
    kEventTouchUpInside = 32,
    kEventTouchUpOutside = 64,
    kEventTouchCancel = 128,
    kEventValueChanged = 256,
  };
  using Handler = std::function<void(Control* control, int event)>;
  // (style name, GUIType, control) -> whether a style was applied.
  using StyleApplier = std::function<bool(const std::string&, int, Node*)>;

  static Control* create();
  bool init() override;

  // --- state ---
  virtual void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  virtual void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  virtual void setHighlighted(bool highlighted);
  bool isHighlighted() const { return highlighted_; }
  int getState() const;
  // Shows the parts of the current state; the base does nothing.
  virtual void needsLayout() {}

  // --- events ---
  // Returns an id for removeHandler.
  int addHandler(int events, Handler handler);
  void removeHandler(int id);
  void removeAllHandlers();
  void sendActionsForControlEvents(int events);

  // --- touch ---
  void setTouchEnabled(bool enabled);
  bool isTouchEnabled() const { return touch_enabled_; }
  void setTouchMode(TouchDispatchMode mode);
  TouchDispatchMode getTouchMode() const { return touch_mode_; }
  void setSwallowsTouches(bool swallows);
  bool isSwallowsTouches() const { return swallows_; }
  void setTouchPriority(int priority);
  int getTouchPriority() const { return touch_priority_; }
  void setAccelerometerEnabled(bool enabled) { accelerometer_enabled_ = enabled; }
  bool isAccelerometerEnabled() const { return accelerometer_enabled_; }
  void setKeypadEnabled(bool enabled) { keypad_enabled_ = enabled; }
  bool isKeypadEnabled() const { return keypad_enabled_; }
  virtual bool isTouchInside(const Touch& touch) const;
  // Whether this control and every ancestor are visible.
  bool hasVisibleParents() const;

  // --- colour ---
  virtual void setOpacityModifyRGB(bool modify) { opacity_modify_rgb_ = modify; }
  bool isOpacityModifyRGB() const { return opacity_modify_rgb_; }

  // --- style ---
  // Stores the name (null clears it) and applies a non-empty one.
  void setStyle(const char* name);
  const std::string& getStyle() const { return style_; }
  bool applyStyle();
  static void setStyleApplier(StyleApplier applier);

  void onEnter() override;
  void onExit() override;

 protected:
  Control();
  ~Control() override;

 private:
  void updateTouchRegistration();

  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool touch_enabled_ = true;
  TouchDispatchMode touch_mode_ = TouchDispatchMode::kOneByOne;
  bool swallows_ = true;
  int touch_priority_ = 0;
  bool accelerometer_enabled_ = false;
  bool keypad_enabled_ = false;
  bool opacity_modify_rgb_ = true;
  std::string style_;
  bool applying_style_ = false;  // a style naming a style does not recurse
  struct HandlerEntry {
    int id;
    int events;
    Handler handler;
  };
  std::vector<HandlerEntry> handlers_;
  int next_handler_id_ = 1;
};

}  // namespace engine
