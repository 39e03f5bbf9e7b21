// Test support for the setup tools: a program directory of the test's own with "Lib\db.ini"
// naming the test's database, QSettings kept below it, the messages the tools show collected
// instead of shown, the fixture of a tool's tests on each engine, and a helper that acts on the
// next modal dialog once it is open.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QTableView>
#include <functional>
#include <string>
#include <vector>

#include "common/db/ado_database.h"
#include "common/db/test_database.h"
#include "common/testing/temp_dir.h"

namespace qms::setup::testing {

class SetupEnv {
 public:
  SetupEnv();
  ~SetupEnv();

  // Writes "Lib\db.ini" with this connection string (the "/Data Datasource" line, escaped).
  void WriteDbIni(const std::string& connection) const;
  std::string program_dir() const { return env_.program_dir(); }
  const qms::testing::TempDir& dir() const { return env_.dir(); }

  // The messages shown since the start (or the last Clear).
  const std::vector<std::string>& messages() const { return messages_; }
  void ClearMessages() { messages_.clear(); }

 private:
  qms::testing::ProgramEnv env_;
  std::vector<std::string> messages_;
};

// A setup tool's tests on one engine: the tool's environment with "Lib\db.ini" naming a test
// database of that engine, open as db_ for the test's own reads and writes.
class SetupToolTest : public ::testing::TestWithParam<CADODatabase::Engine> {
 protected:
  void SetUp() override;

  SetupEnv env_;
  qms::db::testing::TestDatabase test_db_{GetParam()};
  CADODatabase db_;
};

// The engines a SetupToolTest suite is instantiated for, and their names:
//   INSTANTIATE_TEST_SUITE_P(Engines, Suite, BothEngines(), EngineName);
inline auto BothEngines() {
  return ::testing::Values(CADODatabase::Engine::kSqlite, CADODatabase::Engine::kPostgres);
}
std::string EngineName(const ::testing::TestParamInfo<CADODatabase::Engine>& info);

// Offers every modal dialog shown from now on to `act` until it takes one (returns true); the act
// must close it.
void OnNextModal(std::function<bool(QDialog*)> act);
// Runs `act` on the next modal dialog of type T.
template <typename T>
void OnNextModalOf(std::function<void(T*)> act) {
  OnNextModal([act](QDialog* d) {
    T* t = dynamic_cast<T*>(d);
    if (t == nullptr) return false;
    act(t);
    return true;
  });
}

// The text of a cell of a record list, and its row count.
std::string ListCell(const QTableView* list, int row, int column);
int ListRows(const QTableView* list);

// Answers the next question box by clicking the button with the caption `answer`; its text goes to
// *question when given.
void AnswerNextQuestion(const QString& answer, std::string* question = nullptr);

// A connection string for the test database that writes nothing: SQLite opened read-only,
// PostgreSQL with read-only transactions.
std::string ReadOnlyConnection(const std::string& connection);
// A connection string that cannot reach any database (a loopback port nobody listens on).
std::string UnreachablePostgres();

}  // namespace qms::setup::testing

namespace qms::setup::testing {
// The main of the setup tools' tests: Qt on the offscreen platform (unless another is set), then
// every test.
int RunAllSetupTests(int argc, char** argv);
}  // namespace qms::setup::testing
