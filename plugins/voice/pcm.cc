#include "plugins/voice/pcm.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace {

// A sound file in memory, read through libsndfile's virtual I/O.
struct MemoryFile {
  // A view only: the bytes must stay alive until sf_close, which DecodeSound calls before it
  // returns.
  std::string_view bytes;
  sf_count_t pos = 0;
};

sf_count_t MemLength(void* user) {
  return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size());
}

// SEEK_SET is the case left when neither test matches. Clamping to the file's bounds keeps the
// remaining length in MemRead from going negative.
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t size = sf_count_t(f->bytes.size());
  sf_count_t target = offset;
  if (whence == SEEK_CUR) target = f->pos + offset;
  if (whence == SEEK_END) target = size + offset;
  f->pos = std::clamp<sf_count_t>(target, 0, size);
  return f->pos;
}

sf_count_t MemRead(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t left = sf_count_t(f->bytes.size()) - f->pos;
  const sf_count_t n = std::clamp<sf_count_t>(count, 0, left);
  if (n > 0) std::memcpy(ptr, f->bytes.data() + f->pos, size_t(n));
  f->pos += n;
  return n;
}

// The file is opened for reading only, so this just fills the callback's place.
sf_count_t MemWrite(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t MemTell(void* user) {
  return static_cast<MemoryFile*>(user)->pos;
}

}  // namespace

qms::Result<CPcm> DecodeSound(std::string_view bytes) {
  using qms::Outcome;
  if (bytes.empty()) return Outcome::Fail("empty file");
  MemoryFile file{bytes};
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (sf == nullptr) return Outcome::Fail(sf_strerror(nullptr));
  qms::Result<CPcm> decoded = Outcome::Fail("no frames");
  // A header may claim more frames than the data holds; read what is there.
  if (info.channels > 0 && info.samplerate > 0 && info.frames > 0 &&
      info.frames < (int64_t(1) << 31) / info.channels) {
    CPcm out;
    out.rate = info.samplerate;
    out.channels = info.channels;
    out.samples.resize(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_short(sf, out.samples.data(), info.frames);
    out.samples.resize(size_t(std::max<sf_count_t>(got, 0)) * size_t(info.channels));
    decoded =
        got > 0 ? qms::Result<CPcm>(std::move(out)) : Outcome::Fail("no frames could be read");
  }
  sf_close(sf);
  return decoded;
}

CPcm ToMono(const CPcm& in, int rate) {
  CPcm out;
  out.rate = rate;
  out.channels = 1;
  const int64_t frames = in.frames();
  if (frames == 0 || in.rate <= 0 || rate <= 0) return out;
  std::vector<int16_t> mono(static_cast<size_t>(frames));
  for (int64_t i = 0; i < frames; ++i) {
    // The sum is 32 bits wide because two loud 16-bit samples already exceed the 16-bit range.
    int32_t sum = 0;
    for (int c = 0; c < in.channels; ++c) sum += in.samples[size_t(i * in.channels + c)];
    mono[size_t(i)] = int16_t(sum / in.channels);
  }
  if (in.rate == rate) {
    out.samples = std::move(mono);
    return out;
  }
  // 800 frames from 8000 to 22050 Hz give 800 * 22050 / 8000 = 2205.
  const int64_t out_frames = frames * rate / in.rate;
  out.samples.resize(size_t(out_frames));
  for (int64_t j = 0; j < out_frames; ++j) {
    // Output frame 100 of that example falls at 36.28, so it mixes frames 36 and 37 with weights
    // of about 0.72 and 0.28.
    const double src = double(j) * in.rate / rate;
    const int64_t i0 = int64_t(src);
    // The last frame has no successor and is mixed with itself.
    const int64_t i1 = std::min(i0 + 1, frames - 1);
    const double t = src - double(i0);
    out.samples[size_t(j)] = int16_t(mono[size_t(i0)] * (1.0 - t) + mono[size_t(i1)] * t);
  }
  return out;
}
