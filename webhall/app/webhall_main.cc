// webhall: the hall in a browser. Serves the display board, the counter page, the ticket kiosk
// and the dashboard, and talks to the queue server as its ordinary peers. Headless; SIGTERM or
// SIGINT ends it cleanly (counter pages' terminals log off as any closed terminal does).
#include <signal.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "common/base/param_string.h"
#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/slash_writer.h"
#include "common/base/usage_error.h"
#include "common/base/wl_log.h"
#include "common/db/ado_database.h"
#include "common/stores/account_store.h"
#include "webhall/app/gateway.h"
#include "webhall/pages/accounts.h"
#include "webhall/pages/dashboard_password.h"

namespace {

// Relative to the program directory, as the usage text says. SetPassword writes and main reads
// through this one name, so a stored hash is found at the next start.
constexpr char kSettings[] = "lib\\webhall.ini";

// Printed as it stands by --help. The option names here and the chain of comparisons in main are
// kept alike by hand, so a new option has to be added in both places.
constexpr char kUsage[] = R"(Usage: webhall [options]

Serves the hall's pages over HTTP and pushes live changes to them over WebSocket:
  /board       display board (optionally /board?queues=A,B&counters=W1,W2)
  /counter     counter page: staff login, call, recall, pause, transfer, finish
  /kiosk       ticket kiosk
  /dashboard   live state and statistics (needs an account: 管理员 or 主管)
  /accounts    the accounts (管理员), /audit the audit trail of changes (管理员, 主管)
It talks to qserver as a console, a player, one caller terminal per logged-in counter
page and an outside program for kiosk tickets. Of the queue database it writes only the
accounts and the audit trail of /accounts.

Settings come from lib\webhall.ini below the program directory (parameter strings):
  /Data Web/Address 0.0.0.0/Port 8080/Hosts hall.clinic.local,192.168.1.20
       /TicketsPerMinute 20/PerAddress 100
     /Https 0/Proxies 127.0.0.1
     (Hosts: the names the pages are opened by; default this machine's own names and
     addresses. TicketsPerMinute: kiosk tickets one address may take in any minute.
     PerAddress: connections one address may hold open. Https 1: the pages are reached over
     https through a proxy, so the login cookie is Secure; without it, a request from one of
     Proxies with "X-Forwarded-Proto: https" makes it Secure.)
  /Data QServer/Host 127.0.0.1/Console 12011/Player 12012/Caller 12010/Outside 1777
  /Data Dashboard/Password <Argon2id hash, written by --set-password>
  /Data Session/CounterMinutes 240/CounterGraceSeconds 120/DashboardMinutes 60
     (CounterGraceSeconds: how long a counter's login waits for its page to come back after
     a reload or a closed tab before the counter is logged off.)
  /Data Speech/Program espeak-ng/Voice cmn/Speed 140
The statistics and logins read the database of Lib\db.ini (read-only); the accounts page
writes its accounts and audit rows there.

Options (they override the settings file):
  --address ADDR       listening address (default all addresses)
  --port N             listening port (default 8080; 0 takes any free port)
  --host HOST          qserver's address
  --console-port N, --player-port N, --caller-port N, --outside-port N
                       qserver's ports (port_eye, port_play, port_viropr, port_3pary)
  --www DIR            folder of the page files
  --db CONNECTION      connection string of the queue database, in place of Lib\db.ini
  --counter-grace N    seconds a counter's login waits for its page to come back
  --set-password       read the dashboard password from standard input, store its hash in
                       lib\webhall.ini and end
  --add-account NAME --role 管理员|主管
                       make the account (or give it a new password and role) in the queue
                       database and end; the password is read from standard input (prompted
                       without echo on a terminal), never taken from the command line
At start, when the database has no account yet and a dashboard password is set, that password
becomes the account "admin" with the role 管理员.
  --help, --version
At start it prints "listening <port>".
)";

// Accepts a whole decimal number from 0 to 65535 and leaves out untouched otherwise. The test of
// *end refuses trailing characters such as "80a", text[0] refuses an empty argument, and a number
// too large for long comes back from strtol as a huge value and fails the range test. 0 passes on
// purpose: it asks for any free port.
bool ParsePort(const char* text, uint16_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!text[0] || *end || v < 0 || v > 65535) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

// Reads one line, hashes it and writes the settings file again with the new Dashboard record. It
// returns 2 when the password itself is refused and 1 when hashing or writing fails, so a script
// can tell wrong input from a failed run.
int SetPassword() {
  std::string password;
  std::getline(std::cin, password);
  // Input with Windows line ends leaves "secret\r" after getline; without this the hash would
  // belong to a password nobody can type in the browser.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.size() < 6) {
    std::cerr << "webhall: the dashboard password needs at least 6 characters\n";
    return 2;
  }
  const std::string hash = webhall::HashDashboardPassword(password);
  if (hash.empty()) {
    std::cerr << "webhall: the password hash could not be made\n";
    return 1;
  }
  const std::string record = qms::SlashWriter("/Data", "Dashboard").Field("/Password", hash).Take();
  std::string text;
  bool replaced = false;
  // The file is rebuilt in memory from its own records: those of other types are copied as they
  // are and a Dashboard record gives way to the new one in its old place. Nothing is written until
  // the whole text is ready.
  ReadParamFile(kSettings, [&](const std::string& type, const std::string& line) {
    if (type == "Dashboard") {
      replaced = true;
      text += record + "\r\n";
    } else {
      text += line + "\r\n";
    }
  });
  // A settings file that had no Dashboard record, or could not be read, gets the new one at its
  // end.
  if (!replaced) text += record + "\r\n";
  if (!WriteParamFile(kSettings, text)) {
    std::cerr << "webhall: cannot write " << qms::MapPath(kSettings) << "\n";
    return 1;
  }
  std::cout << "dashboard password stored in " << qms::MapPath(kSettings) << "\n";
  return 0;
}

// The password of --add-account: a line of standard input, typed without echo on a terminal.
std::string ReadPassword() {
  const bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    // The prompt goes to standard error, so standard output carries nothing but the result. The
    // flush matters because the text has no line end.
    std::cerr << "password: " << std::flush;
    // Changed as a copy: saved has to keep the terminal's first state so that it can be put back
    // after the line is read.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The line end typed by the user was not echoed either, so one is written to keep the next
    // message off the prompt's line.
    std::cerr << "\n";
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

// The role is checked before the password is asked for, so a typing error in --role costs no
// prompt. The result is 2 for a wrong role or a short password and 1 when the database cannot be
// opened or refuses the account.
int AddAccount(const std::string& connection, const std::string& name, const std::string& role) {
  const auto r = qms::stores::RoleFromText(role);
  if (!r) {
    std::cerr << "webhall: --role is 管理员 or 主管\n";
    return 2;
  }
  const std::string password = ReadPassword();
  if (password.size() < 6) {
    std::cerr << "webhall: the password needs at least 6 characters\n";
    return 2;
  }
  CADODatabase db;
  if (connection.empty() || !db.Open(connection)) {
    std::cerr << "webhall: cannot open the queue database\n";
    return 1;
  }
  if (CDbStatus s = qms::stores::AccountStore(&db).Set(name, password, *r); !s) {
    std::cerr << "webhall: " << s.message() << "\n";
    return 1;
  }
  std::cout << "account " << name << " (" << role << ") stored\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to succeed before passwords are hashed or random tokens are made with libsodium. A result
  // of 1 means it was already initialised, which is no error.
  if (sodium_init() < 0) return 1;
  webhall::GatewayOptions options;
  options.www_dir = GetProgramDir() + "www";
  options.counter_store = GetProgramDir() + "Lib/webhall_counters";
#ifdef WEBHALL_SOURCE_WWW
  // Opening board.html is the test for installed page files. A program started from its build
  // folder has none beside it and takes the pages from the source tree; --www still overrides
  // either choice.
  if (FILE* f = std::fopen((options.www_dir + "/board.html").c_str(), "r")) {
    std::fclose(f);
  } else {
    options.www_dir = WEBHALL_SOURCE_WWW;
  }
#endif
  // Runs before the command line is read, which is why options win over the settings: a later
  // assignment replaces the earlier one.
  ReadParamFile(kSettings, [&](const std::string& type, const std::string& line) {
    auto number = [&](const char* key, auto& field) {
      // A key that is missing or empty keeps the default already in the field, while an explicit 0
      // is taken over as 0.
      if (!GetParamText(line, key).empty()) field = GetParamNumber(line, key);
    };
    if (type == "Web") {
      if (auto a = GetParamText(line, "Address"); !a.empty()) options.address = a;
      number("Port", options.port);
      number("TicketsPerMinute", options.tickets_per_minute);
      number("TicketNearPlaces", options.ticket_near_places);
      number("PerAddress", options.connections_per_address);
      options.behind_https = GetParamNumber(line, "Https") == 1;
      SplitText(GetParamText(line, "Proxies"), ",", false, options.https_proxies);
      std::string hosts = GetParamText(line, "Hosts");
      // Splits at commas and skips empty names. For "a,,b" it adds "a", finds nothing between
      // positions 2 and 2, adds "b" and ends with at = 5. The test for empty text comes first
      // because at <= size() holds for an empty string too.
      for (std::size_t at = 0; !hosts.empty() && at <= hosts.size();) {
        std::size_t end = hosts.find(',', at);
        if (end == std::string::npos) end = hosts.size();
        if (end > at) options.host_names.push_back(hosts.substr(at, end - at));
        at = end + 1;
      }
    } else if (type == "QServer") {
      if (auto h = GetParamText(line, "Host"); !h.empty()) options.server.host = h;
      number("Console", options.server.console);
      number("Player", options.server.player);
      number("Caller", options.server.caller);
      number("Outside", options.server.outside);
    } else if (type == "Dashboard") {
      options.dashboard_hash = GetParamText(line, "Password");
    } else if (type == "Session") {
      int minutes = 0;
      if (!GetParamText(line, "CounterMinutes").empty()) {
        // At least one minute: a value of 0 would make logins expire the moment they are made.
        minutes = std::max(1, GetParamNumber(line, "CounterMinutes"));
        options.counter_idle = std::chrono::minutes(minutes);
      }
      if (!GetParamText(line, "CounterGraceSeconds").empty()) {
        options.counter_grace =
            std::chrono::seconds(std::max(1, GetParamNumber(line, "CounterGraceSeconds")));
      }
      if (!GetParamText(line, "DashboardMinutes").empty()) {
        minutes = std::max(1, GetParamNumber(line, "DashboardMinutes"));
        options.dashboard_session = std::chrono::minutes(minutes);
      }
    } else if (type == "Speech") {
      if (auto p = GetParamText(line, "Program"); !p.empty()) options.speech.program = p;
      if (auto v = GetParamText(line, "Voice"); !v.empty()) options.speech.voice = v;
      number("Speed", options.speech.speed);
    }
  });
  options.db_connection = ReadDataSource().connection;

  std::string add_account, add_role;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      // The program ends here because the callers use the result at once and have no way to report
      // a missing value.
      if (i + 1 >= argc) {
        std::cerr << "webhall: " << arg << " needs a value\n";
        std::exit(2);
      }
      // Moves the loop's own index, so in "--port 8081" the number is consumed and not looked at
      // as the next option.
      return argv[++i];
    };
    auto port = [&](uint16_t& field) {
      const char* v = value();
      if (!ParsePort(v, field)) {
        std::cerr << "webhall: bad port " << v << "\n";
        std::exit(2);
      }
    };
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "webhall " << QMS_VERSION << "\n";
      return 0;
    } else if (arg == "--set-password") {
      // Acts as soon as it is met, like --help and --version: options after it are not read.
      return SetPassword();
    } else if (arg == "--add-account") {
      // Only remembered here and carried out after the loop, so that --role and --db count even
      // when they follow it on the command line.
      add_account = value();
    } else if (arg == "--role") {
      add_role = value();
    } else if (arg == "--address") {
      options.address = value();
    } else if (arg == "--port") {
      port(options.port);
    } else if (arg == "--host") {
      options.server.host = value();
    } else if (arg == "--console-port") {
      port(options.server.console);
    } else if (arg == "--player-port") {
      port(options.server.player);
    } else if (arg == "--caller-port") {
      port(options.server.caller);
    } else if (arg == "--outside-port") {
      port(options.server.outside);
    } else if (arg == "--www") {
      options.www_dir = value();
    } else if (arg == "--db") {
      options.db_connection = value();
    } else if (arg == "--counter-grace") {
      options.counter_grace = std::chrono::seconds(std::max(1, std::atoi(value())));
    } else {
      return qms::RefuseArgument("webhall", arg, "Usage: webhall [options]\n");
    }
  }
  // Copied before Mode=Read may be added below: accounts and audit rows have to be written, so
  // this connection must stay as configured.
  options.admin_connection = options.db_connection;
  if (!add_account.empty()) return AddAccount(options.admin_connection, add_account, add_role);
  // The statistics and the logins only read: a SQLite file is opened read-only.
  const std::string lower = [&] {
    std::string s = options.db_connection;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  // The tests use the lower-case copy so that the spelling does not matter, while the connection
  // itself keeps its case, as file names may depend on it. "Data Source=q.db" becomes "Data
  // Source=q.db;Mode=Read"; a text naming postgres, or already holding such a mode, is left alone.
  if (!options.db_connection.empty() && lower.find("postgres") == std::string::npos &&
      lower.find("mode=read") == std::string::npos) {
    options.db_connection += ";Mode=Read";
  }

  // Declared before the gateway and therefore destroyed after it: the gateway keeps a pointer to
  // it and its threads may log until they have ended.
  CWlLog log;
  if (log.Open("webhall") == 0) {
    log.grade = ReadLogGrade();
    options.log = &log;
  }

  // Done before the gateway starts, with a connection of its own that closes at the end of this
  // block. Adopting can also return false with no error text; then there is nothing to report and
  // the start goes on. A database that cannot be opened does not stop the program either.
  if (!options.admin_connection.empty() && !options.dashboard_hash.empty()) {
    CADODatabase db;
    std::string error;
    if (!db.Open(options.admin_connection)) {
      LogTo(options.log, "无法打开排队数据库，网页管理账户不可用", 1);
    } else if (webhall::AdoptDashboardPassword(db, options.dashboard_hash, &error)) {
      std::cerr << "webhall: the dashboard password became the account \"admin\" (管理员)\n";
      LogTo(options.log, "管理密码已成为第一个管理员账户 admin（管理员）", 2);
    } else if (!error.empty()) {
      LogTo(options.log, "管理密码未能成为管理员账户：" + error, 1);
    }
  }

  // SIGTERM and SIGINT are blocked before the gateway starts its threads, so every thread inherits
  // the mask and the main thread takes them with sigwait: a handler could run on any thread and
  // leave the main thread asleep for good.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the other side has closed then fails with an error code instead of
  // ending the whole program.
  signal(SIGPIPE, SIG_IGN);

  webhall::Gateway gateway(options);
  std::string error;
  if (!gateway.Start(error)) {
    std::cerr << "webhall: " << error << "\n";
    LogTo(options.log, "webhall: " + error, 1);
    return 1;
  }
  // Shows the port in use, which differs from the configured one when that was 0. std::endl
  // flushes, so a program that started this one through a pipe can read the line at once.
  std::cout << "listening " << gateway.port() << std::endl;
  LogTo(options.log, "webhall 启动，端口 " + std::to_string(gateway.port()), 2);
  if (options.dashboard_hash.empty()) {
    std::cerr << "webhall: no dashboard password set (webhall --set-password); the dashboard "
                 "stays closed\n";
  }
  int stop_signal = 0;
  // The main thread sleeps here for the life of the program. Stop is then called explicitly, so
  // the closing log line is written after the gateway's threads have ended.
  sigwait(&stop_signals, &stop_signal);
  gateway.Stop();
  LogTo(options.log, "webhall 结束", 2);
  return 0;
}
