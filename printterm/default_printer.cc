/*
 * Asks CUPS for its default destination by passing no name, and copies that name out before the
 * record is freed; without one, CUPS's own error text, if any, is added to the reason.
 */
#include "printterm/default_printer.h"

#include <cups/cups.h>

qms::Result<std::string> FindDefaultPrinter() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (dest == nullptr) {
    const char* reason = cupsLastErrorString();
    std::string why = "系统中没有缺省打印机";
    if (reason != nullptr && *reason != '\0')
      why += std::string("（打印系统 CUPS：") + reason + "）";
    return qms::Outcome::Fail(std::move(why));
  }
  std::string name = dest->name;
  cupsFreeDests(1, dest);
  return name;
}
