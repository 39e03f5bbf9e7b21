/*
 * Turns the numbered fields of a submitted form into a media content and converts display colours
 * to and from their text form. ReadMediaForm goes through the sound rows, then the show rows, and
 * fills in from the earlier content what the form does not carry. The first field that cannot be
 * read ends the work with a message.
 */
#include "webhall/pages/media_form.h"

#include <cstdio>

#include "common/records/config_checks.h"
#include "webhall/http/web_text.h"

namespace webhall {

namespace {

constexpr std::string_view kSoundSeparator = "`|`";
constexpr std::string_view kShowSeparator = "|";

// Empty text gives no pieces at all, but empty pieces between or after separators are kept: "a||b"
// split at "|" gives "a", "" and "b".
std::vector<std::string> Pieces(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  for (size_t at = 0;;) {
    const size_t end = text.find(separator, at);
    pieces.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return pieces;
    at = end + separator.size();
  }
}

std::string Key(const char* name, size_t row) {
  return std::string(name) + "_" + std::to_string(row);
}

// Rows count from 0 in the form but from 1 in messages.
std::string RowName(const char* slice, size_t row, const char* field) {
  return std::string(slice) + " " + std::to_string(row + 1) + " 的" + field;
}

}  // namespace

const std::vector<std::string>& MediaPlaceholders() {
  static const std::vector<std::string> list{
      "%ClientNumber%",      "%ClientName%",       "%ClientCard%",        "%CounterCallName%",
      "%CounterShowName%",   "%CategoryCallName%", "%CategoryShowName%",  "%StafferName%",
      "%StafferId%",         "%StafferMsg%",       "%NextClientName[0]%", "%NextClientName[1]%",
      "%NextClientName[2]%", "%NextClientList[,]%"};
  return list;
}

// Red sits in the lowest byte: 0x00332211 becomes "#112233". The buffer holds exactly those seven
// characters and the terminating zero.
std::string ColorText(int32_t color) {
  const auto bgr = static_cast<uint32_t>(color);
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", bgr & 0xff, (bgr >> 8) & 0xff,
                (bgr >> 16) & 0xff);
  return text;
}

// The digits are gathered as 0xRRGGBB, then the outer bytes change places: "#112233" gives
// 0x112233 and then 0x00332211. Small letters are accepted too, and *color stays untouched on
// failure.
bool ReadColor(std::string_view text, int32_t* color) {
  if (text.size() != 7 || text[0] != '#') return false;
  uint32_t rgb = 0;
  for (char c : text.substr(1)) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    rgb = rgb << 4 | static_cast<uint32_t>(digit);
  }
  *color = static_cast<int32_t>((rgb & 0xff) << 16 | (rgb & 0xff00) | (rgb >> 16));
  return true;
}

// Returns an empty string on success. *out is assigned only at the very end, so an error in any
// row leaves it as it was.
std::string ReadMediaForm(const Form& form, const CMediaContent& before, CMediaContent* out) {
  using qms::records::CheckWholeNumber;
  CMediaContent media;
  media.media_id = before.media_id;
  // The first missing number ends the list, so rows after a gap would not be read.
  for (size_t r = 0; form.contains(Key("sound_address", r)); ++r) {
    CSoundContent s;
    s.address = FormValue(form, Key("sound_address", r));
    if (std::string p = CheckWholeNumber(RowName("声音", r, "状态"),
                                         FormValue(form, Key("sound_state", r)), s.state)
                            .reason();
        !p.empty()) {
      return p;
    }
    const CSoundContent* old = r < before.sounds.size() ? &before.sounds[r] : nullptr;
    const auto pieces = Pieces(FormValue(form, Key("sound_text", r)), kSoundSeparator);
    for (size_t i = 0; i < pieces.size(); ++i) {
      CSoundItem item;
      // The old item is copied whole and only its text replaced, which carries over its other
      // fields. Rows and pieces are matched by position, not by their text.
      if (old != nullptr && i < old->items.size()) item = old->items[i];
      item.text = pieces[i];
      s.items.push_back(std::move(item));
    }
    media.sounds.push_back(std::move(s));
  }
  for (size_t r = 0; form.contains(Key("show_address", r)); ++r) {
    CTextContent s;
    s.address = FormValue(form, Key("show_address", r));
    if (std::string p = CheckWholeNumber(RowName("显示", r, "状态"),
                                         FormValue(form, Key("show_state", r)), s.state)
                            .reason();
        !p.empty()) {
      return p;
    }
    if (std::string p = CheckWholeNumber(RowName("显示", r, "对齐"),
                                         FormValue(form, Key("show_align", r)), s.align)
                            .reason();
        !p.empty()) {
      return p;
    }
    int32_t color = 0;
    if (!ReadColor(FormValue(form, Key("show_color", r)), &color)) {
      return "“" + RowName("显示", r, "颜色") + "”要写成 #RRGGBB（如 #FF0000）。";
    }
    const CTextContent* old = r < before.shows.size() ? &before.shows[r] : nullptr;
    // The form has one colour per row, compared here with the first old piece's. With old pieces
    // red and blue, submitting red keeps both and gives an added third piece red; submitting green
    // turns every piece green.
    const bool same_color =
        old != nullptr && !old->items.empty() && old->items.front().color == color;
    const auto pieces = Pieces(FormValue(form, Key("show_text", r)), kShowSeparator);
    for (size_t i = 0; i < pieces.size(); ++i) {
      CTextItem item{pieces[i], color};
      if (same_color && i < old->items.size()) item.color = old->items[i].color;
      s.items.push_back(std::move(item));
    }
    media.shows.push_back(std::move(s));
  }
  *out = std::move(media);
  return {};
}

}  // namespace webhall
