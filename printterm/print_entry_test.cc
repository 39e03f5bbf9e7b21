/*
 * Runs CPrintEntry against small fake libraries instead of a printer. The working fake appends its
 * arguments to a record file, and the tests read that file back to see which calls got through.
 * The other fake loads but lacks the entry.
 */
#include "printterm/print_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/testing/temp_dir.h"
#include "printterm/test_support.h"

namespace {

using qms::printterm::testing::OneLineTicket;
using qms::printterm::testing::ReadPrintCalls;

class PrintEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = env_.dir().path() + "calls.txt";
    // The fake reads this variable on each call, so it must be set before the first print; every
    // test gets its own record file.
    setenv("FAKE_DEVPRINT_RECORD", record_.c_str(), 1);
  }
  qms::testing::ProgramEnv env_;
  std::string record_;
};

TEST_F(PrintEntryTest, OnlyJobsForThisMachineAreHandedToTheEntry) {
  CPrintEntry entry;
  const qms::Outcome loaded =
      entry.Load(qms::printterm::testing::FakeLibrary("libfake_devprint.so"), nullptr);
  ASSERT_TRUE(loaded.ok()) << loaded.reason();
  CPrintJob job{"192.168.1.20", true, OneLineTicket("A001 内科")};
  EXPECT_TRUE(entry.PrintJob(job, "192.168.1.20", "票据机"));
  // Near misses for an exact match: another host, no address, a prefix of the right one, and the
  // right one with a trailing blank.
  for (const char* other : {"192.168.1.21", "", "192.168.1.2", "192.168.1.20 "}) {
    job.address = other;
    EXPECT_FALSE(entry.PrintJob(job, "192.168.1.20", "票据机")) << other;
  }
  job.address = "192.168.1.20";
  job.has_content = false;
  EXPECT_FALSE(entry.PrintJob(job, "192.168.1.20", "票据机"));
  // No local address: nothing matches, not even a job addressed to nobody.
  CPrintJob empty{"", true, OneLineTicket("x")};
  EXPECT_FALSE(entry.PrintJob(empty, "", ""));

  const auto calls = ReadPrintCalls(record_);
  // Seven jobs were offered and only the first may have reached the library.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].printer, "票据机");
  EXPECT_EQ(calls[0].paper, "");
  CPrintContent printed;
  // The layouts are compared after parsing, so the test does not depend on how the XML is laid
  // out.
  ASSERT_TRUE(printed.FromXml(calls[0].content, nullptr)) << calls[0].content;
  EXPECT_EQ(printed, OneLineTicket("A001 内科"));
}

TEST_F(PrintEntryTest, MissingLibraryOrEntryIsReportedAndDropsJobs) {
  struct Case {
    std::string library;
    std::string says;
  };
  // The first row fails when the library is opened, the second when the entry is looked up; each
  // reason must name what was not found.
  const Case cases[] = {
      {std::string(CPrintEntry::kLibraryName), "libdevprint.so"},  // not beside the program
      {qms::printterm::testing::FakeLibrary("libfake_devprint_without_entry.so"), "t_print_it"},
  };
  for (const Case& c : cases) {
    CPrintEntry entry;
    const qms::Outcome loaded = entry.Load(c.library, nullptr);
    EXPECT_FALSE(loaded.ok()) << c.library;
    EXPECT_FALSE(entry.available());
    EXPECT_NE(loaded.reason().find(c.says), std::string::npos) << loaded.reason();
    EXPECT_EQ(entry.loaded().reason(), loaded.reason());
    // The addresses match and the job has a layout, so only the missing entry can cause the
    // refusal.
    EXPECT_FALSE(entry.PrintJob({"1.2.3.4", true, OneLineTicket("x")}, "1.2.3.4", ""));
    EXPECT_FALSE(entry.Print("", "<PrintContent/>", "A4"));
  }
  EXPECT_TRUE(ReadPrintCalls(record_).empty());
}

}  // namespace
