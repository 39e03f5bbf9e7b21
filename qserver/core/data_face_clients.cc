// CDataFace: the commands that read or change one client directly.
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"
#include "qserver/core/guarded_step.h"

// The first reference supplied decides alone, in the order id, card, hard_no. An id of 7 that
// matches nothing gives null even if a card is filled in as well.
std::unique_ptr<CQClient> CDataFace::FindClient(const ClientRef& ref) {
  if (ref.id.has_value()) return clients_.Load(*ref.id);
  if (!ref.card.empty()) return clients_.LoadByCard(ref.card);
  if (!ref.hard_no.empty()) return clients_.LoadByHardNo(ref.hard_no);
  return nullptr;
}

// Loads the client again by id, so callers and consoles receive the row as the database holds it,
// not a caller's edited copy. A client that no longer exists sends nothing.
void CDataFace::OnClientUpdate(int client_id, std::string_view cause) {
  GuardedStep(log_, *this, "CDataFace::OnClientUpdate 发生异常", [&] {
    std::unique_ptr<CQClient> client = clients_.Load(client_id);
    if (client == nullptr) return;
    std::string text;
    if (!CWlClientUpdateMsg(std::string(cause), client.get()).to_xml(text, log_)) return;
    out_.SendToKind(PeerKind::kCaller, text);
    out_.SendToKind(PeerKind::kConsole, text);
  });
}

// The result tells whether the client was found for a given connection; it stays true when the
// message could not be built and nothing was sent.
bool CDataFace::SendClientInfo(const ClientRef& ref, const PeerPtr& c) {
  if (c == nullptr) return false;
  std::unique_ptr<CQClient> client = FindClient(ref);
  if (client == nullptr) return false;
  std::string text;
  if (CWlClientUpdateMsg("Get_ClientInfo", client.get()).to_xml(text, log_)) {
    out_.SendText(c, text);
  }
  return true;
}

// Replaces all four fields together, so a caller changing one must pass the current values of the
// others; an empty name clears the stored one.
qms::Result<int> CDataFace::ChangeClient(int32_t id, std::string_view number, std::string_view name,
                                         std::string_view card, int32_t state) {
  std::unique_ptr<CQClient> client = clients_.Load(id);
  if (client == nullptr) return qms::Outcome::Fail(kNoSuchClient);
  client->number = number;
  client->name = name;
  client->card = card;
  client->state = state;
  if (const CDbStatus s = clients_.SetIdentity(client->id, client->number, client->name,
                                               client->card, client->state);
      !s) {
    LogTo(log_, "CDataFace::p_set_client " + s.message(), 1);
  }
  OnClientUpdate(client->id, "Set_client");
  return client->id;
}

// Without a connection nothing is looked up or written.
bool CDataFace::SetHardNo(const ClientRef& ref, std::string_view hard_no, const PeerPtr& c) {
  if (c == nullptr) return false;
  std::unique_ptr<CQClient> client = FindClient(ref);
  if (client == nullptr) return false;
  // The message below is built from this object, without a second read as in OnClientUpdate, so
  // the new value must be set here first.
  client->hard_no = hard_no;
  if (const CDbStatus s = clients_.SetHardNo(client->id, client->hard_no); !s) {
    LogTo(log_, "CDataFace::p_set_hard_no " + s.message(), 1);
  }
  std::string text;
  if (CWlClientUpdateMsg("Set_Hard_No", client.get()).to_xml(text, log_)) {
    out_.SendToKind(PeerKind::kCaller, text);
    out_.SendToKind(PeerKind::kConsole, text);
    out_.SendText(c, text);
  }
  return true;
}
