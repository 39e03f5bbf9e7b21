#include "qserver/app/server_app.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "common/base/conf_file.h"
#include "common/base/daily_restart.h"
#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/time_text.h"
#include "qserver/net/peer_kind.h"

CServerApp::CServerApp() : start_time_(std::time(nullptr)) {}

CServerApp::~CServerApp() {
  core_.reset();  // network and workers stopped first, the log last
  dispatcher_.reset();
  net_.reset();
  log_.Close();
}

bool CServerApp::Init() {
  const bool log_open = log_.Open("qlog") == 0;
  log_.grade = ReadLogGrade("lib\\qlog.ini");
  guard_ = std::make_unique<InstanceGuard>("qserver");
  if (!guard_->Acquired()) return false;  // the running instance has the log file
  if (!log_open) {
    const std::string folder = qms::MapPath("c:\\nimbuslog\\");
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      std::cerr << "qserver: 日志目录不存在，不写日志（请建立此目录）：" << folder << "\n";
    } else {
      std::cerr << "qserver: 日志文件无法打开（没有写权限，或另一进程正在写它），不写日志："
                << folder << "\n";
    }
  }
  local_address_ = CNetFace::GetLocalAddress(&log_);
  return true;
}

qms::access::AccessSettings CServerApp::ReadAccess() {
  // The gateway's secret is made at the first start, so that webhall finds it beside the server.
  if (const qms::Outcome made = qms::access::EnsureGatewaySecret(); !made) {
    log_.Write("网关密钥无法写入，webhall 不会被认作本厅的网关：" + made.reason(), 1);
  }
  qms::access::AccessSettings settings = qms::access::ReadAccessSettings();
  log_.Write(settings.controller_key_hash.empty() ? "管理端登录不需要管理员口令"
                                                  : "管理端登录需要管理员口令",
             2);
  return settings;
}

std::vector<std::string> CServerApp::StartCore() {
  net_ = std::make_unique<CNetFace>(&log_);
  net_->Configure(ReadNetSettings());
  core_ = std::make_unique<CDataFace>(&log_, CDataFace::Ports{*net_, *net_, *net_});
  dispatcher_ =
      std::make_unique<CommandDispatcher>(*core_, *net_, AccessPolicy(ReadAccess()), &log_);
  net_->SetHandler(dispatcher_.get());
  core_->set_local_address(local_address_);
  if (headless_) {
    core_->set_failure_sink([](const std::string& line) {
      const std::string text = "qserver: " + line + "\n";
      std::fwrite(text.data(), 1, text.size(), stderr);
    });
  }
  std::vector<std::string> problems;
  if (const qms::Outcome started = core_->Start(); !started) {
    // Nothing listens, so no port is reported.
    problems.push_back(started.reason());
    return problems;
  }
  net_->StartSrv(core_->global());
  core_->StartWorkers();
  for (PeerKind kind : kAllPeerKinds) {
    const std::string key(InfoOf(kind).port_key);
    const int port = net_->ListeningPort(kind);
    if (port != 0) {
      std::printf("port %s %d\n", key.c_str(), port);
      continue;
    }
    std::string line = "端口无法监听：" + key + " " + std::to_string(PortOf(kind, core_->global()));
    if (const std::string why = net_->ListenFailure(kind); !why.empty()) line += "：" + why;
    log_.Write(line, 1);
    problems.push_back(line);
  }
  // After the ports, so that readers of the "port" lines find them together.
  for (PeerKind kind : kAllPeerKinds) {
    if (net_->ListeningPort(kind) != 0) {
      std::printf("%s\n", net_->settings().access.Describe(kind).c_str());
    }
  }
  std::fflush(stdout);
  return problems;
}

NetSettings CServerApp::ReadNetSettings() {
  std::vector<std::string> problems;
  qms::Result<ConfFile> file = ReadConfFile(kHallConfFile);
  if (!file.ok()) problems.push_back(file.reason());
  NetSettings settings = NetSettings::FromConf(file.ok() ? file.value() : ConfFile{}, &problems);
  if (!file.ok()) {
    // A settings file that exists but cannot be read must not open the ports to everybody.
    settings.access = PeerAccess::FromConf(ParseConfText("all samehost"), nullptr);
    problems.push_back("只允许本机连接");
  }
  for (const std::string& p : problems) {
    log_.Write(p, 1);
    std::fprintf(stderr, "qserver: %s\n", p.c_str());
  }
  return settings;
}

bool CServerApp::DailyRestartDue(bool headless, std::time_t now) {
  if (IsSameDay(start_time_, now)) return false;
  const qms::Outcome started = qms::StartRelaunch(qms::RunningProgramPath(), headless);
  if (started) return true;
  // Ending now would leave the hall without a server until somebody starts it: it serves on and
  // tries again at the next check, and says so once.
  if (!relaunch_failure_said_) {
    relaunch_failure_said_ = true;
    const std::string line = "每日重启未能进行，服务器继续运行：" + started.reason();
    log_.Write(line, 1);
    std::cerr << "qserver: " << line << "\n";
  }
  return false;
}
