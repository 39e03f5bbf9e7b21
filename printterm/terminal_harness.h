// Test and benchmark support: a real printterm process on a private program directory, with the
// real printing library beside it and its printer set to a PDF file, connected to a queue server;
// and a queue server whose queue A prints a ticket with the number, the queue name and the time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/testing/child_process.h"
#include "common/testing/temp_dir.h"

namespace qms::printterm::testing {

class TestTerminal {
 public:
  // servers: the "/Servers" text. The printer is file:<temp>/ticket.pdf.
  explicit TestTerminal(const std::string& servers, bool auto_hide = false);
  ~TestTerminal();

  // Starts printterm (with the design file as its argument when one is given); false when the
  // process cannot be started.
  bool Start(const std::string& design_file = {});
  // Whether the process still runs.
  bool Running();
  // Waits until the terminal's log says it is connected to a server.
  bool WaitConnected(std::chrono::milliseconds timeout);
  // Waits until the log holds the text.
  bool WaitLog(std::string_view text, std::chrono::milliseconds timeout);
  const std::string& program_dir() const { return program_dir_; }
  std::string LogText() const;
  const std::string& pdf_path() const { return pdf_; }
  // The inode of the PDF (0 while there is none): it changes with every ticket, since each one is
  // written aside and renamed into place.
  ino_t PdfIdentity() const;
  // Waits until the PDF's identity differs from `before`.
  bool WaitNewPdf(ino_t before, std::chrono::milliseconds timeout) const;

 private:
  qms::testing::TempDir dir_;
  std::string program_dir_;
  std::string pdf_;
  std::unique_ptr<qms::testing::ChildProcess> process_;
};

// The layout of queue A used with TestTerminal: "%ClientNumber%", "%CategoryShowName%" and the
// date and time, on three lines.
std::string TicketLayout();

// The text of a PDF file (pdftotext), empty when it cannot be read.
std::string PdfText(const std::string& path);

}  // namespace qms::printterm::testing
