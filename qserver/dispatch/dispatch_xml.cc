// The XML command table. Names are compared without regard to letter case, in table
// order; the first match runs. Unknown names are ignored without a reply.
#include <strings.h>

#include "qserver/dispatch/dispatch.h"

#include "qserver/core/data_face.h"
#include "qserver/dispatch/xml_adapters.h"

namespace {

using Handler = void (*)(CDataFace&, const CWlCmdMsg&, const PeerPtr&);

struct XmlCommand {
  const char* name;
  Handler run;
};

void Ignore(CDataFace&, const CWlCmdMsg&, const PeerPtr&) {}

constexpr XmlCommand kCommands[] = {
    {"Transfer", p_transfer_qclient},
    {"Add_client", p_add_client_request},
    {"Get_pass_category", p_get_route_state},
    {"Add_client_1", p_add_client_1_request},
    {"Call", p_call},
    {"Get_ClientInfo", p_get_client_info},
    {"Get_ClientPosition", p_get_client_position},
    {"Set_client", p_set_client},
    {"Set_Hard_No", p_set_hard_no},
    {"Set_time_lock", p_set_time_lock},
    {"Get_Client_Node", p_get_client_node},
    {"staffer_login", p_staffer_login},
    {"Staffer_logoff", p_staffer_logoff},
    {"ReCall", p_recall},
    {"Controller_login", p_controller_login},
    {"Get_client_list", p_get_client_list},
    {"Get_Counter_list", p_get_counter_list},
    {"Done", p_done},
    {"Staffer_pause", p_staffer_pause},
    {"Set_next_queue", Ignore},
    {"Set_will_pass_queue", p_set_will_pass_queue},
    {"Chat_Text", p_chat},
    {"Set_tip_content", p_set_tip_content},
    {"Get_Category_msg", p_get_category_list},
    {"Get_UserList_talk", p_get_user_list},
};

const XmlCommand* Find(const std::string& name) {
  for (const XmlCommand& command : kCommands) {
    if (strcasecmp(command.name, name.c_str()) == 0) return &command;
  }
  return nullptr;
}

}  // namespace

bool XmlDispatch(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& connection) {
  if (const XmlCommand* command = Find(msg.cmd_name)) command->run(core, msg, connection);
  return true;
}

bool IsXmlCommand(const std::string& name) {
  return Find(name) != nullptr;
}
