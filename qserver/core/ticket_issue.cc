// TicketIssue: adding a client, the intake of imported rows, the outside program's ticket, and the
// follow-up every new client causes.
#include "qserver/core/ticket_issue.h"

#include <cstdio>

#include "common/base/param_string.h"
#include "common/base/slash_writer.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/failure_reply.h"
#include "qserver/core/logged_status.h"

qms::Result<int> TicketIssue::AddClient(std::string_view queue_id, CQClient& c) {
  LogTo(log_, "增加一个客户", 5);
  std::unique_ptr<CCategory> queue = s_.config_reads.GetCategory(queue_id);
  if (queue == nullptr) {
    LogTo(log_, "在加入客户的过程中，没找到对应的队列，队列代码：" + std::string(queue_id), 2);
    return qms::Outcome::Fail("找不到对应队列");
  }
  if (!c.card.empty()) {
    if (std::unique_ptr<CQClient> existing = s_.clients.LoadByCard(c.card)) return existing->id;
  }
  return AddToQueue(c, *queue);
}

qms::Result<TicketIssue::Requested> TicketIssue::AddRequested(std::string_view queue_id,
                                                              CQClient& c) {
  if (queue_id == CQClient::kDoneQueue) {
    LogTo(log_, "拒绝取号：@Done 是已完成客户的队列，不能取号", 2);
    return qms::Outcome::Fail("@Done 是已完成客户的队列，不能取号");
  }
  if (!c.card.empty()) {
    if (std::unique_ptr<CQClient> existing = s_.clients.LoadByCard(c.card)) {
      LogTo(log_, "此卡号今天已取号，不再发出号票 (客户 " + std::to_string(existing->id) + ")", 2);
      return Requested{.id = existing->id, .held_already = true};
    }
  }
  const qms::Result<int> added = AddClient(queue_id, c);
  if (!added) return added.outcome();
  return Requested{.id = added.value(), .held_already = false};
}

qms::Result<int> TicketIssue::AddToQueue(CQClient& c, const CCategory& queue) {
  if (c.number.empty()) c.number = s_.numbering.GetNextClientNumber(queue.id, true);
  if (c.number.empty()) c.number = s_.numbering.GetNextClientNumber("", true);
  c.queue_id = queue.id;
  const int position = c.IsPriority() ? s_.order.PriorityPosition(queue.id) : -1;
  c.key = s_.order.GetFloat(queue.id, position);
  c.time_enter = std::time(nullptr);
  std::unique_ptr<CQClient> stored = s_.clients.Insert(c, queue.second_doing);
  if (stored == nullptr) {
    LogTo(log_, "CDataFace::p_add_qclient 发生错误，请确保数据库可以被打开.", 1);
    return qms::Outcome::Fail("客户未能保存");
  }
  if (!IssueToken(*stored)) return qms::Outcome::Fail("票据代码未能保存");
  LogTo(log_, "增加一个客户-完毕", 5);
  const int id = stored->id;
  OnClientAdd(std::move(stored));
  return id;
}

bool TicketIssue::IssueToken(CQClient& client) {
  if (LoggedStatus(
          log_, "CDataFace::IssueToken 票据代码未能保存",
          s_.clients.IssueTicketToken(client.id, std::time(nullptr), &client.ticket_token))) {
    return true;
  }
  // Without its token the ticket's page cannot be reached: the ticket is not given.
  s_.command.FailCommand("票据代码未能保存");
  return false;
}

void TicketIssue::OnClientAdd(std::unique_ptr<CQClient> client) {
  LogTo(log_, "客户进入后的处理", 5);
  // Only the hall's own gateway (its kiosk shows the ticket's code, its pages are found by it) is
  // told the token.
  std::string text;
  std::string with_token;
  if (CWlClientAddMsg(client.get()).to_xml(text, log_)) {
    out_.SendToKind(PeerKind::kCaller, text);
    out_.SendToKind(PeerKind::kHardware, text);
    if (CWlClientAddMsg(client.get(), true).to_xml(with_token, log_)) {
      out_.SendToConsoles(text, with_token);
    }
  }

  std::unique_ptr<CCategory> queue = s_.config_reads.GetCategory(client->queue_id);
  if (queue != nullptr && queue->max_count <= 0) {
    follow_ups_.list_changed(queue->id);
  } else if (queue != nullptr) {
    // The crowd alarm counts the list itself, so this list is read now.
    const qms::Result<int> listed = s_.announcer.SendWaitingList(queue->id, &queue->name_show);
    if (listed && listed.value() >= queue->max_count) {
      const int waiting = listed.value();
      char alarm[512];
      std::snprintf(alarm, sizeof alarm, " %s[%s]队列人数警报，超出规定人数 (未办理人数：%d)",
                    queue->name_show.c_str(), queue->id.c_str(), waiting);
      s_.announcer.AlarmConsoles(alarm);
    }
  }

  // Queues that draw from this one and run short get its first callable client.
  std::vector<std::unique_ptr<CCategory>> starving;
  s_.config_reads.GetAttachingCategories(client->queue_id, starving);
  bool moved_any = false;
  for (const auto& q : starving) {
    if (q->min_count <= s_.order.GetWaitingCount(q->id) || s_.peers.CountCallersOfQueue(q->id) <= 0)
      continue;
    const int moved = s_.next_client.GetFirstWaiting(client->queue_id);
    if (moved < 0) continue;
    // A failure is logged, and undoes the command when a write failed.
    (void)s_.moves.TransferClient(moved, q->id, -1, nullptr);
    s_.announcer.AnnounceTransfer(queue.get(), q.get(), moved);
    moved_any = true;
  }

  if (s_.global.count_alarm > 0) {
    const int count = s_.order.CountUnfinished();
    if (count >= s_.global.count_alarm) {
      s_.announcer.AlarmConsoles("人数警报，超出规定人数 (未办理人数：" + std::to_string(count) +
                                 ")");
    }
  }
  // A refill may have moved the new client on: its place is then read again.
  follow_ups_.node_enter(*client, client->queue_id, !moved_any);
  s_.announcer.SendQueueWaitCounts();
  LogTo(log_, "客户进入后的处理-完毕", 5);
}

bool TicketIssue::AdmitIntakeRow(CQClient& row) {
  if (row.queue_id.empty()) return true;
  const int32_t row_id = row.id;
  std::unique_ptr<CCategory> queue = s_.config_reads.GetCategory(row.queue_id);
  const bool own_number = !row.number.empty();
  if (!own_number) row.number = s_.numbering.GetNextClientNumber(row.queue_id, true);
  int position = -1;
  if (own_number) {
    // Slot the client in by its number.
    const int32_t mine = CNumbering::NumberValue(row.number);
    int ahead = 0;
    if (s_.order_rows.VisitNumbers(row.queue_id, [&](const std::string& n) {
          if (CNumbering::NumberValue(n) > mine) return false;
          ++ahead;
          return true;
        })) {
      position = ahead;
    }
  }
  row.key = s_.order.GetFloat(row.queue_id, position);
  row.cur_staffer.clear();
  // The client and the taken mark are stored together or, the row failing, neither: the
  // row is tried again on the next pass.
  std::unique_ptr<CQClient> stored =
      s_.clients.Insert(row, queue != nullptr ? queue->second_doing : 0);
  if (stored == nullptr || !s_.intake_rows.MarkTaken(row_id) || !IssueToken(*stored)) {
    return false;
  }
  const int id = stored->id;
  OnClientAdd(std::move(stored));
  s_.announcer.PrintTicket(id, "from db", nullptr);
  return true;
}

void TicketIssue::AddClientFromOutside(const std::string& text, const PeerPtr& connection) {
  const std::string queue = GetParamText(text, "/Queue");
  CQClient client;
  client.number = GetParamText(text, "/Number");
  client.name = GetParamText(text, "/Name");
  client.card = GetParamText(text, "/Card");
  const qms::Result<Requested> requested = AddRequested(queue, client);
  if (connection == nullptr) return;
  std::unique_ptr<CQClient> c = requested ? s_.clients.Load(requested.value().id) : nullptr;
  if (c == nullptr) {
    // No such queue (a refused write undoes the command, and its sender hears of that instead).
    out_.SendText(connection, failure_reply::Slash("AddClient", kErrNoClient, "找不到对应队列"));
    return;
  }
  qms::SlashWriter reply("/Cmd", "Print");
  reply.Field("/QueueId", queue).Field("/WaitCount", s_.order.GetClientIndex(*c) + 1);
  reply.Raw("/`Client`").Field("/Data", "QClient").Field("/Id", c->number);
  if (requested.value().held_already) {
    // The card's own ticket number again, and nothing that belongs to whoever took it.
    reply.Field("/CardNo", client.card).Field("/Name", "").Field("/State", 0);
    reply.Field("/Phone", "").Field("/Token", "");
  } else {
    reply.Field("/CardNo", c->card).Field("/Name", c->name).Field("/State", c->state);
    reply.Field("/Phone", c->phone).Field("/Token", c->ticket_token);
  }
  out_.SendText(connection, reply.text());
}
