// The configuration changes of /admin: a queue, a counter or a staff member saved (added, edited,
// renamed) or deleted from a form, held to the setup tools' checks
// (common/records/config_checks.h), written through the setup tools' ConfigStore with its audit row
// in one transaction. Runs on the connection it is given (the administration's worker).
#pragma once

#include "webhall/pages/layer_guard.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/db/db_status.h"
#include "common/records/category.h"
#include "common/records/counter.h"
#include "common/records/global_data.h"
#include "common/records/staffer.h"
#include "webhall/pages/accounts.h"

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
// `prefix`, `first_id`, `last_id`, `max_count`, `attach` (the queues that feed it when it runs
// short, "A:2,B:1"); "delete": `id`. False with the Chinese reason (the
// field named) in *reason when refused; nothing is written then.
bool ChangeQueue(CADODatabase& db, const Actor& actor, const Form& form, std::string* reason);

// `op` "save": `id` ("" for a new one), `new_id`, `name_show`, `name_call`, `attach` (attached
// queues as "A:2,B:1", queue id and priority); "delete": `id`.
bool ChangeCounter(CADODatabase& db, const Actor& actor, const Form& form, std::string* reason);
// `op` "save": `id`, `new_id`, `name`, `dept`, `attach`, `password` (hashed as the server checks
// it; empty keeps the stored one); "delete": `id`.
bool ChangeStaffer(CADODatabase& db, const Actor& actor, const Form& form, std::string* reason);

// The hall's settings as globsetup edits them: every field of qms::records::HallNumbers (by its
// CGlobalData column name: `port_play`, ..., `count_alarm`, `hold_day`, `first_id`, `last_id`),
// `prefix`, `organ` and `hall_address`; a field left out keeps its value. `device_word`, when not
// empty, becomes the keypads' device word (its audit row says only that it changed).
bool ChangeHallSettings(CADODatabase& db, const Actor& actor, const Form& form,
                        std::string* reason);
// The settings' form keys with their values, in HallNumbers' order, then the texts.
std::vector<std::pair<std::string, std::string>> HallSettingsFields(const CGlobalData& data);

// The media content of a queue or a counter: `kind` ("queue" or "counter"), `id` and the slices as
// webhall/pages/media_form.h reads them; audited with the stored text before and after.
bool ChangeMedia(CADODatabase& db, const Actor& actor, const Form& form, std::string* reason);

// The attached queues as the form carries them ("A:2,B:1").
std::string AttachText(const CCategoryAttach& attach);

// The queue as its audit rows show it.
std::string DescribedQueue(const CCategory& queue);

}  // namespace webhall
