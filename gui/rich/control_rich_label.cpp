/*
 * Builds a list of runs from markup and places their nodes in lines. Setting the text parses it,
 * appends entries to infos_ and marks the label dirty; links and images get their nodes at once,
 * text pieces only in layout, since their cuts depend on the width. A pending layout runs in the
 * after-update listener, or in visit or getRichTextSize if they come first. Layout sets x run by
 * run and y when a line ends, then empties the underline quads for visit to rebuild. Entries hold
 * references to their nodes; line_nodes_ and underline_nodes_ are plain pointers that must be
 * cleared with them.
 */
#include "gui/rich/control_rich_label.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "csprite/res_sprite_animate.h"
#include "engine/base/director.h"
#include "engine/base/log.h"
#include "engine/gui/control_button.h"
#include "engine/renderer/renderer.h"
#include "engine/scene/label_ttf.h"
#include "engine/scene/visit_context.h"
#include "gui/parts/flat_quad.h"
#include "gui/parts/image_sprite.h"
#include "gui/property/property_text_forms.h"

namespace gui {
namespace {

// Built on first use. doParse copies colours out of it, so a later change reaches a label only at
// its next setString.
std::vector<engine::Color3B>& palette() {
  static std::vector<engine::Color3B> colors;
  return colors;
}

struct ImageInfo {
  std::string resource;
  int width = 0;
  int height = 0;
};

ImageInfo& imageInfo() {
  static ImageInfo info;
  return info;
}

// The byte length of the longest prefix of at most `limit` bytes that ends on a character.
std::size_t utf8Cut(const char* s, std::size_t n, std::size_t limit) {
  if (n <= limit) return n;
  // s[cut] is the first byte left out; a continuation byte there means a character would be split.
  // With four-byte characters and a limit of 1023, the cut backs up three bytes to 1020.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  // With no character start to cut at, the full limit is used: a piece of 0 bytes would keep the
  // loop in layout from ever advancing.
  return cut > 0 ? cut : limit;
}

}  // namespace

ControlRichLabel::ControlRichLabel() { setGUIType(kGUIType); }

ControlRichLabel::~ControlRichLabel() { clearContent(); }

ControlRichLabel* ControlRichLabel::create() { return create(nullptr); }

ControlRichLabel* ControlRichLabel::create(const char* text) {
  auto* l = new ControlRichLabel;
  if (!l->init()) {
    delete l;
    return nullptr;
  }
  if (text && *text) l->setString(text);
  l->autorelease();
  return l;
}

bool ControlRichLabel::init() {
  if (!engine::Control::init()) return false;
  // Text wraps at 200 until the owner sets another size. This goes through the override below, so
  // the label also starts out dirty.
  setContentSize(engine::Size(200.0f, 200.0f));
  return true;
}

void ControlRichLabel::setImageInfo(const char* resource, int width, int height) {
  // These values are read while parsing, so a change affects only text set afterwards.
  imageInfo().resource = resource ? resource : "";
  imageInfo().width = width;
  imageInfo().height = height;
}

bool ControlRichLabel::addColor(int index, unsigned rgb) {
  if (index < 0 || index >= kMaxPalette) {
    engine::log("[gui] ControlRichLabel::addColor: palette index %d is outside 0..%d", index,
                kMaxPalette - 1);
    return false;
  }
  auto& colors = palette();
  // Index 5 in an empty palette makes six entries, of which 0 to 4 stay black until they are set.
  if (static_cast<int>(colors.size()) <= index)
    colors.resize(static_cast<std::size_t>(index) + 1, engine::Color3B(0, 0, 0));
  // The value is read as 0xRRGGBB, so 0xFF8000 becomes 255, 128, 0; bits above the lowest 24 are
  // ignored.
  colors[static_cast<std::size_t>(index)] =
      engine::Color3B((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  return true;
}

void ControlRichLabel::clearColors() { palette().clear(); }

void ControlRichLabel::setString(const char* text) {
  if (!text) return;
  text_ = text;
  // The old entries have to go first, because doParse only appends.
  clearContent();
  parser_.Parse(text_.c_str());
  doParse();
  dirty_ = true;
}

void ControlRichLabel::setDefaultFontSize(float size) {
  // Runs already parsed keep the size copied into them; the new default reaches text at the next
  // setString.
  default_font_size_ = size;
  dirty_ = true;
}

void ControlRichLabel::setDefaultLineHeight(int height) {
  default_line_height_ = height;
  // Without entries the cursor and size depend on this value alone, so they follow at once: a
  // height of 30 gives a cursor of (0, -30) and a size of (0, 30).
  if (infos_.empty()) {
    cursor_ = engine::Vec2(0.0f, -float(height));
    rich_size_ = engine::Size(0.0f, float(height));
  }
  dirty_ = true;
}

void ControlRichLabel::setContentSize(const engine::Size& size) {
  engine::Control::setContentSize(size);
  // The width decides where text wraps and the height decides each line's y, so either change
  // needs a new layout.
  dirty_ = true;
}

// The z of images and of the underline command: a label at 10 with tag 3 gives 13. Text pieces use
// the label's plain global z instead.
float ControlRichLabel::childZ() const {
  return getGlobalZOrder() + (getTag() != kInvalidTag ? float(getTag()) : 0.0f);
}

void ControlRichLabel::setGlobalZOrder(float z) {
  engine::Control::setGlobalZOrder(z);
  for (SubCtrlInfo& info : infos_) {
    // Animated images are put one above the label here, without the tag. Text pieces take the
    // label's value when a layout next places them.
    if (info.kind == SubCtrlInfo::kAnimImage && info.node) info.node->setGlobalZOrder(z + 1.0f);
  }
}

void ControlRichLabel::onEnter() {
  engine::Control::onEnter();
  // An id of 0 means no listener is registered, so a repeated enter does not add a second one.
  if (after_update_id_ == 0) {
    after_update_id_ = engine::Director::getInstance()->addAfterUpdateListener([this] {
      if (dirty_) layout();
    });
  }
}

void ControlRichLabel::onExit() {
  // The listener holds a bare pointer to this label, so it must not outlive the label's time on
  // stage.
  if (after_update_id_ != 0) {
    engine::Director::getInstance()->removeAfterUpdateListener(after_update_id_);
    after_update_id_ = 0;
  }
  engine::Control::onExit();
}

// Gives up the references taken when the nodes were made. The destructor relies on it too, so
// everything here must work on a label without content.
void ControlRichLabel::clearContent() {
  for (SubCtrlInfo& info : infos_) {
    for (engine::LabelTTF* l : info.labels) {
      l->removeFromParent();
      l->release();
    }
    if (info.node) {
      info.node->removeFromParent();
      info.node->release();
    }
  }
  infos_.clear();
  // These point at the nodes just released; a finishLine or buildUnderlines that found them here
  // would touch dead nodes.
  line_nodes_.clear();
  underline_nodes_.clear();
  underline_cache_.clear();
}

void ControlRichLabel::doParse() {
  for (const MiniHtmlParser::Data& seg : parser_.getData()) {
    // A break takes nothing from its enclosing elements, so an image element around a <br> does
    // not add its image for the break.
    if (seg.is_break) {
      appendSplit();
      continue;
    }
    SubCtrlInfo style;
    style.color = default_color_;
    style.font_size = default_font_size_;
    std::string target;
    for (const MiniHtmlParser::Atom& atom : seg.stack) {
      const char* v = nullptr;
      // The parser rejects elements without a name, so there is a first letter to read.
      switch (atom.name[0]) {
        case 'a':
          // An empty href leaves the target of an outer link in force.
          if ((v = atom.attr("href")) && *v) target = v;
          break;
        case 'b':
          style.outline = true;
          v = atom.attr("color");
          style.outline_color = v && *v ? parseRGBA(v) : engine::Color4B(255, 255, 255, 255);
          break;
        case 'f':
          if ((v = atom.attr("c")) && *v) {
            int c = parseInt(v);
            // An index outside the palette leaves the colour as it was; the color attribute is not
            // consulted either, since c is present.
            if (c >= 0 && c < static_cast<int>(palette().size()))
              style.color = palette()[static_cast<std::size_t>(c)];
          } else if ((v = atom.attr("color")) && *v) {
            // Skips the leading '#'. The value is not empty, so this points at worst at its
            // terminator.
            style.color = parseRGB(v + 1);
          }
          if ((v = atom.attr("size")) && *v) style.font_size = parseReal(v);
          break;
        case 'i': {
          const char* c = atom.attr("c");
          if (c && *c) {
            appendSprite(imageInfo().resource, c, float(imageInfo().width),
                         float(imageInfo().height));
          } else {
            const char* name = atom.attr("name");
            const char* image = atom.attr("image");
            const char* w = atom.attr("width");
            const char* h = atom.attr("height");
            appendSprite(name ? name : "", image ? image : "", parseReal(w), parseReal(h));
          }
          break;
        }
        case 's': {
          const char* c = atom.attr("c");
          if (c && *c) {
            appendAnimSprite(imageInfo().resource, c, float(imageInfo().width),
                             float(imageInfo().height));
          } else {
            const char* name = atom.attr("name");
            const char* anim = atom.attr("anim");
            appendAnimSprite(name ? name : "", anim ? anim : "", parseReal(atom.attr("width")),
                             parseReal(atom.attr("height")));
          }
          break;
        }
        case 'u':
          style.underline = true;
          break;
        default:
          break;
      }
    }
    // An empty element such as an inline image has done its work in the loop above and adds no
    // run.
    if (!*seg.text) continue;
    if (!target.empty()) {
      appendLink(style, seg.text, target);
    } else {
      appendText(style, seg.text);
    }
  }
}

// Only records the run; layout makes its labels.
void ControlRichLabel::appendText(const SubCtrlInfo& style, const char* text) {
  SubCtrlInfo info = style;
  info.kind = SubCtrlInfo::kText;
  info.text = text;
  infos_.push_back(std::move(info));
}

// Unlike a text run, a link is one node that layout never cuts, so it moves to the next line as a
// whole. If the label or button cannot be made, the link is left out.
void ControlRichLabel::appendLink(const SubCtrlInfo& style, const char* text,
                                  const std::string& target) {
  engine::LabelTTF* label = engine::LabelTTF::create(text, "", style.font_size);
  if (!label) return;
  label->setGlobalZOrder(getGlobalZOrder());
  label->setColor(style.color);
  // A link shows its outline as a shadow one unit right and down, where a text piece uses
  // enableOutline.
  if (style.outline) label->enableShadow(style.outline_color, engine::Vec2(1.0f, -1.0f), 0);
  if (style.underline) label->setUnderline(true);
  engine::ControlButton* button = engine::ControlButton::create(label, nullptr);
  if (!button) return;
  button->setZoomOnTouchDown(false);
  button->setMargins(0, 0);
  button->setTitleColorForState(style.color, engine::Control::kStateNormal);
  button->setColor(style.color);
  button->layout();
  // With the anchor ignored, a position means the lower-left corner, which is what layout
  // computes.
  button->setIgnoreAnchorPointForPosition(true);
  // This reference belongs to the entry and is released in clearContent.
  button->retain();
  // The button itself is passed on, and InnerEventExcuter finds the target by looking it up in
  // infos_.
  button->addHandler(engine::Control::kEventTouchUpInside,
                     [this](engine::Control* c, int) { InnerEventExcuter(c); });
  SubCtrlInfo info = style;
  info.kind = SubCtrlInfo::kLink;
  info.node = button;
  info.text = text;
  info.underline = true;  // every link is underlined by the label's own drawing
  info.extra = target;
  addChild(button);
  infos_.push_back(std::move(info));
}

void ControlRichLabel::appendSplit() {
  SubCtrlInfo info;
  info.kind = SubCtrlInfo::kBreak;
  infos_.push_back(std::move(info));
}

void ControlRichLabel::appendSprite(const std::string& resource, const std::string& image, float w,
                                    float h) {
  ImageReference ref;
  ref.resource = resource;
  ref.image = image;
  ImageSprite* sprite = ImageSprite::create();
  if (!sprite) return;
  std::string text = ref.text();
  // Without an image name the sprite stays unloaded but still takes up its w by h in the line.
  if (!image.empty()) sprite->loadImage(text.c_str());
  sprite->setGlobalZOrder(childZ());
  sprite->retain();
  sprite->setIgnoreAnchorPointForPosition(true);
  sprite->setContentSize(engine::Size(w, h));
  addChild(sprite, 1);
  SubCtrlInfo info;
  info.kind = SubCtrlInfo::kImage;
  info.node = sprite;
  // Layout reads the size from the entry, not from the sprite.
  info.size = engine::Size(w, h);
  infos_.push_back(std::move(info));
}

void ControlRichLabel::appendAnimSprite(const std::string& resource, const std::string& anim,
                                        float w, float h) {
  engine::Sprite* sprite = engine::Sprite::create();
  if (!sprite) return;
  sprite->setGlobalZOrder(childZ());
  // Without a resource there is no animation, but the entry still reserves its room.
  if (!resource.empty()) {
    if (auto* action = csprite::ResSpriteAnimate::create(resource.c_str(), anim.c_str()))
      sprite->runAction(action);
  }
  sprite->retain();
  sprite->setIgnoreAnchorPointForPosition(true);
  addChild(sprite, 1);
  SubCtrlInfo info;
  info.kind = SubCtrlInfo::kAnimImage;
  info.node = sprite;
  // The sprite is not given this size; it only tells layout how much room to keep.
  info.size = engine::Size(w, h);
  infos_.push_back(std::move(info));
}

void ControlRichLabel::InnerEventExcuter(engine::Node* button) {
  if (!handler_) return;
  for (const SubCtrlInfo& info : infos_) {
    if (info.node != button) continue;
    if (info.kind == SubCtrlInfo::kLink) {
      // Copies: the handler may replace the markup (and with it this entry) or the handler.
      LinkHandler handler = handler_;
      std::string target = info.extra;
      // The handler may drop the last other reference to this label, so one is held until it
      // returns.
      retain();
      handler(kLinkEvent, target);
      release();
    }
    // The handler may have rebuilt infos_, so the loop must not take another step.
    return;
  }
}

engine::Node* ControlRichLabel::findLink(const std::string& target) const {
  for (const SubCtrlInfo& info : infos_) {
    if (info.kind == SubCtrlInfo::kLink && info.extra == target) return info.node;
  }
  return nullptr;
}

// Closes the line once its tallest piece is known. In a control 200 high, lines of 20 and 24 get y
// 180 and 156, and the cursor's y goes to -20 and then -44.
void ControlRichLabel::finishLine() {
  total_height_ += line_height_;
  const float y = getContentSize().height - float(total_height_);
  for (engine::Node* n : line_nodes_) n->setPosition(engine::Vec2(n->getPositionX(), y));
  cursor_.y = -float(total_height_);
  rich_size_.height = float(total_height_);
  x_ = 0;
  line_height_ = 0;
  line_nodes_.clear();
}

void ControlRichLabel::layout() {
  // The size starts at the default line height and keeps it only if no line is finished;
  // finishLine overwrites it with the real total.
  dirty_ = false;
  x_ = 0;
  line_height_ = 0;
  total_height_ = 0;
  cursor_ = engine::Vec2(0.0f, -float(default_line_height_));
  rich_size_ = engine::Size(0.0f, float(default_line_height_));
  line_nodes_.clear();
  underline_nodes_.clear();
  const float width = getContentSize().width;
  for (SubCtrlInfo& info : infos_) {
    switch (info.kind) {
      case SubCtrlInfo::kBreak:
        // Only a line without pieces needs the default height. In "a<br><br>b" the first break
        // closes the line of "a" at its own height, the second adds an empty line.
        if (line_height_ == 0) line_height_ = default_line_height_;
        finishLine();
        break;
      case SubCtrlInfo::kText: {
        // The previous layout's pieces are reused where the same piece comes again (a layout
        // after a move or a size request usually cuts the run the same way); the rest go.
        std::vector<engine::LabelTTF*> previous = std::move(info.labels);
        info.labels.clear();
        std::size_t reuse = 0;
        const char* rest = info.text.c_str();
        std::size_t left = info.text.size();
        while (left > 0) {
          // Asks for what fits in the rest of the line: at x 150 in a width of 200, that is 50.
          std::size_t fit = engine::LabelTTF::getFitText(std::string(rest, left),
                                                         static_cast<int>(width - float(x_)), "",
                                                         static_cast<int>(info.font_size));
          if (fit > 0) {
            fit = utf8Cut(rest, fit, kMaxPiece);
            engine::LabelTTF* label = nullptr;
            // Comparing the text is enough, since a run's style does not change after parsing. The
            // index advances only on a match: with old pieces "ab", "cd" and new ones "abc", "d",
            // both are compared with "ab" and neither is reused.
            if (reuse < previous.size() && previous[reuse]->getString().size() == fit &&
                previous[reuse]->getString().compare(0, fit, rest, fit) == 0) {
              label = previous[reuse];
              // The reference passes to info.labels; the null keeps the clean-up below from
              // releasing it.
              previous[reuse++] = nullptr;
              label->setGlobalZOrder(getGlobalZOrder());
            } else {
              label = engine::LabelTTF::create(std::string(rest, fit), "", info.font_size);
              // Leaves the loop over this run only, so its rest is dropped but the clean-up below
              // still happens.
              if (!label) break;
              label->setColor(info.color);
              label->retain();
              label->setIgnoreAnchorPointForPosition(true);
              label->setGlobalZOrder(getGlobalZOrder());
              if (info.underline) label->setUnderline(true);
              if (info.outline) label->enableOutline(info.outline_color, 1);
              addChild(label);
            }
            if (info.underline) underline_nodes_.push_back(label);
            info.labels.push_back(label);
            // Only x is final here; finishLine sets y.
            label->setPosition(engine::Vec2(float(x_), label->getPositionY()));
            const engine::Size& ls = label->getContentSize();
            // The position is kept in whole units, so 30 plus a width of 45.7 gives 75.
            x_ = static_cast<int>(float(x_) + ls.width);
            cursor_.x = float(x_);
            rich_size_.width = std::max(rich_size_.width, float(x_));
            line_height_ = std::max(line_height_, static_cast<int>(ls.height));
            line_nodes_.push_back(label);
            rest += fit;
            left -= fit;
          } else if (x_ == 0) {
            break;  // does not fit even at the start of a line: the rest is dropped
          } else {
            // The next turn measures the same text against the full width. If it still does not
            // fit, x_ is 0 and the branch above ends the loop.
            finishLine();
          }
        }
        for (engine::LabelTTF* l : previous) {
          if (!l) continue;
          l->removeFromParent();
          l->release();
        }
        break;
      }
      default: {  // link, image, animated image
        engine::Node* node = info.node;
        if (!node) break;
        engine::Size size = info.kind == SubCtrlInfo::kLink ? node->getContentSize() : info.size;
        // At x 180 in a width of 200, a node 30 wide moves down; at 170 it ends exactly on the
        // edge and stays.
        if (static_cast<int>(float(x_) + size.width) > width && x_ != 0) finishLine();
        node->setPosition(engine::Vec2(float(x_), node->getPositionY()));
        x_ = static_cast<int>(float(x_) + size.width);
        cursor_.x = float(x_);
        rich_size_.width = std::max(rich_size_.width, float(x_));
        line_height_ = std::max(line_height_, static_cast<int>(size.height));
        line_nodes_.push_back(node);
        // appendLink sets this flag on its entries, while image entries keep the default of false.
        if (info.underline) underline_nodes_.push_back(node);
        break;
      }
    }
  }
  // Text that does not end in a break leaves its last line open, and its pieces would have no y
  // yet.
  if (x_ != 0) finishLine();
  underline_cache_.clear();
}

engine::Size ControlRichLabel::getRichTextSize() {
  // Makes the size right directly after setString; getCursorPos does not do this and returns the
  // last layout's value.
  if (dirty_) layout();
  return rich_size_;
}

void ControlRichLabel::buildUnderlines() {
  underline_cache_.clear();
  for (engine::Node* n : underline_nodes_) {
    const engine::Vec2& p = n->getPosition();
    const float w = n->getContentSize().width;
    // The line is inset by one unit on each side, so nothing would remain. A node at x 10, y 180
    // and 50 wide gets a line from 11 to 59, between y 180 and 181.
    if (w <= 2.0f) continue;
    const engine::Color3B& c = n->getColor();
    engine::V3F_C4B_T2F_Quad q = flatQuad(p.x + 1.0f, p.y, p.x + w - 1.0f, p.y + 1.0f, c, 255);
    underline_cache_.push_back(q);
  }
}

void ControlRichLabel::visit(engine::VisitContext& context, const engine::Mat4& parent_transform,
                             std::uint32_t parent_flags) {
  // Catches changes made after this frame's listener ran, and labels whose listener is not
  // registered.
  if (dirty_) layout();
  engine::Control::visit(context, parent_transform, parent_flags);
  if (!isVisible() || underline_nodes_.empty() || !context.renderer) return;
  if (underline_cache_.empty()) buildUnderlines();
  // Happens when all the nodes are too narrow for a line.
  if (underline_cache_.empty()) return;
  // The quads are in the label's own coordinates, so its own transform has to be included.
  const engine::Mat4 world = parent_transform * getNodeToParentTransform();
  // The command gets a pointer into underline_cache_ and the renderer a pointer to the command,
  // which is why both are members and not locals.
  underline_command_.init(childZ(), nullptr, context.renderer->getDefaultState(nullptr),
                          engine::Renderer::kAlphaNonPremultiplied, underline_cache_.data(),
                          underline_cache_.size(), world);
  context.renderer->addCommand(&underline_command_);
}

}  // namespace gui
