// A logoff completes the visits of the clients its member serves at that counter; a member logged
// in at two counters keeps the clients of the other one.
#include "common/db/ado_recordset.h"
#include "qserver/core/core_test_fixture.h"

namespace {

using qms::testing::CoreTest;

class CounterLogoffTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    AddQueue("A");
    const std::string attach =
        "<CategoryAttach><Category><id>A</id><priority>1</priority>"
        "</Category></CategoryAttach>";
    for (const char* counter : {"W1", "W2"}) {
      Exec("insert into counter_msg (window_id, window_attach_queues) values (?, ?)",
           {std::string(counter), attach});
    }
    Exec("insert into staffer_msg (work_id, work_name) values ('1001', '张三')");
  }

  void Login(const char* counter) {
    ASSERT_TRUE(core_.RunCommand("staffer_login", [&] {
      EXPECT_TRUE(core_.StafferLogin(
          {.staffer_id = "1001", .password = "", .counter_id = counter, .chat_port = ""}, nullptr));
    }));
  }

  void Logoff(const char* counter) {
    ASSERT_TRUE(core_.RunCommand("Staffer_logoff",
                                 [&] { EXPECT_TRUE(core_.StafferLogoff(counter, nullptr)); }));
  }

  // A ticket for queue A, issued as the kiosk's are (with its visit record).
  int Ticket() {
    int id = -1;
    EXPECT_TRUE(core_.RunCommand("Add_client", [&] {
      CQClient client;
      const qms::Result<int> added = core_.AddClient("A", client);
      ASSERT_TRUE(added) << added.reason();
      id = added.value();
    }));
    return id;
  }

  // The client's queue and who serves it, as stored.
  std::pair<std::string, std::string> Where(int client) {
    CADORecordset rs(&core_.db());
    std::pair<std::string, std::string> at;
    EXPECT_TRUE(
        rs.Open("select c_queue_id, c_cur_staffer from client_pool where c_id=?", {client}));
    rs.GetFieldValue("c_queue_id", at.first);
    rs.GetFieldValue("c_cur_staffer", at.second);
    return at;
  }

  std::string WorkerAt(const char* counter) {
    CADORecordset rs(&core_.db());
    std::string who;
    EXPECT_TRUE(rs.Open("select window_cur_work from counter_msg where window_id=?",
                        {std::string(counter)}));
    rs.GetFieldValue("window_cur_work", who);
    return who;
  }
};

TEST_P(CounterLogoffTest, OnlyTheClientsOfThatCounterAreCompleted) {
  struct Case {
    const char* name;
    // Where the member calls the client: a counter, or "" for a client marked as served by the
    // member without a call (its counter unknown to the visit history).
    const char* called_at;
    const char* logoff_at;
    std::pair<std::string, std::string> after;
  } const cases[] = {
      {"called at W1, logoff at W2", "W1", "W2", {"A", "1001"}},
      {"called at W2, logoff at W1", "W2", "W1", {"A", "1001"}},
      {"called at W1, logoff at W1", "W1", "W1", {"@Done", ""}},
      {"counter unknown, logoff at W2", "", "W2", {"@Done", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Login("W1");
    Login("W2");
    const int client = Ticket();
    ASSERT_GT(client, 0);
    if (*c.called_at != '\0') {
      ASSERT_TRUE(core_.RunCommand("Call", [&] {
        EXPECT_EQ(core_.Call(c.called_at, "", client, nullptr).value(), client);
      }));
    } else {
      Exec("update client_pool set c_cur_staffer='1001' where c_id=?", {client});
    }
    ASSERT_EQ(Where(client), std::make_pair(std::string("A"), std::string("1001")));

    Logoff(c.logoff_at);
    EXPECT_EQ(Where(client), c.after);
    EXPECT_EQ(WorkerAt(c.logoff_at), "");
    const char* other = std::string_view(c.logoff_at) == "W1" ? "W2" : "W1";
    EXPECT_EQ(WorkerAt(other), "1001");  // the other login stays

    Logoff(other);
    EXPECT_EQ(Where(client).first, "@Done");  // its own counter's logoff completes it
  }
}

QMS_CORE_TEST_ON_BOTH_ENGINES(CounterLogoffTest);

}  // namespace
