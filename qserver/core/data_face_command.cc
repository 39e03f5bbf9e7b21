// CDataFace: one command, one transaction, one error path.
#include <exception>

#include "common/base/wl_log.h"
#include "common/db/transaction.h"
#include "qserver/core/data_face.h"

bool CDataFace::RunCommand(std::string_view name, const std::function<void()>& body,
                           const std::function<void()>& on_failure) {
  if (in_command_) {  // a command run from inside another belongs to it
    body();
    return true;
  }
  bool committed = false;
  try {
    committed = RunOneCommand(name, body, on_failure);
  } catch (...) {
    SendStaleListsWhenDue();
    throw;
  }
  SendStaleListsWhenDue();
  return committed;
}

void CDataFace::FailCommand(std::string_view why) {
  if (!in_command_) return;
  if (command_failure_.empty()) command_failure_ = why.empty() ? "?" : std::string(why);
}

void CDataFace::AfterCommit(std::function<void()> action) {
  if (in_command_) {
    after_commit_.push_back(std::move(action));
  } else {
    action();
  }
}

void CDataFace::ReportFailure(const std::string& line) {
  LogTo(log_, line, 1);
  if (failure_sink_) failure_sink_(line);
}

// Called outside any command only (RunCommand and the lists' follow-up).
bool CDataFace::RunOneCommand(std::string_view name, const std::function<void()>& body,
                              const std::function<void()>& on_failure) {
  // Marks the command as running; at its end, committed or not, the rows it read are forgotten.
  struct Depth {
    CDataFace& core;
    explicit Depth(CDataFace& c) : core(c) {
      core.in_command_ = true;
      core.command_failure_.clear();
      core.after_commit_.clear();
      core.config_reads_.BeginCommand();
    }
    ~Depth() {
      core.in_command_ = false;
      core.config_reads_.EndCommand();
    }
  } depth(*this);
  // What the command sends leaves only once its writes are committed, so that a peer that acts on
  // a reply or an announcement finds them in the database; a command undone sends none of it.
  // The lists it marked as changed are unmarked again with it.
  const StaleLists lists_before = stale_lists_;
  // Ends the hold however the command ends; nothing leaves unless it committed.
  struct Hold {
    Outbox& out;
    bool open = true;
    explicit Hold(Outbox& o) : out(o) { out.HoldSends(); }
    ~Hold() {
      if (open) out.DropSends();
    }
    void Release() {
      open = false;
      out.ReleaseSends();
    }
    void Drop() {
      open = false;
      out.DropSends();
    }
  } hold(out_);
  const std::string command(name);
  std::string failure;
  std::exception_ptr thrown;
  {
    CTransaction transaction(db_);
    if (!transaction.ok()) {
      // Without a transaction a command could keep half of its writes: it does not run.
      failure =
          "命令 " + command + " 无法开始事务，整条命令未执行：" + db_.last_error().description();
    } else {
      try {
        body();
      } catch (const std::exception& e) {
        thrown = std::current_exception();
        failure = "命令 " + command + " 发生异常，整条命令已回滚：" + e.what();
      } catch (...) {
        thrown = std::current_exception();
        failure = "命令 " + command + " 发生异常，整条命令已回滚";
      }
      if (!failure.empty()) {
        transaction.Rollback();
      } else if (const CDbStatus statements = transaction.status(); !statements) {
        transaction.Rollback();
        failure = "命令 " + command + " 的数据库语句失败，整条命令已回滚：" + statements.message();
      } else if (!command_failure_.empty()) {
        transaction.Rollback();
        failure = "命令 " + command + " 失败，整条命令已回滚：" + command_failure_;
      } else if (!transaction.Commit()) {
        failure =
            "命令 " + command + " 提交失败，整条命令已回滚：" + db_.last_error().description();
      }
    }
  }
  if (failure.empty()) {
    std::vector<std::function<void()>> actions;
    actions.swap(after_commit_);
    for (const auto& action : actions) action();
    hold.Release();
    return true;
  }
  hold.Drop();
  after_commit_.clear();
  stale_lists_ = lists_before;
  ReportFailure(failure);
  // The sender's failure reply is the one thing the command still sends.
  if (on_failure) on_failure();
  if (thrown) std::rethrow_exception(thrown);
  return false;
}

void CDataFace::ListChanged(std::string_view queue_id) {
  // Deferred only where a later job of the command thread will send it: not outside a command,
  // and not while the network service does not serve (operations called in-process).
  if (in_command_ && commands_.Serving()) {
    stale_lists_.Mark(queue_id, StaleLists::Clock::now());
  } else {
    // A list that cannot be read is not sent; the next change sends it again.
    (void)announcer_.SendWaitingList(queue_id);
  }
}

void CDataFace::SendStaleListsWhenDue() {
  if (stale_lists_.empty()) return;
  const StaleLists::Clock::time_point now = StaleLists::Clock::now();
  const std::size_t waiting = commands_.CommandsWaiting();
  if (stale_lists_.Due(waiting, now)) {
    const std::vector<std::string> queues = stale_lists_.Take(now);
    RunOneCommand("client_list",
                  [&] {
                    // As above: a list that cannot be read waits for the next change.
                    for (const std::string& queue : queues) (void)announcer_.SendWaitingList(queue);
                  },
                  {});
  } else if (!list_job_posted_) {
    // Behind the waiting commands, or when the lists are due if none wait: the last of those
    // commands, or this job, sends the lists.
    list_job_posted_ = true;
    const auto when = waiting > 0 ? now : stale_lists_.DueWhenIdle();
    commands_.PostCommandAt(when, [this] {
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
