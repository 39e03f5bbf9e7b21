// devhost_bench: how long a key press takes to become what the hall sees and hears. A real
// qserver and devhost run on a private directory; a keypad (counter W1) and an LED board share a
// pseudo-terminal; the voice plug-in speaks with espeak-ng into a WAV file. Each round issues a
// ticket, presses the call key and measures the time to the keypad's number, to the LED frame
// and to the first audio frame in the WAV file.
//
// Usage: devhost_bench [rounds]   (default 10; rounds are about 6 s apart: the keypad's repeat
// rule drops the same key within 2 seconds, and the previous announcement must be over)
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/base/slash_writer.h"
#include "common/base/text_codec.h"
#include "common/db/ado_recordset.h"
#include "common/proto/envelope.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_dir.h"
#include "plugins/caller/keypad_packet.h"
#include "plugins/caller/pty_line.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qms::devcaller::Bytes;

// Gives -1 for a missing file, so a WAV file not yet created differs from an empty one and its
// appearance counts as a change.
long FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the samples by value because it sorts them. The median is the element at size/2, so ten
// samples give the sixth smallest, not the mean of the middle two.
void Report(const char* what, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%-28s no samples\n", what);
    return;
  }
  std::sort(v.begin(), v.end());
  std::printf("%-28s n=%zu min %.1f ms  median %.1f ms  max %.1f ms\n", what, v.size(), v.front(),
              v[v.size() / 2], v.back());
}

// Looks for the packet anywhere in the bytes, as keypad packets and LED frames arrive mixed on the
// one line.
bool Contains(const Bytes& seen, const Bytes& wanted) {
  return std::search(seen.begin(), seen.end(), wanted.begin(), wanted.end()) != seen.end();
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, so at least one round is run.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  qms::testing::TestServer server;
  server.Seed();
  server.SetLogGrade(2);
  // The show slice decides what the board must display: number, space, counter name. led_wanted
  // below spells out the same text, so the two have to be changed together.
  if (const CDbStatus s = server.db().Execute(
          "update counter_msg set window_media_content=? where window_id='W1'",
          {std::string("<media_msg media_id=\"0\"><sound_slice address=\"1\" state=\"1\">"
                       "<tag compose=\"0\" lang=\"0\">请%ClientNumber%号到%CounterCallName%</tag>"
                       "</sound_slice><show_slice address=\"1\" state=\"1\" align=\"0\">"
                       "<tag color=\"255\">%ClientNumber% %CounterShowName%</tag></show_slice>"
                       "</media_msg>")});
      !s) {
    std::fprintf(stderr, "devhost_bench: the hall could not be set up: %s\n", s.message().c_str());
    return 1;
  }
  if (!server.Start()) {
    std::fprintf(stderr, "devhost_bench: qserver did not start\n");
    return 1;
  }
  qms::testing::TempDir dir;
  // Created before the settings because its path goes into them. As dir and line are declared
  // before the host process, they are also destroyed after it.
  qms::devcaller::testing::PtyLine line;
  dir.MakeDir("prog/lib");
  dir.MakeDir("drives/c/nimbuslog");
  dir.MakeDir("drives/c/sound");
  // Settings lines, one SlashWriter each ("/" in a path doubled).
  auto lines = [](std::initializer_list<qms::SlashWriter> records) {
    std::string text;
    for (const qms::SlashWriter& record : records) text += record.text() + "\r\n";
    return text;
  };
  const qms::SlashWriter log_line = qms::SlashWriter("/Data", "Log").Field("/Grade", 2);
  // Maps port 1 to the pseudo-terminal. The com1 in the keypad and LED addresses below leads to
  // this device.
  dir.WriteFile(
      "prog/lib/olvLib.ini",
      lines({log_line,
             qms::SlashWriter("/Data", "Port").Field("/Com", 1).Field("/Device", line.path())}));
  // With the drive root set below, this path is drives/c/sound/out.wav in the private directory,
  // the file whose size is watched.
  dir.WriteFile(
      "prog/lib/sound.ini",
      lines({log_line,
             qms::SlashWriter("/Data", "Output").Field("/WaveFile", "c:\\sound\\out.wav")}));
  // Poll is 5 ms, and that wait is part of every measured time. Keypad 1 and board 9 name the same
  // plug-in and port, so they share one line. The board sets no /Show and so takes every slice.
  dir.WriteFile("prog/lib/devhost.ini", lines({log_line,
                                               qms::SlashWriter("/Data", "Server")
                                                   .Field("/Host", "127.0.0.1")
                                                   .Field("/PortHard", server.port("port_hard"))
                                                   .Field("/PortPlay", server.port("port_play"))
                                                   .Field("/PortOutside", server.port("port_3pary"))
                                                   .Field("/Poll", 5),
                                               qms::SlashWriter("/Data", "Keypad")
                                                   .Field("/Plugin", DEVCALLER_LIBRARY)
                                                   .Field("/Id", "K1")
                                                   .Field("/Addr", "com1,9600,1")
                                                   .Field("/Counter", "W1"),
                                               qms::SlashWriter("/Data", "Led")
                                                   .Field("/Plugin", DEVCALLER_LIBRARY)
                                                   .Field("/Id", "L1")
                                                   .Field("/Addr", "com1,9600,9"),
                                               qms::SlashWriter("/Data", "Voice")
                                                   .Field("/Plugin", DEVVOICE_LIBRARY)
                                                   .Field("/Speech", "/usr/bin/espeak-ng")
                                                   .Field("/Mode", "TTS")}));
  qms::testing::ChildProcess::Options options;
  options.env = {"NIMBUS_PROGRAM_DIR=" + dir.path() + "prog/",
                 "NIMBUS_DRIVE_ROOT=" + dir.path() + "drives/"};
  options.stdout_file = dir.path() + "stdout.txt";
  options.stderr_file = dir.path() + "stderr.txt";
  qms::testing::ChildProcess host({DEVHOST_BINARY}, options);
  const std::string wav = dir.path() + "drives/c/sound/out.wav";
  auto terminal = server.Connect("port_3pary");  // a ticket-issuing program
  if (terminal == nullptr) return 1;

  // Log staff 1002 in through the keypad.
  Bytes seen;
  // The digits of the account come first and the login key, 15, last. The keypad confirms with the
  // account padded to six digits, 001002.
  const Bytes login = qms::devcaller::BuildPacket(qms::devcaller::kCodeKey, 1, {1, 0, 0, 2, 15});
  bool logged_in = false;
  // The host may not have reached the server yet, and a press before that brings dashes instead of
  // the account. The 300 ms pause and the 2100 ms read put failed tries about 2.4 s apart, outside
  // the 2 seconds in which a repeated key is dropped.
  for (int i = 0; i < 20 && !logged_in; ++i) {
    std::this_thread::sleep_for(300ms);
    line.Write(login);
    logged_in = line.ReadUntil(qms::devcaller::BuildPacket(qms::devcaller::kCodeShowDigits, 1,
                                                           qms::devcaller::DisplayBytes("001002")),
                               seen, 2100ms);
  }
  if (!logged_in) {
    std::fprintf(stderr, "devhost_bench: the keypad login did not come through\n");
    return 1;
  }

  std::vector<double> keypad_ms, led_ms, audio_ms;
  const Bytes call = qms::devcaller::BuildPacket(qms::devcaller::kCodeKey, 1, {12});
  for (int round = 1; round <= rounds; ++round) {
    terminal->Send(qms::proto::Envelope("Add_client", "A"));
    std::this_thread::sleep_for(2100ms);  // the ticket is in, the last announcement spoken
    char number[16];
    // Relies on one ticket issued and one called per round on a fresh server: round 1 gets A001,
    // round 2 A002. A call that fails would shift the numbers of the rounds after it.
    std::snprintf(number, sizeof number, "A%03d", round);
    // The display is the waiting count in two digits followed by the number, so round 1 expects
    // "01A001".
    const Bytes keypad_wanted =
        qms::devcaller::BuildPacket(qms::devcaller::kCodeShowDigits, 1,
                                    qms::devcaller::DisplayBytes(std::string("01") + number));
    // The frame carries GBK text, so the UTF-8 literal is converted first. The 9 is the board's
    // device number from its address.
    const Bytes led_wanted =
        qms::devcaller::BuildLedFrame(qms::Utf8ToGbk(std::string(number) + " 1号窗口"), 9, 0x11);
    // The previous announcement has been written and its speaking time (the player waits in
    // proportion to the text after synthesising it) is over.
    long wav_before = FileSize(wav);
    // Each change in size restarts the 3.5 s, so the loop ends only after that long without
    // growth. If the file last grows 2 s in, the key is pressed at about 5.5 s, and wav_before
    // then holds the settled size.
    for (auto still = Clock::now(); Clock::now() - still < 3500ms;) {
      std::this_thread::sleep_for(20ms);
      if (const long now = FileSize(wav); now != wav_before) {
        wav_before = now;
        still = Clock::now();
      }
    }
    // Drops bytes from earlier rounds so that only what follows this key press can match.
    seen.clear();
    // Taken before the write, so the time to put the key packet on the line is included.
    const auto start = Clock::now();
    line.Write(call);
    bool keypad = false, led = false, audio = false;
    while (Clock::now() - start < 10s && !(keypad && led && audio)) {
      // The short read keeps the loop turning: the WAV file is looked at about every millisecond
      // even when the line is silent.
      Bytes more = line.Read(4096, 1ms);
      seen.insert(seen.end(), more.begin(), more.end());
      // One time serves all three checks of a pass, so the searches themselves are not added to
      // the result.
      const auto now = Clock::now();
      if (!keypad && Contains(seen, keypad_wanted)) {
        keypad = true;
        keypad_ms.push_back(Ms(now - start));
      }
      if (!led && Contains(seen, led_wanted)) {
        led = true;
        led_ms.push_back(Ms(now - start));
      }
      // In the first round there may be no file and wav_before is -1; the bar is then 44 bytes,
      // and a smaller file does not count as audio. Later rounds need growth past the settled
      // size.
      if (!audio && FileSize(wav) > std::max(wav_before, 44L)) {
        audio = true;
        audio_ms.push_back(Ms(now - start));
      }
    }
    // A part that was not seen prints -1.0 and adds no sample. The flags also keep back() from
    // being called on an empty vector.
    std::printf("round %2d: keypad %.1f ms, LED %.1f ms, audio %.1f ms\n", round,
                keypad ? keypad_ms.back() : -1.0, led ? led_ms.back() : -1.0,
                audio ? audio_ms.back() : -1.0);
    if (!(keypad && led && audio)) {
      std::fprintf(stderr, "round %d: keypad %d led %d audio %d\n", round, keypad, led, audio);
    }
  }
  std::printf("devhost_bench: %d rounds, key press on the serial line to\n", rounds);
  Report("keypad shows the number", keypad_ms);
  Report("LED frame on the line", led_ms);
  Report("first audio frame (TTS)", audio_ms);
  kill(host.pid(), SIGTERM);
  host.Wait(10s);
  // The exit code depends on the keypad alone: 0 if every round showed its number. A missing LED
  // frame or audio is only printed.
  return keypad_ms.size() == static_cast<size_t>(rounds) ? 0 : 1;
}
