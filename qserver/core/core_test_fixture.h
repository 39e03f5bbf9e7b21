// Test support for the queue core: a CDataFace on a fresh database of one engine (the tests run
// once per engine), a log in a private program directory, an outbox that keeps what the core
// sends, and small helpers to put rows in.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "common/base/wl_log.h"
#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/testing/temp_dir.h"
#include "qserver/core/data_face.h"
#include "qserver/core/in_process_ports.h"
#include "qserver/core/recording_outbox.h"

namespace qms::testing {

class CoreTest : public ::testing::TestWithParam<CADODatabase::Engine> {
 protected:
  CoreTest() : db_(GetParam()), core_(&log_, {outbox_, ports_, ports_}) {}

  void SetUp() override {
    ASSERT_EQ(db_.error(), "");
    log_.grade = 5;
    ASSERT_EQ(log_.Open("qlog"), 0);
    ASSERT_TRUE(core_.db().Open(db_.connection())) << core_.db().last_error().description();
  }

  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns bool. A failed statement marks the test failed, but the test goes on.
  bool Exec(std::string_view statement, const std::vector<CDbValue>& params = {}) {
    const bool ok = core_.db().Execute(statement, params).ok();
    EXPECT_TRUE(ok) << statement << ": " << core_.db().last_error().description();
    return ok;
  }

  // Both client id columns start at 1. Id "A" gives the names "队列A" and "呼叫A".
  void AddQueue(const std::string& id, const std::string& attach_xml = "") {
    Exec(
        "insert into category_msg (queue_id, queue_name_show, queue_name_call, "
        "queue_attach_queues, queue_first_client_id, queue_next_client_id) values (?,?,?,?,1,1)",
        {id, "队列" + id, "呼叫" + id, attach_xml});
  }

  // A client row in a queue with a key; returns its c_id.
  int AddClient(const std::string& queue, double key, const std::string& card = "",
                const std::string& staffer = "") {
    // The ticket number is the queue id and the key cut to a whole number: queue "A" with key 3.7
    // gets "A3", so keys 3.2 and 3.7 share a number.
    Exec(
        "insert into client_pool (c_number, c_queue_id, c_float, c_card, c_cur_staffer, "
        "c_time_enter) values (?,?,?,?,?,?)",
        {queue + std::to_string(static_cast<int>(key)), queue, key, card, staffer,
         CDbTime(std::time(nullptr))});
    // Takes the highest c_id as the row just added, which relies on ids growing with each insert.
    // The id stays -1 when no row is found.
    CADORecordset rs(&core_.db());
    EXPECT_TRUE(rs.Open("select top 1 c_id from client_pool order by c_id desc"));
    int32_t id = -1;
    rs.GetFieldValue("c_id", id);
    return id;
  }

  // A counter serving `attach_xml`'s queues, with `staffer` logged in (empty: nobody), and the
  // staff member's row with `password` (stored as given).
  void AddCounter(const std::string& id, const std::string& attach_xml,
                  const std::string& staffer = "", const std::string& password = "") {
    Exec(
        "insert into counter_msg (window_id, window_name_show, window_attach_queues, "
        "window_cur_work) values (?,?,?,?)",
        {id, "窗口" + id, attach_xml, staffer});
    if (!staffer.empty()) AddStaffer(staffer, password);
  }
  void AddStaffer(const std::string& id, const std::string& password = "") {
    Exec("insert into staffer_msg (work_id, work_name, work_password) values (?,?,?)",
         {id, "员工" + id, password});
  }
  // The "<CategoryAttach>" of queues with their priorities.
  static std::string AttachXml(std::initializer_list<std::pair<const char*, int>> entries) {
    std::string xml = "<CategoryAttach>";
    for (const auto& [id, priority] : entries) {
      xml += std::string("<Category><id>") + id + "</id><priority>" + std::to_string(priority) +
             "</priority></Category>";
    }
    return xml + "</CategoryAttach>";
  }
  std::string CounterStaffer(const std::string& counter) {
    std::unique_ptr<CCounter> row = core_.config().GetCounter(counter);
    return row != nullptr ? row->cur_staffer : "?";
  }

  std::string LogText() {
    std::ifstream in(log_.path(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  ProgramEnv env_;
  db::testing::TestDatabase db_;
  CWlLog log_;
  RecordingOutbox outbox_;
  InProcessPorts ports_;
  CDataFace core_;
};

// Becomes the last part of each test's name.
inline std::string EngineName(const ::testing::TestParamInfo<CADODatabase::Engine>& info) {
  return info.param == CADODatabase::Engine::kSqlite ? "SQLite" : "PostgreSQL";
}

#define QMS_CORE_TEST_ON_BOTH_ENGINES(suite)                                             \
  INSTANTIATE_TEST_SUITE_P(                                                              \
      Engines, suite,                                                                    \
      ::testing::Values(CADODatabase::Engine::kSqlite, CADODatabase::Engine::kPostgres), \
      ::qms::testing::EngineName)

}  // namespace qms::testing
