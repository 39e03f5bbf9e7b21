/*
 * Runs byte streams through FrameAssembler and checks that the messages, the return value and the
 * count of waiting bytes do not depend on how a stream is cut into reads. Feed turns one stream
 * and one read size into an Outcome, which the table test compares with the Outcome built from a
 * Case. The other two tests follow a single assembler through overflow and Reset, and pass texts
 * through Frame and back.
 */
#include "common/net/frame_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr std::size_t kMax = FrameAssembler::kMaxPending;

// The defaulted comparison covers the three fields together, so one EXPECT_EQ checks messages,
// result and waiting bytes.
struct Outcome {
  std::vector<std::string> messages;
  bool ok = true;
  std::size_t pending = 0;
  bool operator==(const Outcome&) const = default;
};

// Feeds the stream in reads of `read_size` bytes; stops feeding after the first failure.
Outcome Feed(const std::string& stream, std::size_t read_size) {
  FrameAssembler assembler;
  Outcome out;
  // substr shortens the last read by itself: 7 bytes in reads of 3 arrive as 3, 3 and 1.
  for (std::size_t at = 0; at < stream.size() && out.ok; at += read_size) {
    out.ok = assembler.Append(std::string_view(stream).substr(at, read_size),
                              [&](std::string m) { out.messages.push_back(std::move(m)); });
  }
  out.pending = assembler.pending();
  return out;
}

struct Case {
  const char* name;
  std::string stream;
  std::vector<std::string> messages;
  bool ok;
  std::size_t pending;
};

// Streams with embedded zero bytes carry the s suffix, because a plain literal would end at its
// first zero byte.
std::vector<Case> Cases() {
  const std::string at_bound(kMax, 'x');
  const std::string over_bound(kMax + 1, 'y');
  return {
      {"two messages", "<a/>\0<b/>\0"s, {"<a/>", "<b/>"}, true, 0},
      {"tail waits", "one\0tw"s, {"one"}, true, 2},
      {"no zero byte yet", "partial", {}, true, 7},
      {"empty messages skipped", "\0\0x\0\0\0y\0"s, {"x", "y"}, true, 0},
      {"binary bytes",
       "\x01\xff\r\n\x80\xC7\xEB\0/Cmd Call/CA 1\0"s,
       {"\x01\xff\r\n\x80\xC7\xEB", "/Cmd Call/CA 1"},
       true,
       0},
      {"message exactly at the bound", at_bound + "\0ok\0"s, {at_bound, "ok"}, true, 0},
      {"pending exactly at the bound", "a\0"s + at_bound, {"a"}, true, kMax},
      {"one byte over the bound", over_bound + "\0ok\0"s, {}, false, 0},
      {"messages before the overflow kept", "a\0b\0"s + over_bound, {"a", "b"}, false, 0},
      {"overflow after a carried-over part", "c\0"s + at_bound + "z\0"s, {"c"}, false, 0},
  };
}

TEST(FrameAssembler, SameResultForEveryWayOfCuttingTheStream) {
  for (const Case& c : Cases()) {
    const Outcome expected{c.messages, c.ok, c.pending};
    // One read, tiny reads, the receive buffer size, and reads that cut messages at odd places.
    for (std::size_t read_size : {c.stream.size() + 1, std::size_t{1}, std::size_t{3},
                                  std::size_t{2048}, std::size_t{65537}}) {
      // One-byte reads of a 2 MB stream would need over two million Append calls for each such
      // case.
      if (read_size == 1 && c.stream.size() > 100000) continue;  // covered by the other sizes
      EXPECT_EQ(Feed(c.stream, read_size), expected) << c.name << ", reads of " << read_size;
    }
  }
}

TEST(FrameAssembler, OverflowSticksUntilReset) {
  FrameAssembler assembler;
  std::vector<std::string> got;
  auto collect = [&](std::string m) { got.push_back(std::move(m)); };
  // Exactly kMax bytes without a zero byte are still within the bound, so the single byte that
  // follows is what overflows.
  EXPECT_TRUE(assembler.Append(std::string(kMax, 'x'), collect));
  EXPECT_FALSE(assembler.Append("y", collect));
  EXPECT_TRUE(assembler.overflowed());
  EXPECT_EQ(assembler.pending(), 0u);
  // In a fresh assembler these bytes would give the message "late"; after an overflow they must
  // give nothing.
  EXPECT_FALSE(assembler.Append("\0late\0"s, collect));
  EXPECT_TRUE(got.empty());

  assembler.Reset();
  EXPECT_FALSE(assembler.overflowed());
  EXPECT_TRUE(assembler.Append("fresh\0"s, collect));
  EXPECT_EQ(got, std::vector<std::string>{"fresh"});
}

TEST(FrameAssembler, FramedTextsComeBackInOrder) {
  const std::vector<std::string> texts = {"<cmd version=\"100\"/>", "", "\xC7\xEB\xBA\xC5",
                                          std::string(5000, 'q'), "/Data Login"};
  std::string wire;
  for (const std::string& t : texts) wire += Frame(t);
  // The final 5 counts one zero byte for each of the five texts; the empty text adds nothing but
  // its zero byte.
  EXPECT_EQ(wire.size(), texts[0].size() + texts[2].size() + 5000 + texts[4].size() + 5);

  std::vector<std::string> expected;
  // An empty text travels as a lone zero byte, which the assembler skips, so it is missing from
  // the expected list.
  std::copy_if(texts.begin(), texts.end(), std::back_inserter(expected),
               [](const std::string& t) { return !t.empty(); });
  EXPECT_EQ(Feed(wire, 2048).messages, expected);
}

}  // namespace
