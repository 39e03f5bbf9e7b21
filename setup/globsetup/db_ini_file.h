// The connection string in "Lib\db.ini" as globsetup reads and writes it: the "/String" value of
// the "/Data Datasource" line, read as written ("%CurPath%" kept), and written back changing only
// that value — the line's other keys ("/DbType") and the file's other lines stay as they were.
#pragma once

#include <string>
#include <string_view>

namespace qms::setup {

// The "/String" of the last "/Data Datasource" line, "%CurPath%" not replaced.
std::string ReadRawConnection(std::string_view file_name = "Lib\\db.ini");

// The same value as the line's writer meant it: a single "/" ends the value for every program, so
// a hand-written path ("Data Source=/var/q.db") reads as cut at its first "/"; here the value runs
// on to the next key the line can hold ("/DbType", "/Data", "/String") or the line's end.
std::string ReadWrittenConnection(std::string_view file_name = "Lib\\db.ini");

// The file text with the "/String" of every "/Data Datasource" line set to `connection`
// (escaped), or with the line "/Data Datasource/String ..." added when there is none. Lines end
// in CR LF.
std::string RewriteConnection(std::string_view file_text, std::string_view connection);

// Rewrites the file; false when it cannot be written.
bool WriteConnection(std::string_view connection, std::string_view file_name = "Lib\\db.ini");

}  // namespace qms::setup
