// Text conversions of the voice plug-in that keep no per-thread state. A library that leaves
// thread-local objects with destructors in a thread cannot be unloaded while that thread lives
// (the C library keeps it mapped), so the plug-in's own threads and the host threads that call
// it use these instead of the project's cached converters. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qms::voice {

// File text: valid UTF-8 is taken as it is, anything else as GBK (bytes that are not GBK become
// U+FFFD).
std::string DecodeFileText(std::string_view bytes);

// Bytes of the GBK form of a UTF-8 text (a character GBK cannot hold counts as one "?").
size_t GbkLength(std::string_view utf8);

}  // namespace qms::voice
