// A sample ticket as a hall would design it (logo, hall name, number, queue, waiting count, time),
// for the benchmark and the picture in docs/printing.md. The logo is written as a 24-bit .bmp.
#pragma once

#include <string>

// Writes the logo to `logo_path` and returns the print content XML (UTF-8) that uses it: with the
// values the server fills in, or (`layout`) as designed, with placeholders and a red number.
std::string MakeSampleTicket(const std::string& logo_path, bool layout = false);
