// The wave library: the recorded fragments (words, letters, numbers in several languages) that
// announcements are joined from, read from the library file "c:\sound\sound.ini".
//
// The file holds parameter-string lines; a file beginning with the bytes FF FE is UTF-16
// (little-endian), any other is read by the project's file rule (UTF-8 when valid, else GBK).
// Lines end at CR, LF or CR LF. A "/Data Wave" line makes one fragment from "/Path" (the sound
// file, mapped like every Windows path), "/Time" (milliseconds to wait after starting it; -1 when
// absent) and "/String" (what it says, which gives the fragment's key). "/Data Setting" lines
// carry "/MachineTimeSpace" (read, default 10000, no effect on playing).
//
// A library is filled once by Load and then read by one thread at a time: the player thread alone
// loads sounds into its fragments. A reload makes a new library object, so a player still using
// the old one is not disturbed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugins/voice/pcm.h"

class CWlLog;

// One recording of the library.
class CWaveFragment {
 public:
  std::string path;
  int32_t time = -1;
  std::string text;
  // The whole recording file, once loaded; empty when not loaded or when loading failed.
  std::string sound;
  // The recording decoded from `sound`, ready to be played.
  CPcm pcm;
  bool loaded() const { return !sound.empty() && pcm.frames() > 0; }
};

// The lookup key of a fragment text: the text itself, except for the placeholder recordings
// ("%[s]ClientId_C%" -> "[sing ID]", "%ClientName%" -> "[Name]", ...).
std::string FragmentKey(std::string_view text);

class CWaveLibrary {
 public:
  explicit CWaveLibrary(CWlLog* log = nullptr) : log_(log) {}

  // Reads the library file (a Windows-style or plain path), replacing the fragments. Recordings
  // whose text begins with a digit are loaded at once. False when the file cannot be opened (the
  // library is then empty).
  bool Load(std::string_view file_name);

  // Appends a fragment (its sound not loaded).
  CWaveFragment* Add(std::string path, int32_t time, std::string text);

  // Reads the fragment's file whole and decodes it; false, leaving no sound, when there is no
  // path or the file cannot be read, is empty or is not a sound.
  bool LoadSound(CWaveFragment& fragment);

  // The first fragment in file order whose key equals `key`, ASCII case ignored; null when none.
  CWaveFragment* FindFragment(std::string_view key);

  size_t size() const { return fragments_.size(); }
  const CWaveFragment& at(size_t i) const { return *fragments_[i]; }
  int32_t machine_time_space() const { return machine_time_space_; }

 private:
  CWlLog* log_;
  std::vector<std::unique_ptr<CWaveFragment>> fragments_;
  // Lower-case key -> first fragment with it.
  std::unordered_map<std::string, CWaveFragment*> by_key_;
  int32_t machine_time_space_ = 10000;
};

// Splits the bytes of a library or settings file into lines of UTF-8 text (see above).
std::vector<std::string> ReadLibraryLines(std::string_view bytes);
