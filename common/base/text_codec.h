// Text encoding between the UTF-8 used inside every program and the GBK (code page 936) used on
// the wire, in device buffers and in the files the programs write.
//
// Bytes that are not valid GBK become U+FFFD on the way in; characters GBK cannot hold (and bytes
// that are not valid UTF-8) become "?" on the way out. Nothing here fails or throws.
// All functions are safe to call from any thread (each thread keeps its own converters).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qms {

std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

bool IsValidUtf8(std::string_view bytes);

// Number of bytes the text takes in its GBK form.
std::size_t GbkLength(std::string_view utf8);

// The longest leading part of a UTF-8 text whose GBK form holds at most max_bytes bytes; never
// cuts a character in two.
std::string TruncateToGbkBytes(std::string_view utf8, std::size_t max_bytes);

// Reading rule for files: text that is valid UTF-8 is taken as UTF-8, anything else as GBK.
std::string DecodeFileText(std::string_view bytes);

}  // namespace qms
