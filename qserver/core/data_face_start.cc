// CDataFace: start-up of the queue core and the day's clean-up.
#include <ctime>

#include "common/base/settings_file.h"
#include "common/base/wl_log.h"
#include "common/db/ado_recordset.h"
#include "common/db/connection_string.h"
#include "common/db/sql_text.h"
#include "qserver/core/data_face.h"

namespace {

constexpr std::time_t kDaySeconds = 86400;

}  // namespace

bool CDataFace::Start() {
  const CDataSource source = ReadDataSource("Lib\\db.ini");
  if (source.connection.empty()) {
    LogTo(log_, "无法检测到连接字符串，请检查  LIB 目录下是不是存在 db.ini 文件，或者此文件被损坏",
          1);
    return false;
  }
  server_db_ = source.is_server;
  if (!db_.IsOpen()) {
    if (!db_.Open(source.connection, "", "")) {
      LogTo(log_,
            "数据打开失败, 请检查数据库文件是否存在连接串：" +
                qms::db::RedactConnectionString(source.connection),
            1);
      return false;
    }
    LogTo(log_, "数据打开成功！", 2);
  }
  global_.FromDb(&db_, log_);
  CleanUpDay();
  net_->StartSrv();
  StartWorkers();

  const CDataSource exam = ReadDataSource("Lib\\tjsj.ini");
  if (!exam.connection.empty()) {
    if (exam_db_.Open(exam.connection, "", "")) {
      LogTo(log_, "体检数据打开成功！", 2);
    } else {
      LogTo(log_,
            "体检数据打开失败, 请检查数据库文件是否存在连接串：" +
                qms::db::RedactConnectionString(exam.connection),
            1);
    }
  }
  return true;
}

void CDataFace::StartWorkers() {
  // Both cycles run on the command thread, in turn with the received commands, so a worker never
  // changes a client while a command is working on it.
  const std::time_t start = std::time(nullptr);
  intake_.Start(std::chrono::milliseconds(2000), [this, start] {
    net_->RunAsCommand([this, start] { IntakeCycle(start); },
                       [this] { return intake_.stopping(); });
  });
  timer_.Start(std::chrono::milliseconds(5000), [this] {
    net_->RunAsCommand([this] { TimerCycle(); }, [this] { return timer_.stopping(); });
  });
}

void CDataFace::CleanUpDay() {
  const std::time_t now = std::time(nullptr);
  db_.Execute("delete from client_pool where c_time_enter<" + DateLiteral(now, true, server_db_));
  db_.Execute("update counter_msg set window_cur_work=null");

  CADORecordset count(&db_);
  int32_t clients = -1;
  if (count.Open("select count(*) as c_c from client_pool") && !count.IsEOF()) {
    count.GetFieldValue("c_c", clients);
  }
  if (clients == 0) {
    // A fresh day: every queue numbers from its first number again, the global counter from 1.
    CADORecordset queues(&db_);
    if (queues.Open("select * from category_msg")) {
      for (; !queues.IsEOF(); queues.MoveNext()) {
        int32_t first = 0;
        queues.GetFieldValue("queue_first_client_id", first);
        if (queues.Edit()) {
          queues.SetFieldValue("queue_next_client_id", first);
          queues.Update();
        }
      }
    }
    db_.Execute("update z_global set g_next_client_id=1");
  } else {
    db_.Execute("update client_pool set c_cur_staffer=''");
  }
  db_.Execute("delete from node_msg where node_time_enter < " +
              DateLiteral(now - global_.hold_day * kDaySeconds, true, server_db_));
}
