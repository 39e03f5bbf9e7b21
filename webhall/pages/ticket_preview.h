// The preview of a queue's ticket on /admin: its print content drawn by the printing renderer
// (CPrintRenderer, placeholders as sample values, as the designer's canvas shows them) on white
// paper as wide as the receipt printers' line, as a PNG.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <string>

#include "common/msg/print_content.h"

namespace webhall {

// The PNG bytes; false when the content has no item or the picture cannot be made.
bool TicketPreviewPng(const CPrintContent& content, std::string* png);

}  // namespace webhall
