// The import service's settings files and the texts built from them, all in the program
// directory: "lib\extimport.ini" (window: hide, start, queue database file), "lib\extdb.ini"
// (outside database: connection, query, interval, lock time) and "lib\ExtDBTime.ini" (the
// position: last index and pre-time). A missing file, a missing key or a broken line gives the
// defaults. Pure values and free functions, safe from any thread.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace qms::extimport {

inline constexpr const char* kLocalFile = "lib\\extimport.ini";
inline constexpr const char* kOutsideFile = "lib\\extdb.ini";
inline constexpr const char* kPositionFile = "lib\\ExtDBTime.ini";
inline constexpr const char* kDefaultDbFile = ".\\wlsoft_data.mdb";

struct LocalSettings {
  bool hide = false;
  bool start = false;
  // As written in the file; empty when the file names none.
  std::string db_file;
};

struct OutsideSettings {
  std::string connection;
  std::string query;
  int interval = 5;  // seconds between polls
  int lock = 0;      // seconds an imported visitor is locked, never negative
  // The wait between polls: the interval in milliseconds, at least one second (an absent key
  // reads as -1 and gives the default five seconds).
  int WaitMs() const;
};

struct Position {
  int last_index = 0;
  std::time_t pre_time = 0;
  // Whether the file was written today: only then does the last index carry over to a new run.
  bool written_today = false;
};

LocalSettings ReadLocalSettings();
bool WriteLocalSettings(const LocalSettings& s);
OutsideSettings ReadOutsideSettings();
bool WriteOutsideSettings(const OutsideSettings& s);
// The record of the file; pre-time today 00:00:00 and last index 0 when no line is taken.
Position ReadPosition(std::time_t now);
bool WritePosition(const Position& p);

// The file a "/DBFile" value names: ".\" below the program directory, "..\" below the directory
// above it (each further "..\" one level higher), anything else mapped as every path; "/" counts
// as "\".
std::string ResolveDbFile(std::string_view value, const std::string& program_dir);
// The form stored in the file: ".\rest" inside the program directory, "..\rest" inside the one
// above, any other path unchanged.
std::string StoreDbFile(std::string_view path, const std::string& program_dir);

// A connection text as the settings window shows it: every password value replaced by
// kSecretMask, the values kept apart in their order, so that no password is ever on the screen.
// (A text that cannot be taken apart so, one holding the mask itself, is shown as it is.)
inline constexpr std::string_view kSecretMask = "***";
struct MaskedConnection {
  std::string shown;
  std::vector<std::string> secrets;
};
MaskedConnection MaskConnection(std::string_view connection);
// The inverse: each kSecretMask of `shown`, in order, becomes the next secret (a mask beyond the
// secrets stays as typed).
std::string UnmaskConnection(std::string_view shown, const std::vector<std::string>& secrets);

// The query with "%year%", "%month%", "%day%" (of now), "%LastIndex%" and "%PreTime%" replaced.
// Only numbers and a fixed date form go in, so no value can change the statement.
std::string BuildQuery(std::string_view query, std::time_t now, int last_index,
                       std::time_t pre_time);

// "2024-03-05 09:07:03" or "2024,3,5,9,7,3" (also three-number dates); nullopt-like 0 on failure.
std::time_t ParseTimeValue(std::string_view text, int* numbers_read);

}  // namespace qms::extimport
