/*
 * Keeps one supervisor thread that connects, runs the opening exchange, passes messages on and
 * starts over after a loss. Within a connected period the console is read on the supervisor thread
 * and the player on a second one. The sockets are locals of RunOnce; the mutex-guarded pointers
 * let Stop and SendConsole reach them only while they exist.
 */
#include "webhall/server_link.h"

#include <chrono>

#include "common/msg/wl_cmd_msg.h"
#include "common/xml/dom_xml.h"

namespace webhall {

using namespace std::chrono_literals;

std::string Envelope(const std::string& name, const std::string& data, const std::string& p1,
                     const std::string& p2, const std::string& p3, const std::string& p4) {
  CWlCmdMsg msg;
  msg.cmd_name = name;
  msg.cmd_data = data;
  msg.P1 = p1;
  msg.P2 = p2;
  msg.P3 = p3;
  msg.P4 = p4;
  std::string out;
  msg.to_str(out);
  return out;
}

namespace {
// Reads the message kind without parsing the XML. The attribute must begin within the first 40
// bytes, so a match deep in the body does not count. For <DataContent content="Login"> it is found
// at 13, the value runs from 22 to the quote at 27, and the result is Login.
std::string ContentOf(const std::string& xml) {
  const std::size_t at = xml.find("content=\"");
  if (at == std::string::npos || at > 40) return {};
  const std::size_t end = xml.find('"', at + 9);
  return end == std::string::npos ? std::string() : xml.substr(at + 9, end - at - 9);
}
}  // namespace

CServerLink::CServerLink(ServerPorts ports, MessageFn on_message, StateFn on_state)
    : ports_(std::move(ports)),
      on_message_(std::move(on_message)),
      on_state_(std::move(on_state)) {}

CServerLink::~CServerLink() {
  Stop();
}

// Call once: assigning to a std::thread that is still running ends the process. stopping_ is never
// cleared, so a stopped link does not run again.
void CServerLink::Start() {
  supervisor_ = std::thread([this] { Supervise(); });
}

void CServerLink::Stop() {
  // Set before taking the lock: RunOnce either has published its console, which is shut down here,
  // or sees the flag when it gets the lock.
  stopping_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (console_) console_->Shutdown();
    if (player_) player_->Shutdown();
  }
  wake_.notify_all();
  // Joined without the mutex, which RunOnce needs for its own cleanup.
  if (supervisor_.joinable()) supervisor_.join();
}

bool CServerLink::SendConsole(const std::string& name, const std::string& data,
                              const std::string& p1) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Sending under the lock keeps RunOnce from destroying the socket meanwhile.
  return console_ && console_->Send(Envelope(name, data, p1));
}

void CServerLink::Supervise() {
  while (!stopping_) {
    RunOnce();
    if (stopping_) break;
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, 1s, [this] { return stopping_.load(); });
  }
}

bool CServerLink::RunOnce() {
  CNetSock console;
  if (!console.Connect(ports_.host, ports_.console, 2s)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    console_ = &console;
  }
  CNetSock player;
  std::thread player_thread;
  bool up = false;
  // The queues first (the reply to the controller login), then the counters, then each queue's
  // list; the player connects last, so that the logins it is sent find their counters.
  console.Send(Envelope("Controller_login", "webhall", "", "", "0"));
  console.Send(Envelope("Get_Counter_list"));
  std::string text;
  while (!stopping_) {
    const auto result = console.Receive(text, CNetSock::kForever);
    if (result != CNetSock::RecvResult::kMessage) break;
    const std::string content = ContentOf(text);
    // Passed on before the replies below, so the receiver knows the queues before their lists are
    // requested.
    on_message_(Source::kConsole, text);
    if (content == "category_msg" && !up) {
      // Ask for every queue's list; the ids are read back from the message.
      DomXml::CXmlDocument doc;
      // Queues A and B give "A;B;".
      std::string ids;
      if (doc.LoadXml(text)) {
        for (DomXml::CXmlNode n : doc.GetRoot().Children()) {
          if (n.GetName() != "Category") continue;
          const std::string id = n.GetChild("Id").GetText();
          if (!id.empty() && id != "@Done") ids += id + ";";
        }
      }
      pending_lists_ids_ = ids;
    } else if (content == "counter_list" && !up) {
      if (!pending_lists_ids_.empty())
        console.Send(Envelope("Get_client_list", pending_lists_ids_));
      if (player.Connect(ports_.host, ports_.player, 2s)) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          player_ = &player;
        }
        // The thread borrows both local sockets, so RunOnce must join it before returning.
        player_thread = std::thread([this, &player, &console] {
          std::string t;
          while (player.Receive(t, CNetSock::kForever) == CNetSock::RecvResult::kMessage) {
            on_message_(Source::kPlayer, t);
          }
          // Losing the player wakes the console's endless Receive, which ends the whole period.
          console.Shutdown();
        });
        up = true;
        on_state_(true);
      } else {
        break;
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    console_ = nullptr;
    player_ = nullptr;
  }
  // Ends the reader's blocking Receive; without it the join could wait forever.
  player.Shutdown();
  console.Shutdown();
  if (player_thread.joinable()) player_thread.join();
  // Reported after the join, so no message from this period follows it, and only if on_state(true)
  // was given.
  if (up) on_state_(false);
  return true;
}

}  // namespace webhall
