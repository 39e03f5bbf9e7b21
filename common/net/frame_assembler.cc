/*
 * Cuts a byte stream into messages that end in a zero byte, and adds that byte to outgoing text.
 * Append keeps an unfinished message in pending_ between calls and hands over finished ones in
 * order. A message that is too long sets overflowed_, and Append then refuses input until Reset.
 */
#include "common/net/frame_assembler.h"

#include <cstring>
#include <utility>

bool FrameAssembler::Append(std::string_view bytes,
                            const std::function<void(std::string)>& on_message) {
  if (overflowed_) return false;
  while (!bytes.empty()) {
    const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
    const std::size_t end =
        nul == nullptr ? bytes.size() : static_cast<const char*>(nul) - bytes.data();
    // Exactly kMaxPending bytes are still accepted; the zero byte is not counted.
    if (pending_.size() + end > kMaxPending) {
      Overflow();
      return false;
    }
    if (nul == nullptr) {
      pending_.append(bytes);
      return true;
    }
    std::string message;
    if (pending_.empty()) {
      message.assign(bytes.data(), end);
    } else {
      pending_.append(bytes.data(), end);
      message = std::move(pending_);
      // A moved-from string has no specified content, so it is emptied explicitly.
      pending_.clear();
    }
    bytes.remove_prefix(end + 1);
    // Two zero bytes in a row give no message.
    if (!message.empty()) on_message(std::move(message));
  }
  return true;
}

void FrameAssembler::Reset() {
  pending_.clear();
  overflowed_ = false;
}

void FrameAssembler::Overflow() {
  overflowed_ = true;
  // The swap releases the buffer, which clear would normally keep.
  std::string().swap(pending_);
}

std::string Frame(std::string_view text) {
  std::string framed;
  framed.reserve(text.size() + 1);
  framed.append(text);
  framed.push_back('\0');
  return framed;
}
