// Calling: calling — choosing the next client for a counter, completing the previous one first,
// and recalling.
#include "qserver/core/calling.h"

#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/failure_reply.h"
#include "qserver/core/guarded_step.h"
#include "qserver/core/logged_status.h"

// Serves a counter's call in one pass: looks up the counter and its member, ends the visits that
// member still has open, picks a client, marks it served, announces it and reports the outcome.
// Call and Recall meet in AnnounceCall, while calls and logoffs meet in CompleteServed, which
// hands each visit to ClientMoves. Old visits must end before the new client is marked, because
// CompleteServed finds clients by their serving member and would otherwise end the new visit too.
qms::Result<int> Calling::Call(std::string_view counter_id, std::string_view queue_id,
                               int32_t named_client, const PeerPtr& c) {
  LogTo(log_, "开始呼叫", 5);
  CWlCurClientMsg reply;
  std::unique_ptr<CStaffer> staffer;
  std::unique_ptr<CCounter> counter;
  std::unique_ptr<CQClient> client;
  s_.config_reads.GetWndMsg(counter_id, staffer, counter);
  if (staffer == nullptr || counter == nullptr) {
    LogTo(log_, "呼叫的柜员号码错误，或者没有登录，或者没有此窗口", 2);
    reply.err = kErrNotLoggedIn;
    reply.msg = "未登录，或者其他的设备变动";
  } else {
    OnCallBefore(*staffer, *counter, c);
    if (named_client >= 1) {
      // An id without a row leaves client null and ends in the no-client reply; a named call never
      // falls back to the queue or the counter's choice.
      client = s_.clients.Load(named_client);
      if (client != nullptr && !client->cur_staffer.empty() && client->cur_staffer != staffer->id) {
        // Served by another member: left alone, nothing said.
        return qms::Outcome::Fail("此客户由其他柜员服务");
      }
    } else {
      // The row as the choice read it, in this same command.
      if (queue_id.empty()) {
        s_.next_client.ChooseNextClient(staffer.get(), counter.get(), &client);
      } else {
        s_.next_client.GetFirstWaiting(queue_id, &client);
      }
    }
    // A client that cannot be marked as served is not announced: another counter could call it
    // as well.
    if (client != nullptr &&
        !LoggedStatus(log_, "CDataFace::p_call", s_.clients.SetServedBy(client->id, staffer->id))) {
      client = nullptr;
    }
    if (client == nullptr) {
      reply.err = kErrNoClient;
      reply.msg = "无客户";
    } else {
      // The record was read before SetServedBy wrote the row, so the copy is brought in line by
      // hand for the announcement and the reply.
      client->cur_staffer = staffer->id;
      AnnounceCall(counter.get(), staffer.get(), client.get());
      // Borrowed, not owned: client is declared at function scope so that it outlives to_xml and
      // the return of its id.
      reply.client = client.get();
    }
  }
  if (c != nullptr) {
    std::string text;
    if (reply.to_xml(text, log_)) {
      out_.SendText(c, text);
      out_.SendToKind(PeerKind::kConsole, text);
    }
  }
  // Sent even when nobody was called, since ending the earlier visits may already have changed the
  // counts.
  s_.announcer.SendQueueWaitCounts();
  LogTo(log_, "开始呼叫-完毕", 5);
  // A set reply.client doubles as the success mark; otherwise reply.msg, such as "无客户", becomes
  // the reason.
  if (reply.client == nullptr) return qms::Outcome::Fail(reply.msg);
  return reply.client->id;
}

void Calling::OnCallBefore(const CStaffer& staffer, const CCounter&, const PeerPtr& c) {
  CompleteServed(staffer, nullptr, c);
}

void Calling::CompleteServedAt(const CStaffer& staffer, const CCounter& counter, const PeerPtr& c) {
  CompleteServed(staffer, &counter, c);
}

void Calling::CompleteServed(const CStaffer& staffer, const CCounter* at, const PeerPtr& c) {
  GuardedStep(log_, s_.command, "CDataFace::OnCallBefore 发生异常", [&] {
    std::vector<std::unique_ptr<CQClient>> serving;
    std::string statement;
    const CDbStatus loaded =
        at == nullptr ? s_.clients.LoadEveryServedBy(staffer.id, serving, &statement)
                      : s_.clients.LoadEveryServedAt(staffer.id, at->id, serving, &statement);
    if (!loaded) {
      LogTo(log_, "OnCallBefore 打开数据库失败!sql:" + statement, 1);
      return;
    }
    // All rows were read into serving before the first move, so ending one visit cannot disturb
    // the loop.
    for (auto& client : serving) {
      // May be null when the queue's row is missing; CompleteVisit accepts that and still ends the
      // visit.
      std::unique_ptr<CCategory> queue = s_.config_reads.GetCategory(client->queue_id);
      // A tip needs both a positive delay and a text. With tip_time 600 it is stored for 600
      // seconds from now.
      if (queue != nullptr && queue->tip_time > 0 && !queue->tip_content.empty()) {
        // Logged on failure; the visit ends all the same, without its tip.
        (void)LoggedStatus(log_, "CDataFace::OnCallBefore",
                           s_.clients.SetFollowUpTip(client->id, queue->tip_content,
                                                     std::time(nullptr) + queue->tip_time));
      }
      s_.moves.CompleteVisit(*client, queue.get(), c);
    }
  });
}

bool Calling::Recall(std::string_view counter_id) {
  LogTo(log_, "重呼", 5);
  std::unique_ptr<CStaffer> staffer;
  std::unique_ptr<CCounter> counter;
  s_.config_reads.GetWndMsg(counter_id, staffer, counter);
  if (staffer == nullptr || counter == nullptr) {
    LogTo(log_, "重呼的柜员号码错误，或者没有登录，或者没有此窗口", 2);
    return false;
  }
  // Looks the client up by member and changes no serving mark, so a recall can be repeated.
  std::unique_ptr<CQClient> client = s_.next_client.GetStafferMsg(*staffer);
  if (client == nullptr) return false;
  AnnounceCall(counter.get(), staffer.get(), client.get());
  return true;
}

// A null counter stops everything, a null client stops after the media announcement, and a null
// staffer skips only the visit record.
void Calling::AnnounceCall(const CCounter* counter, const CStaffer* staffer,
                           const CQClient* client) {
  if (counter == nullptr) return;
  s_.announcer.AnnounceCallMedia(counter, staffer, client);
  if (client == nullptr) return;
  follow_ups_.list_changed(client->queue_id);
  if (staffer != nullptr)
    follow_ups_.node_call(client->id, client->queue_id, staffer->id, counter->id);
  // With a min_count of 3 and 2 left waiting, this pulls clients from feeders that hold more than
  // their own minimum.
  s_.moves.RefillQueue(client->queue_id);
}

std::string Calling::NotStoredReply(CWlLog* log) {
  CWlCurClientMsg reply;
  reply.err = kErrNoClient;
  reply.msg = failure_reply::kNotStored;
  std::string text;
  (void)reply.to_xml(text, log);
  return text;
}
