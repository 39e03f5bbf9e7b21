// The voice plug-in as a host sees it: libdevvoice.so loaded by name from a program directory
// with its settings, wave library and WAV output in a private temporary directory.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "common/base/text_codec.h"
#include "common/testing/temp_dir.h"
#include "plugins/dev_plugin.h"
#include "plugins/plugin_library.h"
#include "plugins/voice/voice_test_sounds.h"

namespace {

using namespace std::chrono_literals;
using qms::voice::testing::SoundFrames;
using qms::voice::testing::WaitForFrames;
using qms::voice::testing::WriteTone;

// The default state 1 lacks the 0x80 bit, so a slice is composed item by item instead of being
// joined into one speech text.
std::string Slice(const std::string& tags, int state = 1) {
  return "<sound_slice address=\"1\" state=\"" + std::to_string(state) + "\">" + tags +
         "</sound_slice>";
}

// The text goes into the XML unescaped, so it must hold no markup characters such as "<" or "&".
std::string Tag(const std::string& text, int lang = 0, int compose = 0) {
  return "<tag compose=\"" + std::to_string(compose) + "\" lang=\"" + std::to_string(lang) + "\">" +
         text + "</tag>";
}

std::string Media(const std::string& slices) {
  return "<media_msg media_id=\"0\">" + slices + "</media_msg>";
}

// Linux lists one numbered directory per thread of the process in /proc/self/task. Skipping names
// that start with a dot leaves out "." and "..". The result is 0 when the directory cannot be
// opened.
int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

class DevVoice : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.dir().WriteFile("prog/lib/sound.ini",
                         "/Data Log/Grade 5\r\n/Data Output/WaveFile c:\\sound\\out.wav\r\n");
  }

  std::string SoundDir() const { return env_.dir().path() + "drives/c/sound/"; }
  std::string OutFile() const { return SoundDir() + "out.wav"; }

  // A recording below c:\sound\wav\ and its library line.
  std::string Recording(const std::string& name, const std::string& text, int ms, int time = -1,
                        int rate = 22050, int channels = 1) {
    env_.dir().MakeDir("drives/c/sound/wav");
    // The count is in frames at the recording's own rate. It can stand for output frames only when
    // that rate is 22050 Hz: 300 ms at 8000 Hz is 2400 frames here but 6615 in the output.
    frames_[text] = WriteTone(SoundDir() + "wav/" + name, ms, rate, channels);
    std::string line = "/Data Wave/Path c:\\sound\\wav\\" + name + "/String " + text;
    if (time != -1) line += "/Time " + std::to_string(time);
    return line + "\r\n";
  }

  void WriteLibrary(const std::string& lines) {
    env_.dir().WriteFile("drives/c/sound/sound.ini", lines);
  }

  void Load() {
    plugin_ = std::make_unique<PluginLibrary>();
    const qms::Outcome loaded = plugin_->Load(QMS_DEVVOICE_PATH);
    ASSERT_TRUE(loaded.ok()) << loaded.reason();
    init_dev_ = plugin_->Entry<InitDevFn>("init_dev");
    dev_oper_ = plugin_->Entry<DevOperFn>("dev_oper");
    get_dev_status_ = plugin_->Entry<GetDevStatusFn>("get_dev_status");
    ASSERT_TRUE(init_dev_ && dev_oper_ && get_dev_status_);
  }

  // Unloads the plug-in and tells whether it really left the process (a library pinned by a
  // thread of its own would stay mapped, with its player still running).
  bool UnloadCompletely() {
    plugin_.reset();
    // RTLD_NOLOAD loads nothing: it returns a handle only when the library is still mapped. Such a
    // handle adds a reference, which the dlclose below gives back.
    void* still = dlopen(QMS_DEVVOICE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (still == nullptr) return true;
    dlclose(still);
    return false;
  }

  int Status() {
    int status = -1;
    EXPECT_EQ(get_dev_status_("", &status), 0);
    return status;
  }

  // Joins the files of the log directory in whatever order the iterator yields them, so callers
  // can test whether a text is present but not which line came first.
  std::string Log() const {
    const std::filesystem::path dir = env_.log_dir();
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Members are destroyed in reverse order, so plugin_ unloads the library before env_ and its
  // directory go away.
  qms::testing::ProgramEnv env_;
  std::map<std::string, int64_t> frames_;
  std::unique_ptr<PluginLibrary> plugin_;
  InitDevFn init_dev_ = nullptr;
  DevOperFn dev_oper_ = nullptr;
  GetDevStatusFn get_dev_status_ = nullptr;
};

TEST_F(DevVoice, SpeaksAnAnnouncementFromRecordingsIntoTheWaveFile) {
  // One recording at another rate and in stereo: the output is mono at 22050 Hz.
  WriteLibrary("\xEF\xBB\xBF/Data Setting/MachineTimeSpace 8000\r\n" +
               Recording("qing.wav", "请", 300, -1, 8000, 2) + Recording("a.wav", "A", 200, 100) +
               Recording("12hao.wav", "12号", 250) + "a line of something else\n");
  Load();
  EXPECT_EQ(Status(), 7001);
  EXPECT_EQ(init_dev_(nullptr), 0);
  EXPECT_EQ(Status(), 0);

  EXPECT_EQ(dev_oper_("", Media(Slice(Tag("请") + Tag("A012") + Tag("号"))).c_str()), 0);
  const int64_t expected = 300 * 22050 / 1000 + frames_["A"] + frames_["12号"];
  EXPECT_EQ(WaitForFrames(OutFile(), expected, 20s), expected);
  EXPECT_EQ(qms::voice::testing::SoundRate(OutFile()), 22050);
  // The same content in GBK is spoken the same.
  EXPECT_EQ(
      dev_oper_("", qms::Utf8ToGbk(Media(Slice(Tag("请") + Tag("A012") + Tag("号")))).c_str()), 0);
  EXPECT_EQ(WaitForFrames(OutFile(), 2 * expected, 20s), 2 * expected);

  const std::string log = Log();
  EXPECT_NE(log.find("装载语音库成功，语音片段个数 :  3"), std::string::npos) << log;
  EXPECT_NE(log.find("初始化声音模块成功"), std::string::npos);
  EXPECT_EQ(log.find("播放电子语音"), std::string::npos) << "every part had a recording";
}

TEST_F(DevVoice, BadRecordingsAndBadContentAreLoggedAndSkipped) {
  env_.dir().WriteFile("drives/c/sound/wav/broken.wav", "RIFF not really a wave file");
  // A GBK library, as the counters' machines hold it.
  WriteLibrary(
      qms::Utf8ToGbk("/Data Wave/Path c:\\sound\\wav\\missing.wav/String 请\r\n"
                     "/Data Wave/Path c:\\sound\\wav\\broken.wav/String 到\r\n"
                     "/Data Wave/String 窗口\r\n" +
                     Recording("12hao.wav", "12号", 250)));
  Load();
  ASSERT_EQ(init_dev_("/no/such/speech/program"), 0);
  EXPECT_TRUE(WaitForLog("语音合成程序不存在"));

  EXPECT_EQ(dev_oper_("", "this is not xml <<<"), 0);
  EXPECT_EQ(dev_oper_("", nullptr), 0);
  EXPECT_EQ(
      dev_oper_(nullptr,
                Media(Slice(Tag("请") + Tag("12") + Tag("号") + Tag("到") + Tag("窗口"))).c_str()),
      0);
  // The recordings that fail go to speech (off here), the good one is played.
  EXPECT_EQ(WaitForFrames(OutFile(), frames_["12号"], 20s), frames_["12号"]);
  EXPECT_TRUE(WaitForLog("播放电子语音:窗口"));
  const std::string log = Log();
  EXPECT_NE(log.find("CMediaContent::Load: xml 解释发生错误："), std::string::npos) << log;
  EXPECT_NE(log.find("语音文件无法读取"), std::string::npos) << log;
  EXPECT_NE(log.find("语音文件无法解码"), std::string::npos) << log;
  EXPECT_NE(log.find("播放电子语音:请"), std::string::npos) << log;
  EXPECT_NE(log.find("播放电子语音:到"), std::string::npos) << log;
  EXPECT_TRUE(UnloadCompletely());
}

TEST_F(DevVoice, MissingLibraryStillStartsThePlayer) {
  Load();
  ASSERT_EQ(init_dev_(nullptr), 0);
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(dev_oper_("", Media(Slice(Tag("请"))).c_str()), 0);
  EXPECT_TRUE(WaitForLog("播放电子语音:请"));
  EXPECT_EQ(Log().find("装载语音库成功"), std::string::npos);
  EXPECT_NE(Log().find("电子语音没有开启：没有录音的文字和号码不会播报"), std::string::npos);
  EXPECT_EQ(SoundFrames(OutFile()), -1) << "nothing could be played";
}

TEST_F(DevVoice, UnloadingStopsALongAnnouncementPromptly) {
  WriteLibrary(Recording("qing.wav", "请", 100));
  // Counted before Load, so that threads started by the plug-in show up as a difference if they
  // outlive it.
  const int threads_before = ThreadCount();
  Load();
  ASSERT_EQ(init_dev_(nullptr), 0);
  std::string slices;
  // At 100 ms each the slices make 100 seconds of sound. The unload begins once the first one is
  // written, so it has to cut the player off; waiting for the end would break the one-second
  // limit. The final check allows at most 10 seconds of output.
  for (int i = 0; i < 1000; ++i) slices += Slice(Tag("请"));
  ASSERT_EQ(dev_oper_("", Media(slices).c_str()), 0);
  ASSERT_GE(WaitForFrames(OutFile(), frames_["请"], 5s, 0ms), frames_["请"]);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(UnloadCompletely());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 1s);
  EXPECT_EQ(ThreadCount(), threads_before);
  // Far less than the 1000 slices were spoken.
  EXPECT_LT(SoundFrames(OutFile()), 100 * frames_["请"]);
}

TEST_F(DevVoice, SpeaksChineseTextThroughEspeak) {
  WriteLibrary(Recording("qing.wav", "请", 300));
  Load();
  // This test needs espeak-ng installed at this path.
  ASSERT_EQ(init_dev_("/usr/bin/espeak-ng"), 0);
  // The result of init_dev does not tell whether speech works, since it is 0 for a missing program
  // too. The log line does.
  ASSERT_TRUE(WaitForLog("初始化 TTS 成功!"));
  // TTS: each of the two slices is one text, even where recordings exist.
  const std::string content =
      Media(Slice(Tag("请") + Tag("A012") + Tag("号")) + Slice(Tag("到三号窗口")));
  ASSERT_EQ(dev_oper_("TTS", content.c_str()), 0);
  // Waiting for the second slice's text means the first one has been logged as well.
  ASSERT_TRUE(WaitForLog("播放电子语音:到三号窗口", 10s));
  const int64_t frames = WaitForFrames(OutFile(), 22050, 10s);
  // Two short Chinese phrases: a few seconds of speech, not silence and not a recording.
  EXPECT_GT(frames, 22050);
  // The bounds are one and eight seconds at 22050 Hz. The 300 ms recording alone would give 6615
  // frames and fail the lower one.
  EXPECT_LT(frames, 22050 * 8);
  const std::string log = Log();
  EXPECT_NE(log.find("播放电子语音:请A012号"), std::string::npos) << log;
  EXPECT_TRUE(UnloadCompletely());
}

// Composed from the wave library (not "TTS"), with only some recordings: the ticket number, which
// has none, is spoken by speech synthesis after the recorded word, not left out.
TEST_F(DevVoice, ANumberWithoutRecordingsIsSpokenInWaveMode) {
  WriteLibrary(Recording("qing.wav", "请", 300));
  Load();
  ASSERT_EQ(init_dev_("/usr/bin/espeak-ng"), 0);
  ASSERT_TRUE(WaitForLog("初始化 TTS 成功!"));
  ASSERT_EQ(dev_oper_("", Media(Slice(Tag("请") + Tag("A012") + Tag("号"))).c_str()), 0);
  ASSERT_TRUE(WaitForLog("播放电子语音:A012号", 10s)) << Log();
  EXPECT_EQ(Log().find("电子语音没有开启"), std::string::npos);
  const int64_t tone = frames_["请"];
  const int64_t frames = WaitForFrames(OutFile(), tone + 22050 / 2, 10s);
  std::printf("recorded word %lld frames, whole announcement %lld frames (%.2f s)\n",
              static_cast<long long>(tone), static_cast<long long>(frames), double(frames) / 22050);
  // The spoken number: at least half a second more, and sound, not silence.
  EXPECT_GT(frames, tone + 22050 / 2);
  EXPECT_LT(frames, tone + 22050 * 6);
  const double tone_rms = qms::voice::testing::SoundRms(OutFile(), 0, tone);
  const double number_rms = qms::voice::testing::SoundRms(OutFile(), tone, frames - tone);
  std::printf("energy (RMS): recorded word %.0f, spoken number %.0f\n", tone_rms, number_rms);
  EXPECT_NEAR(tone_rms, 8000 / std::sqrt(2.0), 100);
  EXPECT_GT(number_rms, 300);
  EXPECT_EQ(Log().find("播放电子语音:请"), std::string::npos) << "the word had its recording";
  EXPECT_TRUE(UnloadCompletely());
}

TEST_F(DevVoice, PlaysThroughAnAlsaDeviceAndReloadsTheLibrary) {
  // Replaces the settings from SetUp before the plug-in is loaded, dropping the WaveFile line. The
  // ALSA device "null" discards what it is given, so no sound hardware is needed.
  env_.dir().WriteFile("prog/lib/sound.ini", "/Data Log/Grade 5\n/Data Output/Device null\n");
  WriteLibrary(Recording("qing.wav", "请", 200));
  Load();
  ASSERT_EQ(init_dev_(nullptr), 0);
  ASSERT_EQ(dev_oper_("", Media(Slice(Tag("请"))).c_str()), 0);
  // The content was played to its end and nothing went to speech.
  EXPECT_TRUE(WaitForLog("播放器正在运行..."));
  EXPECT_NE(Log().find("声音输出: ALSA 设备 null"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("声音设备无法打开"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("播放电子语音"), std::string::npos) << Log();

  // A second init_dev reads the library again; the player keeps running.
  WriteLibrary(Recording("qing.wav", "请", 200) + Recording("dao.wav", "到", 100));
  ASSERT_EQ(init_dev_(nullptr), 0);
  EXPECT_EQ(Status(), 0);
  // The log is read without waiting, as the library has been reread by the time init_dev returns.
  // The count is 2 and not 3: "请" is not counted again from the first reading.
  EXPECT_NE(Log().find("装载语音库成功，语音片段个数 :  2"), std::string::npos) << Log();
  EXPECT_EQ(SoundFrames(OutFile()), -1) << "no WAV file with a device chosen";
}

}  // namespace
