// Ticket tokens and ratings on both engines: a token finds its client only on the day of its
// issue, an old database gains the new columns, and a rating is stored once, for a finished visit
// only, in the client and its last visit record together.
#include <gtest/gtest.h>

#include <set>

#include "common/base/time_text.h"
#include "common/db/ado_recordset.h"
#include "common/stores/client_pool_store.h"
#include "common/stores/engine_test_fixture.h"
#include "common/stores/node_store.h"
#include "common/stores/rating_store.h"
#include "common/stores/ticket_token.h"
#include "common/xml/dom_xml.h"

namespace {

using Engine = CADODatabase::Engine;
using qms::stores::ClientPoolStore;
using qms::stores::IsTicketTokenForm;
using qms::stores::NewTicketToken;
using qms::stores::NodeStore;
using qms::stores::RatedVisit;
using qms::stores::RatingOutcome;
using qms::stores::RatingStore;

TEST(TicketTokenTest, RandomUrlSafeAndChecked) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string t = NewTicketToken();
    ASSERT_EQ(t.size(), qms::stores::kTicketTokenLength);
    EXPECT_TRUE(IsTicketTokenForm(t)) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 1000u);
  // 22 base64 characters carry 132 bits; every character of the alphabet turns up.
  std::set<char> chars;
  for (const std::string& t : seen) chars.insert(t.begin(), t.end());
  EXPECT_EQ(chars.size(), 64u);
  for (const char* bad : {"", "short", "AAAAAAAAAAAAAAAAAAAAA=", "AAAAAAAAAAAAAAAAAAAAA'",
                          "AAAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAAA/"}) {
    EXPECT_FALSE(IsTicketTokenForm(bad)) << bad;
  }
}

TEST(TicketTokenTest, PageAddressFromTheHallAddress) {
  const char* token = "Zq3_x-Lk9PmN2sVb7HtR0w";
  const struct {
    const char* hall;
    const char* url;
  } cases[] = {
      {"192.168.1.10", "http://192.168.1.10/t/Zq3_x-Lk9PmN2sVb7HtR0w"},
      {"queue.hall.lan:8080", "http://queue.hall.lan:8080/t/Zq3_x-Lk9PmN2sVb7HtR0w"},
      {"https://queue.hall.lan/", "https://queue.hall.lan/t/Zq3_x-Lk9PmN2sVb7HtR0w"},
      {"", ""},
      {"/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qms::stores::TicketUrl(c.hall, token), c.url) << c.hall;
  EXPECT_EQ(qms::stores::TicketUrl("192.168.1.10", ""), "");
}

class TicketRatingTest : public qms::stores::testing::EngineTest {
 protected:
  int AddClient(const char* number, const char* queue = "A") {
    CQClient c;
    c.number = number;
    c.queue_id = queue;
    c.time_enter = std::time(nullptr);
    c.key = 1000;
    std::unique_ptr<CQClient> stored = clients_.Insert(c, 300);
    return stored != nullptr ? stored->id : -1;
  }

  // The client was served in `queue` at W1 by 1001 and finished.
  void Serve(int id, const char* queue, const char* counter, const char* staffer, std::time_t t) {
    std::unique_ptr<CQClient> c = clients_.Load(id);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(nodes_.Enter(*c, queue, t).ok());
    ASSERT_TRUE(nodes_.Call(id, queue, staffer, counter, t + 60).ok());
    ASSERT_TRUE(nodes_.Leave(id, queue, t + 300).ok());
  }

  std::vector<std::string> Row(const std::string& sql, std::vector<const char*> columns, int id) {
    CADORecordset rs(&db_);
    std::vector<std::string> out;
    EXPECT_TRUE(rs.Open(sql, {id})) << rs.last_error().description();
    if (!rs.IsOpen() || rs.IsEOF()) return out;
    for (const char* c : columns) {
      std::string v;
      rs.GetFieldValue(c, v);
      out.push_back(v);
    }
    return out;
  }

  ClientPoolStore clients_{&db_, nullptr};
  NodeStore nodes_{&db_};
  RatingStore ratings_{&db_};
};

TEST_P(TicketRatingTest, TokenFindsItsClientOnTheDayOfIssueOnly) {
  const int a = AddClient("A001"), b = AddClient("A002");
  const std::time_t now = std::time(nullptr);
  std::string ta, tb;
  ASSERT_TRUE(clients_.IssueTicketToken(a, now, &ta).ok());
  ASSERT_TRUE(clients_.IssueTicketToken(b, now, &tb).ok());
  ASSERT_NE(ta, tb);
  std::unique_ptr<CQClient> found = clients_.LoadByTicketToken(ta, now);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id, a);
  EXPECT_EQ(found->number, "A001");
  EXPECT_EQ(clients_.LoadByTicketToken(tb, now)->id, b);
  // Made-up, malformed and differently cased tokens find nobody.
  EXPECT_EQ(clients_.LoadByTicketToken(NewTicketToken(), now), nullptr);
  EXPECT_EQ(clients_.LoadByTicketToken("' or 1=1 --", now), nullptr);
  std::string upper = ta;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper != ta) {
    EXPECT_EQ(clients_.LoadByTicketToken(upper, now), nullptr);
  }
  // The token lives until its day ends: at 23:59:59 still, at midnight no more, nor the day before.
  const std::time_t midnight = qms::StartOfDay(qms::StartOfDay(now) + 36 * 3600);
  EXPECT_NE(clients_.LoadByTicketToken(ta, midnight - 1), nullptr);
  EXPECT_EQ(clients_.LoadByTicketToken(ta, midnight), nullptr);
  EXPECT_EQ(clients_.LoadByTicketToken(ta, qms::StartOfDay(now) - 1), nullptr);
  // Two clients cannot hold the same token.
  EXPECT_FALSE(db_.Execute("update client_pool set c_ticket_token=? where c_id=?", {ta, b}).ok());
}

// A database from before the tickets' columns gains them from the next program that may write.
TEST_P(TicketRatingTest, OlderDatabaseGainsTheNewColumnsAndIndex) {
  Exec("drop index client_pool_ticket_token");
  Exec("alter table client_pool drop column c_ticket_token");
  Exec("alter table client_pool drop column c_ticket_time");
  Exec("alter table client_pool drop column c_score_remark");
  Exec("alter table client_pool drop column c_score_time");
  Exec("alter table node_msg drop column node_eva_remark");
  const int kept = AddClient("A009");
  db_.Close();
  if (GetParam() == Engine::kSqlite) {
    // A connection that may only read (the web hall's) still opens it; tokens find nobody yet.
    CADODatabase reader;
    ASSERT_TRUE(reader.Open(test_db_.connection() + ";Mode=Read"))
        << reader.last_error().description();
    EXPECT_EQ(ClientPoolStore(&reader, nullptr).LoadByTicketToken(NewTicketToken(), 0), nullptr);
  }
  ASSERT_TRUE(db_.Open(test_db_.connection())) << db_.last_error().description();
  std::string token;
  ASSERT_TRUE(clients_.IssueTicketToken(kept, std::time(nullptr), &token).ok());
  ASSERT_NE(clients_.LoadByTicketToken(token, std::time(nullptr)), nullptr);
  EXPECT_EQ(clients_.LoadByTicketToken(token, std::time(nullptr))->number, "A009");
  Exec("update node_msg set node_eva_remark='x'");
  Exec("update client_pool set c_score_remark='x'");
  // The unique index is back.
  const int other = AddClient("A010");
  EXPECT_FALSE(
      db_.Execute("update client_pool set c_ticket_token=? where c_id=?", {token, other}).ok());
}

TEST_P(TicketRatingTest, RatingStoredOnceForAFinishedVisit) {
  const int id = AddClient("A003");
  const std::time_t t0 = std::time(nullptr) - 3600;
  RatingOutcome outcome{};
  RatedVisit visit;
  // Still waiting: refused.
  ASSERT_TRUE(ratings_.Rate(id, 5, "", t0, &outcome, &visit).ok());
  EXPECT_EQ(outcome, RatingOutcome::kNotFinished);
  // Served in A, then moved on to B and served there by another member, then finished.
  Serve(id, "A", "W1", "1001", t0);
  Serve(id, "B", "W2", "1002", t0 + 600);
  ASSERT_TRUE(ratings_.Rate(id, 4, "", t0, &outcome, &visit).ok());
  EXPECT_EQ(outcome, RatingOutcome::kNotFinished);  // still in A as far as client_pool says
  Exec("update client_pool set c_queue_id='@Done' where c_id=?", {id});

  for (int bad : {0, 6, -1}) {
    ASSERT_TRUE(ratings_.Rate(id, bad, "", t0, &outcome, &visit).ok());
    EXPECT_EQ(outcome, RatingOutcome::kBadValue) << bad;
  }
  for (const std::string& bad :
       {std::string(301, 'a'), std::string("\xff\xfe"), std::string("a\nb")}) {
    ASSERT_TRUE(ratings_.Rate(id, 3, bad, t0, &outcome, &visit).ok());
    EXPECT_EQ(outcome, RatingOutcome::kBadValue);
  }
  const std::time_t when = t0 + 2000;
  ASSERT_TRUE(ratings_.Rate(id, 4, "医生很耐心", when, &outcome, &visit).ok());
  EXPECT_EQ(outcome, RatingOutcome::kStored);
  EXPECT_EQ(visit.queue_id, "B");
  EXPECT_EQ(visit.counter_id, "W2");
  EXPECT_EQ(visit.staffer_id, "1002");
  EXPECT_EQ(Row("select * from client_pool where c_id=?",
                {"c_score_value", "c_score_counter", "c_score_staffer", "c_score_remark"}, id),
            (std::vector<std::string>{"4", "W2", "1002", "医生很耐心"}));
  // The client's "score" element: value, time, counter, staff member.
  std::unique_ptr<CQClient> rated = clients_.Load(id);
  ASSERT_NE(rated, nullptr);
  EXPECT_EQ(rated->score_time, when);
  DomXml::CXmlDocument doc;
  DomXml::CXmlNode root = doc.CreateDocument("client");
  ASSERT_TRUE(rated->ToXml(root, nullptr));
  EXPECT_EQ(root.GetChild("score").GetAttr("time"), FormatTimeText(when));
  EXPECT_EQ(root.GetChild("score").GetAttr("wnd"), "W2");
  // The last visit record holds the rating; the earlier one does not.
  EXPECT_EQ(Row("select * from node_msg where node_client_id=? and node_queue_id='B'",
                {"node_eva_value", "node_eva_remark"}, id),
            (std::vector<std::string>{"4", "医生很耐心"}));
  EXPECT_EQ(Row("select * from node_msg where node_client_id=? and node_queue_id='A'",
                {"node_eva_value", "node_eva_remark"}, id),
            (std::vector<std::string>{"", ""}));
  {
    CADORecordset rs(&db_);
    ASSERT_TRUE(
        rs.Open("select node_time_eva from node_msg where node_client_id=? and "
                "node_queue_id='B'",
                {id}));
    CDbTime t;
    ASSERT_FALSE(rs.IsEOF());
    rs.GetFieldValue("node_time_eva", t);
    EXPECT_EQ(t, CDbTime(when));
  }
  // A second rating is refused and changes nothing.
  ASSERT_TRUE(ratings_.Rate(id, 1, "", when + 5, &outcome, &visit).ok());
  EXPECT_EQ(outcome, RatingOutcome::kAlreadyRated);
  EXPECT_EQ(Row("select * from client_pool where c_id=?", {"c_score_value"}, id),
            (std::vector<std::string>{"4"}));
  ASSERT_TRUE(ratings_.Rate(id + 100, 5, "", when, &outcome, &visit).ok());
  EXPECT_EQ(outcome, RatingOutcome::kUnknownClient);
}

TEST_P(TicketRatingTest, FinishedWithoutServiceOrFailedWriteStoresNothing) {
  const int id = AddClient("A004", "@Done");
  RatingOutcome outcome{};
  RatedVisit visit;
  ASSERT_TRUE(ratings_.Rate(id, 5, "", std::time(nullptr), &outcome, &visit).ok());
  EXPECT_EQ(outcome, RatingOutcome::kNotFinished);  // never called anywhere
  // The second write fails: the first is undone with it.
  Serve(id, "A", "W1", "1001", std::time(nullptr) - 600);
  Exec("alter table node_msg drop column node_eva_remark");
  const CDbStatus s = ratings_.Rate(id, 5, "", std::time(nullptr), &outcome, &visit);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(Row("select * from client_pool where c_id=?", {"c_score_value"}, id),
            (std::vector<std::string>{""}));
}

INSTANTIATE_TEST_SUITE_P(Engines, TicketRatingTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qms::stores::testing::EngineName);

}  // namespace
