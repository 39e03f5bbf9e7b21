// What a command sends, through an outbox that records it: nothing while the command runs,
// everything once it has committed, and nothing at all (only the failure reply) when it is undone.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/base/wl_log.h"
#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/testing/temp_dir.h"
#include "qserver/core/core_test_fixture.h"
#include "qserver/core/data_face.h"
#include "qserver/core/in_process_ports.h"
#include "qserver/core/recording_outbox.h"

namespace {

using qms::testing::RecordingOutbox;

class OutboxTest : public ::testing::TestWithParam<CADODatabase::Engine> {
 protected:
  OutboxTest() : db_(GetParam()), core_(&log_, {outbox_, ports_, ports_}) {}

  void SetUp() override {
    ASSERT_EQ(db_.error(), "");
    ASSERT_EQ(log_.Open("qlog"), 0);
    ASSERT_TRUE(core_.db().Open(db_.connection())) << core_.db().last_error().description();
    ASSERT_TRUE(core_.db().Execute(
        "insert into category_msg (queue_id, queue_name_show, queue_first_client_id, "
        "queue_next_client_id) values ('A', '内科', 1, 1)"));
  }

  // A ticket for queue A, as "Add_client" issues it.
  void Issue(CQClient& client) {
    const qms::Result<int> added = core_.AddClient("A", client);
    ASSERT_TRUE(added) << added.reason();
    core_.PrintTicket(added.value(), nullptr);
  }

  // The ticket "Add_client" of a card, run as a command; whether it committed.
  bool Ticket(const std::string& card, bool* failure_reply) {
    CQClient client;
    client.card = card;
    return core_.RunCommand(
        "Add_client",
        [&] {
          Issue(client);
          // Nothing leaves while the command runs.
          EXPECT_TRUE(outbox_.sent.empty());
        },
        [&] { *failure_reply = true; });
  }

  qms::testing::ProgramEnv env_;
  qms::db::testing::TestDatabase db_;
  CWlLog log_;
  RecordingOutbox outbox_;
  InProcessPorts ports_;
  CDataFace core_;
};

TEST_P(OutboxTest, CommittedTicketIsAnnouncedAfterTheCommit) {
  bool failed = false;
  ASSERT_TRUE(Ticket("K1", &failed));
  EXPECT_FALSE(failed);
  EXPECT_TRUE(outbox_.Sent("caller", "content=\"client_add\""));
  EXPECT_TRUE(outbox_.Sent("console", "number=\"0001\""));
  EXPECT_TRUE(outbox_.Sent("hardware", "content=\"client_add\""));
}

TEST_P(OutboxTest, UndoneTicketSendsNothingButItsFailureReply) {
  if (GetParam() == CADODatabase::Engine::kSqlite) {
    ASSERT_TRUE(core_.db().Execute(
        "create trigger refuse before insert on node_msg begin select raise(abort, 'refused'); "
        "end"));
  } else {
    ASSERT_TRUE(core_.db().Execute(
        "alter table node_msg add constraint refused check (node_client_id < 0)"));
  }
  // The client row is written and announced before its visit record fails: all of it is undone.
  bool failed = false;
  EXPECT_FALSE(Ticket("K1", &failed));
  EXPECT_TRUE(failed);
  EXPECT_TRUE(outbox_.sent.empty());
  CADORecordset rs(&core_.db());
  ASSERT_TRUE(rs.Open("select count(*) as n from client_pool"));
  int32_t n = -1;
  rs.GetFieldValue("n", n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(core_.numbering().GetNextClientNumber("A", false), "0001");
}

TEST_P(OutboxTest, CommandThatThrowsSendsNothingButItsFailureReply) {
  bool failed = false;
  EXPECT_THROW(core_.RunCommand(
                   "Add_client",
                   [&] {
                     CQClient client;
                     Issue(client);
                     throw std::runtime_error("broken");
                   },
                   [&] { failed = true; }),
               std::runtime_error);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(outbox_.sent.empty());
}

QMS_CORE_TEST_ON_BOTH_ENGINES(OutboxTest);

}  // namespace
