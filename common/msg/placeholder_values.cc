/*
 * Fills templates by scanning for pairs of percent marks and looking up the text between them,
 * marks included; the media and print overloads run the same scan over each field in place.
 */
#include "common/msg/placeholder_values.h"

void PlaceholderValues::Set(std::string key, std::string value) {
  values_[std::move(key)] = std::move(value);
}

std::string PlaceholderValues::Fill(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t open = text.find('%', p);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('%', open + 1);
    // An unpaired mark ends the scan; the append after the loop copies it with the rest of the
    // text.
    if (close == std::string_view::npos) break;
    out.append(text.substr(p, open - p));
    const auto it = values_.find(text.substr(open, close - open + 1));
    if (it != values_.end()) {
      out += it->second;
      p = close + 1;
    } else {
      // The closing mark may open the next placeholder ("100%%Year%").
      out.push_back('%');
      // In "100%%Year%", with no value for "%%", one mark is written and the scan finds "%Year%"
      // next.
      p = open + 1;
    }
  }
  out.append(text.substr(p));
  return out;
}

void PlaceholderValues::FillIn(CMediaContent& media) const {
  auto fill_slice = [this](auto& slice) {
    slice.address = Fill(slice.address);
    for (auto& item : slice.items) item.text = Fill(item.text);
  };
  for (CSoundContent& s : media.sounds) fill_slice(s);
  for (CTextContent& s : media.shows) fill_slice(s);
}

void PlaceholderValues::FillIn(CPrintContent& print) const {
  for (CPrintItem& item : print.items) item.text = Fill(item.text);
}
