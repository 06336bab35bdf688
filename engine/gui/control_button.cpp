/*
 * Keeps the title texts, colours, fonts, sizes, title nodes and backgrounds in separate maps keyed
 * by state, and rearranges the button in needsLayout after a setter changes one of them. Reads for
 * a state go through lookup, which falls back to kStateNormal. Nodes enter and leave the maps
 * through replaceNode, which keeps the child list in step. The touch handlers update the pushed,
 * highlighted and zoomed state first and then send the control event.
 */
#include "engine/gui/control_button.h"

#include <algorithm>

#include "engine/scene/label_ttf.h"
#include "engine/scene/scale9_sprite.h"

namespace engine {

namespace {
constexpr float kDefaultTitleSize = 18.0f;
constexpr const char* kDefaultTitleFont = "Helvetica";
constexpr float kZoom = 1.1f;
}  // namespace

ControlButton* ControlButton::create() { return create(nullptr, nullptr); }

ControlButton* ControlButton::create(const std::string& title, const std::string& font_name,
                                     float font_size) {
  ControlButton* b = create(nullptr, nullptr);
  if (!b) return nullptr;
  // Font and size go in before the title, because setTitleForState creates the label through
  // ensureTextLabel, which reads both maps at that moment.
  b->title_fonts_[kStateNormal] = font_name;
  b->title_sizes_[kStateNormal] = font_size;
  b->setTitleForState(title, kStateNormal);
  return b;
}

ControlButton* ControlButton::create(Node* title, Node* background) {
  auto* b = new ControlButton;
  if (!b->initWithTitleAndBackground(title, background)) {
    delete b;
    return nullptr;
  }
  b->autorelease();
  return b;
}

bool ControlButton::initWithTitleAndBackground(Node* title, Node* background) {
  if (!Control::init()) return false;
  if (title) setTitleLabelForState(title, kStateNormal);
  if (background) setBackgroundSpriteForState(background, kStateNormal);
  needsLayout();
  return true;
}

ControlButton::~ControlButton() = default;

// Makes node the state's entry and a child of the button. A null node only drops the entry, after
// which lookups for that state fall back to normal.
void ControlButton::replaceNode(std::map<int, Node*>& nodes, int state, Node* node, int z) {
  auto it = nodes.find(state);
  if (it != nodes.end()) {
    if (it->second == node) return;
    // The same node may serve several states: detach it only when no other state keeps it.
    Node* old = it->second;
    // The entry has to go before the search, or the search would find it and count the node as
    // shared. If normal and highlighted hold the same sprite and highlighted is replaced, the
    // sprite stays a child for normal.
    nodes.erase(it);
    bool shared =
        std::any_of(nodes.begin(), nodes.end(), [&](auto& kv) { return kv.second == old; });
    if (!shared && old->getParent() == this) removeChild(old, true);
  }
  if (node) {
    nodes[state] = node;
    if (node->getParent() != this) {
      if (node->getParent()) node->removeFromParent();
      addChild(node, z);
    }
  }
}

// Searches the map directly, not through lookup: a state that only borrows the normal label gets
// its own here, so setting its text leaves the normal label alone. Returns null when the state
// holds a node that is not a LabelTTF, or when no label can be created.
LabelTTF* ControlButton::ensureTextLabel(int state) {
  auto it = title_labels_.find(state);
  if (it != title_labels_.end()) {
    if (auto* l = dynamic_cast<LabelTTF*>(it->second)) return l;
    return nullptr;  // an image title stays
  }
  const std::string* font = lookup(title_fonts_, state);
  const float* size = lookup(title_sizes_, state);
  LabelTTF* l =
      LabelTTF::create("", font ? *font : kDefaultTitleFont, size ? *size : kDefaultTitleSize);
  if (!l) return nullptr;
  replaceNode(title_labels_, state, l, 1);
  return l;
}

// The text is stored even when no label can take it, so getTitleForState returns it for an image
// title too.
void ControlButton::setTitleForState(const std::string& title, int state) {
  titles_[state] = title;
  if (LabelTTF* l = ensureTextLabel(state)) l->setString(title);
  needsLayout();
}

std::string ControlButton::getTitleForState(int state) const {
  const std::string* t = lookup(titles_, state);
  return t ? *t : std::string();
}

void ControlButton::setTitleColorForState(const Color3B& color, int state) {
  title_colors_[state] = color;
  needsLayout();
}

Color3B ControlButton::getTitleColorForState(int state) const {
  const Color3B* c = lookup(title_colors_, state);
  return c ? *c : Color3B(255, 255, 255);
}

void ControlButton::setTitleTTFForState(const std::string& font_name, int state) {
  // Only a label registered for exactly this state is changed; without one, the font waits in the
  // map for ensureTextLabel.
  title_fonts_[state] = font_name;
  auto it = title_labels_.find(state);
  if (it != title_labels_.end()) {
    if (auto* l = dynamic_cast<LabelTTF*>(it->second)) l->setFontName(font_name);
  }
  needsLayout();
}

std::string ControlButton::getTitleTTFForState(int state) const {
  const std::string* f = lookup(title_fonts_, state);
  return f ? *f : std::string(kDefaultTitleFont);
}

void ControlButton::setTitleTTFSizeForState(float size, int state) {
  title_sizes_[state] = size;
  auto it = title_labels_.find(state);
  if (it != title_labels_.end()) {
    if (auto* l = dynamic_cast<LabelTTF*>(it->second)) l->setFontSize(size);
  }
  needsLayout();
}

float ControlButton::getTitleTTFSizeForState(int state) const {
  const float* s = lookup(title_sizes_, state);
  return s ? *s : kDefaultTitleSize;
}

void ControlButton::setTitleLabelForState(Node* label, int state) {
  replaceNode(title_labels_, state, label, 1);
  needsLayout();
}

Node* ControlButton::getTitleLabelForState(int state) const {
  Node* const* n = lookup(title_labels_, state);
  return n ? *n : nullptr;
}

void ControlButton::setBackgroundSpriteForState(Node* background, int state) {
  replaceNode(backgrounds_, state, background, -1);
  needsLayout();
}

Node* ControlButton::getBackgroundSpriteForState(int state) const {
  Node* const* n = lookup(backgrounds_, state);
  return n ? *n : nullptr;
}

void ControlButton::setMargins(int horizontal, int vertical) {
  margin_h_ = horizontal;
  margin_v_ = vertical;
  needsLayout();
}

void ControlButton::setAdjustBackgroundImage(bool adjust) {
  adjust_background_ = adjust;
  needsLayout();
}

void ControlButton::setLabelAnchorPoint(const Vec2& anchor) {
  label_anchor_ = anchor;
  needsLayout();
}

void ControlButton::setPreferredSize(const Size& size) {
  preferred_size_ = size;
  needsLayout();
}

void ControlButton::setEnabled(bool enabled) { Control::setEnabled(enabled); }

void ControlButton::setSelected(bool selected) { Control::setSelected(selected); }

void ControlButton::setHighlighted(bool highlighted) { Control::setHighlighted(highlighted); }

void ControlButton::setColor(const Color3B& color) {
  Control::setColor(color);
  for (auto& kv : backgrounds_) kv.second->setColor(color);
}

void ControlButton::setOpacity(std::uint8_t opacity) {
  Control::setOpacity(opacity);
  for (auto& kv : backgrounds_) kv.second->setOpacity(opacity);
  for (auto& kv : title_labels_) kv.second->setOpacity(opacity);
}

void ControlButton::needsLayout() {
  // A nested call, reached from a setter used below, returns at once instead of recursing.
  if (in_layout_) return;
  in_layout_ = true;
  const int state = getState();
  Node* title = getTitleLabelForState(state);
  Node* background = getBackgroundSpriteForState(state);
  // Comparing nodes rather than states keeps a node visible when several states share it or it is
  // borrowed from normal.
  for (auto& kv : title_labels_) kv.second->setVisible(kv.second == title);
  for (auto& kv : backgrounds_) kv.second->setVisible(kv.second == background);
  if (auto* l = dynamic_cast<LabelTTF*>(title)) {
    // A state without its own label shows the normal label with the state's text and colour;
    // a label given as a node keeps its own text and colour until a title is set.
    if (const std::string* t = lookup(titles_, state)) l->setString(*t);
    if (const Color3B* c = lookup(title_colors_, state)) l->setColor(*c);
  }
  Size title_size = title ? title->getContentSize() : Size();
  // With the default margins of 8 and 2, a 60 by 20 title asks for 76 by 24. A preferred size of
  // 100 by 20 then gives 100 by 24, as width and height are compared separately.
  Size want(title_size.width + 2.0f * float(margin_h_),
            title_size.height + 2.0f * float(margin_v_));
  // Margins count only around a title; otherwise a button without one would ask for 16 by 4.
  if (!title) want = Size();
  want.width = std::max(want.width, preferred_size_.width);
  want.height = std::max(want.height, preferred_size_.height);
  if (background && !adjust_background_) {
    // A background that does not adjust keeps at least its own size.
    const Size& bs = background->getContentSize();
    // A Scale9Sprite is left out because it is stretched to the button below: its size may come
    // from an earlier layout, and counting it would keep the button from shrinking.
    if (dynamic_cast<Scale9Sprite*>(background) == nullptr) {
      want.width = std::max(want.width, bs.width);
      want.height = std::max(want.height, bs.height);
    }
  }
  // The qualified call bypasses overrides: EditBox::setContentSize stores its argument as the
  // preferred size, so a virtual call would replace that with the computed size. With nothing to
  // show and no preferred size, the present size stays.
  if (want.width > 0.0f || want.height > 0.0f || title || background) Node::setContentSize(want);
  const Size& size = getContentSize();
  if (background) {
    if (dynamic_cast<Scale9Sprite*>(background)) background->setContentSize(size);
    background->setPosition(Vec2(size.width / 2.0f, size.height / 2.0f));
  }
  if (title) {
    title->setAnchorPoint(label_anchor_);
    title->setPosition(Vec2(size.width / 2.0f, size.height / 2.0f));
  }
  in_layout_ = false;
}

// The flag keeps repeated calls from multiplying the scale: 2 becomes 2.2 once and returns to 2.
// The zoom setting is read only on the way in, so switching it off during a touch still lets the
// scale return.
void ControlButton::zoom(bool on) {
  if (on == zoomed_) return;
  if (on) {
    if (!zoom_on_touch_down_) return;
    scale_before_zoom_ = getScaleX();
    setScale(scale_before_zoom_ * kZoom);
  } else {
    setScale(scale_before_zoom_);
  }
  zoomed_ = on;
}

bool ControlButton::onTouchBegan(const Touch& touch) {
  if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents()) return false;
  pushed_ = true;
  setHighlighted(true);
  zoom(true);
  sendActionsForControlEvents(kEventTouchDown);
  return true;
}

void ControlButton::onTouchMoved(const Touch& touch) {
  if (!isEnabled() || !pushed_ || isSelected()) {
    if (isHighlighted()) setHighlighted(false);
    return;
  }
  bool inside = isTouchInside(touch);
  // The highlight doubles as the memory of the last move: inside without it means the touch has
  // just come in, outside with it that the touch has just left. A crossing sends enter or exit
  // instead of the inside or outside event.
  if (inside && !isHighlighted()) {
    setHighlighted(true);
    sendActionsForControlEvents(kEventTouchDragEnter);
  } else if (inside) {
    sendActionsForControlEvents(kEventTouchDragInside);
  } else if (isHighlighted()) {
    setHighlighted(false);
    sendActionsForControlEvents(kEventTouchDragExit);
  } else {
    sendActionsForControlEvents(kEventTouchDragOutside);
  }
}

void ControlButton::onTouchEnded(const Touch& touch) {
  // State and scale are restored before the event goes out, so a handler sees a released button;
  // the hit test also follows the restored scale.
  pushed_ = false;
  setHighlighted(false);
  zoom(false);
  sendActionsForControlEvents(isTouchInside(touch) ? kEventTouchUpInside : kEventTouchUpOutside);
}

void ControlButton::onTouchCancelled(const Touch&) {
  pushed_ = false;
  setHighlighted(false);
  zoom(false);
  sendActionsForControlEvents(kEventTouchCancel);
}

}  // namespace engine
