// CounterLogins: staff logins at counters, controller logins at consoles, the logoff, the pause.
#include "qserver/core/counter_logins.h"

#include "common/base/slash_writer.h"
#include "common/base/wl_log.h"
#include "common/db/password.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/guarded_step.h"
#include "qserver/core/logged_status.h"

namespace {

// Login texts keep their values escaped, so no value can add a field of its own.
std::string OperatorLoginText(const CStaffer& staffer, const CCounter& counter,
                              std::string_view chat_port) {
  qms::SlashWriter text("/Data", "Login");
  text.Field("/Type", "Operator").Field("/Staffer", staffer.id).Field("/Name", staffer.name);
  text.Field("/Counter", counter.id).Field("/ChatPort", chat_port);
  std::string queues;
  for (const CAttachCategory& q : counter.attach.entries) queues += q.id + ";";
  return text.Field("/Categorys", queues).Take();
}

std::string ControllerLoginText(std::string_view controller, std::string_view chat_port) {
  return qms::SlashWriter("/Data", "Login")
      .Field("/Type", "Controller")
      .Field("/Controller", controller)
      .Field("/ChatPort", chat_port)
      .Take();
}

}  // namespace

bool CounterLogins::PasswordMatches(const CStaffer& staffer, std::string_view given) const {
  const std::string& stored = staffer.password;
  // The keypad's device word is checked like a password against a hash, but an older plain value
  // must equal it exactly.
  return stored.empty() || qms::db::VerifyPassword(stored, given) ||
         qms::db::VerifyPassword(stored, s_.global.device_word, /*plain_exact_case=*/true);
}

bool CounterLogins::StafferLogin(const Login& login, const PeerPtr& c) {
  LogTo(log_, "柜员登录", 5);
  bool accepted = false;
  const bool ran = GuardedStep(log_, s_.command, "CDataFace::p_staffer_login 发生异常！", [&] {
    std::unique_ptr<CStaffer> staffer;
    std::unique_ptr<CCounter> counter;
    CWlLoginDataMsg reply;
    if (PeerPtr holder = s_.peers.FindCallerByCounter(login.counter_id)) {
      reply.err = kErrCounterInUse;
      reply.msg = "此柜台已登录了, IP地址：" + holder->address();
    } else if (!(counter = s_.config_reads.GetCounter(login.counter_id))) {
      reply.err = kErrNoCounter;
      reply.msg = "找不到对应窗口 (窗口号码：" + login.counter_id + ")";
    } else if (!(staffer = s_.config_reads.GetStaffer(login.staffer_id))) {
      reply.err = kErrNoAccount;
      reply.msg = "没有此账号 " + login.staffer_id;
    } else if (login.resume && counter->cur_staffer != staffer->id) {
      reply.err = kErrNotLoggedIn;
      reply.msg = "窗口 " + counter->id + " 没有保留 " + staffer->id + " 的登录";
    } else if (!login.resume && !PasswordMatches(*staffer, login.password)) {
      reply.err = kErrWrongPassword;
      reply.msg = "密码错误";
    } else {
      accepted = true;
      reply.staffer = staffer.get();
      reply.counter = counter.get();
      // A failure undoes the whole login (RunCommand).
      (void)LoggedStatus(log_, "CDataFace::p_staffer_login",
                         s_.config.SetCounterStaffer(counter->id, staffer->id));
      s_.config_reads.CountersChanged();
      // Queues the new member serves may be short of clients: let them draw from their feeders.
      for (const auto* list : {&staffer->attach.entries, &counter->attach.entries}) {
        for (const CAttachCategory& e : *list) follow_ups_.refill_queue(e.id);
      }
      if (c != nullptr) {
        // The terminal holds the counter only once the login is stored.
        s_.command.AfterCommit([c, text = OperatorLoginText(*staffer, *counter, login.chat_port),
                                counter_id = counter->id] {
          c->SetLoginText(text);
          c->session().LoggedInAt(counter_id);
        });
        if (!SendCategoryList(c)) {
          LogTo(log_, "CDataFace::p_staffer_login数据库sql出错：select * from category_msg", 1);
        }
      }
    }
    std::string text;
    if (!reply.to_xml(text, log_)) {
      LogTo(log_, "CDataFace::p_staffer_login 函数里面的 msg.to_xml 产生错误", 1);
    } else {
      out_.SendText(c, text);
      out_.SendToKind(PeerKind::kPlayer, text);
      out_.SendToKind(PeerKind::kConsole, text);
    }
    if (accepted && login.resume) SendServedClient(*staffer, c);
  });
  LogTo(log_, "柜员登录-完毕", 5);
  return ran && accepted;
}

bool CounterLogins::StafferLogoff(std::string_view counter_id, const PeerPtr& c) {
  LogTo(log_, "柜员注销", 5);
  bool logged_in = false;
  // A logoff that failed says so, as every other command does.
  GuardedStep(log_, s_.command, "CDataFace::p_staffer_logoff 发生异常", [&] {
    std::unique_ptr<CStaffer> staffer;
    std::unique_ptr<CCounter> counter;
    s_.config_reads.GetWndMsg(counter_id, staffer, counter);
    if (staffer != nullptr && counter != nullptr) {
      logged_in = true;
      follow_ups_.complete_served(*staffer, *counter, c);
      std::string text;
      if (CWlLogoutDataMsg(staffer->id, counter->id).to_xml(text, log_)) {
        out_.SendToKind(PeerKind::kConsole, text);
        out_.SendToKind(PeerKind::kPlayer, text);
      }
    }
    // A failure undoes the whole logoff (RunCommand).
    (void)LoggedStatus(log_, "CDataFace::p_staffer_logoff",
                       s_.config.ClearCounterStaffer(counter_id));
    s_.config_reads.CountersChanged();
    if (c != nullptr) {
      s_.command.AfterCommit([c, counter = std::string(counter_id)] {
        c->SetLoginText({});
        c->session().LoggedOffAt(counter);
        c->session().HoldFor(std::chrono::seconds(0));  // a logoff is final
      });
    }
  });
  return logged_in;
}

void CounterLogins::SendServedClient(const CStaffer& staffer, const PeerPtr& c) {
  int32_t id = -1;
  if (c == nullptr || !s_.clients.FindServedBy(staffer.id, &id) || id <= 0) return;
  std::unique_ptr<CQClient> client = s_.clients.Load(id);
  if (client == nullptr) return;
  std::string text;
  if (CWlCurClientMsg(client.get()).to_xml(text, log_)) out_.SendText(c, text);
}

std::string CounterLogins::NotStoredReply(CWlLog* log) {
  CWlLoginDataMsg reply;
  reply.err = kErrNotStored;
  reply.msg = "数据库操作失败，登录未完成";
  std::string text;
  (void)reply.to_xml(text, log);
  return text;
}

bool CounterLogins::SendCategoryList(const PeerPtr& c) {
  CWlCategoryMsg list;
  bool complete = true;
  if (!s_.config.LoadQueues(list.categories, &complete)) return false;
  // The list goes out with the queues before a row that could not be read.
  if (!complete) LogTo(log_, "CWlCategoryMsg::load (record) 发生异常", 1);
  std::string text;
  if (list.to_xml(text, log_)) out_.SendText(c, text);
  return true;
}

void CounterLogins::ControllerLogin(std::string_view controller_id, std::string_view chat_port,
                                    const PeerPtr& c) {
  LogTo(log_, "管理员登录", 5);
  GuardedStep(log_, s_.command, "CDataFace::p_controller_login 发生异常！", [&] {
    if (!SendCategoryList(c)) {
      LogTo(log_, "CDataFace::p_controller_login数据库sql出错：select * from category_msg", 1);
    } else if (c != nullptr) {
      s_.command.AfterCommit([c, text = ControllerLoginText(controller_id, chat_port)] {
        c->SetLoginText(text);
        c->session().ControllerLoggedIn();
      });
    }
  });
  LogTo(log_, "管理员登录-完毕", 5);
}

void CounterLogins::SendLoginsToPlayer(const PeerPtr& player) {
  std::vector<std::unique_ptr<CCounter>> counters;
  if (!s_.config.LoadCounters(counters)) return;
  for (const std::unique_ptr<CCounter>& counter : counters) {
    if (counter->cur_staffer.empty()) continue;
    std::unique_ptr<CStaffer> staffer = s_.config_reads.GetStaffer(counter->cur_staffer);
    if (staffer == nullptr) continue;
    std::string text;
    if (CWlLoginDataMsg(staffer.get(), counter.get()).to_xml(text, log_)) {
      out_.SendText(player, text);
    }
  }
}

std::pair<std::string, int> CounterLogins::GetCounterCurWorking(std::string_view counter_id) {
  std::pair<std::string, int> result{{}, -1};
  GuardedStep(log_, s_.command, "CDataFace::GetCounterCurWorking 发生异常", [&] {
    std::unique_ptr<CCounter> counter = s_.config_reads.GetCounter(counter_id);
    if (counter == nullptr) return;
    result.first = counter->cur_staffer;
    int32_t id = -1;
    if (!result.first.empty() && s_.clients.FindServedBy(result.first, &id)) result.second = id;
  });
  return result;
}

bool CounterLogins::StafferPause(std::string_view counter_id, std::string_view notice) {
  std::unique_ptr<CCounter> counter = s_.config_reads.GetCounter(counter_id);
  if (counter == nullptr) return false;
  std::unique_ptr<CStaffer> staffer;
  const std::string working = GetCounterCurWorking(counter_id).first;
  if (!working.empty()) staffer = s_.config_reads.GetStaffer(working);

  auto holds = [](const CTextContent& slice, std::string_view key) {
    if (slice.address.find(key) != std::string::npos) return true;
    for (const CTextItem& item : slice.items) {
      if (item.text.find(key) != std::string::npos) return true;
    }
    return false;
  };
  CMediaContent pause;
  pause.media_id = counter->media.media_id;
  for (const CTextContent& slice : counter->media.shows) {
    if (holds(slice, "%ClientName%") || holds(slice, "%ClientId%")) {
      CTextContent shown;
      shown.address = slice.address;
      shown.items.push_back({std::string(notice), 0});
      pause.shows.push_back(std::move(shown));
    } else if (holds(slice, "%StafferMsg%")) {
      const std::string dept = staffer != nullptr && !staffer->dept.empty()
                                   ? staffer->dept
                                   : "请安静等候就诊,听到呼叫后进入诊室,谢谢！";
      CMediaContent one;
      one.shows.push_back(slice);
      one.ReplaceText("%StafferMsg%", dept);
      pause.shows.push_back(std::move(one.shows.front()));
    }
  }
  std::string text;
  if (CWlMediaDataMsg(&pause).to_xml(text, log_)) out_.SendToKind(PeerKind::kPlayer, text);
  LogTo(log_, "暂停", 5);
  return true;
}
