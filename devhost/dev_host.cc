/*
 * Turns keypad events into server commands, and server messages into plug-in calls that light
 * keypads and LED boards or speak. Start fills the device lists first and only then makes the
 * links and threads, because their callbacks read those lists without a lock. A key press goes
 * from PollKeypads through OnKeypadEvent to the outside link; its answer returns through
 * OnOutsideMessage and ShowAnswer to ShowOnKeypads. Commands waiting for an answer are shared
 * between the poll thread and the link's callbacks, so they are kept under answers_mutex_. Stop
 * ends the threads before the links they use.
 */
#include "devhost/dev_host.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <vector>

#include "common/base/wl_log.h"
#include "common/msg/media_content.h"
#include "common/proto/envelope.h"
#include "plugins/wl_dev_msg.h"

namespace qms::devhost {
namespace {

using qms::proto::Envelope;

// As often as the keypad plug-in tries again to open a line it has lost.
constexpr auto kReopenEvery = std::chrono::seconds(1);

std::string LocalHostName() {
  // The buffer is zeroed and its last byte withheld from gethostname, so the name ends in a null
  // even if it was cut short.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// A plug-in named without a path is looked up in the program directory, then beside the devhost
// executable (an installed host keeps its settings in a state directory and its plug-ins beside
// the program).
std::string PluginFile(const std::string& name) {
  const std::string in_program_dir = PluginLibrary::FileFor(name);
  // A name containing a slash is taken as given, even when no such file exists.
  if (name.find('/') != std::string::npos || access(in_program_dir.c_str(), F_OK) == 0) {
    return in_program_dir;
  }
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink writes no terminating null, so the string below is built from the returned length.
  if (n <= 0) return in_program_dir;
  std::string beside(exe, static_cast<size_t>(n));
  // Keeps the directory with its slash: "/opt/bin/devhost" becomes "/opt/bin/", ready for the bare
  // file name to be appended.
  beside.erase(beside.rfind('/') + 1);
  const std::string file = in_program_dir.substr(in_program_dir.rfind('/') + 1);
  // When neither place has the file, the program directory path is returned, so the load failure
  // in the log names that one.
  return access((beside + file).c_str(), F_OK) == 0 ? beside + file : in_program_dir;
}

}  // namespace

CDevHost::CDevHost(CHostSettings settings, CWlLog* log)
    : settings_(std::move(settings)), log_(log) {}

CDevHost::~CDevHost() {
  Stop();
}

// Loads a plug-in on first use and hands the same object to every later device naming it. The raw
// pointers kept by keypads, boards, voices and lines stay valid because plugins_ owns the objects
// through unique_ptr and no entry is erased.
CDevicePlugin* CDevHost::PluginFor(const std::string& name) {
  if (auto it = plugins_.find(name); it != plugins_.end()) {
    return it->second->usable ? it->second.get() : nullptr;
  }
  auto plugin = std::make_unique<CDevicePlugin>();
  plugin->name = name;
  CDevicePlugin* p = plugin.get();
  // Stored before loading, so a failure is remembered too: a second device with the same plug-in
  // gets null at once, without another load or log line.
  plugins_[name] = std::move(plugin);
  if (qms::Outcome loaded = p->library.Load(PluginFile(name)); !loaded) {
    LogTo(log_, "插件加载失败：" + loaded.reason(), 1);
    return nullptr;
  }
  p->init_dev = p->library.Entry<InitDevFn>("init_dev");
  p->dev_oper = p->library.Entry<DevOperFn>("dev_oper");
  p->get_dev_status = p->library.Entry<GetDevStatusFn>("get_dev_status");
  p->get_dev_msg = p->library.Entry<GetDevMsgFn>("get_dev_msg");
  // Only these two entries are required. get_dev_msg may be null, in which case the plug-in is not
  // polled.
  if (p->init_dev == nullptr || p->dev_oper == nullptr) {
    LogTo(log_, "插件缺少入口 init_dev 或 dev_oper：" + p->library.file(), 1);
    return nullptr;
  }
  p->usable = true;
  LogTo(log_, "已加载插件：" + p->library.file(), 2);
  return p;
}

// Builds the text a serial plug-in receives in init_dev and dev_oper. Start parses the same text
// back to get the port and device number, so host and plug-in work from one address.
std::string CDevHost::Descriptor(const std::string& id, int type, const std::string& addr) const {
  CWlDevMsg dev;
  dev.dev_id = id;
  dev.dev_type = std::to_string(type);
  dev.dev_host_addr = LocalHostName();
  dev.dev_addr_type = "1";
  dev.dev_addr = addr;
  std::string text;
  dev.to_str(text);
  return text;
}

// One serial line per plug-in: its first device's init_dev opens it; the other devices on the same
// line need none of their own. A line that does not open is tried again by OpenLines.
bool CDevHost::InitLine(CDevicePlugin* plugin, const std::string& id, const std::string& descriptor,
                        int port) {
  for (const Line& line : lines_) {
    if (line.plugin != plugin) continue;
    // True without another init_dev. With K1 and L1 both at com1 on one plug-in, K1 opens the line
    // and L1 just joins it; a device at com2 would be refused below.
    if (line.port == port) return true;
    LogTo(log_,
          "设备 " + id + " 在 COM" + std::to_string(port) + " 上，但插件 " + plugin->name +
              " 已打开 COM" + std::to_string(line.port) + "，一个插件只服务一个串口",
          1);
    return false;
  }
  Line line{plugin, port, id, descriptor, false};
  const int r = plugin->init_dev(descriptor.c_str());
  line.open = r == 0;
  if (!line.open) {
    LogTo(log_,
          "设备 " + id + " 的串口 COM" + std::to_string(port) + " 无法打开（init_dev 返回 " +
              std::to_string(r) + "），每秒重试：" + descriptor,
          1);
    std::cerr << "devhost: the serial line COM" << port << " of device " << id
              << " cannot be opened; trying again every second (see the log)" << std::endl;
  }
  // A line that failed to open is stored as well and true is returned, so its devices are kept and
  // OpenLines has something to retry.
  lines_.push_back(std::move(line));
  return true;
}

// Runs on the opener thread until every line is open or the host stops. The wait comes first
// because InitLine has only just tried. A line marked open is not tried again here.
void CDevHost::OpenLines() {
  std::unique_lock<std::mutex> lock(lines_mutex_);
  for (;;) {
    // The predicate makes wait_for return true only when stopping; a plain timeout gives false and
    // leads to another round of attempts.
    if (lines_wake_.wait_for(lock, kReopenEvery, [this] { return stop_.load(); })) return;
    bool waiting = false;
    for (Line& line : lines_) {
      if (line.open) continue;
      line.open = line.plugin->init_dev(line.descriptor.c_str()) == 0;
      if (!line.open) {
        waiting = true;
        continue;
      }
      LogTo(log_, "串口 COM" + std::to_string(line.port) + " 已打开（设备 " + line.device_id + "）",
            2);
      std::cerr << "devhost: the serial line COM" << line.port << " of device " << line.device_id
                << " is open" << std::endl;
    }
    if (!waiting) return;
  }
}

bool CDevHost::Start() {
  int started = 0;
  for (const CKeypadSetting& k : settings_.keypads) {
    Keypad pad;
    pad.setting = k;
    // Without a configured counter, the device number from the address serves as one:
    // "com1,9600,1" gives counter "1". A bad address is caught by the check on pad.number below.
    if (pad.setting.counter.empty()) {
      CWlDevMsg dev;
      dev.dev_addr_type = "1";
      dev.dev_addr = k.addr;
      pad.setting.counter = std::to_string(dev.DeviceNumber());
    }
    pad.plugin = PluginFor(k.plugin);
    if (pad.plugin == nullptr) continue;
    pad.descriptor = Descriptor(k.id, CWlDevMsg::kTypeCaller, k.addr);
    CWlDevMsg dev;
    dev.Init(pad.descriptor);
    pad.port = dev.SerialPort();
    pad.number = dev.DeviceNumber();
    if (pad.port < 0 || pad.number < 0) {
      LogTo(log_, "键盘 " + k.id + " 的地址不正确（应为 comN,9600,设备号）：" + k.addr, 1);
      continue;
    }
    // Only a keypad that passed every step enters keypads_; one whose line is merely closed for
    // now passes too.
    if (!InitLine(pad.plugin, k.id, pad.descriptor, pad.port)) continue;
    keypads_.push_back(std::move(pad));
    ++started;
  }
  for (const CLedSetting& l : settings_.leds) {
    Led led;
    led.setting = l;
    led.plugin = PluginFor(l.plugin);
    if (led.plugin == nullptr) continue;
    led.descriptor = Descriptor(l.id, CWlDevMsg::kTypeLed, l.addr);
    CWlDevMsg dev;
    dev.Init(led.descriptor);
    if (dev.SerialPort() < 0 || dev.DeviceNumber() < 0) {
      LogTo(log_, "LED 屏 " + l.id + " 的地址不正确（应为 comN,9600,设备号）：" + l.addr, 1);
      continue;
    }
    if (!InitLine(led.plugin, l.id, led.descriptor, dev.SerialPort())) continue;
    leds_.push_back(std::move(led));
    ++started;
  }
  for (const CVoiceSetting& v : settings_.voices) {
    Voice voice;
    voice.setting = v;
    voice.plugin = PluginFor(v.plugin);
    if (voice.plugin == nullptr) continue;
    // A voice plug-in gets its speech setting here, or null if that is empty, instead of a device
    // descriptor. It has no Line entry, so a failed init_dev drops the voice and is not retried.
    const int r = voice.plugin->init_dev(v.speech.empty() ? nullptr : v.speech.c_str());
    if (r != 0) {
      LogTo(log_, "语音插件初始化失败（init_dev 返回 " + std::to_string(r) + "）", 1);
      continue;
    }
    voices_.push_back(std::move(voice));
    ++started;
  }
  LogTo(log_,
        "设备已启动：键盘 " + std::to_string(keypads_.size()) + " 个，LED 屏 " +
            std::to_string(leds_.size()) + " 个，语音 " + std::to_string(voices_.size()) + " 个",
        2);

  auto link = [this](qms::proto::IoThread& io, std::string name, int port,
                     qms::proto::LinkEvents events) {
    qms::proto::LinkOptions options;
    options.name = std::move(name);
    options.host = settings_.host;
    options.port = static_cast<uint16_t>(port);
    options.retry = std::chrono::milliseconds(settings_.retry_ms);
    options.log = log_;
    auto made = qms::proto::ServerLink::Create(io.context(), std::move(options), std::move(events));
    made->Start();
    return made;
  };
  // A port of 0 turns a link off, and without keypads there is nothing to send or show. keypads_
  // must be complete by now, since the callbacks may run as soon as the link starts.
  if (settings_.port_outside > 0 && !keypads_.empty()) {
    outside_ = link(io_, "外部程序端口", settings_.port_outside,
                    {[this] {
                       std::lock_guard<std::mutex> lock(answers_mutex_);
                       // Forgets commands still waiting, so an answer arriving on a later
                       // connection is not matched to a command sent on an earlier one.
                       answers_.Clear();
                     },
                     [this](std::string text) { OnOutsideMessage(text); },
                     {}});
  }
  if (settings_.port_play > 0 && (!leds_.empty() || !voices_.empty())) {
    player_ = link(player_io_, "播放器端口", settings_.port_play,
                   {{}, [this](std::string text) { OnPlayerMessage(text); }, {}});
  }
  // Needs no handlers and depends on no device, so this link is made even if nothing could be
  // started.
  if (settings_.port_hard > 0) hardware_ = link(io_, "硬件端口", settings_.port_hard, {});
  bool any_polling = false;
  for (const Keypad& k : keypads_) any_polling |= k.plugin->get_dev_msg != nullptr;
  if (any_polling) poller_ = std::thread([this] { PollKeypads(); });
  bool any_closed = false;
  // lines_ is read without its mutex here, which holds only because the opener thread has not been
  // started yet.
  for (const Line& line : lines_) any_closed |= !line.open;
  if (any_closed) opener_ = std::thread([this] { OpenLines(); });
  // Devices whose serial line is still closed count as started, so a missing adapter alone does
  // not make this false.
  return started > 0;
}

void CDevHost::Stop() {
  {
    std::lock_guard<std::mutex> lock(lines_mutex_);
    // Set under the mutex the opener waits with; otherwise the notification could fall between its
    // check of stop_ and its sleep, and be missed.
    stop_ = true;
  }
  lines_wake_.notify_all();
  if (opener_.joinable()) opener_.join();
  // The poll thread uses outside_ and the plug-ins, so it must have ended before the links are
  // stopped. It looks at stop_ after its sleep, so this can take about poll_ms.
  if (poller_.joinable()) poller_.join();
  for (const auto& link : {outside_, player_, hardware_}) {
    if (link) link->Stop();
  }
  io_.Stop();
  player_io_.Stop();
}

// Asks each distinct plug-in, not each keypad, for events: two keypads on one plug-in share its
// queue, and OnKeypadEvent sorts out which one was pressed.
void CDevHost::PollKeypads() {
  std::vector<CDevicePlugin*> sources;
  for (const Keypad& k : keypads_) {
    bool seen = false;
    for (CDevicePlugin* p : sources) seen |= p == k.plugin;
    if (!seen && k.plugin->get_dev_msg != nullptr) sources.push_back(k.plugin);
  }
  std::vector<char> descriptor(kDevMsgBufferSize), command(kDevMsgBufferSize),
      data(kDevMsgBufferSize);
  while (!stop_) {
    for (CDevicePlugin* p : sources) {
      for (;;) {
        // Empties all three buffers so that one the plug-in leaves untouched does not still hold
        // the previous event's text.
        descriptor[0] = command[0] = data[0] = '\0';
        // Zero means an event was delivered. Three waiting events are thus handled in one round,
        // and the sleep comes only after every plug-in has run dry.
        if (p->get_dev_msg(descriptor.data(), command.data(), data.data()) != 0) break;
        OnKeypadEvent(*p, descriptor.data(), command.data(), data.data());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settings_.poll_ms));
  }
}

void CDevHost::OnKeypadEvent(CDevicePlugin& plugin, const std::string& descriptor,
                             const std::string& command, const std::string& data) {
  CWlDevMsg dev;
  if (!dev.Init(descriptor)) {
    LogTo(log_, "键盘事件的设备描述无法解释：" + descriptor, 1);
    return;
  }
  const Keypad* pad = nullptr;
  for (const Keypad& k : keypads_) {
    // The plug-in is compared as well as the address, since two plug-ins may each have a device
    // with the same port and number.
    if (k.plugin == &plugin && k.port == dev.SerialPort() && k.number == dev.DeviceNumber()) {
      pad = &k;
    }
  }
  if (pad == nullptr) {
    LogTo(log_, "未配置的键盘发来事件：" + dev.dev_addr + " " + command, 2);
    return;
  }
  LogTo(log_, "键盘 " + pad->setting.id + " 指令：" + command + " 数据：" + data, 5);
  // For counter W1, CALLER_LOGIN with data "1002" becomes "/Cmd Login/CA W1/UserId 1002". A login
  // without an account has no translation and ends here as well.
  const std::optional<std::string> slash = SlashForKeypad(command, data, pad->setting.counter);
  if (!slash.has_value()) {
    LogTo(log_, "键盘指令没有对应的服务器命令，已忽略：" + command, 3);
    return;
  }
  if (outside_ == nullptr || !outside_->connected()) {
    LogTo(log_, "服务器未连接，键盘指令未能送出：" + *slash, 1);
    // Answers on the keypad itself, which shows dashes, so the person pressing the key sees that
    // the command went nowhere.
    plugin.dev_oper(pad->descriptor.c_str(), Envelope("CALLER_REPLY_OUT", "0").c_str());
    return;
  }
  // Noted before it is sent: the answer may come back before Send returns. Keypad events are
  // taken one at a time by the poll thread, so the one noted last is this one.
  {
    std::lock_guard<std::mutex> lock(answers_mutex_);
    // The account is noted only for a login, where ShowAnswer later passes it to KeypadDisplay.
    answers_.Sent(SlashCommandName(*slash), pad->setting.counter,
                  command == "CALLER_LOGIN" ? data : std::string());
  }
  if (!outside_->Send(*slash)) {
    LogTo(log_, "发送到服务器失败：" + *slash, 1);
    std::lock_guard<std::mutex> lock(answers_mutex_);
    // Takes back the note made above, so a later answer is not matched to a command that never
    // left.
    answers_.Unsend();
  }
}

void CDevHost::OnOutsideMessage(const std::string& text) {
  std::vector<CKeypadAnswers::Answered> answered;
  // Replies are XML and start with "<"; anything else is tried as a slash text. Either kind may
  // complete a command, and one message may complete several.
  if (!text.empty() && text[0] == '<') {
    std::optional<CServerReply> reply = ParseReply(text);
    if (!reply.has_value()) {
      LogTo(log_, "服务器消息无法解释：" + text, 3);
      return;
    }
    std::lock_guard<std::mutex> lock(answers_mutex_);
    answered = answers_.OnReply(*reply);
  } else {
    std::optional<CPhyMsg> notice = ParsePhyMsg(text);
    if (!notice.has_value()) return;  // wait counts and other notices for outside programs
    std::lock_guard<std::mutex> lock(answers_mutex_);
    answered = answers_.OnNotice(*notice);
  }
  // Done after the lock is released: ShowAnswer takes answers_mutex_ itself, and locking a
  // std::mutex twice in one thread would hang.
  for (const CKeypadAnswers::Answered& a : answered) ShowAnswer(a);
}

void CDevHost::ShowAnswer(const CKeypadAnswers::Answered& answer) {
  if (!answer.sent) {
    LogTo(log_, "收到未发出的键盘命令的回复：/CA " + answer.counter, 3);
  }
  std::string recalled;
  {
    std::lock_guard<std::mutex> lock(answers_mutex_);
    std::string& last = last_called_[answer.counter];
    if (answer.command == "Call") {
      // Cleared before looking at the replies, so a call that found nobody leaves nothing to
      // recall. After a call that gave A001, a CallAgain, which has no reply of its own, shows
      // A001 again; a login or logoff ends that.
      last.clear();
      for (const CServerReply& r : answer.replies) {
        if (r.content == "CurClient" && r.err == 0) last = r.number;
      }
    } else if (answer.command == "Login" || answer.command == "LogOff") {
      last.clear();
    }
    recalled = last;
  }
  ShowOnKeypads(answer.counter, KeypadDisplay(answer.command, answer.user_id, answer.replies,
                                              answer.notice, recalled));
}

// Several keypads may share a counter, and each of them shows the answer.
void CDevHost::ShowOnKeypads(const std::string& counter, const std::string& envelope) {
  for (const Keypad& k : keypads_) {
    if (k.setting.counter != counter) continue;
    const int r = k.plugin->dev_oper(k.descriptor.c_str(), envelope.c_str());
    LogTo(log_, "键盘 " + k.setting.id + " 显示（" + std::to_string(r) + "）：" + envelope, 5);
  }
}

void CDevHost::OnPlayerMessage(const std::string& text) {
  const std::string media = MediaOf(text);
  if (media.empty()) return;  // logins, logouts, waiting lists: nothing for these devices
  for (const Voice& v : voices_) {
    // The first argument is the voice's mode, where serial devices get their descriptor. Speech
    // comes before the content is parsed, so it does not depend on Load succeeding.
    v.plugin->dev_oper(v.setting.mode.c_str(), media.c_str());
  }
  if (leds_.empty()) return;
  CMediaContent content;
  if (!content.Load(media, log_)) return;
  for (const CTextContent& slice : content.shows) {
    const std::string shown = slice.JoinedText();
    for (const Led& led : leds_) {
      // A board with no show setting takes every slice; one with show "1" takes only slices whose
      // address is "1".
      if (!led.setting.show.empty() && led.setting.show != slice.address) continue;
      const CLedSetting& s = led.setting;
      const int r = led.plugin->dev_oper(
          led.descriptor.c_str(),
          Envelope("SHOW_COMPMSG", shown, s.row, s.speed, s.stay, s.attr).c_str());
      if (r != 0) {
        LogTo(log_, "LED 屏 " + s.id + " 显示失败（" + std::to_string(r) + "）：" + shown, 1);
      }
    }
  }
}

}  // namespace qms::devhost
