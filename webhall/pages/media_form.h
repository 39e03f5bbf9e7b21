// A media content (what is spoken and shown when a visitor is called) as /admin's form carries it,
// row by row as the desktop media dialog edits it: sound slices `sound_address_N`, `sound_state_N`,
// `sound_text_N` (the pieces to speak joined by "`|`") and show slices `show_address_N`,
// `show_state_N`, `show_align_N`, `show_color_N` ("#RRGGBB"), `show_text_N` (pieces joined by
// "|"), N counting from 0 without gaps.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/msg/media_content.h"
#include "webhall/pages/config_admin.h"

namespace webhall {

// The placeholders the server fills in, as the desktop media dialog offers them.
const std::vector<std::string>& MediaPlaceholders();

// "#RRGGBB" of a display colour (0x00BBGGRR) and back; false for any other text.
std::string ColorText(int32_t color);
bool ReadColor(std::string_view text, int32_t* color);

// The form's slices into *out. Like the desktop dialog, a piece that stays keeps what the form does
// not show (a sound piece's language and composition, each show piece's own colour while the row's
// colour is unchanged, the media id) from `before`. The Chinese reason (the field named) when a
// number or a colour cannot be read.
std::string ReadMediaForm(const Form& form, const CMediaContent& before, CMediaContent* out);

}  // namespace webhall
