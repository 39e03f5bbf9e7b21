#include "printterm/print_term_dlg.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "common/base/operator_report.h"
#include "common/base/program_paths.h"
#include "common/base/wl_log.h"
#include "printterm/design_canvas.h"
#include "printterm/design_file.h"
#include "printterm/print_term_net.h"
#include "printterm/print_term_set_dlg.h"
#include "printterm/print_text_opt_dlg.h"

namespace {

// The canvas: 385 x 329 dialog units of the system dialog font.
constexpr int kCanvasWidth = 578;
constexpr int kCanvasHeight = 535;

}  // namespace

CPrintTermDlg::CPrintTermDlg(Options options, CPrintContent design, QWidget* parent)
    : QDialog(parent),
      options_(std::move(options)),
      design_(std::move(design)),
      handoff_([this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
      }) {
  const QString title = QStringLiteral("打印内容配置");
  setWindowTitle(title);
  setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
  const std::string background = qms::MapPath("BkBmp\\" + title.toStdString() + ".bmp");
  background_.load(QString::fromStdString(background));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 8, 8);
  canvas_ = new CDesignCanvas(design_, this);
  canvas_->setFixedSize(kCanvasWidth, kCanvasHeight);
  canvas_->set_on_edit([this](std::size_t index) { EditItem(index); });
  layout->addWidget(canvas_, 0, Qt::AlignTop | Qt::AlignLeft);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 8, 0, 0);
  auto add_button = [&](const char* text, auto action) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(QString::fromUtf8(text));
    button->setAutoDefault(false);
    button->setMinimumWidth(90);
    connect(button, &QPushButton::clicked, this, action);
    column->addWidget(button);
  };
  add_button("确定", [this] { accept(); });
  add_button("取消", [this] { reject(); });
  add_button("隐藏", [this] { hide(); });
  add_button("添加文字", [this] {
    CPrintTextOptDlg dialog(this);
    if (dialog.exec() == QDialog::Accepted) AddTextItem(dialog.text(), dialog.font_record());
  });
  add_button("添加图片", [this] {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("添加图片"), QString(),
                                                      QStringLiteral("Bitmap files (*.bmp)"));
    if (!file.isEmpty()) AddImageItem(file.toStdString());
    update();
  });
  add_button("测试", [this] { TestPrint(); });
  add_button("设置", [this] { OpenSettings(); });
  column->addStretch();
  add_button("关于", [this] { ShowAbout(); });
  layout->addLayout(column);

  // What happens when the window opens: the printing entry, the connections, the timers, the tray.
  entry_.Load(options_.library, options_.log);
  CPrintTermNet::Callbacks callbacks;
  callbacks.set_title = [this](const std::string& text) {
    LogTo(options_.log, text, 3);
    QMetaObject::invokeMethod(
        this, [this, text] { setWindowTitle(QString::fromStdString(text)); }, Qt::QueuedConnection);
  };
  callbacks.on_job = [this](CPrintJob job) { handoff_.Run([this, &job] { OnPrintJob(job); }); };
  callbacks.report = [this](const std::string& text, const std::string& caption) {
    QMetaObject::invokeMethod(
        this, [this, text, caption] { Report(text, caption); }, Qt::QueuedConnection);
  };
  net_ = std::make_unique<CPrintTermNet>(options_.settings.servers, options_.settings.port,
                                         std::move(callbacks), options_.log);
  connect(&reconnect_timer_, &QTimer::timeout, this, [this] { net_->Tick(); });
  reconnect_timer_.start(kReconnectMs);
  if (options_.settings.auto_hide != 0) {
    hide_timer_.setSingleShot(true);
    connect(&hide_timer_, &QTimer::timeout, this, [this] { hide(); });
    hide_timer_.start(kHideMs);
  }
  tray_ = new QSystemTrayIcon(windowIcon(), this);
  tray_->setToolTip(QStringLiteral("打印服务器"));
  auto* menu = new QMenu(this);
  menu->addAction(QStringLiteral("关于 printterm(&A)..."), this, [this] { ShowAbout(); });
  tray_->setContextMenu(menu);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger) ShowFromTray();
  });
  tray_->show();
  setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* about = new QAction(QStringLiteral("关于 printterm(&A)..."), this);
  connect(about, &QAction::triggered, this, [this] { ShowAbout(); });
  addAction(about);
}

CPrintTermDlg::~CPrintTermDlg() {
  // Release a receiving thread waiting for this window before the connections are joined.
  handoff_.Stop();
  reconnect_timer_.stop();
  if (net_) net_->Stop();
}

void CPrintTermDlg::OnPrintJob(const CPrintJob& job) {
  if (entry_.PrintJob(job, options_.local_address, options_.settings.printer_name)) {
    ++printed_jobs_;
    LogTo(options_.log, "打印票据 " + job.address, 5);
  }
}

void CPrintTermDlg::Report(const std::string& text, const std::string& caption) {
  qms::ReportToOperator(text, caption, options_.log);
}

bool CPrintTermDlg::AddTextItem(const std::string& text, const CFontRecord& font) {
  CPrintItem item;
  item.text = text;
  item.font = FormatFontText(font);
  design_.items.push_back(item);
  canvas_->update();
  return true;
}

bool CPrintTermDlg::AddImageItem(const std::string& path) {
  const std::shared_ptr<CDibBitmap> bitmap = LoadBitmapFile(path);
  if (bitmap == nullptr || bitmap->width() <= 0 || bitmap->height() <= 0) {
    LogTo(options_.log, "不是可用的位图文件：" + path, 3);
    update();
    return false;
  }
  CPrintItem item;
  item.text = path;
  item.flag |= 1;
  design_.items.push_back(item);
  update();
  canvas_->update();
  return true;
}

void CPrintTermDlg::EditItem(std::size_t index) {
  if (index >= design_.items.size()) return;
  CFontRecord font;
  ParseFontText(design_.items[index].font, font);
  CPrintTextOptDlg dialog(design_.items[index].text, font, this);
  if (dialog.exec() != QDialog::Accepted || index >= design_.items.size()) return;
  design_.items[index].text = dialog.text();
  design_.items[index].font = FormatFontText(dialog.font_record());
  canvas_->renderer().ForgetBitmaps();
  canvas_->update();
}

void CPrintTermDlg::TestPrint() {
  if (!entry_.available()) return;
  std::string xml;
  if (design_.ToXml(xml, nullptr)) entry_.Print("", xml, "A4");
}

void CPrintTermDlg::OpenSettings() {
  CPrintTermSetDlg dialog(options_.settings, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // Servers and port take effect at the next start; the printer from the next job on.
  options_.settings = dialog.settings();
  if (!options_.settings.Save()) {
    Report("无法写入设置文件 " + qms::MapPath(CPrintTermSettings::kFileName), "tip");
  }
}

void CPrintTermDlg::ShowAbout() {
  QMessageBox box(QMessageBox::Information, QStringLiteral("关于 printterm"),
                  QStringLiteral("printterm 1.0 版"), QMessageBox::NoButton, this);
  box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.exec();
}

void CPrintTermDlg::ShowFromTray() {
  showNormal();
  raise();
  activateWindow();
}

void CPrintTermDlg::accept() {
  std::string error;
  if (!SaveDesignFile(options_.design_path, design_, error)) {
    Report("设计文件无法保存：" + error, "printterm");
    return;
  }
  QDialog::accept();
}

void CPrintTermDlg::reject() {
  DeleteDesignFile(options_.design_path);
  QDialog::reject();
}

void CPrintTermDlg::paintEvent(QPaintEvent* event) {
  if (background_.isNull()) return QDialog::paintEvent(event);
  QPainter painter(this);
  painter.drawImage(rect(), background_);
}
