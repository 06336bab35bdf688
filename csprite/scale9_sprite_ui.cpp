/*
 * Builds 9-slice sprites whose picture may come later. The factories each pass an initialiser to
 * createUISprite(); when a resource's frame arrives, OnTextureFinish() turns its slice data into
 * cap insets and initialises the 9-slice part with them. A frame handed in directly gets zero
 * insets instead.
 */
#include "csprite/scale9_sprite_ui.h"

#include "engine/renderer/sprite_frame.h"

namespace csprite {

Scale9SpriteUI* Scale9SpriteUI::create() {
  return createUISprite<Scale9SpriteUI>([](Scale9SpriteUI*) { return true; });
}

Scale9SpriteUI* Scale9SpriteUI::createWithFile(const char* resName) {
  return createUISprite<Scale9SpriteUI>(
      [resName](Scale9SpriteUI* s) { return s->initWithResFile(resName); });
}

Scale9SpriteUI* Scale9SpriteUI::createWithSpriteFrame(engine::SpriteFrame* frame) {
  return createUISprite<Scale9SpriteUI>(
      [frame](Scale9SpriteUI* s) { return s->initWithSpriteFrame(frame, engine::Rect()); });
}

Scale9SpriteUI* Scale9SpriteUI::createWithResCSpriteLoader(const char* resName,
                                                           const char* imageName) {
  return createUISprite<Scale9SpriteUI>(
      [=](Scale9SpriteUI* s) { return s->initWithResCspriteLoader(resName, imageName, 0); });
}

// In mode 1 with rects[1] = (10, 0, 20, 30), a stretched slice is used whole; otherwise it shrinks
// to a line of no width at its right edge, (30, 0, 0, 30). Mode 2 does the same with y and height.
// Too few rectangles leave the insets zero.
engine::Rect Scale9SpriteUI::CapInsetsOf(const engine::SpriteFrame* frame) {
  engine::Rect insets;
  const std::vector<engine::Rect>& rects = frame->getSliceRects();
  const bool stretch = frame->isSliceStretch();
  switch (frame->getSliceMode()) {
    case 1:
      if (rects.size() > 1) {
        const engine::Rect& r = rects[1];
        insets =
            stretch ? r : engine::Rect(r.origin.x + r.size.width, r.origin.y, 0, r.size.height);
      }
      break;
    case 2:
      if (rects.size() > 1) {
        const engine::Rect& r = rects[1];
        insets =
            stretch ? r : engine::Rect(r.origin.x, r.origin.y + r.size.height, r.size.width, 0);
      }
      break;
    case 3:
      if (rects.size() > 4) insets = rects[4];
      break;
    default:
      break;
  }
  // Tested before the shift, so a frame without insets gives a plain zero rectangle and not one
  // carrying the region's origin. A line with just one side of 0 passes.
  if (insets.size.width == 0 && insets.size.height == 0) return engine::Rect();
  insets.origin.x += frame->getRect().origin.x;
  insets.origin.y += frame->getRect().origin.y;
  return insets;
}

void Scale9SpriteUI::OnTextureFinish(engine::SpriteFrame* frame) {
  if (!frame) return;
  initWithSpriteFrame(frame, CapInsetsOf(frame));
  markSlicesDirty();
  onUISourceLoaded();
}

}  // namespace csprite
