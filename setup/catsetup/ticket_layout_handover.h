// The hand-over of a queue's ticket layout to the layout designer (printterm): the layout is
// written into the exchange file "aaa.print" of the program directory, "printterm" is started
// with the file's full path and waited for (without processing windows),
// then the file is read back — the designer has written the changed layout into it (confirmed)
// or deleted it (cancelled) — and deleted.
#pragma once

#include <string>
#include <vector>

#include "common/msg/print_content.h"

namespace qms::setup {

// The message when the designer cannot be started (followed by the places it was looked for).
inline constexpr std::string_view kNoDesignerMessage =
    "无法启动号票样式设计程序 printterm，号票样式没有改变。请检查这些位置是否有 printterm：";

// Runs the designer on `content`; the content changes only when the designer confirmed.
// Returns true when the designer ran.
bool DesignTicketLayout(CPrintContent& content);

std::string ExchangeFilePath();
// Where the designer is looked for, in order: the program directory, then the directory of
// catsetup's own executable (where an installed catsetup lies beside printterm, while its program
// directory is the service's state directory).
std::vector<std::string> DesignerCandidates();
// The first of them that exists; empty when none does.
std::string DesignerPath();

}  // namespace qms::setup
