/*
 * Shows its text through a separate label above the button's own title and background, and leaves
 * the title unused. Changes to the text, placeholder or input flag end in refresh, which rebuilds
 * what is displayed while text_ keeps the real content. One pointer for the whole program says
 * which box receives delivered text.
 */
#include "engine/gui/edit_box.h"

#include "engine/scene/label_ttf.h"

namespace engine {
namespace {

// Holds no reference, so both the destructor and onExit clear it to keep it from outliving the
// box.
EditBox* g_focused = nullptr;

// Byte length of the first `chars` UTF-8 characters.
std::size_t utf8Prefix(const std::string& s, int chars) {
  // Continuation bytes (10xxxxxx) stay with their lead byte, so a character is not split: two
  // characters of "aéb" give 3 bytes.
  std::size_t i = 0;
  for (int n = 0; i < s.size() && n < chars; ++n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

std::size_t utf8Count(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

EditBox* EditBox::create(const Size& size, Node* background) {
  auto* e = new EditBox;
  if (!e->initWithTitleAndBackground(nullptr, background)) {
    delete e;
    return nullptr;
  }
  e->setZoomOnTouchDown(false);
  e->shown_ = LabelTTF::create("", "", 20.0f);
  if (e->shown_) {
    e->shown_->setAnchorPoint(Vec2(0.0f, 0.5f));
    e->addChild(e->shown_, 2);
  }
  e->setContentSize(size);
  e->autorelease();
  return e;
}

EditBox::~EditBox() {
  if (g_focused == this) g_focused = nullptr;
}

void EditBox::onExit() {
  if (g_focused == this) g_focused = nullptr;
  ControlButton::onExit();
}

void EditBox::setContentSize(const Size& size) {
  // The preferred size is set first because its layout may choose a larger size; the next call
  // then imposes the exact one, and refresh centres the label on that height.
  setPreferredSize(size);
  ControlButton::setContentSize(size);
  refresh();
}

void EditBox::refresh() {
  if (!shown_) return;
  std::string shown = text_;
  if (input_flag_ == kInputFlagPassword) shown.assign(utf8Count(text_), '*');
  if (shown.empty()) {
    shown_->setString(placeholder_);
    shown_->setOpacity(128);
  } else {
    shown_->setString(shown);
    shown_->setOpacity(255);
  }
  shown_->setPosition(Vec2(float(getHorizontalOrigin()), getContentSize().height / 2.0f));
}

void EditBox::setText(const std::string& text) {
  text_ = max_length_ > 0 ? text.substr(0, utf8Prefix(text, max_length_)) : text;
  refresh();
}

void EditBox::setPlaceHolder(const std::string& text) {
  placeholder_ = text;
  refresh();
}

void EditBox::setInputFlag(int flag) {
  input_flag_ = flag;
  refresh();
}

void EditBox::setMaxLength(int length) {
  // Zero means no limit. Passing the text through setText again cuts it to the new length.
  max_length_ = length < 0 ? 0 : length;
  setText(text_);
}

void EditBox::setFontColor(const Color3B& color) {
  if (shown_) shown_->setColor(color);
}

EditBox* EditBox::getFocused() { return g_focused; }

bool EditBox::deliverText(const std::string& text) {
  EditBox* box = g_focused;
  if (!box) return false;
  // A value-changed handler may remove the box; the extra reference keeps it alive until sending
  // is over.
  box->retain();
  box->setText(text);
  box->sendActionsForControlEvents(kEventValueChanged);
  box->release();
  return true;
}

void EditBox::onTouchEnded(const Touch& touch) {
  // Focus is taken first, so touch up inside handlers already find this box focused.
  if (isTouchInside(touch)) g_focused = this;
  ControlButton::onTouchEnded(touch);
}

}  // namespace engine
