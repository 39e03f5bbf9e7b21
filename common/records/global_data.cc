/*
 * Describes through member pointers which CGlobalData field belongs to which stored column or
 * parameter, so that loading and saving can walk the same tables. Columns covers the z_global row
 * and Params the g_param rows; ParamValue and SetParam turn one parameter into text and back. A
 * new setting needs a row here as well as a member.
 */
#include "common/records/global_data.h"

#include "common/base/param_string.h"

std::span<const CGlobalData::Column> CGlobalData::Columns() {
  static constexpr Column kColumns[] = {
      {"g_organ", nullptr, &CGlobalData::organ},
      {"g_number_length", &CGlobalData::number_length},
      {"g_name_length", &CGlobalData::name_length},
      {"g_version", &CGlobalData::version},
      {"g_first_client_id", &CGlobalData::first_id},
      {"g_last_client_id", &CGlobalData::last_id},
      {"g_pre_fix_client_id", nullptr, &CGlobalData::prefix},
  };
  return kColumns;
}

std::span<const CGlobalData::Param> CGlobalData::Params() {
  // Each row names one target: a number, a text or an index into hard_show. The display names
  // count from 1 in the database and from 0 here.
  static constexpr Param kParams[] = {
      {"port_eye", &CGlobalData::port_eye},
      {"port_play", &CGlobalData::port_play},
      {"port_viropr", &CGlobalData::port_viropr},
      {"port_3pary", &CGlobalData::port_3pary},
      {"port_print", &CGlobalData::port_print},
      {"port_hard", &CGlobalData::port_hard},
      {"count_alarm", &CGlobalData::count_alarm},
      {"hold_day", &CGlobalData::hold_day},
      {"hard_show_1", nullptr, nullptr, 0},
      {"hard_show_2", nullptr, nullptr, 1},
      {"hard_show_3", nullptr, nullptr, 2},
      {"hard_show_4", nullptr, nullptr, 3},
      {"pe_db_connect", nullptr, &CGlobalData::pe_db_connect},
      {"pe_db_sql", nullptr, &CGlobalData::pe_db_sql},
      // Set with the keypads, not by the setup tool.
      {"device_word", nullptr, &CGlobalData::device_word, -1, false},
      // The address phones reach webhall under, for the code on the tickets.
      {"hall_address", nullptr, &CGlobalData::hall_address},
  };
  return kParams;
}

std::string CGlobalData::ParamValue(const Param& param) const {
  if (param.number != nullptr) return std::to_string(this->*param.number);
  if (param.text != nullptr) return this->*param.text;
  const auto index = static_cast<std::size_t>(param.hard_show);
  // A name beyond the end of the list falls back to its number: with two names held, index 3 gives
  // "4".
  return index < hard_show.size() ? hard_show[index] : std::to_string(index + 1);
}

void CGlobalData::SetParam(const Param& param, std::string_view value) {
  if (param.number != nullptr) {
    this->*param.number = qms::AtolLike(value);
  } else if (param.text != nullptr) {
    this->*param.text = std::string(value);
  } else if (param.hard_show >= 0) {
    const auto index = static_cast<std::size_t>(param.hard_show);
    // Rows may arrive in any order, so the list grows to fit. Setting index 3 on an empty list
    // leaves 0 to 2 as empty strings, which ParamValue then returns as they are.
    if (index >= hard_show.size()) hard_show.resize(index + 1);
    hard_show[index] = std::string(value);
  }
}
