/*
 * Draws the layout with cairo into an image, copies that to the widget, and lets the mouse drag,
 * remove or open items. A press stores the hit item's index and the start point, moves only change
 * last_, and the release applies the whole shift to the item at once. Until then the shift shows
 * only as an outline. The canvas edits the caller's layout in place, so the layout must outlive
 * it, and no item may be removed elsewhere during a drag because dragged_ is an index.
 */
#include "printterm/design_canvas.h"

#include <cairo.h>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

CDesignCanvas::CDesignCanvas(CPrintContent& design, QWidget* parent)
    : QWidget(parent), design_(design) {
  // Qt no longer clears the background, so paintEvent has to cover the whole widget; its full-size
  // white image does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::ArrowCursor);
}

int CDesignCanvas::ItemAt(QPoint point) {
  for (int i = static_cast<int>(design_.items.size()) - 1; i >= 0; --i) {
    if (renderer_.HitTest(design_.items[static_cast<std::size_t>(i)], point.x(), point.y())) {
      return i;
    }
  }
  return -1;
}

QRect CDesignCanvas::DragOutline() {
  // A press without movement shows no outline.
  if (dragged_ < 0 || last_ == start_) return {};
  const CPrintRect r = renderer_.GetRect(design_.items[static_cast<std::size_t>(dragged_)]);
  // Example: an item with left 40, pressed at x 50 with the mouse now at 65, gets an outline with
  // left 55.
  const QPoint shift = last_ - start_;
  return QRect(static_cast<int>(r.left) + shift.x(), static_cast<int>(r.top) + shift.y(),
               static_cast<int>(r.width()), static_cast<int>(r.height()));
}

void CDesignCanvas::paintEvent(QPaintEvent*) {
  // An image of zero width or height would be null and have no pixels to draw on.
  const int w = std::max(1, width());
  const int h = std::max(1, height());
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  // The surface draws straight into the image's memory, so the image must outlive it. Both formats
  // mean premultiplied 32-bit ARGB, so no conversion is needed.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      image.bits(), CAIRO_FORMAT_ARGB32, w, h, static_cast<int>(image.bytesPerLine()));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // The guide line, one pixel wide, RGB(0, 170, 0).
  cairo_set_source_rgb(cr, 0, 170.0 / 255.0, 0);
  cairo_rectangle(cr, kGuideX, 0, 1, h);
  cairo_fill(cr);
  renderer_.DrawContent(cr, design_, CPrintRenderer::Mode::kCanvas);
  if (dragged_ >= 0) {
    // The dragged item is drawn a second time, after the others, so that none of them covers it.
    renderer_.Draw(cr, design_.items[static_cast<std::size_t>(dragged_)],
                   CPrintRenderer::Mode::kCanvas);
  }
  cairo_destroy(cr);
  // Pending drawing has to reach the image's memory before QPainter reads it.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);

  QPainter painter(this);
  painter.drawImage(0, 0, image);
  const QRect outline = DragOutline();
  if (!outline.isNull()) {
    // Exclusive-or with what is under it, as the outline of a moving item always was.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(QColor(255, 0, 255), 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so it is shrunk
    // to fit the outline.
    painter.drawRect(outline.adjusted(0, 0, -1, -1));
  }
}

void CDesignCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  dragged_ = ItemAt(at);
  // Setting both points also wipes the movement of an earlier drag.
  start_ = last_ = at;
  if (dragged_ >= 0) update();
}

void CDesignCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (dragged_ < 0 || !(event->buttons() & Qt::LeftButton)) return;
  last_ = event->position().toPoint();
  update();
}

void CDesignCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || dragged_ < 0) return;
  const auto index = static_cast<std::size_t>(dragged_);
  // Ended before the list changes: after an erase the old index could name another item or none,
  // and the next paint would use it.
  dragged_ = -1;
  const QPoint end = event->position().toPoint();
  CPrintItem& item = design_.items[index];
  item.Move(end.x() - start_.x(), end.y() - start_.y());
  const CPrintRect r = renderer_.GetRect(item);
  // Only the top-left corner decides: on a canvas 400 wide, an item dropped at x 399 stays and one
  // at 400 is removed.
  if (!rect().contains(static_cast<int>(r.left), static_cast<int>(r.top))) {
    design_.items.erase(design_.items.begin() + static_cast<std::ptrdiff_t>(index));
  }
  if (parentWidget() != nullptr) {
    parentWidget()->update();
  }
  update();
}

void CDesignCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // No drag starts here, so the release that follows a double click is ignored.
  dragged_ = -1;
  const int index = ItemAt(event->position().toPoint());
  if (index >= 0 && on_edit_) on_edit_(static_cast<std::size_t>(index));
  // Repaints after the callback, which may have changed the item.
  update();
}
