// What CUPS holds for a printer queue: its jobs' ids and states, so that the test print can say
// what CUPS answered rather than what the printing library returned (a document with nothing on
// it returns success although CUPS queued nothing). Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/base/outcome.h"

struct QueuedJob {
  int id = 0;
  std::string state;  // in Chinese: "等待打印", "正在打印", "已打印", ...
};

// Every job CUPS keeps for the queue (finished ones too), or why CUPS could not be asked.
qms::Result<std::vector<QueuedJob>> ListCupsJobs(const std::string& printer);

using CupsJobLister = std::function<qms::Result<std::vector<QueuedJob>>(const std::string&)>;
