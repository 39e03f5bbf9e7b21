#include "devhost/keypad_answers.h"

namespace qms::devhost {

void CKeypadAnswers::Sent(std::string command, std::string counter, std::string user_id) {
  Waiting w;
  if (command == "Login") w.wants = "Login";
  if (command == "Call") w.wants = "CurClient";
  w.answer.command = std::move(command);
  w.answer.counter = std::move(counter);
  w.answer.user_id = std::move(user_id);
  waiting_.push_back(std::move(w));
}

void CKeypadAnswers::Unsend() {
  if (!waiting_.empty()) waiting_.pop_back();
}

std::vector<CKeypadAnswers::Answered> CKeypadAnswers::OnReply(const CServerReply& reply) {
  for (Waiting& w : waiting_) {
    if (w.has_reply || w.wants != reply.content) continue;
    w.has_reply = true;
    w.answer.replies.push_back(reply);
    return TakeDone();
  }
  return {};
}

std::vector<CKeypadAnswers::Answered> CKeypadAnswers::OnNotice(const CPhyMsg& notice) {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->has_notice || it->answer.counter != notice.ca) continue;
    it->has_notice = true;
    it->answer.notice = notice;
    for (auto before = waiting_.begin(); before != it; ++before) {
      if (before->has_notice) before->wants.clear();
    }
    return TakeDone();
  }
  Answered unsent;
  unsent.command = "Refurbish";
  unsent.counter = notice.ca;
  unsent.notice = notice;
  unsent.sent = false;
  std::vector<Answered> done = TakeDone();
  done.push_back(std::move(unsent));
  return done;
}

std::vector<CKeypadAnswers::Answered> CKeypadAnswers::TakeDone() {
  std::vector<Answered> done;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (it->done()) {
      done.push_back(std::move(it->answer));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  return done;
}

}  // namespace qms::devhost
