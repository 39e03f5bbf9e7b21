/*
 * Converts the terminal's settings between a struct and one parameter line, and turns the servers
 * text into address entries. ToLine writes the keys that Load looks up, so a key renamed in one
 * has to be renamed in the other or its value is lost on the next read.
 */
#include "printterm/print_term_settings.h"

#include <filesystem>
#include <system_error>

#include "common/base/param_string.h"
#include "common/base/program_paths.h"
#include "common/base/settings_file.h"

CPrintTermSettings CPrintTermSettings::Load(std::string_view file_name) {
  CPrintTermSettings settings;
  // The callback assigns all five fields for a matching record, so a key absent there overwrites
  // the default too. If it runs for several such records, the last one wins.
  ReadParamFile(file_name, [&](const std::string& type, const std::string& line) {
    if (type != "PrintTerm") return;
    settings.servers = GetParamText(line, "/Servers");
    settings.printer_name = GetParamText(line, "/PrintName");
    settings.port = GetParamNumber(line, "/Port ");
    settings.auto_start = GetParamNumber(line, "/AutoStart ");
    settings.auto_hide = GetParamNumber(line, "/AutoHide ");
  });
  return settings;
}

std::string CPrintTermSettings::ToLine() const {
  // Values are escaped so that a "/" in a printer name ("file:/tmp/t.pdf") reads back whole.
  return "/Data PrintTerm/Servers " + EscapeParamValue(servers) + "/PrintName " +
         EscapeParamValue(printer_name) + "/Port " + std::to_string(port) + "/AutoStart " +
         std::to_string(auto_start) + "/AutoHide " + std::to_string(auto_hide);
}

bool CPrintTermSettings::Save(std::string_view file_name) const {
  // A first save on a new machine makes the settings folder.
  const std::string path = qms::MapPath(file_name);
  // A bare file name, or one directly under "/", has no folder to create. A folder error is
  // dropped because the write below then fails and decides the result.
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::error_code ignored;
    std::filesystem::create_directories(path.substr(0, slash), ignored);
  }
  return WriteParamFile(file_name, ToLine() + "\r\n");
}

std::vector<CServerAddress> ParseServerList(std::string_view servers) {
  std::vector<CServerAddress> entries;
  std::vector<std::string> pieces;
  SplitText(servers, ";", false, pieces);
  for (const std::string& piece : pieces) {
    std::vector<std::string> parts;
    SplitText(piece, ":", false, parts);
    if (parts.size() != 2) continue;
    entries.push_back({parts[0], qms::AtoiLow32(parts[1])});
  }
  return entries;
}
