// CDataFace: the queue core's face: the typed operations of the commands (the dispatch alone reads
// envelopes and slash texts into them), what the program needs to start it and its workers, and
// accessors of the services and stores behind them. The core's layout, its thread rule and its
// error rule are described once, in docs/dev/architecture.md.
#pragma once

#if defined(QMS_LAYER_NET)
#error "the network service does not know the queue core: it hands texts to a CommandHandler"
#endif

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/outcome.h"
#include "common/db/ado_database.h"
#include "common/db/db_status.h"
#include "common/db/db_value.h"
#include "common/msg/wl_data_msg.h"
#include "common/records/category.h"
#include "common/records/counter.h"
#include "common/records/global_data.h"
#include "common/records/qclient.h"
#include "common/records/staffer.h"
#include "common/stores/client_pool_store.h"
#include "common/stores/config_store.h"
#include "common/stores/intake_store.h"
#include "common/stores/node_store.h"
#include "common/stores/queue_order_store.h"
#include "qserver/core/announcer.h"
#include "qserver/core/calling.h"
#include "qserver/core/client_moves.h"
#include "qserver/core/client_ref.h"
#include "qserver/core/command_scope.h"
#include "qserver/core/command_thread.h"
#include "qserver/core/config_reads.h"
#include "qserver/core/counter_logins.h"
#include "qserver/core/exam_routes.h"
#include "qserver/core/next_client.h"
#include "qserver/core/numbering.h"
#include "qserver/core/outbox.h"
#include "qserver/core/peer_directory.h"
#include "qserver/core/periodic_worker.h"
#include "qserver/core/queue_order.h"
#include "qserver/core/routing.h"
#include "qserver/core/stale_lists.h"
#include "qserver/core/ticket_issue.h"

class CWlLog;

class CDataFace final : private CommandScope {
 public:
  // Why an operation on a client it cannot find did nothing.
  static constexpr char kNoSuchClient[] = "找不到客户";

  // What the core reaches the world through: in the server all three are the network service;
  // in-process they are InProcessPorts, or a test's outbox beside them. They outlive the core.
  struct Ports {
    Outbox& out;
    PeerDirectory& peers;
    CommandThread& commands;
  };
  CDataFace(CWlLog* log, Ports ports);
  // Stops the command thread, so that no command runs any more, then the workers; then the
  // connections are released.
  ~CDataFace();
  CDataFace(const CDataFace&) = delete;
  CDataFace& operator=(const CDataFace&) = delete;

  // --- start-up ---
  // Reads "Lib\db.ini", opens the database, loads the global data, runs the day's clean-up and
  // opens the examination database. When it stopped early, why (also logged at level 1). The
  // program then starts the network service on the global data's ports, and then the workers.
  qms::Outcome Start();
  // Starts the intake and timer workers (their cycles run on the command thread).
  void StartWorkers();

  // --- commands ---
  // Runs one command of the command thread (a received text, a worker's cycle, a departed
  // caller's logoff, a new player's logins) in one transaction: it commits when the command ends
  // and then what the command sent leaves; or, when a statement failed, the command was marked
  // failed (FailCommand) or it threw, the whole command is rolled back, nothing it sent leaves,
  // the failure is reported at level 1 with `name` (and to the failure sink), and `on_failure`
  // runs: it sends the sender's failure reply. An exception goes on after that. A command that
  // cannot begin its transaction does not run and fails the same way. A command run inside
  // another belongs to the outer one. True when it committed.
  bool RunCommand(std::string_view name, const std::function<void()>& body,
                  const std::function<void()>& on_failure = {});
  // Where each failed command's level-1 line goes besides the log (stderr, when headless).
  void set_failure_sink(std::function<void(const std::string&)> sink) {
    failure_sink_ = std::move(sink);
  }

  // The operations of the commands. The dispatch reads an envelope or a slash text into their
  // arguments; `c` is the sender (null for a command of the server's own), which some answer.

  // Tells the sender that its command `command` did nothing, with the error number and why
  // (failure_reply::Envelope), where the command's own reply cannot say so.
  void Refuse(const PeerPtr& c, std::string_view command, uint32_t err, std::string_view why);

  // --- ticket issue ---
  // Adds a client to a queue (TicketIssue::AddClient): its id, or the id of the client already
  // holding its card, or why not.
  qms::Result<int> AddClient(std::string_view queue_id, CQClient& client);
  // "Add_client": a ticket a peer asks for (TicketIssue::AddRequested: none for "@Done", none for
  // a card that already holds one), then printed at the sender's print terminal; the id as
  // AddClient, or why there is none. The ticket of a card that held one already is not printed: it
  // belongs to whoever took it.
  qms::Result<int> IssueTicket(std::string_view queue_id, CQClient client, const PeerPtr& c);
  // Sends the client's ticket to the print terminals, addressed to the sender's print terminal,
  // and to the sender; nothing for a client id of -1.
  void PrintTicket(int client_id, const PeerPtr& c);
  // An examination client: its card, name, hardware number, route (its items from the
  // examination database when empty) and state flags.
  struct ExamRegistration {
    std::string card;
    std::string name;
    std::string hard_no;
    std::string route;
    int32_t flags = 0;
  };
  // Adds an examination client, routed to the first queue of its items; its id, or -1 (also when
  // the card was registered already: that client's name, hardware number and route are updated).
  int AddExamClient(const ExamRegistration& registration);
  // The slash "RegClient" of an outside program.
  void RegisterClient(const std::string& text, const PeerPtr& c);
  // The slash "AddClient": adds, and answers the sender with the ticket's data.
  void AddClientFromOutside(const std::string& text, const PeerPtr& c);
  // The slash "Rate" of an outside program (the ticket page's rating): stores the rating of the
  // visit whose ticket has the token and answers "/Cmd RateReply/Token <token>/Result <word>"
  // (RatingResultWord, or "unknown" for a token of no ticket of today). A failed write fails the
  // command; its failure reply is RateReplyText(token, "error").
  void RateFromOutside(const std::string& text, const PeerPtr& c);
  static std::string RateReplyText(std::string_view token, std::string_view result);

  // --- calling ---
  // A call at the counter (Calling::Call); the called client's id, or why there is none.
  qms::Result<int> Call(std::string_view counter_id, std::string_view queue_id,
                        int32_t named_client, const PeerPtr& c);
  // The client the counter's member serves, announced again; false when there is none.
  bool Recall(std::string_view counter_id);
  // The slash "Call" of an outside program: call the client at a counter and finish its visit.
  void CallFromOutside(const std::string& text);
  // A keypad's command is answered with its display (Announcer::SendPhyMsg).
  void SendPhyMsg(std::string_view keypad, const PeerPtr& c);

  // --- transfer, completion, routing ---
  // Moves a client to a queue at a position (ClientMoves::TransferClient); its id, or why not.
  qms::Result<int> Transfer(int32_t client_id, std::string_view queue_id, int position,
                            const PeerPtr& c, std::string_view named_as);
  // Completes the visits of the member logged in at the counter; false when nobody is.
  bool FinishAtCounter(std::string_view counter_id, const PeerPtr& c);
  // Completes the client's visit at its queue and tells the sender where it went next; false when
  // there is no such client.
  bool FinishVisit(int32_t client_id, const PeerPtr& c);
  // Sets the queues a client's route passes and has passed; its id, or why not.
  qms::Result<int> SetRoute(int32_t client_id, std::string_view will_pass, std::string_view passed);
  // Answers the sender with the client's route and place; false when there is no such client.
  bool SendRouteState(const ClientRef& client, const PeerPtr& c);

  // --- visit history, tips, locks, positions ---
  // A tip for the client: shown as its queue's tip number `index`, or due in `delay_s` seconds;
  // with neither it is cleared. The terminals are told the client's row; false when the tip
  // could not be stored.
  struct Tip {
    std::string text;
    std::optional<int32_t> index;
    std::optional<int32_t> delay_s;
  };
  bool SetTip(int32_t client_id, const Tip& tip);
  // Locks the client for `seconds` (more than 1), or releases its lock (-1); other values change
  // nothing. Its id, or why not (no such client).
  qms::Result<int> SetTimeLock(int32_t client_id, int32_t seconds);
  // Sends the client's place in its queue to the hardware clients; false when there is no such
  // client or queue.
  bool SendClientPosition(const ClientRef& client);

  // --- logins ---
  // A staff member's login at a counter (CounterLogins::StafferLogin); whether it was accepted.
  bool StafferLogin(const CounterLogins::Login& login, const PeerPtr& c);
  // The logoff of the counter; whether a member was logged in there.
  bool StafferLogoff(std::string_view counter_id, const PeerPtr& c);
  // A controller's login at a console.
  void ControllerLogin(std::string_view controller_id, std::string_view chat_port,
                       const PeerPtr& c);
  // A counter's pause notice to the players; false when there is no such counter.
  bool Pause(std::string_view counter_id, std::string_view notice);
  // Sends a new player one "Login" per counter that has a staff member logged in.
  void SendLoginsToPlayer(const PeerPtr& player);

  // --- lists, clients, chat ---
  void SendCategoryList(const PeerPtr& c);
  void SendCounterList(const PeerPtr& c);
  // The waiting list of each queue named that exists.
  void SendClientLists(const std::vector<std::string>& queue_ids, const PeerPtr& c);
  // The line to each staff member and controller it is aimed at (";"-separated ids), and back.
  void Chat(const CWlChatMsg& chat, const PeerPtr& c);
  // The logged-in staff and controllers; false when there are none (nothing is sent).
  bool SendUserList(const PeerPtr& c);
  // The client's visit history (an empty one for no such client).
  void SendClientNodes(int32_t client_id, const PeerPtr& c);
  // Answers the sender with the client's row; false when there is no such client.
  bool SendClientInfo(const ClientRef& client, const PeerPtr& c);
  // Changes a client's number, name, card and state flags and tells the terminals; its id, or why
  // not (no such client).
  qms::Result<int> ChangeClient(int32_t client_id, std::string_view number, std::string_view name,
                                std::string_view card, int32_t state);
  // Sets the client's hardware number and tells the terminals and the sender; false when there is
  // no such client.
  bool SetHardNo(const ClientRef& client, std::string_view hard_no, const PeerPtr& c);

  // --- the workers' cycles ---
  // The intake and timer workers hand these to the command thread (StartWorkers); a test runs
  // one pass itself instead of waiting for a worker.

  // One pass of the intake worker over client_pool_ext_add rows of the day that began at
  // `start_day`.
  void IntakeCycle(std::time_t start_day);
  // One pass of the timer worker: expired locks released, due tips delivered.
  void TimerCycle();

  // --- the services and stores the operations work through ---
  // The rows of the day's clients, for the dispatch's own reads.
  const qms::stores::ClientPoolStore& clients() const { return clients_; }
  // The order of the queues: keys, positions, counts, waiting lines.
  CQueueOrder& order() { return queue_order_; }
  // The ticket numbers.
  CNumbering& numbering() { return numbering_; }
  // The configuration rows, with the running command's copies.
  CConfigReads& config() { return config_reads_; }
  // The choice of the client a counter calls next.
  CNextClient& next_client() { return next_client_; }
  // The choice of a client's next queue on its route.
  CRouting& routing() { return routing_; }
  // The examination database and routes.
  CExamRoutes& exam() { return exam_routes_; }
  CADODatabase& db() { return db_; }
  CGlobalData& global() { return global_; }
  CWlLog* log() const { return log_; }
  // This machine's address, put into replies in place of a peer's "127.0.0.1".
  void set_local_address(std::string address) { local_address_ = std::move(address); }

 private:
  // --- the follow-ups and helpers of the commands ---
  std::unique_ptr<CQClient> FindClient(const ClientRef& client);
  // Sends "client_update" with the client to every caller terminal and console.
  void OnClientUpdate(int client_id, std::string_view cause);
  // `in_place`: the record holds the client's queue and key as stored now, so its position is
  // counted from them; otherwise its place is read again.
  void NodeEnter(const CQClient& client, std::string_view queue_id, bool in_place);
  void NodeCall(int client_id, std::string_view queue_id, std::string_view staffer_id,
                std::string_view counter_id);
  void NodeLeave(int client_id, std::string_view queue_id);

  // Logs a failed status with `where` and the engine's message; the status, for the callers that
  // act on a failure.
  const CDbStatus& Logged(std::string_view where, const CDbStatus& status);
  // The day's clean-up of client_pool, counter_msg and node_msg.
  void CleanUpDay();
  // The address a ticket for this sender is printed at.
  std::string TicketAddress(const PeerPtr& c) const;
  // A queue's waiting list changed: in a command of the network service it is sent when due
  // (StaleLists), otherwise at once.
  void ListChanged(std::string_view queue_id);
  // Sends the changed lists when they are due, or makes sure a later job on the command thread
  // looks again (behind the waiting commands, or when the lists fall due).
  void SendStaleListsWhenDue();
  // RunCommand without the lists' follow-up.
  bool RunOneCommand(std::string_view name, const std::function<void()>& body,
                     const std::function<void()>& on_failure);
  // The running command's CommandScope, for the core and its services.
  void FailCommand(std::string_view why) override;
  void AfterCommit(std::function<void()> action) override;
  // Logs a failed command's line at level 1 and hands it to the failure sink.
  void ReportFailure(const std::string& line);

  CWlLog* log_;
  CADODatabase db_;
  qms::stores::ClientPoolStore clients_{&db_, log_};
  qms::stores::ConfigStore config_{&db_, log_};
  qms::stores::NodeStore nodes_{&db_};
  qms::stores::QueueOrderStore order_{&db_, log_};
  qms::stores::IntakeStore intake_rows_{&db_};
  CQueueOrder queue_order_{&db_, log_};
  CGlobalData global_;
  // The queues, counters and staff a command has read; the numbering takes a queue's counter from
  // there.
  CConfigReads config_reads_{&db_, log_};
  CNumbering numbering_{&db_, log_, global_, &config_reads_};
  CNextClient next_client_{&db_, log_};
  CRouting routing_{&db_, log_};
  CExamRoutes exam_routes_{config_reads_};
  // Date literals take the server form when the database is a server database ("/DbType SQL").
  bool server_db_ = false;
  std::string local_address_;
  Outbox& out_;
  PeerDirectory& peers_;
  CommandThread& commands_;
  // Composes and sends the announcements, tickets, lists and counts.
  Announcer announcer_{log_, out_,
                       Announcer::Services{global_, config_reads_, config_, queue_order_, clients_,
                                           next_client_, peers_}};
  // Transfers, completed visits and refills; the visit history and the lists' timing stay here.
  ClientMoves moves_{
      log_, out_,
      ClientMoves::Services{config_reads_, clients_, queue_order_, next_client_, routing_,
                            announcer_, *this},
      ClientMoves::FollowUps{
          [this](const CQClient& client, std::string_view queue_id, bool in_place) {
            NodeEnter(client, queue_id, in_place);
          },
          [this](int client_id, std::string_view queue_id) { NodeLeave(client_id, queue_id); },
          [this](std::string_view queue_id) { ListChanged(queue_id); }}};
  // New clients, the intake's rows and the outside program's tickets; the visit history and the
  // lists' timing stay here.
  TicketIssue tickets_{
      log_, out_,
      TicketIssue::Services{global_, config_reads_, clients_, order_, intake_rows_, queue_order_,
                            numbering_, next_client_, announcer_, moves_, peers_, *this},
      TicketIssue::FollowUps{[this](const CQClient& client, std::string_view queue_id,
                                    bool in_place) { NodeEnter(client, queue_id, in_place); },
                             [this](std::string_view queue_id) { ListChanged(queue_id); }}};
  // Calls and recalls; the visit history and the lists' timing stay here.
  Calling calling_{
      log_, out_,
      Calling::Services{config_reads_, clients_, next_client_, announcer_, moves_, *this},
      Calling::FollowUps{[this](int client_id, std::string_view queue_id,
                                std::string_view staffer_id, std::string_view counter_id) {
                           NodeCall(client_id, queue_id, staffer_id, counter_id);
                         },
                         [this](std::string_view queue_id) { ListChanged(queue_id); }}};
  // The counters' logins, logoffs and pauses; a login refills the member's queues and a logoff
  // completes the member's visits at that counter, which stay here.
  CounterLogins logins_{
      log_, out_, CounterLogins::Services{global_, config_reads_, config_, clients_, peers_, *this},
      CounterLogins::FollowUps{
          [this](std::string_view queue_id) { moves_.RefillQueue(queue_id); },
          [this](const CStaffer& staffer, const CCounter& counter, const PeerPtr& c) {
            calling_.CompleteServedAt(staffer, counter, c);
          }}};
  PeriodicWorker intake_;
  PeriodicWorker timer_;
  bool in_command_ = false;
  // The running command's failure (FailCommand) and its actions after the commit.
  std::string command_failure_;
  std::vector<std::function<void()>> after_commit_;
  std::function<void(const std::string&)> failure_sink_;
  StaleLists stale_lists_;
  bool list_job_posted_ = false;
};
