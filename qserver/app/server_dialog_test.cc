// The server's window on the offscreen platform, over a real queue core with its own database and
// peers talking to it over TCP.
#include "qserver/app/server_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <fstream>

#include "common/base/param_string.h"
#include "common/db/ado_database.h"
#include "common/demo/demo_hall.h"
#include "common/qtapp/qt_translations.h"
#include "common/testing/temp_dir.h"
#include "qserver/app/server_app.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using qms::testing::NextOfKind;
using qms::testing::SendCommand;

// The application and its arguments are statics because Qt allows one QApplication per process and
// keeps referring to argc and argv for as long as it lives. The first caller creates it, and it
// must exist before any widget does.
QApplication& App() {
  static int argc = 1;
  static char name[] = "qserver_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Finds a label by its object name. A missing one yields a text such as "<no label counts>", so a
// comparison fails with a readable reason instead of dereferencing null; a check that a text is
// absent would still pass, so pair it with a positive one.
QString LabelText(const CServerDlg& dialog, const char* name) {
  const auto* label = dialog.findChild<QLabel*>(name);
  return label != nullptr ? label->text() : QString("<no label %1>").arg(name);
}

// A program directory whose database holds the demo hall, every port free, and a password in the
// connection string that the window must not show.
class ServerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    const std::string db_path = env_.program_dir() + "queue.db";
    // The password is there to be looked for: the first test checks that "geheim" does not reach
    // the database label.
    connection_ = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db_path +
                  ";Jet OLEDB:Database Password=geheim";
    env_.dir().MakeDir("prog/Lib");
    // The path in the connection string contains slashes, which also introduce the keys of this
    // file, so the value is escaped before it is written.
    env_.dir().WriteFile("prog/Lib/db.ini",
                         "/Data Datasource/String " + EscapeParamValue(connection_) + "\r\n");
    CADODatabase db;
    ASSERT_TRUE(db.Open(connection_));
    const qms::Outcome added = qms::db::CreateDemoHall(db);
    ASSERT_TRUE(added.ok()) << added.reason();
    // Port 0 lets the system pick a free port, so the tests do not collide with other listeners.
    // The number is known only after the start, through ListeningPort.
    EXPECT_TRUE(db.Execute("update g_param set p_value='0' where p_name like 'port%'"));
  }

  qms::testing::ProgramEnv env_;
  // Kept so that a test can open a second connection to the same database or write db.ini again.
  std::string connection_;
};

TEST_F(ServerWindow, ShowsTheCountsAfterALoginAndATicket) {
  CServerApp server;
  ASSERT_TRUE(server.Init());
  // StartCore returns an empty text on success; the log's last failure is printed otherwise.
  ASSERT_TRUE(server.StartCore().empty()) << server.log().LastFailure();
  CServerDlg dialog(server);
  dialog.show();

  EXPECT_TRUE(LabelText(dialog, "database").contains("已打开"));
  EXPECT_TRUE(LabelText(dialog, "database").contains(QString::fromStdString(env_.program_dir())));
  EXPECT_FALSE(LabelText(dialog, "database").contains("geheim"));
  EXPECT_EQ(LabelText(dialog, "counts"), "已登录窗口 0    今日票数 0    等待 0    已完成 0");

  const int caller_port = server.net()->ListeningPort(PeerKind::kCaller);
  const int console_port = server.net()->ListeningPort(PeerKind::kConsole);
  // 0 would mean that the port is not listening, and connecting would be pointless.
  ASSERT_NE(caller_port, 0);
  CNetSock caller, console;
  ASSERT_TRUE(
      caller.Connect("127.0.0.1", static_cast<uint16_t>(caller_port), std::chrono::seconds(5)));
  ASSERT_TRUE(
      console.Connect("127.0.0.1", static_cast<uint16_t>(console_port), std::chrono::seconds(5)));
  // The console logs in first so that it is there to receive "client_add". Each reply is awaited
  // before the next step, because the window reads the counts over its own database connection and
  // an early Refresh could miss the ticket.
  ASSERT_TRUE(SendCommand(console, "Controller_login", "admin", "", "", "5001"));
  ASSERT_NE(NextOfKind(console, "category_msg"), "");
  ASSERT_TRUE(SendCommand(caller, "staffer_login", "1001", "demo1001", "W1", "5000"));
  ASSERT_NE(NextOfKind(caller, "Login"), "");
  ASSERT_TRUE(SendCommand(caller, "Add_client", "A", "", "张三"));
  ASSERT_NE(NextOfKind(console, "client_add"), "");

  dialog.Refresh();
  // One staffer login gives 1 counter, and one Add_client gives 1 ticket that is also waiting;
  // nobody was called, so 0 are finished. The console's login adds nothing to the counters.
  EXPECT_EQ(LabelText(dialog, "counts"), "已登录窗口 1    今日票数 1    等待 1    已完成 0");
  EXPECT_TRUE(
      LabelText(dialog, "port_viropr").endsWith(QString("监听 %1，连接 1").arg(caller_port)))
      << LabelText(dialog, "port_viropr").toStdString();
  EXPECT_TRUE(LabelText(dialog, "port_eye").endsWith("连接 1"));
  EXPECT_TRUE(LabelText(dialog, "port_play").endsWith("连接 0"));
  EXPECT_EQ(LabelText(dialog, "failure"), "");

  // An edit of the settings file takes effect at the next start: the window shows what is served.
  env_.dir().WriteFile("prog/Lib/db.ini",
                       "/Data Datasource/String Provider=SQLite;Data "
                       "Source=elsewhere.db\r\n");
  // The dialog was built before the edit, and its status reader keeps the connection string it
  // read then.
  dialog.Refresh();
  EXPECT_TRUE(LabelText(dialog, "database").contains(QString::fromStdString(env_.program_dir())));
  EXPECT_TRUE(LabelText(dialog, "counts").contains("今日票数 1"));
  env_.dir().WriteFile("prog/Lib/db.ini",
                       "/Data Datasource/String " + EscapeParamValue(connection_) + "\r\n");

  const QPixmap shot = dialog.grab();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(env_.dir().path() + "window.png")));
  // QMS_SCREENSHOT=<file.png> keeps a picture of the window (docs/qserver-window.png comes from
  // here).
  if (const char* out = std::getenv("QMS_SCREENSHOT")) shot.save(out);
}

// A command the database refuses is undone, its sender told, and the window shows its line.
TEST_F(ServerWindow, ShowsACommandThatWasUndoneAsTheLastError) {
  CServerApp server;
  ASSERT_TRUE(server.Init());
  ASSERT_TRUE(server.StartCore().empty()) << server.log().LastFailure();
  CServerDlg dialog(server);
  dialog.show();
  CADODatabase db;
  ASSERT_TRUE(db.Open(connection_));
  // The trigger aborts an update the login needs, so the command fails partway through. It is
  // created after StartCore, so the start itself runs without it.
  ASSERT_TRUE(db.Execute(
      "create trigger refuse before update of window_cur_work on counter_msg begin select "
      "raise(abort, 'refused'); end"));
  const int caller_port = server.net()->ListeningPort(PeerKind::kCaller);
  CNetSock caller;
  ASSERT_TRUE(
      caller.Connect("127.0.0.1", static_cast<uint16_t>(caller_port), std::chrono::seconds(5)));
  ASSERT_TRUE(SendCommand(caller, "staffer_login", "1001", "demo1001", "W1", "5000"));
  const std::string reply = NextOfKind(caller, "Login");
  // The refusal still arrives as a "Login" message, with the error inside it.
  EXPECT_NE(reply.find("<err msg=\"数据库操作失败，登录未完成\">7008</err>"), std::string::npos)
      << reply;
  dialog.Refresh();
  // The time of the failure varies from run to run, so only its shape is matched.
  EXPECT_TRUE(
      QRegularExpression("^最近错误（\\d\\d:\\d\\d:\\d\\d）：命令 staffer_login 的数据库语句失败，"
                         "整条命令已回滚")
          .match(LabelText(dialog, "failure"))
          .hasMatch())
      << LabelText(dialog, "failure").toStdString();
  // The counts are 0 and not "-": the database is still open, and the undone login left no counter
  // logged in.
  EXPECT_EQ(LabelText(dialog, "counts"), "已登录窗口 0    今日票数 0    等待 0    已完成 0");
}

TEST_F(ServerWindow, ShowsWhyTheDatabaseDidNotOpen) {
  // The directory "missing" does not exist, and SQLite creates a file but not its directory, so
  // the open fails.
  const std::string missing = env_.program_dir() + "missing/queue.db";
  env_.dir().WriteFile("prog/Lib/db.ini",
                       "/Data Datasource/String " +
                           EscapeParamValue("Provider=SQLite;Data Source=" + missing) + "\r\n");
  CServerApp server;
  // Init succeeds even so; the failure shows up only in StartCore, and the window must still be
  // usable afterwards.
  ASSERT_TRUE(server.Init());
  EXPECT_FALSE(server.StartCore().empty());
  CServerDlg dialog(server);
  dialog.show();
  EXPECT_TRUE(LabelText(dialog, "database").contains("未打开"));
  EXPECT_TRUE(QRegularExpression("^最近错误（\\d\\d:\\d\\d:\\d\\d）：数据打开失败")
                  .match(LabelText(dialog, "failure"))
                  .hasMatch())
      << LabelText(dialog, "failure").toStdString();
  EXPECT_TRUE(LabelText(dialog, "failure").endsWith(QString::fromStdString(missing)));
  EXPECT_TRUE(LabelText(dialog, "port_eye").endsWith("未监听"));
  // Counts that could not be read stay at -1 in the snapshot and appear as "-", which tells them
  // from a real 0.
  EXPECT_EQ(LabelText(dialog, "counts"), "已登录窗口 -    今日票数 -    等待 -    已完成 -");
  if (const char* out = std::getenv("QMS_SCREENSHOT_FAILED")) dialog.grab().save(out);
}

TEST_F(ServerWindow, HideMinimisesWhereThereIsNoTray) {
  CServerApp server;
  ASSERT_TRUE(server.Init());
  server.StartCore();
  CServerDlg dialog(server);
  dialog.show();
  // A precondition: with a tray the window would be hidden instead, and the checks below would not
  // apply.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // the offscreen platform has none
  auto* hide = dialog.findChild<QPushButton*>("hide");
  ASSERT_NE(hide, nullptr);
  hide->click();
  // Qt still reports a minimised window as visible, unlike a hidden one, so the two checks
  // together tell the cases apart.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.isMinimized());
}

TEST(QtChinese, StandardButtonsReadChinese) {
  App();
  // The translation is installed before the box is built, since the buttons get their texts on
  // creation. The box is never shown.
  ASSERT_TRUE(InstallQtChinese());
  QMessageBox box(QMessageBox::Question, "提示", "是否要退出现场客户管理系统？",
                  QMessageBox::Yes | QMessageBox::No);
  // Only the start is compared, because the translated text may carry a shortcut key after the
  // word.
  EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith("是"))
      << box.button(QMessageBox::Yes)->text().toStdString();
  EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith("否"));
}

}  // namespace
