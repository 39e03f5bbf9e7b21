// CDataFace: the queue core. Owns the database connections, the global data, the network service
// and the worker threads. Every queue operation reads the rows it needs when it runs: queues,
// counters, staff and clients are never cached, so a change made by a setup tool is seen by the
// next operation; only the global data is read once, at start-up.
//
// Thread safety: operations may be called from the command thread of the network service and from
// the worker threads at once; they share one connection, which serialises statements. Logins and
// the keypad call also take core_lock(). The operations are spread over one file per concern
// (configuration, queue order, start-up, dispatch, logins, lists, client commands).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/ado_database.h"
#include "common/db/db_value.h"
#include "common/msg/wl_cmd_msg.h"
#include "common/records/category.h"
#include "common/records/counter.h"
#include "common/records/global_data.h"
#include "common/records/qclient.h"
#include "common/records/staffer.h"
#include "qserver/net_face.h"

class CWlLog;

class CDataFace {
 public:
  explicit CDataFace(CWlLog* log);
  // Stops the network service, then the connections are released.
  ~CDataFace();
  CDataFace(const CDataFace&) = delete;
  CDataFace& operator=(const CDataFace&) = delete;

  // --- start-up ---
  // Reads "Lib\db.ini", opens the database, loads the global data, runs the day's clean-up, starts
  // the network service and opens the examination database. False when it stopped early.
  bool Start();

  // --- dispatch: always true ---
  bool XmlDispatch(const CWlCmdMsg& msg, const ConnectionPtr& connection);
  bool SlashDispatch(const std::string& text, const ConnectionPtr& connection);

  // --- configuration records (loaded per call; the caller owns the result) ---
  std::unique_ptr<CCategory> GetCategory(std::string_view queue_id);
  std::unique_ptr<CStaffer> GetStaffer(std::string_view staffer_id);
  std::unique_ptr<CCounter> GetCounter(std::string_view counter_id);
  // The counter and the staff member logged in at it (either may be missing).
  void GetWndMsg(std::string_view counter_id, std::unique_ptr<CStaffer>& staffer,
                 std::unique_ptr<CCounter>& counter);
  bool GetAllCategoryId(std::vector<std::string>& ids);
  // Every queue whose attached-queue text mentions the id anywhere (a plain "contains").
  int GetAttachingCategories(std::string_view queue_id,
                             std::vector<std::unique_ptr<CCategory>>& queues);

  // --- clients and queue order ---
  // The key that places a client at `index` of the queue: -1 after the last, 0 before the first,
  // n between the n-th and (n+1)-th client.
  float GetFloat(std::string_view queue_id, int index);
  // Clients of the client's queue with a smaller key; -1 when not found.
  int GetClientIndex(int client_id);
  std::unique_ptr<CQClient> LoadClient(int client_id);
  std::unique_ptr<CQClient> LoadClientByCard(std::string_view card);
  std::unique_ptr<CQClient> LoadClientByHardNo(std::string_view hard_no);
  // The first 1000 waiting clients of a queue in queue order, with their positions.
  bool GetWaitingClients(std::string_view queue_id,
                         std::vector<std::unique_ptr<CQClient>>& clients);
  // The client an envelope names: by id (cmd_data), else card (P1), else hardware number (P2).
  std::unique_ptr<CQClient> FindClient(const CWlCmdMsg& msg);
  // Sends "client_update" with the client to every caller terminal and console.
  void OnClientUpdate(int client_id, std::string_view cause);

  // --- logins ---
  // Sends a new player one "Login" per counter that has a staff member logged in.
  void SendLoginsToPlayer(const ConnectionPtr& player);

  // --- commands (envelope and requesting connection, which may be null) ---
  void p_staffer_login(const CWlCmdMsg& msg, const ConnectionPtr& c);
  void p_staffer_logoff(const CWlCmdMsg& msg, const ConnectionPtr& c);
  void p_controller_login(const CWlCmdMsg& msg, const ConnectionPtr& c);
  void p_get_category_list(const CWlCmdMsg& msg, const ConnectionPtr& c);
  void p_get_counter_list(const CWlCmdMsg& msg, const ConnectionPtr& c);
  void p_get_client_list(const CWlCmdMsg& msg, const ConnectionPtr& c);
  void p_chat(const CWlCmdMsg& msg, const ConnectionPtr& c);
  void p_get_user_list(const CWlCmdMsg& msg, const ConnectionPtr& c);
  void p_get_client_node(const CWlCmdMsg& msg, const ConnectionPtr& c);
  void p_get_client_info(const CWlCmdMsg& msg, const ConnectionPtr& c);
  int p_set_client(const CWlCmdMsg& msg, const ConnectionPtr& c);
  int p_set_hard_no(const CWlCmdMsg& msg, const ConnectionPtr& c);

  CADODatabase& db() { return db_; }
  CADODatabase& exam_db() { return exam_db_; }
  CGlobalData& global() { return global_; }
  CNetFace& net() { return *net_; }
  std::recursive_mutex& core_lock() { return core_lock_; }
  CWlLog* log() const { return log_; }
  // Date literals take the server form when the database is a server database ("/DbType SQL").
  bool server_db() const { return server_db_; }
  // This machine's address, put into replies in place of a peer's "127.0.0.1".
  const std::string& local_address() const { return local_address_; }
  void set_local_address(std::string address) { local_address_ = std::move(address); }
  void set_server_db(bool server) { server_db_ = server; }

 private:
  // The first client row of a statement with one bound value.
  std::unique_ptr<CQClient> LoadFirstClient(std::string_view statement, const CDbValue& value);
  // The day's clean-up of client_pool, counter_msg and node_msg.
  void CleanUpDay();
  // A "category_msg" with every queue, sent to the connection; false when the query failed.
  bool SendCategoryList(const ConnectionPtr& c);
  bool PasswordMatches(const CStaffer& staffer, std::string_view given) const;

  CWlLog* log_;
  CADODatabase db_;
  CADODatabase exam_db_;
  CGlobalData global_;
  std::recursive_mutex core_lock_;
  bool server_db_ = false;
  std::string local_address_;
  std::unique_ptr<CNetFace> net_;
};
