/*
 * Copies the jobs CUPS reports for one queue into plain values with Chinese state names, or
 * returns CUPS's error text as the failure.
 */
#include "printterm/cups_jobs.h"

#include <cups/cups.h>

namespace {

std::string StateName(ipp_jstate_t state) {
  switch (state) {
    case IPP_JSTATE_PENDING:
      return "等待打印";
    case IPP_JSTATE_HELD:
      return "暂停";
    case IPP_JSTATE_PROCESSING:
      return "正在打印";
    case IPP_JSTATE_STOPPED:
      return "已停止";
    case IPP_JSTATE_CANCELED:
      return "已取消";
    case IPP_JSTATE_ABORTED:
      return "已中止";
    case IPP_JSTATE_COMPLETED:
      return "已打印";
  }
  // Reached for a number outside the enum, which is shown as it is.
  return "状态 " + std::to_string(static_cast<int>(state));
}

}  // namespace

qms::Result<std::vector<QueuedJob>> ListCupsJobs(const std::string& printer) {
  cups_job_t* jobs = nullptr;
  // The 0 asks for the jobs of all users, not just the caller's. An empty queue gives count 0,
  // which is a success with an empty list; a negative count is the failure.
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.c_str(), 0, CUPS_WHICHJOBS_ALL);
  if (count < 0) {
    const char* reason = cupsLastErrorString();
    return qms::Outcome::Fail(
        std::string("无法向 CUPS 查询作业") +
        (reason != nullptr && *reason != '\0' ? std::string("：") + reason : std::string()));
  }
  std::vector<QueuedJob> list;
  for (int i = 0; i < count; ++i) list.push_back({jobs[i].id, StateName(jobs[i].state)});
  cupsFreeJobs(count, jobs);
  return list;
}
