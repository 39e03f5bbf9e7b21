// The server's command tables: an envelope runs the queue core's operation of its name (compared
// without regard to letter case; unknown names are ignored without a reply), an outside program's
// slash text runs its command ("/Cmd", and "/CA" for a keypad caller it relays). Both always give
// true. Called on the command thread.
#pragma once

#if defined(QMS_LAYER_NET) || defined(QMS_LAYER_CORE)
#error "the dispatch is above the core and the network service; they do not include it"
#endif

#include <string>

#include "common/msg/wl_cmd_msg.h"
#include "qserver/core/data_face.h"
#include "qserver/dispatch/access_policy.h"

bool XmlDispatch(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& connection);
// What the XML command of that name needs of its sender; null for a name of no command.
const AccessRule* XmlAccessRule(std::string_view name);
// True when an envelope of that name runs a command (letter case ignored).
bool IsXmlCommand(const std::string& name);
bool SlashDispatch(CDataFace& core, const std::string& text, const PeerPtr& connection);
