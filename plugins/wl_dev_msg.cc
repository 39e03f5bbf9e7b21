/*
 * Reads and writes the device descriptor as XML and takes its serial address apart. Init and
 * to_str walk the same field table, so a child added there is both read and written. The address
 * methods split dev_addr anew at each call, so they follow direct changes to the public fields.
 */
#include "plugins/wl_dev_msg.h"

#include <cstdlib>
#include <vector>

#include "common/base/wl_log.h"
#include "common/xml/dom_xml.h"

namespace {

struct Field {
  const char* name;
  std::string CWlDevMsg::*member;
};

// The order here is the order of the children in the written XML.
constexpr Field kFields[] = {
    {"dev_id", &CWlDevMsg::dev_id},
    {"dev_type", &CWlDevMsg::dev_type},
    {"dev_host_addr", &CWlDevMsg::dev_host_addr},
    {"dev_addr_type", &CWlDevMsg::dev_addr_type},
    {"dev_addr", &CWlDevMsg::dev_addr},
    {"dev_model", &CWlDevMsg::dev_model},
};

// The comma-separated parts of a serial address, empty ones included.
std::vector<std::string> AddressParts(const std::string& addr) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = addr.find(',', start);
    // At the last part comma is npos, and substr cuts the huge length at the end of the text. An
    // empty address gives one empty part.
    parts.push_back(addr.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

}  // namespace

bool CWlDevMsg::Init(std::string_view text) {
  // Cleared first, so a failed Init on a reused object leaves it marked invalid.
  valid = false;
  try {
    DomXml::CXmlDocument doc;
    if (doc.LoadXml(text)) {
      DomXml::CXmlNode root = doc.GetRoot();
      for (const Field& f : kFields) this->*f.member = root.GetChild(f.name).GetText();
      valid = true;
      return true;
    }
  } catch (const std::exception&) {
  }
  // Reached both when the parser returns false and when it throws.
  LogTo(log, std::string("CWlDevMsg::Init: xml 解释发生错误：").append(text), 1);
  return false;
}

bool CWlDevMsg::to_str(std::string& out) const {
  try {
    DomXml::CXmlDocument doc;
    DomXml::CXmlNode root = doc.CreateDocument("dev");
    for (const Field& f : kFields) root.AppendChild(f.name).SetText(this->*f.member);
    out = root.GetXml();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int CWlDevMsg::Type() const {
  return std::atoi(dev_type.c_str());
}

bool CWlDevMsg::IsSerialAddressValid() const {
  // Example: "com3,9600,12" has three parts and passes, "com3,9600" has two and fails.
  return dev_addr_type == "1" && AddressParts(dev_addr).size() == 3;
}

int CWlDevMsg::SerialPort() const {
  if (!IsSerialAddressValid()) return -1;
  const std::string first = AddressParts(dev_addr)[0];
  if (first.empty()) return -1;
  const char last = first.back();
  // Example: "com3" gives 3, and "comx" gives -1 because its last character is not a digit.
  return last >= '0' && last <= '9' ? last - '0' : -1;
}

int CWlDevMsg::DeviceNumber() const {
  if (!IsSerialAddressValid()) return -1;
  // Index 2 exists because the check above demands three parts. atoi turns a part that does not
  // start with a number into 0.
  return std::atoi(AddressParts(dev_addr)[2].c_str());
}
