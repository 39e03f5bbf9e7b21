// Test support: a real qserver process on a private program directory, with its own SQLite
// database (or a given connection string), every port chosen free by the system, run headless;
// and peers that talk to it over TCP as caller terminals, consoles and players do.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/ado_database.h"
#include "common/net/net_sock.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_dir.h"

namespace qms::testing {

class TestServer {
 public:
  // connection: empty for a SQLite file in the program directory. The database gets its schema,
  // every port set to 0, and the small hall of Seed().
  explicit TestServer(std::string connection = "");
  ~TestServer();

  // The connection string the server reads at its next start (the harness's own connection
  // stays).
  void SetServerConnection(const std::string& connection);
  // Starts the process and waits until it reports its ports; false when it did not (it ended
  // first: exit_code() then holds its status) or when a statement of the set-up failed (written
  // to stderr).
  bool Start();
  // The exit status of a process that ended by itself during Start.
  std::optional<int> exit_code() const { return exit_code_; }
  // What the last started process wrote to its stdout and stderr.
  std::string StdoutText() const;
  std::string StderrText() const;
  // Ends it with SIGTERM; its exit code.
  std::optional<int> Stop();
  // Ends it with SIGKILL, as a crash would; its exit code. Start may be called again afterwards
  // (the ports change).
  std::optional<int> Kill();
  // The process id while it runs, -1 otherwise.
  pid_t pid() const;
  // The log grade the next start reads from "lib\qlog.ini" (5 unless set).
  void SetLogGrade(int grade);
  // Starts a second process on the same directory; its exit code within the timeout.
  std::optional<int> RunSecondInstance();

  int port(std::string_view key) const;
  // A connected peer on the port of that key ("port_viropr", "port_eye", ...).
  std::unique_ptr<CNetSock> Connect(std::string_view key) const;
  // A console whose controller login (with `key` in P1) has been answered; null when the login
  // got no queue list.
  std::unique_ptr<CNetSock> ConnectConsole(std::string_view controller = "admin",
                                           std::string_view key = {}) const;
  // The gateway's secret the server wrote at its start (Lib/access.ini).
  std::string GatewaySecret() const;
  // A second connection to the database, for setting up and checking rows.
  CADODatabase& db() { return db_; }
  std::string LogText() const;
  // Waits up to `within` for the server's log to hold `needle`.
  bool WaitForLog(std::string_view needle,
                  std::chrono::seconds within = std::chrono::seconds(30)) const;
  const std::string& program_dir() const { return program_dir_; }

  // Two queues A and B, counters W1 (A, B) and W2 (B), staff 1001 (password "Secret", hashed),
  // 1002 (no password), 1003 (the device word "qoz" as an older plain password), 1004 (an older
  // plain password "Plain").
  void Seed();

 private:
  std::optional<int> EndWith(int signal);
  // Runs a statement of the set-up; the first failure is kept for Start.
  void Prepare(std::string_view statement, const std::vector<CDbValue>& params = {});

  TempDir dir_;
  std::string program_dir_;
  CADODatabase db_;
  std::unique_ptr<ChildProcess> process_;
  std::map<std::string, int, std::less<>> ports_;
  std::optional<int> exit_code_;
  std::string setup_error_;
};

// Sends an envelope built from its parts.
bool SendCommand(CNetSock& peer, std::string_view name, std::string_view data = {},
                 std::string_view p1 = {}, std::string_view p2 = {}, std::string_view p3 = {},
                 std::string_view p4 = {});
// The next message, or "" when none arrives within the timeout.
std::string NextMessage(CNetSock& peer,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The next message whose "content" is `content`, skipping others; "" when none comes in time.
std::string NextOfKind(CNetSock& peer, std::string_view content,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace qms::testing
