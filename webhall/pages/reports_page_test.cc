// The reports' questions, their JSON and their downloads, through a gateway that reads a SQLite
// database of daily summaries (no queue server behind it).
#include "webhall/pages/reports_page.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <string>

#include "common/db/ado_database.h"
#include "common/testing/temp_dir.h"
#include "webhall/app/gateway.h"
#include "webhall/pages/dashboard_password.h"
#include "webhall/testing/test_gateway.h"

namespace webhall {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The cases go in through the raw query text, so decoding, defaults, checks and the period's
// calendar are tested together.
TEST(ReportRequestTest, QuestionsAreReadOrRefusedWithAReason) {
  struct Case {
    const char* query;
    // The refused cases have nullptr in `to` as well; `why` is compared only for them.
    const char* from;  // nullptr: refused with `why`
    const char* to;
    const char* why;
  };
  const Case cases[] = {
      {"period=day&day=2026-12-16", "2026-12-16", "2026-12-16", ""},
      {"period=week&day=2026-12-16", "2026-12-14", "2026-12-20", ""},  // a Wednesday
      {"period=month&day=2028-02-10", "2028-02-01", "2028-02-29", ""},
      {"day=2026-12-16", "2026-12-01", "2026-12-31", ""},  // a month unless told otherwise
      {"group=staffer&period=range&from=2026-01-05&to=2026-01-05", "2026-01-05", "2026-01-05", ""},
      // The longest range: 3 x 366 days, one more is refused.
      {"period=range&from=2024-01-01&to=2027-01-02", "2024-01-01", "2027-01-02", ""},
      {"period=range&from=2024-01-01&to=2027-01-03", nullptr, nullptr, "时段最长 3 年，请缩短时段"},
      {"period=range&from=1970-01-01&to=9999-12-31", nullptr, nullptr, "时段最长 3 年，请缩短时段"},
      {"period=range&from=2026-03-02&to=2026-03-01", nullptr, nullptr, "结束日期不能早于开始日期"},
      {"period=range&from=2026-03-01", nullptr, nullptr, "日期格式应为 YYYY-MM-DD"},
      {"period=day&day=2026-02-29", nullptr, nullptr, "日期格式应为 YYYY-MM-DD"},
      {"period=day&day=2026-1-5", nullptr, nullptr, "日期格式应为 YYYY-MM-DD"},
      {"period=day&day=2026-01-05%27--", nullptr, nullptr, "日期格式应为 YYYY-MM-DD"},
      {"period=month", nullptr, nullptr, "日期格式应为 YYYY-MM-DD"},
      {"period=year&day=2026-01-05", nullptr, nullptr, "时段应为日、周、月或自定范围"},
      {"group=room&day=2026-01-05", nullptr, nullptr, "分组应为按队列、按窗口或按职员"},
  };
  // The leap years matter here: February 2028 ends on the 29th, while 2026-02-29 is refused as no
  // real day. "2026-1-5" lacks its zeros, and "%27--" decodes to a quote and two dashes after a
  // valid date, so the whole value has to match and not just its start. 1970 to 9999 is nearly
  // three million days, which still fits the int of the day count and is refused as too long.
  for (const Case& c : cases) {
    ReportRequest r;
    std::string why;
    const bool ok = ParseReportRequest(c.query, &r, &why);
    // Has to be an ASSERT: if a query meant to be refused were accepted, the lines below would
    // compare a string with a null pointer.
    ASSERT_EQ(ok, c.from != nullptr) << c.query << ": " << why;
    if (ok) {
      EXPECT_EQ(r.range.from, c.from) << c.query;
      EXPECT_EQ(r.range.to, c.to) << c.query;
    } else {
      EXPECT_EQ(why, c.why) << c.query;
    }
  }
}

// Each name is made from a parsed query, as in a real download, so the range worked out by the
// parser is what gets named.
TEST(ReportRequestTest, DownloadsAreNamedForTheirPeriod) {
  struct Case {
    const char* query;
    const char* name;
  };
  // Case is spelled out in the list because the loop takes its element type from it. The list
  // lives until the loop ends.
  for (const Case& c : {
           Case{"period=month&day=2026-12-16", "报表-2026-12"},
           Case{"period=day&day=2026-12-16", "报表-2026-12-16"},
           Case{"group=counter&period=week&day=2026-12-16", "报表-窗口-2026-12-14至2026-12-20"},
           Case{"group=staffer&period=range&from=2026-01-01&to=2026-03-31",
                "报表-职员-2026-01-01至2026-03-31"},
       }) {
    ReportRequest r;
    std::string why;
    ASSERT_TRUE(ParseReportRequest(c.query, &r, &why)) << why;
    EXPECT_EQ(ReportFileName(r), c.name) << c.query;
  }
  // The UTF-8 name as RFC 5987 encodes it, and an ASCII name for clients without filename*.
  EXPECT_EQ(AttachmentHeader("报表-2026-12.xlsx"),
            "attachment; filename=\"report-2026-12.xlsx\"; "
            "filename*=UTF-8''%E6%8A%A5%E8%A1%A8-2026-12.xlsx");
  // One "_" stands for each character, not each byte: "窗口" gives two and "至" one, while the
  // leading "报表" has become "report".
  EXPECT_EQ(AttachmentHeader("报表-窗口-2026-12-14至2026-12-20.csv"),
            "attachment; filename=\"report-__-2026-12-14_2026-12-20.csv\"; "
            "filename*=UTF-8''%E6%8A%A5%E8%A1%A8-%E7%AA%97%E5%8F%A3-2026-12-14%E8%87%B3"
            "2026-12-20.csv");
  // The quotes and the backslash each become "_" in the plain name. The semicolon may stay there,
  // inside the quotes, but has to be %3B in the encoded name, which has none.
  EXPECT_EQ(AttachmentHeader("a \"b\"\\;.csv"),
            "attachment; filename=\"a _b__;.csv\"; filename*=UTF-8''a%20%22b%22%5C%3B.csv");
}

// Each test gets a folder, database, gateway and logged-in client of its own, so a test may spoil
// its session without touching the others. A failed ASSERT in SetUp keeps the test's body from
// running.
class ReportsRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library must be ready before HashDashboardPassword is called further down.
    ASSERT_GE(sodium_init(), 0);
    const std::string connection = "Provider=SQLite;Data Source=" + dir_.path() + "queue.db";
    {
      // The inner block ends the writing connection before the gateway opens the same file for
      // reading.
      CADODatabase db;
      ASSERT_TRUE(db.Open(connection)) << db.last_error().description();
      // December: queue A on two days, a counter on one; the 31 days before (31 October to
      // 30 November): queue A on two days. 30 October belongs to neither.
      const char* rows[] = {
          "('2026-12-01','queue','A','内科',10,8,2,8,60,120,6,300,600,2,9)",
          "('2026-12-02','queue','A','内科',20,16,4,16,90,150,16,200,400,0,0)",
          "('2026-12-01','counter','W1','1号窗口',8,8,0,8,60,120,6,300,600,2,9)",
          "('2026-11-20','queue','A','内科',5,5,0,5,30,40,5,100,200,1,3)",
          "('2026-11-30','queue','A','内科',99,99,0,99,1,1,99,1,1,0,0)",
          "('2026-10-30','queue','A','内科',1000,0,1000,0,0,0,0,0,0,0,0)",
      };
      // The 1000 entries of 30 October are there to be noticed: any sum that took them in would be
      // far from the 30 and 104 expected below.
      for (const char* r : rows) {
        ASSERT_TRUE(db.Execute(std::string("insert into report_day (r_day, r_kind, r_key, r_name, "
                                           "r_entries, r_served, r_unserved, r_wait_n, r_wait_p50, "
                                           "r_wait_p90, r_service_n, r_service_p50, r_service_p90, "
                                           "r_rating_n, r_rating_sum) values ") +
                               r))
            << db.last_error().description();
      }
    }
    // The queue server is away (nobody listens on its ports); reports do not need it.
    gateway_ = std::make_unique<testing::TestGateway>(dir_.path(), [&](GatewayOptions& o) {
      // The gateway gets the same file with Mode=Read, as the reports only read it.
      o.db_connection = connection + ";Mode=Read";
      o.dashboard_hash = HashDashboardPassword("hall-secret");
    });
    // Start() hands back the reason as text; an empty one means that it is running.
    ASSERT_EQ(gateway_->Start(), "");
    http_ = std::make_unique<testing::HttpClient>(gateway_->port());
    // The client keeps the session from this login, which is why Get passes no cookie.
    ASSERT_FALSE(http_->LogIn("admin", "hall-secret").empty());
  }

  // Sends whatever verb it is given, in spite of its name; the HEAD check relies on that.
  testing::HttpResponse Get(http::verb verb, const std::string& target,
                            const std::string& body = {}) {
    return http_->Request(verb, target, body);
  }

  // The order matters at the end of a test: members are destroyed in reverse, so the client goes
  // first, then the gateway, and the folder with the open database last.
  qms::testing::TempDir dir_;
  std::unique_ptr<testing::TestGateway> gateway_;
  std::unique_ptr<testing::HttpClient> http_;
};

TEST_F(ReportsRouteTest, TheMonthAndThePeriodBeforeItAsJson) {
  // The 15th has no row of its own; it only picks the month.
  auto res = Get(http::verb::get, "/api/reports?group=queue&period=month&day=2026-12-15");
  ASSERT_EQ(res.result(), http::status::ok) << res.body();
  EXPECT_EQ(res[http::field::content_type], "application/json; charset=utf-8");
  const boost::json::object r = boost::json::parse(res.body()).as_object();
  EXPECT_EQ(r.at("range").as_object().at("from"), "2026-12-01");
  EXPECT_EQ(r.at("previous").as_object().at("from"), "2026-11-01");
  EXPECT_EQ(r.at("previous").as_object().at("to"), "2026-11-30");
  EXPECT_EQ(r.at("file"), "报表-2026-12");
  const auto& lines = r.at("lines").as_array();
  // An ASSERT, because lines[0] is read next. One line also shows that the counter's row of 1
  // December stayed out of the queue report.
  ASSERT_EQ(lines.size(), 1u);
  const auto& a = lines[0].as_object();
  EXPECT_EQ(a.at("key"), "A");
  EXPECT_EQ(a.at("name"), "内科");
  const auto& now = a.at("current").as_object();
  // Both December days are added up: 10 + 20 entries, 8 + 16 served and 2 + 4 unserved.
  EXPECT_EQ(now.at("days").as_int64(), 2);
  EXPECT_EQ(now.at("entries").as_int64(), 30);
  EXPECT_EQ(now.at("served").as_int64(), 24);
  EXPECT_EQ(now.at("unserved").as_int64(), 6);
  // Medians weighted by the days' counts: (60*8 + 90*16) / 24 and (300*6 + 200*16) / 22.
  EXPECT_DOUBLE_EQ(now.at("wait").as_object().at("p50").as_double(), 80.0);
  // Weighted like the median: (120*8 + 150*16) / 24 = 140.
  EXPECT_DOUBLE_EQ(now.at("wait").as_object().at("p90").as_double(), 140.0);
  // 5000 / 22 is about 227.27 and has no exact double, hence the tolerance.
  EXPECT_NEAR(now.at("service").as_object().at("p50").as_double(), 5000.0 / 22, 1e-9);
  EXPECT_EQ(now.at("rating_count").as_int64(), 2);
  // The sum of the ratings over their count, 9 / 2; the second day has no rating and changes
  // neither.
  EXPECT_DOUBLE_EQ(now.at("rating_mean").as_double(), 4.5);
  // The month before: 20 and 30 November.
  const auto& before = a.at("previous").as_object();
  EXPECT_EQ(before.at("days").as_int64(), 2);
  // 5 + 99 entries from the two November rows.
  EXPECT_EQ(before.at("entries").as_int64(), 104);
  // With a single line the total has to equal it.
  EXPECT_EQ(r.at("total").as_object().at("entries").as_int64(), 30);

  // A month without a summary: ok, no line, no day; the page says "该时段没有数据".
  res = Get(http::verb::get, "/api/reports?period=month&day=2025-06-01");
  ASSERT_EQ(res.result(), http::status::ok);
  const boost::json::object empty = boost::json::parse(res.body()).as_object();
  EXPECT_TRUE(empty.at("lines").as_array().empty());
  // The line list alone is not enough: the zero days in the total are what Answer goes by when it
  // refuses an empty file.
  EXPECT_EQ(empty.at("total").as_object().at("days").as_int64(), 0);
}

TEST_F(ReportsRouteTest, DownloadsComeAsFilesWithTheirNames) {
  auto csv = Get(http::verb::get, "/api/reports.csv?period=month&day=2026-12-01");
  ASSERT_EQ(csv.result(), http::status::ok) << csv.body();
  EXPECT_EQ(csv[http::field::content_type], "text/csv; charset=utf-8");
  EXPECT_EQ(csv[http::field::content_disposition],
            "attachment; filename=\"report-2026-12.csv\"; "
            "filename*=UTF-8''%E6%8A%A5%E8%A1%A8-2026-12.csv");
  const std::string& body = csv.body();
  // The file begins with the UTF-8 byte order mark EF BB BF, by which spreadsheet programs
  // recognise the encoding of the Chinese headings.
  ASSERT_TRUE(body.starts_with("\xEF\xBB\xBF编号,名称,天数,进入人数,")) << body.substr(0, 40);
  // The leading line break ties the match to the start of a row, and the closing comma makes sure
  // that 140.0 is the whole field. The numbers are those of the JSON test: 2 days, 30 entries, 24
  // served, 6 unserved.
  EXPECT_NE(body.find("\r\nA,内科,2,30,24,6,80.0,140.0,"), std::string::npos) << body;
  // The total has no name, hence the two commas after its label.
  EXPECT_NE(body.find("\r\n合计,,2,30,"), std::string::npos) << body;

  // Another group and period than the CSV's, so the name carries "窗口" and a full date.
  auto xlsx = Get(http::verb::get, "/api/reports.xlsx?group=counter&period=day&day=2026-12-01");
  ASSERT_EQ(xlsx.result(), http::status::ok) << xlsx.body();
  EXPECT_EQ(xlsx[http::field::content_type],
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(xlsx[http::field::content_disposition],
            "attachment; filename=\"report-__-2026-12-01.xlsx\"; "
            "filename*=UTF-8''%E6%8A%A5%E8%A1%A8-%E7%AA%97%E5%8F%A3-2026-12-01.xlsx");
  EXPECT_TRUE(xlsx.body().starts_with(std::string("PK\x03\x04", 4)));  // a zip
  EXPECT_GT(xlsx.body().size(), 1000u);

  // HEAD: the same head, no body.
  auto head = Get(http::verb::head, "/api/reports.xlsx?group=counter&period=day&day=2026-12-01");
  EXPECT_EQ(head.result(), http::status::ok);
  // The length is that of the GET's body, so the workbook has to come out equally long each time
  // it is built from the same figures.
  EXPECT_EQ(head[http::field::content_length], std::to_string(xlsx.body().size()));
}

TEST_F(ReportsRouteTest, RefusalsSayWhy) {
  struct Case {
    const char* target;
    http::status status;
    const char* msg;
  };
  // The staff report is empty on a day that does have queue and counter rows, so "no data" is
  // decided for the asked group alone. The refused range runs over six years, and 2026-13-01 has
  // the right shape but no such month.
  for (const Case& c : {
           Case{"/api/reports.xlsx?period=month&day=2025-06-01", http::status::not_found,
                "该时段没有数据"},
           Case{"/api/reports.csv?group=staffer&period=day&day=2026-12-01", http::status::not_found,
                "该时段没有数据"},
           Case{"/api/reports?period=range&from=2020-01-01&to=2026-01-01",
                http::status::bad_request, "时段最长 3 年，请缩短时段"},
           Case{"/api/reports.csv?period=day&day=2026-13-01", http::status::bad_request,
                "日期格式应为 YYYY-MM-DD"},
       }) {
    auto res = Get(http::verb::get, c.target);
    EXPECT_EQ(res.result(), c.status) << c.target;
    // A refusal is JSON at the file addresses too, so the page can read msg whichever one it
    // asked.
    EXPECT_EQ(res[http::field::content_type], "application/json; charset=utf-8") << c.target;
    EXPECT_TRUE(res[http::field::content_disposition].empty()) << c.target;
    EXPECT_EQ(boost::json::parse(res.body()).as_object().at("msg"), c.msg) << c.target;
  }
  // Without the dashboard's session nothing is read.
  http_->set_cookie("webhall_session=guess");
  // All three queries are valid and have data, so the missing session is the only ground for the
  // 401.
  for (const char* target :
       {"/api/reports?period=month&day=2026-12-01", "/api/reports.csv?period=month&day=2026-12-01",
        "/api/reports.xlsx?period=month&day=2026-12-01"}) {
    auto res = Get(http::verb::get, target);
    EXPECT_EQ(res.result(), http::status::unauthorized) << target;
    EXPECT_EQ(res.body(), R"({"ok":false,"msg":"请先登录"})") << target;
  }
}

}  // namespace
}  // namespace webhall
