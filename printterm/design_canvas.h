// CDesignCanvas: the canvas of the layout designer. It shows the ticket paper (80 mm roll, one
// pixel per printer dot) with its unprintable side margins shaded, the green guide line 210 pixels
// from the left, and the items of the layout where they print, in list order as on paper (a later
// item lies on top, and a press picks the topmost item). An image item whose file cannot be loaded
// is drawn as a marked box ("图片缺失" and the file name) so that it can still be picked, moved,
// edited and removed. The user drags an item (a magenta outline follows the mouse); an item whose
// top-left corner is dropped outside the canvas is removed. A double click on an item calls the
// edit callback with its index. Canvas coordinates are the widget's own. Window thread only.
#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>
#include <functional>

#include "common/msg/print_content.h"
#include "common/render/print_renderer.h"

class CDesignCanvas : public QWidget {
 public:
  static constexpr int kGuideX = 210;
  // The paper: an 80 mm roll whose printer reaches the middle 72 mm.
  static constexpr int kPaperWidth = 80 * CPrintRenderer::kPaperDotsPerMm;
  static constexpr int kMargin = 4 * CPrintRenderer::kPaperDotsPerMm;
  // The box of an image item whose file is missing or not a bitmap.
  static constexpr int kMissingWidth = 160;
  static constexpr int kMissingHeight = 48;

  CDesignCanvas(CPrintContent& design, QWidget* parent = nullptr);

  // Called with the index of the item that was double-clicked.
  void set_on_edit(std::function<void(std::size_t)> on_edit) { on_edit_ = std::move(on_edit); }

  // The rectangle an item covers on the canvas (the marked box for a missing image).
  CPrintRect ItemRect(const CPrintItem& item);
  bool IsMissingImage(const CPrintItem& item);
  // The index of the topmost item at the point (the last in the list that contains it), or -1.
  int ItemAt(QPoint point);
  // Where a new item of that size goes: inside the printable width, below the items already
  // there, or (when the canvas is full) stepped away from every item's corner.
  QPoint PlaceFor(QSize size);
  CPrintRenderer& renderer() { return renderer_; }
  // The item being dragged, or -1.
  int dragged() const { return dragged_; }
  // The outline shown while dragging, in canvas coordinates (empty when not dragging).
  QRect DragOutline();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void DrawPaper(cairo_t* cr, int w, int h);
  void DrawItem(cairo_t* cr, const CPrintItem& item);
  void DrawMissingImage(cairo_t* cr, const CPrintItem& item);

  CPrintContent& design_;
  CPrintRenderer renderer_;
  std::function<void(std::size_t)> on_edit_;
  int dragged_ = -1;
  QPoint start_;
  QPoint last_;
};
