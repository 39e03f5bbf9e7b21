// The design file: one line holding the XML text of a ticket layout, written in GBK. The designer
// reads its first line at start, writes it on "确定" and deletes it on "取消". Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "common/base/outcome.h"
#include "common/msg/print_content.h"

// The design file named by the program's arguments (joined with blanks): an absolute path as it
// is, a Windows-style path below the program directory, anything else as given; "print.txt" in
// the program directory when there are none.
std::string DesignFilePath(std::string_view arguments);

// Reads the first line into `design` (appended); false, leaving it empty, when the file is missing
// or its first line is not a layout.
bool LoadDesignFile(const std::string& path, CPrintContent& design);

// Replaces the file with the layout as one line without a line end; fails, saying why, when it
// cannot be written.
qms::Outcome SaveDesignFile(const std::string& path, const CPrintContent& design);

// Removes the file; a missing file is fine.
void DeleteDesignFile(const std::string& path);
