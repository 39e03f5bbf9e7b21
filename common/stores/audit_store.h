// AuditStore: the audit trail of the browser administration (web_audit): who changed what, when,
// from which address, with the state before and after as text. Rows are only ever added.
//
// A thin handle on a CADODatabase, like the other stores: one thread at a time.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "common/db/db_status.h"

class CADODatabase;

namespace qms::stores {

struct AuditEntry {
  int id = 0;  // given by the database
  std::time_t when = 0;
  std::string account;  // who
  std::string address;  // the peer's address, as the web server saw it
  std::string what;     // what was changed ("队列 A", "账户 王主管")
  std::string before, after;
};

class AuditStore {
 public:
  explicit AuditStore(CADODatabase* db) : db_(db) {}

  // Adds the entry; its id is put into entry->id.
  CDbStatus Append(AuditEntry* entry) const;
  // The entries of [from, to), newest first, at most `limit`.
  CDbStatus List(std::time_t from, std::time_t to, int limit, std::vector<AuditEntry>* out) const;

 private:
  CADODatabase* db_;
};

}  // namespace qms::stores
