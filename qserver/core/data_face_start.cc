// CDataFace: start-up of the queue core and the day's clean-up.
#include <ctime>

#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/wl_log.h"
#include "common/db/connection_string.h"
#include "common/db/sql_text.h"
#include "common/db/write_probe.h"
#include "common/reports/day_summariser.h"
#include "qserver/core/data_face.h"

namespace {

constexpr std::time_t kDaySeconds = 86400;

// Why the database did not open, with the driver's own words: a file names its path (the driver's
// text does too), a database server the connection.
std::string OpenFailureLine(const std::string& connection, const std::string& why) {
  const std::string shown = qms::db::RedactConnectionString(connection);
  const qms::Result<qms::db::ConnectionSpec> target =
      qms::db::ParseConnectionString(connection, "", "");
  if (target && !target.value().odbc && target.value().dialect == qms::db::Dialect::kSqlite) {
    return "数据打开失败, 请检查数据库文件是否存在连接串：" + shown + "：" + why;
  }
  return "数据库连接失败：" + why + "（连接串：" + shown + "）";
}

}  // namespace

qms::Outcome CDataFace::Start() {
  // Why it stopped, logged at level 1 and given to the program.
  const auto stopped = [this](const std::string& why) {
    LogTo(log_, why, 1);
    return qms::Outcome::Fail(why);
  };
  const CDataSource source = ReadDataSource("Lib\\db.ini");
  if (source.connection.empty()) {
    return stopped(
        "无法检测到连接字符串，请检查  LIB 目录下是不是存在 db.ini 文件，或者此文件被损坏（" +
        qms::MapPath("Lib\\db.ini") + "）");
  }
  server_db_ = source.is_server;
  if (!db_.IsOpen()) {
    const std::string shown = qms::db::RedactConnectionString(source.connection);
    if (!db_.Open(source.connection, "", "")) {
      return stopped(OpenFailureLine(source.connection, db_.last_error().description()));
    }
    // Held while the server runs, so that no tool replaces the database under it.
    if (const CDbStatus locked = db_.HoldDataLock(CADODatabase::DataLock::kServe); !locked) {
      db_.Close();
      return stopped("数据库锁无法取得，服务器未启动：" + locked.message() + "（连接串：" + shown +
                     "）");
    }
    // A database the server cannot write would refuse every ticket and login once served.
    if (const CDbStatus writable = qms::db::ProbeWrites(db_); !writable) {
      db_.Close();
      return stopped("数据库不能写入，服务器未启动：" + writable.message() + "（连接串：" + shown +
                     "）");
    }
    LogTo(log_, "数据打开成功！", 2);
  }
  config_.LoadGlobalData(global_);
  // The finished days go into the report tables while their clients and visit history are still
  // there (the clean-up below deletes them). Its own transactions; a failure is logged and the
  // server starts all the same.
  (void)qms::reports::SummariseFinishedDays(db_, std::time(nullptr), log_);
  // All of the clean-up or none of it; the server starts either way, as it always has, so that a
  // hall is never left without its server by a clean-up.
  (void)RunCommand("CleanUpDay", [this] { CleanUpDay(); });

  const CDataSource exam = ReadDataSource("Lib\\tjsj.ini");
  if (!exam.connection.empty()) {
    if (exam_routes_.db().OpenExisting(exam.connection, "", "")) {
      LogTo(log_, "体检数据打开成功！", 2);
    } else {
      LogTo(log_,
            "体检数据打开失败, 请检查数据库文件是否存在连接串：" +
                qms::db::RedactConnectionString(exam.connection),
            1);
    }
  }
  return qms::Outcome::Ok();
}

void CDataFace::StartWorkers() {
  // Both cycles run on the command thread, in turn with the received commands, so a worker never
  // changes a client while a command is working on it.
  const std::time_t start = std::time(nullptr);
  intake_.Start(std::chrono::milliseconds(2000), [this, start] {
    // Each admitted row of a cycle is a command of its own (IntakeCycle).
    commands_.RunAsCommand([this, start] { IntakeCycle(start); },
                           [this] { return intake_.stopping(); });
  });
  timer_.Start(std::chrono::milliseconds(5000), [this] {
    commands_.RunAsCommand([this] { TimerCycle(); }, [this] { return timer_.stopping(); });
  });
}

void CDataFace::CleanUpDay() {
  const std::time_t now = std::time(nullptr);
  // Each step is logged on failure, and the whole clean-up is then undone (RunCommand).
  const char* where = "CDataFace::CleanUpDay";
  (void)Logged(where, clients_.DeleteEnteredBefore(DateLiteral(now, true, server_db_)));
  (void)Logged(where, config_.ClearEveryCounterStaffer());
  config_reads_.CountersChanged();

  const int clients = order_.CountAll();
  if (clients == 0) {
    // A fresh day: every queue numbers from its first number again, the global counter from 1.
    (void)Logged(where, config_.RestartNumbers());
    config_reads_.QueuesChanged();
  } else {
    (void)Logged(where, clients_.ClearEveryServedBy());
  }
  (void)Logged(where, nodes_.DeleteEnteredBefore(
                          DateLiteral(now - global_.hold_day * kDaySeconds, true, server_db_)));
}
