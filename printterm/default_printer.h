// Where the designer's test print goes: the system's default printer (CUPS's default destination,
// which follows lpoptions and the LPDEST and PRINTER variables). Thread-safe.
#pragma once

#include <functional>
#include <string>

// Fills *name with the default printer and returns true; false with *why saying, in Chinese, why
// there is none (no printer set up, or CUPS does not answer).
bool FindDefaultPrinter(std::string* name, std::string* why);

using DefaultPrinterFinder = std::function<bool(std::string* name, std::string* why)>;
