/*
 * Rewrites statements in Access style for SQLite or PostgreSQL and answers simple questions about
 * statement text. Most functions work on the output of Tokenize, which splits the text without
 * losing a byte, so that words, marks and semicolons inside literals or comments are not mistaken
 * for SQL. TranslateStatement changes single tokens and copies the others through; it does not
 * parse the grammar. ParseAccessDate serves twice, first to decide whether "#...#" is a date and
 * then to write it.
 */
#include "common/db/sql_translate.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace qms::db {
namespace {

enum class Kind {
  kSpace,
  kComment,
  kString,      // '...'
  kIdentifier,  // "..." or [...]
  kWord,
  kNumber,
  kDate,   // #...# holding a valid date
  kParam,  // ?
  kOther,  // any other single byte
};

// The text is a view into the statement, which must outlive its tokens. Joined in order, the texts
// give the statement back unchanged.
struct Token {
  Kind kind;
  std::string_view text;
};

bool IsWordStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsWordChar(char c) {
  return IsWordStart(c) || IsDigit(c) || c == '$';
}
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Length of a literal that starts with `quote` at s[0]; a doubled quote stays inside. An
// unterminated literal runs to the end.
std::size_t QuotedLength(std::string_view s, char quote) {
  // Starts behind the opening quote. For 'it''s' the pair at 3 and 4 is skipped and the quote at 6
  // ends the literal, giving length 7.
  std::size_t i = 1;
  while (i < s.size()) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return s.size();
}

// Takes the longest token at each position and never fails: what fits no rule becomes a kOther of
// one byte, so the loop always advances.
std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::string_view rest = s.substr(i);
    const char c = rest[0];
    Kind kind = Kind::kOther;
    std::size_t n = 1;
    if (IsSpace(c)) {
      kind = Kind::kSpace;
      while (n < rest.size() && IsSpace(rest[n])) ++n;
    } else if (rest.starts_with("--")) {
      kind = Kind::kComment;
      n = rest.find('\n');
      if (n == std::string_view::npos) n = rest.size();
    } else if (rest.starts_with("/*")) {
      kind = Kind::kComment;
      n = rest.find("*/", 2);
      n = n == std::string_view::npos ? rest.size() : n + 2;
    } else if (c == '\'') {
      kind = Kind::kString;
      n = QuotedLength(rest, '\'');
    } else if (c == '"') {
      kind = Kind::kIdentifier;
      n = QuotedLength(rest, '"');
    } else if (c == '[') {
      // Without a closing bracket the "[" stays a single kOther byte and the text behind it is
      // tokenized normally.
      const std::size_t end = rest.find(']');
      if (end != std::string_view::npos) {
        kind = Kind::kIdentifier;
        n = end + 1;
      }
    } else if (IsWordStart(c)) {
      kind = Kind::kWord;
      while (n < rest.size() && IsWordChar(rest[n])) ++n;
    } else if (IsDigit(c)) {
      // Signs and exponents are not part of a number: "-5" is two tokens.
      kind = Kind::kNumber;
      while (n < rest.size() && (IsDigit(rest[n]) || rest[n] == '.')) ++n;
    } else if (c == '?') {
      kind = Kind::kParam;
    } else if (c == '#') {
      // A "#" that does not enclose a valid date stands alone, and scanning resumes right behind
      // it.
      const std::size_t end = rest.find('#', 1);
      if (end != std::string_view::npos && ParseAccessDate(rest.substr(1, end - 1))) {
        kind = Kind::kDate;
        n = end + 1;
      }
    }
    tokens.push_back({kind, rest.substr(0, n)});
    i += n;
  }
  return tokens;
}

bool IsWord(const Token& t, const char* word) {
  return t.kind == Kind::kWord && t.text.size() == std::strlen(word) &&
         strncasecmp(t.text.data(), word, t.text.size()) == 0;
}

bool IsSignificant(const Token& t) {
  return t.kind != Kind::kSpace && t.kind != Kind::kComment;
}

// Index of the first significant token at or after i; tokens.size() when there is none.
std::size_t NextSignificant(const std::vector<Token>& tokens, std::size_t i) {
  while (i < tokens.size() && !IsSignificant(tokens[i])) ++i;
  return i;
}

// Reads up to `count` unsigned numbers separated by one of `separators`.
bool ReadNumbers(std::string_view& s, const char* separators, int* out, int count) {
  // Consumes s as it reads, even when it fails, so a caller that wants a second try must keep a
  // copy.
  for (int k = 0; k < count; ++k) {
    if (k > 0) {
      if (s.empty() || std::strchr(separators, s[0]) == nullptr) return false;
      s.remove_prefix(1);
    }
    int value = 0;
    std::size_t digits = 0;
    // Five digits at most, which keeps the value below 100000 and clear of overflow. A sixth digit
    // stays in s, where it is no separator and makes the parse fail.
    while (!s.empty() && IsDigit(s[0]) && digits < 5) {
      value = value * 10 + (s[0] - '0');
      s.remove_prefix(1);
      ++digits;
    }
    if (digits == 0) return false;
    out[k] = value;
  }
  return true;
}

// The month indexes the table, so it must already be known to be 1 to 12. By the century rule 2000
// is a leap year and 1900 is not.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The token as the target database reads it: #2024-3-5# becomes '2024-03-05 00:00:00', [name]
// becomes name, and [my col] becomes "my col" in double quotes. Dereferencing the parsed date is
// sound because Tokenize gives kDate only to text that parses.
std::string LiteralFor(const Token& t) {
  if (t.kind == Kind::kDate)
    return "'" + *ParseAccessDate(t.text.substr(1, t.text.size() - 2)) + "'";
  if (t.kind == Kind::kIdentifier && t.text[0] == '[') {
    const std::string_view name = t.text.substr(1, t.text.size() - 2);
    return IsPlainIdentifier(name) ? std::string(name) : QuoteIdentifier(name);
  }
  return std::string(t.text);
}

}  // namespace

std::optional<std::string> ParseAccessDate(std::string_view inner) {
  std::string_view s = inner;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Exactly four year digits are required, so day-first dates and two-digit years are refused
  // rather than misread.
  const std::size_t year_digits = s.find_first_not_of("0123456789");
  if (year_digits != 4) return std::nullopt;
  int date[3];
  int time[3] = {0, 0, 0};
  if (!ReadNumbers(s, "-/", date, 3)) return std::nullopt;
  if (!s.empty()) {
    if (s[0] != ' ') return std::nullopt;
    while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
    std::string_view t = s;
    // Seconds are optional. For "9:7" the three-number try fails, and the second try starts again
    // from s and gives 09:07:00. "9:7:" leaves a colon over and is refused below.
    if (!ReadNumbers(t, ":", time, 3)) {
      t = s;
      time[2] = 0;
      if (!ReadNumbers(t, ":", time, 2)) return std::nullopt;
    }
    if (!t.empty()) return std::nullopt;
  }
  const int year = date[0], month = date[1], day = date[2];
  // The month is tested first because DaysInMonth needs it in range.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  if (time[0] > 23 || time[1] > 59 || time[2] > 59) return std::nullopt;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, time[0],
                time[1], time[2]);
  return std::string(buf);
}

// On either dialect "select top 5 * from t where d > #2024-3-5#;" becomes "select * from t where d
// > '2024-03-05 00:00:00' limit 5;". Numbered marks and the LIKE changes apply to PostgreSQL only.
std::string TranslateStatement(std::string_view statement, Dialect dialect,
                               Placeholders placeholders) {
  std::vector<Token> tokens = Tokenize(statement);

  // "select [distinct|all] top N": drop "top N" and its following blank; remember N.
  std::string limit;
  std::size_t i = NextSignificant(tokens, 0);
  if (i < tokens.size() && IsWord(tokens[i], "select")) {
    std::size_t top = NextSignificant(tokens, i + 1);
    if (top < tokens.size() && (IsWord(tokens[top], "distinct") || IsWord(tokens[top], "all"))) {
      top = NextSignificant(tokens, top + 1);
    }
    // The row count must be a plain whole number right after "top"; "top (5)" and "top 2.5" are
    // left as they are.
    const std::size_t count = top < tokens.size() ? NextSignificant(tokens, top + 1) : top;
    if (top < tokens.size() && IsWord(tokens[top], "top") && count < tokens.size() &&
        tokens[count].kind == Kind::kNumber &&
        tokens[count].text.find('.') == std::string_view::npos) {
      limit = tokens[count].text;
      std::size_t end = count + 1;
      if (end < tokens.size() && tokens[end].kind == Kind::kSpace) ++end;
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(top),
                   tokens.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }

  // Where the statement ends: before trailing blanks, comments and semicolons.
  std::size_t body_end = tokens.size();
  // The limit has to go in front of a trailing semicolon or comment; after "-- note" it would
  // become part of the comment.
  while (body_end > 0 &&
         (!IsSignificant(tokens[body_end - 1]) ||
          (tokens[body_end - 1].kind == Kind::kOther && tokens[body_end - 1].text == ";"))) {
    --body_end;
  }

  const bool pg = dialect == Dialect::kPostgres;
  std::string out;
  out.reserve(statement.size() + 16);
  int param = 0;
  bool like_pattern_next = false;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (k == body_end && !limit.empty()) out += " limit " + limit;
    const Token& t = tokens[k];
    if (pg && t.kind == Kind::kParam && placeholders == Placeholders::kNumbered) {
      // Counts marks from $1 in text order. A "?" inside a literal or comment is part of that
      // token and takes no number.
      out += "$" + std::to_string(++param);
    } else if (pg && IsWord(t, "like")) {
      // LIKE is case-sensitive on PostgreSQL, so ILIKE is used. The first letter decides the case
      // of the replacement.
      out += t.text[0] == 'L' ? "ILIKE" : "ilike";
    } else {
      out += LiteralFor(t);
    }
    if (!IsSignificant(t)) continue;
    if (like_pattern_next && (t.kind == Kind::kString || t.kind == Kind::kParam)) {
      // Access has no escape character; a statement that names its own keeps it.
      std::size_t n = k + 1;
      while (n < tokens.size() && !IsSignificant(tokens[n])) ++n;
      // PostgreSQL treats the backslash as an escape by default; the empty escape makes it match
      // itself.
      if (n == tokens.size() || !IsWord(tokens[n], "escape")) out += " escape ''";
    }
    // Holds for the next significant token alone; blanks and comments skip this line and leave the
    // flag standing.
    like_pattern_next = pg && IsWord(t, "like");
  }
  // With nothing trailing, the loop ends before k reaches body_end, so the limit is added here.
  if (body_end == tokens.size() && !limit.empty()) out += " limit " + limit;
  return out;
}

// Trailing semicolons are allowed: "a; ;" passes and "a; b" does not. Empty text passes as well.
bool IsSingleStatement(std::string_view statement) {
  bool ended = false;
  for (const Token& t : Tokenize(statement)) {
    if (!IsSignificant(t)) continue;
    if (t.kind == Kind::kOther && t.text == ";") {
      ended = true;
    } else if (ended) {
      return false;
    }
  }
  return true;
}

// Tells a query or "{call ...}" from a table name. A blank must follow the keyword, so a table
// called "selection" is not taken for a query; the length tests keep the reads inside the view.
bool IsSelectSource(std::string_view source) {
  std::size_t i = 0;
  while (i < source.size() && IsSpace(source[i])) ++i;
  if (i < source.size() && source[i] == '{') {
    for (++i; i < source.size() && IsSpace(source[i]);) ++i;
    return source.size() >= i + 5 && strncasecmp(source.data() + i, "call", 4) == 0 &&
           IsSpace(source[i + 4]);
  }
  return source.size() >= i + 7 && strncasecmp(source.data() + i, "select", 6) == 0 &&
         IsSpace(source[i + 6]);
}

// The one table a source reads, or empty when that is not clear. "select * from client_pool where
// c_id = 1" gives client_pool, while "select * from a, b" gives empty.
std::string SourceTable(std::string_view source) {
  if (!IsSelectSource(source)) {
    const std::vector<Token> tokens = Tokenize(source);
    std::vector<const Token*> significant;
    for (const Token& t : tokens) {
      if (IsSignificant(t)) significant.push_back(&t);
    }
    if (significant.size() != 1) return {};
    const Token& t = *significant[0];
    if (t.kind == Kind::kWord) return std::string(t.text);
    if (t.kind == Kind::kIdentifier && t.text[0] == '[') {
      const std::string_view name = t.text.substr(1, t.text.size() - 2);
      if (IsPlainIdentifier(name)) return std::string(name);
    }
    return {};
  }
  const std::vector<Token> tokens = Tokenize(source);
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == Kind::kOther && t.text == "(") ++depth;
    if (t.kind == Kind::kOther && t.text == ")") --depth;
    // Parentheses are counted so that the "from" of a subquery in the column list is passed over.
    if (depth != 0 || !IsWord(t, "from")) continue;
    const std::size_t n = NextSignificant(tokens, i + 1);
    if (n == tokens.size()) return {};
    std::string name;
    if (tokens[n].kind == Kind::kWord) {
      name = tokens[n].text;
    } else if (tokens[n].kind == Kind::kIdentifier && tokens[n].text[0] == '[') {
      name = tokens[n].text.substr(1, tokens[n].text.size() - 2);
    }
    // Also catches a subquery after "from", where name is still empty.
    if (!IsPlainIdentifier(name)) return {};
    const std::size_t after = NextSignificant(tokens, n + 1);
    if (after < tokens.size()) {
      const Token& a = tokens[after];
      if ((a.kind == Kind::kOther && a.text == ",") || IsWord(a, "join") || IsWord(a, "inner") ||
          IsWord(a, "left") || IsWord(a, "right") || IsWord(a, "full") || IsWord(a, "cross") ||
          IsWord(a, "natural")) {
        return {};
      }
    }
    return name;
  }
  return {};
}

// ASCII letters, digits and underscores, not starting with a digit. A "$" is refused here although
// Tokenize accepts it within a word.
bool IsPlainIdentifier(std::string_view name) {
  if (name.empty() || !IsWordStart(name[0])) return false;
  for (char c : name) {
    if (!IsWordStart(c) && !IsDigit(c)) return false;
  }
  return true;
}

// Doubles inner double quotes, so a"b becomes "a""b".
std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

}  // namespace qms::db
