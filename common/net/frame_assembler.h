// FrameAssembler: the framing of every TCP connection of the system. A message is a GBK text
// followed by one zero byte, in both directions.
//
// Append takes the bytes of each read as they come and hands over the complete messages in order:
// every zero byte ends a message, empty messages (two zero bytes in a row) are skipped, and the
// bytes after the last zero byte wait for the next read. A message may hold at most
// kMaxPending (2 MB = 2,097,152) bytes: when more than that arrive without a zero byte, the stream
// has overflowed. Append then hands over the messages that ended before the point of overflow,
// drops everything else, returns false, and keeps returning false (handing over nothing) until
// Reset; the caller disconnects the peer and logs it. The result does not depend on how the stream
// was cut into reads.
//
// Each byte is copied once into a message (plus once into the carried-over part when a message
// spans reads), so a big message arriving in small reads costs time linear in its size.
//
// A value type; one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class FrameAssembler {
 public:
  static constexpr std::size_t kMaxPending = 2097152;

  // Feeds received bytes; calls on_message once per complete message, in order. The callback must
  // not call back into this assembler. Returns false when the stream has overflowed.
  bool Append(std::string_view bytes, const std::function<void(std::string)>& on_message);

  // Bytes received after the last zero byte and waiting for the rest of their message.
  std::size_t pending() const { return pending_.size(); }
  // The memory those bytes take now (at least pending()).
  std::size_t held() const { return pending_.empty() ? 0 : pending_.capacity(); }
  bool overflowed() const { return overflowed_; }

  // Forgets pending bytes and an overflow: the next byte starts a new message.
  void Reset();

 private:
  void Overflow();

  std::string pending_;
  bool overflowed_ = false;
};

// The wire form of a text: its bytes followed by one zero byte.
std::string Frame(std::string_view text);
