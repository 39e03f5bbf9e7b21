// A stand-in for the layout designer in tests: records its arguments into the file named by
// FAKE_DESIGNER_RECORD, then either deletes the exchange file (FAKE_DESIGNER_MODE=cancel) or
// adds a text item "设计过" to the layout in it and writes it back (confirm).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/base/text_codec.h"
#include "common/msg/print_content.h"

int main(int argc, char** argv) {
  if (const char* record = std::getenv("FAKE_DESIGNER_RECORD")) {
    std::ofstream out(record);
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  }
  if (argc != 2) return 2;
  const char* mode = std::getenv("FAKE_DESIGNER_MODE");
  if (mode != nullptr && std::string(mode) == "cancel") return std::remove(argv[1]) == 0 ? 0 : 1;
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  in.close();
  CPrintContent content;
  content.FromXml(qms::DecodeFileText(bytes.str()), nullptr);
  CPrintItem item;
  item.text = "设计过";
  content.items.push_back(item);
  std::string xml;
  content.ToXml(xml, nullptr);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << qms::Utf8ToGbk(xml);
  return 0;
}
