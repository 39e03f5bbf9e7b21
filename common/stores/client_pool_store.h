// ClientPoolStore: the rows of client_pool, the visitors of the day, read and written with one
// statement per operation. A command that changes a client writes only the columns it changed, so
// that it never puts back a copy of the row that is older than a write made since it was loaded
// (by this command, another command or another program).
//
// A store is a thin handle on a CADODatabase: it holds no rows. It belongs to one thread at a time,
// like the recordsets it opens; several stores may share one connection.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/db/db_status.h"
#include "common/db/db_value.h"
#include "common/records/qclient.h"

class CADODatabase;
class CWlLog;

namespace qms::stores {

class ClientPoolStore {
 public:
  ClientPoolStore(CADODatabase* db, CWlLog* log) : db_(db), log_(log) {}

  // The client of that c_id, card or hardware number; null when there is none.
  std::unique_ptr<CQClient> Load(int client_id) const;
  std::unique_ptr<CQClient> LoadByCard(std::string_view card) const;
  std::unique_ptr<CQClient> LoadByHardNo(std::string_view hard_no) const;
  // The client whose ticket has that token, issued today (the local day of `now`); null for a
  // token of an earlier day, of no client, or not of a token's form.
  std::unique_ptr<CQClient> LoadByTicketToken(std::string_view token, std::time_t now) const;
  // The first client a staff member is serving.
  std::unique_ptr<CQClient> LoadServedBy(std::string_view staffer_id) const;
  // Every client a staff member is serving; *statement, on failure, the statement as it ran.
  CDbStatus LoadEveryServedBy(std::string_view staffer_id,
                              std::vector<std::unique_ptr<CQClient>>& clients,
                              std::string* statement) const;
  // The same for the clients the member was serving when called at that counter, and those whose
  // counter the visit history does not know: a member logged in at two counters keeps the
  // clients of the other one.
  CDbStatus LoadEveryServedAt(std::string_view staffer_id, std::string_view counter_id,
                              std::vector<std::unique_ptr<CQClient>>& clients,
                              std::string* statement) const;
  // The c_id of the first client a staff member is serving; *id unchanged when there is none.
  CDbStatus FindServedBy(std::string_view staffer_id, int32_t* id) const;
  // A client's queue and key; *found false when there is no such row or it cannot be read.
  CDbStatus LoadPlace(int client_id, std::string* queue_id, double* key, bool* found) const;
  // Every client with a time lock set (expired or not).
  CDbStatus LoadTimeLocked(std::vector<std::unique_ptr<CQClient>>& clients) const;
  // The c_id and time of every tip by time that has not been delivered.
  using TipTime = std::pair<int32_t, CDbTime>;
  CDbStatus LoadTipTimes(std::vector<TipTime>& tips) const;

  // Adds a row with every column of the record and the expected time of its service; the row as
  // stored (read back with its c_id), null when it could not be added.
  std::unique_ptr<CQClient> Insert(const CQClient& client, int time_doing) const;

  // Gives a new client its ticket token (ticket_token.h), issued at `now`; *token the token. The
  // server calls it once the row is added, before the ticket is printed.
  CDbStatus IssueTicketToken(int client_id, std::time_t now, std::string* token) const;

  // Changes of single columns, each one statement; the status carries the engine's message.
  // The queues passed ("A;B;").
  CDbStatus SetPassed(int client_id, std::string_view passed) const;
  // The time until which the client may not be called; the no-time marker clears it.
  CDbStatus SetTimeLock(int client_id, std::time_t until) const;
  CDbStatus SetHardNo(int client_id, std::string_view hard_no) const;
  // The fields a terminal may set on a client: number, name, card and state flags.
  CDbStatus SetIdentity(int client_id, std::string_view number, std::string_view name,
                        std::string_view card, int32_t state) const;
  // Moving between queues. A client moved into another queue waits there from `enter` on, with the
  // expected time of that queue's service; one placed again in its own queue keeps both. Either
  // way nobody serves it any more.
  CDbStatus MoveToQueue(int client_id, std::string_view queue_id, double key, std::time_t enter,
                        int time_doing) const;
  CDbStatus PlaceInQueue(int client_id, std::string_view queue_id, double key) const;
  // The queue alone (empty: in none, so that the client does not count while its place is found).
  CDbStatus SetQueue(int client_id, std::string_view queue_id) const;
  // The staff member serving the client (empty: waiting).
  CDbStatus SetServedBy(int client_id, std::string_view staffer_id) const;
  // A tip: its text and, for a tip by position, the position it is delivered at (`when` null) or,
  // for a tip by time, the time it is delivered (position 0).
  CDbStatus SetTip(int client_id, std::string_view text, int32_t position, CDbTime when) const;
  // A follow-up tip at the end of a visit: its text and its time; the position is kept.
  CDbStatus SetFollowUpTip(int client_id, std::string_view text, std::time_t when) const;
  // No tip at all.
  CDbStatus ClearTip(int client_id) const;
  // The tip was delivered: its time is cleared, its text kept.
  CDbStatus ClearTipTime(int client_id) const;
  CDbStatus Delete(int client_id) const;
  // The day's clean-up: the rows of visits that began before the date literal `before` (the form
  // DateLiteral gives for the engine), and the serving marks left by a stopped server.
  CDbStatus DeleteEnteredBefore(std::string_view before) const;
  CDbStatus ClearEveryServedBy() const;
  // The client's route: the queues it will pass and those it passed. *found false when there is
  // no such client (the status is then the reading's).
  CDbStatus SetRoute(int client_id, std::string_view will_pass, std::string_view passed,
                     bool* found) const;
  // A repeated registration of a card: the name, hardware number and route given again.
  CDbStatus SetRegistration(int client_id, std::string_view name, std::string_view hard_no,
                            std::string_view will_pass) const;

 private:
  std::unique_ptr<CQClient> LoadFirst(std::string_view statement, const CDbValue& value) const;
  CDbStatus LoadEvery(std::string_view text, const std::vector<CDbValue>& params,
                      std::vector<std::unique_ptr<CQClient>>& clients,
                      std::string* statement) const;

  CADODatabase* db_;
  CWlLog* log_;
};

}  // namespace qms::stores
