#include "plugins/printer/receipt_printer.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/base/program_paths.h"
#include "common/base/text_codec.h"
#include "common/testing/child_process.h"
#include "common/testing/qr_decode.h"
#include "common/testing/temp_dir.h"
#include "plugins/dev_plugin.h"
#include "plugins/plugin_library.h"
#include "plugins/printer/dev_log.h"
#include "plugins/printer/devprint.h"

namespace {

using qms::testing::ChildProcess;

// Passes every descriptor check. InitDev reads dev_type, dev_addr_type and dev_addr; the other
// elements show that extra ones do no harm.
constexpr const char* kDescriptor =
    "<dev><dev_id>1</dev_id><dev_type>6</dev_type><dev_host_addr>h</dev_host_addr>"
    "<dev_addr_type>0</dev_addr_type><dev_addr>LPT1</dev_addr><dev_model>m</dev_model></dev>";
// Fifteen fields: three distances, three texts, eight styles and the closing text. The failing
// forms below change or leave out parts of this one.
constexpr const char* kForm = "5|5|0|a|b|c|1,2|1,2|1,2|1,2|1,2|1,2|1,2|1,2|end";

// A file that cannot be opened reads as an empty text, so a log that does not exist yet has size
// 0.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Each test has its own program folder, drive root, CUPS server (a socket nobody listens on, so
// CUPS lookups fail at once) and output folder.
class ReceiptPrinterTest : public ::testing::Test {
 protected:
  ReceiptPrinterTest() {
    env_.dir().MakeDir("out");
    // The variable must be set before the server is reset, so that the next CUPS call picks up
    // this value.
    setenv("CUPS_SERVER", (env_.dir().path() + "no-cups.sock").c_str(), 1);
    cupsSetServer(nullptr);  // forget a server this thread used before
  }
  ~ReceiptPrinterTest() override {
    // Drops the per-thread server name together with the variable, so later tests do not inherit a
    // socket in a removed folder.
    cupsSetServer(nullptr);
    unsetenv("CUPS_SERVER");
  }

  std::string Out(const std::string& name) const { return env_.dir().path() + "out/" + name; }
  std::string Log(std::string_view name) const {
    // The log's file name depends on the date, so the path is worked out on each call.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return ReadAll(DevLogPath(name, local));
  }
  // The PDF's text through pdftotext (an empty text when the tool fails).
  std::string PdfText(const std::string& pdf, const char* tool = "/usr/bin/pdftotext") const {
    // Every call writes to the same name. The text is read only after the tool exits with 0, so a
    // failed conversion does not return the text of an earlier PDF.
    const std::string out = Out("pdf.txt");
    ChildProcess child({tool, pdf, out}, ChildProcess::Options{});
    auto code = child.Wait(std::chrono::seconds(30));
    if (!code || *code != 0) return {};
    return ReadAll(out);
  }
  std::string PdfInfo(const std::string& pdf) const {
    ChildProcess::Options o;
    // pdfinfo writes to standard output, which is therefore sent to a file that can be read back.
    o.stdout_file = Out("pdfinfo.txt");
    ChildProcess child({"/usr/bin/pdfinfo", pdf}, o);
    auto code = child.Wait(std::chrono::seconds(30));
    if (!code || *code != 0) return {};
    return ReadAll(o.stdout_file);
  }

  qms::testing::ProgramEnv env_;
};

// Each failing form breaks one rule and expects the log line of that rule, which shows that the
// checks stop at the right field. The log line is needed because these failures all return 4.
TEST_F(ReceiptPrinterTest, FormChecks) {
  struct Case {
    const char* form;
    int result;
    const char* line;  // expected in the step log ("" when the checks pass)
  };
  const Case cases[] = {
      {kForm, 0, "9****************"},
      {"100|5|0|a|b|c|1,2|1,2|1,2|1,2|1,2|1,2|1,2|1,2|end", 4,
       "Extract topdistance configuration info from prt_cfg failed!"},
      {"-1|5|0|a|b|c|1,2|1,2|1,2|1,2|1,2|1,2|1,2|1,2|end", 4,
       "Extract topdistance configuration info from prt_cfg failed!"},
      {"5|100|0|a|b|c|1,2|1,2|1,2|1,2|1,2|1,2|1,2|1,2|end", 4,
       "Extract bottomdistance  configuration info from prt_cfg  failed!"},
      {"5|5|-3|a|b|c|1,2|1,2|1,2|1,2|1,2|1,2|1,2|1,2|end", 4,
       "Extract  leftdistance  configuration info  from prt_cfg  failed!"},
      {"5|5|0|a|b|c|x,0,y|1,2|1,2|1,2|1,2|1,2|1,2|1,2|end", 4,
       "Extract printstyle1 configuration info  from prt_cfg  failed!"},
      {"5|5|0|a|b|c|1,2|x,0,y|1,2|1,2|1,2|1,2|1,2|1,2|end", 4,
       "Extract printstyle2 configuration info  from prt_cfg  failed!"},
      {"5|5|0|a|b|c|1,2|1,2|x,100,y|1,2|1,2|1,2|1,2|1,2|end", 4,
       "Extract printstyle3 configuration info  from prt_cfg  failed!"},
      {"5|5|0|a|b|c|1,2|1,2|1,2|1,2|1,2|1,2|1,2|x,100,y|end", 4,
       "Extract printstyle4 configuration info  from prt_cfg  failed!"},
      // Styles 5 to 8 accept 0; styles 1 to 4 accept 1..99 with three parts.
      {"5|5|0|a|b|c|x,1,y|x,99,y|1,2|1,2|x,0,y|x,0,y|x,0,y|x,0,y|end", 0, "9****************"},
      {"5|5|0|a|b|c|nocomma|1,2|1,2|1,2|1,2|1,2|1,2|1,2|end", 4,
       "Extract printstyle1 configuration info  from prt_cfg  failed!"},
      {"5|5|0", 4, "Extract printstyle1 configuration info  from prt_cfg  failed!"},
      {"", 4, "Extract printstyle1 configuration info  from prt_cfg  failed!"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    // Every case gets a fresh printer, since one that is initialised would return 0 without
    // looking at the form.
    CReceiptPrinter printer("file:" + Out("ticket" + std::to_string(n++) + ".pdf"));
    const std::size_t before = Log("ReceiptPrint").size();
    EXPECT_EQ(printer.InitDev(kDescriptor, c.form), c.result);
    // Cuts off what earlier cases logged, so a matching line must come from this call.
    const std::string log = Log("ReceiptPrint").substr(before);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // The form is logged before it is checked, so this line appears for failing forms too.
    EXPECT_NE(log.find(std::string("intit form=")), std::string::npos);
    EXPECT_EQ(printer.initialised(), c.result == 0);
  }
}

// The form is valid throughout, so every failure here comes from the descriptor. A missing or
// empty dev_type gives 5, and the other faults give 4.
TEST_F(ReceiptPrinterTest, DescriptorValuesAreFoundByTextSearch) {
  struct Case {
    std::string descriptor;
    int result;
    const char* line;
  };
  const Case cases[] = {
      {kDescriptor, 0, "OpenPrint  succeed!"},
      // Not XML at all, but the markers are there.
      {"  junk <dev_type>6</dev_type> <dev_addr_type>1</dev_addr_type><dev_addr>x</dev_addr> ", 0,
       "OpenPrint  succeed!"},
      {"<dev><dev_type>5</dev_type><dev_addr_type>0</dev_addr_type><dev_addr>x</dev_addr></dev>", 4,
       "OpenPrint  failed!,Dev_type is't 6!"},
      {"<dev><dev_addr_type>0</dev_addr_type><dev_addr>x</dev_addr></dev>", 5,
       "OpenPrint  failed!,Dev_type==NULL"},
      {"<dev><dev_type></dev_type></dev>", 5, "OpenPrint  failed!,Dev_type==NULL"},
      {"<dev><dev_type>6</dev_type><dev_addr>x</dev_addr></dev>", 4,
       "Extract device configuration info  from dev  failed!Dev_addr_type==NULL"},
      {"<dev><dev_type>6</dev_type><dev_addr_type>0</dev_addr_type></dev>", 4,
       "Extract device configuration info  from dev  failed!Dev_addr"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptor);
    CReceiptPrinter printer("file:" + Out("d" + std::to_string(n++) + ".pdf"));
    const std::size_t before = Log("ReceiptPrint").size();
    EXPECT_EQ(printer.InitDev(c.descriptor, kForm), c.result);
    EXPECT_NE(Log("ReceiptPrint").substr(before).find(c.line), std::string::npos);
  }
  std::string value;
  // The descriptor has dev_addr_type ahead of dev_addr, so this also shows that a longer name with
  // the same start is not taken for the one asked for.
  EXPECT_TRUE(CReceiptPrinter::FindValue(kDescriptor, "dev_addr", value));
  EXPECT_EQ(value, "LPT1");
}

// Follows the greeting from the layout numbers to the PDF: 13 double-byte characters make 26
// bytes, which do not fit the 16 bytes of a line with the default right edge of 300.
TEST_F(ReceiptPrinterTest, GreetingIsPrintedAndWrappedWithinTheEdges) {
  const std::string pdf = Out("greeting.pdf");
  CReceiptPrinter printer("file:" + pdf);
  ASSERT_EQ(printer.InitDev(kDescriptor, kForm), 0);
  EXPECT_EQ(printer.state(), CReceiptPrinter::kStateOpen);
  // 12 point at 203 dots per inch: 33 dots high, 16 wide; (300 - 40) / 16 = 16 bytes a line.
  EXPECT_EQ(printer.BytesPerLine(), 16);
  ASSERT_EQ(printer.printed_lines().size(), 2u);
  // Eight characters, the full 16 bytes; the other five go to the next line.
  EXPECT_EQ(printer.printed_lines()[0].text, "初始化设备成功，");
  EXPECT_EQ(printer.printed_lines()[0].top, 0);
  EXPECT_EQ(printer.printed_lines()[1].text, "欢迎使用！");
  // This is 65: the spacing is counted between line middles, and half of 33 is 16 in whole
  // numbers.
  EXPECT_EQ(printer.printed_lines()[1].top, 64 + 33 - 16 - 16);
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("初始化设备成功"), std::string::npos) << text;
  EXPECT_NE(text.find("欢迎使用"), std::string::npos) << text;

  // A second call does nothing and logs nothing.
  const std::string log = Log("ReceiptPrint");
  EXPECT_EQ(printer.InitDev(kDescriptor, kForm), 0);
  EXPECT_EQ(Log("ReceiptPrint"), log);
  // A repeated call adds no greeting lines either.
  EXPECT_EQ(printer.printed_lines().size(), 2u);
}

TEST_F(ReceiptPrinterTest, RightEdgeComesFromPrintConfig) {
  // The drive folder of the test environment stands for C:, so the printer finds this when it
  // opens C:\PrintConfig.ini. The second line and the carriage return must not affect the number.
  env_.dir().WriteFile("drives/c/PrintConfig.ini", "576\r\nignored\r\n");
  CReceiptPrinter wide("file:" + Out("wide.pdf"));
  ASSERT_EQ(wide.InitDev(kDescriptor, kForm), 0);
  EXPECT_EQ(wide.right_edge(), 576);
  EXPECT_EQ(wide.BytesPerLine(), (576 - 40) / 16 - 1);  // 33 made even
  // All 26 bytes fit in the 32 of this wider line.
  ASSERT_EQ(wide.printed_lines().size(), 1u);

  // A right edge left of the left edge still gives lines of one character, not an endless loop.
  env_.dir().WriteFile("drives/c/PrintConfig.ini", "20\n");
  // The edge is read when a printer is opened, so each setting needs a new object.
  CReceiptPrinter narrow("file:" + Out("narrow.pdf"));
  ASSERT_EQ(narrow.InitDev(kDescriptor, kForm), 0);
  // (20 - 40) / 16 is -1, whose absolute value 1 is made even to 0 and then raised to the minimum
  // of 2.
  EXPECT_EQ(narrow.BytesPerLine(), 2);
  // One line for each of the 13 characters.
  EXPECT_EQ(narrow.printed_lines().size(), 13u);

  env_.dir().WriteFile("drives/c/PrintConfig.ini", "-5\n");
  CReceiptPrinter kept("file:" + Out("kept.pdf"));
  ASSERT_EQ(kept.InitDev(kDescriptor, kForm), 0);
  // Only numbers above 0 replace the default.
  EXPECT_EQ(kept.right_edge(), 300);
}

TEST_F(ReceiptPrinterTest, PrinterThatCannotBeOpenedFailsWithClearLogLines) {
  // One name for each branch of Check: a file whose folder does not exist, and a CUPS queue that
  // cannot be found.
  const std::string cases[] = {"file:" + env_.dir().path() + "missing/dir/x.pdf", "NoSuchQueue"};
  for (const auto& name : cases) {
    SCOPED_TRACE(name);
    CReceiptPrinter printer(name);
    const std::size_t before = Log("Error").size();
    EXPECT_EQ(printer.InitDev(kDescriptor, kForm), -1);
    EXPECT_EQ(printer.state(), CReceiptPrinter::kStateOpenFailed);
    EXPECT_FALSE(printer.initialised());
    // PrintLine refuses to work unless the printer is open, so no greeting is recorded.
    EXPECT_TRUE(printer.printed_lines().empty());
    const std::string errors = Log("Error").substr(before);
    EXPECT_NE(errors.find("m_print_info.Init() failed!"), std::string::npos) << errors;
    EXPECT_NE(errors.find(name.starts_with("file:") ? "missing/dir" : "NoSuchQueue"),
              std::string::npos)
        << errors;
    EXPECT_NE(Log("ReceiptPrint").find("OpenPrint failed"), std::string::npos);
    // It is tried again from the start.
    EXPECT_EQ(printer.InitDev(kDescriptor, kForm), -1);
  }
  // Checking and trying to write must not create the missing folder.
  EXPECT_FALSE(Exists(env_.dir().path() + "missing"));
}

// Three items in different fonts at increasing heights, with Latin text, Chinese text and a time,
// so the searches below cover both scripts. Other tests reuse it as a content that is known to
// print.
constexpr const char* kTicket =
    "<PrintContent driver_type=\"\">"
    "<tag font=\"-48,0,0,0,700,0,0,0,134,3,2,1,2,黑体\" pos_x=\"40\" pos_y=\"10\">A0012</tag>"
    "<tag font=\"-32,0,0,0,400,0,0,0,134,3,2,1,2,宋体\" pos_x=\"40\" pos_y=\"80\">内科门诊</tag>"
    "<tag font=\"-24,0,0,0,400,0,0,0,134,3,2,1,2,宋体\" pos_x=\"40\" pos_y=\"130\">"
    "2026-12-14 09:30:00</tag></PrintContent>";

TEST_F(ReceiptPrinterTest, DevOperPrintsTheTicketOnTheLoadTimePrinter) {
  const std::string pdf = Out("ticket.pdf");
  CReceiptPrinter printer("file:" + pdf);
  // No init_dev needed.
  ASSERT_EQ(printer.DevOper(kTicket), 0);
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("A0012"), std::string::npos) << text;
  EXPECT_NE(text.find("内科门诊"), std::string::npos) << text;
  EXPECT_NE(text.find("2026-12-14 09:30:00"), std::string::npos) << text;
  // 80 mm roll: 226.77 points wide.
  EXPECT_NE(PdfInfo(pdf).find("226.772 x"), std::string::npos) << PdfInfo(pdf);
}

// Separates a text that cannot be parsed, which gives -2 and no output, from a valid content
// without items, which gives an empty page.
TEST_F(ReceiptPrinterTest, DevOperRefusesTextsThatAreNotPrintContents) {
  const std::string pdf = Out("t.pdf");
  CReceiptPrinter printer("file:" + pdf);
  EXPECT_EQ(printer.DevOper(""), -2);
  EXPECT_EQ(printer.DevOper("not xml <"), -2);
  EXPECT_EQ(printer.DevOper("<PrintContent><tag>unclosed"), -2);
  // Parsing is done before a document is started, so the refused texts have created no file.
  EXPECT_FALSE(Exists(pdf));
  // An empty content is an empty document.
  EXPECT_EQ(printer.DevOper("<PrintContent driver_type=\"\"/>"), 0);
  EXPECT_TRUE(Exists(pdf));
  // pdftotext ends a page with a form feed, so blanks, line ends and form feeds are allowed and
  // anything else counts as printed text.
  EXPECT_EQ(PdfText(pdf).find_first_not_of(" \n\f"), std::string::npos);
}

TEST_F(ReceiptPrinterTest, BadItemsPrintNothingWrong) {
  // Truncated and huge bitmaps, absurd positions and sizes, fonts with missing fields: the good
  // item still prints.
  const std::string truncated = env_.dir().WriteFile("t.bmp", std::string("BM\x36\0\0\0", 6));
  std::string huge = "BM";
  huge += std::string("\xff\xff\xff\x7f\0\0\0\0\x36\0\0\0", 12);
  huge += std::string("\x28\0\0\0\xff\xff\0\0\xff\xff\0\0\x01\0\x18\0", 16);
  huge += std::string(24, '\0');
  const std::string huge_path = env_.dir().WriteFile("h.bmp", huge);
  // The good item comes last, so it is reached only if none of the bad ones before it stops the
  // drawing.
  const std::string content =
      "<PrintContent>"
      "<tag flag=\"1\">" +
      truncated +
      "</tag>"
      "<tag flag=\"1\" pos_x=\"-5\">" +
      huge_path +
      "</tag>"
      "<tag flag=\"1\">/no/such/file.bmp</tag>"
      "<tag font=\"-16,0\" pos_x=\"2147483647\" pos_y=\"2147483647\">FAR</tag>"
      "<tag font=\"-999999999,0,0,0,400,0,0,0,134,3,2,1,2,黑体\" pos_y=\"-2147483648\">BIG</tag>"
      "<tag font=\"garbage\" pos_x=\"30\" pos_y=\"20\">OK123</tag>"
      "</PrintContent>";
  const std::string pdf = Out("bad.pdf");
  CReceiptPrinter printer("file:" + pdf);
  // Bad items do not make the content unreadable: the result stays 0 and the items are judged by
  // the page.
  ASSERT_EQ(printer.DevOper(content), 0);
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("OK123"), std::string::npos) << text;
  // Its position lies far beyond both the width and the longest roll, so it is cut off.
  EXPECT_EQ(text.find("FAR"), std::string::npos) << text;
  // The page stays a sane length for items far below it.
  const std::string info = PdfInfo(pdf);
  EXPECT_NE(info.find("Page size:"), std::string::npos);
  EXPECT_EQ(info.find("Page size:      226.77 x 2834"), std::string::npos) << info;
}

TEST_F(ReceiptPrinterTest, PrintingToAMissingPrinterIsLoggedNotCrashed) {
  CReceiptPrinter printer("NoSuchQueue");
  EXPECT_EQ(printer.DevOper(kTicket), 0);  // the entry reports success, as hosts expect
  // DevOper does not check the printer beforehand; the error comes from EndDoc, when the drawn
  // ticket is to be queued.
  EXPECT_NE(Log("Error").find("dev_oper:"), std::string::npos);
  EXPECT_NE(Log("Error").find("NoSuchQueue"), std::string::npos);
  // PrintIt works on the printer named in the call and does check it, so the caller gets -1 and
  // the log names that queue, not the object's own.
  EXPECT_EQ(printer.PrintIt("AlsoMissing", kTicket, ""), -1);
  EXPECT_NE(Log("Error").find("t_print_it: CUPS has no printer \"AlsoMissing\""), std::string::npos)
      << Log("Error");
  // The content is parsed before the printer is used, so a good file name with an unreadable
  // content leaves no file.
  EXPECT_EQ(printer.PrintIt("file:" + Out("ok.pdf"), "junk", ""), -1);
  EXPECT_FALSE(Exists(Out("ok.pdf")));
}

// Builds a bitmap in memory, prints it and compares single pixels of the rasterised page, which
// covers position, size, colour order and the handling of a negative position.
TEST_F(ReceiptPrinterTest, PictureReachesThePage) {
  // A 40 x 20 red bitmap at the top-left corner of the ticket.
  std::string bmp = "BM";
  // A row is 40 * 3 = 120 bytes, already a multiple of 4, so the BMP format asks for no padding.
  // The file is 54 + 120 * 20 = 2454 bytes.
  const uint32_t row = 40 * 3, size = 54 + row * 20;
  // BMP numbers are little-endian, so the lowest byte goes first whatever the byte order of the
  // machine.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  // The comma operator keeps the calls in written order, which is the order of the header fields.
  put32(size), put32(0), put32(54), put32(40), put32(40), put32(20);
  bmp += std::string("\x01\0\x18\0", 4);
  put32(0), put32(row * 20), put32(0), put32(0), put32(0), put32(0);
  // BMP stores blue, green, red, so the last byte makes the pixel red.
  for (int i = 0; i < 40 * 20; ++i) bmp += std::string("\0\0\xff", 3);
  const std::string path = env_.dir().WriteFile("red.bmp", bmp);
  const std::string pdf = Out("pic.pdf");
  CReceiptPrinter printer("file:" + pdf);
  ASSERT_EQ(printer.DevOper("<PrintContent><tag flag=\"1\" pos_x=\"-8\" pos_y=\"4\">" + path +
                            "</tag></PrintContent>"),
            0);
  // Rasterise at the paper's resolution: one pixel per dot.
  ChildProcess child({"/usr/bin/pdftoppm", "-r", "203.2", "-singlefile", pdf, Out("pic")},
                     ChildProcess::Options{});
  ASSERT_EQ(child.Wait(std::chrono::seconds(30)), std::optional<int>(0));
  const std::string ppm = ReadAll(Out("pic.ppm"));
  std::istringstream in(ppm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // One whitespace character separates the PPM header from the pixels. It has to be consumed for
  // tellg to give the first pixel byte.
  in.get();
  ASSERT_EQ(magic, "P6");
  // 80 mm at 8 dots each; one pixel is allowed for rounding of the page size.
  EXPECT_NEAR(w, 640, 1);
  const std::string pixels = ppm.substr(static_cast<std::size_t>(in.tellg()));
  auto rgb = [&](int x, int y) {
    // Rows are stored one after the other from the top, three bytes a pixel in the order red,
    // green, blue.
    const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
    return (static_cast<unsigned char>(pixels[at]) << 16) |
           (static_cast<unsigned char>(pixels[at + 1]) << 8) |
           static_cast<unsigned char>(pixels[at + 2]);
  };
  // With the picture moved to x = 0 and its top at 4, it covers x from 0 to 39 and y from 4 to 23.
  // This point and the next lie inside, and the last two lie to the right of it and above it.
  EXPECT_EQ(rgb(1, 6), 0xff0000);    // shifted to the left edge
  EXPECT_EQ(rgb(38, 22), 0xff0000);  // its bottom-right part
  EXPECT_EQ(rgb(45, 10), 0xffffff);
  EXPECT_EQ(rgb(10, 1), 0xffffff);
}

// A layout's QR item prints the code of the ticket page's address, which reads back from the PDF
// as that address; the number beside it prints as text.
TEST_F(ReceiptPrinterTest, TicketCodeReadsBackAsThePageAddress) {
  const std::string url = "http://192.168.1.10:8080/t/Zq3_x-Lk9PmN2sVb7HtR0w";
  const std::string pdf = Out("qr.pdf");
  CReceiptPrinter printer("file:" + pdf);
  ASSERT_EQ(printer.DevOper("<PrintContent><tag pos_x=\"40\" pos_y=\"10\">A0012</tag>"
                            "<tag flag=\"16\" range=\"240\" pos_x=\"40\" pos_y=\"60\">" +
                            url + "</tag></PrintContent>"),
            0);
  EXPECT_EQ(qms::testing::DecodeQrCodesInPdf(pdf, env_.dir().path() + "out"), url);
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("A0012"), std::string::npos) << text;
  EXPECT_EQ(text.find("/t/"), std::string::npos) << text;  // drawn as a code, not as a line
}

TEST_F(ReceiptPrinterTest, RollPagesAreAsLongAsTheirContentAndPapersKeepTheirSize) {
  struct Case {
    const char* paper;
    long long bottom;
    const char* size;  // as pdfinfo shows it, in points (72 / 203.2 per dot)
  };
  const Case cases[] = {
      {"", 400, "226.772 x 150.236 pts"},         // 400 dots + 3 mm
      {"", 0, "226.772 x 28.3465 pts"},           // at least 10 mm
      {"", 1LL << 40, "226.772 x 2834.65 pts"},   // at most 1 m
      {"58mm", 400, "164.409 x 150.236 pts"},     // a narrower roll
      {"A4", 400, "595.276 x 841.89 pts (A4)"},   // a sheet keeps its size
      {"Tabloid", 400, "226.772 x 150.236 pts"},  // unknown names are the 80 mm roll
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paper);
    const std::string pdf = Out("page.pdf");
    CPaperPrinter printer("file:" + pdf);
    const qms::Outcome ready = printer.Check();
    ASSERT_TRUE(ready.ok()) << ready.reason();
    printer.StartDoc("printinfo", c.paper);
    printer.Extend(c.bottom);
    const qms::Outcome sent = printer.EndDoc();
    ASSERT_TRUE(sent.ok()) << sent.reason();
    EXPECT_NE(PdfInfo(pdf).find(c.size), std::string::npos) << PdfInfo(pdf);
    EXPECT_NE(PdfInfo(pdf).find("printinfo"), std::string::npos);
  }
}

TEST_F(ReceiptPrinterTest, FilePrintersMapWindowsAndRelativePaths) {
  env_.dir().MakeDir("drives/d/tickets");
  env_.dir().MakeDir("prog/Out");
  const std::pair<std::string, std::string> cases[] = {
      {"file:D:\\tickets\\t.pdf", env_.dir().path() + "drives/d/tickets/t.pdf"},
      {"file:out\\t.pdf", env_.dir().path() + "prog/Out/t.pdf"},
      {"file:" + Out("abs.pdf"), Out("abs.pdf")},
  };
  CReceiptPrinter printer("");
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CPaperPrinter(name).FilePath(), file);
    EXPECT_EQ(printer.PrintIt(name, kTicket, ""), 0);
    EXPECT_NE(PdfText(file).find("A0012"), std::string::npos);
  }
  for (const char* bad : {"file:", "file:D:\\tickets\\", "file:/"}) {
    SCOPED_TRACE(bad);
    CPaperPrinter p(bad);
    const qms::Outcome ready = p.Check();
    EXPECT_FALSE(ready.ok());
    EXPECT_NE(ready.reason().find("names no file"), std::string::npos) << ready.reason();
  }
}

// The log name has the month and day but no year, so the same file comes round again a year later
// and has to be emptied before the new line is added.
TEST(DevLog, LineFormatsAndYearOldFilesEmptied) {
  qms::testing::ProgramEnv env;
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 14 December 2026, 09:05:07.
  t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 14, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
  const std::string path = DevLogPath("ReceiptPrint", t);
  EXPECT_EQ(path, env.dir().path() + "drives/d/log/ReceiptPrint_1214.log");
  env.dir().WriteFile("drives/d/log/ReceiptPrint_1214.log", "old line of last year\n");
  // Written a year before the time of the new line.
  std::tm last_year = t;
  last_year.tm_year -= 1;
  const time_t then = mktime(&last_year);
  const struct timeval times[2] = {{then, 0}, {then, 0}};
  // Sets the file's time back, since having just been written it would otherwise count as current.
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
  // The file's year is compared with the current one: tests give the current date's year.
  const time_t now_t = std::time(nullptr);
  std::tm now{};
  localtime_r(&now_t, &now);
  t.tm_year = now.tm_year;
  // The third argument selects the line format, so these four calls cover four layouts. The first
  // call is also the one that must empty the old file.
  WriteDevLogAt("ReceiptPrint", "begin", 4, t);
  WriteDevLogAt("ReceiptPrint", "cmd", 0, t);
  WriteDevLogAt("ReceiptPrint", "raw", 3, t);
  WriteDevLogAt("ReceiptPrint", "out", 1, t);
  const std::string y = std::to_string(now.tm_year + 1900);
  // Comparing the whole file shows both the exact formats and that last year's line is gone.
  // Format 3 adds no line end, which is why the next entry follows "raw" directly.
  EXPECT_EQ(ReadAll(DevLogPath("ReceiptPrint", t)),
            "日期:" + y + "年12月14日 时间:09:05:07  begin\nCommand:cmd \nraw\t日期: " + y +
                "年12月14日   时间: 09:05:07\n\tSend = out\n");
  // A file written this year keeps its lines.
  WriteDevLogAt("ReceiptPrint", "more", 3, t);
  EXPECT_NE(ReadAll(DevLogPath("ReceiptPrint", t)).find("begin"), std::string::npos);
}

TEST_F(ReceiptPrinterTest, TheLibraryExportsItsEntries) {
  const std::string pdf = Out("so.pdf");
  setenv("NIMBUS_PRINTER", ("file:" + pdf).c_str(), 1);
  PluginLibrary lib;
  const qms::Outcome loaded = lib.Load(DEVPRINT_SO);
  ASSERT_TRUE(loaded.ok()) << loaded.reason();
  auto init = lib.Entry<InitPrinterFn>("init_dev");
  auto oper = lib.Entry<DevOperFn>("dev_oper");
  auto status = lib.Entry<GetDevStatusFn>("get_dev_status");
  auto print_it = lib.Entry<PrintItFn>("t_print_it");
  ASSERT_TRUE(init && oper && status && print_it);
  int s = 99;
  EXPECT_EQ(status(nullptr, &s), 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(init(kDescriptor, kForm), 0);
  EXPECT_NE(PdfText(pdf).find("欢迎使用"), std::string::npos);
  EXPECT_EQ(oper(nullptr, kTicket), 0);
  EXPECT_NE(PdfText(pdf).find("A0012"), std::string::npos);
  EXPECT_EQ(oper(nullptr, nullptr), -2);
  // The same content in GBK.
  const std::string gbk = qms::Utf8ToGbk(kTicket);
  std::filesystem::remove(pdf);
  EXPECT_EQ(oper(nullptr, gbk.c_str()), 0);
  EXPECT_NE(PdfText(pdf).find("内科门诊"), std::string::npos);

  const std::string a4 = Out("a4.pdf");
  EXPECT_EQ(print_it(("file:" + a4).c_str(), gbk.c_str(), "A4"), 0);
  EXPECT_NE(PdfText(a4).find("内科门诊"), std::string::npos);
  EXPECT_NE(PdfInfo(a4).find("(A4)"), std::string::npos) << PdfInfo(a4);
  EXPECT_EQ(print_it("NoSuchQueue", kTicket, ""), -1);
  EXPECT_EQ(print_it(nullptr, nullptr, nullptr), -1);

  // Calls from several threads at once are taken one after the other.
  std::vector<std::thread> threads;
  std::vector<int> results(8, -9);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2; ++i) {
        const std::string file = "file:" + Out("thread" + std::to_string(t * 2 + i) + ".pdf");
        results[static_cast<std::size_t>(t * 2 + i)] = print_it(file.c_str(), kTicket, "");
        if (i == 0) oper(nullptr, kTicket);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[static_cast<std::size_t>(i)], 0);
    EXPECT_NE(PdfText(Out("thread" + std::to_string(i) + ".pdf")).find("内科门诊"),
              std::string::npos);
  }
  EXPECT_NE(PdfText(pdf).find("A0012"), std::string::npos);
  unsetenv("NIMBUS_PRINTER");
}

}  // namespace
