/*
 * Keeps one ticket layout, design_, on screen and lets the operator add, edit, test print and save
 * it. The canvas works on that same design_, so a drag on the canvas and a button here change one
 * object, and code that changes it here asks the canvas to repaint. The constructor ends by
 * starting the app's service on the window, and the destructor stops it. Closing runs through
 * accept, which must write the design file first, or through reject, which must get past MayClose
 * before it deletes that file.
 */
#include "printterm/print_term_dlg.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/base/operator_report.h"
#include "common/base/program_paths.h"
#include "common/base/wl_log.h"
#include "printterm/design_canvas.h"
#include "printterm/design_file.h"
#include "printterm/print_term_app.h"
#include "printterm/print_term_set_dlg.h"
#include "printterm/print_text_opt_dlg.h"

namespace {

// The canvas: the 80 mm paper and a strip beside it, 329 dialog units high.
constexpr int kCanvasWidth = CDesignCanvas::kPaperWidth + 40;
constexpr int kCanvasHeight = 535;

}  // namespace

// The app is held by reference and is called again in the destructor, so it must outlive the
// window. The design is moved into design_ before the canvas is built on it.
CPrintTermDlg::CPrintTermDlg(CPrintTermApp& app, std::string design_path, CPrintContent design,
                             QWidget* parent)
    : QDialog(parent), app_(app), design_path_(std::move(design_path)), design_(std::move(design)) {
  const QString title = QStringLiteral("打印内容配置");
  setWindowTitle(title);
  setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
  setWindowFlag(Qt::WindowMinimizeButtonHint);  // "隐藏" minimises where there is no tray
  const std::string background = qms::MapPath("BkBmp\\" + title.toStdString() + ".bmp");
  // A missing or unreadable picture leaves background_ null, and paintEvent then falls back to the
  // plain dialog background.
  background_.load(QString::fromStdString(background));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 8, 8);
  auto* left = new QVBoxLayout;
  canvas_ = new CDesignCanvas(design_, this);
  canvas_->setFixedSize(kCanvasWidth, kCanvasHeight);
  canvas_->set_on_edit([this](std::size_t index) { EditItem(index); });
  left->addWidget(canvas_, 0, Qt::AlignTop | Qt::AlignLeft);
  auto* paper = new QLabel(
      QStringLiteral("白色是 80 mm 宽的票纸（1 mm = 8 点，画布上 1 点 = 1 像素）；两侧虚线外"
                     "各 4 mm 打印机印不到。拖出画布的项目被删除，双击项目修改。"),
      this);
  paper->setObjectName("paper");
  paper->setWordWrap(true);
  paper->setContentsMargins(8, 0, 0, 0);
  paper->setMaximumWidth(kCanvasWidth);
  left->addWidget(paper);
  layout->addLayout(left);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 8, 0, 0);
  // The button's text is also its object name, by which the tests find it. Auto default is off
  // because a QDialog would otherwise let Enter click a button, and "确定" saves and closes.
  auto add_button = [&](const char* text, auto action) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(QString::fromUtf8(text));
    button->setAutoDefault(false);
    button->setMinimumWidth(90);
    connect(button, &QPushButton::clicked, this, action);
    column->addWidget(button);
    return button;
  };
  add_button("确定", [this] { accept(); });
  add_button("取消", [this] { reject(); });
  add_button("隐藏", [this] { app_.HideWindow(); });
  add_button("添加文字", [this] {
    CPrintTextOptDlg dialog(this);
    if (dialog.exec() == QDialog::Accepted) AddTextItem(dialog.text(), dialog.font_record());
  });
  add_button("添加二维码", [this] { AddQrItem(); })
      ->setToolTip(QStringLiteral("票上印一个 25 mm 的二维码，指向这张票的网页（%TicketUrl%，"
                                  "基础设置里的手机访问地址）"));
  add_button("添加图片", [this] {
    // A cancelled file dialog returns an empty string, which ends the action without a report.
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("添加图片"), QString(),
                                                      QStringLiteral("位图文件 (*.bmp)"));
    if (!file.isEmpty() && !AddImageItem(file.toStdString())) {
      Report("图片没有添加：" + file.toStdString() + " 不是可用的 .bmp 位图文件。", "添加图片");
    }
  });
  add_button("测试", [this] { TestPrint(); })
      ->setToolTip(QStringLiteral("用样例内容把这个版式打印到本机的票据打印机（“设置”里的打印机，"
                                  "没填则系统缺省打印机），说明 CUPS 的回答"));
  add_button("设置", [this] { OpenSettings(); });
  column->addStretch();
  add_button("关于", [this] { ShowAbout(); });
  layout->addLayout(column);

  setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* about = new QAction(QStringLiteral("关于 printterm(&A)..."), this);
  connect(about, &QAction::triggered, this, [this] { ShowAbout(); });
  addAction(about);
  // This snapshot is what MayClose compares with. If the design cannot be written as XML it is
  // left empty, so a later non-empty text counts as a change.
  if (!design_.ToXml(opened_xml_, nullptr)) opened_xml_.clear();
  // Started last, because the service sets the title of the window and hides it, so the window has
  // to be complete.
  app_.Start(this);
}

// Stop runs while the window's members still exist, so a receiving thread that waits for the
// window is released before they go.
CPrintTermDlg::~CPrintTermDlg() {
  app_.Stop();
}

void CPrintTermDlg::Report(const std::string& text, const std::string& caption) {
  qms::ReportToOperator(text, caption, app_.log());
}

// The font must be set before ItemRect measures the text, and the size must be known before
// PlaceFor chooses a corner. The item joins design_ only once it has its place.
bool CPrintTermDlg::AddTextItem(const std::string& text, const CFontRecord& font) {
  CPrintItem item;
  item.text = text;
  item.font = FormatFontText(font);
  const CPrintRect r = canvas_->ItemRect(item);
  const QPoint at =
      canvas_->PlaceFor(QSize(static_cast<int>(r.width()), static_cast<int>(r.height())));
  item.pos_x = at.x();
  item.pos_y = at.y();
  design_.items.push_back(item);
  canvas_->update();
  return true;
}

void CPrintTermDlg::AddQrItem() {
  CPrintItem item;
  item.text = "%TicketUrl%";
  item.flag |= CPrintItem::kQrCodeFlag;
  // For a QR item, range holds the side of the square in dots: 25 mm at 8 dots per mm is 200.
  item.range = CPrintItem::kDefaultQrSide;
  const QPoint at = canvas_->PlaceFor(QSize(item.QrSide(), item.QrSide()));
  item.pos_x = at.x();
  item.pos_y = at.y();
  design_.items.push_back(item);
  canvas_->update();
}

// The item stores the path, not the pixels, so the picture must stay where it is. The bitmap is
// loaded here to refuse unusable files and to give PlaceFor its size.
bool CPrintTermDlg::AddImageItem(const std::string& path) {
  const std::shared_ptr<CDibBitmap> bitmap = LoadBitmapFile(path);
  if (bitmap == nullptr || bitmap->width() <= 0 || bitmap->height() <= 0) {
    LogTo(app_.log(), "不是可用的位图文件：" + path, 3);
    update();
    return false;
  }
  CPrintItem item;
  item.text = path;
  // This bit marks the item's text as the path of a picture.
  item.flag |= 1;
  const QPoint at = canvas_->PlaceFor(QSize(bitmap->width(), bitmap->height()));
  item.pos_x = at.x();
  item.pos_y = at.y();
  design_.items.push_back(item);
  update();
  canvas_->update();
  return true;
}

void CPrintTermDlg::EditItem(std::size_t index) {
  if (index >= design_.items.size()) return;
  CFontRecord font;
  // A font text that is not a description (absent in the file) is drawn in the default font.
  if (!ParseFontText(design_.items[index].font, font))
    ParseFontText(CPrintItem::kDefaultFont, font);
  CPrintTextOptDlg dialog(design_.items[index].text, font, this);
  // exec runs a nested event loop in which design_ may change, so the index is checked again and
  // the item is looked up afresh.
  if (dialog.exec() != QDialog::Accepted || index >= design_.items.size()) return;
  design_.items[index].text = dialog.text();
  design_.items[index].font = FormatFontText(dialog.font_record());
  // An image item's text is its path, so bitmaps loaded under the earlier text may no longer fit.
  canvas_->renderer().ForgetBitmaps();
  canvas_->update();
}

void CPrintTermDlg::TestPrint() {
  const qms::Result<std::string> printed = app_.TestPrint(design_);
  const QString text = QString::fromStdString(printed ? printed.value() : printed.reason());
  QMessageBox box(printed ? QMessageBox::Information : QMessageBox::Warning, QStringLiteral("测试"),
                  text, QMessageBox::NoButton, this);
  box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.exec();
}

void CPrintTermDlg::OpenSettings() {
  CPrintTermSetDlg dialog(app_.settings(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!app_.ApplySettings(dialog.settings())) {
    Report("无法写入设置文件 " + qms::MapPath(CPrintTermSettings::kFileName), "tip");
  }
}

void CPrintTermDlg::ShowAbout() {
  QMessageBox box(QMessageBox::Information, QStringLiteral("关于 printterm"),
                  QStringLiteral("printterm 1.0 版"), QMessageBox::NoButton, this);
  box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.exec();
}

// The base class is called only after a successful save; returning early keeps the window and the
// design open.
void CPrintTermDlg::accept() {
  if (qms::Outcome saved = SaveDesignFile(design_path_, design_); !saved) {
    Report("设计文件无法保存：" + saved.reason(), "printterm");
    return;
  }
  QDialog::accept();
}

// QDialog sends Escape and the close box here too. Returning without the base call keeps the
// window open and the file in place.
void CPrintTermDlg::reject() {
  if (!MayClose()) return;
  DeleteDesignFile(design_path_);
  QDialog::reject();
}

bool CPrintTermDlg::MayClose() {
  const bool terminal = app_.mode() == CPrintTermApp::Mode::kTerminal;
  std::string xml;
  // A design that cannot be turned into XML counts as changed, so it is not dropped without a
  // question.
  const bool changed = !design_.ToXml(xml, nullptr) || xml != opened_xml_;
  if (!terminal && !changed) return true;
  QMessageBox box(QMessageBox::Question, windowTitle(),
                  terminal ? QStringLiteral("关闭打印终端后，本机不再打印号票。\n"
                                            "只想让窗口让开，请选“隐藏”（从托盘图标再打开）。")
                           : QStringLiteral("号票样式的修改还没有保存。"),
                  QMessageBox::NoButton, this);
  QPushButton* quit = box.addButton(terminal ? QStringLiteral("退出") : QStringLiteral("不保存"),
                                    QMessageBox::DestructiveRole);
  QPushButton* other = box.addButton(terminal ? QStringLiteral("隐藏") : QStringLiteral("保存"),
                                     QMessageBox::AcceptRole);
  QPushButton* stay = box.addButton(QStringLiteral("返回"), QMessageBox::RejectRole);
  // Enter and Escape both pick "返回", so a stray key neither stops the terminal nor loses a design.
  box.setDefaultButton(stay);
  box.setEscapeButton(stay);
  box.exec();
  if (box.clickedButton() == quit) return true;
  // This branch falls through to false even when accept has closed the window: true would make
  // reject go on and delete the file just written.
  if (box.clickedButton() == other) {
    if (terminal) {
      app_.HideWindow();
    } else {
      accept();  // closes only when the design was written
    }
  }
  return false;
}

void CPrintTermDlg::paintEvent(QPaintEvent* event) {
  if (background_.isNull()) return QDialog::paintEvent(event);
  QPainter painter(this);
  // The picture is stretched to the window's size.
  painter.drawImage(rect(), background_);
}
