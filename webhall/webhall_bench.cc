// webhall_bench: how fast a call reaches the boards. Starts a qserver with a generated hall
// (20 counters, 4 queues) and a webhall beside it, connects 50 boards and 20 counter pages as
// page clients of the push channel (WebSocket, no browser), logs the counters in, issues tickets,
// then lets the counter pages call one after the other. For each call it measures the time from
// the counter page sending "call" to each board receiving the call, and prints p50, p99 and max
// over all boards and calls, how many calls' sounds were made, and webhall's memory.
//
// --hostile adds what a hostile client on the hall's network does meanwhile: wrong dashboard
// passwords 60 a second, 1,000 idle sockets held open (from other loopback addresses, opened
// again as webhall closes them) while webhall runs under a limit of 1,024 descriptors, and one
// address asking for kiosk tickets as fast as it can. Loopback only; every loop ends with the
// calls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_server.h"
#include "common/base/percentile.h"
#include "common/net/net_sock.h"
#include "common/proto/envelope.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_dir.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr char kUsage[] =
    R"(Usage: webhall_bench [--boards N] [--counters N] [--calls N] [--tickets N] [--hostile]

Starts qserver and webhall of this build on a private directory, connects N boards (default 50)
and N counter pages (default 20, at most 20) to webhall's push channel, and measures the time
from a counter page's "call" to each board receiving that call (--calls, default 200, one after
the other). Prints p50/p99/max, the calls' sounds made and webhall's memory, and a last line of
key=value figures. --hostile runs the calls under a hostile client's load: 60 wrong dashboard
passwords a second, 1,000 idle sockets held open with webhall limited to 1,024 descriptors, and
one address asking for tickets as fast as it can. --tickets N opens N ticket pages (one per client,
the clients added through AddClient for their tokens) and measures, besides, each call to the
called client's own page turning "called" (webhall then has 4,096 descriptors).
)";

struct Shared {
  std::mutex mutex;
  std::condition_variable cv;
  std::string expect_counter;  // the counter whose call the boards wait for
  Clock::time_point sent;
  int received = 0;
  std::vector<double> latencies_ms;
  std::set<std::string> call_seqs, speech_seqs;  // as the first board saw them
  // Ticket pages: the called client's own page turning "called" while a call is on its way.
  bool page_called = false;
  std::vector<double> page_ms;
};

class PageClient {
 public:
  bool Open(uint16_t port, const std::string& target, const char* from = nullptr) {
    try {
      if (from) {
        ws_.next_layer().open(tcp::v4());
        ws_.next_layer().bind(tcp::endpoint(asio::ip::make_address(from), 0));
      }
      ws_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
      ws_.next_layer().set_option(tcp::no_delay(true));
      ws_.handshake("127.0.0.1:" + std::to_string(port), target);
      return true;
    } catch (const std::exception& e) {
      std::cerr << "webhall_bench: " << target << ": " << e.what() << "\n";
      return false;
    }
  }
  bool Read(std::string& text) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) return false;
    text = beast::buffers_to_string(buffer.data());
    return true;
  }
  bool Write(const std::string& text) {
    beast::error_code ec;
    ws_.write(asio::buffer(text), ec);
    return !ec;
  }
  void Close() {
    beast::error_code ec;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ec);
    ws_.next_layer().close(ec);
  }

 private:
  // Declared before ws_, which is built on it and must be destroyed first.
  asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_{ioc_};
};

// A plain text search, not a JSON parser: it finds string values written as "key":"value" with no
// blanks between, takes the first match and does not undo escapes.
std::string Field(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\":\"";
  const std::size_t at = json.find(k);
  if (at == std::string::npos) return {};
  const std::size_t end = json.find('"', at + k.size());
  return json.substr(at + k.size(), end - at - k.size());
}

// One HTTP request on a new connection (from the loopback address `from`); the reply's status
// (0: no reply).
int HttpStatus(uint16_t port, const std::string& request, const char* from = "127.0.0.1",
               std::string* body = nullptr) {
  try {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(socket, asio::buffer(request));
    beast::flat_buffer buffer;
    beast::http::response<beast::http::string_body> res;
    beast::http::read(socket, buffer, res);
    if (body) *body = res.body();
    return static_cast<int>(res.result_int());
  } catch (const std::exception&) {
    return 0;
  }
}

std::string Post(uint16_t port, const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The hostile client: its loops run until `stop`, and count what they got back.
struct Hostile {
  std::atomic<bool> stop{false};
  std::atomic<int> passwords{0}, passwords_refused_at_once{0};
  std::atomic<int> tickets{0}, tickets_issued{0}, tickets_refused{0};
  std::atomic<int> idle_opened{0}, idle_closed_by_webhall{0};
  std::vector<std::thread> threads;

  void Start(uint16_t port, const std::string& queue) {
    // 60 wrong passwords a second.
    threads.emplace_back([this, port] {
      auto next = Clock::now();
      while (!stop) {
        const int status = HttpStatus(
            port, Post(port, "/api/login", "password=guess-" + std::to_string(passwords)));
        ++passwords;
        if (status == 429) ++passwords_refused_at_once;
        next += std::chrono::microseconds(1000000 / 60);
        std::this_thread::sleep_until(next);
      }
    });
    // Tickets as fast as they are answered.
    threads.emplace_back([this, port, queue] {
      while (!stop) {
        std::string reply;
        const int status =
            HttpStatus(port, Post(port, "/api/ticket", "queue=" + queue), "127.0.0.1", &reply);
        ++tickets;
        if (reply.find("\"ok\":true") != std::string::npos) ++tickets_issued;
        if (status == 429) ++tickets_refused;
      }
    });
    // 1,000 idle sockets from 127.0.0.2 to 127.0.0.21, 50 each; one webhall closes is opened again.
    threads.emplace_back([this, port] {
      constexpr int kIdle = 1000;
      std::vector<pollfd> fds(kIdle);
      auto open = [&](int i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f000002 + i / 50);
        to.sin_addr.s_addr = htonl(0x7f000001);
        to.sin_port = htons(port);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
          if (fd >= 0) close(fd);
          fds[i] = {-1, 0, 0};
          return;
        }
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        fds[i] = {fd, POLLIN, 0};
        ++idle_opened;
      };
      for (int i = 0; i < kIdle && !stop; ++i) open(i);
      while (!stop) {
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (int i = 0; i < kIdle; ++i) {
          if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          close(fds[i].fd);
          ++idle_closed_by_webhall;
          open(i);
        }
      }
      for (auto& p : fds) {
        if (p.fd >= 0) close(p.fd);
      }
    });
  }
  void Stop() {
    stop = true;
    for (auto& t : threads) t.join();
  }
};

// `key` includes the colon, as in "VmRSS:". atol skips the blanks after it and stops before the
// unit. Returns -1 when the file cannot be read or has no such line.
long StatusKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int boards = 50, counters = 20, calls = 200, tickets = 0;
  bool hostile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&](int& field) {
      if (i + 1 >= argc || (field = std::atoi(argv[++i])) <= 0) {
        std::cerr << "webhall_bench: " << arg << " needs a positive number\n";
        std::exit(2);
      }
    };
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--boards") {
      number(boards);
    } else if (arg == "--counters") {
      number(counters);
    } else if (arg == "--calls") {
      number(calls);
    } else if (arg == "--tickets") {
      number(tickets);
    } else if (arg == "--hostile") {
      hostile = true;
    } else {
      std::cerr << "webhall_bench: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  counters = std::min(counters, 20);
  signal(SIGPIPE, SIG_IGN);
  // The bench itself holds the idle sockets and the pages.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &files);
  }

  qms::bench::HallSpec plan;
  plan.queues = 4;
  plan.counters = 20;
  qms::bench::BenchServer server(false, plan, 2);
  if (!server.error().empty() || !server.Start()) {
    std::cerr << "webhall_bench: qserver did not start: " << server.error() << "\n";
    return 1;
  }
  qms::testing::TempDir dir;
  qms::testing::ChildProcess::Options options;
  options.stdout_file = dir.path() + "webhall.out";
  options.stderr_file = dir.path() + "webhall.err";
  options.env = {"NIMBUS_PROGRAM_DIR=" + dir.path(), "NIMBUS_DRIVE_ROOT=" + dir.path() + "drives"};
  // A dashboard password, so that every wrong one is really checked.
  {
    std::filesystem::create_directories(dir.path() + "lib");
    // The server's access settings, as a webhall beside another program directory keeps a copy:
    // with the gateway's secret the server tells webhall the tickets' tokens.
    std::filesystem::copy_file(server.server().program_dir() + "Lib/access.ini",
                               dir.path() + "lib/access.ini");
    std::ofstream(dir.path() + "password.txt") << "bench-dashboard\n";
    qms::testing::ChildProcess::Options set = options;
    set.stdin_file = dir.path() + "password.txt";
    qms::testing::ChildProcess setter({WEBHALL_BINARY, "--set-password"}, set);
    const auto code = setter.Wait(30s);
    if (!code || *code != 0) {
      std::cerr << "webhall_bench: webhall --set-password failed\n";
      return 1;
    }
  }
  // webhall under the default limit of 1,024 descriptors, as a unit without LimitNOFILE.
  qms::testing::ChildProcess web(
      {"/usr/bin/prlimit", tickets ? "--nofile=4096:4096" : "--nofile=1024:1024", WEBHALL_BINARY,
       "--port", "0", "--address", "127.0.0.1", "--www", WEBHALL_WWW, "--console-port",
       std::to_string(server.port("port_eye")), "--player-port",
       std::to_string(server.port("port_play")), "--caller-port",
       std::to_string(server.port("port_viropr")), "--outside-port",
       std::to_string(server.port("port_3pary"))},
      options);
  uint16_t port = 0;
  for (int i = 0; i < 100 && port == 0; ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream in(options.stdout_file);
    std::string word;
    int value = 0;
    if (in >> word >> value && word == "listening") port = static_cast<uint16_t>(value);
  }
  if (port == 0) {
    std::cerr << "webhall_bench: webhall did not start\n";
    return 1;
  }

  Shared shared;
  std::vector<std::unique_ptr<PageClient>> board_clients;
  std::vector<std::thread> readers;
  std::atomic<int> snapshots{0};
  PageClient* first = nullptr;
  for (int i = 0; i < boards; ++i) {
    auto client = std::make_unique<PageClient>();
    if (!client->Open(port, "/ws?role=board")) return 1;
    PageClient* c = client.get();
    if (!first) first = c;
    readers.emplace_back([c, first, &shared, &snapshots] {
      std::string text;
      while (c->Read(text)) {
        const auto now = Clock::now();
        if (text.find("\"t\":\"snapshot\"") != std::string::npos) ++snapshots;
        const bool speech = text.find("\"t\":\"speech\"") != std::string::npos;
        if (speech || (c == first && text.find("\"t\":\"call\"") != std::string::npos)) {
          const std::size_t at = text.find("\"seq\":");
          const std::string seq = text.substr(at + 6, text.find_first_of(",}", at) - at - 6);
          std::lock_guard<std::mutex> lock(shared.mutex);
          if (c == first) (speech ? shared.speech_seqs : shared.call_seqs).insert(seq);
          shared.cv.notify_all();
          if (speech) continue;
        }
        if (text.find("\"t\":\"call\"") == std::string::npos) continue;
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (Field(text, "counter") != shared.expect_counter) continue;
        shared.latencies_ms.push_back(
            std::chrono::duration<double, std::milli>(now - shared.sent).count());
        ++shared.received;
        shared.cv.notify_all();
      }
    });
    board_clients.push_back(std::move(client));
  }

  // The counter pages log in (the generated staff have no password).
  std::vector<std::unique_ptr<PageClient>> counter_clients;
  const auto& hall = server.hall();
  for (int i = 0; i < counters; ++i) {
    auto client = std::make_unique<PageClient>();
    if (!client->Open(port, "/ws?role=counter")) return 1;
    client->Write(R"({"op":"login","password":"","staff":")" + hall.staff[i] + R"(","counter":")" +
                  hall.counters[i] + "\"}");
    std::string text;
    bool ok = false;
    while (!ok && client->Read(text)) {
      if (text.find("\"t\":\"login\"") != std::string::npos) ok = true;
      if (text.find("\"op\":\"login\",\"ok\":false") != std::string::npos) break;
    }
    if (!ok) {
      std::cerr << "webhall_bench: counter " << hall.counters[i] << " did not log in: " << text
                << "\n";
      return 1;
    }
    PageClient* c = client.get();
    readers.emplace_back([c] {
      std::string t;
      while (c->Read(t)) {
      }
    });
    counter_clients.push_back(std::move(client));
  }

  std::vector<std::string> tokens;
  std::vector<std::unique_ptr<PageClient>> ticket_clients;
  // Tickets for every call, through the outside-program port.
  {
    CNetSock outside;
    if (!outside.Connect("127.0.0.1", static_cast<uint16_t>(server.port("port_3pary")), 5s)) {
      std::cerr << "webhall_bench: no outside-program port\n";
      return 1;
    }
    if (tickets == 0) {
      for (int i = 0; i < calls + 20; ++i) {
        outside.Send(qms::proto::Envelope("Add_client", hall.queues[i % hall.queues.size()]));
      }
      std::this_thread::sleep_for(2s);  // the server works through them
    }
    // With ticket pages: every client through AddClient, whose answer carries its token.
    for (int i = 0; i < (tickets ? std::max(tickets, calls + 20) : 0); ++i) {
      outside.Send("/Cmd AddClient/Queue " + hall.queues[i % hall.queues.size()]);
      std::string reply;
      while (outside.Receive(reply, 5s) == CNetSock::RecvResult::kMessage &&
             reply.find("/Token ") == std::string::npos) {
      }
      const std::size_t at = reply.find("/Token ");
      if (at == std::string::npos) {
        std::cerr << "webhall_bench: AddClient gave no token\n";
        return 1;
      }
      tokens.push_back(reply.substr(at + 7, 22));
    }
  }
  // The ticket pages, 50 from each loopback address (an address may hold 100 connections).
  int page_snapshots = 0;
  for (int i = 0; i < tickets; ++i) {
    auto client = std::make_unique<PageClient>();
    const std::string from = "127.0.4." + std::to_string(1 + i / 50);
    if (!client->Open(port, "/ws?role=ticket&token=" + tokens[i], from.c_str())) return 1;
    std::string first_text;
    if (!client->Read(first_text) || first_text.find("\"t\":\"ticket\"") == std::string::npos) {
      std::cerr << "webhall_bench: a ticket page got " << first_text << "\n";
      return 1;
    }
    ++page_snapshots;
    PageClient* c = client.get();
    readers.emplace_back([c, &shared] {
      std::string text;
      while (c->Read(text)) {
        if (text.find("\"state\":\"called\"") == std::string::npos) continue;
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (shared.expect_counter.empty() || shared.page_called) continue;
        shared.page_ms.push_back(
            std::chrono::duration<double, std::milli>(now - shared.sent).count());
        shared.page_called = true;
        shared.cv.notify_all();
      }
    });
    ticket_clients.push_back(std::move(client));
  }

  // Twelve kiosks (each its own address) take a ticket at the same moment.
  double slowest_ticket_ms = 0;
  int tickets_at_once = 0;
  {
    std::vector<std::thread> kiosks;
    std::mutex m;
    for (int i = 0; i < 12; ++i) {
      kiosks.emplace_back([&, i] {
        const std::string from = "127.0.1." + std::to_string(i + 1);
        const auto start = Clock::now();
        std::string reply;
        HttpStatus(port, Post(port, "/api/ticket", "queue=" + hall.queues[i % 2]), from.c_str(),
                   &reply);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::lock_guard<std::mutex> lock(m);
        slowest_ticket_ms = std::max(slowest_ticket_ms, ms);
        tickets_at_once += reply.find("\"ok\":true") != std::string::npos;
      });
    }
    for (auto& k : kiosks) k.join();
  }

  Hostile attack;
  if (hostile) {
    attack.Start(port, hall.queues[0]);
    // The load in full before the first call: the idle sockets are open.
    for (int i = 0; i < 200 && attack.idle_opened < 1000; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(1s);
  }

  int missed = 0;
  const auto bench_start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    const int k = i % counters;
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.expect_counter = hall.counters[k];
    shared.received = 0;
    shared.page_called = false;
    shared.sent = Clock::now();
    lock.unlock();
    counter_clients[k]->Write(R"({"op":"call"})");
    lock.lock();
    if (!shared.cv.wait_for(lock, 5s, [&] {
          return shared.received >= boards && (tickets == 0 || shared.page_called);
        })) {
      ++missed;
    }
    shared.expect_counter.clear();
    lock.unlock();
    std::this_thread::sleep_for(20ms);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - bench_start).count();
  // Every call's sound, made one after the other by espeak-ng, while the load goes on.
  std::size_t sounds = 0, called = 0;
  {
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.cv.wait_for(lock, 120s, [&] {
      return std::includes(shared.speech_seqs.begin(), shared.speech_seqs.end(),
                           shared.call_seqs.begin(), shared.call_seqs.end());
    });
    called = shared.call_seqs.size();
    for (const auto& seq : shared.call_seqs) sounds += shared.speech_seqs.count(seq);
  }
  const long hwm = StatusKb(web.pid(), "VmHWM:");
  const long rss = StatusKb(web.pid(), "VmRSS:");
  if (hostile) attack.Stop();

  for (auto& c : counter_clients) c->Close();
  for (auto& c : board_clients) c->Close();
  for (auto& c : ticket_clients) c->Close();
  for (auto& t : readers) t.join();
  kill(web.pid(), SIGTERM);
  const auto code = web.Wait(10s);

  const auto& v = shared.latencies_ms;
  const double p50 = qms::Percentile(v, 50), p99 = qms::Percentile(v, 99);
  const double max = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  std::printf("boards %d, counter pages %d, calls %d in %.1f s (%d not seen by every board)\n",
              boards, counters, calls, seconds, missed);
  std::printf("call -> board update: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu receipts)\n", p50,
              p99, max, v.size());
  std::printf("sounds made: %zu of %zu calls\n", sounds, called);
  const double page_p50 = qms::Percentile(shared.page_ms, 50),
               page_p99 = qms::Percentile(shared.page_ms, 99);
  if (tickets) {
    std::printf("ticket pages %d open: call -> the called page: p50 %.1f ms, p99 %.1f ms (%zu)\n",
                page_snapshots, page_p50, page_p99, shared.page_ms.size());
  }
  std::printf("12 kiosk tickets at once: %d issued, the slowest in %.0f ms\n", tickets_at_once,
              slowest_ticket_ms);
  std::printf("webhall memory: peak %.1f MB, at the end %.1f MB; ended with %d\n", hwm / 1024.0,
              rss / 1024.0, code ? *code : -1);
  if (hostile) {
    std::printf(
        "hostile: %d wrong passwords (%d refused at once with 429), %d ticket requests "
        "(%d issued, %d refused with 429), %d idle sockets opened (%d closed by webhall)\n",
        attack.passwords.load(), attack.passwords_refused_at_once.load(), attack.tickets.load(),
        attack.tickets_issued.load(), attack.tickets_refused.load(), attack.idle_opened.load(),
        attack.idle_closed_by_webhall.load());
  }
  std::printf(
      "boards=%d counters=%d calls=%d hostile=%d missed=%d p50_ms=%.1f p99_ms=%.1f max_ms=%.1f "
      "sounds=%zu kiosk_max_ms=%.0f peak_rss_mb=%.1f tickets=%d page_p50_ms=%.1f "
      "page_p99_ms=%.1f\n",
      boards, counters, calls, hostile ? 1 : 0, missed, p50, p99, max, sounds, slowest_ticket_ms,
      hwm / 1024.0, tickets, page_p50, page_p99);
  return missed == 0 && sounds == called && code && *code == 0 ? 0 : 1;
}
