// Building statement texts: date literals in the two stored forms and quoted text values.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/db_value.h"

// A date or date-time literal for a statement: the Access form "#2024-3-5#" /
// "#2024-3-5 9:7:3#", or with server_form "'2024-03-05'" / "'2024-03-05 09:07:03'".
std::string DateLiteral(std::time_t t, bool date_only, bool server_form);

// Text with every single quote doubled, for statements that put it between single quotes.
std::string SqlQuote(std::string_view text);

// The statement as a reader of the log should see it: every "?" outside quotes replaced by its
// value (texts quoted with their quotes doubled).
std::string RenderStatement(std::string_view statement, const std::vector<CDbValue>& params);

// Text for a LIKE pattern with "!" as the escape character (use "like ? escape '!'"), so that
// "%", "_" and "!" in the text match themselves.
std::string EscapeLike(std::string_view text);
