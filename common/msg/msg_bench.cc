// Cost of the message layer: reading a command envelope and writing the messages the server sends
// most often. Run: build/common/msg/qms_msg_bench
#include <benchmark/benchmark.h>

#include "common/base/text_codec.h"
#include "common/msg/media_content.h"
#include "common/msg/wl_cmd_msg.h"
#include "common/msg/wl_data_msg.h"
#include "common/records/qclient.h"

namespace {

void BM_EnvelopeInit(benchmark::State& state) {
  const std::string text =
      "<cmd version=\"100\"><cmd_name>staffer_login</cmd_name><cmd_data>1001</cmd_data>"
      "<P1>secret</P1><P2>W1</P2><P3>5000</P3></cmd>";
  // The message is made inside the loop, so its construction and destruction are part of the
  // measured time.
  for (auto _ : state) {
    CWlCmdMsg m;
    // Keeps the result in use, so that the compiler cannot drop the work being timed.
    benchmark::DoNotOptimize(m.Init(text));
  }
}
BENCHMARK(BM_EnvelopeInit);

void BM_CurClientToWire(benchmark::State& state) {
  // The client is filled once, outside the timing; each pass covers writing the XML and converting
  // it from UTF-8 to GBK.
  CQClient c;
  c.id = 42;
  c.number = "A012";
  c.queue_id = "A";
  c.name = "张三";
  c.cur_staffer = "1001";
  c.time_enter = 1700000000;
  c.key = 1000.5f;
  for (auto _ : state) {
    // A new string each pass, so no capacity is carried over from the pass before.
    std::string text;
    CWlCurClientMsg(&c).to_xml(text, nullptr);
    benchmark::DoNotOptimize(qms::Utf8ToGbk(text));
  }
}
BENCHMARK(BM_CurClientToWire);

void BM_MediaLoadReplaceWrite(benchmark::State& state) {
  const std::string text =
      "<media_msg media_id=\"0\"><sound_slice address=\"1\" state=\"1\"><tag compose=\"0\" "
      "lang=\"0\">请%ClientNumber%号%ClientName%到%CounterCallName%</tag></sound_slice>"
      "<show_slice address=\"1\" state=\"1\" align=\"0\"><tag color=\"255\">%ClientNumber% "
      "%CounterShowName%</tag></show_slice></media_msg>";
  for (auto _ : state) {
    // Loaded anew each pass because replacing uses up the placeholders; a reused object would
    // leave the later passes nothing to replace.
    CMediaContent m;
    m.Load(text, nullptr);
    // Hits one sound text and one show text; "%ClientName%" and "%CounterShowName%" stay in the
    // output.
    m.ReplaceText("%ClientNumber%", "A012");
    m.ReplaceText("%CounterCallName%", "3号窗口");
    std::string out;
    CWlMediaDataMsg(&m).to_xml(out, nullptr);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MediaLoadReplaceWrite);

}  // namespace

BENCHMARK_MAIN();
