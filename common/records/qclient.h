// CQClient: one visitor of the day (a client_pool row) from ticket to the end of the visit, with
// its place in the queue (the key c_float, ascending) and, on request, its visit history.
//
// Null times are held as the no-time marker 1977-07-07 07:07:07 local time; a time that differs
// from the marker counts as set. A plain value; one thread at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml/dom_xml.h"

class CADODatabase;
class CADORecordset;
class CWlLog;

// One queue a client entered (a node_msg row).
struct CNodeRecord {
  std::string queue_id;
  std::time_t enter = 0;
  std::time_t call = 0;
  std::time_t leave = 0;
  std::time_t begin = 0;
  std::time_t end = 0;
  std::string wnd;      // counter where the client was called
  std::string staffer;  // who called
};

class CQClient {
 public:
  static constexpr int32_t kPriority = 0x100;
  static constexpr int32_t kMale = 0x800;
  static constexpr std::string_view kDoneQueue = "@Done";

  // 1977-07-07 07:07:07 local time.
  static std::time_t NoTime();
  static bool IsSet(std::time_t t) { return t != NoTime(); }

  CQClient();

  // Reads the current row; position is the client's index in the list it was read from.
  static std::unique_ptr<CQClient> CreateFromDb(const CADORecordset& rs, int position, CWlLog* log);
  // Puts the columns of a new row into the row being added (the client_pool store's Insert).
  // False when a value could not be set.
  bool SetColumns(CADORecordset& rs) const;

  bool IsLocked() const;
  bool IsPriority() const { return (state & kPriority) != 0; }
  // Adds a queue to the passed list ("A;B;"), once.
  void AddPassed(std::string_view queue);

  bool ToXml(DomXml::CXmlNode node, CWlLog* log) const;

  int32_t id = 0;
  std::string number;
  std::string name;
  std::string card;
  std::string phone;
  int32_t state = 0;
  std::string hard_no;
  std::string queue_id;
  std::string cur_staffer;
  std::string score_value;
  std::string score_counter;
  std::string score_staffer;
  std::time_t score_time;
  // The code of the ticket's page (c_ticket_token), issued with the ticket; not in the client's
  // XML element.
  std::string ticket_token;
  int32_t tip_index = 0;
  std::string tip_content;
  std::time_t time_lock;
  std::time_t time_enter;
  std::string will_pass;   // route: queue ids separated by ";"
  std::string passed;      // queues passed, each followed by ";"
  std::string queue_next;  // the only staff member who may call the client; empty: anyone
  int position = -1;
  double key = 0.0;
  std::vector<CNodeRecord> history;
};
