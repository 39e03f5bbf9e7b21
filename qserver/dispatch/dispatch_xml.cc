// The XML command table. Names are compared without regard to letter case, in table
// order; the first match runs. Unknown names are ignored without a reply.
#include <strings.h>

#include "qserver/dispatch/dispatch.h"

#include "qserver/core/data_face.h"

namespace {

using Handler = void (*)(CDataFace&, const CWlCmdMsg&, const PeerPtr&);

struct XmlCommand {
  const char* name;
  Handler run;
};

template <auto Op>
void Run(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c) {
  (core.*Op)(msg, c);
}

void Ignore(CDataFace&, const CWlCmdMsg&, const PeerPtr&) {}

constexpr XmlCommand kCommands[] = {
    {"Transfer", Run<&CDataFace::p_transfer_qclient>},
    {"Add_client", Run<&CDataFace::p_add_client_request>},
    {"Get_pass_category", Run<&CDataFace::p_get_route_state>},
    {"Add_client_1", Run<&CDataFace::p_add_client_1_request>},
    {"Call", Run<&CDataFace::p_call>},
    {"Get_ClientInfo", Run<&CDataFace::p_get_client_info>},
    {"Get_ClientPosition", Run<&CDataFace::p_get_client_position>},
    {"Set_client", Run<&CDataFace::p_set_client>},
    {"Set_Hard_No", Run<&CDataFace::p_set_hard_no>},
    {"Set_time_lock", Run<&CDataFace::p_set_time_lock>},
    {"Get_Client_Node", Run<&CDataFace::p_get_client_node>},
    {"staffer_login", Run<&CDataFace::p_staffer_login>},
    {"Staffer_logoff", Run<&CDataFace::p_staffer_logoff>},
    {"ReCall", Run<&CDataFace::p_recall>},
    {"Controller_login", Run<&CDataFace::p_controller_login>},
    {"Get_client_list", Run<&CDataFace::p_get_client_list>},
    {"Get_Counter_list", Run<&CDataFace::p_get_counter_list>},
    {"Done", Run<&CDataFace::p_done>},
    {"Staffer_pause", Run<&CDataFace::p_staffer_pause>},
    {"Set_next_queue", Ignore},
    {"Set_will_pass_queue", Run<&CDataFace::p_set_will_pass_queue>},
    {"Chat_Text", Run<&CDataFace::p_chat>},
    {"Set_tip_content", Run<&CDataFace::p_set_tip_content>},
    {"Get_Category_msg", Run<&CDataFace::p_get_category_list>},
    {"Get_UserList_talk", Run<&CDataFace::p_get_user_list>},
};

}  // namespace

bool XmlDispatch(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& connection) {
  for (const XmlCommand& command : kCommands) {
    if (strcasecmp(command.name, msg.cmd_name.c_str()) == 0) {
      command.run(core, msg, connection);
      break;
    }
  }
  return true;
}
