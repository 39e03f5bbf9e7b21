/*
 * Passes a ticket layout to an external designer through a file and blocks until that program
 * ends, then takes whether the file still exists as the answer.
 */
#include "setup/catsetup/ticket_layout_handover.h"

#include <QProcess>
#include <QStringList>
#include <cstdio>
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
std::string DesignerPath() {
  return GetProgramDir() + "printterm";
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
  designer.start(QString::fromStdString(DesignerPath()), {QString::fromStdString(path)});
  const bool started = designer.waitForStarted(-1);
  if (started) {
    designer.waitForFinished(-1);
  } else {
    ShowMessage(std::string(kNoDesignerMessage) + DesignerPath());
  }

  // Also reached when the designer did not start. The file then still holds what was written
  // above, so reading it gives the same layout back, and it is removed as usual.
  std::ifstream in(path, std::ios::binary);
  if (!in) return started;  // cancelled: the designer deleted the file
  std::ostringstream bytes;
  bytes << in.rdbuf();
  in.close();
  // Drops the line breaks added for the file before the text is parsed again.
  std::string joined;
  for (char c : DecodeFileText(bytes.str())) {
    if (c != '\r' && c != '\n') joined += c;
  }
  content.Clear();
  content.FromXml(joined, nullptr);
  std::remove(path.c_str());
  return started;
}

}  // namespace qms::setup
