// Statements as the programs write them (the Access dialect) turned into the SQL of the engine in
// use, and what a recordset source names. Pure functions, safe from any thread.
//
// TranslateStatement rewrites, outside quoted literals, quoted identifiers and comments:
// - "select top N ..." (also after "distinct") becomes "select ... limit N", the limit at the end;
// - the date literals "#2024-3-5#" and "#2024-3-5 9:7:3#" become '2024-03-05 00:00:00' and
//   '2024-03-05 09:07:03': zero-padded text that SQLite compares correctly with the stored
//   date-time texts and PostgreSQL reads as a timestamp; a text between "#" that is no valid date
//   stays as it is (and the engine rejects it);
// - "[name]" becomes name (quoted with '"' when it is not a plain identifier);
// - PostgreSQL only: "like" becomes "ilike" (Access compares case-insensitively), with
//   "escape ''" after a literal or placeholder pattern (Access knows no escape character), and the
//   placeholders "?" become $1, $2, ...
// Everything else ("count(*) as alias", "where 1=1", "'2024-03-05'") means the same on both
// engines and passes unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qms::db {

enum class Dialect { kSqlite, kPostgres };

// How PostgreSQL placeholders are written: "$1, $2, ..." for libpq, "?" through ODBC.
enum class Placeholders { kNumbered, kQuestionMarks };

std::string TranslateStatement(std::string_view statement, Dialect dialect,
                               Placeholders placeholders = Placeholders::kNumbered);

// The zero-padded "YYYY-MM-DD HH:MM:SS" text of what stands between the "#" of an Access date
// literal ("2024-3-5", "2024-3-5 9:7:3", "2024/3/5 9:7"); nullopt when it is not a valid date.
std::optional<std::string> ParseAccessDate(std::string_view inner);

// A recordset source that, after leading white space, begins with "select" and a blank (any
// case), or with ODBC's procedure call "{call " (blanks allowed after the brace), is a statement;
// anything else names a table.
bool IsSelectSource(std::string_view source);

// The table whose rows a source holds: the table a table source names, or the single table after
// the first "from" of a statement. Empty when the source names no single table (a join, a list
// of tables, a name that is not an identifier).
std::string SourceTable(std::string_view source);

// False when a ";" outside literals, quoted identifiers and comments is followed by more of a
// statement: a text that would run as several statements.
bool IsSingleStatement(std::string_view statement);

// [A-Za-z_][A-Za-z0-9_]*
bool IsPlainIdentifier(std::string_view name);

// name between double quotes, inner double quotes doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace qms::db
