/*
 * Builds print jobs for the terminal and reads back what a recording library wrote about the calls
 * it got. OneLineTicket makes a layout that PrintJobText can wrap into a message;
 * WaitForPrintCalls then rereads the record file through ReadPrintCalls until enough calls are
 * there. The record file is the one link between the two halves.
 */
#include "printterm/test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/xml/dom_xml.h"

namespace qms::printterm::testing {

std::string FakeLibrary(const std::string& file_name) {
  const char* dir = std::getenv("FAKE_DEVPRINT_DIR");
  // The variable's value must end with a slash, since none is inserted before the file name.
  return std::string(dir != nullptr ? dir : "./") + file_name;
}

CPrintContent OneLineTicket(const std::string& text) {
  CPrintContent content;
  CPrintItem item;
  item.text = text;
  item.pos_x = 20;
  item.pos_y = 10;
  content.items.push_back(item);
  return content;
}

std::string PrintJobText(const std::string& address, const CPrintContent& content) {
  DomXml::CXmlDocument doc;
  DomXml::CXmlNode root = doc.CreateDocument("DataContent");
  root.SetAttr("content", "print_content");
  DomXml::CXmlNode err = root.AppendChild("err");
  err.SetText("0");
  err.SetAttr("msg", address);
  content.ToXml(root.AppendChild(CPrintContent::kElementName), nullptr);
  return root.GetXml();
}

std::vector<PrintCall> ReadPrintCalls(const std::string& record_file) {
  std::ifstream in(record_file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string bytes = all.str();
  std::vector<PrintCall> calls;
  std::size_t at = 0;
  // Each field is "text\tlength\t"; the length tells where the text ends even when it holds tabs.
  auto field = [&](std::string& out) {
    // Find the length field by scanning for "\t<digits>\t" after a text of that length.
    for (std::size_t probe = at; probe < bytes.size(); ++probe) {
      if (bytes[probe] != '\t') continue;
      std::size_t digits = probe + 1;
      std::size_t value = 0;
      while (digits < bytes.size() && bytes[digits] >= '0' && bytes[digits] <= '9') {
        value = value * 10 + static_cast<std::size_t>(bytes[digits] - '0');
        ++digits;
      }
      // A tab ends the text only when the number after it equals the distance from the field's
      // start. In "a\tb\t3\t" the tab at 1 has no digits after it and is passed over; the tab at 3
      // is followed by 3, so the text is "a\tb" and `at` moves to 6. An empty field is "\t0\t".
      if (digits > probe + 1 && digits < bytes.size() && bytes[digits] == '\t' &&
          value == probe - at) {
        out = bytes.substr(at, value);
        at = digits + 1;
        return true;
      }
    }
    return false;
  };
  while (at < bytes.size()) {
    PrintCall call;
    // A record still being written lacks its last length or tab, so it is left out here and picked
    // up whole by a later read.
    if (!field(call.printer) || !field(call.content) || !field(call.paper)) break;
    if (at < bytes.size() && bytes[at] == '\n') ++at;
    calls.push_back(call);
  }
  return calls;
}

std::vector<PrintCall> WaitForPrintCalls(const std::string& record_file, std::size_t count,
                                         std::chrono::milliseconds timeout, void (*spin)()) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<PrintCall> calls;
  while (true) {
    calls = ReadPrintCalls(record_file);
    // The file is read before the clock is checked, so even a zero timeout gives one reading.
    // After a timeout the result can hold fewer than `count` calls.
    if (calls.size() >= count || std::chrono::steady_clock::now() >= deadline) return calls;
    if (spin != nullptr) spin();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qms::printterm::testing
