#include "common/db/sqlite_file_reason.h"

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

namespace {

// The reason names the path that is wrong and the system's words for it; a file that opens, and a
// database of another engine, have none.
TEST(SqliteFileReason, NamesThePathAndTheSystemsReason) {
  qms::testing::TempDir dir;
  const std::string base = dir.path();
  dir.WriteFile("queue.db", "");
  dir.WriteFile("plain", "x");
  dir.MakeDir("folder.db");
  const struct {
    std::string connection;
    std::string reason;
  } cases[] = {
      {"Provider=SQLite;Data Source=" + base + "queue.db", ""},
      {"Provider=SQLite;Data Source=" + base + "folder.db", base + "folder.db：Is a directory"},
      {"Provider=SQLite;Data Source=" + base + "plain/q.db", base + "plain/q.db：Not a directory"},
      {"Provider=SQLite;Data Source=" + base + "gone/q.db",
       base + "gone/q.db：No such file or directory"},
      {"Provider=SQLite;Data Source=" + base + "new.db", base + "new.db：文件不存在"},
      {"Provider=PostgreSQL;host=/nowhere;port=1", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qms::db::SqliteFileReason(c.connection), c.reason) << c.connection;
}

}  // namespace
