// CDataFace: the XML command table. Names are compared without regard to letter case, in table
// order; the first match runs. Unknown names are ignored without a reply.
#include <strings.h>

#include "qserver/data_face.h"

namespace {

using Handler = void (*)(CDataFace&, const CWlCmdMsg&, const ConnectionPtr&);

// Pairs a command name with the plain function that runs it.
struct XmlCommand {
  const char* name;
  Handler run;
};

// Adapts a CDataFace member function to the Handler signature, with the member fixed at compile
// time, so a new row needs no wrapper of its own.
template <auto Op>
void Run(CDataFace& core, const CWlCmdMsg& msg, const ConnectionPtr& c) {
  (core.*Op)(msg, c);
}

void Ignore(CDataFace&, const CWlCmdMsg&, const ConnectionPtr&) {}

// A name without a row here, such as "Call", runs nothing.
constexpr XmlCommand kCommands[] = {
    {"Get_ClientInfo", Run<&CDataFace::p_get_client_info>},
    {"Set_client", Run<&CDataFace::p_set_client>},
    {"Set_Hard_No", Run<&CDataFace::p_set_hard_no>},
    {"Get_Client_Node", Run<&CDataFace::p_get_client_node>},
    {"staffer_login", Run<&CDataFace::p_staffer_login>},
    {"Staffer_logoff", Run<&CDataFace::p_staffer_logoff>},
    {"Controller_login", Run<&CDataFace::p_controller_login>},
    {"Get_client_list", Run<&CDataFace::p_get_client_list>},
    {"Get_Counter_list", Run<&CDataFace::p_get_counter_list>},
    {"Set_next_queue", Ignore},
    {"Chat_Text", Run<&CDataFace::p_chat>},
    {"Get_Category_msg", Run<&CDataFace::p_get_category_list>},
    {"Get_UserList_talk", Run<&CDataFace::p_get_user_list>},
};

}  // namespace

// At most one row runs per message, because the loop stops at the first match. For example
// "STAFFER_LOGIN" passes four rows and runs p_staffer_login from the fifth; the connection goes to
// the operation unchanged.
bool CDataFace::XmlDispatch(const CWlCmdMsg& msg, const ConnectionPtr& connection) {
  for (const XmlCommand& command : kCommands) {
    if (strcasecmp(command.name, msg.cmd_name.c_str()) == 0) {
      command.run(*this, msg, connection);
      break;
    }
  }
  return true;
}
