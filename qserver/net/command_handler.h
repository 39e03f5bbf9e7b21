// CommandHandler: what the network service hands the texts and events of its peers to. The
// network service knows nothing of the queue or of the protocol's commands; the dispatch side
// implements this interface. Every call comes on the network service's command thread, one at a
// time, in arrival order.
#pragma once

#if defined(QMS_LAYER_CORE)
#error "the queue core knows its ports (qserver/core), not the network service"
#endif

#include <memory>
#include <string>

class CNetConnection;
using ConnectionPtr = std::shared_ptr<CNetConnection>;

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;

  // A received text: an envelope, or an outside program's slash text. An exception it throws is
  // logged by the network service with what it was and who sent the text.
  virtual void OnCommand(const ConnectionPtr& c, const std::string& text) = 0;
  // A player connected; it joins the broadcasts when this returns.
  virtual void OnPlayerJoined(const ConnectionPtr& c) = 0;
  // A caller terminal's connection closed, after every command it sent.
  virtual void OnCallerClosed(const ConnectionPtr& c) = 0;
};
