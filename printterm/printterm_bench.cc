// printterm_bench: how long a visitor waits for the paper. Starts a queue server (SQLite, a
// private folder, free ports) and a printterm process connected to its print port, printing with
// the real libdevprint.so to a PDF file; then asks for tickets one after another from this machine
// ("Add_client" on the outside programs' port, as a ticket-issuing program sends it) and times each
// from the request until the finished PDF is in place. Prints the figures and, last, one line of
// key=value pairs.
//   printterm_bench [--count N]   (default 50)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "printterm/terminal_harness.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  int count = 50;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
      count = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: printterm_bench [--count N]\n");
      return 2;
    }
  }
  qms::testing::TestServer server;
  server.Seed();
  if (const CDbStatus s =
          server.db().Execute("update category_msg set queue_print_msg=? where queue_id='A'",
                              {qms::printterm::testing::TicketLayout()});
      !s) {
    std::fprintf(stderr, "printterm_bench: the hall could not be set up: %s\n",
                 s.message().c_str());
    return 1;
  }
  if (!server.Start()) {
    std::fprintf(stderr, "printterm_bench: the queue server did not start\n");
    return 1;
  }
  qms::printterm::testing::TestTerminal terminal("127.0.0.1:" +
                                                 std::to_string(server.port("port_print")));
  const auto started = Clock::now();
  if (!terminal.Start() || !terminal.WaitConnected(20s)) {
    std::fprintf(stderr, "printterm_bench: printterm did not connect\n%s\n",
                 terminal.LogText().c_str());
    return 1;
  }
  const double connect_ms = Ms(Clock::now() - started);
  std::unique_ptr<CNetSock> kiosk = server.Connect("port_3pary");
  if (!kiosk) return 1;

  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    const ino_t before = terminal.PdfIdentity();
    const auto asked = Clock::now();
    if (!qms::testing::SendCommand(*kiosk, "Add_client", "A", "", "王小明")) return 1;
    if (!terminal.WaitNewPdf(before, 10s)) {
      std::fprintf(stderr, "printterm_bench: ticket %d did not come within 10 s\n", i + 1);
      return 1;
    }
    times.push_back(Ms(Clock::now() - asked));
    qms::testing::NextOfKind(*kiosk, "print_content", 2s);
  }
  const double first = times.front();
  const double max = *std::max_element(times.begin(), times.end());
  const bool pass = max < 1000.0;
  std::printf("printterm connected %.0f ms after its start (first reconnect tick: 5 s)\n",
              connect_ms);
  std::printf("tickets: %d, Add_client -> PDF in place\n", count);
  std::printf("  first  %.1f ms\n", first);
  std::printf("  p50    %.1f ms\n", Percentile(times, 0.5));
  std::printf("  p95    %.1f ms\n", Percentile(times, 0.95));
  std::printf("  max    %.1f ms  (%s the 1000 ms target)\n", max, pass ? "within" : "OVER");
  std::printf("count=%d first_ms=%.1f p50_ms=%.1f p95_ms=%.1f max_ms=%.1f\n", count, first,
              Percentile(times, 0.5), Percentile(times, 0.95), max);
  return pass ? 0 : 1;
}
