#include "common/db/ado_recordset.h"
#include "qserver/core/core_test_fixture.h"

namespace {

using qms::testing::CoreTest;

// The examination database is a PostgreSQL database with the item procedure, reached directly or
// through its ODBC driver; the hall's own database is of either engine.
class ExamTest : public CoreTest {
 protected:
  explicit ExamTest(bool odbc = false) : exam_(CADODatabase::Engine::kPostgres, true, odbc) {}

  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(exam_.error(), "");
    CADODatabase& e = core_.exam().db();
    ASSERT_TRUE(e.OpenExisting(exam_.connection())) << e.last_error().description();
    ASSERT_TRUE(e.Execute("create table exam_items (head text, rest text, mc text, isover text)"));
    ASSERT_TRUE(e.Execute(
        "create function proc_dcits_tjjl(a text, b text) returns table(mc text, isover text) "
        "language sql as 'select mc, isover from exam_items where head = a and rest = b'"));
    for (const char* q : {"血常规", "彩超-boy", "彩超-girl", "心电图"}) AddQueue(q);
  }

  void Item(const char* head, const char* rest, const char* mc, const char* over) {
    ASSERT_TRUE(core_.exam().db().Execute(
        "insert into exam_items values (?,?,?,?)",
        {std::string(head), std::string(rest), std::string(mc), std::string(over)}));
  }

  // The route of a card from the procedure, its variants by sex, and the registration it gives.
  void CheckRouteFromTheProcedure();

  qms::db::testing::TestDatabase exam_;
};

class ExamOverOdbcTest : public ExamTest {
 protected:
  ExamOverOdbcTest() : ExamTest(true) {}
};

void ExamTest::CheckRouteFromTheProcedure() {
  Item("12345678", "9012", "血常规", "0");
  Item("12345678", "9012", "彩超", "1");
  Item("ABCDEF", "", "心电图", "0");
  std::vector<std::string> items, done;
  core_.exam().GetExamRoute("123456789012", true, items, done);  // 12 characters: 8 and 4
  EXPECT_EQ(items, (std::vector<std::string>{"血常规", "彩超-boy"}));
  EXPECT_EQ(done, (std::vector<std::string>{"彩超-boy"}));
  core_.exam().GetExamRoute("123456789012", false, items, done);
  EXPECT_EQ(items, (std::vector<std::string>{"血常规", "彩超-girl"}));
  core_.exam().GetExamRoute("ABCDEF", false, items, done);  // 6 characters: all and nothing
  EXPECT_EQ(items, (std::vector<std::string>{"心电图"}));

  CDataFace::ExamRegistration r{
      .card = "123456789012", .name = "赵六", .hard_no = "", .route = "", .flags = CQClient::kMale};
  const int id = core_.AddExamClient(r);
  ASSERT_GT(id, 0);
  std::unique_ptr<CQClient> c = core_.clients().Load(id);
  EXPECT_EQ(c->queue_id, "血常规");  // the done item is passed over at first
  EXPECT_EQ(c->will_pass, "血常规;彩超-boy;");
  EXPECT_EQ(c->passed, "");
  // The same card again updates and adds nothing.
  r.name = "赵六六";
  r.hard_no = "H1";
  EXPECT_EQ(core_.AddExamClient(r), -1);
  EXPECT_EQ(core_.clients().Load(id)->name, "赵六六");
  EXPECT_EQ(core_.clients().Load(id)->hard_no, "H1");

  // Somebody else's database is used as it is: no queue tables were made in it.
  CADORecordset rs(&core_.exam().db());
  ASSERT_TRUE(
      rs.Open("select count(*) as n from information_schema.tables where "
              "table_name='client_pool'"));
  int32_t tables = -1;
  rs.GetFieldValue("n", tables);
  EXPECT_EQ(tables, 0);
}

TEST_P(ExamTest, RouteFromTheProcedureWithVariants) {
  CheckRouteFromTheProcedure();
}

// Through the driver the procedure is called in ODBC's call form.
TEST_P(ExamOverOdbcTest, RouteFromTheProcedureWithVariants) {
  CheckRouteFromTheProcedure();
}

TEST_P(ExamTest, GivenRouteAndRegistration) {
  CDataFace::ExamRegistration r{
      .card = "C1", .name = "", .hard_no = "", .route = "心电图;血常规", .flags = 0};
  const int id = core_.AddExamClient(r);
  ASSERT_GT(id, 0);
  EXPECT_EQ(core_.clients().Load(id)->queue_id, "心电图");  // equal loads: the first

  core_.RegisterClient("/Cmd RegClient/Id C2/Name 钱七/Sex 女/Type 1/Subject 彩超;血常规/Wnd 5",
                       nullptr);
  std::unique_ptr<CQClient> c = core_.clients().LoadByCard("C2");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->will_pass, "彩超-girl;血常规");
  EXPECT_EQ(c->state, CQClient::kPriority);
  EXPECT_EQ(c->queue_id, "彩超-girl");

  // Registering the card again keeps number and queue.
  const std::string number = c->number;
  core_.RegisterClient("/Cmd RegClient/Id C2/Name 钱七七/Sex 男/Subject 心电图", nullptr);
  c = core_.clients().LoadByCard("C2");
  EXPECT_EQ(c->number, number);
  EXPECT_EQ(c->queue_id, "彩超-girl");
  EXPECT_EQ(c->name, "钱七七");
  EXPECT_EQ(c->will_pass, "心电图");
  EXPECT_EQ(c->state, CQClient::kMale);

  // Without the procedure's database no route and no client.
  core_.exam().db().Close();
  r.card = "C3";
  r.route = "";
  EXPECT_EQ(core_.AddExamClient(r), -1);
}

QMS_CORE_TEST_ON_BOTH_ENGINES(ExamTest);
QMS_CORE_TEST_ON_BOTH_ENGINES(ExamOverOdbcTest);

}  // namespace
