/*
 * Implements the shared part of GUI controls: state flags, event handlers, touch registration and
 * style. Touch setters store their value and go through updateTouchRegistration(), which brings
 * the dispatcher in line with it; entering and leaving the scene do the rest. State setters call
 * needsLayout() on each call, even when the value is unchanged.
 */
#include "engine/gui/control.h"

#include <utility>

namespace engine {
namespace {

Control::StyleApplier& styleApplier() {
  static Control::StyleApplier applier;
  return applier;
}

}  // namespace

Control* Control::create() {
  auto* c = new Control;
  if (!c->init()) {
    delete c;
    return nullptr;
  }
  c->autorelease();
  return c;
}

Control::Control() { setAnchorPoint(Vec2(0.5f, 0.5f)); }

// The dispatcher holds plain pointers to this control, so its entry must not outlive it.
Control::~Control() { TouchDispatcher::getInstance()->removeTarget(this); }

bool Control::init() { return Node::init(); }

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  needsLayout();
}

void Control::setSelected(bool selected) {
  selected_ = selected;
  needsLayout();
}

void Control::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  needsLayout();
}

// The flags are independent and the first match wins: a disabled control that is also selected
// reports 4, and reports 8 once enabled again.
int Control::getState() const {
  if (!enabled_) return kStateDisabled;
  if (selected_) return kStateSelected;
  if (highlighted_) return kStateHighlighted;
  return kStateNormal;
}

int Control::addHandler(int events, Handler handler) {
  // Ids count up from 1 and are not reused after a removal.
  int id = next_handler_id_++;
  handlers_.push_back({id, events, std::move(handler)});
  return id;
}

void Control::removeHandler(int id) {
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (it->id == id) {
      handlers_.erase(it);
      return;
    }
  }
}

void Control::removeAllHandlers() { handlers_.clear(); }

void Control::sendActionsForControlEvents(int events) {
  retain();
  // Handlers added during the send wait for the next one, and one removed during it is still
  // called.
  std::vector<HandlerEntry> copy = handlers_;
  // Events go out one bit at a time, lowest first: for 1 | 256, the handlers of 1 run before those
  // of 256, and a handler added for both is called twice.
  for (int bit = 1; bit <= kEventValueChanged; bit <<= 1) {
    if (!(events & bit)) continue;
    for (const HandlerEntry& h : copy) {
      if (h.events & bit) h.handler(this, bit);
    }
  }
  release();
}

void Control::setTouchEnabled(bool enabled) {
  touch_enabled_ = enabled;
  updateTouchRegistration();
}

void Control::setTouchMode(TouchDispatchMode mode) {
  touch_mode_ = mode;
  updateTouchRegistration();
}

void Control::setSwallowsTouches(bool swallows) {
  swallows_ = swallows;
  updateTouchRegistration();
}

void Control::setTouchPriority(int priority) {
  touch_priority_ = priority;
  updateTouchRegistration();
}

void Control::updateTouchRegistration() {
  TouchDispatcher* d = TouchDispatcher::getInstance();
  if (isRunning() && touch_enabled_) {
    d->addTarget(this, this, touch_mode_, touch_priority_, swallows_);
  } else {
    // Turning touch off in mid-touch drops the claim, with no ended or cancelled call. Changing
    // mode, priority or swallowing keeps it.
    d->removeTarget(this);
  }
}

void Control::onEnter() {
  Node::onEnter();
  // Follows Node::onEnter() because registration depends on isRunning().
  updateTouchRegistration();
}

void Control::onExit() {
  // Removes the target directly, without asking isRunning(), as Node::onExit() has not run yet.
  TouchDispatcher::getInstance()->removeTarget(this);
  Node::onExit();
}

bool Control::isTouchInside(const Touch& touch) const {
  Vec2 p = convertToNodeSpace(touch.location);
  const Size& s = getContentSize();
  // Edges count as inside: at size 100 by 40, the point (100, 40) is a hit.
  return p.x >= 0.0f && p.y >= 0.0f && p.x <= s.width && p.y <= s.height;
}

bool Control::hasVisibleParents() const {
  for (const Node* n = this; n; n = n->getParent()) {
    if (!n->isVisible()) return false;
  }
  return true;
}

void Control::setStyle(const char* name) {
  style_ = name ? name : "";
  if (!style_.empty()) applyStyle();
}

bool Control::applyStyle() {
  StyleApplier& applier = styleApplier();
  if (!applier || style_.empty() || applying_style_) return false;
  applying_style_ = true;
  // A copy, because the applier may call setStyle() on this control and change style_ while still
  // using the name. That nested call stores its name but applies nothing.
  std::string name = style_;
  bool applied = applier(name, getGUIType(), this);
  applying_style_ = false;
  return applied;
}

// One applier serves all controls; an empty function turns styling off.
void Control::setStyleApplier(StyleApplier applier) { styleApplier() = std::move(applier); }

}  // namespace engine
