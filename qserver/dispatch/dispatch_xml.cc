// The XML command table. Names are compared without regard to letter case, in table
// order; the first match runs. Unknown names are ignored without a reply.
#include <strings.h>

#include "qserver/dispatch/dispatch.h"

#include "qserver/core/data_face.h"
#include "qserver/dispatch/xml_adapters.h"

namespace {

using Handler = void (*)(CDataFace&, const CWlCmdMsg&, const PeerPtr&);

// Name, handler and rule sit in one row so that the check and the run cannot drift apart. Write
// the rule in each row: one left out would still compile and become kOpen, the enum's zero value.
struct XmlCommand {
  const char* name;
  Handler run;
  AccessRule rule;  // what the command needs of its sender (AccessPolicy)
};

// Keeps "Set_next_queue" a known name: its sender still needs a client's standing, and
// IsXmlCommand gives true, but running it changes nothing.
void Ignore(CDataFace&, const CWlCmdMsg&, const PeerPtr&) {}

constexpr XmlCommand kCommands[] = {
    {"Transfer", p_transfer_qclient, AccessRule::kClient},
    {"Add_client", p_add_client_request, AccessRule::kClient},
    {"Get_pass_category", p_get_route_state, AccessRule::kClient},
    {"Add_client_1", p_add_client_1_request, AccessRule::kClient},
    {"Call", p_call, AccessRule::kCounterInP2},
    {"Get_ClientInfo", p_get_client_info, AccessRule::kClient},
    {"Get_ClientPosition", p_get_client_position, AccessRule::kClient},
    {"Set_client", p_set_client, AccessRule::kClient},
    {"Set_Hard_No", p_set_hard_no, AccessRule::kClient},
    {"Set_time_lock", p_set_time_lock, AccessRule::kClient},
    {"Get_Client_Node", p_get_client_node, AccessRule::kClient},
    {"staffer_login", p_staffer_login, AccessRule::kStaffLogin},
    {"Staffer_logoff", p_staffer_logoff, AccessRule::kCounterInP2},
    {"Staffer_resume", p_staffer_resume, AccessRule::kGatewayStaffLogin},
    {"Staffer_hold", p_staffer_hold, AccessRule::kGatewayCounterInP2},
    {"ReCall", p_recall, AccessRule::kCounterInP2},
    {"Controller_login", p_controller_login, AccessRule::kControllerLogin},
    {"Get_client_list", p_get_client_list, AccessRule::kClient},
    {"Get_Counter_list", p_get_counter_list, AccessRule::kClient},
    {"Done", p_done, AccessRule::kDone},
    {"Staffer_pause", p_staffer_pause, AccessRule::kCounterInP1},
    {"Set_next_queue", Ignore, AccessRule::kClient},
    {"Set_will_pass_queue", p_set_will_pass_queue, AccessRule::kClient},
    {"Chat_Text", p_chat, AccessRule::kChat},
    {"Set_tip_content", p_set_tip_content, AccessRule::kClient},
    {"Get_Category_msg", p_get_category_list, AccessRule::kOpen},
    {"Get_UserList_talk", p_get_user_list, AccessRule::kClient},
};

const XmlCommand* Find(std::string_view name) {
  for (const XmlCommand& command : kCommands) {
    const std::string_view own(command.name);
    // The lengths are compared first because strncasecmp stops after name.size() characters:
    // without that, "Add" would match "Add_client". The counted compare also suits a string_view,
    // which need not end in a null.
    if (own.size() == name.size() && strncasecmp(own.data(), name.data(), name.size()) == 0) {
      return &command;
    }
  }
  return nullptr;
}

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and the caller
// must not free it.
const AccessRule* XmlAccessRule(std::string_view name) {
  const XmlCommand* command = Find(name);
  return command != nullptr ? &command->rule : nullptr;
}

// Checks no access itself: OnCommand consults the policy first. OnCallerClosed comes here directly
// with a null connection, so the "Staffer_logoff" handler must accept one.
bool XmlDispatch(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& connection) {
  if (const XmlCommand* command = Find(msg.cmd_name)) command->run(core, msg, connection);
  return true;
}

bool IsXmlCommand(const std::string& name) {
  return Find(name) != nullptr;
}
