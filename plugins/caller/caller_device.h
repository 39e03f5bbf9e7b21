// CCallerDevice: everything the keypad and LED plug-in does on its one serial line. It opens the
// line on the first good init_dev, runs the receive thread that turns keypad packets into queued
// events, hands the events to the host, and writes display packets and LED frames.
//
// The port number of a descriptor ("com3,9600,12" is COM3) is mapped to a device path by
// SerialDeviceFor: "/Data Port/Com 3/Device /dev/ttyUSB0" records in "lib\olvLib.ini", and
// /dev/ttyS<n-1> for a port without a record. When the line fails (a USB adapter pulled, a
// pseudo-terminal closed) the failure is logged once, the handle is closed and the receive thread
// opens the same device again every second until it is back; meanwhile writes report failure.
//
// Thread-safe: every entry may be called from any thread. The line has its recursive port lock,
// the events their own lock; the receive thread ends when the object is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "plugins/caller/event_queue.h"
#include "plugins/caller/serial_port.h"
#include "plugins/plugin_library.h"

class CWlLog;

namespace qms::devcaller {

// The device path of "COM<number>" from the settings file (see above).
std::string SerialDeviceFor(int number);

// The outside LED library's entry: port handle, device, GBK text, attribute, row, speed, stay.
using DataSendFn = int (*)(int, int, const char*, int, int, int, int);

// Result of SendLedFrame when no port is open or the frame cannot be written.
inline constexpr int kLedNoPort = 57461;

class CCallerDevice {
 public:
  using DeviceMapper = std::function<std::string(int)>;
  // The time in whole seconds that stamps each event (the wall clock; a test sets its own).
  using Clock = std::function<int64_t()>;

  // The log may be null; `device_for` maps a port number to a device path.
  explicit CCallerDevice(CWlLog* log, DeviceMapper device_for = SerialDeviceFor,
                         std::string led_library = "dlltpzp.dll", Clock now = WallSeconds);
  ~CCallerDevice();
  CCallerDevice(const CCallerDevice&) = delete;
  CCallerDevice& operator=(const CCallerDevice&) = delete;

  // The plug-in entries.
  int InitDev(const char* text);
  int DevOper(const char* text, const char* command);
  int GetDevStatus(const char* text, int* status);
  int GetDevMsg(char* descriptor, char* command, char* data);
  int Hello(int device);
  int Thanks(int device);

  // Display operations of the keypad callers and LED boards.
  int ShowDigits(int device, std::string_view text);
  int ShowFields(std::string four, std::string two, int device);
  int SendPrompt(int device);
  int SendLedFrame(std::string_view text, int device, int attribute);

  size_t pending_events() const { return events_.size(); }
  bool line_up() const { return port_.is_open(); }

 private:
  int CallerCommand(int device, const std::string& name, const std::string& data);
  int LedCommand(int device, const std::string& name, const std::string& data,
                 const std::string& p1, const std::string& p2, const std::string& p3,
                 const std::string& p4);
  bool LoadLedLibrary();
  bool WritePacket(const Bytes& packet);
  void ReceiveLoop();
  void HandlePacket(const Bytes& payload);
  void Log(std::string_view text, int level) const;
  static int64_t WallSeconds();

  CWlLog* log_;
  DeviceMapper device_for_;
  std::string led_library_name_;
  Clock now_;
  CSerialPort port_;
  CKeypadEventQueue events_;

  std::mutex state_mutex_;  // guards the members below and the start of the thread
  int port_number_ = 0;     // set by the first good init_dev
  std::string device_path_;
  std::string last_open_failure_;  // of init_dev, logged once while it stays the same
  PluginLibrary led_library_;
  DataSendFn data_send_ = nullptr;

  std::atomic<bool> stop_{false};
  std::thread receiver_;
};

}  // namespace qms::devcaller
