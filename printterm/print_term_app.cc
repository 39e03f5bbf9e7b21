/*
 * Runs the terminal behind its window: it loads the print library, then in terminal mode starts
 * the network, timers and tray icon. Network callbacks are passed to this object's thread through
 * queued calls, and print jobs go through handoff_, so window and printing work stay on one
 * thread. TestPrint sends a sample of the design to the same entry and checks the CUPS queue for
 * the result. Stop must run before the members are destroyed, because the callbacks and timers use
 * them.
 */
#include "printterm/print_term_app.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <ctime>
#include <set>

#include "common/base/operator_report.h"
#include "common/base/wl_log.h"
#include "common/qtapp/window_tray.h"
#include "common/render/print_renderer.h"
#include "printterm/print_term_net.h"

CPrintTermApp::CPrintTermApp(Options options)
    : options_(std::move(options)), handoff_([this](std::function<void()> work) {
        // Work is queued to the thread this object lives in, so that thread's event loop must be
        // running for it to be carried out.
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
      }) {}

CPrintTermApp::~CPrintTermApp() {
  Stop();
}

void CPrintTermApp::Start(QWidget* window) {
  window_ = window;
  // A missing library is logged and kept in entry().loaded(); the terminal runs on without it.
  (void)entry_.Load(options_.library, options_.log);
  if (options_.mode == Mode::kTerminal) {
    StartService();
  } else {
    LogTo(options_.log, "以设计方式启动：不连接服务器，不打印票据", 3);
    // Design mode still gets a tray object, so HideWindow and ShowWindow work the same, but
    // without an icon. net_ stays null.
    tray_ = new CWindowTray(window, window->windowIcon(), QString(), CWindowTray::Tray::kNone);
  }
}

void CPrintTermApp::StartService() {
  CPrintTermNet::Callbacks callbacks;
  callbacks.set_title = [this](const std::string& text) {
    LogTo(options_.log, text, 3);
    // The text is captured by value because the queued call runs after this callback has returned.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
          if (window_ != nullptr) window_->setWindowTitle(QString::fromStdString(text));
        },
        Qt::QueuedConnection);
  };
  // The job is captured by reference, which relies on Run holding the calling thread until the
  // window thread is done with it.
  callbacks.on_job = [this](CPrintJob job) { handoff_.Run([this, &job] { OnPrintJob(job); }); };
  callbacks.report = [this](const std::string& text, const std::string& caption) {
    QMetaObject::invokeMethod(
        this, [this, text, caption] { qms::ReportToOperator(text, caption, options_.log); },
        Qt::QueuedConnection);
  };
  net_ = std::make_unique<CPrintTermNet>(options_.settings.servers, options_.settings.port,
                                         std::move(callbacks), options_.log);
  connect(&reconnect_timer_, &QTimer::timeout, this, [this] { net_->Tick(); });
  // The first Tick comes one full interval after the start.
  reconnect_timer_.start(options_.reconnect_ms);
  if (options_.settings.auto_hide != 0) {
    hide_timer_.setSingleShot(true);
    connect(&hide_timer_, &QTimer::timeout, this, [this] { HideWindow(); });
    hide_timer_.start(kHideMs);
  }
  tray_ = new CWindowTray(window_, window_->windowIcon(), QStringLiteral("打印服务器"));
  // The window's own actions (the about box) are the icon's menu too.
  if (!window_->actions().isEmpty()) {
    auto* menu = new QMenu(window_);
    menu->addActions(window_->actions());
    tray_->SetMenu(menu);
  }
}

// Called by the destructor too, and in either mode; the null checks cover design mode and an
// object that was never started.
void CPrintTermApp::Stop() {
  // Release a receiving thread waiting for the window before the connections are joined.
  handoff_.Stop();
  reconnect_timer_.stop();
  hide_timer_.stop();
  // Joins the receiving threads. With the hand-off still open, one of them could be waiting for
  // this very thread and the join would never end.
  if (net_) net_->Stop();
  if (tray_ != nullptr) tray_->RemoveIcon();
}

void CPrintTermApp::HideWindow() {
  if (tray_ != nullptr) tray_->Hide();
}

void CPrintTermApp::ShowWindow() {
  if (tray_ != nullptr) tray_->Show();
}

void CPrintTermApp::OnPrintJob(const CPrintJob& job) {
  if (entry_.PrintJob(job, options_.local_address, options_.settings.printer_name)) {
    ++printed_jobs_;
    LogTo(options_.log, "打印票据 " + job.address, 5);
  }
}

// Checks everything that can fail beforehand, prints a copy filled with sample values, then looks
// for evidence of a new document. Each failure returns a text meant for the operator.
qms::Result<std::string> CPrintTermApp::TestPrint(const CPrintContent& design) {
  using qms::Outcome;
  if (!entry_.available()) return Outcome::Fail("测试票没有打印：" + entry_.loaded().reason());
  if (design.items.empty()) {
    return Outcome::Fail("测试票没有打印：版式里没有项目，没有可打印的内容。请先添加文字或图片。");
  }
  // The terminal's own printer and paper, as its tickets are printed.
  std::string printer = options_.settings.printer_name;
  if (printer.empty()) {
    qms::Result<std::string> found = options_.find_default_printer();
    if (!found) {
      return Outcome::Fail("测试票没有打印：" + found.reason() +
                           "。请在“设置”里填写打印机，或在系统中设好缺省打印机。");
    }
    printer = found.value();
  }
  // Only the copy gets the sample text, so the placeholders in the design being edited survive.
  CPrintContent sample = design;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  for (CPrintItem& item : sample.items) {
    // Items with bit 0 of flag set keep their text as it is.
    if ((item.flag & 1) == 0) item.text = CPrintRenderer::SampleText(item.text, local);
  }
  std::string xml;
  if (!sample.ToXml(xml, nullptr)) return Outcome::Fail("测试票没有打印：版式无法写成打印内容。");

  const bool to_file = printer.starts_with("file:");
  // Job ids already queued before the call. If they are 41 and 42 and the queue later holds 41, 42
  // and 43, then 43 is the test ticket.
  std::set<int> before;
  if (!to_file) {
    const qms::Result<std::vector<QueuedJob>> jobs = options_.list_jobs(printer);
    if (!jobs) return Outcome::Fail("测试票没有打印：" + jobs.reason() + "。");
    for (const QueuedJob& job : jobs.value()) before.insert(job.id);
  }
  int result = 0;
  // The entry is known to exist from the check at the top, so result is set by the library.
  entry_.Print(printer, xml, "", &result);
  if (result != 0) {
    return Outcome::Fail("测试票没有打印：打印机 " + printer + " 没有接受（打印库返回 " +
                         std::to_string(result) + "，原因见打印库的 Error 日志）。");
  }
  if (to_file) {
    LogTo(options_.log, "测试票已写入 " + printer, 3);
    return "测试票（样例内容）已写入 " + printer + "。";
  }
  const qms::Result<std::vector<QueuedJob>> jobs = options_.list_jobs(printer);
  // The document has already been handed over at this point, so the message says so instead of
  // claiming that nothing was printed.
  if (!jobs) return Outcome::Fail("测试票已交给打印库，但" + jobs.reason() + "。");
  for (const QueuedJob& job : jobs.value()) {
    if (before.contains(job.id)) continue;
    const std::string name = printer + "-" + std::to_string(job.id);
    LogTo(options_.log, "测试票已送到打印机 " + printer + "，CUPS 作业 " + name, 3);
    return "测试票（样例内容）已送到打印机 " + printer + "（票纸），CUPS 已排入作业 " + name +
           "（" + job.state + "）。";
  }
  // The library reported success but no new id appeared, which is treated as a failure.
  return Outcome::Fail("测试票没有打印：打印机 " + printer +
                       " 的 CUPS 队列里没有新的作业（版式在票纸上没有可印的内容）。");
}

// The settings take effect in memory even when saving fails, and false reports only the save. The
// next ticket uses the new printer name; the network object and the timers are not rebuilt here.
bool CPrintTermApp::ApplySettings(const CPrintTermSettings& settings) {
  options_.settings = settings;
  return options_.settings.Save();
}
