#include "extimport/ext_poller.h"

#include <chrono>
#include <cstdio>

#include "common/base/time_text.h"
#include "common/base/wl_log.h"
#include "common/db/connection_string.h"

namespace qms::extimport {
namespace {

// A connection of its own to the outside database, or why it cannot be opened.
Result<std::unique_ptr<db::Backend>> OpenOutside(const std::string& connection) {
  if (connection.empty()) return Outcome::Fail("连接字符串为空");
  const Result<db::ConnectionSpec> target = db::ParseConnectionString(connection, "", "");
  if (!target) return target.outcome();
  std::unique_ptr<db::Backend> backend;
  if (const CDbStatus opened = db::OpenBackend(target.value(), &backend); !opened) {
    return Outcome::Fail(opened.message());
  }
  return backend;
}

}  // namespace

CExtDbPoller::CExtDbPoller(CWlLog* log, RowHandler handler)
    : log_(log), handler_(std::move(handler)) {}

// Destroying a joinable std::thread ends the process, so the thread is joined here first.
CExtDbPoller::~CExtDbPoller() {
  Stop();
}

void CExtDbPoller::SetSettings(const OutsideSettings& s) {
  std::lock_guard lock(settings_mutex_);
  settings_ = s;
}

OutsideSettings CExtDbPoller::settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

bool CExtDbPoller::Start() {
  if (thread_.joinable()) return true;
  const OutsideSettings s = settings();
  if (s.connection.empty() || s.query.empty()) return false;
  {
    std::lock_guard lock(stop_mutex_);
    // Cleared before the thread exists; a flag left from an earlier Stop would end the new loop at
    // its first wait.
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void CExtDbPoller::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(stop_mutex_);
    // Set under the mutex so that the change cannot fall between the waiter's check of the flag
    // and its sleep, which would lose the wake-up.
    stop_ = true;
  }
  stop_cv_.notify_all();
  thread_.join();
}

void CExtDbPoller::LoadPosition(std::time_t now) {
  const Position p = ReadPosition(now);
  pre_time_ = p.pre_time;
  last_index_ = p.written_today ? p.last_index : 0;
}

qms::Outcome CExtDbPoller::Connect(const std::string& connection) {
  if (outside_ != nullptr) return qms::Outcome::Ok();
  qms::Result<std::unique_ptr<qms::db::Backend>> opened = OpenOutside(connection);
  if (!opened) return opened.outcome();
  outside_ = std::move(opened.value());
  return qms::Outcome::Ok();
}

qms::Outcome CExtDbPoller::TestConnection() const {
  // A connection of its own, opened and closed here: the polling thread's stays untouched.
  return OpenOutside(settings().connection).outcome();
}

int CExtDbPoller::PollOnce() {
  const OutsideSettings s = settings();  // one copy for the whole poll
  if (outside_ == nullptr) {
    if (qms::Outcome connected = Connect(s.connection); !connected) {
      const std::string& reason = connected.reason();
      if (!connect_failure_logged_ && log_ != nullptr) {
        log_->Write("外部数据库连接失败: " + reason + " 连接串：" +
                        qms::db::RedactConnectionString(s.connection),
                    1);
      }
      connect_failure_logged_ = true;
      Status(false, "外部数据库连接失败：" + reason + "。每次刷新时重试。");
    } else {
      connect_failure_logged_ = false;
      if (log_ != nullptr) log_->Write("外部数据库连接成功", 2);
      Status(true, "外部数据库已连接");
    }
    return last_index_;
  }
  const std::string query = BuildQuery(s.query, std::time(nullptr), last_index_, pre_time_);
  qms::db::Rows rows;
  // The administrator's text runs as written: not translated, no parameters.
  if (!outside_->Run(query, {}, &rows, nullptr)) {
    if (log_ != nullptr) {
      log_->Write(
          "外部数据查询失败, 连接已关闭: " + outside_->error().description() + " sql=" + query, 1);
    }
    Status(false, "查询失败：" + outside_->error().description() +
                      "。请检查选择语句(SQL)；下次刷新时重试。");
    outside_.reset();
    return last_index_;
  }
  std::string missing;
  for (const auto& values : rows.values) {
    MapRow(s.query, rows.columns, values, &row_, &missing);
    if (row_.has_pre_time) pre_time_ = row_.pre_time;
    handler_(row_, s.lock);
    last_index_ = row_.index;
    WritePosition({last_index_, pre_time_, true});
  }
  if (!missing.empty() && log_ != nullptr) {
    log_->Write("查询结果缺少列: " + missing, 1);
  }
  Status(true, "查询完成，得到 " + std::to_string(rows.values.size()) + " 行");
  return last_index_;
}

void CExtDbPoller::Status(bool ok, const std::string& text) {
  if (!status_) return;
  const std::tm t = qms::LocalTime(std::time(nullptr));
  char at[16];
  std::snprintf(at, sizeof at, "%02d:%02d:%02d ", t.tm_hour, t.tm_min, t.tm_sec);
  status_(ok, at + text);
}

void CExtDbPoller::Run() {
  LoadPosition(std::time(nullptr));
  // Read once per run, so a changed interval takes effect at the next Start.
  const int wait_ms = settings().WaitMs();
  for (;;) {
    PollOnce();
    std::unique_lock lock(stop_mutex_);
    if (stop_cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return stop_; })) {
      break;
    }
    // Released before polling, so that Stop can set the flag while a slow query runs.
    lock.unlock();
    // Not connected: connect now, and poll right after.
    if (!connected()) PollOnce();
  }
  outside_.reset();
}

}  // namespace qms::extimport
