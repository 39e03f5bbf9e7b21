// The entry points of libdevprint.so over one CReceiptPrinter made when the library loads.
#include "plugins/printer/devprint.h"

#include <mutex>

#include "plugins/host_text.h"
#include "plugins/printer/receipt_printer.h"

#define DEVPRINT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

CReceiptPrinter& Printer() {
  static CReceiptPrinter printer(CReceiptPrinter::PrinterFromEnvironment());
  return printer;
}

// Made when the library loads, as the printer of the load time.
const bool kLoaded = (Printer(), true);

}  // namespace

DEVPRINT_EXPORT int init_dev(const char* descriptor, const char* form) {
  std::lock_guard guard(Lock());
  return Printer().InitDev(HostText(descriptor), HostText(form));
}

DEVPRINT_EXPORT int dev_oper(const char*, const char* print_content) {
  std::lock_guard guard(Lock());
  return Printer().DevOper(HostText(print_content));
}

DEVPRINT_EXPORT int get_dev_status(const char*, int* status) {
  std::lock_guard guard(Lock());
  return Printer().GetDevStatus(status);
}

DEVPRINT_EXPORT int t_print_it(const char* printer, const char* print_content, const char* paper) {
  std::lock_guard guard(Lock());
  return Printer().PrintIt(HostText(printer), HostText(print_content), HostText(paper));
}
