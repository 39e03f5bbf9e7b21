// CDataFace: one command, one transaction.
#include <exception>

#include "common/base/wl_log.h"
#include "common/db/transaction.h"
#include "qserver/core/data_face.h"

void CDataFace::RunCommand(std::string_view name, const std::function<void()>& body) {
  if (in_command_) {  // a command run from inside another belongs to it
    body();
    return;
  }
  try {
    RunOneCommand(name, body);
  } catch (...) {
    SendStaleListsWhenDue();
    throw;
  }
  SendStaleListsWhenDue();
}

// Called outside any command only (RunCommand and the lists' follow-up).
void CDataFace::RunOneCommand(std::string_view name, const std::function<void()>& body) {
  // Marks the command as running; at its end, committed or not, the rows it read are forgotten.
  struct Depth {
    bool& flag;
    CConfigReads& config;
    Depth(bool& f, CConfigReads& c) : flag(f), config(c) {
      flag = true;
      config.BeginCommand();
    }
    ~Depth() {
      flag = false;
      config.EndCommand();
    }
  } depth(in_command_, config_reads_);
  // What the command sends leaves when it has ended (committed or rolled back), so that a peer
  // that acts on a reply or an announcement finds the command's writes in the database. Declared
  // before the transaction: an exception rolls back first, then the sends go.
  struct Held {
    CNetFace& net;
    explicit Held(CNetFace& n) : net(n) { net.HoldSends(); }
    ~Held() { net.ReleaseSends(); }
  } held(*net_);
  CTransaction transaction(db_);
  if (!transaction.ok()) {
    // Without a transaction the command still runs, statement by statement, as it always could.
    LogTo(
        log_,
        "命令 " + std::string(name) + " 无法开始事务，逐条执行：" + db_.last_error().description(),
        1);
    body();
    return;
  }
  try {
    body();
  } catch (const std::exception& e) {
    transaction.Rollback();
    LogTo(log_, "命令 " + std::string(name) + " 发生异常，整条命令已回滚：" + e.what(), 1);
    throw;
  } catch (...) {
    transaction.Rollback();
    LogTo(log_, "命令 " + std::string(name) + " 发生异常，整条命令已回滚", 1);
    throw;
  }
  CADOException failed;
  if (transaction.failed(&failed)) {
    transaction.Rollback();
    LogTo(
        log_,
        "命令 " + std::string(name) + " 的数据库语句失败，整条命令已回滚：" + failed.description(),
        1);
    return;
  }
  if (!transaction.Commit()) {
    LogTo(log_,
          "命令 " + std::string(name) + " 提交失败，整条命令已回滚：" +
              db_.last_error().description(),
          1);
  }
}

void CDataFace::ListChanged(std::string_view queue_id) {
  if (in_command_ && own_net_ == nullptr) {
    stale_lists_.Mark(queue_id, StaleLists::Clock::now());
  } else {
    SendWaitingList(queue_id);
  }
}

void CDataFace::SendStaleListsWhenDue() {
  if (stale_lists_.empty()) return;
  const StaleLists::Clock::time_point now = StaleLists::Clock::now();
  const std::size_t waiting = net_->CommandsWaiting();
  if (stale_lists_.Due(waiting, now)) {
    const std::vector<std::string> queues = stale_lists_.Take(now);
    RunOneCommand("client_list", [&] {
      for (const std::string& queue : queues) SendWaitingList(queue);
    });
  } else if (!list_job_posted_) {
    // Behind the waiting commands, or when the lists are due if none wait: the last of those
    // commands, or this job, sends the lists.
    list_job_posted_ = true;
    const auto when = waiting > 0 ? now : stale_lists_.DueWhenIdle();
    net_->PostCommandAt(when, [this] {
      list_job_posted_ = false;
      try {
        SendStaleListsWhenDue();
      } catch (const std::exception& e) {
        LogTo(log_, std::string("CDataFace: 发送等候名单发生异常：") + e.what(), 1);
      } catch (...) {
        LogTo(log_, "CDataFace: 发送等候名单发生异常", 1);
      }
    });
  }
}
