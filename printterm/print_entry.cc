#include "printterm/print_entry.h"

#include <cstdio>

#include "common/base/wl_log.h"

bool CPrintEntry::Load(std::string_view library, CWlLog* log) {
  entry_ = nullptr;
  if (!library_.Load(library)) {
    error_ = "打印库无法加载，票据不会打印：" + library_.error();
  } else if ((entry_ = library_.Entry<PrintItFn>(kEntryName)) == nullptr) {
    error_ = std::string("打印库中没有入口 ") + kEntryName + "，票据不会打印：" + library_.file();
  } else {
    error_.clear();
    LogTo(log, "打印库已加载 " + library_.file(), 3);
    return true;
  }
  LogTo(log, error_, 1);
  std::fprintf(stderr, "printterm: %s\n", error_.c_str());
  return false;
}

bool CPrintEntry::Print(const std::string& printer, const std::string& content,
                        const std::string& paper, int* result) {
  if (entry_ == nullptr) return false;
  const int rc = entry_(printer.c_str(), content.c_str(), paper.c_str());
  if (result != nullptr) *result = rc;
  return true;
}

bool CPrintEntry::PrintJob(const CPrintJob& job, const std::string& local_address,
                           const std::string& printer) {
  if (entry_ == nullptr) return false;
  if (!job.has_content || local_address.empty() || job.address != local_address) return false;
  std::string xml;
  if (!job.content.ToXml(xml, nullptr)) return false;
  return Print(printer, xml, "");
}
