/*
 * Looks up the printing function in a plugin library and passes documents to it. Load must succeed
 * first; until then Print and PrintJob return false and nothing is printed.
 */
#include "printterm/print_entry.h"

#include <cstdio>

#include "common/base/wl_log.h"

qms::Outcome CPrintEntry::Load(std::string_view library, CWlLog* log) {
  // Cleared first so that a failed reload cannot leave a pointer from the earlier library.
  entry_ = nullptr;
  if (qms::Outcome opened = library_.Load(library); !opened) {
    loaded_ = qms::Outcome::Fail("打印库无法加载，票据不会打印：" + opened.reason());
  } else if ((entry_ = library_.Entry<PrintItFn>(kEntryName)) == nullptr) {
    loaded_ = qms::Outcome::Fail(std::string("打印库中没有入口 ") + kEntryName +
                                 "，票据不会打印：" + library_.file());
  } else {
    loaded_ = qms::Outcome::Ok();
    LogTo(log, "打印库已加载 " + library_.file(), 3);
    return loaded_;
  }
  LogTo(log, loaded_.reason(), 1);
  std::fprintf(stderr, "printterm: %s\n", loaded_.reason().c_str());
  return loaded_;
}

// The return value says only that the entry was called; the entry's own verdict is in *result,
// which stays untouched on false.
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
  // The empty check matters: without it a job with no address would match a terminal with no
  // address.
  if (!job.has_content || local_address.empty() || job.address != local_address) return false;
  std::string xml;
  if (!job.content.ToXml(xml, nullptr)) return false;
  return Print(printer, xml, "");
}
