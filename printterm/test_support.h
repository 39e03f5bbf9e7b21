// Test support for the print terminal: print-job messages as a queue server sends them, and the
// calls recorded by the stand-in printing library (fake_devprint.cc).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/msg/print_content.h"

namespace qms::printterm::testing {

// A one-item layout holding `text` at (20, 10).
CPrintContent OneLineTicket(const std::string& text);

// The text of a "print_content" data message addressed to `address` carrying `content`.
std::string PrintJobText(const std::string& address, const CPrintContent& content);

// The full name of a stand-in library built beside the tests (FAKE_DEVPRINT_DIR).
std::string FakeLibrary(const std::string& file_name);

// One call of t_print_it.
struct PrintCall {
  std::string printer, content, paper;
};

// The calls recorded so far in the file (none when it is missing).
std::vector<PrintCall> ReadPrintCalls(const std::string& record_file);

// Waits until at least `count` calls are recorded, running `spin` (e.g. the Qt event loop) while
// waiting; returns what was recorded then.
std::vector<PrintCall> WaitForPrintCalls(const std::string& record_file, std::size_t count,
                                         std::chrono::milliseconds timeout,
                                         void (*spin)() = nullptr);

}  // namespace qms::printterm::testing
