// devvoice_bench: how long the voice plug-in takes from dev_oper to the first audio frame written
// to its output (the WAV file sink), for an announcement joined from recordings and for one
// synthesised by espeak-ng. Runs in a private temporary directory; prints the figures.
//   devvoice_bench [--runs N] [--plugin PATH]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/temp_dir.h"
#include "plugins/dev_plugin.h"
#include "plugins/plugin_library.h"
#include "plugins/voice/voice_test_sounds.h"

namespace {

using Clock = std::chrono::steady_clock;

// A missing file gives -1, which is below any real size, so Measure can also start before the
// output exists.
long FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// All in milliseconds.
struct Figures {
  double min, median, p95, max;
};

// Sorts its own copy, so the caller's run order is kept. The list must not be empty. With 15 runs
// the median is ms[7], and p95 is ms[15 * 95 / 100] = ms[14], the same as the maximum; an even
// count takes the upper of the two middle values.
Figures Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  return {ms.front(), ms[n / 2], ms[std::min(n - 1, n * 95 / 100)], ms.back()};
}

// Times dev_oper -> first new byte in the output file, `runs` times, resting `rest` between runs
// so that each announcement starts on an idle player.
std::vector<double> Measure(DevOperFn dev_oper, const char* text, const std::string& content,
                            const std::string& out, int runs, std::chrono::milliseconds rest) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    // Taken before the call, so that audio written while dev_oper is still running counts as
    // growth.
    const long before = FileSize(out);
    const Clock::time_point start = Clock::now();
    dev_oper(text, content.c_str());
    while (FileSize(out) <= before) {
      // A timeout ends the whole series, and the caller gets only the runs finished so far,
      // perhaps none.
      if (Clock::now() - start > std::chrono::seconds(10)) {
        std::fprintf(stderr, "no audio within 10 s\n");
        return ms;
      }
      // The polling step limits the resolution: a figure can be late by 100 microseconds or
      // somewhat more.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // The rest has to outlast the announcement, or its remaining audio would pass for the start of
    // the next one. It comes after the figure is stored, so it is not part of it.
    std::this_thread::sleep_for(rest);
  }
  return ms;
}

void Print(const char* what, const std::vector<double>& ms) {
  // Summarise reads the first and last elements, so an empty series has to stop here.
  if (ms.empty()) {
    std::printf("%-44s no figures\n", what);
    return;
  }
  const Figures f = Summarise(ms);
  std::printf("%-44s runs %3zu  min %7.2f  median %7.2f  p95 %7.2f  max %7.2f ms\n", what,
              ms.size(), f.min, f.median, f.p95, f.max);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::string plugin_path = QMS_DEVVOICE_PATH;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      // Text that is not a number reads as 0 and is raised to 1, so at least one run is made.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
      plugin_path = argv[++i];
    } else {
      std::printf("usage: %s [--runs N] [--plugin PATH]\n", argv[0]);
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }

  qms::testing::ProgramEnv env;
  const std::string sound_dir = env.dir().path() + "drives/c/sound/";
  env.dir().MakeDir("drives/c/sound/wav");
  // Must be written before the plug-in is loaded, because its global object reads the settings
  // while being constructed. The WaveFile path is the same file as `out` below, seen through the
  // drives/c mapping.
  env.dir().WriteFile("prog/lib/sound.ini",
                      "/Data Log/Grade 2\r\n/Data Output/WaveFile c:\\sound\\out.wav\r\n");
  std::string library;
  // The recordings are cut differently from the tags in `content`: 3 and 号 are two tags there but
  // one recording here, so playing them takes joining across tags.
  const std::pair<const char*, const char*> recordings[] = {
      {"qing.wav", "请"}, {"a.wav", "A"},      {"12hao.wav", "12号"},
      {"dao.wav", "到"},  {"3hao.wav", "3号"}, {"chuangkou.wav", "窗口"}};
  for (const auto& [file, text] : recordings) {
    qms::voice::testing::WriteTone(sound_dir + "wav/" + file, 150);
    library += std::string("/Data Wave/Path c:\\sound\\wav\\") + file + "/String " + text + "\r\n";
  }
  // Must exist before init_dev, which loads it.
  env.dir().WriteFile("drives/c/sound/sound.ini", library);

  PluginLibrary plugin;
  if (qms::Outcome loaded = plugin.Load(plugin_path); !loaded) {
    std::fprintf(stderr, "%s\n", loaded.reason().c_str());
    return 1;
  }
  auto init_dev = plugin.Entry<InitDevFn>("init_dev");
  auto dev_oper = plugin.Entry<DevOperFn>("dev_oper");
  if (init_dev == nullptr || dev_oper == nullptr) return 1;
  // If no such program is installed, the plug-in logs that and leaves speech off, yet still
  // returns 0.
  init_dev("/usr/bin/espeak-ng");

  const std::string out = sound_dir + "out.wav";
  const std::string content =
      "<media_msg media_id=\"0\"><sound_slice address=\"1\" state=\"1\">"
      "<tag compose=\"0\" lang=\"0\">请</tag><tag compose=\"0\" lang=\"0\">A012</tag>"
      "<tag compose=\"0\" lang=\"0\">号</tag><tag compose=\"0\" lang=\"0\">到</tag>"
      "<tag compose=\"0\" lang=\"0\">3</tag><tag compose=\"0\" lang=\"0\">号</tag>"
      "<tag compose=\"0\" lang=\"0\">窗口</tag></sound_slice></media_msg>";
  // Warm-up: the first synthesis loads espeak-ng's Mandarin dictionary.
  Measure(dev_oper, "TTS", content, out, 1, std::chrono::milliseconds(5000));

  std::printf("devvoice: dev_oper -> first audio frame in the WAV file sink\n");
  // The content is the same in both series; only the text "TTS" makes dev_oper mark each slice
  // with kSliceSpeakAll. With the default 15 runs the rests alone take 27 s here and 75 s in the
  // series below.
  Print("wave library (请 A012 号 到 3 号 窗口)",
        Measure(dev_oper, "", content, out, runs, std::chrono::milliseconds(1800)));
  Print("espeak-ng, TTS (请A012号到3号窗口)",
        Measure(dev_oper, "TTS", content, out, runs, std::chrono::milliseconds(5000)));
  return 0;
}
