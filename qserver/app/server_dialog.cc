#include "qserver/app/server_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include "common/base/font_text.h"
#include "common/base/program_paths.h"
#include "common/base/time_text.h"
#include "qserver/app/server_app.h"

namespace {

// Dialog units of the window's layout, turned into pixels for its font (宋体, 9 pt).
constexpr double kUnitX = 1.5;
constexpr double kUnitY = 1.625;

QRect Units(int x, int y, int w, int h) {
  return QRect(static_cast<int>(x * kUnitX), static_cast<int>(y * kUnitY),
               static_cast<int>(w * kUnitX), static_cast<int>(h * kUnitY));
}

QPixmap Picture(const std::string& windows_path) {
  return QPixmap(QString::fromStdString(qms::MapPath(windows_path)));
}

// A plain round icon, standing for the program's icon resource.
QIcon ProgramIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0, 102, 204));
  p.setPen(Qt::NoPen);
  p.drawEllipse(1, 1, 30, 30);
  p.setPen(Qt::white);
  p.setFont(QFont("Sans", 16, QFont::Bold));
  p.drawText(pm.rect(), Qt::AlignCenter, "Q");
  return QIcon(pm);
}

QFont FontOf(const char* description) {
  CFontSpec described;
  QFont font;
  if (ParseFontText(description, described)) {
    font.setFamily(QString::fromStdString(described.face_name));
    font.setPixelSize(described.height < 0 ? -described.height : described.height);
    font.setWeight(described.weight >= 700 ? QFont::Bold : QFont::Normal);
  }
  return font;
}

}  // namespace

CServerDlg::CServerDlg(CServerApp& app) : app_(app) {
  setWindowTitle("qserver");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(Units(0, 0, 315, 122).size());
  setFont(QFont("宋体", 9));
  const QIcon icon = ProgramIcon();
  setWindowIcon(icon);
  background_ = Picture("BkBmp\\" + windowTitle().toStdString() + ".bmp");

  status_ = QString::fromStdString("启动时间：" + FormatTimeText(app_.start_time()));
  status_font_ = FontOf("-14,0,0,0,700,0,0,0,134,3,2,1,2,黑体");
  status_rect_ = Units(64, 93, 188, 19);

  QPushButton* hide_button = MakeButton("隐藏", "btimg\\ok.bmp", {208, 7});
  QPushButton* exit_button = MakeButton("退出", "btimg\\cancel.bmp", {258, 7});
  connect(hide_button, &QPushButton::clicked, this, &QWidget::hide);
  connect(exit_button, &QPushButton::clicked, this, [this] { AskExit(); });

  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] { OnTimer(); });
  timer->start(60000);

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(icon, this);
    tray_->setToolTip("排队服务器");
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger) {
        show();
        raise();
        activateWindow();
      }
    });
    tray_->show();
  }
}

CServerDlg::~CServerDlg() = default;

QPushButton* CServerDlg::MakeButton(const QString& caption, const char* picture,
                                    QPoint dialog_units) {
  auto* button = new QPushButton(caption, this);
  const QRect place = Units(dialog_units.x(), dialog_units.y(), 42, 14);
  const QPixmap face = Picture(picture);
  if (face.isNull()) {
    button->setGeometry(place);
  } else {
    // A skinned button: the picture stretched over 70 x 35 pixels, no caption, no border.
    button->setText({});
    button->setGeometry(place.x(), place.y(), 70, 35);
    button->setFlat(true);
    button->setIcon(QIcon(face));
    button->setIconSize(QSize(70, 35));
    button->setStyleSheet("border: none;");
  }
  return button;
}

void CServerDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!background_.isNull()) p.drawPixmap(rect(), background_);
  p.setFont(status_font_);
  p.drawText(status_rect_, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, status_);
}

void CServerDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) drag_offset_ = event->globalPosition().toPoint() - pos();
}

void CServerDlg::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - drag_offset_);
}

void CServerDlg::reject() {
  AskExit();
}

void CServerDlg::AskExit() {
  QMessageBox box(QMessageBox::Question, "提示", "是否要退出现场客户管理系统？",
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  if (tray_ != nullptr) tray_->hide();
  QApplication::quit();
}

void CServerDlg::OnTimer() {
  if (!app_.DailyRestartDue(/*headless=*/false)) return;
  if (tray_ != nullptr) tray_->hide();
  QApplication::quit();
}
