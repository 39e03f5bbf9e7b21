// Where the designer's test print goes: the system's default printer (CUPS's default destination,
// which follows lpoptions and the LPDEST and PRINTER variables). Thread-safe.
#pragma once

#include <functional>
#include <string>

#include "common/base/outcome.h"

// The default printer's name, or why there is none, in Chinese (no printer set up, or CUPS does
// not answer).
qms::Result<std::string> FindDefaultPrinter();

using DefaultPrinterFinder = std::function<qms::Result<std::string>()>;
