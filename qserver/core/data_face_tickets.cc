// CDataFace: the ticket commands and the intake worker's cycle (TicketIssue's work).
#include "common/base/time_text.h"
#include "common/base/wl_log.h"
#include "qserver/core/data_face.h"
#include "qserver/core/failure_reply.h"

qms::Result<int> CDataFace::AddClient(std::string_view queue_id, CQClient& client) {
  return tickets_.AddClient(queue_id, client);
}

void CDataFace::Refuse(const PeerPtr& c, std::string_view command, uint32_t err,
                       std::string_view why) {
  if (c != nullptr) out_.SendText(c, failure_reply::Envelope(command, err, why, log_));
}

std::string CDataFace::TicketAddress(const PeerPtr& c) const {
  if (c == nullptr) return {};
  return c->address() == "127.0.0.1" ? local_address_ : c->address();
}

void CDataFace::PrintTicket(int client_id, const PeerPtr& c) {
  announcer_.PrintTicket(client_id, TicketAddress(c), c);
}

qms::Result<int> CDataFace::IssueTicket(std::string_view queue_id, CQClient client,
                                        const PeerPtr& c) {
  const qms::Result<TicketIssue::Requested> requested = tickets_.AddRequested(queue_id, client);
  if (!requested) return requested.outcome();
  // Another visitor's ticket (its name, its page's code) is not printed for whoever names its card.
  if (!requested.value().held_already) {
    announcer_.PrintTicket(requested.value().id, TicketAddress(c), c);
  }
  return requested.value().id;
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
