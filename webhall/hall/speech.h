// Speech for the pages: an announcement text becomes a WAV file made by espeak-ng (the Mandarin
// voice "cmn" unless set otherwise), so that a browser without Chinese voices still speaks it.
// The text is passed to espeak-ng as one argument (no shell). Synthesize blocks while espeak-ng
// runs (a second or less); call it off the network thread. Any thread.
#pragma once

#include "webhall/hall/layer_guard.h"

#include <string>

namespace webhall {

struct SpeechOptions {
  std::string program = "espeak-ng";
  std::string voice = "cmn";
  int speed = 140;  // words per minute; a hall needs it slower than the default 175
};

// The WAV bytes of `text`, or empty when the program failed (missing, killed, no output).
std::string Synthesize(const std::string& text, const SpeechOptions& options);

}  // namespace webhall
