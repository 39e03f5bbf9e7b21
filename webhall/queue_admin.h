// The queue changes of /admin: a queue saved (added, edited, renamed) or deleted from a form, held
// to the setup tools' checks (common/records/config_checks.h), written through the setup tools'
// ConfigStore with its audit row in one transaction. Runs on the connection it is given (the
// administration's worker).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/db/db_status.h"
#include "common/records/category.h"
#include "webhall/accounts.h"

class CADODatabase;

namespace webhall {

using Form = std::map<std::string, std::string>;

// Every queue, with the visitors each holds.
struct QueueRow {
  std::unique_ptr<CCategory> queue;
  int32_t visitors = 0;
};
CDbStatus ListQueues(CADODatabase& db, std::vector<QueueRow>* rows);

// `op` "save": `id` the queue's id ("" for a new queue), `new_id`, `name_show`, `name_call`,
// `prefix`, `first_id`, `last_id`, `max_count`; "delete": `id`. False with the Chinese reason (the
// field named) in *reason when refused; nothing is written then.
bool ChangeQueue(CADODatabase& db, const Actor& actor, const Form& form, std::string* reason);

// The queue as its audit rows show it.
std::string DescribedQueue(const CCategory& queue);

}  // namespace webhall
