#include "extimport/ext_importer.h"

#include <unistd.h>

#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/wl_log.h"
#include "common/db/connection_string.h"
#include "common/db/sql_text.h"
#include "common/stores/intake_store.h"
#include "extimport/ext_settings.h"

namespace qms::extimport {
namespace {

// Longest text a column of an intake row takes; a longer value is refused, never cut.
constexpr std::size_t kMaxText = 255;

}  // namespace

std::string CExtImporter::ConnectionFor(const std::string& db_file, std::string* file_path) {
  file_path->clear();
  if (db_file.empty()) {
    const CDataSource server = ReadDataSource("Lib\\db.ini");
    if (!server.connection.empty()) return server.connection;
  }
  *file_path = ResolveDbFile(db_file, GetProgramDir());
  return "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=true;Data Source=" + *file_path +
         ";Jet OLEDB:Database Password=";
}

bool CExtImporter::Open(const std::string& db_file, std::string* missing_file) {
  db_file_ = db_file;
  std::string path;
  connection_ = ConnectionFor(db_file, &path);
  missing_file->clear();
  // Looked up before db_.Open, because opening can create the file and the lookup would then find
  // it.
  if (!path.empty() && access(path.c_str(), F_OK) != 0) *missing_file = path;
  const bool ok = db_.Open(connection_);
  if (log_ != nullptr) {
    if (ok) {
      log_->Write("数据打开成功！", 2);
    } else {
      log_->Write("数据打开失败, 请检查数据库文件是否存在连接串：" +
                      qms::db::RedactConnectionString(connection_) + " (" +
                      db_.last_error().description() + ")",
                  1);
    }
  }
  return ok;
}

bool CExtImporter::PurgeEarlierDays(std::time_t now) {
  if (!db_.IsOpen()) return false;
  qms::stores::IntakeStore store(&db_);
  const CDbStatus status = store.DeleteEnteredBefore(DateLiteral(now, true, false));
  if (!status && log_ != nullptr) log_->Write("删除以前的导入数据失败: " + status.message(), 1);
  return status.ok();
}

CExtImporter::RowFate CExtImporter::Import(const ExtRow& row, int lock_seconds, std::time_t now) {
  if (row.queue.empty()) return RowFate::kSkippedNoQueue;
  auto fail = [&](const std::string& why) {
    if (log_ != nullptr)
      log_->Write("OnDbFindNew 插入数据产生错误, number=" + row.id + " " + why, 1);
    return RowFate::kFailed;
  };
  for (const std::string* text : {&row.id, &row.card, &row.queue, &row.name}) {
    if (text->size() > kMaxText) return fail("(值过长)");
  }
  if (!db_.IsOpen()) {
    std::string missing;
    Open(db_file_, &missing);
    if (!db_.IsOpen()) {
      if (log_ != nullptr) log_->Write("插入数据的时候发现数据库无法打开.", 1);
      return RowFate::kFailed;
    }
  }
  qms::stores::IntakeStore store(&db_);
  if (!row.card.empty()) {
    bool found = false;
    const CDbStatus status = store.HasCard(row.card, row.queue, &found);
    if (!status) return fail(status.message());
    if (found) return RowFate::kDuplicate;
  }
  qms::stores::IntakeRow add{row.id, row.card, row.queue, row.name, row.state, now, {}};
  if (lock_seconds > 0) add.lock = now + lock_seconds;
  const CDbStatus status = store.Add(add);
  if (!status) {
    if (log_ != nullptr) {
      log_->Write("打开数据表失败：sql=insert into client_pool_ext_add " + status.message(), 1);
    }
    return fail(status.message());
  }
  if (on_added) on_added(row);
  return RowFate::kAdded;
}

}  // namespace qms::extimport
