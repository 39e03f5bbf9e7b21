// CGlobalData: the hall-wide settings of z_global and g_param — the global number counter, the six
// listening ports, the crowd alarm and the days of history kept. Read once at start-up; a change
// needs a restart. Read-only after loading, so it may be shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CADODatabase;
class CWlLog;

class CGlobalData {
 public:
  // False only when the connection is not open; missing rows keep the defaults (and are reported
  // to the operator).
  bool FromDb(CADODatabase* db, CWlLog* log);

  std::string organ = "WL001";
  int32_t number_length = 4;
  int32_t name_length = 8;
  int32_t version = 906;
  int32_t first_id = 1;
  int32_t last_id = 0;
  std::string prefix;

  int32_t port_eye = 12011;
  int32_t port_viropr = 12010;
  int32_t port_play = 12012;
  int32_t port_3pary = 1777;
  int32_t port_print = 12013;
  int32_t port_hard = 12777;
  int32_t count_alarm = 1500;  // 0 or less: no alarm
  int32_t hold_day = 7;
  std::string pe_db_connect;
  std::string pe_db_sql;
  std::vector<std::string> hard_show{"1", "2", "3", "4"};
  // The password a keypad login sends in place of the staff member's own (g_param "device_word").
  std::string device_word = "qoz";
};
