/*
 * Lays out equally sized cells in a row or column inside a container node, and scrolls by moving
 * that container. All cells exist at once, and a cell's index is its place in cells_. Changes to
 * the count, cell size, direction, fill order or view size recompute the positions in placeCells,
 * while dragging and zooming touch only the container.
 */
#include "engine/gui/table_view.h"

#include <algorithm>

namespace engine {

TableViewCell* TableViewCell::create() {
  auto* c = new TableViewCell;
  if (!c->init()) {
    delete c;
    return nullptr;
  }
  c->autorelease();
  return c;
}

TableView* TableView::create(const Size& view_size) {
  auto* t = new TableView;
  if (!t->init()) {
    delete t;
    return nullptr;
  }
  // The container has to exist before setCellNum, which adds the first cell to it.
  t->container_ = Node::create();
  t->addChild(t->container_);
  t->setContentSize(view_size);
  t->setCellNum(1);
  t->autorelease();
  return t;
}

void TableView::setCellNum(int count) {
  count = std::max(0, std::min(count, kMaxCells));
  // Cells are removed and added at the end only, so the remaining ones keep their index and
  // content.
  while (static_cast<int>(cells_.size()) > count) {
    container_->removeChild(cells_.back(), true);
    cells_.pop_back();
  }
  while (static_cast<int>(cells_.size()) < count) {
    TableViewCell* cell = TableViewCell::create();
    cell->setIdx(static_cast<int>(cells_.size()));
    container_->addChild(cell);
    cells_.push_back(cell);
  }
  placeCells();
}

void TableView::setCellSize(const Size& size) {
  cell_size_ = size;
  placeCells();
}

void TableView::setDirection(int direction) {
  if (direction < kHorizontal || direction > kBoth) return;
  direction_ = direction;
  placeCells();
}

void TableView::setVerticalFillOrder(int order) {
  if (order != kFillTopDown && order != kFillBottomUp) return;
  fill_order_ = order;
  placeCells();
}

void TableView::setContentOffset(const Vec2& offset) {
  if (container_) container_->setPosition(offset);
}

Vec2 TableView::getContentOffset() const { return container_ ? container_->getPosition() : Vec2(); }

void TableView::setZoomScale(float scale) {
  // Zero, negative and NaN scales are ignored.
  if (container_ && scale > 0.0f) container_->setScale(scale);
}

float TableView::getZoomScale() const { return container_ ? container_->getScaleX() : 1.0f; }

TableViewCell* TableView::cellAtIndex(int idx) const {
  if (idx < 0 || idx >= static_cast<int>(cells_.size())) return nullptr;
  return cells_[static_cast<std::size_t>(idx)];
}

void TableView::setContentSize(const Size& size) {
  // The new height must be stored first, since placeCells measures columns from the top of the
  // view.
  Control::setContentSize(size);
  placeCells();
}

void TableView::placeCells() {
  const int n = static_cast<int>(cells_.size());
  const float view_h = getContentSize().height;
  for (int i = 0; i < n; ++i) {
    TableViewCell* c = cells_[static_cast<std::size_t>(i)];
    c->setContentSize(cell_size_);
    if (direction_ == kHorizontal) {
      c->setPosition(Vec2(float(i) * cell_size_.width, 0.0f));
    } else {
      // Both other directions form a column. In a view 300 high with three cells of 100, top down
      // puts cell 0 at y 200 and cell 2 at 0; bottom up swaps them. Rows beyond the view's height
      // get a negative y.
      const int row = fill_order_ == kFillTopDown ? i : n - 1 - i;
      // Top down: cell 0 at the top of the view.
      c->setPosition(Vec2(0.0f, view_h - float(row + 1) * cell_size_.height));
    }
  }
}

bool TableView::onTouchBegan(const Touch& touch) {
  return isTouchInside(touch) && isEnabled() && isVisible() && hasVisibleParents();
}

void TableView::onTouchMoved(const Touch& touch) {
  // Each move adds only the step since the previous position, so no starting point is kept. In a
  // vertical table, a step of (10, 30) moves the container by 30 in y only; kBoth keeps both
  // parts.
  Vec2 d(touch.location.x - touch.previous_location.x,
         touch.location.y - touch.previous_location.y);
  if (direction_ == kHorizontal) d.y = 0.0f;
  if (direction_ == kVertical) d.x = 0.0f;
  Vec2 o = getContentOffset();
  setContentOffset(Vec2(o.x + d.x, o.y + d.y));
}

}  // namespace engine
