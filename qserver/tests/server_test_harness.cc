/*
 * Runs the real server as a child process and gives tests its files, its database and its TCP
 * ports. The constructor lays out the folders and opens a second database connection, Seed() adds
 * the hall, and Start() launches the process and learns the ports from its stdout. Connections
 * need those ports, so they come after a successful Start(). A set-up statement that fails is
 * remembered and makes Start() refuse. The free functions at the end exchange messages with a
 * connected peer.
 */
#include "qserver/tests/server_test_harness.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "common/base/param_string.h"
#include "common/db/password.h"
#include "common/proto/envelope.h"
#include "common/xml/dom_xml.h"

namespace qms::testing {
namespace {

// A file that can't be opened reads as "", which lets Start() poll before the child has written
// anything.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Text that isn't XML gives "", so NextOfKind() passes over it like a message of another kind.
std::string ContentOf(const std::string& message) {
  DomXml::CXmlDocument doc;
  return doc.LoadXml(message) ? doc.GetRoot().GetAttr("content") : std::string();
}

}  // namespace

// program_dir_ is built from dir_, which therefore has to stay declared before it in the class.
TestServer::TestServer(std::string connection) : program_dir_(dir_.path() + "prog/") {
  dir_.MakeDir("prog/Lib");
  dir_.MakeDir("drives/c/nimbuslog");
  if (connection.empty()) connection = "Provider=SQLite;Data Source=" + program_dir_ + "queue.db";
  SetServerConnection(connection);
  dir_.WriteFile("prog/lib/qlog.ini", "/Data Log/Grade 5\r\n");
  if (!db_.Open(connection)) return;
  // Port rows already there are removed first, leaving one row for each key. The value 0 has the
  // system pick a free port, so servers running side by side don't collide.
  Prepare("delete from g_param where p_name like 'port%'");
  for (const char* key :
       {"port_eye", "port_viropr", "port_play", "port_3pary", "port_print", "port_hard"}) {
    Prepare("insert into g_param (p_name, p_value) values (?, '0')", {std::string(key)});
  }
}

void TestServer::SetServerConnection(const std::string& connection) {
  // Escaped because a slash opens a key in this format, and the default connection string contains
  // a file path.
  dir_.WriteFile("prog/Lib/db.ini",
                 "/Data Datasource/String " + EscapeParamValue(connection) + "\r\n");
}

TestServer::~TestServer() {
  Stop();
}

void TestServer::Seed() {
  const std::string attach_ab =
      "<CategoryAttach><Category><id>A</id><priority>1</priority></Category>"
      "<Category><id>B</id><priority>1</priority></Category></CategoryAttach>";
  const std::string attach_b =
      "<CategoryAttach><Category><id>B</id><priority>1</priority></Category></CategoryAttach>";
  Prepare(
      "insert into category_msg (queue_id, queue_name_show, queue_name_call, queue_pre_fix_id, "
      "queue_first_client_id, queue_next_client_id) values ('A','内科','内科','A',1,1), "
      "('B','外科','外科','B',1,1)");
  Prepare(
      "insert into counter_msg (window_id, window_name_show, window_name_call, "
      "window_attach_queues) values ('W1','1号窗口','1号',?), ('W2','2号窗口','2号',?)",
      {attach_ab, attach_b});
  Prepare(
      "insert into staffer_msg (work_id, work_name, work_password) values ('1001','张三',?), "
      "('1002','李四',''), ('1003','王五','qoz'), ('1004','赵六','Plain')",
      {qms::db::HashPassword("Secret")});
}

void TestServer::Prepare(std::string_view statement, const std::vector<CDbValue>& params) {
  const CDbStatus s = db_.Execute(statement, params);
  // Only the first failure is kept, as later ones are often just its consequences.
  if (!s && setup_error_.empty()) setup_error_ = std::string(statement) + ": " + s.message();
}

bool TestServer::Start() {
  if (!setup_error_.empty()) {
    std::fprintf(stderr, "TestServer: the set-up failed: %s\n", setup_error_.c_str());
    return false;
  }
  const std::string out = dir_.path() + "stdout.txt";
  ChildProcess::Options options;
  options.env = {"NIMBUS_PROGRAM_DIR=" + program_dir_,
                 "NIMBUS_DRIVE_ROOT=" + dir_.path() + "drives/", "DISPLAY", "WAYLAND_DISPLAY"};
  options.stdout_file = out;
  options.stderr_file = dir_.path() + "stderr.txt";
  // Forgets the status of an earlier start, so that exit_code() speaks of this one.
  exit_code_.reset();
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{QSERVER_BINARY, "--headless"},
                                            options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // The whole output is parsed afresh each round. A line "port port_eye 40123" gives
    // ports_["port_eye"] = 40123, and the start counts as done once all six keys of the
    // constructor are there; a port key added there needs this number raised.
    std::istringstream lines(ReadAll(out));
    std::string word, key;
    int port = 0;
    ports_.clear();
    while (lines >> word >> key >> port) {
      if (word == "port") ports_[key] = port;
    }
    if (ports_.size() == 6) return true;
    // Waits up to 50 ms between rounds and notices at once when the process ends early.
    exit_code_ = process_->Wait(std::chrono::milliseconds(50));
    if (exit_code_.has_value()) {
      // Dropped so that pid() gives -1 and Stop() has nothing to signal.
      process_.reset();
      return false;
    }
  }
  // After the 30 seconds process_ is kept, so Stop() or the destructor still ends the process.
  return false;
}

std::optional<int> TestServer::Stop() {
  return EndWith(SIGTERM);
}

std::optional<int> TestServer::Kill() {
  return EndWith(SIGKILL);
}

// Without a process the result is empty, which lets the destructor call Stop() again after a test
// has done so. process_ is cleared even when the wait runs out, and the next Start() begins with a
// new one.
std::optional<int> TestServer::EndWith(int signal) {
  if (process_ == nullptr) return std::nullopt;
  kill(process_->pid(), signal);
  std::optional<int> code = process_->Wait(std::chrono::seconds(20));
  process_.reset();
  return code;
}

std::string TestServer::StdoutText() const {
  return ReadAll(dir_.path() + "stdout.txt");
}

std::string TestServer::StderrText() const {
  return ReadAll(dir_.path() + "stderr.txt");
}

pid_t TestServer::pid() const {
  return process_ != nullptr ? process_->pid() : -1;
}

void TestServer::SetLogGrade(int grade) {
  dir_.WriteFile("prog/lib/qlog.ini", "/Data Log/Grade " + std::to_string(grade) + "\r\n");
}

std::optional<int> TestServer::RunSecondInstance() {
  ChildProcess::Options options;
  options.env = {"NIMBUS_PROGRAM_DIR=" + program_dir_,
                 "NIMBUS_DRIVE_ROOT=" + dir_.path() + "drives/", "DISPLAY", "WAYLAND_DISPLAY"};
  // Separate output files keep the second process out of stdout.txt, which Start() reads for the
  // ports.
  options.stdout_file = dir_.path() + "second.txt";
  options.stderr_file = dir_.path() + "second-err.txt";
  ChildProcess second({QSERVER_BINARY, "--headless"}, options);
  return second.Wait(std::chrono::seconds(20));
}

int TestServer::port(std::string_view key) const {
  auto it = ports_.find(key);
  return it == ports_.end() ? 0 : it->second;
}

std::unique_ptr<CNetSock> TestServer::Connect(std::string_view key) const {
  auto peer = std::make_unique<CNetSock>();
  if (!peer->Connect("127.0.0.1", static_cast<uint16_t>(port(key)), std::chrono::seconds(5))) {
    return nullptr;
  }
  return peer;
}

std::string TestServer::GatewaySecret() const {
  const std::string text = dir_.ReadFile("prog/Lib/access.ini");
  const std::size_t line = text.find("/Data Gateway");
  if (line == std::string::npos) return {};
  // Cut to the one line, so a "/Secret" in another section isn't picked up. Without a final
  // newline substr() simply runs to the end of the text.
  return GetParamText(std::string_view(text).substr(line, text.find('\n', line) - line), "/Secret");
}

std::unique_ptr<CNetSock> TestServer::ConnectConsole(std::string_view controller,
                                                     std::string_view key) const {
  std::unique_ptr<CNetSock> console = Connect("port_eye");
  // The queue list answers the login; the broadcasts follow it.
  if (console == nullptr ||
      !SendCommand(*console, "Controller_login", controller, key, "", "5999") ||
      NextOfKind(*console, "category_msg").empty()) {
    return nullptr;
  }
  return console;
}

// The folder must exist, as directory_iterator throws otherwise. Files come in no fixed order, so
// the result is good for searching but not for judging sequence across files.
std::string TestServer::LogText() const {
  std::string all;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir_.path() + "drives/c/nimbuslog")) {
    all += ReadAll(entry.path().string());
  }
  return all;
}

bool TestServer::WaitForLog(std::string_view needle, std::chrono::seconds within) const {
  for (const auto until = std::chrono::steady_clock::now() + within;
       std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (LogText().find(needle) != std::string::npos) return true;
  }
  return false;
}

bool SendCommand(CNetSock& peer, std::string_view name, std::string_view data, std::string_view p1,
                 std::string_view p2, std::string_view p3, std::string_view p4) {
  return peer.Send(qms::proto::Envelope(name, data, p1, p2, p3, p4));
}

std::string NextMessage(CNetSock& peer, std::chrono::milliseconds timeout) {
  std::string text;
  // A timeout and any other result that isn't a message look the same to the caller: "".
  return peer.Receive(text, timeout) == CNetSock::RecvResult::kMessage ? text : std::string();
}

std::string NextOfKind(CNetSock& peer, std::string_view content,
                       std::chrono::milliseconds timeout) {
  // One deadline covers the whole search, so a stream of other messages can't prolong it. Those
  // skipped are consumed: a later call won't find them, and callers have to ask for kinds in the
  // order they arrive.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    std::string m = NextMessage(peer, left);
    if (m.empty()) return {};
    if (ContentOf(m) == content) return m;
  }
}

}  // namespace qms::testing
