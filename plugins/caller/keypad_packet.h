// The byte formats of the keypad callers and LED boards on a serial line, and the reading of
// keypad packets byte by byte.
//
// Keypad packet: 0x77 LEN 0x78 payload[LEN] check 0x79, where the payload is code, device number
// and data bytes, and the check byte is the sum of the payload bytes modulo 256.
// Value types and free functions; one thread at a time per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qms::devcaller {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kStartMark = 0x77;
inline constexpr uint8_t kMiddleMark = 0x78;
inline constexpr uint8_t kEndMark = 0x79;
inline constexpr uint8_t kMaxReceivedLength = 32;

inline constexpr uint8_t kCodeKey = 0xA1;
inline constexpr uint8_t kCodeData = 0xA2;
inline constexpr uint8_t kCodeShowDigits = 0xB2;
inline constexpr uint8_t kCodePrompt = 0xB3;
inline constexpr uint8_t kCodeHello = 0xB4;
inline constexpr uint8_t kCodeThanks = 0xB5;

inline constexpr uint8_t kKeywordData = 17;
// Longest LED text in GBK bytes: the frame carries n + 1 in one byte.
inline constexpr std::size_t kMaxLedTextBytes = 254;

// A whole keypad packet around the payload code, device number, data.
Bytes BuildPacket(uint8_t code, uint8_t device, const Bytes& data = {});

// The six display bytes of a text (its first six bytes): a digit gives its value, any other byte
// 10, a position past the end 0x2D.
Bytes DisplayBytes(std::string_view text);

// The LED frame of a GBK text (1 to 254 bytes) for a board; empty for any other length.
Bytes BuildLedFrame(std::string_view gbk_text, uint8_t device, uint8_t attribute);

// One key or data event of a keypad caller.
struct CKeypadEvent {
  uint8_t addr = 0;
  uint8_t code = 0;
  uint8_t keyword = 0;
  std::string data;
  int64_t time = 0;  // arrival, whole seconds

  bool SameAs(const CKeypadEvent& other) const {
    return addr == other.addr && code == other.code && keyword == other.keyword &&
           data == other.data;
  }
};

// The event a complete packet's payload carries; nullopt for payloads too short for their code
// and for codes other than key and data events.
std::optional<CKeypadEvent> EventFromPayload(const Bytes& payload);

// The command name of an event's keyword and data, or nullptr when it maps to none; *with_data
// tells whether the data goes to the host along with it.
const char* CommandFor(uint8_t keyword, std::string_view data, bool* with_data);

// Reads keypad packets one byte at a time.
class PacketReader {
 public:
  enum class Step {
    kMore,      // the byte was taken; the packet is not complete yet
    kDropped,   // the byte was dropped and the packet starts again
    kPutBack,   // the byte ended a broken packet: feed it again, as a possible start mark
    kComplete,  // a packet is complete: payload() holds it until the next byte
  };

  Step Feed(uint8_t byte);
  const Bytes& payload() const { return payload_; }

 private:
  void Restart();

  int pos_ = 0;
  uint8_t len_ = 0;
  uint8_t sum_ = 0;
  Bytes payload_;
};

}  // namespace qms::devcaller
