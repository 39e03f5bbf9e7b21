/*
 * Lays out a temporary directory tree with settings, printing library and PDF target, then runs
 * the printterm binary with its environment pointing there. The constructor prepares everything
 * Start relies on. After that the harness watches the terminal from outside, polling its log
 * folder, its stderr file and the inode of the PDF. To catch one ticket, take PdfIdentity before
 * triggering it and pass that value to WaitNewPdf.
 */
#include "printterm/terminal_harness.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/msg/print_content.h"
#include "printterm/print_term_settings.h"

namespace qms::printterm::testing {

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// program_dir_ and pdf_ are built from dir_.path(), which works because the class declares dir_
// before them.
TestTerminal::TestTerminal(const std::string& servers, bool auto_hide)
    : program_dir_(dir_.path() + "prog/"), pdf_(dir_.path() + "out/ticket.pdf") {
  dir_.MakeDir("prog/Lib");
  dir_.MakeDir("out");
  // LogText iterates over this folder, and directory_iterator throws when it is missing, so it
  // must exist before the terminal has logged anything.
  dir_.MakeDir("drives/c/nimbuslog");
  dir_.MakeDir("drives/d/log");
  CPrintTermSettings settings;
  settings.servers = servers;
  settings.printer_name = "file:" + pdf_;
  settings.auto_hide = auto_hide ? 1 : 0;
  dir_.WriteFile("prog/Lib/Print_Term.ini", settings.ToLine() + "\r\n");
  std::filesystem::copy_file(PRINTTERM_DEVPRINT_SO, program_dir_ + "libdevprint.so");
}

TestTerminal::~TestTerminal() = default;

bool TestTerminal::Start(const std::string& design_file) {
  qms::testing::ChildProcess::Options options;
  options.env = {"NIMBUS_PROGRAM_DIR=" + program_dir_,
                 "NIMBUS_DRIVE_ROOT=" + dir_.path() + "drives/", "QT_QPA_PLATFORM=offscreen",
                 "DISPLAY", "WAYLAND_DISPLAY"};
  options.stdout_file = dir_.path() + "stdout.txt";
  options.stderr_file = dir_.path() + "stderr.txt";
  std::vector<std::string> command{PRINTTERM_BINARY};
  if (!design_file.empty()) command.push_back(design_file);
  try {
    // On a second Start the new process is created before the old handle is released; if creation
    // throws, process_ keeps its former value.
    process_ = std::make_unique<qms::testing::ChildProcess>(command, options);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TestTerminal::Running() {
  return process_ != nullptr && !process_->Wait(std::chrono::milliseconds(0)).has_value();
}

std::string TestTerminal::LogText() const {
  std::string all;
  const std::string folder = dir_.path() + "drives/c/nimbuslog/";
  // The iteration order is unspecified, so with several log files the text is good for searching
  // but not for comparing the order of entries across files.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    all += ReadAll(entry.path().string());
  }
  return all + ReadAll(dir_.path() + "stderr.txt");
}

bool TestTerminal::WaitConnected(std::chrono::milliseconds timeout) {
  return WaitLog("Connect to Server(", timeout);
}

// Searches everything logged so far, so a match from before the call returns true at once. A zero
// timeout returns false without reading the log.
bool TestTerminal::WaitLog(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (LogText().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

ino_t TestTerminal::PdfIdentity() const {
  struct stat st {};
  return stat(pdf_.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool TestTerminal::WaitNewPdf(ino_t before, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const ino_t now = PdfIdentity();
    // An absent file (0) never counts as new. With `before` 0 the first PDF to appear is enough;
    // with `before` 512, the values 512 and 0 keep it waiting and 513 ends it.
    if (now != 0 && now != before) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

std::string TicketLayout() {
  CPrintContent layout;
  CPrintItem number;
  number.text = "%ClientNumber%";
  number.font = "-48,0,0,0,700,0,0,0,134,3,2,1,2,黑体";
  number.pos_x = 40;
  number.pos_y = 20;
  CPrintItem queue;
  queue.text = "%CategoryShowName%";
  queue.font = "-32,0,0,0,400,0,0,0,134,3,2,1,2,宋体";
  queue.pos_x = 40;
  queue.pos_y = 90;
  CPrintItem time;
  time.text = "%Year%-%Month%-%Day% %Hour%:%Minute%:%Second%";
  time.font = "-24,0,0,0,400,0,0,0,134,3,2,1,2,宋体";
  time.pos_x = 40;
  time.pos_y = 140;
  layout.items = {number, queue, time};
  std::string text;
  layout.ToXml(text, nullptr);
  return text;
}

std::string PdfText(const std::string& path) {
  // Error output is dropped and the exit status is not looked at, so a failed conversion shows up
  // just as empty text.
  const std::string command = "pdftotext -enc UTF-8 '" + path + "' - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

}  // namespace qms::printterm::testing
