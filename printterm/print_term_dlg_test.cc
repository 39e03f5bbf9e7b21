#include "printterm/print_term_dlg.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "common/base/operator_report.h"
#include "common/base/text_codec.h"
#include "common/base/wl_log.h"
#include "common/testing/reserved_port.h"
#include "common/testing/tcp_peer.h"
#include "common/testing/temp_dir.h"
#include "printterm/design_canvas.h"
#include "printterm/design_file.h"
#include "printterm/print_term_app.h"
#include "printterm/print_term_net.h"
#include "printterm/print_term_set_dlg.h"
#include "printterm/print_text_opt_dlg.h"
#include "printterm/test_support.h"

namespace {

using namespace std::chrono_literals;
using qms::printterm::testing::FakeLibrary;
using qms::printterm::testing::OneLineTicket;
using qms::printterm::testing::PrintJobText;
using qms::printterm::testing::ReadPrintCalls;
using qms::printterm::testing::WaitForPrintCalls;
using qms::testing::TestConnection;
using qms::testing::TestListener;

// Handles the events that are pending, for 10 ms at most, and comes back when there are none. It
// is also passed to WaitForPrintCalls, so that the window's thread can take print jobs during the
// wait.
void Spin() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the event loop until the condition holds or the time is up.
template <typename Pred>
bool SpinUntil(Pred pred, std::chrono::milliseconds timeout = 10s) {
  // The condition is tested before the clock, so it is tried at least once, and a condition that
  // already holds succeeds even with no time left.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Spin();
    // The short sleep keeps the loop from using a whole processor while it waits.
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Waits for the terminal's connection, running the event loop (its timers connect).
TestConnection AcceptSpinning(TestListener& server, std::chrono::milliseconds timeout) {
  TestConnection peer;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!peer.valid() && std::chrono::steady_clock::now() < deadline) {
    Spin();
    // Accept blocks for up to 20 ms, during which no timer of the window runs; the short slices
    // let Spin fire the reconnect timer in between.
    peer = server.Accept(20ms);
  }
  return peer;
}

// Puts a message into its form on the connection: GBK text ended by one zero byte. The byte is
// appended as a string of length 1, because the literal "\0" would count as empty and add nothing.
std::string Wire(const std::string& text) {
  return qms::Utf8ToGbk(text) + std::string(1, '\0');
}

// A 24-bit Windows bitmap of w x h pixels, all blue.
std::string Bitmap24(int w, int h) {
  // Bitmap rows are padded to a multiple of 4 bytes: 30 pixels need 90 bytes and take 92, while
  // 120 pixels need 360 and take 360.
  const int row = (w * 3 + 3) / 4 * 4;
  // 54 is the 14-byte file header plus the 40-byte info header. A 30 x 20 picture has 54 + 92 * 20
  // = 1894 bytes.
  const int size = 54 + row * h;
  std::string b(static_cast<std::size_t>(size), '\0');
  auto put32 = [&](int at, int v) {
    // Writes the value with its lowest byte first, as the bitmap headers require on every machine.
    for (int i = 0; i < 4; ++i)
      b[static_cast<std::size_t>(at + i)] = static_cast<char>(v >> (8 * i));
  };
  // The fields set from here are the signature, the file size, the offset of the pixels, the info
  // header's size, width, height, one plane, 24 bits per pixel and the size of the pixel data. The
  // rest stays zero, which means uncompressed.
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  put32(34, row * h);
  for (int y = 0; y < h; ++y) {
    // Pixels are stored as blue, green, red, so setting only the first byte of the three gives
    // pure blue.
    for (int x = 0; x < w; ++x) b[static_cast<std::size_t>(54 + y * row + x * 3)] = '\xff';
  }
  return b;
}

// The fixture gives each test its own program folder, record file, design path and list of
// reports, while one QApplication serves the whole suite. Open and OpenWith build the app and the
// window; AnswerNextBox and CloseNextBox deal with message boxes.
class PrintTermWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must be set before the QApplication is built, since the platform plugin is chosen there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  static void TearDownTestSuite() { app_.reset(); }

  void SetUp() override {
    record_ = env_.dir().path() + "calls.txt";
    setenv("FAKE_DEVPRINT_RECORD", record_.c_str(), 1);
    design_path_ = env_.program_dir() + "print.txt";
    // Collects what would be shown to the operator. The handler captures this test object, so
    // TearDown has to remove it before the object goes.
    qms::SetReportHandler([this](std::string_view text, std::string_view caption) {
      reports_.push_back(std::string(caption) + ": " + std::string(text));
      return true;
    });
  }
  void TearDown() override { qms::SetReportHandler(nullptr); }

  // A window and the service behind it (the window goes first).
  struct Designer {
    // Members are destroyed in reverse order, so the window's destructor can still call Stop on
    // the app it refers to.
    std::unique_ptr<CPrintTermApp> app;
    std::unique_ptr<CPrintTermDlg> dialog;
    CPrintTermDlg* operator->() const { return dialog.get(); }
    CPrintTermDlg& operator*() const { return *dialog; }
  };

  CPrintTermApp::Options AppOptions(CPrintTermSettings settings = {}) {
    CPrintTermApp::Options options;
    options.settings = settings;
    options.local_address = "10.20.30.40";
    options.library = FakeLibrary("libfake_devprint.so");
    options.find_default_printer = [] { return qms::Result<std::string>("Ticket"); };
    // The stand-in library queues nothing: CUPS is taken to hold one job per recorded call.
    options.list_jobs = [record = record_](const std::string&) {
      std::vector<QueuedJob> jobs;
      const int calls = static_cast<int>(ReadPrintCalls(record).size());
      // Job numbers start at 1 and follow the record: with no call the queue is empty, after the
      // first call it holds job 1, so a test print finds exactly one new job.
      for (int id = 1; id <= calls; ++id) jobs.push_back({id, "等待打印"});
      return qms::Result<std::vector<QueuedJob>>(jobs);
    };
    return options;
  }

  Designer Open(CPrintContent design = {}, CPrintTermSettings settings = {}) {
    return OpenWith(AppOptions(settings), std::move(design));
  }

  Designer OpenWith(CPrintTermApp::Options options, CPrintContent design = {}) {
    Designer d;
    // The app lives on the heap, so the reference held by the window stays valid when the Designer
    // itself is moved.
    d.app = std::make_unique<CPrintTermApp>(std::move(options));
    d.dialog = std::make_unique<CPrintTermDlg>(*d.app, design_path_, std::move(design));
    d.dialog->show();
    Spin();
    return d;
  }

  // Searches by object name, which the window sets to the button's text. The result is null when
  // no button has that text.
  QPushButton* Button(CPrintTermDlg& dialog, const char* text) {
    return dialog.findChild<QPushButton*>(QString::fromUtf8(text));
  }

  struct BoxSeen {
    std::string caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
  };
  // Runs `action`, which opens a message box, and closes the box with its first button (a grab
  // of the box goes to `shot` when given).
  // Runs `action`, which opens a message box, and answers it with the button of that text.
  static BoxSeen AnswerNextBox(const std::function<void()>& action, const QString& answer,
                               const char* shot = nullptr) {
    BoxSeen seen;
    // The timer is armed first and fires only once action has opened the box and its exec runs the
    // event loop. The references it captures stay valid because action returns after the box is
    // closed.
    QTimer::singleShot(0, [&] {
      auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget());
      // An ASSERT inside a lambda leaves only the lambda, so the test function itself goes on
      // after a failure here.
      ASSERT_NE(box, nullptr);
      seen = {box->windowTitle().toStdString(), box->text().toStdString(), box->icon()};
      if (shot != nullptr) box->grab().save(shot);
      for (QAbstractButton* b : box->buttons()) {
        if (b->text() == answer) return b->click();
      }
      ADD_FAILURE() << "no button " << answer.toStdString();
      // When the expected button is missing, the failure is recorded and the first button is
      // clicked all the same; otherwise exec would never return and the test would hang.
      box->buttons().value(0)->click();
    });
    action();
    return seen;
  }
  // Meant for boxes where the choice does not matter, such as the result of a test print, whose
  // only button is "确定".
  static BoxSeen CloseNextBox(const std::function<void()>& action, const char* shot = nullptr) {
    BoxSeen seen;
    QTimer::singleShot(0, [&] {
      auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = {box->windowTitle().toStdString(), box->text().toStdString(), box->icon()};
      if (shot != nullptr) box->grab().save(shot);
      box->buttons().value(0)->click();
    });
    action();
    return seen;
  }

  // QApplication keeps references to argc and argv, so they must live as long as it does and are
  // static.
  static inline int argc_ = 1;
  static inline char name_[] = "print_term_dlg_test";
  static inline char* argv_[] = {name_, nullptr};
  static inline std::unique_ptr<QApplication> app_;

  qms::testing::ProgramEnv env_;
  std::string record_;
  std::string design_path_;
  std::vector<std::string> reports_;
};

// Follows a terminal through connecting, four messages, a lost connection and a reconnect, with
// the real 5-second timer.
TEST_F(PrintTermWindow, PrintsOnlyTheJobsAddressedToThisMachineAndReconnects) {
  TestListener server;
  CPrintTermSettings settings;
  settings.servers = "127.0.0.1:" + std::to_string(server.port());
  settings.printer_name = "file:/tmp/never-used.pdf";
  auto dialog = Open({}, settings);
  ASSERT_TRUE(dialog->app().entry().available()) << dialog->app().entry().loaded().reason();

  // The first attempt comes with the first tick of the reconnect timer, 5 seconds after opening.
  TestConnection peer = AcceptSpinning(server, 8s);
  ASSERT_TRUE(peer.valid());
  // The result is not checked here, because the comparison below shows the actual title when the
  // wait ran out.
  SpinUntil([&] { return dialog->windowTitle().startsWith("Connect"); });
  EXPECT_EQ(dialog->windowTitle(), "Connect to Server(127.0.0.1) Succeeded");

  // Four messages in one write: broken XML, a job for another address, a job with no address and a
  // job for this machine. Only the last may print, and the first must not stop the reading of the
  // others.
  ASSERT_TRUE(peer.Write(Wire("this is not XML <<<") +
                         Wire(PrintJobText("10.20.30.41", OneLineTicket("A001"))) +
                         Wire(PrintJobText("", OneLineTicket("A002"))) +
                         Wire(PrintJobText("10.20.30.40", OneLineTicket("A003 内科")))));
  const auto calls = WaitForPrintCalls(record_, 1, 10s, Spin);
  // The wait ends with the first recorded call. If one of the earlier jobs had been printed, it
  // would be recorded first, and the content check below would see A001 or A002.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].printer, "file:/tmp/never-used.pdf");
  EXPECT_EQ(calls[0].paper, "");
  CPrintContent printed;
  ASSERT_TRUE(printed.FromXml(calls[0].content, nullptr));
  // The Chinese text must survive the way from UTF-8 to GBK on the connection and back.
  EXPECT_EQ(printed, OneLineTicket("A003 内科"));
  EXPECT_EQ(dialog->app().printed_jobs(), 1);

  // The server goes away: the title says so.
  peer.Close();
  SpinUntil([&] { return dialog->windowTitle().startsWith("Server"); });
  EXPECT_EQ(dialog->windowTitle(), "Server(127.0.0.1) is Close");

  // The next tick of the reconnect timer connects again, and printing goes on.
  TestConnection again = AcceptSpinning(server, 8s);
  ASSERT_TRUE(again.valid());
  ASSERT_TRUE(again.Write(Wire(PrintJobText("10.20.30.40", OneLineTicket("A004")))));
  const auto after = WaitForPrintCalls(record_, 2, 10s, Spin);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[1].content.find("A004"), std::string::npos);
  EXPECT_EQ(dialog->app().printed_jobs(), 2);
  // A lost connection and skipped jobs may show in the title, but must not raise a report for the
  // operator.
  EXPECT_TRUE(reports_.empty());
}

// Runs three ways of closing against three answers, nine windows in all. A terminal asks in each
// of them, and only "退出" closes it and deletes the design file.
TEST_F(PrintTermWindow, CancelEscapeAndTheCloseBoxAskAndLeaveNoDesignFileOnlyWhenTold) {
  const std::function<void(CPrintTermDlg&)> ways[] = {
      [this](CPrintTermDlg& d) { Button(d, "取消")->click(); },
      [](CPrintTermDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
      [](CPrintTermDlg& d) { d.close(); },
  };
  struct Answer {
    const char* button;
    bool closes;
  } const answers[] = {{"返回", false}, {"隐藏", false}, {"退出", true}};
  for (const auto& close_it : ways) {
    for (const Answer& answer : answers) {
      SCOPED_TRACE(answer.button);
      // Written anew in each round, because the round with "退出" deletes it.
      ASSERT_TRUE(SaveDesignFile(design_path_, OneLineTicket("%ClientNumber%")).ok());
      CPrintContent design;
      ASSERT_TRUE(LoadDesignFile(design_path_, design));
      auto dialog = Open(design);
      CFontRecord font;
      ParseFontText(CPrintItem::kDefaultFont, font);
      dialog->AddTextItem("%CategoryShowName%", font);
      const BoxSeen box = AnswerNextBox([&] { close_it(*dialog); }, answer.button,
                                        std::getenv("PRINTTERM_CLOSE_SHOT"));
      EXPECT_EQ(box.icon, QMessageBox::Question);
      EXPECT_NE(box.text.find("关闭打印终端后，本机不再打印号票"), std::string::npos) << box.text;
      Spin();
      // QDialog::Rejected is itself 0, so this line only rules out Accepted; whether the window
      // closed is seen from its visibility and from the file.
      EXPECT_EQ(dialog->result(), answer.closes ? QDialog::Rejected : 0);
      // Hidden to the tray or minimised where there is none, the terminal keeps running.
      EXPECT_EQ(dialog->isVisible() && !dialog->isMinimized(),
                std::string(answer.button) == "返回");
      // The file may disappear only with "退出"; "返回" and "隐藏" must leave it for the window that is
      // still running.
      EXPECT_EQ(std::filesystem::exists(design_path_), !answer.closes);
      EXPECT_NE(dialog->app().net(), nullptr);
    }
  }
}

// Started by catsetup, the designer asks only when its design was changed, and "保存" writes it.
TEST_F(PrintTermWindow, TheDesignerAsksOnlyAboutChangesAndSavesWhenTold) {
  // Each row says whether the design is changed, which button answers, whether the design file
  // remains and how the dialog ends. The unchanged design closes at once and its file is deleted.
  struct Case {
    bool change;
    const char* answer;  // nullptr: no question expected
    bool file_after;
    int result;
  } const cases[] = {
      {false, nullptr, false, QDialog::Rejected},
      {true, "返回", true, 0},
      {true, "不保存", false, QDialog::Rejected},
      {true, "保存", true, QDialog::Accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "unchanged");
    ASSERT_TRUE(SaveDesignFile(design_path_, OneLineTicket("%ClientNumber%")).ok());
    CPrintTermApp::Options options = AppOptions();
    options.mode = CPrintTermApp::Mode::kDesignOnly;
    CPrintContent design;
    ASSERT_TRUE(LoadDesignFile(design_path_, design));
    auto dialog = OpenWith(options, design);
    CFontRecord font;
    ParseFontText(CPrintItem::kDefaultFont, font);
    // One added item is enough to make the XML differ from the snapshot taken when the window
    // opened.
    if (c.change) dialog->AddTextItem("%WaitCount%", font);
    if (c.answer == nullptr) {
      // No timer waits to answer here, so an unexpected question would hold the key press inside
      // the box's event loop.
      QTest::keyClick(&*dialog, Qt::Key_Escape);
    } else {
      const BoxSeen box =
          AnswerNextBox([&] { QTest::keyClick(&*dialog, Qt::Key_Escape); }, c.answer);
      EXPECT_EQ(box.text, "号票样式的修改还没有保存。");
    }
    Spin();
    // Rejected and "still open" are both 0; the file check tells "不保存" from "返回", because only the
    // former deletes the file.
    EXPECT_EQ(dialog->result(), c.result);
    EXPECT_EQ(std::filesystem::exists(design_path_), c.file_after);
    if (c.result == QDialog::Accepted) {
      CPrintContent saved;
      ASSERT_TRUE(LoadDesignFile(design_path_, saved));
      // One item came from the file and one was added, so two items show that the changed design
      // was written and not the opened one.
      EXPECT_EQ(saved.items.size(), 2u);
    }
  }
}

// Opens the box through the window's context menu action, while the "关于" button leads to the same
// ShowAbout.
TEST_F(PrintTermWindow, AboutBoxSaysWhatProgramThisIs) {
  auto dialog = Open();
  QString caption, text;
  QTimer::singleShot(0, [&] {
    auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "确定");
    box->buttons()[0]->click();
  });
  ASSERT_FALSE(dialog->actions().isEmpty());
  EXPECT_EQ(dialog->actions()[0]->text(), "关于 printterm(&A)...");
  // trigger returns only after the timer has closed the box, so caption and text are filled in by
  // then.
  dialog->actions()[0]->trigger();
  EXPECT_EQ(caption, "关于 printterm");
  EXPECT_EQ(text, "printterm 1.0 版");
}

// Saves through the button and reads the raw bytes, to check the form of the file as well as its
// content.
TEST_F(PrintTermWindow, OkWritesTheDesignAsOneLine) {
  auto dialog = Open(OneLineTicket("%ClientNumber%"));
  CFontRecord font;
  ParseFontText("-24,0,0,0,400,0,0,0,134,3,2,1,2,黑体", font);
  dialog->AddTextItem("%CategoryShowName% 前面%WaitCount%", font);
  Button(*dialog, "确定")->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // Opened in binary mode so that a line end would be seen exactly as it was written.
  std::ifstream in(design_path_, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  CPrintContent back;
  // The file is GBK, while FromXml is given UTF-8, so the bytes are converted first.
  ASSERT_TRUE(back.FromXml(qms::GbkToUtf8(bytes), nullptr)) << bytes;
  ASSERT_EQ(back.items.size(), 2u);
  EXPECT_EQ(back.items[1].text, "%CategoryShowName% 前面%WaitCount%");
  EXPECT_EQ(back.items[1].font, "-24,0,0,0,400,0,0,0,134,3,2,1,2,黑体");
  EXPECT_EQ(back.items[1].pos_x, dialog->design().items[1].pos_x);
  EXPECT_EQ(back.items[1].pos_y, dialog->design().items[1].pos_y);
  EXPECT_EQ(back.items[1].stretch, 1);
}

TEST_F(PrintTermWindow, ADesignFileThatCannotBeWrittenIsReportedAndTheWindowStays) {
  // Has to change before Open, because the window copies the path when it is built. The folder
  // does not exist, so the file cannot be created.
  design_path_ = env_.dir().path() + "no-such-folder/print.txt";
  auto dialog = Open(OneLineTicket("A"));
  Button(*dialog, "确定")->click();
  // Exactly one report, which names the path, and the window stays open with its item, so the
  // operator can try again.
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("设计文件无法保存"), std::string::npos) << reports_[0];
  EXPECT_NE(reports_[0].find("no-such-folder/print.txt"), std::string::npos) << reports_[0];
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->design().items.size(), 1u);
}

// Adds mouse dragging to the fixture. It is a suite of its own for GoogleTest, so the QApplication
// is set up and taken down once more for it.
class Dragging : public PrintTermWindow {
 protected:
  // Drags from one canvas point to another with the left button.
  static void Drag(QWidget* canvas, QPoint from, QPoint to) {
    // The moves go through the midpoint before the target, so the canvas sees a drag in steps and
    // not just a press and a release.
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(canvas, (from + to) / 2);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
  }
};

TEST_F(Dragging, MovesInsideAndRemovesWhenTheCornerLeavesTheCanvas) {
  auto dialog = Open(OneLineTicket("%ClientNumber%"));  // at (20, 10)
  CDesignCanvas* canvas = dialog->canvas();
  const CPrintRect r = canvas->renderer().GetRect(dialog->design().items[0]);
  ASSERT_GT(r.width(), 0);
  ASSERT_GT(r.height(), 0);

  // The press at (25, 15) grips the item 5 pixels right of and below its corner at (20, 10). The
  // release at (125, 65) therefore puts the corner at (120, 60).
  Drag(canvas, {25, 15}, {125, 65});  // inside: moved by (100, 50)
  ASSERT_EQ(dialog->design().items.size(), 1u);
  EXPECT_EQ(dialog->design().items[0].pos_x, 120);
  EXPECT_EQ(dialog->design().items[0].pos_y, 60);

  // Only its right part leaves the canvas: kept.
  const int right = canvas->width() - 5;
  Drag(canvas, {125, 65}, {right, 65});
  ASSERT_EQ(dialog->design().items.size(), 1u);
  EXPECT_EQ(dialog->design().items[0].pos_x, right - 5);

  // Its corner ends left of the canvas: removed.
  Drag(canvas, {right, 65}, {2, 65});
  // With the same grip, a release at x = 2 would put the corner at 2 - 5 = -3, left of the canvas,
  // so the item is removed.
  EXPECT_TRUE(dialog->design().items.empty());
  // -1 means that no item is being dragged; the index of the removed item must not remain.
  EXPECT_EQ(canvas->dragged(), -1);
}

TEST_F(Dragging, APressPicksTheLaterOfOverlappingItemsAndAPressBesideThemNothing) {
  CPrintContent design = OneLineTicket("AAAAAAAA");
  // The copy starts 10 pixels further right at the same height, so the two long texts overlap.
  design.items.push_back(design.items[0]);
  design.items[1].text = "BBBBBBBB";
  design.items[1].pos_x = 30;
  // The colour value holds red in its lowest byte and blue in its third, the reverse of the usual
  // RRGGBB notation.
  design.items[0].bcolor = 0x0000FF;  // red
  design.items[1].bcolor = 0xFF0000;  // blue
  auto dialog = Open(design);
  CDesignCanvas* canvas = dialog->canvas();
  // The later item is drawn on top, where a press picks it.
  const QImage shown = canvas->grab().toImage();
  // (31, 11) lies in both items and shows the later one's blue, while (21, 11) lies left of the
  // later item and shows the earlier one's red.
  EXPECT_EQ(shown.pixelColor(31, 11), QColor(0, 0, 255));
  EXPECT_EQ(shown.pixelColor(21, 11), QColor(255, 0, 0));
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, {35, 15});
  EXPECT_EQ(canvas->dragged(), 1);
  QTest::mouseMove(canvas, {60, 40});
  // The press at (35, 15) grips 5 pixels inside the corner (30, 10), so the pointer at (60, 40)
  // puts the outline at (55, 35).
  EXPECT_EQ(canvas->DragOutline().topLeft(), QPoint(55, 35));
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, {35, 15});  // back where it was
  // Only the place of the release counts: the item went along to (60, 40) but was let go where it
  // had been picked up.
  EXPECT_EQ(dialog->design().items[1].pos_x, 30);
  // There is no item at (400, 400), so nothing is picked, and the release at (10, 10) must move
  // nothing either.
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, {400, 400});
  EXPECT_EQ(canvas->dragged(), -1);
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, {10, 10});
  EXPECT_EQ(dialog->design(), design);
}

// Checks the placing of new items twice: first with room on the paper, where no two may overlap,
// then on a full canvas, where they may overlap but not share a corner.
TEST_F(PrintTermWindow, NewItemsAreSpreadOverThePrintableWidthAndEachIsPickedWhereItShows) {
  const std::string logo = env_.dir().WriteFile("logo.bmp", Bitmap24(120, 40));
  auto dialog = Open();
  CDesignCanvas* canvas = dialog->canvas();
  CFontRecord font;
  ParseFontText(CPrintItem::kDefaultFont, font);
  ASSERT_TRUE(dialog->AddTextItem("%CategoryShowName%", font));
  ASSERT_TRUE(dialog->AddImageItem(logo));
  ASSERT_TRUE(dialog->AddTextItem("%ClientNumber%", font));
  ASSERT_TRUE(dialog->AddTextItem("前面还有 %WaitCount% 人等候", font));
  // A reference to the window's own list, so the items added further down show up in it as well.
  const auto& items = dialog->design().items;
  ASSERT_EQ(items.size(), 4u);
  const QImage shown = canvas->grab().toImage();
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].text);
    const CPrintRect r = canvas->ItemRect(items[i]);
    // The strips at both sides of the paper cannot be printed, so a new item has to stay between
    // the two margins.
    EXPECT_GE(r.left, CDesignCanvas::kMargin);
    EXPECT_LE(r.right, CDesignCanvas::kPaperWidth - CDesignCanvas::kMargin);
    EXPECT_LE(r.bottom, canvas->height());
    for (std::size_t j = 0; j < i; ++j) {
      const CPrintRect o = canvas->ItemRect(items[j]);
      // Two rectangles are apart when one ends at or before the start of the other, either
      // vertically or horizontally. A shared edge is no overlap.
      EXPECT_TRUE(r.top >= o.bottom || o.top >= r.bottom || r.left >= o.right || o.left >= r.right)
          << "overlaps item " << j;
    }
    const QPoint centre(static_cast<int>(r.left + r.right) / 2,
                        static_cast<int>(r.top + r.bottom) / 2);
    EXPECT_EQ(canvas->ItemAt(centre), static_cast<int>(i));
    int dark = 0;
    for (int y = static_cast<int>(r.top); y < r.bottom; ++y) {
      for (int x = static_cast<int>(r.left); x < r.right; ++x) {
        // Counts pixels that are not white, so it holds for the black text and for the blue
        // picture alike.
        if (shown.pixelColor(x, y) != Qt::white) ++dark;
      }
    }
    EXPECT_GT(dark, 20);  // drawn where it is
  }

  // A canvas full from top to bottom: new items step away from every corner, the newest on top.
  while (canvas->ItemRect(dialog->design().items.back()).bottom + 40 < canvas->height()) {
    dialog->AddTextItem("填满", font);
  }
  for (int k = 0; k < 5; ++k) {
    dialog->AddTextItem("新的 " + std::to_string(k), font);
    // Refers into the list, which the next AddTextItem may move in memory, so it is used only
    // within this round.
    const CPrintItem& added = dialog->design().items.back();
    // j + 1 < size leaves out the new item itself, which is the last in the list.
    for (std::size_t j = 0; j + 1 < items.size(); ++j) {
      EXPECT_FALSE(items[j].pos_x == added.pos_x && items[j].pos_y == added.pos_y) << j;
    }
    // Two pixels inside the new item's corner, a press must pick that item even where older ones
    // lie beneath it.
    EXPECT_EQ(canvas->ItemAt({added.pos_x + 2, added.pos_y + 2}),
              static_cast<int>(items.size()) - 1);
  }
}

TEST_F(PrintTermWindow, AnImageWhoseFileIsMissingIsAMarkedBoxThatCanBePickedEditedAndRemoved) {
  CPrintContent design = OneLineTicket("%ClientNumber%");
  CPrintItem image;
  // The folder does not exist either, so the picture cannot be loaded; the item comes from the
  // design and not from AddImageItem, which would refuse it.
  image.text = env_.dir().path() + "gone/logo.bmp";
  image.flag = 1;
  image.pos_x = 100;
  image.pos_y = 80;
  design.items.push_back(image);
  auto dialog = Open(design);
  CDesignCanvas* canvas = dialog->canvas();
  const CPrintRect r = canvas->ItemRect(dialog->design().items[1]);
  // With no bitmap to measure, the canvas gives the item a fixed size at its stored position, so
  // there is still something to click.
  EXPECT_EQ(r, (CPrintRect{100, 80, 100 + CDesignCanvas::kMissingWidth,
                           80 + CDesignCanvas::kMissingHeight}));
  const QImage shown = canvas->grab().toImage();
  // One pixel inside the left edge at x = 100 lies on the border, which must be clearly red;
  // limits are used so that the exact shade may vary.
  const QColor border = shown.pixelColor(101, 100);
  EXPECT_GT(border.red(), 150);
  EXPECT_LT(border.green(), 80);
  EXPECT_EQ(canvas->ItemAt({150, 100}), 1);
  if (const char* keep = std::getenv("PRINTTERM_MISSING_SHOT")) dialog->grab().save(keep);

  // Edited: the dialog shows its path.
  QString shown_path;
  QTimer::singleShot(0, [&] {
    auto* edit = dynamic_cast<CPrintTextOptDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(edit, nullptr);
    shown_path = edit->text_box()->text();
    // Rejected, so the path stays as it was and the drags below work on the same item.
    edit->reject();
  });
  QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, {150, 100});
  EXPECT_EQ(shown_path.toStdString(), image.text);

  // Moved, then dragged off the canvas: removed.
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, {150, 100});
  QTest::mouseMove(canvas, {170, 130});
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, {170, 130});
  ASSERT_EQ(dialog->design().items.size(), 2u);
  // The press at (150, 100) grips the box 50 to the right of and 20 below its corner (100, 80), so
  // the release at (170, 130) gives (120, 110).
  EXPECT_EQ(dialog->design().items[1].pos_x, 120);
  EXPECT_EQ(dialog->design().items[1].pos_y, 110);
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, {170, 130});
  QTest::mouseMove(canvas, {60, 60});
  // The grip is again (50, 20), so this release would put the corner at (-48, 40), off the canvas,
  // and the item is removed.
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, {2, 60});
  ASSERT_EQ(dialog->design().items.size(), 1u);
  EXPECT_EQ(dialog->design().items[0].text, "%ClientNumber%");
}

TEST_F(PrintTermWindow, CanvasShowsGuideLineAndItemsAndIsSavedAsPicture) {
  CPrintContent design = OneLineTicket("%ClientNumber% 号");
  design.items[0].font = "-32,0,0,0,700,0,0,0,134,3,2,1,2,黑体";
  CPrintItem name;
  name.text = "%CategoryShowName%  %Year%-%Month%-%Day% %Hour%:%Minute%";
  name.pos_x = 20;
  name.pos_y = 60;
  design.items.push_back(name);
  CPrintItem wait;
  wait.text = "前面还有 %WaitCount% 人等候";
  wait.font = "-16,0,0,0,400,0,0,0,134,3,2,1,2,宋体";
  wait.pos_x = 20;
  wait.pos_y = 90;
  design.items.push_back(wait);
  auto dialog = Open(design);
  const QImage canvas = dialog->canvas()->grab().toImage();
  // At y = 300, well below the items, only the guide line is drawn: one green pixel with white
  // paper next to it.
  EXPECT_EQ(canvas.pixelColor(CDesignCanvas::kGuideX, 300), QColor(0, 170, 0));
  EXPECT_EQ(canvas.pixelColor(CDesignCanvas::kGuideX + 1, 300), QColor(255, 255, 255));
  // Text is drawn black inside the first item's rectangle.
  const CPrintRect r = dialog->canvas()->renderer().GetRect(dialog->design().items[0]);
  int dark = 0;
  for (int y = static_cast<int>(r.top); y < r.bottom; ++y) {
    for (int x = static_cast<int>(r.left); x < r.right; ++x) {
      // A lightness below 100 counts the dark strokes of the text and leaves out the faint pixels
      // at their edges.
      if (canvas.pixelColor(x, y).lightness() < 100) ++dark;
    }
  }
  EXPECT_GT(dark, 50);
  const QImage window = dialog->grab().toImage();
  const std::string png = env_.dir().path() + "designer.png";
  ASSERT_TRUE(window.save(QString::fromStdString(png)));
  // With the variable set, the picture is also kept outside the test's temporary folder, to be
  // looked at; it has no part in the checks.
  if (const char* keep = std::getenv("PRINTTERM_SCREENSHOT")) window.save(keep);
}

TEST_F(PrintTermWindow, ImagesAreAddedOnlyFromRealBitmaps) {
  const std::string good = env_.dir().WriteFile("logo.bmp", Bitmap24(30, 20));
  const std::string bad = env_.dir().WriteFile("fake.bmp", "not a bitmap at all");
  // 80 bytes are the 54 header bytes and only 26 of the 1840 pixel bytes, so the headers promise a
  // picture that the data does not hold.
  const std::string truncated = env_.dir().WriteFile("cut.bmp", Bitmap24(30, 20).substr(0, 80));
  auto dialog = Open();
  EXPECT_TRUE(dialog->AddImageItem(good));
  EXPECT_FALSE(dialog->AddImageItem(bad));
  EXPECT_FALSE(dialog->AddImageItem(truncated));
  EXPECT_FALSE(dialog->AddImageItem(env_.dir().path() + "missing.bmp"));
  // The three refused files must leave no item behind.
  ASSERT_EQ(dialog->design().items.size(), 1u);
  EXPECT_EQ(dialog->design().items[0].text, good);
  EXPECT_EQ(dialog->design().items[0].flag & 1, 1);
  const CPrintRect r = dialog->canvas()->renderer().GetRect(dialog->design().items[0]);
  // One pixel of the bitmap takes one dot of the canvas, so the 30 x 20 picture keeps its size.
  EXPECT_EQ(r.width(), 30);
  EXPECT_EQ(r.height(), 20);
}

// Runs the test print with no printer named, where the default finder's "Ticket" is used, and with
// "Receipt" named, which takes precedence. A third window then meets a library that refuses.
TEST_F(PrintTermWindow, TestPrintSendsASampleTicketToTheTerminalsPrinterAndSaysWhatCupsQueued) {
  struct Case {
    const char* print_name;  // "/PrintName"
    const char* printer;
  } const cases[] = {{"", "Ticket"}, {"Receipt", "Receipt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    // Removed in each round because the job lister counts the record's calls; with the first
    // round's call left in it, the second round's job would be number 2 instead of 1.
    std::remove(record_.c_str());
    CPrintTermSettings settings;
    settings.printer_name = c.print_name;
    auto dialog = Open(OneLineTicket("%ClientNumber% %CategoryShowName%"), settings);
    const BoxSeen box = CloseNextBox([&] { Button(*dialog, "测试")->click(); });
    EXPECT_EQ(box.caption, "测试");
    EXPECT_EQ(box.text, std::string("测试票（样例内容）已送到打印机 ") + c.printer +
                            "（票纸），CUPS 已排入作业 " + c.printer + "-1（等待打印）。");
    EXPECT_EQ(box.icon, QMessageBox::Information);
    const auto calls = ReadPrintCalls(record_);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].printer, c.printer);
    EXPECT_EQ(calls[0].paper, "") << "the receipt paper, as the tickets";
    CPrintContent printed;
    ASSERT_TRUE(printed.FromXml(calls[0].content, nullptr));
    // The sample values replace the placeholders in the printed copy: A018 for the number and 内科门诊
    // for the category.
    EXPECT_EQ(printed, OneLineTicket("A018 内科门诊"));
    // The design itself keeps its placeholders.
    EXPECT_EQ(dialog->design(), OneLineTicket("%ClientNumber% %CategoryShowName%"));
  }

  // The printing library refuses the document (the stand-in fails without its record file).
  auto dialog = Open(OneLineTicket("%ClientNumber%"));
  // Cleared only after the window is open, so the app starts normally and only the print itself
  // fails. SetUp sets it again for the next test.
  unsetenv("FAKE_DEVPRINT_RECORD");
  const BoxSeen refused = CloseNextBox([&] { Button(*dialog, "测试")->click(); });
  EXPECT_EQ(refused.icon, QMessageBox::Warning);
  EXPECT_NE(refused.text.find("打印机 Ticket 没有接受"), std::string::npos) << refused.text;
}

// What the library calls success is not taken for a page: an empty design is not sent, and a
// document CUPS did not queue is said to be missing.
TEST_F(PrintTermWindow, TestPrintSaysSoWhenNothingReachesCups) {
  auto empty = Open();
  const BoxSeen nothing = CloseNextBox([&] { Button(*empty, "测试")->click(); });
  EXPECT_EQ(nothing.icon, QMessageBox::Warning);
  EXPECT_EQ(nothing.text, "测试票没有打印：版式里没有项目，没有可打印的内容。请先添加文字或图片。");
  // An empty design is stopped before the library is called.
  EXPECT_TRUE(ReadPrintCalls(record_).empty());

  CPrintTermApp::Options options = AppOptions();
  options.list_jobs = [](const std::string&) {
    // The queue shows the same finished job 7 whenever it is asked, so comparing it before and
    // after the print finds nothing new.
    return qms::Result<std::vector<QueuedJob>>(std::vector<QueuedJob>{{7, "已打印"}});
  };
  auto dialog = OpenWith(options, OneLineTicket(" "));
  const BoxSeen unqueued = CloseNextBox([&] { Button(*dialog, "测试")->click(); });
  EXPECT_EQ(unqueued.icon, QMessageBox::Warning);
  EXPECT_EQ(
      unqueued.text,
      "测试票没有打印：打印机 Ticket 的 CUPS 队列里没有新的作业（版式在票纸上没有可印的内容）。");
  // The library was called and accepted the document, so the warning comes from the queue and not
  // from a refusal.
  EXPECT_EQ(ReadPrintCalls(record_).size(), 1u);
}

// "添加二维码" places the ticket page's code, a 25 mm square, where it can be seen, and it is
// saved as a QR item.
TEST_F(PrintTermWindow, TheQrButtonAddsTheTicketsCodeAndItIsSaved) {
  auto dialog = Open(OneLineTicket("%ClientNumber%"));
  Button(*dialog, "添加二维码")->click();
  ASSERT_EQ(dialog->design().items.size(), 2u);
  const CPrintItem& qr = dialog->design().items[1];
  EXPECT_TRUE(qr.IsQrCode());
  EXPECT_EQ(qr.text, "%TicketUrl%");
  // The side is 25 mm on the paper, counted in the renderer's dots per millimetre.
  EXPECT_EQ(qr.QrSide(), 25 * CPrintRenderer::kPaperDotsPerMm);
  EXPECT_LE(qr.pos_x + qr.QrSide(), dialog->canvas()->width());
  const CPrintRect r = dialog->canvas()->renderer().GetRect(qr);
  EXPECT_EQ(r.width(), qr.QrSide());
  Button(*dialog, "确定")->click();
  CPrintContent saved;
  ASSERT_TRUE(LoadDesignFile(design_path_, saved));
  ASSERT_EQ(saved.items.size(), 2u);
  // Read back from the file, so the QR mark has survived the saving, not just the text.
  EXPECT_TRUE(saved.items[1].IsQrCode());
}

// The ink rows of a binary PGM picture ("P5"): the first and last row holding a dark pixel; -1, -1
// when there is none.
std::pair<int, int> InkRows(const std::string& pgm_path) {
  std::ifstream in(pgm_path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  // Exactly one whitespace character separates the header from the pixels. Skipping more could
  // swallow pixel bytes that look like spaces.
  in.get();
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  std::pair<int, int> rows{-1, -1};
  if (magic != "P5" || !in) return rows;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Black is 0 and white 255, so values from 128 up count as paper.
      if (pixels[static_cast<size_t>(y * width + x)] >= 128) continue;
      // The first dark row is set once and the last one moves on with each further dark row; the
      // rest of a row is skipped after its first dark pixel.
      if (rows.first < 0) rows.first = y;
      rows.second = y;
      break;
    }
  }
  return rows;
}

// A new text item prints readably: through the real printing library into a PDF at the receipt
// printer's resolution, its characters stand about 3 mm high (the stored default font, 2 mm).
TEST_F(PrintTermWindow, ANewTextItemPrintsAboutThreeMillimetresHigh) {
  struct Case {
    const char* what;
    CFontRecord font;
    double min_mm, max_mm;
  };
  CFontRecord stored;
  ParseFontText(CPrintItem::kDefaultFont, stored);
  // The limits allow for glyphs that do not fill the font's height. At 8 rows per millimetre, 2.4
  // to 3.3 mm admits 20 to 26 rows, and 1.4 to 2.2 mm admits 12 to 17.
  const Case cases[] = {{"new item", CPrintTextOptDlg::NewItemFont(), 2.4, 3.3},
                        {"stored default", stored, 1.4, 2.2}};
  EXPECT_EQ(CPrintTextOptDlg().font_record().height, CPrintTextOptDlg::NewItemFont().height);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pdf = env_.dir().path() + "ticket.pdf";
    CPrintTermSettings settings;
    // A printer name that starts with "file:" makes the library write a PDF to that path, so no
    // queue takes part.
    settings.printer_name = "file:" + pdf;
    CPrintTermApp::Options options = AppOptions(settings);
    options.library = REAL_DEVPRINT_SO;
    auto dialog = OpenWith(options);
    ASSERT_TRUE(dialog->AddTextItem("内科门诊", c.font));
    const BoxSeen box = CloseNextBox([&] { Button(*dialog, "测试")->click(); });
    ASSERT_EQ(box.text, "测试票（样例内容）已写入 file:" + pdf + "。");
    const std::string page = env_.dir().path() + "page";
    // 203.2 dots per inch are exactly 8 per millimetre, as on the ticket paper. -singlefile leaves
    // the page number out of the name, so the result is page.pgm. The test needs pdftoppm to be
    // installed.
    ASSERT_EQ(
        std::system(("pdftoppm -r 203.2 -gray -singlefile '" + pdf + "' '" + page + "'").c_str()),
        0);
    const auto [top, bottom] = InkRows(page + ".pgm");
    ASSERT_GE(top, 0) << "nothing printed";
    // Both rows belong to the text, hence the + 1: rows 10 to 33 are 24 rows, or 3.00 mm.
    const double mm = (bottom - top + 1) / 8.0;
    std::printf("%s (font height %d dots): characters %d dots = %.2f mm high on the PDF\n", c.what,
                -c.font.height, bottom - top + 1, mm);
    EXPECT_GE(mm, c.min_mm);
    EXPECT_LE(mm, c.max_mm);
  }
}

TEST_F(PrintTermWindow, TestPrintWithoutAPrinterSaysSoAndPrintsNothing) {
  // The system's own lookup, against a CUPS that is not there.
  setenv("CUPS_SERVER", (env_.dir().path() + "no-cups.sock").c_str(), 1);
  // These two variables can name a default printer without any server, so they must be gone for
  // the lookup to come up empty.
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  CPrintTermApp::Options options = AppOptions();
  options.find_default_printer = FindDefaultPrinter;
  auto dialog = OpenWith(options, OneLineTicket("%ClientNumber%"));
  const BoxSeen box =
      CloseNextBox([&] { Button(*dialog, "测试")->click(); }, std::getenv("PRINTTERM_TEST_SHOT"));
  // Cleared at once, since the environment belongs to the whole process and later tests would
  // inherit it.
  unsetenv("CUPS_SERVER");
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  EXPECT_TRUE(box.text.starts_with("测试票没有打印：系统中没有缺省打印机")) << box.text;
  EXPECT_NE(box.text.find("请在“设置”里填写打印机，或在系统中设好缺省打印机"), std::string::npos)
      << box.text;
  EXPECT_TRUE(ReadPrintCalls(record_).empty());
}

TEST_F(PrintTermWindow, WithoutThePrintingLibraryItLogsAndTheTestPrintSaysWhy) {
  // The app keeps only a pointer to the log, so the log is declared before the window and outlives
  // it.
  CWlLog log;
  log.grade = 3;
  ASSERT_EQ(log.Open("printterm"), 0);
  CPrintTermApp::Options options = AppOptions();
  options.log = &log;
  // The bare library name is looked for in the test's program folder, where none has been put, so
  // loading fails.
  options.library = std::string(CPrintEntry::kLibraryName);  // not beside the program
  auto dialog = OpenWith(options, OneLineTicket("x"));
  EXPECT_FALSE(dialog->app().entry().available());
  const BoxSeen box = CloseNextBox([&] { Button(*dialog, "测试")->click(); });
  // The window opens even without the library; the failure shows when a print is asked for, and in
  // the log.
  EXPECT_TRUE(box.text.starts_with("测试票没有打印：打印库无法加载")) << box.text;
  EXPECT_TRUE(ReadPrintCalls(record_).empty());
  std::ifstream in(log.path());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("打印库无法加载"), std::string::npos) << text;
  EXPECT_NE(text.find("libdevprint.so"), std::string::npos) << text;
}

TEST_F(PrintTermWindow, WithoutATrayAutoHideAndHideMinimiseAndTheWindowComesBack) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen: no tray
  CPrintTermSettings settings;
  settings.auto_hide = 1;
  // Taken before the window opens, so the time measured cannot be shorter than what the hide timer
  // really waited.
  const auto opened = std::chrono::steady_clock::now();
  auto dialog = Open({}, settings);
  EXPECT_TRUE(SpinUntil([&] { return dialog->isMinimized(); }, 5s));
  // The hide delay is 500 ms. A coarse QTimer may fire about 5 percent early, near 475 ms, so the
  // limit is a little lower.
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 450ms);
  // A minimised window still counts as visible for Qt; a window hidden outright could not be
  // reached without a tray icon.
  EXPECT_TRUE(dialog->isVisible());  // never lost
  dialog->app().ShowWindow();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isMinimized());
  Button(*dialog, "隐藏")->click();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->isMinimized());
  dialog->app().ShowWindow();
  EXPECT_FALSE(dialog->isMinimized());
}

// The settings and the text dialogs end on their own buttons: "确定" (the default) accepts, "取消"
// rejects.
TEST_F(PrintTermWindow, TheDialogsEndOnTheirOkAndCancelButtons) {
  // Factories instead of dialogs, because each press ends its dialog and the next one needs a
  // fresh one: two dialogs times two buttons.
  const std::function<std::unique_ptr<QDialog>()> dialogs[] = {
      [] { return std::make_unique<CPrintTermSetDlg>(CPrintTermSettings()); },
      [] { return std::make_unique<CPrintTextOptDlg>(); },
  };
  const struct {
    const char* button;
    int result;
  } presses[] = {{"确定", QDialog::Accepted}, {"取消", QDialog::Rejected}};
  for (const auto& make : dialogs) {
    for (const auto& press : presses) {
      std::unique_ptr<QDialog> dialog = make();
      QPushButton* button = nullptr;
      for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == QString::fromUtf8(press.button)) button = b;
      }
      ASSERT_NE(button, nullptr) << press.button;
      // "确定" must be the default button and "取消" must not be, so one comparison covers both rows.
      EXPECT_EQ(button->isDefault(), press.result == QDialog::Accepted) << press.button;
      dialog->show();
      button->click();
      EXPECT_EQ(dialog->result(), press.result) << press.button;
      EXPECT_FALSE(dialog->isVisible()) << press.button;
    }
  }
}

// Changes the settings through the dialog and checks the two moments they take effect: the printer
// at once, servers and port only at the next start.
TEST_F(PrintTermWindow, SettingsDialogRewritesTheFileButConnectionsKeepTheirServers) {
  auto dialog = Open();  // no servers
  QTimer::singleShot(0, [] {
    auto* settings = dynamic_cast<CPrintTermSetDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(settings, nullptr);
    // The spaces around the address must be gone when the file is read back.
    settings->servers_box()->setText(" 127.0.0.1:1 ");
    settings->printer_box()->setText("file:/srv/tickets/t.pdf");
    settings->port_box()->setValue(9100);
    settings->auto_hide_box()->setChecked(true);
    settings->accept();
  });
  dialog->OpenSettings();
  // Loaded from the file again, which shows that the values were written and not just kept in
  // memory.
  const CPrintTermSettings read = CPrintTermSettings::Load();
  EXPECT_EQ(read.servers, "127.0.0.1:1");
  EXPECT_EQ(read.printer_name, "file:/srv/tickets/t.pdf");
  EXPECT_EQ(read.port, 9100);
  EXPECT_EQ(read.auto_hide, 1);
  EXPECT_EQ(read.auto_start, 0);
  EXPECT_EQ(dialog->app().settings().printer_name, "file:/srv/tickets/t.pdf");  // next job on
  // Calls by hand what the reconnect timer would call, so the test need not wait 5 seconds. A
  // server taken over too early would now appear in the states.
  dialog->app().net()->Tick();
  EXPECT_TRUE(dialog->app().net()->ServerStates().empty());  // servers: at the next start
  EXPECT_FALSE(dialog->app().net()->listening());
}

TEST_F(PrintTermWindow, DoubleClickEditsTheTextAndAddTextMakesANewItem) {
  auto dialog = Open(OneLineTicket("%ClientNumber%"));
  QTimer::singleShot(0, [] {
    auto* edit = dynamic_cast<CPrintTextOptDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text_box()->text(), "%ClientNumber%");
    edit->text_box()->setText("号码 %ClientNumber%");
    edit->accept();
  });
  // The item's corner is at (20, 10), so (25, 15) lies inside it.
  QTest::mouseDClick(dialog->canvas(), Qt::LeftButton, Qt::NoModifier, {25, 15});
  ASSERT_EQ(dialog->design().items.size(), 1u);
  EXPECT_EQ(dialog->design().items[0].text, "号码 %ClientNumber%");
  // The font went through parsing and formatting on its way through the dialog and must come out
  // as the same text.
  EXPECT_EQ(dialog->design().items[0].font, CPrintItem::kDefaultFont);

  // "添加文字": a new item at the corner, in the default face at the new items' height, black on
  // white.
  QTimer::singleShot(0, [] {
    auto* edit = dynamic_cast<CPrintTextOptDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text_box()->text(), "");
    edit->text_box()->setText("欢迎光临");
    edit->accept();
  });
  Button(*dialog, "添加文字")->click();
  ASSERT_EQ(dialog->design().items.size(), 2u);
  const CPrintItem& added = dialog->design().items[1];
  EXPECT_EQ(added.text, "欢迎光临");
  EXPECT_EQ(added.font, "-24,0,0,0,700,0,0,0,134,3,2,1,2,宋体");
  const CPrintRect r = dialog->canvas()->ItemRect(added);
  EXPECT_GE(r.top, dialog->canvas()->ItemRect(dialog->design().items[0]).bottom);  // below it
  const QPoint centre(static_cast<int>(r.left + r.right) / 2,
                      static_cast<int>(r.top + r.bottom) / 2);
  // Picks by the middle of the drawn rectangle, to show that the new item is not covered by the
  // first one.
  EXPECT_EQ(dialog->canvas()->ItemAt(centre), 1);
  EXPECT_EQ(added.color, 0u);
  EXPECT_EQ(added.bcolor, CPrintItem::kWhite);

  // Cancelled: nothing changes.
  QTimer::singleShot(0, [] {
    auto* edit = dynamic_cast<CPrintTextOptDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(edit, nullptr);
    edit->text_box()->setText("changed");
    edit->reject();
  });
  QTest::mouseDClick(dialog->canvas(), Qt::LeftButton, Qt::NoModifier, centre);
  // The dialog held "changed" when it was rejected, so the old text shows that nothing is taken
  // over before it is accepted.
  EXPECT_EQ(dialog->design().items[1].text, "欢迎光临");
}

// Tells whether something listens on the port of this machine. The system completes the connection
// for a listening socket by itself, so the listener need not accept it for the answer to be true.
bool Accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port and address go into the structure in network byte order, hence htons and htonl.
  a.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Runs a terminal and a designer side by side in one process with the same quick timers. The
// terminal's success shows that there was time enough for the designer to do the same, had its
// service been started.
TEST_F(PrintTermWindow, StartedWithAHandOverFileItDesignsOnlyAndPrintsNothing) {
  // The terminal beside it and the designer, with the same timers.
  TestListener terminal_server;
  TestListener designer_server;
  CPrintTermSettings settings;
  settings.auto_hide = 1;
  settings.servers = "127.0.0.1:" + std::to_string(terminal_server.port());
  CPrintTermApp::Options terminal_options = AppOptions(settings);
  // 20 ms instead of 5 seconds, so both would try to connect many times during the test.
  terminal_options.reconnect_ms = 20;
  auto terminal = OpenWith(terminal_options);

  const qms::testing::ReservedPort reserved;  // the designer must not listen on it
  const uint16_t listen_port = reserved.port();
  settings.servers = "127.0.0.1:" + std::to_string(designer_server.port());
  settings.port = listen_port;
  CPrintTermApp::Options designer_options = AppOptions(settings);
  designer_options.reconnect_ms = 20;
  designer_options.mode = CPrintTermApp::Mode::kDesignOnly;
  // The terminal has already copied its own path, so this change reaches only the designer, which
  // gets its own empty hand-over file.
  design_path_ = env_.dir().WriteFile("aaa.print", "");
  auto designer = OpenWith(designer_options, OneLineTicket("%ClientNumber%"));

  // The terminal connects, hides itself and prints the ticket sent to it.
  TestConnection peer = AcceptSpinning(terminal_server, 10s);
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(peer.Write(Wire(PrintJobText("10.20.30.40", OneLineTicket("A001")))));
  ASSERT_EQ(WaitForPrintCalls(record_, 1, 10s, Spin).size(), 1u);
  EXPECT_TRUE(SpinUntil([&] { return terminal->isMinimized(); }, 5s));

  // The designer meanwhile: no connection, no listening port, no ticket, still in sight.
  EXPECT_FALSE(designer_server.Accept(100ms).valid());
  EXPECT_FALSE(Accepts(listen_port));
  EXPECT_EQ(designer->app().net(), nullptr);
  EXPECT_FALSE(designer->app().reconnecting());
  // The tray object exists in both modes; for a designer it simply has no icon.
  EXPECT_EQ(designer->app().tray()->icon(), nullptr);
  EXPECT_EQ(designer->app().printed_jobs(), 0);
  EXPECT_EQ(terminal->app().printed_jobs(), 1);
  EXPECT_FALSE(designer->isMinimized());
  EXPECT_TRUE(designer->isVisible());
  // Both apps record into the same file, so a single call proves that the designer printed
  // nothing.
  EXPECT_EQ(ReadPrintCalls(record_).size(), 1u);  // the terminal's ticket only

  // It hides by minimising, and "确定" hands the layout back.
  Button(*designer, "隐藏")->click();
  EXPECT_TRUE(designer->isMinimized());
  designer->app().ShowWindow();
  Button(*designer, "确定")->click();
  CPrintContent back;
  ASSERT_TRUE(LoadDesignFile(design_path_, back));
  // The hand-over file was empty at first, so its content can come only from "确定".
  EXPECT_EQ(back, OneLineTicket("%ClientNumber%"));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(PrintTermWindow, TheFontChooserOpensOnTheItemsOwnFont) {
  CFontRecord font;
  ASSERT_TRUE(ParseFontText("-24,0,0,0,700,0,0,0,134,3,2,1,2,黑体", font));
  CPrintTextOptDlg edit("%ClientNumber%", font);
  QFont opened;
  QTimer::singleShot(0, [&] {
    auto* chooser = dynamic_cast<QFontDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(chooser, nullptr);
    opened = chooser->currentFont();
    chooser->reject();
  });
  edit.ChooseFont();
  // 24 pixels * 72 / 96 = 18 points.
  EXPECT_EQ(opened.pointSize(), 18);  // 24 pixels at 96 per inch
  EXPECT_EQ(opened.weight(), QFont::Bold);
  EXPECT_TRUE(QFontDatabase::hasFamily(opened.family())) << opened.family().toStdString();
  EXPECT_EQ(edit.font_record(), font);  // cancelled: unchanged

  // Taken back unchanged, the layout keeps its face name; a new size changes only the size.
  edit.TakeChosenFont(edit.ChooserFont());
  // The chooser may show a substitute when 黑体 is not installed; the layout has to keep the name it
  // was given and not that of the substitute.
  EXPECT_EQ(FormatFontText(edit.font_record()), "-24,0,0,0,700,0,0,0,134,3,2,1,2,黑体");
  QFont bigger = edit.ChooserFont();
  bigger.setPointSize(24);
  edit.TakeChosenFont(bigger);
  // 24 points * 96 / 72 = 32 pixels, stored as -32, while the weight and the face stay as they
  // were.
  EXPECT_EQ(FormatFontText(edit.font_record()), "-32,0,0,0,700,0,0,0,134,3,2,1,2,黑体");
}

TEST_F(PrintTermWindow, TheTextDialogOffersTheTicketPlaceholders) {
  CPrintTextOptDlg edit;
  QComboBox* box = edit.placeholder_box();
  // Entry 0 carries no placeholder, and the ten after it do, so the loop below starts at 1.
  ASSERT_EQ(box->count(), 11);
  std::vector<std::string> offered;
  for (int i = 1; i < box->count(); ++i)
    offered.push_back(box->itemData(i).toString().toStdString());
  EXPECT_EQ(offered, (std::vector<std::string>{
                         "%ClientNumber%", "%ClientName%", "%CategoryShowName%", "%WaitCount%",
                         "%Year%", "%Month%", "%Day%", "%Hour%", "%Minute%", "%Second%"}));
  edit.text_box()->setText("前面还有人等候");
  // Position 4 is right after 前面还有, counted in characters, not bytes.
  edit.text_box()->setCursorPosition(4);
  // Emitted by hand because activated stands for a choice made by the user; setting the index from
  // code would not send it.
  emit box->activated(4);  // 前面等候人数
  EXPECT_EQ(edit.text_box()->text(), "前面还有%WaitCount%人等候");
  // The box returns to entry 0 after each choice, so the same placeholder can be chosen again.
  EXPECT_EQ(box->currentIndex(), 0);
  edit.accept();
  EXPECT_EQ(edit.text(), "前面还有%WaitCount%人等候");
  if (const char* keep = std::getenv("PRINTTERM_TEXT_SHOT")) {
    edit.show();
    edit.grab().save(keep);
  }
}

}  // namespace
