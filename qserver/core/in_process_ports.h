// InProcessPorts: the core's ports when operations are called in-process (tests, the benchmark
// floors, the fuzzers): no peer is connected, so a message to a kind reaches nobody and one to a
// peer is dropped; the caller's thread is the command thread, so a job runs at once. A test that
// wants to see what is sent gives the core its own Outbox beside these.
#pragma once

#include "qserver/core/command_thread.h"
#include "qserver/core/outbox.h"
#include "qserver/core/peer_directory.h"

class InProcessPorts : public Outbox, public PeerDirectory, public CommandThread {
 public:
  void SendText(const PeerPtr&, std::string_view) override {}
  int SendToKind(PeerKind, std::string_view, std::string_view) override { return 0; }
  int SendToConsoles(std::string_view, std::string_view) override { return 0; }
  int SendToPrinters(std::string_view, const std::vector<std::string>&) override { return 0; }
  void HoldSends() override {}
  void ReleaseSends() override {}
  void DropSends() override {}

  PeerPtr FindCallerByStaffer(std::string_view) const override { return nullptr; }
  PeerPtr FindCallerByCounter(std::string_view) const override { return nullptr; }
  PeerPtr FindConsoleByController(std::string_view) const override { return nullptr; }
  int GetUserList(std::vector<CWlUserList::User>&) const override { return 0; }
  int CountCallersOfQueue(std::string_view) const override { return 0; }
  int GetOutsideCount() const override { return 0; }
  bool HasPrinters() const override { return false; }

  bool Serving() const override { return false; }
  std::size_t CommandsWaiting() const override { return 0; }
  void PostCommandAt(std::chrono::steady_clock::time_point, std::function<void()> job) override;
  bool RunAsCommand(const std::function<void()>& job, const std::function<bool()>&) override;
  void Stop() override {}
};
