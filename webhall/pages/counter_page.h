// CounterPage: the counter page's protocol on its push channel. The staff member logs in through
// it, which opens a CounterSession holding the counter's caller-terminal connection; the session
// outlives the page for a grace period, and a page of the same browser takes it up again with its
// token ("resume"). Then call, recall, done, pause, transfer and logout, each a small handler in
// a table and each with an id, are answered {"t":"reply","op","id","ok","msg"} (a command whose id
// was seen is not run again; a call is answered once the server has answered it), and what the
// terminal receives becomes the page's errors and notices. A page without any action for the idle
// time is logged off.
//
// Threads: the network thread; the session's events come on it too.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <map>
#include <memory>
#include <string>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/steady_timer.hpp>

#include "webhall/hall/counter_desk.h"
#include "webhall/pages/channel_page.h"
#include "webhall/pages/counter_session.h"
#include "webhall/pages/page_channels.h"

namespace webhall {

class CounterPage : public ChannelPage,
                    public CounterSessionPage,
                    public std::enable_shared_from_this<CounterPage> {
 public:
  CounterPage(PageChannels& hall, const std::shared_ptr<WsChannel>& channel);
  ~CounterPage() override;

  void OnOpen() override;
  void OnMessage(const std::string& text) override;
  void OnClosed() override;

  // From the session.
  void OnSessionLogin(const DeskLogin& login) override;
  void OnSessionMessage(const std::string& xml) override;
  void OnSessionReply(const std::string& reply) override;
  void OnSessionEnded(const std::string& why) override;

 private:
  using Form = std::map<std::string, std::string>;
  using Op = void (CounterPage::*)(const std::string& op, const Form& form);

  void ArmIdle();
  void Reply(const std::string& op, bool ok, const std::string& msg);
  void OnPage(const std::string& text);
  void OpPing(const std::string& op, const Form& form);
  void OpLogin(const std::string& op, const Form& form);
  void OpResume(const std::string& op, const Form& form);
  // Takes up a login this gateway held before its restart (the server still holds it).
  void Revive(const std::string& op, const std::string& token);
  void OpCall(const std::string& op, const Form& form);
  void OpRecall(const std::string& op, const Form& form);
  void OpDone(const std::string& op, const Form& form);
  void OpPause(const std::string& op, const Form& form);
  void OpTransfer(const std::string& op, const Form& form);
  void OpLogout(const std::string& op, const Form& form);
  // Sends the envelope; answered at once, or (`await`) when the server answers.
  void SendToDesk(const std::string& op, const std::string& envelope, bool await = false);
  // The page shows the session's counter: logged in, and hearing of its counter and queues.
  void Show(const DeskLogin& login, bool resumed);
  // Why the staff member may not log in here: logged in at another counter.
  std::string ElsewhereReason(const std::string& staff, const std::string& counter);

  PageChannels& hall_;
  boost::asio::steady_timer idle_;
  bool closed_ = false;
  std::string id_;                           // the id of the command being handled
  bool reviving_ = false;                    // a revival waits for the server's answer
  bool awaiting_served_ = false;             // and then perhaps its visitor being served
  std::shared_ptr<CounterSession> session_;  // logging in or logged in
};

}  // namespace webhall
