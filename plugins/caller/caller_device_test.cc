#include "plugins/caller/caller_device.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "common/base/param_string.h"
#include "common/base/text_codec.h"
#include "common/base/wl_log.h"
#include "common/testing/temp_dir.h"
#include "plugins/caller/pty_line.h"
#include "plugins/dev_plugin.h"
#include "plugins/plugin_library.h"

namespace qms::devcaller {
namespace {

using namespace std::chrono_literals;

// The near end of a pseudo-terminal, reading with a default timeout.
class PtyLine : public testing::PtyLine {
 public:
  void Write(const Bytes& bytes) const { ASSERT_TRUE(testing::PtyLine::Write(bytes)); }
  Bytes Read(size_t count, std::chrono::milliseconds timeout = 20s) const {
    return testing::PtyLine::Read(count, timeout);
  }
};

// The address is port, speed and device number, so "com1,9600,5" sends display packets to device
// 5.
std::string Descriptor(int type, const std::string& addr) {
  return "<dev><dev_id>d</dev_id><dev_type>" + std::to_string(type) +
         "</dev_type><dev_host_addr/><dev_addr_type>1</dev_addr_type><dev_addr>" + addr +
         "</dev_addr><dev_model/></dev>";
}

// The values go in without XML escaping, so arguments must not contain markup characters.
std::string Command(const std::string& name, const std::string& data, const std::string& p1 = "",
                    const std::string& p2 = "", const std::string& p3 = "",
                    const std::string& p4 = "") {
  return "<cmd version=\"100\"><cmd_name>" + name + "</cmd_name><cmd_data>" + data +
         "</cmd_data><P1>" + p1 + "</P1><P2>" + p2 + "</P2><P3>" + p3 + "</P3><P4>" + p4 +
         "</P4></cmd>";
}

struct Fetched {
  int result;
  std::string descriptor, command, data;
};

// Calls a get_dev_msg style entry with zeroed buffers of full size. The command buffer is filled
// beforehand so that a test can tell "nothing written" from "an empty string written".
Fetched Fetch(const std::function<int(char*, char*, char*)>& get) {
  std::vector<char> d(kDevMsgBufferSize, 0), c(kDevMsgBufferSize, 0), x(kDevMsgBufferSize, 0);
  std::strcpy(c.data(), "untouched");
  const int r = get(d.data(), c.data(), x.data());
  return {r, d.data(), c.data(), x.data()};
}

class CallerDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.grade = 5;
    ASSERT_EQ(log_.Open("olv"), 0);
    ASSERT_FALSE(line_.path().empty());
    device_ = std::make_unique<CCallerDevice>(
        &log_, [this](int) { return line_.path(); }, led_library_, [this] { return now_.load(); });
  }
  void Init() { ASSERT_EQ(device_->InitDev(Descriptor(1, "com1,9600,5").c_str()), 0); }
  Fetched Next(std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      Fetched f = Fetch([this](char* d, char* c, char* x) { return device_->GetDevMsg(d, c, x); });
      if (f.result == 0 || std::chrono::steady_clock::now() > deadline) return f;
      std::this_thread::sleep_for(5ms);
    }
  }
  // A device with the stand-in LED library, initialised; the library writes its calls into the
  // file returned.
  std::string UseFakeLedLibrary() {
    led_library_ = FAKE_LED_LIBRARY;
    device_ = std::make_unique<CCallerDevice>(
        &log_, [this](int) { return line_.path(); }, led_library_, [this] { return now_.load(); });
    Init();
    const std::string record = env_.dir().path() + "led.txt";
    setenv("DLLTPZP_RECORD", record.c_str(), 1);
    return record;
  }
  std::string LogText() {
    std::ifstream in(log_.path());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  qms::testing::ProgramEnv env_;
  CWlLog log_;
  PtyLine line_;
  std::string led_library_ = "/nonexistent/libdlltpzp.so";
  std::atomic<int64_t> now_{1'000'000};  // the device's clock, in seconds
  // Declared last so that it is destroyed first: the receive thread may still use log_, and the
  // mapper reads line_, until the device is gone.
  std::unique_ptr<CCallerDevice> device_;
};

TEST_F(CallerDeviceTest, KeyPressesBecomeCommandsForTheHost) {
  Init();
  // 0x13 is dropped and 0x77 taken as a start. LEN 0x40 is 64, above the limit of 32, so it is fed
  // again and dropped, and the next packet starts from a clean state.
  line_.Write({0x13, 0x77, 0x40});  // noise, and a start mark whose LEN is wrong
  line_.Write({0x77, 0x03, 0x78, 0xA1, 0x03, 0x0C, 0xB0, 0x79});
  line_.Write({0x77, 0x05, 0x78, 0xA1, 0x03, 0x01, 0x02, 0x0C, 0xB3, 0x79});
  // The digits 1, 0, 0, 1 come before keyword 0x0F (15), and two or more digits with that keyword
  // make a login. The check byte is A1+03+01+00+00+01+0F = B5.
  line_.Write({0x77, 0x07, 0x78, 0xA1, 0x03, 0x01, 0x00, 0x00, 0x01, 0x0F, 0xB5, 0x79});
  Fetched next = Next();
  ASSERT_EQ(next.result, 0);
  EXPECT_EQ(next.command, "CALLER_NEXT");
  EXPECT_EQ(next.data, "");
  // Port and speed come from the InitDev descriptor, but the device number is that of the packet:
  // 3, not the 5 given to Init.
  EXPECT_NE(next.descriptor.find("<dev_addr>com1,9600,3</dev_addr>"), std::string::npos);
  EXPECT_NE(next.descriptor.find("<dev_type>1</dev_type>"), std::string::npos);
  Fetched appoint = Next();
  EXPECT_EQ(appoint.command, "CALLER_APPOINT");
  EXPECT_EQ(appoint.data, "12");
  Fetched login = Next();
  EXPECT_EQ(login.command, "CALLER_LOGIN");
  EXPECT_EQ(login.data, "1001");
  // Nothing more: 7002 and the buffers left alone.
  Fetched none = Next(100ms);
  EXPECT_EQ(none.result, kNoDevMsg);
  EXPECT_EQ(none.command, "untouched");
  EXPECT_NE(LogText().find("接受到数据包：addr:3, code:161, keyword:12, data:12"),
            std::string::npos);
}

TEST_F(CallerDeviceTest, RepeatedPacketWithinASecondIsOneEventAndOwnNumberKeyIsAnswered) {
  Init();
  const Bytes press{0x77, 0x03, 0x78, 0xA1, 0x03, 0x0D, 0xB1, 0x79};
  // The key that asks for the caller's own number (keyword 15, data 8) is answered on the line,
  // and no event: once its answer is read, every packet written before it has been handled.
  const Bytes own_number{0x77, 0x04, 0x78, 0xA1, 0x0C, 0x08, 0x0F, 0xC4, 0x79};
  const Bytes answer = BuildPacket(kCodeShowDigits, 12, DisplayBytes("12"));
  // Arrival times are whole seconds: a press less than 2 seconds after the same press that
  // counted is dropped.
  const struct {
    int64_t later;  // seconds after the press before
    bool counts;
  } presses[] = {{0, true}, {0, false}, {1, false}, {1, true}, {1, false}, {5, true}};
  for (const auto& p : presses) {
    now_ += p.later;
    line_.Write(press);
    line_.Write(own_number);
    EXPECT_EQ(line_.Read(13), answer) << p.later;
    if (p.counts) {
      EXPECT_EQ(Next().command, "CALLER_RECALL") << p.later;
    }
    EXPECT_EQ(Next(0ms).result, kNoDevMsg) << p.later;
  }
}

TEST_F(CallerDeviceTest, KeypadDisplayCommands) {
  Init();
  const std::string keypad = Descriptor(1, "com1,9600,5");
  struct Case {
    std::string name, data;
    int result;
    std::string shown;  // text whose display bytes appear; empty: nothing is written
    bool prompt;
  } cases[] = {
      {"Caller_Show", "123", 0, "123", false},
      {"SHOW_NUM", "m1|7|3", 0, "037-", false},
      {"SHOW_NUM", "M8|1234|12", 0, "121234", true},
      {"SHOW_NUM", "x1|1234|12", 0, "", false},
      {"CALLER_ REPLY_LOGIN", "1001|5", 0, "051001", false},
      {"Show_MSG", "0512345", -1, "051234", false},
      {"Show_MSG", "051234", -1, "051234", false},
      {"Show_MSG", "05", -1, "05-", false},
      {"CALLER_REPLY_OUT", "1", -1, "", false},
      {"CALLER_REPLY_OUT", "0", -1, "------", false},
      {"CALLER_REPLY_PAUSE", "0", -1, "------", false},
      {"CALLER_REPLY_RESUME", "0", -1, "", false},
      {"caller_show", "1", -1, "", false},
  };
  for (const Case& c : cases) {
    // Result and output are checked separately, because some commands, such as Show_MSG, return -1
    // although their digits are written. Keypad command names are case-sensitive: "caller_show"
    // writes nothing, while "Caller_Show" works.
    EXPECT_EQ(device_->DevOper(keypad.c_str(), Command(c.name, c.data).c_str()), c.result)
        << c.name;
    Bytes expected;
    // A '-' inside the text is sent as 10, but a position past its end as 0x2D. "037-" therefore
    // becomes 0, 3, 7, 10, 0x2D, 0x2D, which differs from what "037" would give.
    if (!c.shown.empty()) expected = BuildPacket(kCodeShowDigits, 5, DisplayBytes(c.shown));
    // The prompt is a second packet that must follow the digits, so the order of the two is
    // checked as well.
    if (c.prompt) {
      const Bytes prompt = BuildPacket(kCodePrompt, 5);
      expected.insert(expected.end(), prompt.begin(), prompt.end());
    }
    // Asks for one byte more than expected, so a surplus byte on the line fails the comparison
    // here instead of spoiling the next case.
    EXPECT_EQ(line_.Read(expected.size() + 1, expected.empty() ? 100ms : 500ms), expected)
        << c.name << " " << c.data;
  }
  EXPECT_EQ(device_->DevOper("not xml", Command("Caller_Show", "1").c_str()), -1);
  EXPECT_EQ(device_->DevOper(keypad.c_str(), "<cmd"), -1);
  // Device type 6 is neither the keypad type 1 nor the LED type 2 used in these tests, so a valid
  // command is still refused.
  EXPECT_EQ(
      device_->DevOper(Descriptor(6, "com1,9600,5").c_str(), Command("Caller_Show", "1").c_str()),
      -1);
  EXPECT_EQ(device_->Hello(9), 0);
  EXPECT_EQ(line_.Read(7), BuildPacket(kCodeHello, 9));
  EXPECT_EQ(device_->Thanks(9), 0);
  EXPECT_EQ(line_.Read(7), BuildPacket(kCodeThanks, 9));
}

TEST_F(CallerDeviceTest, LedFramesAndMissingLedLibrary) {
  Init();
  const std::string board = Descriptor(2, "com1,9600,7");
  // Unlike the keypad commands, this one is accepted in lower case. P4 holds the attribute in
  // decimal: "33" is the 0x21 expected in the frame.
  EXPECT_EQ(device_->DevOper(board.c_str(),
                             Command("show_compmsg", "请A001号", "", "", "", "33").c_str()),
            0);
  const std::string gbk = qms::Utf8ToGbk("请A001号");
  // The frame length counts GBK bytes, not characters: two Chinese characters at 2 bytes each and
  // "A001" make 8, so 25 bytes are read.
  EXPECT_EQ(line_.Read(gbk.size() + 17), BuildLedFrame(gbk, 7, 0x21));
  // An attribute outside the list becomes 17; an empty text sends nothing.
  EXPECT_EQ(device_->DevOper(board.c_str(), Command("SHOW_COMPMSG", "9", "", "", "", "20").c_str()),
            0);
  EXPECT_EQ(line_.Read(18), BuildLedFrame("9", 7, 0x11));
  EXPECT_EQ(device_->DevOper(board.c_str(), Command("SHOW_COMPMSG", "").c_str()), 0);
  // Too long for the one-byte length fields: cut to 254 bytes.
  EXPECT_EQ(device_->DevOper(board.c_str(), Command("SHOW_COMPMSG", std::string(300, '8')).c_str()),
            0);
  // 300 characters are cut to 254, which gives a frame of 271 bytes; reading 272 shows that the
  // cut-off rest is not sent either.
  EXPECT_EQ(line_.Read(254 + 17 + 1, 500ms), BuildLedFrame(std::string(254, '8'), 7, 0x11));
  // Without the LED library its command does nothing; the failure is logged on every call.
  EXPECT_EQ(device_->DevOper(board.c_str(), Command("SHOW_BERRMSG", "x").c_str()), 0);
  EXPECT_EQ(device_->DevOper(board.c_str(), Command("SHOW_BERRNUM", "x").c_str()), 0);
  EXPECT_EQ(line_.Read(1, 100ms), Bytes());
  const std::string log = LogText();
  size_t count = 0;
  for (size_t at = log.find("dlltpzp.dll 文件不存在或者此文件被损坏了。"); at != std::string::npos;
       at = log.find("dlltpzp.dll 文件不存在或者此文件被损坏了。", at + 1)) {
    ++count;
  }
  // Four SHOW_COMPMSG calls, the one with empty text included, and the two SHOW_BERR calls make
  // six.
  EXPECT_EQ(count, 6u);  // every LED command tries the library again
  EXPECT_NE(log.find("SHOW_COMPMSG: 9"), std::string::npos);
}

TEST_F(CallerDeviceTest, LedLibraryReceivesBoundedValues) {
  UseFakeLedLibrary();
  const std::string board = Descriptor(2, "com1,9600,7");
  EXPECT_EQ(
      device_->DevOper(board.c_str(), Command("SHOW_BERRMSG", "hi", "9", "0", "300", "20").c_str()),
      1007);
  EXPECT_EQ(device_->DevOper(board.c_str(),
                             Command("SHOW_BERRMSG", "yo", "8", "255", "255", "51").c_str()),
            1007);
  EXPECT_EQ(env_.dir().ReadFile("led.txt"), "1 7 hi 17 0 10 0\n1 7 yo 51 8 255 255\n");
}

// The host may hand its texts over in GBK or in UTF-8: both give the same bytes on the line and
// the same GBK text to the LED library.
TEST_F(CallerDeviceTest, TextsInGbkOrUtf8GiveTheSameBytes) {
  const std::string record = UseFakeLedLibrary();
  const auto hex = [](const Bytes& bytes) {
    std::string out;
    for (uint8_t b : bytes) {
      char two[4];
      std::snprintf(two, sizeof two, "%02X ", b);
      out += two;
    }
    return out;
  };
  struct Case {
    int type, device;
    std::string command;
    // What the line must carry (LED frames and keypad packets), or the dataSend record.
    std::string on_line, data_send;
  };
  const Case cases[] = {
      {2, 12, Command("SHOW_COMPMSG", "请A001号到3诊室", "", "", "", "34"),
       "AA 55 02 0C 04 00 02 0C 12 0E 01 00 01 00 10 22 C7 EB 41 30 30 31 BA C5 B5 BD 33 D5 EF "
       "CA D2 09 ",
       ""},
      {2, 7, Command("SHOW_BERRMSG", "请到3号窗口", "1", "20", "5", "33"), "",
       "1 7 " + qms::Utf8ToGbk("请到3号窗口") + " 33 1 20 5\n"},
      {1, 5, Command("Caller_Show", "号12"),
       hex(BuildPacket(kCodeShowDigits, 5, {10, 10, 1, 2, 45, 45})), ""},
  };
  for (const Case& c : cases) {
    for (const bool gbk : {false, true}) {
      SCOPED_TRACE(c.command + (gbk ? " in GBK" : " in UTF-8"));
      // A descriptor with a Chinese model text, in the same encoding as the command.
      std::string descriptor = "<dev><dev_id>d</dev_id><dev_type>" + std::to_string(c.type) +
                               "</dev_type><dev_host_addr/><dev_addr_type>1</dev_addr_type>"
                               "<dev_addr>com1,9600," +
                               std::to_string(c.device) +
                               "</dev_addr><dev_model>三号屏</dev_model></dev>";
      std::string command = c.command;
      if (gbk) {
        descriptor = qms::Utf8ToGbk(descriptor);
        command = qms::Utf8ToGbk(command);
      }
      std::remove(record.c_str());
      const int result = device_->DevOper(descriptor.c_str(), command.c_str());
      if (!c.data_send.empty()) {
        EXPECT_EQ(result, 1000 + c.device);
        EXPECT_EQ(env_.dir().ReadFile("led.txt"), c.data_send);
      } else {
        const size_t expected = (c.on_line.size()) / 3;
        EXPECT_EQ(hex(line_.Read(expected)), c.on_line);
      }
    }
  }
}

TEST_F(CallerDeviceTest, BadDescriptorsAndASecondInit) {
  EXPECT_EQ(device_->InitDev("this is <not xml"), -1);
  EXPECT_NE(LogText().find("CWlDevMsg::Init"), std::string::npos);
  EXPECT_EQ(device_->ShowDigits(1, "1"), -1);
  EXPECT_EQ(device_->SendLedFrame("1", 1, 17), kLedNoPort);
  EXPECT_EQ(device_->Hello(1), -1);
  int status = -1;
  device_->GetDevStatus(Descriptor(1, "com3,9600").c_str(), &status);
  EXPECT_EQ(status, 1);
  device_->GetDevStatus(Descriptor(1, "com3,9600,12").c_str(), &status);
  EXPECT_EQ(status, 0);
  device_->GetDevStatus("<", &status);
  EXPECT_EQ(status, 1);
  Init();
  EXPECT_EQ(device_->InitDev(Descriptor(1, "com2,9600,5").c_str()), -1);
  // A device that cannot be opened.
  CCallerDevice missing(&log_, [](int) { return std::string("/nonexistent/ttyS9"); });
  EXPECT_EQ(missing.InitDev(Descriptor(1, "com1,9600,5").c_str()), -1);
  EXPECT_EQ(missing.InitDev(Descriptor(1, "com1,9600,5").c_str()), -1);
  // A host that keeps trying finds the failure in the log once, not once a try.
  const std::string log = LogText();
  const std::string failure = "[1]=> init_dev: 串口 COM1 打开失败：/nonexistent/ttyS9";
  const size_t first = log.find(failure);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(failure, first + 1), std::string::npos) << log;
}

TEST_F(CallerDeviceTest, LineClosedUnderThePlugIn) {
  Init();
  line_.Write({0x77, 0x03, 0x78, 0xA1, 0x03, 0x0C, 0xB0, 0x79});
  EXPECT_EQ(Next().command, "CALLER_NEXT");
  line_.Close();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (device_->line_up() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(device_->line_up());
  EXPECT_EQ(device_->ShowDigits(5, "1"), -1);
  EXPECT_EQ(Next(50ms).result, kNoDevMsg);
  EXPECT_NE(LogText().find("读取失败，设备已断开"), std::string::npos);
  const auto start = std::chrono::steady_clock::now();
  device_.reset();  // the receive thread ends promptly
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// The library itself: the settings file maps the port, the entries work by name.
TEST(DevCallerLibrary, EntriesAndPortMapping) {
  qms::testing::ProgramEnv env;
  PtyLine line;
  env.dir().WriteFile("prog/lib/olvLib.ini", "/Data Log/Grade 5\r\n/Data Port/Com 2/Device " +
                                                 EscapeParamValue(line.path()) + "\r\n");
  PluginLibrary lib;
  const qms::Outcome loaded = lib.Load(DEVCALLER_LIBRARY);
  ASSERT_TRUE(loaded.ok()) << loaded.reason();
  auto init = lib.Entry<InitDevFn>("init_dev");
  auto oper = lib.Entry<DevOperFn>("dev_oper");
  auto status = lib.Entry<GetDevStatusFn>("get_dev_status");
  auto get = lib.Entry<GetDevMsgFn>("get_dev_msg");
  auto hello = lib.Entry<NimbusPromptFn>("NimbusHello");
  auto thanks = lib.Entry<NimbusPromptFn>("NimbusThanks");
  ASSERT_TRUE(init && oper && status && get && hello && thanks);
  EXPECT_EQ(hello(1), -1);
  ASSERT_EQ(init(Descriptor(1, "com2,9600,4").c_str()), 0);
  EXPECT_EQ(init(Descriptor(1, "com2,9600,4").c_str()), -1);
  line.Write({0x77, 0x03, 0x78, 0xA1, 0x04, 0x0B, 0xB0, 0x79});
  Fetched f{kNoDevMsg, "", "", ""};
  for (const auto deadline = std::chrono::steady_clock::now() + 20s;
       f.result != 0 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
    f = Fetch(get);
  }
  ASSERT_EQ(f.result, 0);
  EXPECT_EQ(f.command, "CALLER_CLOSE");
  EXPECT_NE(f.descriptor.find("com2,9600,4"), std::string::npos);
  EXPECT_EQ(oper(Descriptor(1, "com2,9600,4").c_str(), Command("Caller_Show", "42").c_str()), 0);
  EXPECT_EQ(line.Read(13), BuildPacket(kCodeShowDigits, 4, DisplayBytes("42")));
  EXPECT_EQ(thanks(4), 0);
  EXPECT_EQ(line.Read(7), BuildPacket(kCodeThanks, 4));
  std::ifstream in(env.log_dir() + "olv-" + [] {
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y%m%d", std::localtime(&now));
    return std::string(day);
  }() + ".log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("设备地址串："), std::string::npos);
  EXPECT_NE(log.find(line.path()), std::string::npos);
}

}  // namespace
}  // namespace qms::devcaller
