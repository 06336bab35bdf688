/*
 * Turns text into a row of textured quads taken from a csprite resource and submits them as one
 * draw command. Setters only store their value and mark the layout dirty; the work happens in
 * rebuild(), which runs on the next draw or quad query. If the resource is not ready, rebuild()
 * leaves the label dirty, so each later draw tries again. The finished quads hold position, colour
 * and opacity together.
 */
#include "gui/sprites/label_art_font.h"

#include <algorithm>

#include "csprite/res_csprite.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/sprite_frame.h"
#include "engine/renderer/texture2d.h"
#include "engine/scene/animation.h"
#include "engine/scene/animation_frame.h"
#include "gui/parts/flat_quad.h"

namespace gui {
namespace {

// The UTF-8 characters of `text`, each as its own string (a stray byte stands alone).
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

LabelArtFont* LabelArtFont::create() {
  // Succeeds without a resource; the label stays blank until setResource names one.
  return csprite::createUISprite<LabelArtFont>([](LabelArtFont*) { return true; });
}

LabelArtFont* LabelArtFont::createWithSpriteFile(const char* res_name) {
  return csprite::createUISprite<LabelArtFont>(
      [res_name](LabelArtFont* l) { return l->initWithResFile(res_name ? res_name : ""); });
}

void LabelArtFont::addContent(const std::string& text) {
  content_ += text;
  dirty_ = true;
}

void LabelArtFont::clearContent() {
  content_.clear();
  dirty_ = true;
}

void LabelArtFont::setHorzSpace(float space) {
  horz_space_ = space;
  dirty_ = true;
}

void LabelArtFont::setAlignType(int align) {
  // Out-of-range values go to the nearest alignment: -1 becomes left and 7 becomes right.
  align_ = std::max(0, std::min(align, 2));
  dirty_ = true;
}

void LabelArtFont::setColor(const engine::Color3B& color) {
  engine::Sprite::setColor(color);
  // The colour is written into the vertices, so the quads have to be built again; the same holds
  // for opacity.
  dirty_ = true;
}

void LabelArtFont::setOpacity(std::uint8_t opacity) {
  engine::Sprite::setOpacity(opacity);
  dirty_ = true;
}

void LabelArtFont::OnTextureFinish(engine::SpriteFrame*) { dirty_ = true; }

const std::vector<engine::V3F_C4B_T2F_Quad>& LabelArtFont::getQuads() {
  if (dirty_) rebuild();
  return quads_;
}

void LabelArtFont::rebuild() {
  dirty_ = false;
  quads_.clear();
  glyph_texture_ = nullptr;
  csprite::ResCsprite* res = getResCsprite();
  if (!res || res->GetState() != csprite::ResCsprite::kReady) {
    dirty_ = true;  // again once it is ready
    return;
  }
  struct Glyph {
    engine::SpriteFrame* frame;
    float x;
  };
  std::vector<Glyph> glyphs;
  float x = 0.0f, height = 0.0f;
  for (const std::string& ch : characters(content_)) {
    engine::Animation* anim = res->GetAnimationByName(ch.c_str());
    // Skipped before any spacing is added, so "1?2" without a picture for "?" is laid out exactly
    // like "12".
    if (!anim || anim->getFrames().empty()) continue;
    engine::SpriteFrame* frame = anim->getFrames().front()->getSpriteFrame();
    if (!frame || !frame->getTexture()) continue;
    if (!glyph_texture_) glyph_texture_ = frame->getTexture();
    if (frame->getTexture() != glyph_texture_) continue;  // one picture per label
    // The gap goes only between glyphs, never before the first or after the last, so the width has
    // no trailing space.
    if (!glyphs.empty()) x += horz_space_;
    glyphs.push_back({frame, x});
    x += frame->getRect().size.width;
    height = std::max(height, frame->getRect().size.height);
  }
  const float width = x;
  // Two glyphs 10 wide with a space of 2 start at 0 and 12, giving a width of 22. Centred, the
  // shift is -11 and they cover -11 to -1 and 1 to 11.
  const float shift = align_ == kAlignCenter  ? -width / 2.0f
                      : align_ == kAlignRight ? -width
                                              : 0.0f;
  const engine::Color3B& c = getColor();
  const std::uint8_t a = getOpacity();
  // The 1 by 1 size only stands in when no glyph was found, and then the loop below does not run.
  const engine::Size tex = glyph_texture_ ? glyph_texture_->getContentSize() : engine::Size(1, 1);
  for (const Glyph& g : glyphs) {
    const engine::Rect& r = g.frame->getRect();
    const float u0 = r.origin.x / tex.width, u1 = (r.origin.x + r.size.width) / tex.width;
    const float v0 = r.origin.y / tex.height, v1 = (r.origin.y + r.size.height) / tex.height;
    const float left = shift + g.x, right = left + r.size.width;
    quads_.push_back(flatQuad(left, 0.0f, right, r.size.height, c, a, u0, v0, u1, v1));
  }
  engine::Node::setContentSize(engine::Size(width, height));
}

void LabelArtFont::draw(engine::Renderer* renderer, const engine::Mat4& transform, std::uint32_t) {
  if (!renderer) return;
  if (dirty_) rebuild();
  if (quads_.empty() || !glyph_texture_) return;
  // The renderer gets the address of command_, so the command and the quads are members and
  // outlast this call.
  command_.init(getGlobalZOrder(), glyph_texture_, renderer->getDefaultState(glyph_texture_),
                engine::Renderer::kAlphaNonPremultiplied, quads_.data(), quads_.size(), transform);
  renderer->addCommand(&command_);
}

}  // namespace gui
