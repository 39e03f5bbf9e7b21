/*
 * Builds sample announcement texts and a ticket layout in memory, then writes them with the rows
 * of three tables. CreateDemoHall adds queues first, then counters, then staff; AddRow stores each
 * list of column and value pairs through a recordset of its own. Counters and staff refer to the
 * queues by id in their attach texts, so an id changed in one list must change in the others. The
 * first row that fails ends the run, and its reason goes back to the caller.
 */
#include "common/demo/demo_hall.h"

#include <utility>

#include "common/db/ado_recordset.h"
#include "common/db/password.h"
#include "common/msg/media_content.h"
#include "common/msg/print_content.h"
#include "common/records/category_attach.h"

namespace qms::db {
namespace {

using Row = std::vector<std::pair<const char*, CDbValue>>;

// The type the variant holds picks the overload; a value of none of the three types is stored as
// null, so a new alternative in CDbValue would need its own line here to keep its data.
bool SetField(CADORecordset& rs, const char* column, const CDbValue& value) {
  if (const auto* i = std::get_if<int32_t>(&value)) return rs.SetFieldValue(column, *i);
  if (const auto* s = std::get_if<std::string>(&value)) return rs.SetFieldValue(column, *s);
  if (const auto* d = std::get_if<double>(&value)) return rs.SetFieldValue(column, *d);
  return rs.SetFieldNull(column);
}

Outcome AddRow(CADODatabase& db, const char* table, const Row& row) {
  CADORecordset rs(&db);
  bool ok = rs.OpenToAdd(table) && rs.AddNew();
  // Once a step fails, the && chain skips the rest, so last_error() below still describes the step
  // that failed.
  for (const auto& [column, value] : row) ok = ok && SetField(rs, column, value);
  if (ok && rs.Update()) return Outcome::Ok();
  return Outcome::Fail(std::string(table) + ": " + rs.last_error().description());
}

std::string Attach(std::initializer_list<std::pair<const char*, int32_t>> entries) {
  CCategoryAttach attach;
  for (const auto& [id, priority] : entries) attach.entries.emplace_back(id, priority);
  return attach.ToText(nullptr);
}

}  // namespace

// Placeholders are stored as written; nothing here fills them in.
std::string DemoAnnouncement(const std::string& spoken, const std::string& shown) {
  CMediaContent media;
  CSoundContent sound;
  sound.address = "1";
  sound.state = 1;
  sound.items.push_back({spoken, 0, 0});
  CTextContent show;
  show.address = "1";
  show.state = 1;
  show.items.push_back({shown, 255});
  media.sounds.push_back(std::move(sound));
  media.shows.push_back(std::move(show));
  return media.ToText(nullptr);
}

std::string DemoTicketLayout() {
  CPrintContent ticket;
  // Each y is set by hand, so a taller font or an added line means moving the lines below it.
  auto line = [&](const char* text, int32_t y, std::string_view font) {
    CPrintItem item;
    item.text = text;
    item.font = std::string(font);
    item.pos_x = 20;
    item.pos_y = y;
    ticket.items.push_back(item);
  };
  const char* normal = "-16,0,0,0,400,0,0,0,134,3,2,1,2,宋体";
  line("%CategoryShowName%", 10, CPrintItem::kDefaultFont);
  line("%ClientNumber%", 40, "-48,0,0,0,700,0,0,0,134,3,2,1,2,黑体");
  line("前面还有%WaitCount%人等候", 100, normal);
  line("%Year%-%Month%-%Day% %Hour%:%Minute%:%Second%", 130, normal);
  // The code of the ticket's page on a phone; printed only where the hall address is set.
  line("手机扫码查看排队进度", 160, normal);
  CPrintItem code;
  code.text = "%TicketUrl%";
  code.flag = CPrintItem::kQrCodeFlag;
  code.pos_x = 20;
  code.pos_y = 185;
  code.range = 160;
  ticket.items.push_back(code);
  std::string text;
  ticket.ToXml(text, nullptr);
  return text;
}

const std::vector<DemoAccount>& DemoAccounts() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. CreateDemoHall matches these rows by position, so their order matters.
  static const std::vector<DemoAccount> accounts = {
      {"1001", "张医生", "demo1001", "W1"},
      {"1002", "李医生", "demo1002", "W2"},
      {"1003", "王护士", "demo1003", "W3"},
  };
  return accounts;
}

Outcome CreateDemoHall(CADODatabase& db) {
  struct Queue {
    const char* id;
    const char* name;
    const char* area;
    int32_t seconds;
    std::string attach;
  } const queues[] = {
      {"A", "内科", "1F", 300, ""},
      {"B", "外科", "1F", 420, ""},
      {"C", "检验科", "2F", 120, Attach({{"A", 0}})},  // draws from A when it runs short
  };
  const std::string ticket = DemoTicketLayout();
  for (const Queue& q : queues) {
    const Row row = {
        {"queue_id", std::string(q.id)},
        {"queue_name_show", std::string(q.name)},
        {"queue_name_call", std::string(q.name)},
        {"queue_pre_fix_id", std::string(q.id)},
        {"queue_first_client_id", 1},
        {"queue_last_client_id", 1000},
        {"queue_next_client_id", 1},
        {"queue_max_client", 50},
        {"queue_min_client", 0},
        {"queue_print_count", 1},
        {"queue_print_msg", ticket},
        {"queue_area", std::string(q.area)},
        {"queue_priority", 0},
        {"queue_second_doing", q.seconds},
        {"queue_tip_time", 0},
        {"queue_attach_queues", q.attach},
        {"queue_media",
         DemoAnnouncement("请%ClientNumber%号%ClientName%到" + std::string(q.name) + "候诊",
                          "%ClientNumber%")},
    };
    if (Outcome added = AddRow(db, "category_msg", row); !added) return added;
  }

  struct Counter {
    const char* id;
    const char* name;
    std::string attach;
  } const counters[] = {
      {"W1", "1号诊室", Attach({{"A", 1}})},
      {"W2", "2号诊室", Attach({{"B", 1}})},
      {"W3", "3号窗口", Attach({{"C", 2}, {"A", 1}})},
  };
  // The counter's name stays a placeholder, so one text serves every counter; the queue
  // announcements above have the queue's name written in.
  const std::string call = DemoAnnouncement("请%ClientNumber%号%ClientName%到%CounterCallName%",
                                            "%ClientNumber% %CounterShowName%");
  for (const Counter& c : counters) {
    // Drops the leading letter: "W1" gives "1", which goes into all three address columns of the
    // row.
    const std::string address = std::string(c.id).substr(1);
    const Row row = {
        {"window_id", std::string(c.id)},          {"window_name_show", std::string(c.name)},
        {"window_name_call", std::string(c.name)}, {"window_led_addr", address},
        {"window_operator_addr", address},         {"window_score_addr", address},
        {"window_attach_queues", c.attach},        {"window_media_content", call},
    };
    if (Outcome added = AddRow(db, "counter_msg", row); !added) return added;
  }

  // Both arrays run parallel to DemoAccounts(): index 0 gives account 1001 the department 内科 and
  // queue A. The loop's bound comes from the accounts alone, so a new account needs an entry in
  // each array.
  const char* const departments[] = {"内科", "外科", "检验科"};
  const char* const serves[] = {"A", "B", "C"};
  for (std::size_t i = 0; i < DemoAccounts().size(); ++i) {
    const DemoAccount& a = DemoAccounts()[i];
    const std::string hash = HashPassword(a.password);
    // An empty hash means hashing failed; stopping here keeps an account without a password hash
    // out of the table.
    if (hash.empty()) return Outcome::Fail("cannot hash a password");
    const Row row = {
        {"work_id", std::string(a.id)},
        {"work_name", std::string(a.name)},
        {"work_dept", std::string(departments[i])},
        {"work_password", hash},
        {"work_attach_queues", Attach({{serves[i], 1}})},
    };
    if (Outcome added = AddRow(db, "staffer_msg", row); !added) return added;
  }
  return Outcome::Ok();
}

}  // namespace qms::db
