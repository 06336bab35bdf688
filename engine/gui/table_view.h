// TableView: a scroll view whose content is a row (or column) of equal cells. The view owns a
// container node that holds the cells; the content offset moves the container, dragging
// inside the view moves it along the scroll direction. Cells are TableViewCell nodes made for
// indexes 0 .. cell count - 1 and placed by the fill order (top down: cell 0 at the top).
// Main thread only.
#pragma once

#include <vector>

#include "engine/gui/control.h"

namespace engine {

class TableViewCell : public Node {
 public:
  static TableViewCell* create();
  int getIdx() const { return idx_; }
  void setIdx(int idx) { idx_ = idx; }

 protected:
  TableViewCell() = default;

 private:
  int idx_ = -1;
};

class TableView : public Control {
 public:
  enum Direction { kHorizontal = 0, kVertical = 1, kBoth = 2 };
  enum FillOrder { kFillTopDown = 0, kFillBottomUp = 1 };
  static constexpr int kMaxCells = 10000;

  static TableView* create(const Size& view_size);

  // Clamped to 0..kMaxCells; cells beyond the count are removed.
  void setCellNum(int count);
  int getCellNum() const { return static_cast<int>(cells_.size()); }
  void setCellSize(const Size& size);
  const Size& getCellSize() const { return cell_size_; }
  void setDirection(int direction);
  int getDirection() const { return direction_; }
  void setVerticalFillOrder(int order);
  int getVerticalFillOrder() const { return fill_order_; }
  void setContentOffset(const Vec2& offset);
  Vec2 getContentOffset() const;
  void setZoomScale(float scale);
  float getZoomScale() const;
  // The cell at that index, or null.
  TableViewCell* cellAtIndex(int idx) const;
  Node* getContainer() const { return container_; }
  void setContentSize(const Size& size) override;

  bool onTouchBegan(const Touch& touch) override;
  void onTouchMoved(const Touch& touch) override;

 protected:
  TableView() = default;

 private:
  void placeCells();

  Node* container_ = nullptr;          // child
  std::vector<TableViewCell*> cells_;  // children of the container
  Size cell_size_;
  int direction_ = kVertical;
  int fill_order_ = kFillTopDown;
};

}  // namespace engine
