// Why a SQLite database file did not open, in the system's own words: a desktop user outside the
// service's group is told "Permission denied" for the file or its folder, not that the file may
// be missing when it is there.
#pragma once

#include <string>
#include <string_view>

namespace qms::db {

// For a SQLite connection string: "<path>：<reason>" when the file, or the folder SQLite writes
// its side files into, cannot be read and written by this process; "<path>：文件不存在" when
// neither the file nor its folder is there. Empty for other engines and when nothing is wrong
// with the file itself.
std::string SqliteFileReason(std::string_view connection);

}  // namespace qms::db
