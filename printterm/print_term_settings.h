// CPrintTermSettings: the print terminal's settings, the one "/Data PrintTerm" record of
// "Lib\Print_Term.ini", and the server list made from its servers text.
// Plain values; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CPrintTermSettings {
  static constexpr std::string_view kFileName = "Lib\\Print_Term.ini";

  std::string servers;       // "host:port;host:port"
  std::string printer_name;  // empty: the default printer
  int32_t port = 0;          // listening port; 0: none
  int32_t auto_start = 0;    // stored and written back only
  int32_t auto_hide = 0;     // non-zero: hide half a second after opening

  // Reads the file; a missing file or a file without the record leaves the defaults. An absent
  // numeric key reads as -1.
  static CPrintTermSettings Load(std::string_view file_name = kFileName);
  // Replaces the file with the one record line (GBK, CR LF). False when it cannot be written.
  bool Save(std::string_view file_name = kFileName) const;
  // The record line without its line end.
  std::string ToLine() const;
};

struct CServerAddress {
  std::string host;
  int32_t port = 0;
  bool operator==(const CServerAddress&) const = default;
};

// Splits "h1:p1;h2:p2" at ";" (blanks stripped, empty pieces dropped) and each piece at ":"; a
// piece of exactly two parts is an entry (port converted like atoi), others are ignored.
std::vector<CServerAddress> ParseServerList(std::string_view servers);
