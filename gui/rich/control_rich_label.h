// ControlRichLabel (GUIType 15): a control showing markup (MiniHtmlParser) as runs of styled
// text, links, inline images and line breaks, laid out left to right and top to bottom,
// wrapping at the control's width.
//
// Elements, by their first letter: a href (a link: tapping it calls the link handler with 5
// and the target), b color (outline on, in AARRGGBB, opaque white by default), f c / color /
// size (palette entry c, else "#RRGGBB", and the font size), i (an inline image: c names an
// image of the shared image resource; or name, image, width, height), s (an animated image,
// the same attributes with anim), u (underline). Other letters have no effect.
//
// Building (setString): the previous children go; every segment gets the default colour,
// size and no effects, then its elements from the outermost apply; images are appended at
// once (before the segment's text); then a link or a text run with the text.
//
// Layout (after the frame's updates and before its visit when there was a change, or at
// getRichTextSize / layout(); pieces made during a visit would only show a frame later): origin at
// the lower-left corner, lines from the top edge down. A text run is cut into pieces that fit
// the rest of the line (LabelTTF::getFitText: the width, and for sizes up to 24 the width
// scaled by 24 / size against the advances at size 24; a word crossing the edge moves down
// when the part already on the line is more than one byte and shorter than the text before
// its last space); a piece is at most 1023 bytes. Pieces of the previous layout are reused
// where the same piece comes again. A run that does not fit at the start of a
// line is dropped from there. A link or image moves to a new line when it crosses the right
// edge and the line is not empty; wider than the control it stands alone and overhangs.
// Finishing a line sets the y of its pieces to control height - total height, so a line's
// pieces share their bottom edge. The cursor is the right edge of the last piece and minus the
// total height; the rich text size is (widest line, total height), (0, default line height)
// before any line.
//
// Underlines (links always, underlined images and links) are drawn by the label itself as
// 1-pixel lines under the nodes in their displayed colour, one quad command at the label's
// global z-order (plus its tag when the tag is not -1).
//
// The palette (addColor) and the image info (setImageInfo) are shared by all rich labels.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/color.h"
#include "engine/gui/control.h"
#include "engine/renderer/quad_command.h"
#include "engine/renderer/vertex.h"
#include "gui/rich/mini_html_parser.h"

namespace engine {
class LabelTTF;
}

namespace gui {

class ControlRichLabel : public engine::Control {
 public:
  static constexpr int kGUIType = 15;
  static constexpr int kLinkEvent = 5;  // what a link tap hands the handler first
  static constexpr int kMaxPalette = 4096;
  static constexpr std::size_t kMaxPiece = 1023;

  // (5, link target).
  using LinkHandler = std::function<void(int event, const std::string& target)>;

  struct SubCtrlInfo {
    enum Kind { kText = 0, kLink = 1, kImage = 2, kAnimImage = 3, kBreak = 4 };
    int kind = kText;
    engine::Node* node = nullptr;  // retained: links and images
    std::string text;
    engine::Color3B color;
    bool underline = false;
    bool outline = false;
    engine::Color4B outline_color{255, 255, 255, 255};
    float font_size = 20.0f;
    std::vector<engine::LabelTTF*> labels;  // retained: the last layout's pieces of a text run
    std::string extra;                      // link target
    engine::Size size;                      // images
  };

  static ControlRichLabel* create();
  static ControlRichLabel* create(const char* text);
  bool init() override;

  // Null changes nothing.
  void setString(const char* text);
  const std::string& getString() const { return text_; }
  void setDefaultFontSize(float size);
  float getDefaultFontSize() const { return default_font_size_; }
  void setDefaultLineHeight(int height);
  int getDefaultLineHeight() const { return default_line_height_; }
  void setDefaultColor(const engine::Color3B& color) { default_color_ = color; }
  const engine::Color3B& getDefaultColor() const { return default_color_; }
  void setShowMode(int) {}
  int getShowMode() const { return 0; }
  static void setImageInfo(const char* resource, int width, int height);
  // False (logged) for a negative index or one beyond kMaxPalette; new entries are black.
  static bool addColor(int index, unsigned rgb);
  static void clearColors();

  engine::Vec2 getCursorPos() const { return cursor_; }
  engine::Size getRichTextSize();
  void layout();
  void setContentSize(const engine::Size& size) override;
  void addInnerActionHandler(LinkHandler handler) { handler_ = std::move(handler); }
  bool hasInnerActionHandler() const { return static_cast<bool>(handler_); }
  const std::vector<SubCtrlInfo>& getSubCtrlInfos() const { return infos_; }
  // The link's button of the first link whose target is `target`, or null (tests, tools).
  engine::Node* findLink(const std::string& target) const;

  void setGlobalZOrder(float z) override;
  void onEnter() override;
  void onExit() override;
  void visit(engine::VisitContext& context, const engine::Mat4& parent_transform,
             std::uint32_t parent_flags) override;

 protected:
  ControlRichLabel();
  ~ControlRichLabel() override;

 private:
  void clearContent();
  void doParse();
  void appendText(const SubCtrlInfo& style, const char* text);
  void appendLink(const SubCtrlInfo& style, const char* text, const std::string& target);
  void appendSplit();
  void appendSprite(const std::string& resource, const std::string& image, float w, float h);
  void appendAnimSprite(const std::string& resource, const std::string& anim, float w, float h);
  void InnerEventExcuter(engine::Node* button);
  float childZ() const;
  void finishLine();
  void buildUnderlines();

  std::string text_;
  float default_font_size_ = 20.0f;
  int default_line_height_ = 20;
  engine::Color3B default_color_{255, 255, 255};
  LinkHandler handler_;
  std::vector<SubCtrlInfo> infos_;
  std::vector<engine::Node*> line_nodes_;
  engine::Vec2 cursor_{0.0f, -20.0f};
  engine::Size rich_size_{0.0f, 20.0f};
  MiniHtmlParser parser_;
  std::vector<engine::Node*> underline_nodes_;
  std::vector<engine::V3F_C4B_T2F_Quad> underline_cache_;
  engine::QuadCommand underline_command_;
  bool dirty_ = false;
  int after_update_id_ = 0;  // lays a pending change out before the frame's visit
  // Layout state of the line being built.
  int x_ = 0;
  int line_height_ = 0;
  int total_height_ = 0;
};

}  // namespace gui
