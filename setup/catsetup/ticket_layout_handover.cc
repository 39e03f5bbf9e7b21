/*
 * Passes a ticket layout to a separate program through one fixed file and takes the result back
 * from it. DesignTicketLayout writes the layout as XML, blocks until the program ends, and judges
 * the outcome by whether the file still exists, not by the exit code. If no program starts, the
 * file is still the one just written, so reading it back yields the same layout and the result is
 * false.
 */
#include "setup/catsetup/ticket_layout_handover.h"

#include <QProcess>
#include <QStringList>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/text_codec.h"
#include "setup/frame/setup_frame.h"

namespace qms::setup {

std::string ExchangeFilePath() {
  return GetProgramDir() + "aaa.print";
}
std::vector<std::string> DesignerCandidates() {
  std::vector<std::string> places{GetProgramDir() + "printterm"};
  std::error_code ec;
  // A failed link read leaves only the first place; an equal second place is dropped, so the
  // message does not name it twice.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::string beside = self.parent_path().string() + "/printterm";
    if (beside != places.front()) places.push_back(beside);
  }
  return places;
}

std::string DesignerPath() {
  std::error_code ec;
  for (const std::string& place : DesignerCandidates()) {
    if (std::filesystem::exists(place, ec)) return place;
  }
  return {};
}

bool DesignTicketLayout(CPrintContent& content) {
  const std::string path = ExchangeFilePath();
  std::string xml;
  content.ToXml(xml, nullptr);
  std::string text;  // line breaks as CR LF
  for (char c : xml) {
    if (c == '\n') text += '\r';
    text += c;
  }
  WriteParamFile(path, text);

  QProcess designer;
  designer.setProcessChannelMode(QProcess::ForwardedChannels);
  const std::string program = DesignerPath();
  bool started = false;
  if (!program.empty()) {
    designer.start(QString::fromStdString(program), {QString::fromStdString(path)});
    // No time limit: this returns false only when the start itself fails.
    started = designer.waitForStarted(-1);
  }
  if (started) {
    designer.waitForFinished(-1);
  } else {
    std::string places;
    for (const std::string& place : DesignerCandidates()) {
      places += (places.empty() ? "" : " 或 ") + place;
    }
    ShowMessage(std::string(kNoDesignerMessage) + places);
  }

  std::ifstream in(path, std::ios::binary);
  if (!in) return started;  // cancelled: the designer deleted the file
  std::ostringstream bytes;
  bytes << in.rdbuf();
  in.close();
  std::string joined;
  // Undoes the line breaks added for the file and drops those of the XML too: "a\r\nb" becomes
  // "ab".
  for (char c : DecodeFileText(bytes.str())) {
    if (c != '\r' && c != '\n') joined += c;
  }
  content.Clear();
  content.FromXml(joined, nullptr);
  std::remove(path.c_str());
  return started;
}

}  // namespace qms::setup
