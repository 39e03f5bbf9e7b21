// CExamRoutes: the examination items of a card.
#include "qserver/core/exam_routes.h"

#include <algorithm>

namespace {

// The first `n` characters of a UTF-8 text, and the rest.
std::pair<std::string, std::string> SplitAfterChars(const std::string& text, std::size_t n) {
  // Steps over whole characters: bytes of the form 10xxxxxx continue the previous one, so a
  // multi-byte character is never cut. A shorter text leaves the rest empty.
  std::size_t pos = 0;
  for (std::size_t chars = 0; pos < text.size() && chars < n; ++chars) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return {text.substr(0, pos), text.substr(pos)};
}

bool Has(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Both lists are cleared first, so a failed load leaves them empty.
void CExamRoutes::GetExamRoute(std::string_view card, bool male, std::vector<std::string>& items,
                               std::vector<std::string>& done) {
  items.clear();
  done.clear();
  std::vector<std::string> ids;
  config_.GetAllCategoryId(ids);
  const auto [head, rest] = SplitAfterChars(std::string(card), 8);
  std::vector<qms::stores::ExamItem> rows;
  if (!exam_.LoadItems(head, rest, rows)) return;
  for (qms::stores::ExamItem& row : rows) {
    std::string item = std::move(row.name);
    // The variant for the sex is used only if such a queue exists; otherwise the plain name stays.
    if (male && Has(ids, item + "-boy")) item += "-boy";
    if (!male && Has(ids, item + "-girl")) item += "-girl";
    items.push_back(item);
    // Any value but "0" counts as done, and the name goes in with its suffix so that it matches
    // its entry in items.
    if (row.over != "0") done.push_back(item);
  }
}
