// CSerialPort: one serial line at 9600 baud, 8 data bits, no parity, one stop bit, raw bytes,
// DTR on, no flow control, reads that return at once with what has arrived. The port number of
// "COM<n>" is opened as the device path the caller gives (see caller_device.h for the mapping).
//
// Thread-safe: every read and write holds the recursive port lock; callers that need the line for
// a sequence of writes take lock() themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace qms::devcaller {

class CSerialPort {
 public:
  CSerialPort() = default;
  ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens the device as "COM<number>"; false for a number <= 0 or when the device cannot be
  // opened or set up (error() tells why). An open handle is closed first.
  bool Open(int number, const std::string& device);
  void Close();

  // Writes every byte; false when closed or on failure.
  bool Write(const uint8_t* bytes, size_t count);
  // What has arrived, up to count bytes: the count (0 when nothing), -1 when closed or failed.
  long Read(uint8_t* buffer, size_t count);
  // Waits up to timeout_ms for bytes to arrive (outside the lock): 1 readable, 0 nothing, -1 the
  // line failed or hung up.
  int WaitReadable(int timeout_ms) const;

  bool is_open() const;
  int handle() const;
  std::string name() const;
  std::string device() const;
  std::string error() const;
  std::recursive_mutex& lock() { return mutex_; }

 private:
  mutable std::recursive_mutex mutex_;
  int fd_ = -1;
  std::string name_;
  std::string device_;
  std::string error_;
};

}  // namespace qms::devcaller
