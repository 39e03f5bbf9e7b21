// Hostile peers for the load programs, each from addresses of its own on the loopback network
// (127.0.0.0/8), so that the server tells them from the hall's peers as it would tell devices of
// a visitors' network: a flood of connections, slow peers that trickle messages they never end,
// and a peer that pipelines commands without waiting for their answers. Each runs on threads of
// its own from Start until Stop, bounded in count, and counts what it met.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qms::bench {

// Opens `count` connections from one address as fast as the server takes them, and keeps those
// the server keeps.
class ConnectionFlood {
 public:
  ConnectionFlood(uint16_t port, std::string from, int count);
  ~ConnectionFlood();
  void Start();
  void Stop();
  int opened() const { return opened_; }
  // Of the opened ones, those the server closed (refused) and those it kept, at Stop.
  int refused() const { return refused_; }
  int kept() const { return kept_; }

 private:
  uint16_t port_;
  std::string from_;
  int count_;
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  int refused_ = 0, kept_ = 0;
  std::vector<int> fds_;  // the flood thread's until it has joined
  std::thread thread_;
};

// `count` peers, spread over `addresses` addresses of 127.0.1.x, each sending a message that never
// ends, `chunk` bytes every `every_ms`, up to `limit` bytes; a peer the server disconnects comes
// back and begins again.
class SlowPeers {
 public:
  SlowPeers(uint16_t port, int count, int addresses, std::size_t chunk, int every_ms,
            std::size_t limit);
  ~SlowPeers();
  void Start();
  void Stop();
  // Connections the server ended, and bytes sent in all.
  int cut_off() const { return cut_off_; }
  uint64_t sent() const { return sent_; }

 private:
  void Run();

  uint16_t port_;
  int count_, addresses_;
  std::size_t chunk_;
  int every_ms_;
  std::size_t limit_;
  std::atomic<bool> stop_{false};
  std::atomic<int> cut_off_{0};
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

// One connection from `from` that sends `count` envelopes of `command` (with `data`) as fast as the
// server reads them and reads (and drops) its answers meanwhile.
class Pipeliner {
 public:
  Pipeliner(uint16_t port, std::string from, std::string command, std::string data, int count);
  ~Pipeliner();
  void Start();
  void Stop();
  int sent() const { return sent_; }
  int answered() const { return answered_; }

 private:
  uint16_t port_;
  std::string from_, command_, data_;
  int count_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0}, answered_{0};
  std::thread writer_, reader_;
};

// Raises this process's descriptor limit as far as allowed (a flood needs thousands).
void RaiseDescriptorLimit();

}  // namespace qms::bench
