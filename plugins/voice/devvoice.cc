// libdevvoice.so: the voice device plug-in. Loading the library reads "lib\sound.ini", opens the
// log "sound" and creates the player (no thread yet); init_dev loads the wave library
// "c:\sound\sound.ini", starts the player thread and, when given the path of an installed speech
// synthesiser, turns speech on; dev_oper queues a media content to be spoken; unloading stops the
// player (at most 2 s) and frees what is still queued. Every entry may be called from any thread.
#include <sys/stat.h>

#include <memory>
#include <string>

#include "common/base/program_paths.h"
#include "common/base/wl_log.h"
#include "common/msg/media_content.h"
#include "plugins/dev_plugin.h"
#include "plugins/voice/slice_composer.h"
#include "plugins/voice/sound_sink.h"
#include "plugins/voice/speech.h"
#include "plugins/voice/voice_player.h"
#include "plugins/voice/voice_settings.h"
#include "plugins/voice/voice_text.h"

namespace {

constexpr int kNotStarted = 7001;

class CVoicePlugin {
 public:
  CVoicePlugin() : settings_(CVoiceSettings::Read()) {
    log_.grade = settings_.log_grade;
    log_.Open("sound");
    player_ = std::make_unique<CVoicePlayer>(settings_.MakeSink(&log_), &log_);
  }
  ~CVoicePlugin() {
    player_->Stop(2000);
    player_.reset();
    log_.Close();
  }

  // Texts come in GBK or UTF-8 (see dev_plugin.h), read with the plug-in's own converter.
  int InitDev(const char* text) {
    const std::string path = text != nullptr ? qms::voice::DecodeFileText(text) : std::string();
    log_.Write("设备地址串：" + path, 2);
    player_->LoadLibrary(CVoiceSettings::kLibraryFile);
    log_.Write("初始化声音模块成功", 3);
    if (text != nullptr) StartSpeech(path);
    if (!player_->speaking()) {
      log_.Write(
          "电子语音没有开启：没有录音的文字和号码不会播报（设备串给出 espeak-ng 的路径即可开启）",
          1);
    }
    return 0;
  }

  int DevOper(const char* text, const char* command) {
    CMediaContent content;
    if (command == nullptr || !content.Load(qms::voice::DecodeFileText(command), &log_)) return 0;
    if (text != nullptr && std::string_view(text) == "TTS") {
      for (CSoundContent& slice : content.sounds) slice.state |= kSliceSpeakAll;
    }
    player_->Enqueue(std::move(content));
    return 0;
  }

  int GetDevStatus(int* status) {
    if (status != nullptr) *status = player_->started() ? 0 : kNotStarted;
    return 0;
  }

 private:
  // The text names the speech synthesiser: the espeak-ng program or its data directory. A text
  // that names nothing leaves speech off.
  void StartSpeech(std::string path) {
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    if (path.empty()) return;
    const std::string file = qms::MapPath(path);
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
      log_.Write("语音合成程序不存在，电子语音关闭: " + file, 2);
      player_->SetSpeech(nullptr);
      return;
    }
    // A data directory is used as espeak-ng's data; a program means the installed data.
    std::string data_dir;
    if (S_ISDIR(st.st_mode)) {
      struct stat phontab {};
      if (stat((file + "/phontab").c_str(), &phontab) == 0) data_dir = file;
    }
    std::unique_ptr<CSpeech> speech = CSpeech::Start(data_dir, settings_.voice, &log_);
    if (speech == nullptr) return;
    player_->SetSpeech(std::move(speech));
    log_.Write("初始化 TTS 成功!", 2);
  }

  CVoiceSettings settings_;
  CWlLog log_;
  std::unique_ptr<CVoicePlayer> player_;
};

CVoicePlugin g_plugin;

}  // namespace

QMS_PLUGIN_EXPORT int init_dev(const char* text) {
  return g_plugin.InitDev(text);
}

QMS_PLUGIN_EXPORT int dev_oper(const char* text, const char* command) {
  return g_plugin.DevOper(text, command);
}

QMS_PLUGIN_EXPORT int get_dev_status(const char* /*text*/, int* status) {
  return g_plugin.GetDevStatus(status);
}
