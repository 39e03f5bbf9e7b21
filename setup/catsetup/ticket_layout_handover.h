// The hand-over of a queue's ticket layout to the layout designer (printterm): the layout is
// written into the exchange file "aaa.print" of the program directory, "printterm" of the program
// directory is started with the file's full path and waited for (without processing windows),
// then the file is read back — the designer has written the changed layout into it (confirmed)
// or deleted it (cancelled) — and deleted.
#pragma once

#include <string>

#include "common/msg/print_content.h"

namespace qms::setup {

// The message when the designer cannot be started (followed by its path).
inline constexpr std::string_view kNoDesignerMessage =
    "无法启动号票样式设计程序 printterm，号票样式没有改变。请检查程序目录下是否有：";

// Runs the designer on `content`; the content changes only when the designer confirmed.
// Returns true when the designer ran.
bool DesignTicketLayout(CPrintContent& content);

std::string ExchangeFilePath();
std::string DesignerPath();

}  // namespace qms::setup
