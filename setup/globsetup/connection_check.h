// What globsetup says about a connection string before it writes it into "Lib\db.ini": every
// program finds the hall's database through it, so one that names no database is refused with
// the reason and an example rather than written. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/base/outcome.h"

namespace qms::setup {

// Fails, in words for the person at the window, for an empty text or one that names no database
// this system can open (an SQLite string without a file, an unknown provider).
Outcome CheckConnectionToWrite(std::string_view connection);

// The notice for a "Lib\db.ini" whose value reads as `read` although its line holds `written`
// (single "/" in a hand-written path); empty when they are the same. Passwords are masked.
std::string CutConnectionNotice(std::string_view read, std::string_view written);

}  // namespace qms::setup
