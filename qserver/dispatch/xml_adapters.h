// The adapters of the XML command table: each reads its envelope's fields once (cmd_data,
// P1…P4, whose meaning is the command's own) and calls the core's typed operation. The
// operation answers the sender itself; what it returns is for its own callers (tests, other
// operations), not for the envelope's sender.
#pragma once

#if defined(QMS_LAYER_NET) || defined(QMS_LAYER_CORE)
#error "the dispatch is above the core and the network service; they do not include it"
#endif

#include "common/msg/wl_cmd_msg.h"
#include "qserver/core/data_face.h"

// "Add_client": a ticket (CDataFace::IssueTicket) in the queue cmd_data for the client's number,
// name, card and state (P1…P4), printed for the sender's print terminal.
void p_add_client_request(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// Adds the examination client of an "Add_client_1" envelope: the card (cmd_data), name,
// hardware number, route and state (P1…P4); its id as CDataFace::AddExamClient gives it.
int p_add_qclient_1(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Add_client_1": p_add_qclient_1, then the ticket like "Add_client".
void p_add_client_1_request(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Call" at the counter P2: the client cmd_data, else the first of the queue P1.
void p_call(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "ReCall" at the counter P2.
void p_recall(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Transfer" of the client cmd_data to the queue P1 at the position P2.
void p_transfer_qclient(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Done" at the counter P1, else of the client P2.
void p_done(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Staffer_pause" of the counter P1 with the notice P2.
void p_staffer_pause(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Set_will_pass_queue": the client cmd_data's route to pass (P1) and passed (P2).
void p_set_will_pass_queue(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// The commands below that name a client name it by id (cmd_data), else card (P1), else hardware
// number (P2).
// "Get_pass_category": the client's route and place.
void p_get_route_state(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Get_ClientPosition": the client's place, to the hardware clients.
void p_get_client_position(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Get_ClientInfo": the client's row.
void p_get_client_info(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Set_Hard_No": the client's hardware number P4.
void p_set_hard_no(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Set_client": the client cmd_data's number, name, card and state (P1…P4).
void p_set_client(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Set_tip_content": the client cmd_data's tip P1, shown as tip number P2 or due in P3 seconds.
void p_set_tip_content(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Set_time_lock": the client cmd_data locked for P1 seconds (-1 releases it).
void p_set_time_lock(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Get_Client_Node": the client cmd_data's visit history.
void p_get_client_node(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "staffer_login": the member cmd_data with the password P1 at the counter P2, chat port P3.
void p_staffer_login(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Staffer_logoff" of the counter P2.
void p_staffer_logoff(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Staffer_resume": the gateway takes up a counter's login it holds (cmd_data the staff member,
// P2 the counter, P3 the chat port; P1 the gateway's secret, checked by the access policy).
void p_staffer_resume(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Staffer_hold": the gateway asks that the terminal's login wait cmd_data seconds (at most an
// hour) for it after the connection goes (P2 the counter; P1 the gateway's secret).
void p_staffer_hold(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Controller_login" of the controller cmd_data, chat port P3.
void p_controller_login(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Get_client_list": the waiting lists of the queues cmd_data (";"-separated).
void p_get_client_list(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Get_Counter_list", "Get_Category_msg", "Get_UserList_talk": no fields.
void p_get_counter_list(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
void p_get_category_list(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
void p_get_user_list(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
// "Chat_Text": the line cmd_data to the ids P1 (";"-separated) from P2 (name) at P3.
void p_chat(CDataFace& core, const CWlCmdMsg& msg, const PeerPtr& c);
