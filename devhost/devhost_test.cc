// The hardware host against a real queue server: a keypad on a pseudo-terminal, an LED board on
// the same line, the voice plug-in writing into a WAV file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "common/base/param_string.h"
#include "common/base/text_codec.h"
#include "common/db/ado_recordset.h"
#include "common/proto/envelope.h"
#include "common/testing/child_process.h"
#include "common/testing/tcp_peer.h"
#include "common/testing/temp_dir.h"
#include "devhost/keypad_answers.h"
#include "devhost/message_mapping.h"
#include "plugins/caller/keypad_packet.h"
#include "plugins/caller/pty_line.h"
#include "plugins/voice/voice_test_sounds.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using namespace std::chrono_literals;
using qms::devcaller::BuildPacket;
using qms::devcaller::Bytes;
using qms::devcaller::DisplayBytes;
using qms::testing::ChildProcess;
using qms::testing::TempDir;
using qms::testing::TestServer;

// A key packet from keypad `device`: data bytes, then the key.
Bytes Key(uint8_t device, uint8_t keyword, const Bytes& data = {}) {
  Bytes body = data;
  body.push_back(keyword);
  return BuildPacket(qms::devcaller::kCodeKey, device, body);
}

Bytes Shown(uint8_t device, const std::string& text) {
  return BuildPacket(qms::devcaller::kCodeShowDigits, device, DisplayBytes(text));
}

// Reads until each of `wanted` has appeared in what was read (kept in `seen`), one after the
// other; other bytes may come between them (the LED board shares the line).
bool ReadInOrder(const qms::devcaller::testing::PtyLine& line, const std::vector<Bytes>& wanted,
                 Bytes& seen, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto from = seen.begin();
    bool all = true;
    for (const Bytes& w : wanted) {
      from = std::search(from, seen.end(), w.begin(), w.end());
      if (from == seen.end()) {
        all = false;
        break;
      }
      from += static_cast<std::ptrdiff_t>(w.size());
    }
    if (all) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const Bytes more = line.Read(4096, std::min(left, std::chrono::milliseconds(20)));
    seen.insert(seen.end(), more.begin(), more.end());
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// devhost on its own program directory: the keypad (device 1, counter W1) and the LED board
// (device 9) on one pseudo-terminal, the voice plug-in speaking into c:\sound\out.wav.
class HostUnderTest {
 public:
  explicit HostUnderTest(const TestServer& server)
      : ports_{server.port("port_hard"), server.port("port_play"), server.port("port_3pary")} {}
  HostUnderTest(int hard, int play, int outside) : ports_{hard, play, outside} {}

  void Start() {
    dir_.MakeDir("prog/lib");
    dir_.MakeDir("drives/c/nimbuslog");
    dir_.MakeDir("drives/c/sound");
    dir_.WriteFile("prog/lib/olvLib.ini",
                   "/Data Log/Grade 5\r\n/Data Port/Com 1/Device " +
                       EscapeParamValue(line_device_.empty() ? line_.path() : line_device_) +
                       "\r\n");
    dir_.WriteFile("prog/lib/sound.ini",
                   "/Data Log/Grade 5\r\n/Data Output/WaveFile c:\\sound\\out.wav\r\n");
    dir_.WriteFile(
        "prog/lib/devhost.ini",
        "/Data Log/Grade 5\r\n/Data Server/Host 127.0.0.1/PortHard " + std::to_string(ports_[0]) +
            "/PortPlay " + std::to_string(ports_[1]) + "/PortOutside " + std::to_string(ports_[2]) +
            "/Retry 200\r\n/Data Keypad/Plugin " + EscapeParamValue(DEVCALLER_LIBRARY) +
            "/Id K1/Addr com1,9600,1/Counter W1\r\n/Data Led/Plugin " +
            EscapeParamValue(DEVCALLER_LIBRARY) + "/Id L1/Addr com1,9600,9/Show 1/Attr 33\r\n" +
            "/Data Voice/Plugin " + EscapeParamValue(DEVVOICE_LIBRARY) + "/Speech " +
            EscapeParamValue("/usr/bin/espeak-ng") + "/Mode TTS\r\n");
    ChildProcess::Options options;
    options.env = {"NIMBUS_PROGRAM_DIR=" + dir_.path() + "prog/",
                   "NIMBUS_DRIVE_ROOT=" + dir_.path() + "drives/"};
    options.stdout_file = dir_.path() + "stdout.txt";
    options.stderr_file = dir_.path() + "stderr.txt";
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{DEVHOST_BINARY}, options);
  }
  // SIGTERM; the exit code.
  std::optional<int> Stop() {
    if (process_ == nullptr) return std::nullopt;
    kill(process_->pid(), SIGTERM);
    std::optional<int> code = process_->Wait(20s);
    process_.reset();
    return code;
  }
  ~HostUnderTest() { Stop(); }

  std::string Log() const {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() + "drives/c/nimbuslog")) {
      all += ReadAll(e.path().string());
    }
    return all;
  }
  bool WaitForLog(const std::string& text, int times = 1,
                  std::chrono::milliseconds timeout = 20s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      const std::string log = Log();
      int n = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
      if (n >= times) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  std::string WavFile() const { return dir_.path() + "drives/c/sound/out.wav"; }
  std::string Stderr() const { return ReadAll(dir_.path() + "stderr.txt"); }
  // The keypad plug-in opens this device instead of the test's own pseudo-terminal (before Start).
  void SetLineDevice(std::string path) { line_device_ = std::move(path); }
  std::string Dir() const { return dir_.path(); }
  qms::devcaller::testing::PtyLine& line() { return line_; }
  pid_t pid() const { return process_ != nullptr ? process_->pid() : -1; }

 private:
  int ports_[3];
  TempDir dir_;
  std::string line_device_;
  qms::devcaller::testing::PtyLine line_;
  std::unique_ptr<ChildProcess> process_;
};

// Polls the condition until it holds or the (generous) time is up.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The first column of the first row.
std::string Value(TestServer& server, const std::string& sql, const std::string& column) {
  CADORecordset rs(&server.db());
  std::string value;
  if (rs.Open(sql) && !rs.IsEOF()) rs.GetFieldValue(column, value);
  return value;
}

void SetCounterMedia(TestServer& server) {
  EXPECT_TRUE(server.db().Execute(
      "update counter_msg set window_media_content=? where window_id='W1'",
      {std::string("<media_msg media_id=\"0\"><sound_slice address=\"1\" state=\"1\">"
                   "<tag compose=\"0\" lang=\"0\">请%ClientNumber%号到%CounterCallName%</tag>"
                   "</sound_slice><show_slice address=\"1\" state=\"1\" align=\"0\">"
                   "<tag color=\"255\">%ClientNumber% %CounterShowName%</tag></show_slice>"
                   "</media_msg>")}));
}

// Keeps the ports the server chose, so that a restart opens the same ones.
void PinPorts(TestServer& server) {
  for (const char* key :
       {"port_eye", "port_viropr", "port_play", "port_3pary", "port_print", "port_hard"}) {
    EXPECT_TRUE(server.db().Execute("update g_param set p_value=? where p_name=?",
                                    {std::to_string(server.port(key)), std::string(key)}));
  }
}

TEST(DevHost, KeypadLoginCallShowsTheNumberSpeaksAndLightsTheBoard) {
  TestServer server;
  server.Seed();
  SetCounterMedia(server);
  ASSERT_TRUE(server.Start());
  HostUnderTest host(server);
  host.Start();
  ASSERT_TRUE(host.WaitForLog("已连接服务器（外部程序端口"));
  ASSERT_TRUE(host.WaitForLog("已连接服务器（播放器端口"));
  ASSERT_TRUE(host.WaitForLog("已连接服务器（硬件端口"));

  // Staff 1002 (no password) logs in at W1 through the keypad: it shows the account.
  ASSERT_TRUE(host.line().Write(Key(1, 15, {1, 0, 0, 2})));
  Bytes seen;
  EXPECT_TRUE(host.line().ReadUntil(Shown(1, "001002"), seen, 20s));
  EXPECT_EQ(Value(server, "select window_cur_work from counter_msg where window_id='W1'",
                  "window_cur_work"),
            "1002");

  // A ticket, then the call key: the keypad shows one waiting and the number, with the prompt.
  auto terminal = server.Connect("port_3pary");  // a ticket-issuing program
  ASSERT_NE(terminal, nullptr);
  ASSERT_TRUE(qms::testing::SendCommand(*terminal, "Add_client", "A"));
  ASSERT_TRUE(WaitFor(
      [&] { return !Value(server, "select c_number from client_pool", "c_number").empty(); }));
  ASSERT_TRUE(host.line().Write(Key(1, 12)));
  seen.clear();
  // The number, then the prompt; the board's frame may come before, after or between them.
  EXPECT_TRUE(ReadInOrder(
      host.line(), {Shown(1, "01A001"), BuildPacket(qms::devcaller::kCodePrompt, 1)}, seen, 20s))
      << host.Log();
  // The board shows the show slice; the announcement is spoken into the WAV file.
  const std::string board_text = qms::Utf8ToGbk("A001 1号窗口");
  EXPECT_TRUE(host.line().ReadUntil(qms::devcaller::BuildLedFrame(board_text, 9, 33), seen, 20s));
  const int64_t frames = qms::voice::testing::WaitForFrames(host.WavFile(), 22050 / 2, 20s);
  EXPECT_GT(frames, 22050 / 2) << host.Log();

  // The logoff key: dashes, and the counter is free again.
  ASSERT_TRUE(host.line().Write(Key(1, 11)));
  seen.clear();
  EXPECT_TRUE(host.line().ReadUntil(Shown(1, "------"), seen, 20s));
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(DevHost, ServerDownThenUpThenRestarted) {
  TestServer server;
  server.Seed();
  ASSERT_TRUE(server.Start());
  PinPorts(server);
  const int hard = server.port("port_hard"), play = server.port("port_play"),
            outside = server.port("port_3pary");
  ASSERT_EQ(server.Stop(), 0);

  HostUnderTest host(hard, play, outside);
  host.Start();
  // Nobody there: logged once per connection, and a key press is answered with dashes.
  ASSERT_TRUE(host.WaitForLog("连接服务器失败（外部程序端口"));
  ASSERT_TRUE(host.line().Write(Key(1, 12)));
  Bytes seen;
  EXPECT_TRUE(host.line().ReadUntil(Shown(1, "------"), seen, 20s));
  EXPECT_TRUE(host.WaitForLog("服务器未连接，键盘指令未能送出：/Cmd Call/CA W1"));

  // The server comes up: the host connects and serves the keypad.
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(server.port("port_3pary"), outside);
  ASSERT_TRUE(host.WaitForLog("已连接服务器（外部程序端口"));
  ASSERT_TRUE(host.line().Write(Key(1, 15, {1, 0, 0, 2})));
  seen.clear();
  EXPECT_TRUE(host.line().ReadUntil(Shown(1, "001002"), seen, 20s));

  // A crash and a restart: the host notices, reconnects and serves again.
  server.Kill();
  ASSERT_TRUE(host.WaitForLog("与服务器的连接断开（外部程序端口"));
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(host.WaitForLog("已连接服务器（外部程序端口", 2));
  ASSERT_TRUE(host.line().Write(Key(1, 15, {1, 0, 0, 3})));
  seen.clear();
  EXPECT_TRUE(host.line().ReadUntil(Shown(1, "001003"), seen, 20s)) << host.Log();
  EXPECT_EQ(host.Stop(), 0);
}

// A stand-in server on the outside-program port answers each call with its reply and its notice
// in one order or the other: the keypad shows the same either way, built from the call's own
// notice (its waiting count and, with Beep 1, the prompt).
TEST(DevHost, CallDisplayIsTheSameWhicheverOfReplyAndNoticeComesFirst) {
  qms::testing::TestListener server;
  HostUnderTest host(0, 0, server.port());
  host.Start();
  qms::testing::TestConnection link = server.Accept(20s);
  ASSERT_TRUE(link.valid());
  ASSERT_TRUE(host.WaitForLog("已连接服务器（外部程序端口"));
  const auto cur_client = [](const std::string& number) {
    return "<DataContent content=\"CurClient\"><err msg=\"\">0</err><client id=\"1\" number=\"" +
           number + "\" categoryid=\"A\" state=\"0\"/></DataContent>";
  };
  const std::string wait_counts = "/Cmd QueueWaitCount/`|`/Id A/Wait 1`c`";
  const Bytes prompt = BuildPacket(qms::devcaller::kCodePrompt, 1);
  const auto with_prompt = [&](Bytes display) {
    display.insert(display.end(), prompt.begin(), prompt.end());
    return display;
  };
  struct Round {
    uint8_t key;
    std::string sent;                  // the command the host must send
    std::vector<std::string> answers;  // what the server sends back, in this order
    Bytes shown;                       // all the keypad gets
  };
  const std::string one = "/MSG PhyMsg/CA W1/Str  1A001/Beep 1/WaitCount 1";
  const std::string twelve = "/MSG PhyMsg/CA W1/Str 12A0017/Beep 0/WaitCount 12";
  const std::string none =
      "<DataContent content=\"CurClient\"><err msg=\"无客户\">7005</err></DataContent>";
  // The call key and the recall key take turns: the keypad counts the same key pressed again
  // within 2 seconds once.
  const Round rounds[] = {
      {12,
       "/Cmd Call/CA W1",
       {cur_client("A001"), wait_counts, one},
       with_prompt(Shown(1, "01A001"))},
      // A recall has no reply: the number of the last call again, with the recall's notice.
      {13, "/Cmd CallAgain/CA W1", {one}, with_prompt(Shown(1, "01A001"))},
      {12,
       "/Cmd Call/CA W1",
       {one, wait_counts, cur_client("A001")},
       with_prompt(Shown(1, "01A001"))},
      {13, "/Cmd CallAgain/CA W1", {twelve}, Shown(1, "12A001")},
      {12, "/Cmd Call/CA W1", {cur_client("A0017"), twelve}, Shown(1, "120017")},
      {13, "/Cmd CallAgain/CA W1", {twelve}, Shown(1, "120017")},
      {12, "/Cmd Call/CA W1", {twelve, cur_client("A0017")}, Shown(1, "120017")},
      // Nobody to call: dashes, whichever comes first, and a recall has nothing to show.
      {13, "/Cmd CallAgain/CA W1", {one}, with_prompt(Shown(1, "010017"))},
      {12, "/Cmd Call/CA W1", {none, one}, Shown(1, "------")},
      {13, "/Cmd CallAgain/CA W1", {one}, Shown(1, "------")},
      {12, "/Cmd Call/CA W1", {one, none}, Shown(1, "------")},
  };
  int n = 0;
  for (const Round& r : rounds) {
    SCOPED_TRACE("round " + std::to_string(n++));
    ASSERT_TRUE(host.line().Write(Key(1, r.key)));
    EXPECT_EQ(link.ReadFrames(1, 20s), r.sent + std::string(1, '\0'));
    for (const std::string& a : r.answers) ASSERT_TRUE(link.Write(a + std::string(1, '\0')));
    // Exactly these bytes: anything more would come before the next round's display.
    EXPECT_EQ(host.line().Read(r.shown.size(), 20s), r.shown) << host.Log();
  }
  EXPECT_EQ(host.Stop(), 0);
}

// The serial adapter is plugged in after devhost started: said on stderr, then opened.
TEST(DevHost, OpensALineThatAppearsAfterTheStart) {
  HostUnderTest host(0, 0, 0);
  const std::string device = host.Dir() + "ttyKeypads";
  host.SetLineDevice(device);
  host.Start();
  ASSERT_TRUE(WaitFor([&] {
    return host.Stderr().find(
               "devhost: the serial line COM1 of device K1 cannot be opened; "
               "trying again every second") != std::string::npos;
  })) << host.Stderr();
  EXPECT_TRUE(host.WaitForLog("设备 K1 的串口 COM1 无法打开"));
  EXPECT_EQ(host.Stderr().find("device L1"), std::string::npos);  // one line, said once
  EXPECT_EQ(kill(host.pid(), 0), 0);                              // still running
  // The adapter appears.
  qms::devcaller::testing::PtyLine later;
  std::filesystem::create_symlink(later.path(), device);
  ASSERT_TRUE(WaitFor([&] {
    return host.Stderr().find("devhost: the serial line COM1 of device K1 is open") !=
           std::string::npos;
  })) << host.Stderr();
  EXPECT_TRUE(host.WaitForLog("串口 COM1 已打开（设备 K1）"));
  // The keypad is served: no server is configured, so a key is refused with dashes.
  ASSERT_TRUE(later.Write(Key(1, 12)));
  Bytes seen;
  EXPECT_TRUE(later.ReadUntil(Shown(1, "------"), seen, 20s)) << host.Log();
  EXPECT_EQ(host.Stop(), 0);
}

TEST(DevHost, KeepsSpeakingWhenTheKeypadLineIsGone) {
  TestServer server;
  server.Seed();
  SetCounterMedia(server);
  ASSERT_TRUE(server.Start());
  HostUnderTest host(server);
  host.Start();
  ASSERT_TRUE(host.WaitForLog("已连接服务器（外部程序端口"));
  ASSERT_TRUE(host.WaitForLog("已连接服务器（播放器端口"));
  // Garbage, a truncated packet and a keypad nobody configured: logged, nothing sent.
  ASSERT_TRUE(host.line().Write({0x00, 0xFF, 0x77, 0x02, 0x78, 0xA1}));
  ASSERT_TRUE(host.line().Write({0x05, 0x00, 0x13}));
  ASSERT_TRUE(host.line().Write(Key(7, 12)));
  EXPECT_TRUE(host.WaitForLog("未配置的键盘发来事件：com1,9600,7 CALLER_NEXT"));
  // The keypad line disappears.
  host.line().Close();
  // A caller terminal calls at W1: the announcement is still spoken.
  auto terminal = server.Connect("port_viropr");
  ASSERT_NE(terminal, nullptr);
  ASSERT_TRUE(qms::testing::SendCommand(*terminal, "staffer_login", "1002", "", "W1", "5000"));
  ASSERT_FALSE(qms::testing::NextOfKind(*terminal, "Login").empty());
  ASSERT_TRUE(qms::testing::SendCommand(*terminal, "Add_client", "A"));
  ASSERT_TRUE(qms::testing::SendCommand(*terminal, "Call", "", "", "W1"));
  ASSERT_FALSE(qms::testing::NextOfKind(*terminal, "CurClient").empty());
  EXPECT_GT(qms::voice::testing::WaitForFrames(host.WavFile(), 22050 / 2, 20s), 22050 / 2)
      << host.Log();
  EXPECT_TRUE(host.WaitForLog("读取失败，设备已断开")) << host.Log();
  EXPECT_TRUE(host.WaitForLog("LED 屏 L1 显示失败（57461）")) << host.Log();
  EXPECT_EQ(kill(host.pid(), 0), 0);  // still running
  EXPECT_EQ(host.Stop(), 0);
}

TEST(DevHost, BadSettingsAndHelp) {
  TempDir dir;
  dir.MakeDir("prog/lib");
  dir.MakeDir("drives/c/nimbuslog");
  dir.WriteFile("prog/lib/devhost.ini",
                "/Data Server/Host 127.0.0.1/PortHard 0/PortPlay 0/PortOutside 0\r\n"
                "/Data Keypad/Plugin no_such_plugin.dll/Id K1/Addr com1,9600,1\r\n"
                "/Data Keypad/Plugin " +
                    EscapeParamValue(DEVCALLER_LIBRARY) + "/Id K2/Addr com1\r\n");
  ChildProcess::Options options;
  options.env = {"NIMBUS_PROGRAM_DIR=" + dir.path() + "prog/",
                 "NIMBUS_DRIVE_ROOT=" + dir.path() + "drives/"};
  options.stdout_file = dir.path() + "out.txt";
  options.stderr_file = dir.path() + "err.txt";
  {
    ChildProcess run({DEVHOST_BINARY}, options);
    EXPECT_EQ(run.Wait(20s), 1);
  }
  EXPECT_NE(dir.ReadFile("err.txt").find("no device could be started"), std::string::npos);
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() + "drives/c/nimbuslog")) {
    log += ReadAll(e.path().string());
  }
  EXPECT_NE(log.find("插件加载失败："), std::string::npos) << log;
  EXPECT_NE(log.find("libno_such_plugin.so"), std::string::npos);
  EXPECT_NE(log.find("键盘 K2 的地址不正确"), std::string::npos);
  {
    ChildProcess help({DEVHOST_BINARY, "--help"}, options);
    EXPECT_EQ(help.Wait(20s), 0);
  }
  EXPECT_NE(dir.ReadFile("out.txt").find("/Data Keypad/Plugin devcaller.dll"), std::string::npos);
  {
    ChildProcess missing({DEVHOST_BINARY, "--config", "lib\\none.ini"}, options);
    EXPECT_EQ(missing.Wait(20s), 1);
  }
}

// Installed, the settings live in a state directory and the plug-ins beside the program.
TEST(DevHost, FindsPluginsBesideTheProgram) {
  TempDir dir;
  qms::devcaller::testing::PtyLine line;
  dir.MakeDir("bin");
  dir.MakeDir("prog/lib");
  dir.MakeDir("drives/c/nimbuslog");
  std::filesystem::copy_file(DEVHOST_BINARY, dir.path() + "bin/devhost");
  std::filesystem::copy_file(DEVCALLER_LIBRARY, dir.path() + "bin/libdevcaller.so");
  dir.WriteFile("prog/lib/olvLib.ini",
                "/Data Port/Com 1/Device " + EscapeParamValue(line.path()) + "\r\n");
  dir.WriteFile("prog/lib/devhost.ini",
                "/Data Log/Grade 5\r\n/Data Server/PortHard 0/PortPlay 0/PortOutside 0\r\n"
                "/Data Keypad/Plugin devcaller.dll/Id K1/Addr com1,9600,1\r\n");
  ChildProcess::Options options;
  options.env = {"NIMBUS_PROGRAM_DIR=" + dir.path() + "prog/",
                 "NIMBUS_DRIVE_ROOT=" + dir.path() + "drives/"};
  options.stdout_file = dir.path() + "out.txt";
  options.stderr_file = dir.path() + "err.txt";
  ChildProcess run({dir.path() + "bin/devhost"}, options);
  const std::string loaded = "已加载插件：" + dir.path() + "bin/libdevcaller.so";
  std::string log;
  WaitFor([&] {
    log.clear();
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "drives/c/nimbuslog")) {
      log += ReadAll(e.path().string());
    }
    return log.find("设备已启动：键盘 1 个") != std::string::npos;
  });
  EXPECT_NE(log.find(loaded), std::string::npos) << log;
  EXPECT_NE(log.find("设备已启动：键盘 1 个"), std::string::npos) << log;
  // No server connection is configured: a key press is refused on the keypad itself.
  ASSERT_TRUE(line.Write(Key(1, 12)));
  Bytes seen;
  EXPECT_TRUE(line.ReadUntil(Shown(1, "------"), seen, 20s));
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.Wait(20s), 0);
}

// Answers are matched to the commands sent, in either order, across counters.
TEST(DevHostMapping, AnswersFindTheirCommands) {
  using qms::devhost::CKeypadAnswers;
  using qms::devhost::CPhyMsg;
  using qms::devhost::CServerReply;
  const auto notice = [](const std::string& ca, int wait) {
    CPhyMsg m;
    m.ca = ca;
    m.wait_count = wait;
    return m;
  };
  const auto reply = [](const std::string& content, const std::string& number = {}) {
    CServerReply r;
    r.content = content;
    r.number = number;
    return r;
  };
  // What each step answers, as "command counter number wait" per answered command.
  const auto text = [](const std::vector<CKeypadAnswers::Answered>& done) {
    std::string out;
    for (const auto& a : done) {
      out += (a.sent ? "" : "!") + a.command + " " + a.counter + " " +
             (a.replies.empty() ? "-" : a.replies[0].content + ":" + a.replies[0].number) + " " +
             std::to_string(a.notice.wait_count) + ";";
    }
    return out;
  };
  CKeypadAnswers answers;
  answers.Sent("Call", "W1");
  answers.Sent("Call", "W2");
  answers.Sent("Login", "W3", "1002");
  // W1: notice first; W2: reply first; the login's category list is no answer.
  EXPECT_EQ(text(answers.OnNotice(notice("W1", 5))), "");
  EXPECT_EQ(text(answers.OnReply(reply("CurClient", "A001"))), "Call W1 CurClient:A001 5;");
  EXPECT_EQ(text(answers.OnReply(reply("CurClient", "A002"))), "");
  EXPECT_EQ(text(answers.OnReply(reply("category_msg"))), "");
  EXPECT_EQ(text(answers.OnNotice(notice("W2", 4))), "Call W2 CurClient:A002 4;");
  EXPECT_EQ(text(answers.OnNotice(notice("W3", 4))), "");
  EXPECT_EQ(text(answers.OnReply(reply("Login"))), "Login W3 Login: 4;");
  EXPECT_EQ(answers.waiting(), 0u);
  // Commands without a reply are answered by their notice; a notice nobody asked for is a
  // refresh of that counter.
  answers.Sent("LogOff", "W1");
  answers.Sent("CallAgain", "W2");
  EXPECT_EQ(text(answers.OnNotice(notice("W2", 2))), "CallAgain W2 - 2;");
  EXPECT_EQ(text(answers.OnNotice(notice("W1", 2))), "LogOff W1 - 2;");
  EXPECT_EQ(text(answers.OnNotice(notice("W1", 1))), "!Refurbish W1 - 1;");
  // A call whose reply never came is answered without one once a later command has its notice.
  answers.Sent("Call", "W1");
  answers.Sent("Refurbish", "W2");
  EXPECT_EQ(text(answers.OnNotice(notice("W1", 3))), "");
  EXPECT_EQ(text(answers.OnNotice(notice("W2", 3))), "Call W1 - 3;Refurbish W2 - 3;");
  // A command that could not be sent is forgotten; a lost connection forgets them all.
  answers.Sent("Call", "W1");
  answers.Unsend();
  answers.Sent("Call", "W2");
  answers.Clear();
  EXPECT_EQ(answers.waiting(), 0u);
  EXPECT_EQ(text(answers.OnReply(reply("CurClient", "A003"))), "");
}

TEST(DevHostMapping, KeypadCommandsAndDisplays) {
  using qms::devhost::SlashForKeypad;
  EXPECT_EQ(SlashForKeypad("CALLER_LOGIN", "1002", "W1"), "/Cmd Login/CA W1/UserId 1002");
  EXPECT_EQ(SlashForKeypad("CALLER_NEXT", "", "W/1"), "/Cmd Call/CA W//1");
  EXPECT_EQ(SlashForKeypad("CALLER_LOGIN", "10/2", "W/1"), "/Cmd Login/CA W//1/UserId 10//2");
  EXPECT_EQ(SlashForKeypad("CALLER_RECALL", "", "W1"), "/Cmd CallAgain/CA W1");
  EXPECT_EQ(SlashForKeypad("CALLER_CLOSE", "", "W1"), "/Cmd LogOff/CA W1");
  EXPECT_EQ(SlashForKeypad("CALLER_START", "", "W1"), "/Cmd Refurbish/CA W1");
  EXPECT_EQ(SlashForKeypad("EVA_MSG", "1,2", "W1"), std::nullopt);
  EXPECT_EQ(SlashForKeypad("CALLER_LOGIN", "", "W1"), std::nullopt);

  const auto notice = qms::devhost::ParsePhyMsg("/MSG PhyMsg/CA W1/Str  3A0012/Beep 0/WaitCount 3");
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->ca, "W1");
  EXPECT_EQ(notice->wait_count, 3);
  EXPECT_FALSE(qms::devhost::ParsePhyMsg("/Data Other/CA W1").has_value());

  const auto called = qms::devhost::ParseReply(
      "<DataContent content=\"CurClient\"><err msg=\"\">0</err><client id=\"5\" "
      "number=\"A0012\"/></DataContent>");
  ASSERT_TRUE(called.has_value());
  EXPECT_EQ(called->number, "A0012");
  EXPECT_EQ(qms::devhost::KeypadDisplay("Call", "", {*called}, *notice),
            qms::proto::Envelope("SHOW_NUM", "m1|0012|3"));
  EXPECT_EQ(qms::devhost::KeypadDisplay("CallAgain", "", {}, *notice, "A0012"),
            qms::proto::Envelope("SHOW_NUM", "m1|0012|3"));
  EXPECT_EQ(qms::devhost::KeypadDisplay("CallAgain", "", {}, *notice),
            qms::proto::Envelope("CALLER_REPLY_OUT", "0"));
  const auto none = qms::devhost::ParseReply(
      "<DataContent content=\"CurClient\"><err msg=\"x\">7005</err></DataContent>");
  EXPECT_EQ(qms::devhost::KeypadDisplay("Call", "", {*none}, *notice),
            qms::proto::Envelope("CALLER_REPLY_OUT", "0"));
  const auto refused = qms::devhost::ParseReply(
      "<DataContent content=\"Login\"><err msg=\"密码错误\">7007</err></DataContent>");
  EXPECT_EQ(qms::devhost::KeypadDisplay("Login", "1001", {*refused}, *notice),
            qms::proto::Envelope("CALLER_ REPLY_LOGIN", "7007|--"));
  EXPECT_EQ(qms::devhost::KeypadDisplay("Refurbish", "", {}, *notice),
            qms::proto::Envelope("Caller_Show", notice->str));
  EXPECT_FALSE(qms::devhost::ParseReply("not xml").has_value());
  EXPECT_EQ(qms::devhost::MediaOf("<DataContent content=\"Login\"/>"), "");
}

}  // namespace
