// CPrintEntry: the printing entry "t_print_it" of the library "devprint.dll" (libdevprint.so beside
// the program), looked up once. A missing library or entry is logged at level 1 and written to
// stderr; jobs are then dropped. The library stays loaded while the object lives.
// Print may be called from any thread (the terminal calls it on its window thread only).
#pragma once

#include <string>
#include <string_view>

#include "common/base/outcome.h"
#include "common/msg/print_content.h"
#include "plugins/dev_plugin.h"
#include "plugins/plugin_library.h"

class CWlLog;

// A print job as it arrived: the address of the terminal meant to print it and its layout, if it
// carried one.
struct CPrintJob {
  std::string address;
  bool has_content = false;
  CPrintContent content;
};

class CPrintEntry {
 public:
  static constexpr std::string_view kLibraryName = "devprint.dll";
  static constexpr const char* kEntryName = "t_print_it";

  // Loads the library (a name with a "/" is used as a path). Fails, saying which, when the
  // library or its entry is missing; loaded() keeps that outcome.
  qms::Outcome Load(std::string_view library, CWlLog* log);
  bool available() const { return entry_ != nullptr; }
  const qms::Outcome& loaded() const { return loaded_; }

  // Calls the entry; false when there is none. *result, when given, is what the entry returned
  // (0 when the document was printed or queued).
  bool Print(const std::string& printer, const std::string& content, const std::string& paper,
             int* result = nullptr);

  // Prints a job on `printer` (paper: empty) when it carries a layout and is addressed, byte for
  // byte, to `local_address`; true when the entry was called.
  bool PrintJob(const CPrintJob& job, const std::string& local_address, const std::string& printer);

 private:
  PluginLibrary library_;
  PrintItFn entry_ = nullptr;
  qms::Outcome loaded_ = qms::Outcome::Fail("打印库尚未加载");
};
