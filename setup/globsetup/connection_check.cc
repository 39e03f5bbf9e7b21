/*
 * Judges a connection string before it is written to db.ini, and words the notice for one that was
 * read back cut short. Both only compare or parse text and return what to say; writing and showing
 * are left to the caller.
 */
#include "setup/globsetup/connection_check.h"

#include "common/base/param_string.h"
#include "common/db/connection_string.h"

namespace qms::setup {

namespace {

constexpr const char* kExample = "例如 Provider=SQLite;Data Source=/var/lib/nimbus-queue/queue.db";

}  // namespace

// Both failure texts state that db.ini was not changed, so call this before writing.
Outcome CheckConnectionToWrite(std::string_view connection) {
  if (StripBlanks(connection).empty()) {
    return Outcome::Fail(std::string("连接字符串不能为空：服务器和各程序靠它找到数据库，") +
                         kExample + "。db.ini 没有改动。");
  }
  const Result<db::ConnectionSpec> spec = db::ParseConnectionString(connection, {}, {});
  if (!spec) {
    return Outcome::Fail("连接字符串无法使用（" + spec.reason() + "），" + kExample +
                         "。db.ini 没有改动。");
  }
  return Outcome::Ok();
}

std::string CutConnectionNotice(std::string_view read, std::string_view written) {
  // Written "Data Source=/var/q.db" but read "Data Source=" differ and give the notice; equal
  // strings give "".
  if (read == written) return {};
  return "db.ini 里的连接字符串在“/”处被截断了：各程序读到的是“" +
         db::RedactConnectionString(read) + "”，文件里写的是“" +
         db::RedactConnectionString(written) +
         "”。db.ini 的值里每个“/”都要写成“//”。框里填的是文件里写的全文，按“确定”即按正确的写法"
         "保存。";
}

}  // namespace qms::setup
