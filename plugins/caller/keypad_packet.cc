#include "plugins/caller/keypad_packet.h"

#include <string>

namespace qms::devcaller {

Bytes BuildPacket(uint8_t code, uint8_t device, const Bytes& data) {
  Bytes packet;
  packet.reserve(data.size() + 7);
  packet.push_back(kStartMark);
  // LEN counts code and device as well as data, so six display bytes give 8.
  packet.push_back(static_cast<uint8_t>(data.size() + 2));
  packet.push_back(kMiddleMark);
  packet.push_back(code);
  packet.push_back(device);
  for (uint8_t b : data) packet.push_back(b);
  uint8_t sum = 0;
  // Index 3 is the code: marks and LEN stay out of the sum. For a hello to device 3 it is B4+03 =
  // B7.
  for (size_t i = 3; i < packet.size(); ++i) sum = static_cast<uint8_t>(sum + packet[i]);
  packet.push_back(sum);
  packet.push_back(kEndMark);
  return packet;
}

Bytes DisplayBytes(std::string_view text) {
  Bytes out;
  for (size_t i = 0; i < 6; ++i) {
    if (i >= text.size()) {
      out.push_back(0x2D);
    } else if (text[i] >= '0' && text[i] <= '9') {
      out.push_back(static_cast<uint8_t>(text[i] - '0'));
    } else {
      out.push_back(10);
    }
  }
  return out;
}

Bytes BuildLedFrame(std::string_view gbk_text, uint8_t device, uint8_t attribute) {
  const size_t n = gbk_text.size();
  if (n == 0 || n > kMaxLedTextBytes) return {};
  Bytes frame{0xAA,     0x55, 0x02,   device, 0x04,
              0x00,     0x02, device, 0x12,   static_cast<uint8_t>(n - 1),
              0x01,     0x00, 0x01,   0x00,   static_cast<uint8_t>(n + 1),
              attribute};
  for (char c : gbk_text) frame.push_back(static_cast<uint8_t>(c));
  uint8_t check = 0x01;
  // Covers index 13 to the end of the text, starting from 0x01. For "AB" with attribute 0x21:
  // 01^00^03^21^41^42 = 20.
  for (size_t i = 13; i < frame.size(); ++i) check ^= frame[i];
  frame.push_back(check);
  return frame;
}

std::optional<CKeypadEvent> EventFromPayload(const Bytes& payload) {
  if (payload.size() < 2) return std::nullopt;
  CKeypadEvent e;
  e.code = payload[0];
  e.addr = payload[1];
  if (e.code == kCodeKey) {
    if (payload.size() < 3) return std::nullopt;
    e.keyword = payload.back();
    // Stops before the last byte, which is the keyword. Values above 15 are added as decimal text,
    // so 1 and 23 give "123".
    for (size_t i = 2; i + 1 < payload.size(); ++i) {
      if (payload[i] >= 10 && payload[i] <= 15) break;
      e.data += std::to_string(payload[i]);
    }
    return e;
  }
  if (e.code == kCodeData) {
    e.keyword = kKeywordData;
    for (size_t i = 2; i < payload.size(); ++i) {
      if (i > 2) e.data += ',';
      e.data += std::to_string(payload[i]);
    }
    return e;
  }
  return std::nullopt;
}

const char* CommandFor(uint8_t keyword, std::string_view data, bool* with_data) {
  *with_data = false;
  switch (keyword) {
    case 10:
      // The data only selects the command here; *with_data stays false, so it is not passed on.
      return data.empty() ? "CALLER_START" : "CALLER_TRANSFER2";
    case 11:
      return "CALLER_CLOSE";
    case 12:
      *with_data = !data.empty();
      return data.empty() ? "CALLER_NEXT" : "CALLER_APPOINT";
    case 13:
      *with_data = !data.empty();
      return data.empty() ? "CALLER_RECALL" : "CALLER_SPECIAL";
    case 15:
      if (data.size() >= 2) {
        *with_data = true;
        return "CALLER_LOGIN";
      }
      if (data.size() == 1) {
        switch (data[0]) {
          case '0':
            return "CALLER_PAUSE";
          case '1':
            return "ALARM_MSG";
          case '2':
            return "CALLER_SEARCH";
          case '3':
            return "CALL_PRE";
          case '4':
            return "CALLER_OUT";
          case '5':
            return "REMOVE_CLIENT";
          case '7':
            return "SHOW_ACCOUNT";
          case '9':
            return "DONE_COUNT";
          default:
            return nullptr;
        }
      }
      return nullptr;
    case kKeywordData:
      *with_data = true;
      return "EVA_MSG";
    default:
      return nullptr;
  }
}

// Leaves payload_ alone, because the caller reads it after kComplete; the next start mark clears
// it.
void PacketReader::Restart() {
  pos_ = 0;
  len_ = 0;
  sum_ = 0;
}

// pos_ is the index of the expected byte. With LEN 3 the payload takes 3 to 5, the check byte 6
// and the end mark 7.
PacketReader::Step PacketReader::Feed(uint8_t byte) {
  switch (pos_) {
    case 0:
      if (byte != kStartMark) return Step::kDropped;
      payload_.clear();
      pos_ = 1;
      return Step::kMore;
    case 1:
      if (byte > kMaxReceivedLength) {
        // Restarting before kPutBack matters: at position 0 the byte can only start a packet or be
        // dropped, so feeding it again cannot loop.
        Restart();
        return Step::kPutBack;
      }
      len_ = byte;
      pos_ = 2;
      return Step::kMore;
    case 2:
      if (byte != kMiddleMark) {
        Restart();
        return Step::kDropped;
      }
      pos_ = 3;
      return Step::kMore;
    default:
      break;
  }
  if (pos_ < 3 + len_) {
    payload_.push_back(byte);
    sum_ = static_cast<uint8_t>(sum_ + byte);
    ++pos_;
    return Step::kMore;
  }
  if (pos_ == 3 + len_) {
    if (byte != sum_) {
      Restart();
      return Step::kPutBack;
    }
    ++pos_;
    return Step::kMore;
  }
  // The end mark.
  const bool ok = byte == kEndMark;
  Restart();
  return ok ? Step::kComplete : Step::kPutBack;
}

}  // namespace qms::devcaller
