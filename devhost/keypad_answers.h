// CKeypadAnswers: which keypad command each answer of the server belongs to. The server takes the
// commands of one connection one after the other, in the order they were sent, and answers each
// with its "PhyMsg" notice (for the command's counter, made once the command has run) and, for a
// login and a call, one XML reply ("Login", "CurClient"). The reply may reach the host before or
// after the notice; a command is answered once both are in, whichever came first:
//   - a reply goes to the oldest command still waiting for a reply of its kind; other XML
//     messages are no answer to any command;
//   - a notice goes to the oldest command of its counter still waiting for its notice; a notice
//     for no such command is answered as a "Refurbish" (the display of the waiting count);
//   - once a command has its notice, the commands sent before it that still wait for their
//     reply get none any more (the server has answered a later one): they are answered as they
//     are.
//
// Not thread-safe: the owner keeps it under its lock.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "devhost/message_mapping.h"

namespace qms::devhost {

class CKeypadAnswers {
 public:
  struct Answered {
    std::string command;  // "/Cmd" value
    std::string counter;
    std::string user_id;                // of a login
    std::vector<CServerReply> replies;  // the reply, when one came
    CPhyMsg notice;
    bool sent = true;  // false for a notice that answers no command sent
  };

  // A command that has just been sent (its "/Cmd" value, counter and the user id of a login).
  void Sent(std::string command, std::string counter, std::string user_id = {});
  // Forgets the command sent last (it could not be sent after all).
  void Unsend();
  // The commands answered by this message, oldest first.
  std::vector<Answered> OnReply(const CServerReply& reply);
  std::vector<Answered> OnNotice(const CPhyMsg& notice);
  // The connection was lost: nothing sent before is answered any more.
  void Clear() { waiting_.clear(); }
  size_t waiting() const { return waiting_.size(); }

 private:
  struct Waiting {
    Answered answer;
    std::string wants;  // the content of the reply it waits for; empty: none
    bool has_reply = false, has_notice = false;
    bool done() const { return has_notice && (wants.empty() || has_reply); }
  };
  std::vector<Answered> TakeDone();

  std::deque<Waiting> waiting_;
};

}  // namespace qms::devhost
