#include "plugins/caller/keypad_packet.h"

#include <gtest/gtest.h>

#include "plugins/caller/event_queue.h"

namespace qms::devcaller {
namespace {

// Handles the reader's answers as a receive loop must: a byte that was put back is fed once more.
// Once is enough, because the reader is then at its start and cannot put it back again.
std::vector<CKeypadEvent> ReadAll(const Bytes& line) {
  PacketReader reader;
  std::vector<CKeypadEvent> out;
  for (uint8_t b : line) {
    PacketReader::Step step = reader.Feed(b);
    if (step == PacketReader::Step::kPutBack) step = reader.Feed(b);
    if (step == PacketReader::Step::kComplete) {
      if (auto e = EventFromPayload(reader.payload())) out.push_back(*e);
    }
  }
  return out;
}

TEST(KeypadPacket, BuildsThePacketsOfTheLine) {
  // The check byte is B2+05+1+2+3 plus three times 2D, which is 0x144; only the low byte 0x44 is
  // sent.
  EXPECT_EQ(BuildPacket(kCodeShowDigits, 5, DisplayBytes("123")),
            (Bytes{0x77, 0x08, 0x78, 0xB2, 0x05, 1, 2, 3, 0x2D, 0x2D, 0x2D, 0x44, 0x79}));
  EXPECT_EQ(BuildPacket(kCodeHello, 3), (Bytes{0x77, 0x02, 0x78, 0xB4, 0x03, 0xB7, 0x79}));
  EXPECT_EQ(DisplayBytes("037-"), (Bytes{0, 3, 7, 10, 45, 45}));
  // Only the first six bytes count, so 6 and 7 are cut off, and the letter gives 10.
  EXPECT_EQ(DisplayBytes("A1234567"), (Bytes{10, 1, 2, 3, 4, 5}));
}

TEST(KeypadPacket, ReadsEventsThroughNoiseAndBrokenPackets) {
  const Bytes line{
      0x00, 0x79, 0x78,                                      // noise
      0x77, 0x03, 0x78, 0xA1, 0x03, 0x0C, 0xB0, 0x79,        // key 12 from device 3
      0x77, 0x77, 0x03, 0x78, 0xA1, 0x04, 0x0C, 0xB1, 0x79,  // LEN 0x77 re-read as a start
      0x77, 0x03, 0x78, 0xA1, 0x05, 0x0C, 0x77,              // bad check byte re-read as a start
      0x03, 0x78, 0xA1, 0x06, 0x0C, 0xB3, 0x79,              // ... and the packet it starts
      0x77, 0x28, 0x78, 0x01,                                // LEN 40 is never accepted
      0x77, 0x05, 0x78, 0xA1, 0x03, 0x01, 0x02, 0x0C, 0xB3, 0x79,  // data 12, key 12
      0x77, 0x02, 0x78, 0xA1, 0x07, 0xA8, 0x00,                    // wrong end mark: lost
  };
  const std::vector<CKeypadEvent> events = ReadAll(line);
  // Kept are the packets from devices 3, 4 and 6 and the second one from device 3. Device 5's is
  // lost because its check byte should be B2 but 0x77 arrives, and that byte then starts device
  // 6's packet.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].addr, 3);
  EXPECT_EQ(events[0].keyword, 12);
  EXPECT_EQ(events[0].data, "");
  EXPECT_EQ(events[1].addr, 4);
  EXPECT_EQ(events[2].addr, 6);
  EXPECT_EQ(events[3].addr, 3);
  EXPECT_EQ(events[3].data, "12");
}

TEST(KeypadPacket, EventData) {
  // Key event data stops before the first byte of 10 to 15; data events join with commas.
  auto key = EventFromPayload({0xA1, 9, 1, 23, 11, 5, 15});
  ASSERT_TRUE(key.has_value());
  // 1 and 23 are joined as text, 11 ends the data, the 5 after it is ignored and the last byte,
  // 15, is the keyword.
  EXPECT_EQ(key->data, "123");
  EXPECT_EQ(key->keyword, 15);
  auto data = EventFromPayload({0xA2, 9, 1, 200, 3});
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->data, "1,200,3");
  EXPECT_EQ(data->keyword, 17);
  // A key event needs code, device and keyword, so two bytes are too few. The next payload has a
  // code used only for sending, and the last lacks the device number.
  EXPECT_FALSE(EventFromPayload({0xA1, 9}).has_value());
  EXPECT_FALSE(EventFromPayload({0xB2, 9, 1}).has_value());
  EXPECT_FALSE(EventFromPayload({0xA2}).has_value());
}

TEST(KeypadPacket, CommandTable) {
  struct Case {
    int keyword;
    const char* data;
    const char* command;  // nullptr: none
    bool with_data;
  } cases[] = {
      {10, "", "CALLER_START", false},    {10, "3", "CALLER_TRANSFER2", false},
      {11, "7", "CALLER_CLOSE", false},   {12, "", "CALLER_NEXT", false},
      {12, "12", "CALLER_APPOINT", true}, {13, "", "CALLER_RECALL", false},
      {13, "5", "CALLER_SPECIAL", true},  {15, "1001", "CALLER_LOGIN", true},
      {15, "0", "CALLER_PAUSE", false},   {15, "1", "ALARM_MSG", false},
      {15, "2", "CALLER_SEARCH", false},  {15, "3", "CALL_PRE", false},
      {15, "4", "CALLER_OUT", false},     {15, "5", "REMOVE_CLIENT", false},
      {15, "7", "SHOW_ACCOUNT", false},   {15, "9", "DONE_COUNT", false},
      {15, "6", nullptr, false},          {15, "", nullptr, false},
      {17, "1,2", "EVA_MSG", true},       {14, "", nullptr, false},
  };
  for (const Case& c : cases) {
    // Starts as true so that an expected false must really have been written by CommandFor.
    bool with_data = true;
    const char* got = CommandFor(static_cast<uint8_t>(c.keyword), c.data, &with_data);
    if (c.command == nullptr) {
      EXPECT_EQ(got, nullptr) << c.keyword << " " << c.data;
    } else {
      ASSERT_NE(got, nullptr) << c.keyword << " " << c.data;
      EXPECT_STREQ(got, c.command);
      EXPECT_EQ(with_data, c.with_data) << c.command;
    }
  }
}

TEST(KeypadPacket, LedFrame) {
  // Two text bytes give n - 1 = 1 and n + 1 = 3 in the two length fields, and 19 bytes in all.
  const Bytes frame = BuildLedFrame("AB", 7, 0x21);
  const Bytes expected{0xAA,
                       0x55,
                       0x02,
                       7,
                       0x04,
                       0x00,
                       0x02,
                       7,
                       0x12,
                       1,
                       0x01,
                       0x00,
                       0x01,
                       0x00,
                       3,
                       0x21,
                       'A',
                       'B',
                       0x01 ^ 0x00 ^ 3 ^ 0x21 ^ 'A' ^ 'B'};
  EXPECT_EQ(frame, expected);
  EXPECT_TRUE(BuildLedFrame("", 7, 0x11).empty());
  // 254 is the longest text accepted, since n + 1 = 255 still fits one byte; 255 gives an empty
  // frame.
  EXPECT_EQ(BuildLedFrame(std::string(254, 'x'), 1, 0x11).size(), 254u + 17u);
  EXPECT_TRUE(BuildLedFrame(std::string(255, 'x'), 1, 0x11).empty());
}

TEST(KeypadEventQueue, RepeatedPressWithinTwoSecondsCountsOnce) {
  CKeypadEventQueue queue;
  CKeypadEvent e{3, kCodeKey, 12, "", 0};
  EXPECT_TRUE(queue.Push(e, 100));
  EXPECT_FALSE(queue.Push(e, 101));  // the same press again within the second
  EXPECT_TRUE(queue.Push(e, 102));   // 2 seconds after the last one put in
  CKeypadEvent other = e;
  other.addr = 4;
  EXPECT_TRUE(queue.Push(other, 102));
  // Equal to an event of the same second, yet accepted: only the last one put in is compared, and
  // device 4's came between.
  EXPECT_TRUE(queue.Push(e, 102));  // the last one put in is device 4's
  // Pushed at 100, at 102, for device 4 at 102 and again at 102; the one at 101 was dropped.
  ASSERT_EQ(queue.size(), 4u);
  // Taking events out keeps the copy of the last one put in.
  while (queue.Pop().has_value()) {
  }
  // The last event put in has time 102, so 103 is only 1 second later and is dropped although the
  // queue is empty.
  EXPECT_FALSE(queue.Push(e, 103));
  EXPECT_FALSE(queue.Pop().has_value());
}

}  // namespace
}  // namespace qms::devcaller
