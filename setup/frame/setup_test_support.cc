/*
 * Lets tests drive the setup dialogs without a user. SetupEnv redirects settings and reports for
 * as long as a test needs them, and SetupToolTest adds a database that both the tool and the test
 * open. Since a modal dialog blocks its caller, the answer is arranged beforehand: OnNextModal
 * starts a timer that fires inside the dialog's own event loop, and AnswerNextQuestion builds on
 * it.
 */
#include "setup/frame/setup_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include "common/base/operator_report.h"
#include "common/base/param_string.h"
#include "common/testing/reserved_port.h"

namespace qms::setup::testing {

SetupEnv::SetupEnv() {
  // Holds for QSettings objects made afterwards, so the environment must exist before the frame
  // under test.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(env_.dir().path() + "settings"));
  qms::SetReportHandler([this](std::string_view text, std::string_view) {
    messages_.emplace_back(text);
    return true;
  });
}

SetupEnv::~SetupEnv() {
  // The handler captures `this`, so it is removed before messages_ is destroyed.
  qms::SetReportHandler(nullptr);
}

void SetupToolTest::SetUp() {
  ASSERT_EQ(test_db_.error(), "");
  env_.WriteDbIni(test_db_.connection());
  ASSERT_TRUE(db_.Open(test_db_.connection()));
}

std::string EngineName(const ::testing::TestParamInfo<CADODatabase::Engine>& info) {
  return info.param == CADODatabase::Engine::kSqlite ? "SQLite" : "PostgreSQL";
}

void SetupEnv::WriteDbIni(const std::string& connection) const {
  // A single "/" in the value would cut it short when read, hence the escaping.
  env_.dir().WriteFile("prog/Lib/db.ini",
                       "/Data Datasource/String " + EscapeParamValue(connection) + "\r\n");
}

void OnNextModal(std::function<bool(QDialog*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  auto started = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, act, started] {
    // Ticks are also counted while `act` turns dialogs down: 500 ticks of 10 ms make the 5 s.
    if (++*started > 500) {  // 5 s without a dialog: give up so that the test fails, not hangs
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal dialog appeared";
      return;
    }
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    // Stopped while `act` runs, since a click may open another dialog whose event loop would fire
    // this timer again.
    timer->stop();
    if (!act(dialog)) {
      timer->start();
      return;
    }
    timer->deleteLater();
  });
  timer->start();
}

std::string ListCell(const QTableView* list, int row, int column) {
  // Goes by the model's column numbers, so columns dragged to another place do not matter; a cell
  // outside the list gives "".
  return list->model()->index(row, column).data().toString().toStdString();
}

int ListRows(const QTableView* list) {
  return list->model()->rowCount();
}

void AnswerNextQuestion(const QString& answer, std::string* question) {
  OnNextModal([answer, question](QDialog* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    if (box == nullptr) return false;
    if (question != nullptr) *question = box->text().toStdString();
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == answer) {
        button->click();
        return true;
      }
    }
    ADD_FAILURE() << "no button " << answer.toStdString() << " in " << box->text().toStdString();
    // Closes the box after the failure is recorded, so that the code waiting on it returns.
    box->reject();
    return true;
  });
}

std::string ReadOnlyConnection(const std::string& connection) {
  if (connection.find("PostgreSQL") != std::string::npos) {
    return connection + ";options=-c default_transaction_read_only=on";
  }
  return connection + ";Mode=Read";
}

std::string UnreachablePostgres() {
  // Kept for the test program's lifetime: nobody listens there, nobody else gets the number.
  static const qms::testing::ReservedPort nobody_listens;
  return "Provider=PostgreSQL;host=127.0.0.1;port=" + std::to_string(nobody_listens.port()) +
         ";dbname=nimbus;user=nimbus;password=Secret123;connect_timeout=5";
}

}  // namespace qms::setup::testing

namespace qms::setup::testing {
int RunAllSetupTests(int argc, char** argv) {
  // Set before the QApplication, which picks its platform when constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
}  // namespace qms::setup::testing
