#include "plugins/caller/caller_device.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/base/param_string.h"
#include "common/base/settings_file.h"
#include "common/base/text_codec.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_cmd_msg.h"
#include "plugins/dev_plugin.h"
#include "plugins/host_text.h"
#include "plugins/wl_dev_msg.h"

namespace qms::devcaller {
namespace {

constexpr auto kKeypadWait = std::chrono::milliseconds(50);
constexpr auto kLedHold = std::chrono::milliseconds(100);
constexpr auto kReopenEvery = std::chrono::milliseconds(1000);

// Copies at most kDevMsgBufferSize - 1 bytes and a closing zero, so a buffer that is not null must
// have room for kDevMsgBufferSize bytes. Longer text is cut without notice.
void CopyOut(char* buffer, std::string_view text) {
  if (buffer == nullptr) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(kDevMsgBufferSize - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// A value outside the range is replaced by the default, not moved to the nearest limit: with the
// limits 1 to 255 and the default 10, 300 gives 10.
int Bounded(const std::string& text, int low, int high, int otherwise) {
  const int v = qms::AtolLike(text);
  return v >= low && v <= high ? v : otherwise;
}

// Accepts just the values whose two hex digits are both 1 to 3. The number 34 is 0x22 and is kept;
// 20 is 0x14 and falls back to 0x11.
int Attribute(const std::string& text) {
  const int v = qms::AtolLike(text);
  for (int allowed : {0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x31, 0x32, 0x33}) {
    if (v == allowed) return v;
  }
  return 0x11;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

// A matching Port line in the settings decides, and the last match wins because each one
// overwrites the one before. Without a device name, ports count from 1 and ttyS from 0, so COM3
// becomes /dev/ttyS2.
std::string SerialDeviceFor(int number) {
  std::string device;
  ReadParamFile("lib\\olvLib.ini", [&](const std::string& type, const std::string& line) {
    if (type == "Port" && GetParamNumber(line, "/Com") == number) {
      device = GetParamText(line, "/Device");
    }
  });
  if (!device.empty()) return device;
  return "/dev/ttyS" + std::to_string(number - 1);
}

CCallerDevice::CCallerDevice(CWlLog* log, DeviceMapper device_for, std::string led_library,
                             Clock now)
    : log_(log),
      device_for_(std::move(device_for)),
      led_library_name_(std::move(led_library)),
      now_(std::move(now)) {}

int64_t CCallerDevice::WallSeconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

// The thread uses the port and the queue, so it is stopped and joined before either is closed or
// cleared. It is not joinable when InitDev never succeeded.
CCallerDevice::~CCallerDevice() {
  stop_ = true;
  if (receiver_.joinable()) receiver_.join();
  port_.Close();
  events_.Clear();
}

void CCallerDevice::Log(std::string_view text, int level) const {
  LogTo(log_, text, level);
}

int CCallerDevice::InitDev(const char* text) {
  const std::string descriptor = HostText(text);
  Log("设备地址串：" + descriptor, 2);
  CWlDevMsg dev(log_);
  if (!dev.Init(descriptor)) return -1;
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (port_number_ != 0) return -1;
  const int number = dev.SerialPort();
  if (number <= 0) {
    Log("init_dev: 设备地址中没有串口号：" + dev.dev_addr, 1);
    return -1;
  }
  const std::string path = device_for_(number);
  port_.Close();
  if (!port_.Open(number, path)) {
    // A host that tries again every second while an adapter is missing gets one line for it.
    const std::string failure =
        "init_dev: 串口 COM" + std::to_string(number) + " 打开失败：" + port_.error();
    Log(failure, failure == last_open_failure_ ? 5 : 1);
    last_open_failure_ = failure;
    return -1;
  }
  last_open_failure_.clear();
  Log("串口 COM" + std::to_string(number) + " 已打开：" + path, 2);
  port_number_ = number;
  device_path_ = path;
  receiver_ = std::thread([this] { ReceiveLoop(); });
  return 0;
}

void CCallerDevice::ReceiveLoop() {
  PacketReader reader;
  uint8_t buffer[256];
  bool reported = false;
  auto last_try = std::chrono::steady_clock::now();
  while (!stop_) {
    if (!port_.is_open()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The short sleep above lets the loop notice stop_ quickly, while this check keeps the
      // attempts to open the port a second apart.
      if (std::chrono::steady_clock::now() - last_try < kReopenEvery) continue;
      last_try = std::chrono::steady_clock::now();
      if (port_.Open(port_number_, device_path_)) {
        Log("串口 COM" + std::to_string(port_number_) + " 已重新打开：" + device_path_, 2);
        reported = false;
        // A new reader drops the half packet left from before the break, which would otherwise
        // swallow the first new bytes.
        reader = PacketReader();
      }
      continue;
    }
    const int ready = port_.WaitReadable(5);
    if (ready == 0) continue;
    // A failed wait is handled as a failed read, so both close the port and lead to reopening.
    const long n = ready > 0 ? port_.Read(buffer, sizeof buffer) : -1;
    if (n == 0) continue;
    if (n < 0) {
      // One message per outage: the flag is cleared only when the port opens again.
      if (!reported) {
        Log("串口 COM" + std::to_string(port_number_) + " (" + device_path_ +
                ") 读取失败，设备已断开：" + port_.error() + "；每秒重试打开",
            1);
        reported = true;
      }
      port_.Close();
      last_try = std::chrono::steady_clock::now();
      continue;
    }
    for (long i = 0; i < n; ++i) {
      PacketReader::Step step = reader.Feed(buffer[i]);
      // On kPutBack the byte still has to be used, so it is fed once more; it may be the first
      // byte of the next packet.
      if (step == PacketReader::Step::kPutBack) step = reader.Feed(buffer[i]);
      if (step == PacketReader::Step::kComplete) HandlePacket(reader.payload());
    }
  }
}

void CCallerDevice::HandlePacket(const Bytes& payload) {
  std::optional<CKeypadEvent> event = EventFromPayload(payload);
  if (!event.has_value()) {
    Log("接受到数据包：code:" + std::to_string(payload.empty() ? 0 : payload[0]) +
            "，不是按键或数据事件，已丢弃",
        5);
    return;
  }
  char line[200];
  std::snprintf(line, sizeof line, "接受到数据包：addr:%d, code:%d, keyword:%d, data:%s",
                event->addr, event->code, event->keyword, event->data.c_str());
  Log(line, 5);
  if (event->code == kCodeKey && event->keyword == 15 && event->data == "8") {
    ShowDigits(event->addr, std::to_string(event->addr));
    return;
  }
  events_.Push(std::move(*event), now_());
}

// Returns kNoDevMsg and leaves the buffers alone when no event waits. With an event the descriptor
// is written, but command and data are touched only if CommandFor gives a name or asks for data,
// so old contents can remain in them.
int CCallerDevice::GetDevMsg(char* descriptor, char* command, char* data) {
  std::optional<CKeypadEvent> event = events_.Pop();
  if (!event.has_value()) return kNoDevMsg;
  int port_number;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    port_number = port_number_;
  }
  CWlDevMsg dev(log_);
  dev.dev_type = "1";
  dev.dev_addr_type = "1";
  char addr[64];
  // An event of device 12 on port 3 gives "com3,9600,12".
  std::snprintf(addr, sizeof addr, "com%d,9600,%d", port_number, event->addr);
  dev.dev_addr = addr;
  std::string text;
  dev.to_str(text);
  CopyOut(descriptor, text);
  char line[200];
  std::snprintf(line, sizeof line, "接收到指令 %d 地址 %d 数据 %s", event->code, event->addr,
                event->data.c_str());
  Log(line, 5);
  bool with_data = false;
  if (const char* name = CommandFor(event->keyword, event->data, &with_data); name != nullptr) {
    CopyOut(command, name);
    if (with_data) CopyOut(data, event->data);
  }
  return 0;
}

int CCallerDevice::GetDevStatus(const char* text, int* status) {
  CWlDevMsg dev(log_);
  const bool ok = dev.Init(HostText(text)) && dev.IsSerialAddressValid();
  if (status != nullptr) *status = ok ? 0 : 1;
  return 0;
}

bool CCallerDevice::WritePacket(const Bytes& packet) {
  return port_.Write(packet.data(), packet.size());
}

int CCallerDevice::ShowDigits(int device, std::string_view text) {
  if (!port_.is_open()) return -1;
  const std::string gbk = qms::Utf8ToGbk(text);
  const bool ok =
      WritePacket(BuildPacket(kCodeShowDigits, static_cast<uint8_t>(device), DisplayBytes(gbk)));
  // The pause follows each display packet, even a failed one, and holds up the calling thread.
  // During the device's own address request that is the receiver thread.
  std::this_thread::sleep_for(kKeypadWait);
  return ok ? 0 : -1;
}

// Puts the two-character field first: four "A012" and two "5" are sent as "05A012". A short four
// gets a single "-", so "123" becomes "123-"; longer fields are cut.
int CCallerDevice::ShowFields(std::string four, std::string two, int device) {
  if (four.size() < 4) four += "-";
  four = four.substr(0, 4);
  if (two.size() < 2) two = "0" + two;
  two = two.substr(0, 2);
  return ShowDigits(device, two + four);
}

int CCallerDevice::SendPrompt(int device) {
  if (!port_.is_open()) return -1;
  const bool ok = WritePacket(BuildPacket(kCodePrompt, static_cast<uint8_t>(device)));
  std::this_thread::sleep_for(kKeypadWait);
  return ok ? 0 : -1;
}

int CCallerDevice::Hello(int device) {
  if (!port_.is_open()) return -1;
  return WritePacket(BuildPacket(kCodeHello, static_cast<uint8_t>(device))) ? 0 : -1;
}

int CCallerDevice::Thanks(int device) {
  if (!port_.is_open()) return -1;
  return WritePacket(BuildPacket(kCodeThanks, static_cast<uint8_t>(device))) ? 0 : -1;
}

int CCallerDevice::SendLedFrame(std::string_view text, int device, int attribute) {
  if (!port_.is_open()) return kLedNoPort;
  if (text.empty()) return 0;
  std::string gbk = qms::Utf8ToGbk(text);
  // Too long a text is shortened before encoding and then encoded again, since cutting the GBK
  // bytes directly could split a two-byte character.
  if (gbk.size() > kMaxLedTextBytes) {
    gbk = qms::Utf8ToGbk(qms::TruncateToGbkBytes(text, kMaxLedTextBytes));
    Log("SHOW_COMPMSG: 文字超过 254 字节，已截断", 3);
  }
  const Bytes frame =
      BuildLedFrame(gbk, static_cast<uint8_t>(device), static_cast<uint8_t>(attribute));
  // The lock is held through the pause as well, so that no other holder of it can send before the
  // hold time is over.
  std::lock_guard<std::recursive_mutex> lock(port_.lock());
  const bool ok = WritePacket(frame);
  std::this_thread::sleep_for(kLedHold);
  return ok ? 0 : kLedNoPort;
}

int CCallerDevice::DevOper(const char* text, const char* command) {
  CWlDevMsg dev(log_);
  if (!dev.Init(HostText(text))) return -1;
  CWlCmdMsg cmd(log_);
  if (!cmd.Init(HostText(command))) return -1;
  const int device = dev.DeviceNumber();
  if (dev.Type() != CWlDevMsg::kTypeCaller && dev.Type() != CWlDevMsg::kTypeLed) return -1;
  if (device < 0 || device > 255) {
    Log("dev_oper: 设备地址不正确：" + dev.dev_addr, 1);
    return -1;
  }
  if (dev.Type() == CWlDevMsg::kTypeCaller)
    return CallerCommand(device, cmd.cmd_name, cmd.cmd_data);
  return LedCommand(device, cmd.cmd_name, cmd.cmd_data, cmd.P1, cmd.P2, cmd.P3, cmd.P4);
}

int CCallerDevice::CallerCommand(int device, const std::string& name, const std::string& data) {
  if (name == "Caller_Show") return ShowDigits(device, data);
  if (name == "SHOW_NUM") {
    try {
      std::vector<std::string> f;
      SplitText(data, "|", true, f);
      // Missing fields become empty strings, so the three indexes below are valid for any data.
      f.resize(3);
      const std::string& key = f[0];
      // Accepts m1 to m9 in either case, and m7 to m9 also send a prompt after the digits:
      // "M8|A012|5" shows "05A012" and then prompts.
      if (key.size() == 2 && (key[0] == 'm' || key[0] == 'M') && key[1] >= '1' && key[1] <= '9') {
        ShowFields(f[1], f[2], device);
        if (key[1] >= '7') SendPrompt(device);
      }
      return 0;
    } catch (...) {
      return -1;
    }
  }
  if (name == "CALLER_ REPLY_LOGIN") {
    try {
      std::vector<std::string> f;
      SplitText(data, "|", true, f);
      f.resize(2);
      ShowFields(f[0], f[1], device);
      return 0;
    } catch (...) {
      return -1;
    }
  }
  if (name == "CALLER_REPLY_OUT" || name == "CALLER_REPLY_PAUSE") {
    if (data == "0") ShowFields("----", "--", device);
    return -1;
  }
  if (name == "Show_MSG") {
    const size_t m = data.size();
    // The first two characters go to the short field and the rest to the long one: "05A012" splits
    // into "05" and "A012". A text under three characters goes whole to the short field, so "7" is
    // shown as "07-".
    const std::string two = m < 3 ? data : data.substr(0, 2);
    const std::string four = m < 3 ? std::string() : data.substr(2, 6);
    ShowFields(four, two, device);
    return -1;
  }
  return -1;
}

bool CCallerDevice::LoadLedLibrary() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (data_send_ != nullptr) return true;
  const qms::Outcome loaded = led_library_.Load(led_library_name_);
  if (loaded) data_send_ = led_library_.Entry<DataSendFn>("dataSend");
  if (data_send_ == nullptr) {
    Log("dlltpzp.dll 文件不存在或者此文件被损坏了。", 1);
    Log(loaded ? led_library_.NoEntryText("dataSend") : loaded.reason(), 3);
    return false;
  }
  return true;
}

int CCallerDevice::LedCommand(int device, const std::string& name, const std::string& data,
                              const std::string& p1, const std::string& p2, const std::string& p3,
                              const std::string& p4) {
  try {
    const bool library = LoadLedLibrary();
    const int row = Bounded(p1, 0, 8, 0);
    const int speed = Bounded(p2, 1, 255, 10);
    const int stay = Bounded(p3, 0, 255, 0);
    const int attribute = Attribute(p4);
    if (SameIgnoringCase(name, "SHOW_BERRMSG")) {
      if (!library) return 0;
      int result;
      {
        // The library gets the raw port handle, so the port's lock is taken here to keep its
        // output apart from other senders that hold the lock.
        std::lock_guard<std::recursive_mutex> lock(port_.lock());
        const std::string gbk = qms::Utf8ToGbk(data);
        result = data_send_(port_.handle(), device, gbk.c_str(), attribute, row, speed, stay);
      }
      char line[400];
      std::snprintf(line, sizeof line, "%d = wl_dataSend(com, %s, %d, %d, %d, %d, %d)", result,
                    data.c_str(), device, row, speed, stay, attribute);
      Log(line, 5);
      return result;
    }
    // This command builds its own frame and works even when the library could not be loaded. It
    // uses only the attribute; row, speed and stay have no effect.
    if (SameIgnoringCase(name, "SHOW_COMPMSG")) {
      const int result = SendLedFrame(data, device, attribute);
      Log("SHOW_COMPMSG: " + data, 5);
      return result;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // namespace qms::devcaller
