// A small demo hall to try the system with: three queues with number prefixes (A, B, C), their
// ticket layouts and announcements, three counters serving them and three staff accounts. Written
// into a database that already has the schema (qdbinit --demo).
#pragma once

#include <string>
#include <vector>

#include "common/base/outcome.h"
#include "common/db/ado_database.h"

namespace qms::db {

struct DemoAccount {
  const char* id;
  const char* name;
  const char* password;  // stored only as its hash
  const char* counter;   // where the account usually works
};

// The staff accounts of the demo hall (listed in docs/reference/database.md as well).
const std::vector<DemoAccount>& DemoAccounts();

// The stored text of an announcement of one spoken sentence and one shown line (placeholders such
// as "%ClientNumber%" allowed), as the demo hall's queues and counters hold it.
std::string DemoAnnouncement(const std::string& spoken, const std::string& shown);
// The demo hall's ticket layout: queue name, number, waiting count and time.
std::string DemoTicketLayout();

// Adds the demo rows; a failure names the table and the engine's reason (nothing half-written is
// cleaned up).
Outcome CreateDemoHall(CADODatabase& db);

}  // namespace qms::db
