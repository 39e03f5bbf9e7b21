// CDevHost: the hardware host. It loads the device plug-ins named in its settings, gives each
// device its descriptor (init_dev), and keeps three connections to the queue server:
//   - the outside-program port: keypad commands go there as slash texts; the replies and the
//     "PhyMsg" notice that ends each of them come back there and are shown on the keypads;
//   - the player port: "media" announcements are spoken by the voice plug-in and their show
//     slices shown on the LED boards;
//   - the hardware port: the host is counted as a hardware client (its messages are logged).
// Each is a ServerLink that connects again every retry_ms after the server goes away. The
// announcements drive slow devices (serial LED frames, speech), so the player link has an I/O
// thread of its own and a keypad's answer never waits behind them.
// A poll thread fetches keypad events from the plug-ins that have get_dev_msg. A serial line
// that cannot be opened at start (an adapter not plugged in yet) keeps its devices: it is said
// on stderr and in the log, and an opener thread tries its init_dev again every second until the
// line opens. See message_mapping.h for the translation, message by message.
//
// Thread-safe: Start and Stop from one thread; the rest runs on the host's own threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/proto/io_thread.h"
#include "common/proto/server_link.h"
#include "devhost/host_settings.h"
#include "devhost/keypad_answers.h"
#include "devhost/message_mapping.h"
#include "plugins/dev_plugin.h"
#include "plugins/plugin_library.h"

class CWlLog;

namespace qms::devhost {

// One loaded plug-in and its entries (null where it has none).
struct CDevicePlugin {
  std::string name;
  PluginLibrary library;
  InitDevFn init_dev = nullptr;
  DevOperFn dev_oper = nullptr;
  GetDevStatusFn get_dev_status = nullptr;
  GetDevMsgFn get_dev_msg = nullptr;
  bool usable = false;  // loaded, with init_dev and dev_oper
};

class CDevHost {
 public:
  CDevHost(CHostSettings settings, CWlLog* log);
  ~CDevHost();
  CDevHost(const CDevHost&) = delete;
  CDevHost& operator=(const CDevHost&) = delete;

  // Loads the plug-ins and starts the devices and connections. Devices that fail are logged and
  // left out; false only when no device at all could be started.
  bool Start();
  void Stop();

 private:
  struct Keypad {
    CKeypadSetting setting;
    CDevicePlugin* plugin = nullptr;
    std::string descriptor;
    int port = -1, number = -1;
  };
  struct Led {
    CLedSetting setting;
    CDevicePlugin* plugin = nullptr;
    std::string descriptor;
  };
  // A plug-in's serial line, opened by the init_dev of its first device.
  struct Line {
    CDevicePlugin* plugin = nullptr;
    int port = -1;
    std::string device_id, descriptor;
    bool open = false;
  };
  struct Voice {
    CVoiceSetting setting;
    CDevicePlugin* plugin = nullptr;
  };

  CDevicePlugin* PluginFor(const std::string& name);
  std::string Descriptor(const std::string& id, int type, const std::string& addr) const;
  bool InitLine(CDevicePlugin* plugin, const std::string& id, const std::string& descriptor,
                int port);
  void OpenLines();
  void PollKeypads();
  void OnKeypadEvent(CDevicePlugin& plugin, const std::string& descriptor,
                     const std::string& command, const std::string& data);
  void OnOutsideMessage(const std::string& text);
  void OnPlayerMessage(const std::string& text);
  void ShowAnswer(const CKeypadAnswers::Answered& answer);
  void ShowOnKeypads(const std::string& counter, const std::string& envelope);

  CHostSettings settings_;
  CWlLog* log_;
  std::map<std::string, std::unique_ptr<CDevicePlugin>> plugins_;
  std::vector<Keypad> keypads_;
  std::vector<Led> leds_;
  std::vector<Voice> voices_;

  std::mutex answers_mutex_;  // guards answers_ and last_called_
  CKeypadAnswers answers_;
  std::map<std::string, std::string> last_called_;  // counter -> number its last call showed

  std::mutex lines_mutex_;  // guards lines_ once the opener runs; wakes it to stop
  std::condition_variable lines_wake_;
  std::vector<Line> lines_;

  qms::proto::IoThread io_;         // the outside and hardware links
  qms::proto::IoThread player_io_;  // the player link
  std::shared_ptr<qms::proto::ServerLink> outside_, player_, hardware_;
  std::atomic<bool> stop_{false};
  std::thread poller_, opener_;
};

}  // namespace qms::devhost
