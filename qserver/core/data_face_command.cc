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
  // Marks the command as running; at its end, committed or not, the rows it read are forgotten.
  struct Depth {
    bool& flag;
    ConfigCache& cache;
    Depth(bool& f, ConfigCache& c) : flag(f), cache(c) { flag = true; }
    ~Depth() {
      flag = false;
      cache.Clear();
    }
  } depth(in_command_, cache_);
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
