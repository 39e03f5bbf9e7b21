#include "extimport/ext_import_app.h"

#include "common/base/process_launch.h"
#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/time_text.h"

namespace qms::extimport {

CExtImportApp::CExtImportApp()
    : start_time_(std::time(nullptr)),
      poller_(&log_, [this](const ExtRow& row, int lock) { OnRow(row, lock); }) {}

CExtImportApp::~CExtImportApp() {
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
  auto job = [&] { importer_.Import(row, lock_seconds, std::time(nullptr)); };
  if (forwarder_) {
    forwarder_(job);
  } else {
    job();
  }
}

bool CExtImportApp::DailyRestartDue(bool headless, std::time_t now) {
  if (IsSameDay(start_time_, now)) return false;
  const std::string dir = GetProgramDir();
  std::string command = qms::QuoteCommandWord(dir + "extimport") + " /RT NoLoadData";
  if (headless) command += " --headless";
  poller_.Stop();
  qms::LaunchDetached({dir + "relaunch", command});
  return true;
}

qms::Outcome CExtImportApp::ApplySettings(const LocalSettings& local,
                                          const OutsideSettings& outside) {
  std::string unsaved;
  poller_.SetSettings(outside);
  if (!WriteOutsideSettings(outside)) unsaved += MapPath(kOutsideFile);
  local_ = local;
  if (!WriteLocalSettings(local_)) unsaved += (unsaved.empty() ? "" : "、") + MapPath(kLocalFile);
  if (unsaved.empty()) return qms::Outcome::Ok();
  return qms::Outcome::Fail("无法写入 " + unsaved);
}

}  // namespace qms::extimport
