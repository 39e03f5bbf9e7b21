// The whole road of a ticket: a queue server, a print terminal connected to its print port with
// the real printing library and a PDF printer, and a ticket requested from this machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "common/db/ado_database.h"
#include "printterm/terminal_harness.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using namespace std::chrono_literals;
using qms::printterm::testing::PdfText;
using qms::printterm::testing::TestTerminal;
using qms::printterm::testing::TicketLayout;
using qms::testing::NextOfKind;
using qms::testing::SendCommand;
using qms::testing::TestServer;

// Uses local time, in the same "hour:minute" form that the ticket layout prints, so the result can
// be searched for in the PDF text.
std::string HourMinute(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

TEST(PrintTermEndToEnd, ATicketAskedForFromThisMachineComesOutAsAPdf) {
  TestServer server;
  server.Seed();
  EXPECT_TRUE(server.db().Execute("update category_msg set queue_print_msg=? where queue_id='A'",
                                  {TicketLayout()}));
  ASSERT_TRUE(server.Start());

  // Hidden half a second after it opens, it keeps connecting and printing.
  TestTerminal terminal("127.0.0.1:" + std::to_string(server.port("port_print")), true);
  ASSERT_TRUE(terminal.Start());
  ASSERT_TRUE(terminal.WaitConnected(15s)) << terminal.LogText();
  ASSERT_TRUE(terminal.Running());

  // A ticket-issuing program, on the outside programs' port; it is sent the ticket too.
  std::unique_ptr<CNetSock> kiosk = server.Connect("port_3pary");
  ASSERT_TRUE(kiosk);
  const std::time_t asked = std::time(nullptr);
  ASSERT_TRUE(SendCommand(*kiosk, "Add_client", "A", "", "王小明"));
  ASSERT_NE(NextOfKind(*kiosk, "print_content"), "");
  ASSERT_TRUE(terminal.WaitNewPdf(0, 10s)) << terminal.LogText();

  const std::string text = PdfText(terminal.pdf_path());
  EXPECT_NE(text.find("A001"), std::string::npos) << text;
  EXPECT_NE(text.find("内科"), std::string::npos) << text;
  const std::string now = HourMinute(std::time(nullptr));
  EXPECT_TRUE(text.find(HourMinute(asked)) != std::string::npos ||
              text.find(now) != std::string::npos)
      << text;
  char date[16];
  std::tm local{};
  localtime_r(&asked, &local);
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  EXPECT_NE(text.find(date), std::string::npos) << text;
  EXPECT_EQ(text.find('%'), std::string::npos) << text;  // every placeholder filled
}

TEST(PrintTermEndToEnd, StartedWithAHandOverFileTheDesignerPrintsNoTicketBesideTheTerminal) {
  TestServer server;
  server.Seed();
  EXPECT_TRUE(server.db().Execute("update category_msg set queue_print_msg=? where queue_id='A'",
                                  {TicketLayout()}));
  ASSERT_TRUE(server.Start());
  const std::string servers = "127.0.0.1:" + std::to_string(server.port("port_print"));

  // The designer first, as catsetup starts it with the queue's layout, then the terminal: by the
  // time the terminal is connected the designer has had its chance to connect too.
  TestTerminal designer(servers, true);
  const std::string handover = designer.program_dir() + "aaa.print";
  {
    std::FILE* f = std::fopen(handover.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(TicketLayout().c_str(), f);
    std::fclose(f);
  }
  ASSERT_TRUE(designer.Start(handover));
  ASSERT_TRUE(designer.WaitLog("以设计方式启动", 15s)) << designer.LogText();
  TestTerminal terminal(servers);
  ASSERT_TRUE(terminal.Start());
  ASSERT_TRUE(terminal.WaitConnected(15s)) << terminal.LogText();

  // A ticket-issuing program, on the outside programs' port; it is sent the ticket too.
  std::unique_ptr<CNetSock> kiosk = server.Connect("port_3pary");
  ASSERT_TRUE(kiosk);
  ASSERT_TRUE(SendCommand(*kiosk, "Add_client", "A", "", "王小明"));
  ASSERT_TRUE(terminal.WaitNewPdf(0, 10s)) << terminal.LogText();
  EXPECT_NE(PdfText(terminal.pdf_path()).find("A001"), std::string::npos);

  // The designer: still open, connected nowhere, no ticket.
  EXPECT_TRUE(designer.Running());
  EXPECT_EQ(designer.PdfIdentity(), 0u);
  EXPECT_EQ(designer.LogText().find("Connect to Server("), std::string::npos) << designer.LogText();
}

// Runs the program once per option, each time in a folder of its own so that the captured output
// cannot mix. The offscreen platform lets it run without a display.
TEST(PrintTermProgram, AnswersHelpAndVersion) {
  for (const char* option : {"--help", "--version"}) {
    qms::testing::TempDir dir;
    qms::testing::ChildProcess::Options options;
    options.stdout_file = dir.path() + "out.txt";
    options.env = {"QT_QPA_PLATFORM=offscreen"};
    qms::testing::ChildProcess program({PRINTTERM_BINARY_FOR_TEST, option}, options);
    EXPECT_EQ(program.Wait(10s), 0) << option;
    const std::string out = dir.ReadFile("out.txt");
    // The string_view makes this compare characters; two plain char pointers would compare
    // addresses. The version check fixes only the leading "0.", so later numbers may change.
    EXPECT_NE(out.find(std::string_view(option) == "--help" ? "Usage: printterm" : "printterm 0."),
              std::string::npos)
        << out;
  }
}

}  // namespace
