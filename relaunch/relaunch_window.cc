/*
 * Draws the restart icon and shows it in a dialog while a local event loop waits. Either the run
 * timer or the dialog's rejection ends the loop; only the timer sets `run`, so closing the window
 * returns false.
 */
#include "relaunch/relaunch_window.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A blue disc with a white arrow turning clockwise: "start again".
QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The shapes below use a 32 by 32 grid; for size 48 the scale is 1.5.
  painter.scale(size / 32.0, size / 32.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1f, 0x6f, 0xc5));
  painter.drawEllipse(QRectF(1, 1, 30, 30));
  painter.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. This one goes
  // from 100 degrees through 290 to 390, that is 30, leaving a gap at the upper right for the
  // arrow head.
  painter.drawArc(QRectF(8, 8, 16, 16), 100 * 16, 290 * 16);
  QPainterPath head;
  head.moveTo(13.5, 4.5);
  head.lineTo(19.5, 8.0);
  head.lineTo(13.5, 11.5);
  head.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawPath(head);
  return pixmap;
}

}  // namespace

QIcon RelaunchIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(DrawIcon(size));
  return icon;
}

bool WaitWithWindow(std::chrono::milliseconds hide_every, std::chrono::milliseconds run_after) {
  QDialog window;
  window.setWindowTitle("Restart Srv");
  window.setWindowIcon(RelaunchIcon());
  auto* picture = new QLabel(&window);
  picture->setPixmap(RelaunchIcon().pixmap(32, 32));
  picture->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(picture);
  window.setFixedSize(220, 120);

  // QDialog::exec would return as soon as the dialog is hidden; a separate loop keeps waiting
  // until the run timer fires.
  QEventLoop loop;
  bool run = false;
  // Close box and Escape both reject the dialog; hiding it from the timer does not.
  QObject::connect(&window, &QDialog::rejected, &loop, [&loop] { loop.quit(); });
  QTimer hide_timer;
  QObject::connect(&hide_timer, &QTimer::timeout, &window, &QWidget::hide);
  QTimer run_timer;
  run_timer.setSingleShot(true);
  QObject::connect(&run_timer, &QTimer::timeout, &loop, [&] {
    run = true;
    loop.quit();
  });

  window.show();
  hide_timer.start(hide_every);
  run_timer.start(run_after);
  loop.exec();
  return run;
}
