// CGlobalData: the hall-wide settings of z_global and g_param — the global number counter, the six
// listening ports, the crowd alarm and the days of history kept. Read once at start-up; a change
// needs a restart. Read-only after loading, so it may be shared between threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CGlobalData {
 public:
  // How the settings are stored, one list for reading them and writing them
  // (qms::stores::ConfigStore::LoadGlobalData and SaveGlobalData). A column of z_global's one row
  // holds a number or a text.
  struct Column {
    std::string_view name;
    int32_t CGlobalData::*number = nullptr;
    std::string CGlobalData::*text = nullptr;
  };
  // A g_param row (p_name, p_value): the value of a number, of a text or of one of the four
  // hardware display names, as text.
  struct Param {
    std::string_view name;
    int32_t CGlobalData::*number = nullptr;
    std::string CGlobalData::*text = nullptr;
    int hard_show = -1;  // the index into hard_show
    bool saved = true;   // false: read only, the setup tool's save keeps the row as it is
  };
  static std::span<const Column> Columns();
  // In the order the setup tool's save writes them.
  static std::span<const Param> Params();
  // A parameter's value as a g_param row stores it (a missing display name: its number).
  std::string ParamValue(const Param& param) const;
  // Sets a parameter from its g_param row's value (a number like atol).
  void SetParam(const Param& param, std::string_view value);

  bool operator==(const CGlobalData&) const = default;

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
  // The hall's address as the visitors' phones reach webhall (g_param "hall_address", e.g.
  // "192.168.1.10" or "queue.hall.lan:8080"): the host of the page address in a ticket's QR code.
  // Empty: tickets carry no code.
  std::string hall_address;
};
