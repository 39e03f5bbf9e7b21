// CDesignCanvas: the white canvas of the layout designer. It shows the items of a layout where
// they print (drawn by the ticket renderer in its canvas mode, from the last item to the first),
// with a green guide line 210 pixels from the left, lets the user drag an item (a magenta outline
// follows the mouse) and removes an item whose top-left corner is dropped outside the canvas.
// A double click on an item calls the edit callback with its index. Canvas coordinates are the
// widget's own. Window thread only.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>

#include "common/msg/print_content.h"
#include "common/render/print_renderer.h"

class CDesignCanvas : public QWidget {
 public:
  static constexpr int kGuideX = 210;

  CDesignCanvas(CPrintContent& design, QWidget* parent = nullptr);

  // Called with the index of the item that was double-clicked.
  void set_on_edit(std::function<void(std::size_t)> on_edit) { on_edit_ = std::move(on_edit); }

  // The index of the topmost item at the point (the last in the list that contains it), or -1.
  int ItemAt(QPoint point);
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
  CPrintContent& design_;
  CPrintRenderer renderer_;
  std::function<void(std::size_t)> on_edit_;
  int dragged_ = -1;
  QPoint start_;
  QPoint last_;
};
