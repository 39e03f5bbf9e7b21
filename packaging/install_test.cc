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
#include <iostream>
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

// A file that can't be opened reads as an empty string, so a missing file shows up as text not
// found. The server test relies on this while it polls an output file that may not exist yet.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The code is empty when the child did not end within the wait. An empty optional never equals 0,
// so a timeout fails the same checks as a bad exit code.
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
  EXPECT_NE(unit.find("Environment=NIMBUS_LOG_DIR=%L/nimbus-queue/\n"), std::string::npos);
  EXPECT_NE(unit.find("Environment=NIMBUS_SETTINGS_DIR=" + prefix_ + "/etc/nimbus-queue/\n"),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("LogsDirectory=nimbus-queue\n"), std::string::npos);
  for (const char* settings : {"db.ini", "qlog.ini", "hall.conf"}) {
    EXPECT_TRUE(fs::exists(prefix_ + "/etc/nimbus-queue/" + settings)) << settings;
  }
  EXPECT_NE(unit.find("LimitNOFILE=65536\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("@QMS_"), std::string::npos) << "a placeholder was left: " << unit;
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

// The Debian package built from the same rules, in a directory of the test's own.
class DebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunTo(dir_.path(), {"/bin/sh", "-c", "command -v dpkg-deb dpkg-shlibdeps"}).code != 0) {
      GTEST_SKIP() << "dpkg-dev is not installed";
    }
    const std::string cpack = fs::path(CMAKE_COMMAND_PATH).parent_path().string() + "/cpack";
    const Ran r = RunTo(dir_.path(), {cpack, "-G", "DEB", "--config",
                                      BUILD_DIR "/CPackConfig.cmake", "-B", dir_.path() + "pkg"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const auto& entry : fs::directory_iterator(dir_.path() + "pkg")) {
      if (entry.path().extension() == ".deb") deb_ = entry.path().string();
    }
    ASSERT_FALSE(deb_.empty()) << r.out;
  }

  Ran Shell(const std::string& script, std::vector<std::string> args = {}) {
    std::vector<std::string> argv{"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTo(dir_.path(), argv);
  }

  // The package unpacked (dpkg -x) below the test's directory; its root with a trailing "/".
  std::string Unpack() {
    const std::string root = dir_.path() + "root/";
    const Ran r = Shell("dpkg-deb -x \"$1\" \"$2\"", {deb_, root});
    EXPECT_EQ(r.code, 0) << r.err;
    return root;
  }

  // The package's units, by name.
  std::set<std::string> PackageUnits(const std::string& root) { return Units(root + "usr"); }

  qms::testing::TempDir dir_;
  std::string deb_;
};

// The programs below /usr, the unit naming them, the scripts that create the user, and the
// libraries it needs as dependencies.
TEST_F(DebianPackage, HoldsTheServerItsUnitAndItsDependencies) {
  Ran r = Shell("dpkg-deb -c \"$1\"", {deb_});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* path :
       {"./usr/libexec/nimbus-queue/qserver", "./usr/libexec/nimbus-queue/relaunch",
        "./usr/libexec/nimbus-queue/qserver-prepare", "./usr/bin/qdbbackup -> ",
        "./usr/lib/systemd/system/qserver.service", "./usr/lib/sysusers.d/nimbus-queue.conf",
        "./usr/share/nimbus-queue/defaults/Lib/db.ini",
        "./usr/share/nimbus-queue/defaults/Lib/hall.conf", "./usr/bin/catsetup",
        "./usr/bin/extimport", "./usr/share/applications/nimbus-queue-printterm.desktop",
        "./usr/share/applications/nimbus-queue-globsetup.desktop",
        "./usr/lib/systemd/system/devhost.service", "./usr/share/doc/nimbus-queue/copyright",
        "./usr/share/doc/nimbus-queue/changelog.gz", "./etc/nimbus-queue/db.ini"}) {
    EXPECT_NE(r.out.find(path), std::string::npos) << path << "\n" << r.out;
  }

  r = Shell("dpkg-deb -I \"$1\" control postinst", {deb_});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Package: nimbus-queue"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("libsqlite3-0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("libqt6widgets6"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("systemd-sysusers nimbus-queue.conf"), std::string::npos) << r.out;
  // An extended description of several lines below the summary.
  const std::size_t description = r.out.find("Description: queue management for service halls\n");
  ASSERT_NE(description, std::string::npos) << r.out;
  std::istringstream rest(r.out.substr(description));
  int extended = 0;
  std::string line;
  std::getline(rest, line);
  while (std::getline(rest, line) && line.starts_with(" ")) ++extended;
  EXPECT_GE(extended, 5) << r.out;

  r = Shell("dpkg-deb --fsys-tarfile \"$1\" | tar -xO ./usr/lib/systemd/system/qserver.service",
            {deb_});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("ExecStart=/usr/libexec/nimbus-queue/qserver --headless\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Environment=NIMBUS_SETTINGS_DIR=/etc/nimbus-queue/\n"), std::string::npos)
      << r.out;
}

// lintian, Debian's own check of a package, finds neither an error nor a warning.
TEST_F(DebianPackage, LintianFindsNoErrorOrWarning) {
  if (Shell("command -v lintian").code != 0) GTEST_SKIP() << "lintian is not installed";
  const Ran r = Shell("lintian --tag-display-limit 0 \"$1\"", {deb_});
  std::cout << "lintian " << deb_ << ":\n" << r.out << r.err << "(end of lintian's output)\n";
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
  }
  EXPECT_NE(r.code, std::nullopt);
}

// The settings are conffiles below /etc/nimbus-queue/ and nothing else is; no file may be written
// by others, and the settings (which may hold a database password) are made group-only by the
// postinst.
TEST_F(DebianPackage, SettingsAreConffilesAndNoFileIsOpenToOthers) {
  const std::string root = Unpack();
  Ran r = Shell("dpkg-deb -I \"$1\" conffiles", {deb_});
  ASSERT_EQ(r.code, 0) << r.err;
  std::set<std::string> conffiles;
  std::istringstream listed(r.out);
  for (std::string line; std::getline(listed, line);) {
    if (!line.empty()) conffiles.insert(line);
  }
  std::set<std::string> in_etc;
  for (const auto& entry : fs::recursive_directory_iterator(root + "etc")) {
    if (entry.is_regular_file()) in_etc.insert("/" + fs::relative(entry.path(), root).string());
  }
  EXPECT_EQ(conffiles,
            (std::set<std::string>{"/etc/nimbus-queue/db.ini", "/etc/nimbus-queue/qlog.ini",
                                   "/etc/nimbus-queue/hall.conf"}));
  EXPECT_EQ(conffiles, in_etc);

  r = Shell("dpkg-deb -c \"$1\"", {deb_});
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream entries(r.out);
  int files = 0;
  for (std::string line; std::getline(entries, line);) {
    ++files;
    // "-rwxr-xr-x root/root ... ./usr/..." : owned by root, written by nobody else.
    EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
    if (line[0] != 'l') {
      EXPECT_EQ(line[8], '-') << line;
    }
  }
  EXPECT_GT(files, 30);
  r = Shell("dpkg-deb -e \"$1\" \"$2\"", {deb_, dir_.path() + "ctl"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string script = ReadAll(dir_.path() + "ctl/postinst");
  EXPECT_NE(script.find("chgrp nimbus-queue \"$f\""), std::string::npos) << script;
  EXPECT_NE(script.find("chmod 0640 \"$f\""), std::string::npos) << script;
}

// Every service of the package keeps the hall's data to its group (state and log folders 0750,
// files 0640), is confined to an exposure of at most 3.0 by `systemd-analyze security`, and passes
// `systemd-analyze verify` with the package's own programs.
TEST_F(DebianPackage, ServicesAreConfinedAndVerify) {
  if (!HaveSystemdAnalyze()) GTEST_SKIP() << "systemd-analyze is not installed";
  const std::string root = Unpack();
  const std::set<std::string> units = PackageUnits(root);
  EXPECT_EQ(units.size(), 6u);
  int services = 0;
  for (const std::string& name : units) {
    const std::string path = root + "usr/lib/systemd/system/" + name;
    const std::string text = ReadAll(path);
    if (name.ends_with(".service")) {
      ++services;
      EXPECT_NE(text.find("\nUMask=0027\n"), std::string::npos) << name;
      EXPECT_NE(text.find("\nStateDirectoryMode=0750\n"), std::string::npos) << name;
      EXPECT_NE(text.find("\nUser=nimbus-queue\n"), std::string::npos) << name;
      if (text.find("\nLogsDirectory=") != std::string::npos) {
        EXPECT_NE(text.find("\nLogsDirectory=nimbus-queue\nLogsDirectoryMode=0750\n"),
                  std::string::npos)
            << name;
        EXPECT_NE(text.find("\nEnvironment=NIMBUS_LOG_DIR=%L/nimbus-queue/\n"), std::string::npos)
            << name;
      }
      const Ran r =
          Shell("SYSTEMD_LOG_COLOR=0 systemd-analyze security --offline=true --root=\"$1\" \"$2\"",
                {root, name});
      const std::string marker = "Overall exposure level for " + name + ": ";
      const std::size_t at = r.out.find(marker);
      ASSERT_NE(at, std::string::npos) << r.out << r.err;
      const double exposure = std::stod(r.out.substr(at + marker.size()));
      std::cout << name << ": exposure " << exposure << "\n";
      EXPECT_LE(exposure, 3.0) << r.out;
    }
    // verify, with the package's paths moved to where it was unpacked.
    std::string moved = text;
    for (std::size_t p = 0; (p = moved.find("=/usr/libexec/", p)) != std::string::npos;) {
      moved.insert(p + 1, root.substr(0, root.size() - 1));
      p += root.size();
    }
    const std::string copy = dir_.path() + "verify/" + name;
    fs::create_directories(dir_.path() + "verify");
    std::ofstream(copy) << moved;
    const Ran r = Shell("SYSTEMD_LOG_COLOR=0 systemd-analyze verify \"$1\"", {copy});
    EXPECT_EQ(r.code, 0) << name << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find(name), std::string::npos) << r.err;
  }
  EXPECT_EQ(services, 5);
}

// The maintainer scripts, run as dpkg runs them on a machine booted with systemd (a private
// /run/systemd/system; deb-systemd-helper, deb-systemd-invoke, systemctl and the user tools
// replaced by recorders): a fresh install starts nothing, an upgrade restarts every running
// service, a removal stops every unit of the package before its files go, and systemctl itself is
// called for nothing but daemon-reload.
TEST_F(DebianPackage, MaintainerScriptsRestartOnUpgradeAndStopEveryUnitOnRemoval) {
  if (Shell("unshare --mount --propagation private true").code != 0) {
    GTEST_SKIP() << "no private mount namespace here (needs root)";
  }
  const std::string root = Unpack();
  Ran r = Shell("dpkg-deb -e \"$1\" \"$2\"", {deb_, dir_.path() + "ctl"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string fakes = dir_.path() + "fakes/";
  const std::string calls = dir_.path() + "calls.txt";
  for (const char* tool : {"deb-systemd-helper", "deb-systemd-invoke", "systemctl",
                           "systemd-sysusers", "adduser", "chgrp", "chmod", "dpkg-statoverride"}) {
    dir_.WriteFile(std::string("fakes/") + tool,
                   std::string("#!/bin/sh\necho \"") + tool + " $*\" >>\"$QMS_CALLS\"\n" +
                       (std::string(tool) == "dpkg-statoverride" ? "exit 1\n" : "exit 0\n"));
    fs::permissions(fakes + tool, fs::perms::owner_all);
  }
  const auto run = [&](const std::string& script, const std::vector<std::string>& args) {
    fs::remove(calls);
    std::vector<std::string> argv{
        "/usr/bin/env",
        "PATH=" + fakes + ":/usr/sbin:/usr/bin:/sbin:/bin",
        "QMS_CALLS=" + calls,
        "unshare",
        "--mount",
        "--propagation",
        "private",
        "/bin/sh",
        "-c",
        "mount -t tmpfs none /run && mkdir -p /run/systemd/system && exec /bin/sh \"$@\"",
        "sh",
        dir_.path() + "ctl/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    const Ran ran = RunTo(dir_.path(), argv);
    EXPECT_EQ(ran.code, 0) << script << ran.out << ran.err;
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(calls));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const auto words = [](const std::string& line) {
    std::istringstream in(line);
    return std::set<std::string>(std::istream_iterator<std::string>(in), {});
  };
  const std::set<std::string> units = PackageUnits(root);
  std::set<std::string> long_running;  // the units with an [Install] section
  for (const std::string& unit : units) {
    if (ReadAll(root + "usr/lib/systemd/system/" + unit).find("[Install]") != std::string::npos) {
      long_running.insert(unit);
    }
  }
  EXPECT_EQ(long_running.size(), 5u);
  const auto expect_named = [&](const std::vector<std::string>& lines, const std::string& command,
                                const std::set<std::string>& wanted) {
    std::set<std::string> named;
    for (const std::string& line : lines) {
      if (!line.starts_with(command + " ")) continue;
      for (const std::string& w : words(line)) {
        if (units.count(w) != 0) named.insert(w);
      }
    }
    EXPECT_EQ(named, wanted) << command;
  };
  const auto expect_no_bare_systemctl = [](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      if (line.starts_with("systemctl ")) {
        EXPECT_EQ(line, "systemctl --system daemon-reload");
      }
    }
  };
  const auto count = [](const std::vector<std::string>& lines, const std::string& start) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.starts_with(start); });
  };

  // A fresh install: the user is made, the units are registered, nothing is started.
  std::vector<std::string> lines = run("postinst", {"configure"});
  EXPECT_EQ(count(lines, "systemd-sysusers nimbus-queue.conf"), 1);
  EXPECT_EQ(count(lines, "deb-systemd-invoke"), 0);
  expect_named(lines, "deb-systemd-helper update-state", long_running);
  expect_no_bare_systemctl(lines);

  // An upgrade from an older version: every running service is restarted on the new files.
  lines = run("postinst", {"configure", "0.0.9"});
  expect_named(lines, "deb-systemd-invoke try-restart", long_running);
  EXPECT_EQ(count(lines, "deb-systemd-invoke stop"), 0);
  expect_no_bare_systemctl(lines);
  // ... and the old version's prerm does not stop them first.
  lines = run("prerm", {"upgrade", "0.1.0"});
  EXPECT_EQ(count(lines, "deb-systemd-invoke"), 0);

  // A removal stops every unit before the files go, then masks them; a purge forgets them.
  lines = run("prerm", {"remove"});
  expect_named(lines, "deb-systemd-invoke stop", units);
  expect_no_bare_systemctl(lines);
  lines = run("postrm", {"remove"});
  expect_named(lines, "deb-systemd-helper mask", long_running);
  expect_no_bare_systemctl(lines);
  lines = run("postrm", {"purge"});
  expect_named(lines, "deb-systemd-helper purge", long_running);
}

}  // namespace
