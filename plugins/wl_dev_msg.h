// CWlDevMsg: the device descriptor given to every plug-in entry point, root "dev" with the
// children dev_id, dev_type, dev_host_addr, dev_addr_type, dev_addr and dev_model (in that order
// when written). For a serial address (dev_addr_type "1", dev_addr "com3,9600,12") it derives the
// port digit and the device number on that line. A value type; one thread at a time.
#pragma once

#include <string>
#include <string_view>

class CWlLog;

class CWlDevMsg {
 public:
  // Device kinds of dev_type.
  static constexpr int kTypeCaller = 1;
  static constexpr int kTypeLed = 2;
  static constexpr int kTypePrinter = 6;

  explicit CWlDevMsg(CWlLog* log = nullptr) : log(log) {}

  // Reads a descriptor; a text that does not parse is logged at level 1 and gives false.
  bool Init(std::string_view text);
  bool to_str(std::string& out) const;

  // dev_type as a number (atoi).
  int Type() const;
  // True for address type "1" with exactly three comma-separated parts.
  bool IsSerialAddressValid() const;
  // The port digit of "comN" (1 to 9) and the device number of a well-formed serial address;
  // -1 otherwise.
  int SerialPort() const;
  int DeviceNumber() const;

  std::string dev_id;
  std::string dev_type;
  std::string dev_host_addr;
  std::string dev_addr_type;
  std::string dev_addr;
  std::string dev_model;
  CWlLog* log = nullptr;
  bool valid = false;
};
