/*
 * Shows the import service in two Qt dialogs that work on one shared CExtImportApp. Startup opens
 * the database, makes the tray and sets the timers; after that the start button, the timers and
 * the close path drive polling through the app. Poll results are queued over from the polling
 * thread, while imported rows are added by a direct call on the thread that runs the import. The
 * settings dialog splits the passwords out of the connection text for display and puts them back
 * when the values are read.
 */
#include "extimport/ext_import_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "common/base/program_paths.h"

namespace qms::extimport {
namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
std::string S(const QString& s) {
  return s.toStdString();
}

}  // namespace

CExtSettingsDlg::CExtSettingsDlg(CExtImportApp& app, QWidget* parent) : QDialog(parent), app_(app) {
  setWindowTitle("设置");
  const OutsideSettings o = app.poller().settings();
  const LocalSettings l = app.local();
  auto* group = new QGroupBox("数据库");
  auto* form = new QFormLayout(group);
  const MaskedConnection masked = MaskConnection(o.connection);
  // Kept so that Outside can put back the passwords the dialog has no box for; only the first one
  // has a box.
  secrets_ = masked.secrets;
  connection = new QLineEdit(Q(masked.shown));
  connection->setToolTip("连接字符串中的密码显示为 ***，请在“密码：”中填写或修改");
  password = new QLineEdit(secrets_.empty() ? QString() : Q(secrets_.front()));
  password->setEchoMode(QLineEdit::Password);
  password->setToolTip("连接字符串中第一个密码（显示为 ***）的值");
  query = new QPlainTextEdit(Q(o.query));
  query->setFixedHeight(70);
  interval = new QSpinBox;
  interval->setRange(-1, 86400);
  interval->setValue(o.interval);
  interval->setSuffix(" 秒");
  lock = new QSpinBox;
  lock->setRange(0, 86400);
  lock->setValue(o.lock);
  generated = new QPlainTextEdit;
  generated->setReadOnly(true);
  generated->setFixedHeight(60);
  test_button = new QPushButton("数据库连接测试");
  sql_button = new QPushButton("SQL 生成");
  form->addRow("连接字符串：", connection);
  form->addRow("密码：", password);
  form->addRow("选择语句(SQL)：", query);
  form->addRow("刷新时间：", interval);
  form->addRow("锁定时间(秒)：", lock);
  auto* tests = new QHBoxLayout;
  tests->addWidget(test_button);
  tests->addWidget(sql_button);
  form->addRow(tests);
  form->addRow(generated);

  auto* file_group = new QGroupBox("数据文件");
  auto* file_row = new QHBoxLayout(file_group);
  db_file = new QLineEdit(Q(l.db_file));
  auto* change = new QPushButton("更改(&D)...");
  file_row->addWidget(db_file);
  file_row->addWidget(change);
  hide = new QCheckBox("启动后自动隐藏");
  hide->setChecked(l.hide);
  start = new QCheckBox("启动后自动开始装载数据");
  start->setChecked(l.start);
  auto* ok = new QPushButton("确定");
  auto* cancel = new QPushButton("取消");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  // The layout on this makes the added widgets children of the dialog, which is why nothing here
  // is deleted by hand.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(file_group);
  layout->addWidget(hide);
  layout->addWidget(start);
  layout->addLayout(buttons);

  connect(test_button, &QPushButton::clicked, this, [this] { OnTest(); });
  connect(sql_button, &QPushButton::clicked, this, [this] { OnGenerate(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnAccept(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(change, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, "选择数据库文件", Q(GetProgramDir()),
                                                      "数据库文件(*.MDB *.mdb *.db)");
    // An empty name means the file dialog was cancelled, and the old path stays.
    if (!file.isEmpty()) db_file->setText(Q(StoreDbFile(S(file), GetProgramDir())));
  });
}

LocalSettings CExtSettingsDlg::Local() const {
  return {hide->isChecked(), start->isChecked(), S(db_file->text().trimmed())};
}

OutsideSettings CExtSettingsDlg::Outside() const {
  OutsideSettings o;
  std::vector<std::string> secrets = secrets_;
  // A connection read without a password leaves no element for front(), so an empty one is added.
  // With passwords p1 and p2 and n1 typed in the box, the list becomes n1, p2.
  if (secrets.empty()) secrets.emplace_back();
  secrets.front() = S(password->text());
  o.connection = UnmaskConnection(S(connection->text()), secrets);
  o.query = S(query->toPlainText());
  o.interval = interval->value();
  o.lock = lock->value();
  return o;
}

void CExtSettingsDlg::OnTest() {
  // TestConnection takes no values of its own, so the poller is first given those in the dialog,
  // saved or not.
  app_.poller().SetSettings(Outside());
  const qms::Outcome tested = app_.poller().TestConnection();
  if (tested) {
    QMessageBox::information(this, "数据库连接测试", "数据库连接成功！");
    return;
  }
  QMessageBox::warning(
      this, "数据库连接测试",
      Q("数据库连接失败：" + tested.reason()).trimmed() + "\n请检查连接字符串和密码。");
}

void CExtSettingsDlg::OnGenerate() {
  app_.poller().SetSettings(Outside());
  // The 0 is the last index, so "seq > %LastIndex%" is shown as "seq > 0"; a pre_time of 0 is
  // replaced by the current time.
  generated->setPlainText(
      Q(BuildQuery(S(query->toPlainText()), std::time(nullptr), 0,
                   app_.poller().pre_time() != 0 ? app_.poller().pre_time() : std::time(nullptr))));
}

void CExtSettingsDlg::OnAccept() {
  LocalSettings local = Local();
  // A typed path gets the same treatment as a chosen one: data/q.mdb below the program directory
  // is stored as .\data\q.mdb.
  if (!local.db_file.empty()) local.db_file = StoreDbFile(local.db_file, GetProgramDir());
  if (qms::Outcome applied = app_.ApplySettings(local, Outside()); !applied) {
    // The values are in use until the program ends; the window stays so nothing typed is lost.
    QMessageBox::warning(this, "设置",
                         Q("设置没有保存：" + applied.reason() +
                           "。\n新的设置只用到程序结束；请检查文件和文件夹的权限后再按“确定”。"));
    return;
  }
  accept();
}

CExtImportDlg::CExtImportDlg(CExtImportApp& app, QWidget* parent) : QDialog(parent), app_(app) {
  setWindowTitle("外部数据对接");
  list_ = new QTreeWidget;
  list_->setHeaderLabels({"队列", "名字", "卡号", "号码"});
  list_->setRootIsDecorated(false);
  status_ = new QLabel("未启动装载数据");
  status_->setObjectName("status");
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  start_button_ = new QPushButton("启动");
  auto* hide = new QPushButton("隐藏");
  auto* settings = new QPushButton("设置");
  auto* close = new QPushButton("关闭");
  auto* started = new QDateTimeEdit(QDateTime::fromSecsSinceEpoch(app.start_time()));
  started->setReadOnly(true);
  started->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("启动时间："));
  top->addWidget(started);
  top->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_button_);
  buttons->addWidget(hide);
  buttons->addWidget(settings);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_);
  layout->addWidget(status_);
  layout->addLayout(buttons);
  resize(520, 360);
  setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
  setWindowFlag(Qt::WindowMinimizeButtonHint);  // "隐藏" minimises where there is no tray

  // The poll's outcome comes from the polling thread.
  app_.poller().SetStatusHandler([this](bool ok, const std::string& text) {
    // Widgets may be touched only on the window's thread, so the call is queued, with its own copy
    // of the text. With this as context, Qt drops a call still waiting when the window is
    // destroyed.
    QMetaObject::invokeMethod(
        this, [this, ok, text = Q(text)] { ShowStatus(ok, text); }, Qt::QueuedConnection);
  });

  // Called straight from Import, so Import has to run on the window's thread once this is set.
  app_.importer().on_added = [this](const ExtRow& row) { AddRow(row); };
  connect(start_button_, &QPushButton::clicked, this, [this] { OnStartStop(); });
  connect(hide, &QPushButton::clicked, this, [this] { HideWindow(); });
  connect(settings, &QPushButton::clicked, this, [this] {
    CExtSettingsDlg dialog(app_, this);
    dialog.exec();
  });
  // this-> is needed because the local button named close hides the method.
  connect(close, &QPushButton::clicked, this, [this] { this->close(); });
}

CExtImportDlg::~CExtImportDlg() {
  // The app is only referenced here and may outlive the window. Polling stops first so that no
  // poll is reporting while the handlers are cleared.
  app_.StopPolling();
  app_.poller().SetStatusHandler(nullptr);
  app_.importer().on_added = nullptr;
}

void CExtImportDlg::Startup() {
  std::string missing;
  // A database that does not open is only reported: the tray and the timers are set up all the
  // same.
  const bool open = app_.Init(&missing);
  if (!missing.empty()) {
    QMessageBox::critical(this, "错误", Q("文件 " + missing + " 不存在..."));
  }
  if (!open) QMessageBox::warning(this, windowTitle(), "插入数据的时候发现数据库无法打开");
  tray_ = new CWindowTray(this, windowIcon(), "蓝岸-外部数据");
  // The setting is looked at when the timer fires, so a change made in the meantime counts.
  QTimer::singleShot(500, this, [this] {
    if (app_.local().hide) HideWindow();
  });
  QTimer::singleShot(2000, this, [this] {
    // OnStartStop is a toggle: without the polling check, an import the user had already started
    // by hand would be stopped here.
    if (app_.local().start && !app_.polling()) OnStartStop();
  });
  auto* day = new QTimer(this);
  connect(day, &QTimer::timeout, this, [this] {
    if (app_.DailyRestartDue(false, std::time(nullptr))) {
      if (tray_ != nullptr) tray_->RemoveIcon();
      // Set before quit so that closeEvent does not hold up the restart with its question.
      closing_ = true;
      QApplication::quit();
    }
  });
  day->start(60000);
}

void CExtImportDlg::OnStartStop() {
  if (app_.polling()) {
    app_.StopPolling();
    start_button_->setText("启动");
    ShowStatus(true, "已停止装载数据");
    return;
  }
  if (!app_.StartPolling()) ShowStatus(false, "连接字符串或选择语句为空，请在“设置”中填写");
  start_button_->setText("停止");
}

void CExtImportDlg::HideWindow() {
  if (tray_ != nullptr) {
    tray_->Hide();
  } else {
    showMinimized();
  }
}

void CExtImportDlg::ShowStatus(bool ok, const QString& text) {
  status_->setText(text);
  // An empty style sheet takes the red of an earlier failure away.
  status_->setStyleSheet(ok ? QString() : QStringLiteral("color: #b00000;"));
}

void CExtImportDlg::AddRow(const ExtRow& row) {
  list_->addTopLevelItem(new QTreeWidgetItem({Q(row.queue), Q(row.name), Q(row.card), Q(row.id)}));
}

bool CExtImportDlg::ConfirmClose() {
  return QMessageBox::question(this, "提示", "你将退出外部数据对接接口程序，是否确认？",
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void CExtImportDlg::keyPressEvent(QKeyEvent* event) {
  // QDialog would press its default button on Enter; swallowing the key keeps a stray Enter from
  // doing so.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}

// QDialog calls this on Escape and would just hide the window; going through close() brings the
// question and the clean-up. closeEvent must not call the base version, which calls reject itself.
void CExtImportDlg::reject() {
  close();
}

void CExtImportDlg::closeEvent(QCloseEvent* event) {
  // closing_ lets a later close event, such as one sent while the application quits, pass without
  // asking again.
  if (!closing_ && !ConfirmClose()) {
    event->ignore();
    return;
  }
  closing_ = true;
  if (tray_ != nullptr) tray_->RemoveIcon();
  app_.StopPolling();
  event->accept();
  QApplication::quit();
}

}  // namespace qms::extimport
