// CDataFace: ticket issue — number counters, adding a client, the intake of imported rows, and the
// follow-up every new client causes.
#include <cstdio>

#include "common/base/param_string.h"
#include "common/base/slash_writer.h"
#include "common/base/time_text.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"

int CDataFace::p_add_qclient(const CWlCmdMsg& msg, const ConnectionPtr&) {
  CQClient c;
  c.number = msg.P1;
  c.name = msg.P2;
  c.card = msg.P3;
  c.state = qms::AtolLike(msg.P4);
  return AddClient(msg.cmd_data, c);
}

int CDataFace::AddClient(std::string_view queue_id, CQClient& c) {
  LogTo(log_, "增加一个客户", 5);
  std::unique_ptr<CCategory> queue = config_reads_.GetCategory(queue_id);
  if (queue == nullptr) {
    LogTo(log_, "在加入客户的过程中，没找到对应的队列，队列代码：" + std::string(queue_id), 2);
    return -1;
  }
  if (!c.card.empty()) {
    if (std::unique_ptr<CQClient> existing = clients_.LoadByCard(c.card)) return existing->id;
  }
  return AddToQueue(c, *queue);
}

int CDataFace::AddToQueue(CQClient& c, const CCategory& queue) {
  if (c.number.empty()) c.number = numbering_.GetNextClientNumber(queue.id, true);
  if (c.number.empty()) c.number = numbering_.GetNextClientNumber("", true);
  c.queue_id = queue.id;
  const int position = c.IsPriority() ? queue_order_.PriorityPosition(queue.id) : -1;
  c.key = queue_order_.GetFloat(queue.id, position);
  c.time_enter = std::time(nullptr);
  std::unique_ptr<CQClient> stored = clients_.Insert(c, queue.second_doing);
  if (stored == nullptr) {
    LogTo(log_, "CDataFace::p_add_qclient 发生错误，请确保数据库可以被打开.", 1);
    return -1;
  }
  if (!IssueToken(*stored)) return -1;
  LogTo(log_, "增加一个客户-完毕", 5);
  const int id = stored->id;
  OnClientAdd(std::move(stored));
  return id;
}

bool CDataFace::IssueToken(CQClient& client) {
  if (Logged("CDataFace::IssueToken 票据代码未能保存",
             clients_.IssueTicketToken(client.id, std::time(nullptr), &client.ticket_token))) {
    return true;
  }
  // Without its token the ticket's page cannot be reached: the ticket is not given.
  FailCommand("票据代码未能保存");
  return false;
}

std::string CDataFace::TicketAddress(const ConnectionPtr& c) const {
  if (c == nullptr) return {};
  return c->address() == "127.0.0.1" ? local_address_ : c->address();
}

void CDataFace::p_add_client_request(const CWlCmdMsg& msg, const ConnectionPtr& c) {
  const int id = p_add_qclient(msg, c);
  announcer_.PrintTicket(id, TicketAddress(c), c);
}

void CDataFace::OnClientAdd(std::unique_ptr<CQClient> client) {
  LogTo(log_, "客户进入后的处理", 5);
  // Only the consoles (a kiosk shows the ticket's code) are told the token.
  std::string text;
  if (CWlClientAddMsg(client.get()).to_xml(text, log_)) {
    out_->SendToKind(PeerKind::kCaller, text);
    out_->SendToKind(PeerKind::kHardware, text);
  }
  if (CWlClientAddMsg(client.get(), true).to_xml(text, log_)) {
    out_->SendToKind(PeerKind::kConsole, text);
  }

  std::unique_ptr<CCategory> queue = config_reads_.GetCategory(client->queue_id);
  if (queue != nullptr && queue->max_count <= 0) {
    ListChanged(queue->id);
  } else if (queue != nullptr) {
    // The crowd alarm counts the list itself, so this list is read now.
    const int waiting = announcer_.SendWaitingList(queue->id, &queue->name_show);
    if (waiting >= 0 && waiting >= queue->max_count) {
      char alarm[512];
      std::snprintf(alarm, sizeof alarm, " %s[%s]队列人数警报，超出规定人数 (未办理人数：%d)",
                    queue->name_show.c_str(), queue->id.c_str(), waiting);
      announcer_.AlarmConsoles(alarm);
    }
  }

  // Queues that draw from this one and run short get its first callable client.
  std::vector<std::unique_ptr<CCategory>> starving;
  config_reads_.GetAttachingCategories(client->queue_id, starving);
  bool moved_any = false;
  for (const auto& q : starving) {
    if (q->min_count <= queue_order_.GetWaitingCount(q->id) ||
        net_->CountCallersOfQueue(q->id) <= 0)
      continue;
    const int moved = next_client_.GetFirstWaiting(client->queue_id);
    if (moved < 0) continue;
    moves_.TransferClient(moved, q->id, -1, nullptr);
    announcer_.AnnounceTransfer(queue.get(), q.get(), moved);
    moved_any = true;
  }

  if (global_.count_alarm > 0) {
    const int count = queue_order_.CountUnfinished();
    if (count >= global_.count_alarm) {
      announcer_.AlarmConsoles("人数警报，超出规定人数 (未办理人数：" + std::to_string(count) +
                               ")");
    }
  }
  // A refill may have moved the new client on: its place is then read again.
  NodeEnter(*client, client->queue_id, !moved_any);
  announcer_.SendQueueWaitCounts();
  LogTo(log_, "客户进入后的处理-完毕", 5);
}

void CDataFace::IntakeCycle(std::time_t start_day) {
  try {
    std::vector<std::unique_ptr<CQClient>> rows;
    if (!intake_rows_.LoadNew(qms::StartOfDay(start_day), rows, log_)) return;
    // Each row is a command of its own: a row whose admission fails is undone as a whole and
    // tried again on the next pass, and undoes nothing of the rows before it.
    bool stop = false;
    for (std::size_t row = 0; !stop && row < rows.size(); ++row) {
      RunCommand("IntakeCycle", [&] {
        std::unique_ptr<CQClient>& c = rows[row];
        if (c->queue_id.empty()) return;
        const int32_t row_id = c->id;
        std::unique_ptr<CCategory> queue = config_reads_.GetCategory(c->queue_id);
        const bool own_number = !c->number.empty();
        if (!own_number) c->number = numbering_.GetNextClientNumber(c->queue_id, true);
        int position = -1;
        if (own_number) {
          // Slot the client in by its number.
          const int32_t mine = CNumbering::NumberValue(c->number);
          int ahead = 0;
          if (order_.VisitNumbers(c->queue_id, [&](const std::string& n) {
                if (CNumbering::NumberValue(n) > mine) return false;
                ++ahead;
                return true;
              })) {
            position = ahead;
          }
        }
        c->key = queue_order_.GetFloat(c->queue_id, position);
        c->cur_staffer.clear();
        // The client and the taken mark are stored together or, the row failing, neither: the
        // row is tried again on the next pass.
        std::unique_ptr<CQClient> stored =
            clients_.Insert(*c, queue != nullptr ? queue->second_doing : 0);
        if (stored == nullptr || !intake_rows_.MarkTaken(row_id) || !IssueToken(*stored)) {
          stop = true;
          return;
        }
        const int id = stored->id;
        OnClientAdd(std::move(stored));
        announcer_.PrintTicket(id, "from db", nullptr);
      });
    }
  } catch (const std::exception& e) {
    LogTo(log_, "读取外部数据(client_pool_ext_add)产生错误!", 1);
    LogTo(log_, std::string("  ") + e.what(), 1);
  }
}

void CDataFace::AddClientFromOutside(const std::string& text, const ConnectionPtr& connection) {
  const std::string queue = GetParamText(text, "/Queue");
  CQClient client;
  client.number = GetParamText(text, "/Number");
  client.name = GetParamText(text, "/Name");
  client.card = GetParamText(text, "/Card");
  const int id = AddClient(queue, client);
  if (connection == nullptr) return;
  std::unique_ptr<CQClient> c = clients_.Load(id);
  if (c == nullptr) return;
  qms::SlashWriter reply("/Cmd", "Print");
  reply.Field("/QueueId", queue).Field("/WaitCount", queue_order_.GetClientIndex(*c) + 1);
  reply.Raw("/`Client`").Field("/Data", "QClient").Field("/Id", c->number);
  reply.Field("/CardNo", c->card).Field("/Name", c->name).Field("/State", c->state);
  reply.Field("/Phone", c->phone).Field("/Token", c->ticket_token);
  out_->SendText(connection, reply.text());
}
