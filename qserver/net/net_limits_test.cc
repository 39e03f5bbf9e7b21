// The bounds of the network service: connections per address and in all, the shared budget of
// unfinished messages, and the throttled log of refusals.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "common/base/wl_log.h"
#include "common/testing/temp_dir.h"
#include "qserver/net/connection_limits.h"
#include "qserver/net/receive_budget.h"
#include "qserver/net/refusal_log.h"

namespace {

using Verdict = ConnectionLimits::Verdict;

// Built with 2 per address and 3 in all. Each verdict below depends on the admits and releases
// before it, so the order of the lines matters.
TEST(ConnectionLimits, CountsPerAddressAndInAll) {
  ConnectionLimits limits(2, 3);
  EXPECT_EQ(limits.Admit("10.0.0.1"), Verdict::kAdmitted);
  EXPECT_EQ(limits.Admit("10.0.0.1"), Verdict::kAdmitted);
  EXPECT_EQ(limits.Admit("10.0.0.1"), Verdict::kAddressFull);
  EXPECT_EQ(limits.Admit("10.0.0.2"), Verdict::kAdmitted);
  EXPECT_EQ(limits.Admit("10.0.0.3"), Verdict::kTotalFull);
  EXPECT_EQ(limits.held(), 3);
  limits.Release("10.0.0.1");
  EXPECT_EQ(limits.Admit("10.0.0.3"), Verdict::kAdmitted);
  EXPECT_EQ(limits.Admit("10.0.0.1"), Verdict::kTotalFull);
  limits.Release("10.0.0.2");
  EXPECT_EQ(limits.Admit("10.0.0.1"), Verdict::kAdmitted);
  // Both bounds are reached here, 2 for the address and 3 in all. The verdict names the total,
  // which fixes which bound wins when both apply.
  EXPECT_EQ(limits.Admit("10.0.0.1"), Verdict::kTotalFull);
  // A release of an address that holds nothing changes nothing.
  limits.Release("10.9.9.9");
  EXPECT_EQ(limits.held(), 3);
}

TEST(ConnectionLimits, TotalStaysAReserveBelowTheDescriptorLimit) {
  const int total = ConnectionLimits::TotalFromDescriptorLimit();
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  // Without a finite limit the subtraction below would have no meaningful number to start from.
  ASSERT_NE(files.rlim_cur, RLIM_INFINITY);
  EXPECT_EQ(total, static_cast<int>(files.rlim_cur) - ConnectionLimits::kReserve);
}

TEST(ReceiveBudget, RefusesGrowthPastTheLimitAndTakesBackWhatIsGiven) {
  ReceiveBudget budget(100);
  EXPECT_TRUE(budget.Change(0, 60));
  EXPECT_TRUE(budget.Change(0, 40));   // exactly the limit
  EXPECT_FALSE(budget.Change(0, 1));   // one byte over
  // A refused growth is still counted: used stands at 101 until this call returns it to 100. The
  // steps after it go to 70 and back to 100, the figure checked below; were the refusal not
  // counted, it would be 99.
  EXPECT_TRUE(budget.Change(1, 0));    // given back by the one refused
  EXPECT_TRUE(budget.Change(60, 30));  // shrinking never fails
  EXPECT_TRUE(budget.Change(0, 30));
  EXPECT_EQ(budget.used(), 100u);
  EXPECT_EQ(ReceiveBudget::ChargeFor(0), 0u);
  EXPECT_EQ(ReceiveBudget::ChargeFor(ReceiveBudget::kFreePerConnection), 0u);
  EXPECT_EQ(ReceiveBudget::ChargeFor(ReceiveBudget::kFreePerConnection + 5), 5u);
}

TEST(RefusalLog, OneLinePerAddressAndReasonInTheQuietTime) {
  qms::testing::ProgramEnv env;
  CWlLog log;
  log.grade = 5;
  ASSERT_EQ(log.Open("refusals"), 0);
  RefusalLog refusals(&log);
  const RefusalLog::Clock::time_point t0{};
  // The first refusal for a key is written at once and starts its quiet time.
  refusals.Refused("a eye", "refused a", t0);
  for (int i = 1; i <= 5; ++i) {
    refusals.Refused("a eye", "refused a", t0 + std::chrono::seconds(i));
  }
  refusals.Refused("b eye", "refused b", t0 + std::chrono::seconds(1));
  // Exactly one quiet time after the first line is late enough to write again, and this line
  // carries the count of the 5 held back.
  refusals.Refused("a eye", "refused a again", t0 + RefusalLog::kQuietTime);
  refusals.Refused("a eye", "refused a at last", t0 + RefusalLog::kQuietTime * 3);
  const std::string text = env.dir().ReadFile(log.path().substr(env.dir().path().size()));
  auto count = [&](std::string_view needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
      ++n;
    }
    return n;
  };
  // The needle is also the beginning of "refused a again" and "refused a at last", hence 3: the
  // five repeats added no line.
  EXPECT_EQ(count("refused a"), 3) << text;
  EXPECT_EQ(count("refused b"), 1) << text;
  EXPECT_NE(text.find("refused a again（上次记下之后另有 5 次，未逐一记下）"), std::string::npos)
      << text;
  EXPECT_EQ(count("另有"), 1) << text;  // nothing left out before the last line
}

}  // namespace
