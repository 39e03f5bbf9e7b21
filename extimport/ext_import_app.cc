/*
 * Wires the poller, the importer and the settings together. A row travels from the poller through
 * OnRow, and through the forwarder if one is set, into the importer. Init comes before polling,
 * since it opens the database the rows go into.
 */
#include "extimport/ext_import_app.h"

#include <iostream>

#include "common/base/daily_restart.h"
#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/time_text.h"

namespace qms::extimport {

CExtImportApp::CExtImportApp()
    : start_time_(std::time(nullptr)),
      poller_(&log_, [this](const ExtRow& row, int lock) { OnRow(row, lock); }) {}

CExtImportApp::~CExtImportApp() {
  // Stopped first, so that no row callback runs into members being destroyed.
  poller_.Stop();
}

bool CExtImportApp::Init(std::string* missing_file) {
  log_.Open("extimport");
  log_.grade = 3;
  local_ = ReadLocalSettings();
  poller_.SetSettings(ReadOutsideSettings());
  if (!importer_.Open(local_.db_file, missing_file)) return false;
  importer_.PurgeEarlierDays(std::time(nullptr));
  return true;
}

void CExtImportApp::OnRow(const ExtRow& row, int lock_seconds) {
  // The job refers to row and lock_seconds of this call, so a forwarder must finish it before it
  // returns.
  auto job = [&] { importer_.Import(row, lock_seconds, std::time(nullptr)); };
  if (forwarder_) {
    forwarder_(job);
  } else {
    job();
  }
}

bool CExtImportApp::DailyRestartDue(bool headless, std::time_t now) {
  if (IsSameDay(start_time_, now)) return false;
  const qms::Outcome started = qms::StartRelaunch(qms::RunningProgramPath(), headless);
  if (started) {
    // Polling ends only once the relaunch has been started.
    poller_.Stop();
    return true;
  }
  // Ending now would stop the import until somebody starts it again: it goes on and tries again
  // at the next check, and says so once.
  if (!relaunch_failure_said_) {
    relaunch_failure_said_ = true;
    const std::string line = "每日重启未能进行，继续运行：" + started.reason();
    log_.Write(line, 1);
    std::cerr << "extimport: " << line << "\n";
  }
  return false;
}

qms::Outcome CExtImportApp::ApplySettings(const LocalSettings& local,
                                          const OutsideSettings& outside) {
  std::string unsaved;
  // Taken over before the writes, so the new values apply even when a file cannot be saved.
  poller_.SetSettings(outside);
  if (!WriteOutsideSettings(outside)) unsaved += MapPath(kOutsideFile);
  local_ = local;
  if (!WriteLocalSettings(local_)) unsaved += (unsaved.empty() ? "" : "、") + MapPath(kLocalFile);
  if (unsaved.empty()) return qms::Outcome::Ok();
  return qms::Outcome::Fail("无法写入 " + unsaved);
}

}  // namespace qms::extimport
