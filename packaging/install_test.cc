// The installed tree: `cmake --install` into a temporary prefix gives programs that run on their
// own (the server starts from it and serves a login), units that systemd accepts, and launchers
// and menu entries of the desktop programs that run them on the service's files; each component
// installed alone holds the units of its own programs and they verify; the Debian package built
// from the same rules holds them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "common/db/ado_database.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_dir.h"
#include "qserver/tests/server_test_harness.h"

namespace {

namespace fs = std::filesystem;
using qms::testing::ChildProcess;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Ran {
  std::optional<int> code;
  std::string out, err;
};

// Waits for the program to end, as long as CTest's own bound allows: cpack's dependency scan of a
// sanitizer build takes minutes on a busy machine.
Ran RunTo(const std::string& work, const std::vector<std::string>& argv,
          std::vector<std::string> env = {}) {
  ChildProcess::Options options;
  options.env = std::move(env);
  options.stdout_file = work + "out.txt";
  options.stderr_file = work + "err.txt";
  Ran r;
  {
    ChildProcess child(argv, options);
    r.code = child.Wait(std::chrono::seconds(540));
  }
  r.out = ReadAll(options.stdout_file);
  r.err = ReadAll(options.stderr_file);
  return r;
}

// Installs the build (or one component of it, when named) into a prefix below `dir`.
Ran Install(const qms::testing::TempDir& dir, const std::string& prefix,
            const std::string& component = "") {
  std::vector<std::string> argv{CMAKE_COMMAND_PATH, "--install", BUILD_DIR, "--prefix", prefix};
  if (!component.empty()) {
    argv.push_back("--component");
    argv.push_back(component);
  }
  return RunTo(dir.path(), argv);
}

// The unit files of a tree, by name.
std::set<std::string> Units(const std::string& prefix) {
  std::set<std::string> units;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(prefix + "/lib/systemd/system", ec)) {
    units.insert(entry.path().filename().string());
  }
  return units;
}

// Every unit of the tree passes `systemd-analyze verify`, and each program its ExecStart lines
// name is in the tree (or is the system's own shell).
void ExpectUnitsVerify(const qms::testing::TempDir& dir, const std::string& prefix) {
  for (const std::string& name : Units(prefix)) {
    const std::string path = prefix + "/lib/systemd/system/" + name;
    std::istringstream lines(ReadAll(path));
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("ExecStart")) continue;
      const std::size_t begin = line.find('=') + 1;
      const std::string program = line.substr(begin, line.find(' ', begin) - begin);
      EXPECT_EQ(access(program.c_str(), X_OK), 0) << name << ": " << line;
      if (program != "/bin/sh") {
        EXPECT_TRUE(program.starts_with(prefix)) << name << ": " << line;
      }
    }
    const Ran r = RunTo(dir.path(), {"/bin/sh", "-c", "systemd-analyze verify \"$0\"", path},
                        {"SYSTEMD_LOG_COLOR=0"});
    EXPECT_EQ(r.code, 0) << path << "\n" << r.out << r.err;
    // Messages about other units of this machine are not ours; none may name this one.
    EXPECT_EQ(r.err.find(name), std::string::npos) << r.err;
  }
}

bool HaveSystemdAnalyze() {
  qms::testing::TempDir dir;
  return RunTo(dir.path(), {"/bin/sh", "-c", "command -v systemd-analyze"}).code == 0;
}

// A prefix holding every program of the build, installed by the build's own rules.
class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = dir_.path() + "usr";
    const Ran r = Install(dir_, prefix_);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    programs_ = prefix_ + "/" PROGRAM_SUBDIR "/";
  }

  qms::testing::TempDir dir_;
  std::string prefix_;
  std::string programs_;
};

// The desktop programs, each with a launcher in bin/ and a menu entry.
const std::vector<std::string> kDesktopPrograms{"catsetup",  "ctrsetup",  "stfsetup",
                                                "globsetup", "printterm", "extimport"};

struct ComponentCase {
  const char* component;
  std::set<std::string> units;
  std::vector<std::string> launchers;
};

class ComponentTree : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(ComponentTree, HoldsTheUnitsOfItsOwnProgramsAndTheyVerify) {
  const ComponentCase& c = GetParam();
  qms::testing::TempDir dir;
  const std::string prefix = dir.path() + "usr";
  const Ran r = Install(dir, prefix, c.component);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(Units(prefix), c.units);
  for (const std::string& program : kDesktopPrograms) {
    const bool own =
        std::find(c.launchers.begin(), c.launchers.end(), program) != c.launchers.end();
    EXPECT_EQ(fs::exists(prefix + "/" BIN_SUBDIR "/" + program), own) << program;
    EXPECT_EQ(fs::exists(prefix + "/share/applications/nimbus-queue-" + program + ".desktop"), own)
        << program;
  }
  if (!HaveSystemdAnalyze()) GTEST_SKIP() << "systemd-analyze is not installed";
  ExpectUnitsVerify(dir, prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Components, ComponentTree,
    ::testing::Values(ComponentCase{"server",
                                    {"qserver.service", "nimbus-queue-backup.service",
                                     "nimbus-queue-backup.timer"},
                                    {}},
                      ComponentCase{"programs",
                                    {"devhost.service", "webhall.service", "extimport.service"},
                                    kDesktopPrograms}),
    [](const auto& info) { return std::string(info.param.component); });

TEST_F(InstalledTree, HoldsTheProgramsDataAndUnits) {
  for (const char* program :
       {"qserver", "relaunch", "qdbinit", "qdbbackup", "qsummary", "qctl", "qserver-prepare"}) {
    EXPECT_EQ(access((programs_ + program).c_str(), X_OK), 0) << program;
  }
  for (const char* tool : {"qctl", "qdbinit", "qdbbackup", "qsummary"}) {
    const std::string link = prefix_ + "/" BIN_SUBDIR "/" + tool;
    EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_TRUE(fs::equivalent(link, programs_ + tool)) << link;
  }
  EXPECT_TRUE(fs::exists(prefix_ + "/share/nimbus-queue/defaults/Lib/db.ini"));
  EXPECT_TRUE(fs::exists(prefix_ + "/share/nimbus-queue/defaults/Lib/hall.conf"));
  EXPECT_TRUE(fs::exists(prefix_ + "/lib/sysusers.d/nimbus-queue.conf"));
  const std::string unit = ReadAll(prefix_ + "/lib/systemd/system/qserver.service");
  EXPECT_NE(unit.find("ExecStart=" + programs_ + "qserver --headless\n"), std::string::npos)
      << unit;
  EXPECT_NE(unit.find("Environment=NIMBUS_PROGRAM_DIR=%S/nimbus-queue/\n"), std::string::npos);
  EXPECT_NE(unit.find("Environment=NIMBUS_DRIVE_ROOT=%L/nimbus-queue/\n"), std::string::npos);
  EXPECT_NE(unit.find("LogsDirectory=nimbus-queue/c/nimbuslog\n"), std::string::npos);
  EXPECT_NE(unit.find("LimitNOFILE=65536\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find('@'), std::string::npos) << "a placeholder was left: " << unit;
}

// Every program has its man page, made from its --help, and the docs come with the README.
TEST_F(InstalledTree, EveryProgramHasItsManPageAndTheDocsComeAlong) {
  int programs = 0;
  for (const auto& entry : fs::directory_iterator(programs_)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || access(entry.path().c_str(), X_OK) != 0 ||
        name.ends_with(".so") || name == "qserver-prepare") {
      continue;
    }
    ++programs;
    const std::string page = prefix_ + "/share/man/man1/" + name + ".1.gz";
    const Ran r = RunTo(dir_.path(), {"/bin/gzip", "-dc", page});
    ASSERT_EQ(r.code, 0) << page << r.err;
    std::string title = name;
    std::transform(title.begin(), title.end(), title.begin(), ::toupper);
    EXPECT_NE(r.out.find(".TH " + title + " \"1\""), std::string::npos) << page;
    EXPECT_NE(r.out.find("\\-\\-version"), std::string::npos) << page << ": no options from --help";
    EXPECT_EQ(r.out.find("??"), std::string::npos) << page << ": a text the page could not hold";
  }
  EXPECT_GE(programs, 6);  // at least the server's own component
  for (const char* doc :
       {"README.md", "docs/README.md", "docs/install.md", "docs/qserver-window.png"}) {
    EXPECT_TRUE(fs::exists(prefix_ + "/share/doc/nimbus-queue/" + doc)) << doc;
  }
}

TEST_F(InstalledTree, TheServerStartsFromItAndServesALogin) {
  const std::string state = dir_.path() + "state/";
  const std::string drives = dir_.path() + "log/";
  fs::create_directories(state);
  fs::create_directories(drives + "c/nimbuslog");
  const std::vector<std::string> env{"NIMBUS_PROGRAM_DIR=" + state, "NIMBUS_DRIVE_ROOT=" + drives,
                                     "DISPLAY", "WAYLAND_DISPLAY"};
  // What the unit does before the server starts, then a demo hall from the installed qdbinit.
  Ran r = RunTo(dir_.path(), {programs_ + "qserver-prepare"}, env);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(fs::exists(state + "Lib/db.ini"));
  ASSERT_TRUE(fs::exists(state + "Lib/hall.conf"));
  r = RunTo(dir_.path(), {prefix_ + "/" BIN_SUBDIR "/qdbinit", "--demo", "--db-ini"}, env);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(fs::exists(state + "queue.db")) << r.out;
  {
    CADODatabase db;
    ASSERT_TRUE(db.Open("Provider=SQLite;Data Source=" + state + "queue.db"));
    ASSERT_TRUE(db.Execute("update g_param set p_value='0' where p_name like 'port%'"));
  }

  ChildProcess::Options options;
  options.env = env;
  options.stdout_file = dir_.path() + "server-out.txt";
  options.stderr_file = dir_.path() + "server-err.txt";
  ChildProcess server({programs_ + "qserver", "--headless"}, options);
  int caller_port = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (caller_port == 0 && std::chrono::steady_clock::now() < deadline) {
    std::istringstream lines(ReadAll(options.stdout_file));
    std::string word, key;
    int port = 0;
    while (lines >> word >> key >> port) {
      if (word == "port" && key == "port_viropr") caller_port = port;
    }
    ASSERT_FALSE(server.Wait(std::chrono::milliseconds(50)).has_value())
        << ReadAll(options.stderr_file);
  }
  ASSERT_NE(caller_port, 0) << ReadAll(options.stderr_file);

  CNetSock caller;
  ASSERT_TRUE(
      caller.Connect("127.0.0.1", static_cast<uint16_t>(caller_port), std::chrono::seconds(5)));
  ASSERT_TRUE(qms::testing::SendCommand(caller, "staffer_login", "1001", "demo1001", "W1", "5000"));
  const std::string login = qms::testing::NextOfKind(caller, "Login");
  EXPECT_NE(login.find("<Staffer id=\"1001\""), std::string::npos) << login;
  // The installed settings: consoles from this machine (and the staff network, not named yet).
  const std::string out = ReadAll(options.stdout_file);
  EXPECT_NE(out.find("port_eye accepts consoles from samehost, staffnet (not set)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("port_viropr accepts caller terminals from any address\n"), std::string::npos)
      << out;
  EXPECT_NE(ReadAll(drives + "c/nimbuslog/" +
                    fs::directory_iterator(drives + "c/nimbuslog")->path().filename().string())
                .find("数据打开成功"),
            std::string::npos);

  // The backup unit's command, as systemd would run it, while the server runs.
  const std::string unit = ReadAll(prefix_ + "/lib/systemd/system/nimbus-queue-backup.service");
  const std::size_t exec = unit.find("ExecStart=/bin/sh -c '");
  ASSERT_NE(exec, std::string::npos) << unit;
  const std::size_t begin = unit.find('\'', exec) + 1;
  std::string command = unit.substr(begin, unit.find("'\n", begin) - begin);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"$$", "$"}, {"%%", "%"}}) {
    for (std::size_t p = 0; (p = command.find(from, p)) != std::string::npos; p += to.size()) {
      command.replace(p, from.size(), to);
    }
  }
  r = RunTo(dir_.path(), {"/bin/sh", "-c", command}, env);
  EXPECT_EQ(r.code, 0) << command << "\n" << r.out << r.err;
  char day[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(day, sizeof day, "%F", std::localtime(&now));
  EXPECT_TRUE(fs::exists(state + "backups/queue-" + day + ".db")) << r.out << r.err;

  kill(server.pid(), SIGTERM);
  EXPECT_EQ(server.Wait(std::chrono::seconds(20)), 0);
}

TEST_F(InstalledTree, UnitsPassSystemdVerify) {
  if (!HaveSystemdAnalyze()) GTEST_SKIP() << "systemd-analyze is not installed";
  EXPECT_EQ(Units(prefix_).size(), 6u);
  ExpectUnitsVerify(dir_, prefix_);
}

TEST_F(InstalledTree, DesktopProgramsHaveLaunchersOnTheServicesFilesAndMenuEntries) {
  const bool validate =
      RunTo(dir_.path(), {"/bin/sh", "-c", "command -v desktop-file-validate"}).code == 0;
  for (const std::string& program : kDesktopPrograms) {
    const std::string launcher = prefix_ + "/" BIN_SUBDIR "/" + program;
    EXPECT_EQ(access(launcher.c_str(), X_OK), 0) << launcher;
    EXPECT_NE(ReadAll(launcher).find("exec \"" + programs_ + program + "\" \"$@\""),
              std::string::npos)
        << ReadAll(launcher);
    const std::string entry = prefix_ + "/share/applications/nimbus-queue-" + program + ".desktop";
    const std::string text = ReadAll(entry);
    EXPECT_NE(text.find("\nExec=" + launcher + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('@'), std::string::npos) << "a placeholder was left: " << text;
    if (validate) {
      const Ran r = RunTo(dir_.path(), {"/bin/sh", "-c", "desktop-file-validate \"$0\"", entry});
      EXPECT_EQ(r.code, 0) << entry << "\n" << r.out << r.err;
      EXPECT_EQ(r.out + r.err, "") << entry;
    }
  }
  // Run on the service's files unless told otherwise.
  for (const char* tool : {"catsetup", "ctrsetup", "stfsetup", "globsetup"}) {
    Ran r = RunTo(dir_.path(), {prefix_ + "/" BIN_SUBDIR "/" + tool, "--help"},
                  {"NIMBUS_PROGRAM_DIR", "NIMBUS_DRIVE_ROOT"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Program directory now: /var/lib/nimbus-queue/\n"), std::string::npos)
        << r.out;
    r = RunTo(dir_.path(), {prefix_ + "/" BIN_SUBDIR "/" + tool, "--help"},
              {"NIMBUS_PROGRAM_DIR=" + dir_.path()});
    EXPECT_NE(r.out.find("Program directory now: " + dir_.path() + "\n"), std::string::npos)
        << r.out;
  }
}

// The Debian package from the same rules: the programs below /usr, the unit naming them, the
// scripts that create the user, and the libraries it needs as dependencies.
TEST(DebianPackage, HoldsTheServerItsUnitAndItsDependencies) {
  qms::testing::TempDir dir;
  const Ran which = RunTo(dir.path(), {"/bin/sh", "-c", "command -v dpkg-deb dpkg-shlibdeps"});
  if (which.code != 0) GTEST_SKIP() << "dpkg-dev is not installed";
  const std::string cpack = fs::path(CMAKE_COMMAND_PATH).parent_path().string() + "/cpack";
  Ran r = RunTo(dir.path(), {cpack, "-G", "DEB", "--config", BUILD_DIR "/CPackConfig.cmake", "-B",
                             dir.path() + "pkg"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::string deb;
  for (const auto& entry : fs::directory_iterator(dir.path() + "pkg")) {
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  }
  ASSERT_FALSE(deb.empty()) << r.out;

  r = RunTo(dir.path(), {"/bin/sh", "-c", "dpkg-deb -c \"$0\"", deb});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* path :
       {"./usr/libexec/nimbus-queue/qserver", "./usr/libexec/nimbus-queue/relaunch",
        "./usr/libexec/nimbus-queue/qserver-prepare", "./usr/bin/qdbbackup -> ",
        "./usr/lib/systemd/system/qserver.service", "./usr/lib/sysusers.d/nimbus-queue.conf",
        "./usr/share/nimbus-queue/defaults/Lib/db.ini",
        "./usr/share/nimbus-queue/defaults/Lib/hall.conf", "./usr/bin/catsetup",
        "./usr/bin/extimport", "./usr/share/applications/nimbus-queue-printterm.desktop",
        "./usr/share/applications/nimbus-queue-globsetup.desktop",
        "./usr/lib/systemd/system/devhost.service"}) {
    EXPECT_NE(r.out.find(path), std::string::npos) << path << "\n" << r.out;
  }

  r = RunTo(dir.path(), {"/bin/sh", "-c", "dpkg-deb -I \"$0\" control postinst", deb});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Package: nimbus-queue"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("libsqlite3-0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("libqt6widgets6"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("systemd-sysusers nimbus-queue.conf"), std::string::npos) << r.out;

  r = RunTo(dir.path(), {"/bin/sh", "-c",
                         "dpkg-deb --fsys-tarfile \"$0\" | tar -xO "
                         "./usr/lib/systemd/system/qserver.service",
                         deb});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("ExecStart=/usr/libexec/nimbus-queue/qserver --headless\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
