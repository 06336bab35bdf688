// ControlButton: a control showing a title and a background that follow its state. Each state
// (normal, highlighted, disabled, selected) may have its own title text, font, size, colour,
// title node (a text label or any node, an image title for instance) and background node;
// a state without its own falls back to the normal state's.
//
// Layout (needsLayout): the current state's title node and background are shown, the others
// hidden. The button's size is the title's size plus the margins on each side, or the
// preferred size when larger, or the background's own size when the background does not
// adjust and is larger; the background is stretched to it (a Scale9Sprite) and both are
// centred, the title placed by its label anchor point.
//
// Touch (one by one): a touch that begins inside an enabled, visible button claims it; the
// button is highlighted (zoomed by 1.1 when zoom on touch down is on) and sends touch down;
// moves follow the highlight; the end sends touch up inside or touch up outside.
//
// Main thread only.
#pragma once

#include <map>
#include <string>

#include "engine/base/color.h"
#include "engine/gui/control.h"
#include "engine/math/size.h"

namespace engine {

class LabelTTF;

class ControlButton : public Control {
 public:
  static ControlButton* create();
  static ControlButton* create(const std::string& title, const std::string& font_name,
                               float font_size);
  // Either may be null.
  static ControlButton* create(Node* title, Node* background);
  bool initWithTitleAndBackground(Node* title, Node* background);

  void setTitleForState(const std::string& title, int state);
  std::string getTitleForState(int state) const;
  std::string getCurrentTitle() const { return getTitleForState(getState()); }
  void setTitleColorForState(const Color3B& color, int state);
  Color3B getTitleColorForState(int state) const;
  Color3B getCurrentTitleColor() const { return getTitleColorForState(getState()); }
  void setTitleTTFForState(const std::string& font_name, int state);
  std::string getTitleTTFForState(int state) const;
  void setTitleTTFSizeForState(float size, int state);
  float getTitleTTFSizeForState(int state) const;
  // Any node; a LabelTTF also takes the state's text, font and colour. Null removes it.
  void setTitleLabelForState(Node* label, int state);
  Node* getTitleLabelForState(int state) const;
  Node* getTitleLabel() const { return getTitleLabelForState(getState()); }
  void setBackgroundSpriteForState(Node* background, int state);
  Node* getBackgroundSpriteForState(int state) const;
  Node* getBackgroundSprite() const { return getBackgroundSpriteForState(getState()); }

  void setMargins(int horizontal, int vertical);
  int getHorizontalOrigin() const { return margin_h_; }
  int getVerticalMargin() const { return margin_v_; }
  void setZoomOnTouchDown(bool zoom) { zoom_on_touch_down_ = zoom; }
  bool getZoomOnTouchDown() const { return zoom_on_touch_down_; }
  void setAdjustBackgroundImage(bool adjust);
  bool doesAdjustBackgroundImage() const { return adjust_background_; }
  void setLabelAnchorPoint(const Vec2& anchor);
  const Vec2& getLabelAnchorPoint() const { return label_anchor_; }
  void setPreferredSize(const Size& size);
  const Size& getPreferredSize() const { return preferred_size_; }
  bool isPushed() const { return pushed_; }

  void setEnabled(bool enabled) override;
  void setSelected(bool selected) override;
  void setHighlighted(bool highlighted) override;
  void needsLayout() override;
  // The layout, at once.
  virtual void layout() { needsLayout(); }
  void setColor(const Color3B& color) override;
  void setOpacity(std::uint8_t opacity) override;

  bool onTouchBegan(const Touch& touch) override;
  void onTouchMoved(const Touch& touch) override;
  void onTouchEnded(const Touch& touch) override;
  void onTouchCancelled(const Touch& touch) override;

 protected:
  ControlButton() = default;
  ~ControlButton() override;
  void setPushed(bool pushed) { pushed_ = pushed; }
  void zoom(bool on);

 private:
  template <class T>
  static const T* lookup(const std::map<int, T>& m, int state) {
    auto it = m.find(state);
    if (it == m.end()) it = m.find(kStateNormal);
    return it == m.end() ? nullptr : &it->second;
  }
  LabelTTF* ensureTextLabel(int state);
  void replaceNode(std::map<int, Node*>& nodes, int state, Node* node, int z);

  std::map<int, std::string> titles_;
  std::map<int, Color3B> title_colors_;
  std::map<int, std::string> title_fonts_;
  std::map<int, float> title_sizes_;
  std::map<int, Node*> title_labels_;  // children
  std::map<int, Node*> backgrounds_;   // children
  int margin_h_ = 8;
  int margin_v_ = 2;
  bool zoom_on_touch_down_ = true;
  bool adjust_background_ = false;
  bool pushed_ = false;
  bool zoomed_ = false;
  float scale_before_zoom_ = 1.0f;
  bool in_layout_ = false;
  Vec2 label_anchor_{0.5f, 0.5f};
  Size preferred_size_;
};

}  // namespace engine
