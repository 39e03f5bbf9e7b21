// The zero-byte framing on any stream, cut into reads in any way: the messages handed over never
// depend on the cuts, are never empty and hold no zero byte. Byte 0 chooses the read sizes; when
// bytes 0 and 1 are both 0xFF a run just short of the 2 MB limit goes in front, so that overflow
// is reached (such runs are slow, so they are kept rare).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/net/frame_assembler.h"

namespace {

struct Outcome {
  std::vector<std::string> messages;
  bool ok = true;
  bool operator==(const Outcome&) const = default;
};

Outcome Feed(const std::string& stream, const std::vector<std::size_t>& cuts) {
  FrameAssembler assembler;
  Outcome out;
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::size_t n = cuts.empty() ? stream.size() : cuts[i % cuts.size()];
    const bool ok = assembler.Append(std::string_view(stream).substr(at, n),
                                     [&](std::string m) { out.messages.push_back(std::move(m)); });
    out.ok = out.ok && ok;
    at += n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::vector<std::size_t> cuts;
  for (unsigned seed = data[0], i = 0; i < 8; ++i) {
    seed = seed * 1103515245u + 12345u;
    cuts.push_back(1 + (seed >> 16) % 3000);
  }
  std::string stream(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] == 0xFF && data[1] == 0xFF) {
    // Larger reads, as a fast sender's, so that one run stays quick.
    stream.insert(0, FrameAssembler::kMaxPending - 8, 'A');
    for (std::size_t& n : cuts) n *= 97;
    cuts.push_back(FrameAssembler::kMaxPending / 2);
  }

  const Outcome whole = Feed(stream, {});
  const Outcome pieces = Feed(stream, cuts);
  if (!(whole == pieces)) std::abort();
  for (const std::string& m : whole.messages) {
    if (m.empty() || m.find('\0') != std::string::npos || m.size() > FrameAssembler::kMaxPending) {
      std::abort();
    }
  }
  return 0;
}
