/*
 * Turns the positional fields of an envelope into calls on the queue core; the command table picks
 * the function by the envelope's name. What cmd_data and P1 to P4 mean differs from command to
 * command, and numbers among them are read with qms::AtolLike. Access is decided before these
 * functions run, from the same fields, so moving a counter to another field here means changing
 * the command's rule in the table as well.
 */
#include "qserver/dispatch/xml_adapters.h"

#include <algorithm>
#include <chrono>

#include "common/base/param_string.h"
#include "common/base/wl_log.h"

namespace {

// Gathers the ways an envelope can name a client: id in cmd_data, card in P1, hard number in P2.
// An empty cmd_data leaves the id at ClientRef's default instead of a parsed number.
ClientRef ClientNamed(const CWlCmdMsg& msg) {
  ClientRef ref;
  if (!msg.cmd_data.empty()) ref.id = qms::AtolLike(msg.cmd_data);
  ref.card = msg.P1;
  ref.hard_no = msg.P2;
  return ref;
}

}  // namespace

void p_add_client_request(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  CQClient client;
  client.number = msg.P1;
  client.name = msg.P2;
  client.card = msg.P3;
  client.state = qms::AtolLike(msg.P4);
  if (!core.IssueTicket(msg.cmd_data, std::move(client), c)) {
    // No such queue (a refused write undoes the command, and its sender hears of that instead).
    core.Refuse(c, msg.cmd_name, kErrNoClient, "找不到对应队列");
  }
}

// Here cmd_data is the card, not a queue as in p_add_client_request, and P3 is the route.
int p_add_qclient_1(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr&) {
  return core.AddExamClient({.card = msg.cmd_data,
                             .name = msg.P1,
                             .hard_no = msg.P2,
                             .route = msg.P3,
                             .flags = qms::AtolLike(msg.P4)});
}

void p_add_client_1_request(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  // The add runs first, and its result goes to PrintTicket as it is, with no check between.
  core.PrintTicket(p_add_qclient_1(core, msg, c), c);
}

// The counter is P2, the field its kCounterInP2 rule has checked.
void p_call(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  (void)core.Call(msg.P2, msg.P1, qms::AtolLike(msg.cmd_data), c);
}

void p_recall(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr&) {
  (void)core.Recall(msg.P2);
}

// Passes cmd_data twice, as the parsed id and as the text the sender wrote.
void p_transfer_qclient(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  (void)core.Transfer(qms::AtolLike(msg.cmd_data), msg.P1, qms::AtolLike(msg.P2), c, msg.cmd_data);
}

// P1 wins: with P1 "W1" and P2 "7" the visit at the counter ends and the 7 is ignored, the same
// order as the kDone rule. With both empty only the two log lines are written.
void p_done(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  LogTo(core.log(), "完成", 5);
  if (!msg.P1.empty()) {
    (void)core.FinishAtCounter(msg.P1, c);
  } else if (!msg.P2.empty()) {
    (void)core.FinishVisit(qms::AtolLike(msg.P2), c);
  }
  LogTo(core.log(), "完成-完毕", 5);
}

void p_staffer_pause(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr&) {
  (void)core.Pause(msg.P1, msg.P2);
}

void p_set_will_pass_queue(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr&) {
  (void)core.SetRoute(qms::AtolLike(msg.cmd_data), msg.P1, msg.P2);
}

void p_get_route_state(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  (void)core.SendRouteState(ClientNamed(msg), c);
}

void p_get_client_position(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr&) {
  (void)core.SendClientPosition(ClientNamed(msg));
}

void p_get_client_info(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  (void)core.SendClientInfo(ClientNamed(msg), c);
}

// The new number comes in P4, because P1 and P2 already serve to find the client.
void p_set_hard_no(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  (void)core.SetHardNo(ClientNamed(msg), msg.P4, c);
}

void p_set_client(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr&) {
  (void)core.ChangeClient(qms::AtolLike(msg.cmd_data), msg.P1, msg.P2, msg.P3,
                          qms::AtolLike(msg.P4));
}

void p_set_tip_content(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr&) {
  CDataFace::Tip tip;
  tip.text = msg.P1;
  // An empty field keeps the Tip's default, which is not the same as sending "0".
  if (!msg.P2.empty()) tip.index = qms::AtolLike(msg.P2);
  if (!msg.P3.empty()) tip.delay_s = qms::AtolLike(msg.P3);
  (void)core.SetTip(qms::AtolLike(msg.cmd_data), tip);
}

void p_set_time_lock(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr&) {
  (void)core.SetTimeLock(qms::AtolLike(msg.cmd_data), qms::AtolLike(msg.P1));
}

void p_get_client_node(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  core.SendClientNodes(qms::AtolLike(msg.cmd_data), c);
}

void p_staffer_login(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  (void)core.StafferLogin(
      {.staffer_id = msg.cmd_data, .password = msg.P1, .counter_id = msg.P2, .chat_port = msg.P3},
      c);
}

void p_staffer_logoff(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  (void)core.StafferLogoff(msg.P2, c);
}

// P1 holds the gateway's secret here, not a password. The policy has dealt with it, so it is not
// handed to the core.
void p_staffer_resume(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  (void)core.StafferLogin({.staffer_id = msg.cmd_data,
                           .password = {},
                           .counter_id = msg.P2,
                           .chat_port = msg.P3,
                           .resume = true},
                          c);
}

void p_staffer_hold(CDataFace&, const CWlCmdMsg& msg, const PeerPtr& c) {
  constexpr int32_t kLongestHold = 3600;
  // Keeps the hold between 0 and 3600 seconds: "7200" becomes 3600 and "-5" becomes 0.
  const int32_t seconds = std::clamp<int32_t>(qms::AtolLike(msg.cmd_data), 0, kLongestHold);
  if (c != nullptr) c->session().HoldFor(std::chrono::seconds(seconds));
}

// P1, the key or secret, is not passed on; OnCommand has already noted in the session whether it
// was the gateway's secret.
void p_controller_login(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  core.ControllerLogin(msg.cmd_data, msg.P3, c);
}

void p_get_client_list(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  std::vector<std::string> queue_ids;
  // The queue ids come in one field, parted by semicolons: "A;B" asks for two queues.
  SplitText(msg.cmd_data, ";", false, queue_ids);
  core.SendClientLists(queue_ids, c);
}

void p_get_counter_list(CDataFace& core, const CWlCmdMsg&, const PeerPtr& c) {
  core.SendCounterList(c);
}

void p_get_category_list(CDataFace& core, const CWlCmdMsg&, const PeerPtr& c) {
  core.SendCategoryList(c);
}

void p_get_user_list(CDataFace& core, const CWlCmdMsg&, const PeerPtr& c) {
  (void)core.SendUserList(c);
}

void p_chat(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  CWlChatMsg chat;
  chat.text = msg.cmd_data;
  chat.aim = msg.P1;
  chat.source_name = msg.P2;
  // The sender id is copied from the envelope; it is the kChat rule that ties it to the
  // connection's own login.
  chat.source = msg.P3;
  core.Chat(chat, c);
}
