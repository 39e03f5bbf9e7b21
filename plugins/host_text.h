// The texts a host hands to a plug-in entry: GBK, the encoding of every text the system passes
// between its programs, or UTF-8. They are told apart as files are: a text that is valid UTF-8 is
// taken as UTF-8, anything else as GBK. A null pointer is the empty text. The plug-ins work in
// UTF-8 inside and turn texts back into GBK only where they leave for a device.
#pragma once

#include <string>

// The UTF-8 form of an entry's text argument.
std::string HostText(const char* text);
