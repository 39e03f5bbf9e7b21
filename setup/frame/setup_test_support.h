// Test support for the setup tools: a program directory of the test's own with "Lib\db.ini"
// naming the test's database, QSettings kept below it, the messages the tools show collected
// instead of shown, and a helper that acts on the next modal dialog once it is open.
#pragma once

#include <QDialog>
#include <QTableView>
#include <functional>
#include <string>
#include <vector>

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
