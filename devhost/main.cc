// devhost: the hardware host. Loads the device plug-ins of its settings file, connects to the
// queue server and passes commands, displays and announcements between them (see dev_host.h).
// Headless; SIGTERM or SIGINT end it cleanly.
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "common/base/program_paths.h"
#include "common/base/usage_error.h"
#include "common/base/wl_log.h"
#include "devhost/dev_host.h"
#include "devhost/host_settings.h"

namespace {

constexpr const char* kUsage = "Usage: devhost [--config FILE]\n";

void PrintHelp() {
  std::cout
      << "devhost - the hardware host of the queue system\n\n"
      << kUsage
      << "\n"
         "Loads the keypad/LED plug-in (libdevcaller.so) and the voice plug-in (libdevvoice.so)\n"
         "named in its settings file, gives each device its descriptor, and connects to the\n"
         "queue server: keypad keys become the server's device commands (Login, Call, CallAgain,\n"
         "LogOff, Refurbish), the answers are shown on the keypads, announcements are spoken and\n"
         "shown on the LED boards. It reconnects when the server restarts.\n\n"
         "Options:\n"
         "  --config FILE  settings file (default: lib/devhost.ini below the program directory)\n"
         "  --help         this text\n"
         "  --version      the version\n\n"
         "Settings file (one parameter string per line; write a \"/\" inside a value twice):\n"
         "  /Data Log/Grade 3\n"
         "  /Data Server/Host 127.0.0.1/PortHard 12777/PortPlay 12012/PortOutside 1777/Retry 2000\n"
         "  /Data Keypad/Plugin devcaller.dll/Id K1/Addr com1,9600,1/Counter W1\n"
         "  /Data Led/Plugin devcaller.dll/Id L1/Addr com1,9600,9/Show 1/Attr 17\n"
         "  /Data Voice/Plugin devvoice.dll/Mode Wave\n\n"
         "The log is c:\\nimbuslog\\devhost-YYYYMMDD.log below the drive root "
         "(NIMBUS_DRIVE_ROOT).\n"
         "Serial ports: \"/Data Port/Com 1/Device //dev//ttyUSB0\" in lib/olvLib.ini maps COM1;\n"
         "without it COMn is /dev/ttyS<n-1>.\n";
}

}  // namespace

// Returns 0 after the help text, the version or a clean end by signal, and 1 when the settings
// cannot be read or no device starts. Arguments are taken from left to right: the first --help or
// --version ends the program, and a repeated --config keeps the last file.
int main(int argc, char** argv) {
  std::string config(CHostSettings::kFile);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 0;
    }
    if (arg == "--version") {
      std::cout << "devhost " << QMS_VERSION << "\n";
      return 0;
    }
    // A --config without a following name fails this test and reaches RefuseArgument like an
    // unknown option.
    if (arg == "--config" && i + 1 < argc) {
      config = argv[++i];
      continue;
    }
    return qms::RefuseArgument("devhost", arg, kUsage);
  }

  // The signals that end the host are taken by sigwait below; every thread inherits the mask.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  // Has to come before anything that may start a thread: a thread without the mask could receive
  // the signal, and the default action would end the process without host.Stop().
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  // Writing to a socket the peer has closed would otherwise end the process; with the signal
  // ignored, the write fails with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  qms::Result<CHostSettings> read = CHostSettings::Read(config);
  if (!read) {
    std::cerr << "devhost: " << read.reason() << " (" << qms::MapPath(config) << ")\n";
    return 1;
  }
  CHostSettings settings = std::move(read.value());
  CWlLog log;
  // Copied here because settings is moved into the host below.
  log.grade = settings.log_grade;
  if (log.Open("devhost") != 0) {
    std::cerr << "devhost: cannot open the log below " << qms::MapPath("c:\\nimbuslog\\")
              << "; running without it\n";
  }
  log.Write("devhost 启动，设置文件：" + qms::MapPath(config), 2);

  // log is declared before host and so destroyed after it, which keeps the pointer valid for the
  // host's whole life.
  qms::devhost::CDevHost host(std::move(settings), &log);
  if (!host.Start()) {
    log.Write("没有可用的设备，devhost 退出", 1);
    std::cerr << "devhost: no device could be started (see the log)\n";
    host.Stop();
    return 1;
  }
  // endl flushes, so a reader of a pipe sees the line now and not when the process ends.
  std::cout << "devhost: running" << std::endl;
  int signal = 0;
  // Blocks the main thread until a signal comes. One that came during Start stayed pending because
  // of the mask and is taken here at once. This is ordinary code and not a signal handler, so
  // logging and Stop may follow.
  sigwait(&ending, &signal);
  log.Write(std::string("收到信号 ") + strsignal(signal) + "，devhost 结束", 2);
  host.Stop();
  log.Write("devhost 已结束", 2);
  return 0;
}
