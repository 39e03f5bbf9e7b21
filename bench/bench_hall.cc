#include "bench/bench_hall.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "common/demo/demo_hall.h"
#include "common/records/category_attach.h"

namespace qms::bench {
namespace {

Outcome Run(CADODatabase& db, std::string_view statement, const std::vector<CDbValue>& params) {
  if (db.Execute(statement, params)) return Outcome::Ok();
  return Outcome::Fail(std::string(statement.substr(0, 60)) +
                       "...: " + db.last_error().description());
}

// The text comes from CCategoryAttach itself, so the attach columns hold the form that class
// writes, with the entries in the order given.
std::string AttachText(const std::vector<std::pair<std::string, int32_t>>& entries) {
  CCategoryAttach attach;
  for (const auto& [id, priority] : entries) attach.entries.emplace_back(id, priority);
  return attach.ToText(nullptr);
}

// The number as the server writes it with the default width of 4.
std::string TicketNumber(const std::string& prefix, int n) {
  std::string digits = std::to_string(n);
  // Zeros go between prefix and digits: "A" and 7 give "A007", while "A" and 1000 give "A1000"
  // unpadded. The comparison must come before the subtraction, because the sizes are unsigned and
  // would wrap.
  if (prefix.size() + digits.size() < 4) digits.insert(0, 4 - prefix.size() - digits.size(), '0');
  return prefix + digits;
}

// i counts from 0 and the names from 1, so 0 gives "W001". Three digits are a minimum width: 999
// gives "W1000".
std::string Numbered(const char* stem, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%03d", stem, i + 1);
  return text;
}

}  // namespace

std::string QueueId(int index) {
  // A single letter never equals a later id, since those have digits after the "Q": index 16 is
  // "Q", index 26 is "Q26".
  if (index < 26) return std::string(1, static_cast<char>('A' + index));
  return "Q" + std::to_string(index);
}

Outcome CreateHall(CADODatabase& db, const HallSpec& plan, Hall* hall) {
  *hall = Hall();
  const std::string ticket = qms::db::DemoTicketLayout();
  for (int i = 0; i < plan.queues + plan.background_queues; ++i) {
    const std::string id = QueueId(i);
    const bool served = i < plan.queues;
    (served ? hall->queues : hall->background).push_back(id);
    const bool global = served && plan.global_queue && i == plan.queues - 1;
    std::string attach;
    int32_t minimum = 0;
    if (served && plan.feeders && plan.queues > 1) {
      attach = AttachText({{QueueId((i + 1) % plan.queues), 1}});
      minimum = 2;
    }
    if (Outcome ran = Run(
            db,
            "insert into category_msg (queue_id, queue_name_show, queue_name_call, "
            "queue_pre_fix_id, queue_first_client_id, queue_last_client_id, queue_next_client_id, "
            "queue_max_client, queue_min_client, queue_print_count, queue_print_msg, queue_area, "
            "queue_priority, queue_second_doing, queue_tip_time, queue_attach_queues, "
            "queue_media) values (?,?,?,?,?,0,1,0,?,1,?,?,0,300,0,?,?)",
            {id, "科室" + id, "科室" + id, global ? std::string() : id, global ? 0 : 1, minimum,
             ticket, std::string(i % 2 == 0 ? "1F" : "2F"), attach,
             qms::db::DemoAnnouncement("请%ClientNumber%号%ClientName%到科室" + id + "候诊",
                                       "%ClientNumber%")});
        !ran) {
      return ran;
    }
  }
  const std::string call = qms::db::DemoAnnouncement(
      "请%ClientNumber%号%ClientName%到%CounterCallName%", "%ClientNumber% %CounterShowName%");
  for (int i = 0; i < plan.counters; ++i) {
    const std::string id = Numbered("W", i);
    hall->counters.push_back(id);
    std::vector<std::pair<std::string, int32_t>> serves = {{hall->queues[i % plan.queues], 1}};
    if (plan.queues > 1) serves.emplace_back(hall->queues[(i + 1) % plan.queues], 0);
    if (Outcome ran =
            Run(db,
                "insert into counter_msg (window_id, window_name_show, window_name_call, "
                "window_led_addr, window_operator_addr, window_score_addr, window_attach_queues, "
                "window_media_content) values (?,?,?,?,?,?,?,?)",
                {id, std::to_string(i + 1) + "号诊室", std::to_string(i + 1) + "号诊室",
                 std::to_string(i + 1), std::to_string(i + 1), std::to_string(i + 1),
                 AttachText(serves), call});
        !ran) {
      return ran;
    }
    const std::string staffer = Numbered("S", i);
    hall->staff.push_back(staffer);
    if (Outcome ran =
            Run(db,
                "insert into staffer_msg (work_id, work_name, work_dept, work_password) values "
                "(?,?,?,'')",
                {staffer, "医生" + std::to_string(i + 1), "科室" + hall->queues[i % plan.queues]});
        !ran) {
      return ran;
    }
  }
  return Outcome::Ok();
}

Outcome PreloadClients(CADODatabase& db, const Hall& hall, const std::vector<std::string>& queues,
                       int count, double done_share) {
  if (count <= 0) return Outcome::Ok();
  if (queues.empty() || hall.queues.empty()) return Outcome::Fail("no queues to preload");
  const int done = static_cast<int>(std::lround(count * done_share));
  const CDbTime now(std::time(nullptr));
  std::map<std::string, int> issued;  // numbers taken per counter
  std::map<std::string, int> places;  // clients per queue, for their keys
  constexpr int kRowsPerStatement = 200;
  if (Outcome ran = Run(db, "begin", {}); !ran) return ran;
  for (int first = 0; first < count; first += kRowsPerStatement) {
    std::string statement =
        "insert into client_pool (c_number, c_name, c_queue_id, c_cur_staffer, c_state, "
        "c_time_enter, c_float, c_time_doing, c_queues_passed) values ";
    std::vector<CDbValue> params;
    for (int k = first; k < count && k < first + kRowsPerStatement; ++k) {
      const bool finished = k < done;
      const std::string& origin =
          finished ? hall.queues[k % hall.queues.size()] : queues[(k - done) % queues.size()];
      const std::string queue = finished ? std::string("@Done") : origin;
      if (k > first) statement += ",";
      statement += "(?,?,?,'',0,?,?,300,?)";
      params.insert(params.end(),
                    {TicketNumber(origin, ++issued[origin]), "访客" + std::to_string(k), queue, now,
                     1000.0 + places[queue]++, finished ? origin + ";" : std::string()});
    }
    if (Outcome ran = Run(db, statement, params); !ran) {
      (void)db.Execute("rollback");  // the failure that led here is the one to report
      return ran;
    }
  }
  for (const auto& [queue, last] : issued) {
    if (Outcome ran = Run(db, "update category_msg set queue_next_client_id=? where queue_id=?",
                          {last + 1, queue});
        !ran) {
      (void)db.Execute("rollback");  // the failure that led here is the one to report
      return ran;
    }
  }
  // A finished client's visit record names the queue it passed.
  if (Outcome ran = Run(
          db,
          "insert into node_msg (node_queue_id, node_client_id, node_time_enter, "
          "node_client_number, node_client_name) select case when c_queue_id='@Done' then "
          "replace(c_queues_passed, ';', '') else c_queue_id end, c_id, c_time_enter, c_number, "
          "c_name from client_pool",
          {});
      !ran) {
    (void)db.Execute("rollback");  // the failure that led here is the one to report
    return ran;
  }
  if (Outcome ran = Run(db, "commit", {}); !ran) return ran;
  // A pool that grew over a day has been analysed by PostgreSQL's autovacuum long since; one
  // filled in a second has not, and the planner would take it for empty.
  if (db.engine() == CADODatabase::Engine::kPostgres) {
    if (Outcome ran = Run(db, "analyze client_pool", {}); !ran) return ran;
    return Run(db, "analyze node_msg", {});
  }
  return Outcome::Ok();
}

}  // namespace qms::bench
