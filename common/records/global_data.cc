#include "common/records/global_data.h"

#include <array>
#include <utility>

#include "common/base/operator_report.h"
#include "common/base/param_string.h"
#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"

namespace {
constexpr std::string_view kCaption = "qserver";
}

bool CGlobalData::FromDb(CADODatabase* db, CWlLog* log) {
  if (db == nullptr || !db->IsOpen()) return false;

  CADORecordset z(db);
  if (!z.Open("select * from z_global")) {
    qms::ReportToOperator("CGlobalData::FromDb 打开表失败。", kCaption, log);
  } else if (z.IsEOF()) {
    qms::ReportToOperator("CGlobalData::FromDb 没有数据", kCaption, log);
  } else {
    z.GetFieldValue("g_organ", organ);
    z.GetFieldValue("g_number_length", number_length);
    z.GetFieldValue("g_name_length", name_length);
    z.GetFieldValue("g_version", version);
    z.GetFieldValue("g_first_client_id", first_id);
    z.GetFieldValue("g_last_client_id", last_id);
    z.GetFieldValue("g_pre_fix_client_id", prefix);
  }

  std::string hard[4] = {hard_show[0], hard_show[1], hard_show[2], hard_show[3]};
  const std::array<std::pair<const char*, int32_t*>, 8> numbers = {{
      {"port_eye", &port_eye},
      {"port_viropr", &port_viropr},
      {"port_play", &port_play},
      {"port_3pary", &port_3pary},
      {"port_print", &port_print},
      {"port_hard", &port_hard},
      {"count_alarm", &count_alarm},
      {"hold_day", &hold_day},
  }};
  const std::array<std::pair<const char*, std::string*>, 7> texts = {{
      {"device_word", &device_word},
      {"pe_db_connect", &pe_db_connect},
      {"pe_db_sql", &pe_db_sql},
      {"hard_show_1", &hard[0]},
      {"hard_show_2", &hard[1]},
      {"hard_show_3", &hard[2]},
      {"hard_show_4", &hard[3]},
  }};
  CADORecordset p(db);
  if (p.Open("select * from g_param")) {
    for (; !p.IsEOF(); p.MoveNext()) {
      std::string name, value;
      p.GetFieldValue("p_name", name);
      p.GetFieldValue("p_value", value);
      for (const auto& [key, field] : numbers) {
        if (name == key) *field = qms::AtolLike(value);
      }
      for (const auto& [key, field] : texts) {
        if (name == key) *field = value;
      }
    }
  }
  hard_show.assign(std::begin(hard), std::end(hard));
  return true;
}
