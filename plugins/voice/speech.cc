#include "plugins/voice/speech.h"

#include <dlfcn.h>
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <mutex>

#include "common/base/wl_log.h"

namespace {

std::mutex g_espeak_mutex;

struct SynthTarget {
  int rate;
  const std::function<void(const CPcm&)>* on_audio;
};

int OnSynth(short* wav, int count, espeak_EVENT* events) {
  if (wav == nullptr || count <= 0 || events == nullptr) return 0;
  auto* target = static_cast<SynthTarget*>(events->user_data);
  if (target == nullptr) return 0;
  CPcm piece;
  piece.rate = target->rate;
  piece.channels = 1;
  piece.samples.assign(wav, wav + count);
  (*target->on_audio)(piece);
  return 0;
}

}  // namespace

std::unique_ptr<CSpeech> CSpeech::Start(const std::string& data_dir, const std::string& voice,
                                        CWlLog* log) {
  std::lock_guard lock(g_espeak_mutex);
  // espeak-ng cannot be shut down and started again (its worker thread would be left behind or
  // waited for forever), so it is started once per process and kept loaded from then on, even
  // when this library is unloaded. Its sample rate is 0 until it has been started.
  if (espeak_ng_GetSampleRate() == 0) {
    if (dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_NODELETE) == nullptr) {
      LogTo(log, std::string("语音合成库无法常驻: ") + dlerror(), 3);
    }
    espeak_ng_InitializePath(data_dir.empty() ? nullptr : data_dir.c_str());
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status == ENS_OK) {
      status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 100, nullptr);
    }
    if (status != ENS_OK) {
      char message[512] = {};
      espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
      LogTo(log, "语音合成 espeak-ng 无法初始化: " + data_dir + " (" + message + ")", 1);
      return nullptr;
    }
  }
  espeak_SetSynthCallback(OnSynth);
  if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) {
    LogTo(log, "语音合成 espeak-ng 没有这个声音: " + voice, 1);
    return nullptr;
  }
  return std::unique_ptr<CSpeech>(new CSpeech(espeak_ng_GetSampleRate(), voice, log));
}

CSpeech::~CSpeech() = default;

bool CSpeech::Synthesize(std::string_view text, const std::function<void(const CPcm&)>& on_audio) {
  std::lock_guard lock(g_espeak_mutex);
  // Another CSpeech may have chosen another voice meanwhile.
  espeak_SetSynthCallback(OnSynth);
  espeak_SetVoiceByName(voice_.c_str());
  SynthTarget target{rate_, &on_audio};
  const std::string z(text);
  const espeak_ERROR err = espeak_Synth(z.c_str(), z.size() + 1, 0, POS_CHARACTER, 0,
                                        espeakCHARS_UTF8, nullptr, &target);
  if (err != EE_OK) {
    LogTo(log_, "语音合成失败: " + z, 1);
    return false;
  }
  espeak_Synchronize();
  return true;
}

int SpeechWaitMs(size_t gbk_bytes) {
  static constexpr int kWaits[] = {400, 750, 800, 1200, 1250, 2200, 2400, 2600};
  return gbk_bytes >= 1 && gbk_bytes <= 8 ? kWaits[gbk_bytes - 1] : 4000;
}
