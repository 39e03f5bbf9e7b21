// CDataFace: calling — choosing the next client for a counter, completing the previous one first,
// and recalling.
#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"

// Picks the counter and its member from msg.P2, then a client by one of three routes: a cmd_data
// of 1 or more names the client id, otherwise a filled P1 asks GetFirstWaiting, otherwise
// ChooseNextClient decides. A named id that loads nothing ends in the no-client reply; it does not
// fall back to choosing.
int CDataFace::p_call(const CWlCmdMsg& msg, const ConnectionPtr& c) {
  LogTo(log_, "开始呼叫", 5);
  CWlCurClientMsg reply;
  std::unique_ptr<CStaffer> staffer;
  std::unique_ptr<CCounter> counter;
  std::unique_ptr<CQClient> client;
  config_reads_.GetWndMsg(msg.P2, staffer, counter);
  if (staffer == nullptr || counter == nullptr) {
    LogTo(log_, "呼叫的柜员号码错误，或者没有登录，或者没有此窗口", 2);
    reply.err = kErrNotLoggedIn;
    reply.msg = "未登录，或者其他的设备变动";
  } else {
    // Runs before the client is looked up, so this member's earlier visits end even when the call
    // then finds nobody or returns -1 below.
    OnCallBefore(*staffer, *counter, c);
    const int32_t named = qms::AtolLike(msg.cmd_data);
    if (named >= 1) {
      client = clients_.Load(named);
      if (client != nullptr && !client->cur_staffer.empty() && client->cur_staffer != staffer->id) {
        return -1;  // served by another member: left alone, nothing said
      }
    } else {
      // The row as the choice read it, in this same command.
      if (msg.P1.empty()) {
        next_client_.ChooseNextClient(staffer.get(), counter.get(), &client);
      } else {
        next_client_.GetFirstWaiting(msg.P1, &client);
      }
    }
    // A client that cannot be marked as served is not announced: another counter could call it
    // as well.
    if (client != nullptr &&
        !Logged("CDataFace::p_call", clients_.SetServedBy(client->id, staffer->id))) {
      client = nullptr;
    }
    if (client == nullptr) {
      reply.err = kErrNoClient;
      reply.msg = "无客户";
    } else {
      // The row was loaded before SetServedBy wrote the member, so the copy is brought in line by
      // hand before the announcement and reply use it.
      client->cur_staffer = staffer->id;
      AnnounceCall(counter.get(), staffer.get(), client.get());
      reply.client = client.get();
    }
  }
  // Without a connection the consoles get no copy either.
  if (c != nullptr) {
    std::string text;
    if (reply.to_xml(text, log_)) {
      out_->SendText(c, text);
      out_->SendToKind(PeerKind::kConsole, text);
    }
  }
  announcer_.SendQueueWaitCounts();
  LogTo(log_, "开始呼叫-完毕", 5);
  return 0;
}

// Exceptions stop here and p_call carries on, but FailCommand makes a running command roll back as
// a whole, including what p_call writes afterwards.
void CDataFace::OnCallBefore(const CStaffer& staffer, const CCounter&, const ConnectionPtr& c) {
  try {
    std::vector<std::unique_ptr<CQClient>> serving;
    std::string statement;
    if (!clients_.LoadEveryServedBy(staffer.id, serving, &statement)) {
      LogTo(log_, "OnCallBefore 打开数据库失败!sql:" + statement, 1);
      return;
    }
    for (auto& client : serving) {
      std::unique_ptr<CCategory> queue = config_reads_.GetCategory(client->queue_id);
      // The tip falls due tip_time seconds from now: 300 gives now plus five minutes.
      if (queue != nullptr && queue->tip_time > 0 && !queue->tip_content.empty()) {
        // Logged on failure; the visit ends all the same, without its tip.
        (void)Logged("CDataFace::OnCallBefore",
                     clients_.SetFollowUpTip(client->id, queue->tip_content,
                                             std::time(nullptr) + queue->tip_time));
      }
      moves_.CompleteVisit(*client, queue.get(), c);
    }
  } catch (const std::exception& e) {
    LogTo(log_, "CDataFace::OnCallBefore 发生异常", 1);
    LogTo(log_, std::string("  ") + e.what(), 1);
    FailCommand(e.what());
  }
}

// Repeats the announcement without marking the client again; the sender gets no reply, even when
// the lookup fails.
void CDataFace::p_recall(const CWlCmdMsg& msg, const ConnectionPtr&) {
  LogTo(log_, "重呼", 5);
  std::unique_ptr<CStaffer> staffer;
  std::unique_ptr<CCounter> counter;
  config_reads_.GetWndMsg(msg.P2, staffer, counter);
  if (staffer == nullptr || counter == nullptr) {
    LogTo(log_, "重呼的柜员号码错误，或者没有登录，或者没有此窗口", 2);
    return;
  }
  if (std::unique_ptr<CQClient> client = next_client_.GetStafferMsg(*staffer)) {
    AnnounceCall(counter.get(), staffer.get(), client.get());
  }
}

// A missing client still gets its media announced, while a missing member only skips NodeCall.
// Within a served command ListChanged merely marks the queue, and its list goes out later.
void CDataFace::AnnounceCall(const CCounter* counter, const CStaffer* staffer,
                             const CQClient* client) {
  if (counter == nullptr) return;
  announcer_.AnnounceCallMedia(counter, staffer, client);
  if (client == nullptr) return;
  ListChanged(client->queue_id);
  if (staffer != nullptr) NodeCall(client->id, client->queue_id, staffer->id, counter->id);
  moves_.RefillQueue(client->queue_id);
}
