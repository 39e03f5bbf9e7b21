// CounterPage: the counter page's protocol on its push channel. The staff member logs in through
// it, which opens the counter's caller-terminal connection (CounterDesk), closed with the page;
// then call, recall, done, pause, transfer and logout, each a small handler in a table, are
// answered {"t":"reply","op","ok","msg"}, and what the terminal receives becomes the page's
// errors and notices. A page without any action is logged off after the idle time.
//
// Threads: the network thread; the desk's events are posted back to it.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <map>
#include <memory>
#include <string>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/steady_timer.hpp>

#include "webhall/hall/counter_desk.h"
#include "webhall/pages/channel_page.h"
#include "webhall/pages/page_channels.h"

namespace webhall {

class CounterPage : public ChannelPage, public std::enable_shared_from_this<CounterPage> {
 public:
  CounterPage(PageChannels& hall, const std::shared_ptr<WsChannel>& channel);
  ~CounterPage() override;

  void OnOpen() override;
  void OnMessage(const std::string& text) override;
  void OnClosed() override;

 private:
  using Form = std::map<std::string, std::string>;
  using Op = void (CounterPage::*)(const std::string& op, const Form& form);

  void ArmIdle();
  void Reply(const std::string& op, bool ok, const std::string& msg);
  void OnPage(const std::string& text);
  void OpPing(const std::string& op, const Form& form);
  void OpLogin(const std::string& op, const Form& form);
  void OpCall(const std::string& op, const Form& form);
  void OpRecall(const std::string& op, const Form& form);
  void OpDone(const std::string& op, const Form& form);
  void OpPause(const std::string& op, const Form& form);
  void OpTransfer(const std::string& op, const Form& form);
  void OpLogout(const std::string& op, const Form& form);
  void SendToDesk(const std::string& op, const std::string& envelope);
  void OnLogin(const DeskLogin& login, const std::string& staff, const std::string& counter);
  void OnDesk(const std::string& xml);
  void OnDeskClosed();
  void EndDesk();

  PageChannels& hall_;
  boost::asio::steady_timer idle_;
  bool closed_ = false;
  bool logging_in_ = false;
  std::string counter_;  // the counter it is logged in at
  std::shared_ptr<CounterDesk> desk_;
};

}  // namespace webhall
