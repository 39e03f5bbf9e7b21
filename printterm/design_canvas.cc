/*
 * Shows a print design on a widget and lets the user drag, delete and open its items with the
 * mouse. A press picks the topmost item with ItemAt, moves change last_ and repaint the outline,
 * and the release applies the whole shift to the item, so the design stays unchanged while a drag
 * is under way. Painting, hit testing and placing all take an item's size from ItemRect, which
 * keeps what is seen and what can be clicked the same. dragged_ is an index into design_.items, or
 * -1 when nothing is dragged.
 */
#include "printterm/design_canvas.h"

#include <cairo.h>

#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

constexpr const char* kLabelFont = "-13,0,0,0,400,0,0,0,134,3,2,1,2,宋体";
constexpr int kGap = 6;    // between a new item and the one above it
constexpr int kStep = 24;  // between the corners of items placed on a full canvas

}  // namespace

CDesignCanvas::CDesignCanvas(CPrintContent& design, QWidget* parent)
    : QWidget(parent), design_(design) {
  // Tells Qt not to clear the background, so paintEvent must cover the whole widget; the full
  // cairo_paint at the start of DrawPaper sees to that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::ArrowCursor);
}

bool CDesignCanvas::IsMissingImage(const CPrintItem& item) {
  // Asks the renderer for the bitmap, so a file that exists but yields no bitmap counts as missing
  // too.
  return item.IsImage() && renderer_.Bitmap(item.text) == nullptr;
}

CPrintRect CDesignCanvas::ItemRect(const CPrintItem& item) {
  if (IsMissingImage(item)) {
    // Widened before the addition, so a position near the int limit cannot overflow.
    return {item.pos_x, item.pos_y, int64_t{item.pos_x} + kMissingWidth,
            int64_t{item.pos_y} + kMissingHeight};
  }
  return renderer_.GetRect(item);
}

int CDesignCanvas::ItemAt(QPoint point) {
  // Runs from the last item to the first, because later items are painted over earlier ones and
  // the click belongs to the one on top.
  for (int i = static_cast<int>(design_.items.size()) - 1; i >= 0; --i) {
    const CPrintRect r = ItemRect(design_.items[static_cast<std::size_t>(i)]);
    if (point.x() >= r.left && point.x() < r.right && point.y() >= r.top && point.y() < r.bottom) {
      return i;
    }
  }
  return -1;
}

QPoint CDesignCanvas::PlaceFor(QSize size) {
  const int left = kMargin + kGap;
  int64_t bottom = kGap;
  for (const CPrintItem& item : design_.items)
    bottom = std::max(bottom, ItemRect(item).bottom + kGap);
  // Below the lowest item if the new one fits: with a lowest bottom edge at 100, it goes to y =
  // 106.
  if (bottom + size.height() <= height()) return {left, static_cast<int>(bottom)};
  // Full: the first step from the top-left corner that no item's corner sits on.
  for (int k = 0;; ++k) {
    const QPoint p(left + k * kStep, kGap + k * kStep);
    // Both coordinates grow with k, so the loop ends at the latest here, back at the first place
    // even if that is taken. Just kStep pixels of the item need to fit, not its full size.
    if (p.x() + std::min(size.width(), kStep) >= width() ||
        p.y() + std::min(size.height(), kStep) >= height()) {
      return {left, kGap};
    }
    // Compares exact corners: an item moved by a single pixel frees its step again.
    const bool taken =
        std::any_of(design_.items.begin(), design_.items.end(),
                    [&](const CPrintItem& i) { return i.pos_x == p.x() && i.pos_y == p.y(); });
    if (!taken) return p;
  }
}

QRect CDesignCanvas::DragOutline() {
  // A press without movement gives a null rectangle, which paintEvent takes as nothing to draw.
  if (dragged_ < 0 || last_ == start_) return {};
  const CPrintRect r = ItemRect(design_.items[static_cast<std::size_t>(dragged_)]);
  const QPoint shift = last_ - start_;
  return QRect(static_cast<int>(r.left) + shift.x(), static_cast<int>(r.top) + shift.y(),
               static_cast<int>(r.width()), static_cast<int>(r.height()));
}

void CDesignCanvas::DrawPaper(cairo_t* cr, int w, int h) {
  // Beyond the paper: grey. The paper: white, its unprintable margins a light grey with a dashed
  // edge.
  cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
  // The fills below lie on top of one another, so their order matters: grey everywhere, white
  // paper, margins, then the lines.
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, std::min(w, kPaperWidth), h);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
  cairo_rectangle(cr, 0, 0, kMargin, h);
  cairo_rectangle(cr, kPaperWidth - kMargin, 0, kMargin, h);
  cairo_fill(cr);
  const double dash[] = {4, 3};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  for (const int x : {kMargin, kPaperWidth - kMargin}) {
    // Cairo strokes are centred on the path; the half pixel puts a line of width 1 on one pixel
    // column and not blurred across two.
    cairo_move_to(cr, x + 0.5, 0);
    cairo_line_to(cr, x + 0.5, h);
  }
  cairo_stroke(cr);
  // The dash pattern stays in the context and would otherwise also apply to the items drawn later.
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_rectangle(cr, kPaperWidth, 0, 1, h);  // the paper's right edge
  cairo_fill(cr);
  // The guide line, one pixel wide, RGB(0, 170, 0).
  cairo_set_source_rgb(cr, 0, 170.0 / 255.0, 0);
  cairo_rectangle(cr, kGuideX, 0, 1, h);
  cairo_fill(cr);
}

void CDesignCanvas::DrawMissingImage(cairo_t* cr, const CPrintItem& item) {
  const double x = item.pos_x;
  const double y = item.pos_y;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, kMissingWidth, kMissingHeight);
  // Keeps a long file name inside the placeholder; the restore at the end lifts the clip for the
  // next item.
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 1, 0.92, 0.92);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.85, 0.6, 0.6);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + kMissingWidth, y + kMissingHeight);
  cairo_move_to(cr, x + kMissingWidth, y);
  cairo_line_to(cr, x, y + kMissingHeight);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.8, 0, 0);
  cairo_set_line_width(cr, 2);
  // Inset by 1, as the stroke of width 2 reaches one pixel to each side of its path and the clip
  // would cut off the outer half.
  cairo_rectangle(cr, x + 1, y + 1, kMissingWidth - 2, kMissingHeight - 2);
  cairo_stroke(cr);
  const std::string file = QFileInfo(QString::fromStdString(item.text)).fileName().toStdString();
  const CPrintRect box{item.pos_x + 6, item.pos_y + 6, item.pos_x + kMissingWidth - 6,
                       item.pos_y + kMissingHeight};
  renderer_.DrawTextBox(cr, kLabelFont, "图片缺失", box, CPrintRenderer::Align::kLeft);
  const CPrintRect second{box.left, box.top + 18, box.right, box.bottom};
  renderer_.DrawTextBox(cr, kLabelFont, file.empty() ? "（没有文件名）" : file, second,
                        CPrintRenderer::Align::kLeft);
  cairo_restore(cr);
}

void CDesignCanvas::DrawItem(cairo_t* cr, const CPrintItem& item) {
  if (IsMissingImage(item)) {
    DrawMissingImage(cr, item);
  } else {
    renderer_.Draw(cr, item, CPrintRenderer::Mode::kCanvas);
  }
}

void CDesignCanvas::paintEvent(QPaintEvent*) {
  // A widget of zero width or height would give a null image with no bits to draw on.
  const int w = std::max(1, width());
  const int h = std::max(1, height());
  // Qt's premultiplied ARGB32 has the same pixel layout as CAIRO_FORMAT_ARGB32, so cairo draws
  // straight into the image's memory. The image must therefore outlive the surface.
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      image.bits(), CAIRO_FORMAT_ARGB32, w, h, static_cast<int>(image.bytesPerLine()));
  cairo_t* cr = cairo_create(surface);
  DrawPaper(cr, w, h);
  for (const CPrintItem& item : design_.items) DrawItem(cr, item);
  // Drawn a second time so that the dragged item lies above the others; it is still at its old
  // place, as its position changes on release.
  if (dragged_ >= 0) DrawItem(cr, design_.items[static_cast<std::size_t>(dragged_)]);
  cairo_destroy(cr);
  // Pending drawing has to reach the image before QPainter reads it.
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
    // drawRect with a pen of width 1 covers one pixel more than the rectangle's size in each
    // direction; the adjustment brings the outline back to the item's edges.
    painter.drawRect(outline.adjusted(0, 0, -1, -1));
  }
}

void CDesignCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  dragged_ = ItemAt(at);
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
  // Reset before the list changes, since an erase below would leave dragged_ pointing at another
  // item or past the end.
  dragged_ = -1;
  const QPoint end = event->position().toPoint();
  CPrintItem& item = design_.items[index];
  // The shift counts from the press position, so a plain click moves the item by 0, 0.
  item.Move(end.x() - start_.x(), end.y() - start_.y());
  const CPrintRect r = ItemRect(item);
  // Dragging an item's top-left corner off the canvas deletes it: on a canvas 400 wide, left = 399
  // stays, while 400 or -1 is removed. After the erase, item no longer refers to the moved item
  // and must not be used.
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
  // Qt sends another release after the double click; with dragged_ at -1, mouseReleaseEvent
  // ignores it and the item does not move.
  dragged_ = -1;
  const int index = ItemAt(event->position().toPoint());
  if (index >= 0 && on_edit_) on_edit_(static_cast<std::size_t>(index));
  update();
}
