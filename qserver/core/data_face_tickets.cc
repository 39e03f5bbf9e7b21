// CDataFace: the ticket commands and the intake worker's cycle (CTicketIssue's work).
#include "common/base/param_string.h"
#include "common/base/time_text.h"
#include "common/base/wl_log.h"
#include "qserver/core/data_face.h"
#include "qserver/core/failure_reply.h"

int CDataFace::p_add_qclient(const CWlCmdMsg& msg, const PeerPtr&) {
  bool held_already = false;
  return AddRequestedTicket(msg, &held_already);
}

int CDataFace::AddRequestedTicket(const CWlCmdMsg& msg, bool* held_already) {
  CQClient c;
  c.number = msg.P1;
  c.name = msg.P2;
  c.card = msg.P3;
  c.state = qms::AtolLike(msg.P4);
  return tickets_.AddRequested(msg.cmd_data, c, held_already);
}

int CDataFace::AddClient(std::string_view queue_id, CQClient& client) {
  return tickets_.AddClient(queue_id, client);
}

std::string CDataFace::TicketAddress(const PeerPtr& c) const {
  if (c == nullptr) return {};
  return c->address() == "127.0.0.1" ? local_address_ : c->address();
}

void CDataFace::p_add_client_request(const CWlCmdMsg& msg, const PeerPtr& c) {
  bool held_already = false;
  const int id = AddRequestedTicket(msg, &held_already);
  if (id < 0) {
    // The queue does not exist, or is "@Done" (a refused write undoes the command, and its sender
    // hears of that instead).
    if (c != nullptr) {
      out_.SendText(c, failure_reply::Envelope(msg.cmd_name, kErrNoClient, "找不到对应队列", log_));
    }
    return;
  }
  // Another visitor's ticket (its name, its page's code) is not printed for whoever names its card.
  if (!held_already) announcer_.PrintTicket(id, TicketAddress(c), c);
}

void CDataFace::IntakeCycle(std::time_t start_day) {
  try {
    std::vector<std::unique_ptr<CQClient>> rows;
    if (!intake_rows_.LoadNew(qms::StartOfDay(start_day), rows, log_)) return;
    // Each row is a command of its own: a row whose admission fails is undone as a whole and
    // tried again on the next pass, and undoes nothing of the rows before it.
    bool stop = false;
    for (std::size_t row = 0; !stop && row < rows.size(); ++row) {
      RunCommand("IntakeCycle", [&] { stop = !tickets_.AdmitIntakeRow(*rows[row]); });
    }
  } catch (const std::exception& e) {
    LogTo(log_, "读取外部数据(client_pool_ext_add)产生错误!", 1);
    LogTo(log_, std::string("  ") + e.what(), 1);
  }
}

void CDataFace::AddClientFromOutside(const std::string& text, const PeerPtr& connection) {
  tickets_.AddClientFromOutside(text, connection);
}
