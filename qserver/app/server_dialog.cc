#include "qserver/app/server_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "common/base/font_text.h"
#include "common/base/program_paths.h"
#include "common/base/time_text.h"
#include "common/qtapp/window_tray.h"
#include "qserver/app/server_app.h"
#include "qserver/app/server_status.h"

namespace {

// Dialog units of the window's layout, turned into pixels for its font (宋体, 9 pt).
constexpr double kUnitX = 1.5;
constexpr double kUnitY = 1.625;

// Products are cut to whole pixels, not rounded: the window's 315 x 205 units (472.5 x 333.125)
// become 472 x 333 pixels.
QRect Units(int x, int y, int w, int h) {
  return QRect(static_cast<int>(x * kUnitX), static_cast<int>(y * kUnitY),
               static_cast<int>(w * kUnitX), static_cast<int>(h * kUnitY));
}

// A picture that cannot be loaded gives a null pixmap, not an error; paintEvent and MakeButton
// test for that and do without it.
QPixmap Picture(const std::string& windows_path) {
  return QPixmap(QString::fromStdString(qms::MapPath(windows_path)));
}

// A plain round icon, standing for the program's icon resource.
QIcon ProgramIcon() {
  QPixmap pm(32, 32);
  // A new pixmap has undefined contents; without this the corners outside the circle could show
  // garbage.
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

// Negative means unknown in the snapshot, so -1 reads "-" while a real zero reads "0".
QString Count(int n) {
  return n < 0 ? QString("-") : QString::number(n);
}

QFont FontOf(const char* description) {
  CFontRecord described;
  QFont font;
  if (ParseFontText(description, described)) {
    font.setFamily(QString::fromStdString(described.face_name));
    // The sign of the height is dropped, as Qt wants a positive pixel size: -14 gives 14 pixels.
    // Text that does not parse leaves Qt's default font.
    font.setPixelSize(described.height < 0 ? -described.height : described.height);
    font.setWeight(described.weight >= 700 ? QFont::Bold : QFont::Normal);
  }
  return font;
}

}  // namespace

CServerDlg::CServerDlg(CServerApp& app)
    : app_(app), status_reader_(std::make_unique<CServerStatus>(app)) {
  setWindowTitle("qserver");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // Taller than the bare start-time window: the status lines sit between the buttons and the
  // start time.
  setFixedSize(Units(0, 0, 315, 205).size());
  setFont(QFont("宋体", 9));
  const QIcon icon = ProgramIcon();
  setWindowIcon(icon);
  background_ = Picture("BkBmp\\" + windowTitle().toStdString() + ".bmp");

  status_ = QString::fromStdString("启动时间：" + FormatTimeText(app_.start_time()));
  status_font_ = FontOf("-14,0,0,0,700,0,0,0,134,3,2,1,2,黑体");
  status_rect_ = Units(64, 182, 188, 19);

  QLabel* title = MakeLabel("title", Units(8, 7, 190, 14));
  title->setText("排队服务器");
  QFont title_font = font();
  title_font.setBold(true);
  title_font.setPixelSize(16);
  title->setFont(title_font);
  database_label_ = MakeLabel("database", Units(8, 27, 299, 22));
  database_label_->setWordWrap(true);
  database_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  for (std::size_t i = 0; i < port_labels_.size(); ++i) {
    port_labels_[i] = MakeLabel(std::string(InfoOf(kAllPeerKinds[i]).port_key).c_str(),
                                Units(8, 52 + static_cast<int>(i) * 11, 299, 11));
  }
  counts_label_ = MakeLabel("counts", Units(8, 121, 299, 12));
  QFont counts_font = font();
  counts_font.setBold(true);
  counts_label_->setFont(counts_font);
  failure_label_ = MakeLabel("failure", Units(8, 136, 299, 44));
  failure_label_->setWordWrap(true);
  failure_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  failure_label_->setStyleSheet("color: #b00000;");

  QPushButton* hide_button = MakeButton("隐藏", "btimg\\ok.bmp", {208, 7});
  QPushButton* exit_button = MakeButton("退出", "btimg\\cancel.bmp", {258, 7});
  hide_button->setObjectName("hide");
  exit_button->setObjectName("exit");
  connect(hide_button, &QPushButton::clicked, this, [this] { HideOrMinimise(); });
  connect(exit_button, &QPushButton::clicked, this, [this] { AskExit(); });

  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] { OnTimer(); });
  timer->start(60000);
  auto* refresh = new QTimer(this);
  connect(refresh, &QTimer::timeout, this, [this] {
    if (isVisible() && !isMinimized()) Refresh();
  });
  refresh->start(1000);

  tray_ = new CWindowTray(this, icon, "排队服务器");
}

// Defined here because destroying status_reader_ needs the complete CServerStatus type.
CServerDlg::~CServerDlg() = default;

QLabel* CServerDlg::MakeLabel(const char* name, QRect place) {
  auto* label = new QLabel(this);
  label->setObjectName(name);
  label->setGeometry(place);
  // Plain text keeps QLabel from taking something like a tag in a connection string or an error
  // message for rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

void CServerDlg::Refresh() {
  const ServerStatusSnapshot s = status_reader_->Read();
  if (s.database.empty()) {
    database_label_->setText("数据库：未配置（Lib\\db.ini 中没有连接字符串）");
  } else {
    const QString state = s.database_open ? "已打开" : "未打开";
    // Both values go in through one arg call, so a "%2" inside the connection text is not mistaken
    // for a place marker.
    database_label_->setText(
        QString("数据库（%1）：%2").arg(state, QString::fromStdString(s.database)));
  }
  // The label has a fixed size and may cut a long text; the tooltip carries it whole.
  database_label_->setToolTip(database_label_->text());
  // This also turns the "not configured" text red, as Read leaves database_open false in that
  // case.
  database_label_->setStyleSheet(s.database_open ? "" : "color: #b00000;");
  for (std::size_t i = 0; i < s.ports.size(); ++i) {
    const auto& port = s.ports[i];
    QString text =
        QString("%1 %2：").arg(PeerKindName(port.kind), QString::fromStdString(port.key));
    if (port.listening != 0) {
      text += QString("监听 %1，连接 %2").arg(port.listening).arg(port.peers);
    } else {
      text += "未监听";
    }
    port_labels_[i]->setText(text);
    port_labels_[i]->setStyleSheet(port.listening != 0 ? "" : "color: #b00000;");
  }
  counts_label_->setText(QString("已登录窗口 %1    今日票数 %2    等待 %3    已完成 %4")
                             .arg(Count(s.counters_logged_in), Count(s.tickets_today),
                                  Count(s.waiting), Count(s.finished)));
  if (s.last_failure.empty()) {
    failure_label_->clear();
  } else {
    const std::tm t = qms::LocalTime(s.last_failure_time);
    // The failure text is inserted last, so percent signs in it meet no further arg call. The
    // numbers are padded to two digits: 9:05:07 shows as 09:05:07.
    failure_label_->setText(QString("最近错误（%1:%2:%3）：%4")
                                .arg(t.tm_hour, 2, 10, QChar('0'))
                                .arg(t.tm_min, 2, 10, QChar('0'))
                                .arg(t.tm_sec, 2, 10, QChar('0'))
                                .arg(QString::fromStdString(s.last_failure)));
  }
  // Set in both cases, so that clearing the label also clears an old tooltip.
  failure_label_->setToolTip(failure_label_->text());
}

void CServerDlg::HideOrMinimise() {
  tray_->Hide();
}

QPushButton* CServerDlg::MakeButton(const QString& caption, const char* picture,
                                    QPoint dialog_units) {
  auto* button = new QPushButton(caption, this);
  const QRect place = Units(dialog_units.x(), dialog_units.y(), 42, 14);
  const QPixmap face = Picture(picture);
  // Without a picture the button keeps its caption and the layout's size, 42 x 14 units or 63 x 22
  // pixels.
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

void CServerDlg::showEvent(QShowEvent* event) {
  // The one-second timer skips a hidden window, so its figures may be old when it comes back from
  // the tray.
  Refresh();
  QDialog::showEvent(event);
}

void CServerDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The background is stretched over the whole window and drawn first, or it would cover the start
  // time.
  if (!background_.isNull()) p.drawPixmap(rect(), background_);
  p.setFont(status_font_);
  p.drawText(status_rect_, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, status_);
}

void CServerDlg::mousePressEvent(QMouseEvent* event) {
  // Remembers where inside the window it was gripped. Window at (100, 50), press at (110, 60): the
  // offset is (10, 10), and moving the mouse to (130, 90) puts the window at (120, 80). A
  // frameless window has no title bar to drag.
  if (event->button() == Qt::LeftButton) drag_offset_ = event->globalPosition().toPoint() - pos();
}

void CServerDlg::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - drag_offset_);
}

// QDialog::reject is not called, since it would hide the dialog before the question is answered.
// Qt's close event for a dialog comes through here as well.
void CServerDlg::reject() {
  AskExit();
}

void CServerDlg::AskExit() {
  QMessageBox box(QMessageBox::Question, "提示", "是否要退出现场客户管理系统？",
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  tray_->RemoveIcon();
  QApplication::quit();
}

void CServerDlg::OnTimer() {
  if (!app_.DailyRestartDue(/*headless=*/false, std::time(nullptr))) return;
  tray_->RemoveIcon();
  QApplication::quit();
}
