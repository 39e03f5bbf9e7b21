// Printing through a real CUPS scheduler: each test starts its own cupsd on a socket in its
// temporary folder, with one queue "Ticket" (the default) whose backend writes every job's
// document to a file, and stops it at the end.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "common/testing/child_process.h"
#include "common/testing/temp_dir.h"
#include "plugins/printer/dev_log.h"
#include "plugins/printer/receipt_printer.h"

namespace {

using qms::testing::ChildProcess;
using namespace std::chrono_literals;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kDescriptor =
    "<dev><dev_type>6</dev_type><dev_addr_type>0</dev_addr_type><dev_addr>USB1</dev_addr></dev>";
constexpr const char* kForm = "5|5|0|a|b|c|1,2|1,2|1,2|1,2|1,2|1,2|1,2|1,2|end";
constexpr const char* kTicket =
    "<PrintContent driver_type=\"\">"
    "<tag font=\"-48,0,0,0,700,0,0,0,134,3,2,1,2,黑体\" pos_x=\"40\" pos_y=\"10\">B0107</tag>"
    "<tag font=\"-32,0,0,0,400,0,0,0,134,3,2,1,2,宋体\" pos_x=\"40\" pos_y=\"80\">外科门诊</tag>"
    "</PrintContent>";

// A file that is missing or cannot be opened gives an empty text, so callers see it as a failed
// search and not as an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// SetUp builds a complete CUPS tree below the temporary folder, starts the scheduler on it and
// points the client library at its socket. The tests then print through CReceiptPrinter and call
// Delivered() to get back, as plain text, what the queue's backend received.
class CupsPrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also skips the test body, but TearDown still runs, so it has to cope with a
    // scheduler that was never started.
    if (::geteuid() != 0 || ::access(kCupsd, X_OK) != 0) {
      GTEST_SKIP() << "needs root and " << kCupsd << " (cups-daemon)";
    }
    // The path ends with "/", which the joins below rely on: root + "out" is a folder inside it.
    const std::string root = env_.dir().path();
    // The backend runs as the user lp: it must reach the output folder.
    ::chmod(root.c_str(), 0755);
    for (const char* d : {"etc", "spool/tmp", "cache", "state", "log", "bin/backend"}) {
      env_.dir().MakeDir(d);
    }
    // The backend creates a file here and renames it, and both need write permission on the folder
    // itself.
    env_.dir().MakeDir("out");
    ::chmod((root + "out").c_str(), 0777);
    // ServerBin points at this tree, so the system's own helpers and filters are linked in, while
    // bin/backend stays a real folder holding just the capture script.
    for (const char* d : {"daemon", "filter"}) {
      ASSERT_EQ(::symlink((std::string("/usr/lib/cups/") + d).c_str(), (root + "bin/" + d).c_str()),
                0);
    }
    // CUPS runs a backend without arguments to list devices, and with job arguments to print; the
    // sixth, when present, is the document file, otherwise the document comes on standard input.
    // The script writes to a ".tmp" name and renames it at the end, so Delivered() cannot pick up
    // a half-written document.
    const std::string backend = env_.dir().WriteFile(
        "bin/backend/capture",
        "#!/bin/sh\n"
        "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; fi\n"
        "out=\"${DEVICE_URI#capture:}\"\n"
        "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.tmp\"; else cat > \"$out.tmp\"; fi\n"
        "mv \"$out.tmp\" \"$out\"\n");
    ::chmod(backend.c_str(), 0755);
    socket_ = root + "cups.sock";
    env_.dir().WriteFile("etc/cupsd.conf", "LogLevel warn\nListen " + socket_ +
                                               "\nBrowsing No\nWebInterface No\n"
                                               "<Location />\n  Order allow,deny\n  Allow all\n"
                                               "</Location>\n");
    env_.dir().WriteFile("etc/cups-files.conf",
                         "ServerRoot " + root + "etc\nServerBin " + root + "bin\nRequestRoot " +
                             root + "spool\nTempDir " + root + "spool/tmp\nCacheDir " + root +
                             "cache\nStateDir " + root + "state\nErrorLog " + root +
                             "log/error_log\nAccessLog " + root + "log/access_log\nPageLog " +
                             root + "log/page_log\n");
    // The scheme of DeviceURI selects the backend by file name: "capture:" runs
    // bin/backend/capture, which strips that prefix and uses the rest, the path from Out(), as its
    // output file.
    env_.dir().WriteFile("etc/printers.conf",
                         "<DefaultPrinter Ticket>\nInfo Ticket\nDeviceURI "
                         "capture:" +
                             Out() +
                             "\nState Idle\nStateTime 0\nType 4\n"
                             "Accepting Yes\nShared No\n</DefaultPrinter>\n");
    // With -f the scheduler stays in the foreground, so the process started here is the one that
    // TearDown ends.
    cupsd_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        kCupsd, "-f", "-c", root + "etc/cupsd.conf", "-s", root + "etc/cups-files.conf"});
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    cupsSetServer(nullptr);  // forget a server this thread used before
    // Polls up to 150 times, 100 ms apart, so about 15 s plus the time of the calls, until the
    // scheduler answers and knows the queue.
    for (int i = 0; i < 150; ++i) {
      if (cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, "Ticket", nullptr)) {
        cupsFreeDests(1, d);
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
    FAIL() << "cupsd did not answer: " << ReadAll(root + "log/error_log");
  }
  // Drops both the server cached by the library and the variable, so that later tests in this
  // process do not look for a socket that is gone.
  void TearDown() override {
    cupsSetServer(nullptr);
    unsetenv("CUPS_SERVER");
    cupsd_.reset();  // killed and reaped
  }

  std::string Out() const { return env_.dir().path() + "out/job.pdf"; }
  // Waits for the backend to deliver a document and returns its text.
  std::string Delivered() {
    // Waits about 15 s at most. If no document came, pdftotext fails on the absent file and the
    // result is an empty text.
    for (int i = 0; i < 150; ++i) {
      struct stat st {};
      if (::stat(Out().c_str(), &st) == 0) break;
      std::this_thread::sleep_for(100ms);
    }
    const std::string text_file = env_.dir().path() + "job.txt";
    ChildProcess child({"/usr/bin/pdftotext", Out(), text_file});
    if (child.Wait(30s) != std::optional<int>(0)) return {};
    // Removing the document makes the next call wait for the next job instead of reading this one
    // again.
    std::remove(Out().c_str());
    return ReadAll(text_file);
  }
  std::string ErrorLog() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return ReadAll(DevLogPath("Error", local));
  }

  qms::testing::ProgramEnv env_;
  std::string socket_;
  std::unique_ptr<ChildProcess> cupsd_;
};

// Each job is collected before the next is sent, since both arrive under the same file name. The
// second uses an empty printer name, which must reach the same queue because it is the default.
TEST_F(CupsPrinting, NamedAndDefaultQueuesReceiveTheTicket) {
  CReceiptPrinter printer("");
  EXPECT_EQ(printer.PrintIt("Ticket", kTicket, ""), 0);
  std::string text = Delivered();
  EXPECT_NE(text.find("B0107"), std::string::npos) << text;
  EXPECT_NE(text.find("外科门诊"), std::string::npos) << text;

  EXPECT_EQ(printer.PrintIt("", kTicket, "A4"), 0);  // the default destination
  text = Delivered();
  EXPECT_NE(text.find("B0107"), std::string::npos) << text;
}

// InitDev prints a greeting as a job of its own. It has to be collected first, or the ticket from
// DevOper could not be told from it.
TEST_F(CupsPrinting, InitDevGreetsAndDevOperPrintsOnTheDefaultQueue) {
  CReceiptPrinter printer("");
  ASSERT_EQ(printer.InitDev(kDescriptor, kForm), 0);
  EXPECT_NE(Delivered().find("欢迎使用"), std::string::npos);
  ASSERT_EQ(printer.DevOper(kTicket), 0);
  EXPECT_NE(Delivered().find("外科门诊"), std::string::npos);
}

// The scheduler is up and simply lacks this queue. InitDev must fail and write the reason to the
// Error log, and PrintIt must refuse the same name.
TEST_F(CupsPrinting, UnknownQueueIsRefusedWhileCupsRuns) {
  CReceiptPrinter printer("Nope");
  EXPECT_EQ(printer.InitDev(kDescriptor, kForm), -1);
  EXPECT_NE(ErrorLog().find("CUPS has no printer \"Nope\""), std::string::npos) << ErrorLog();
  EXPECT_EQ(printer.PrintIt("Nope", kTicket, ""), -1);
}

}  // namespace
