// Data messages: everything the server sends back or broadcasts. Each is a root "DataContent"
// whose attribute "content" names the kind, a first child "err" (error number as text, error text
// in its attribute "msg"), then the body of the kind:
//   <DataContent content="Logout" staffer_id="1001" counter_id="W1"><err
//   msg="">0</err></DataContent>
//
// One class per kind; each states its written form in WriteBody. Records handed in (staff,
// counter, client) are only referenced and must outlive the message; records a list message
// loads itself are owned by it. Messages are short-lived values used on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/media_content.h"
#include "common/msg/print_content.h"
#include "common/xml/dom_xml.h"

class CCategory;
class CCounter;
class CQClient;
class CStaffer;
class CWlLog;

// Error numbers of data messages.
enum : uint32_t {
  kErrNotLoggedIn = 7001,    // "未登录，或者其他的设备变动"
  kErrNoAccount = 7003,      // "没有此账号 %s"
  kErrNoCounter = 7004,      // "找不到对应窗口 (窗口号码：%s)"
  kErrNoClient = 7005,       // "无客户" / "找不到对应队列"
  kErrCounterInUse = 7006,   // "此柜台已登录了, IP地址：%s"
  kErrWrongPassword = 7007,  // "密码错误"
  kErrNotStored = 7008,  // "数据库操作失败，登录未完成", "数据库写入失败，请稍后再试"
  kErrTooLarge = 7009,  // a request for more than the server answers at once
};

class CWlDataMsg {
 public:
  explicit CWlDataMsg(std::string content = "tip") : content(std::move(content)) {}
  virtual ~CWlDataMsg() = default;

  // Writes "content" and the "err" child into an existing root.
  bool ToXml(DomXml::CXmlNode root, CWlLog* log) const;
  // The whole message text (root alone, UTF-8 here; GBK on the wire). False and nothing to send
  // when the conversion fails.
  bool to_xml(std::string& out, CWlLog* log) const;

  std::string content;
  uint32_t err = 0;
  std::string msg;

 protected:
  virtual void WriteBody(DomXml::CXmlNode root, CWlLog* log) const;
  virtual const char* FailureLine() const { return "CWlDataMsg::to_xml 产生错误！"; }
};

// "message": an operator notice or other text for the terminals.
class CWlMsgDataMsg : public CWlDataMsg {
 public:
  CWlMsgDataMsg() : CWlDataMsg("message") {}
  std::string type;  // "2" for operator notices
  int64_t client_id = 0;
  std::string staffer, counter, category, str;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlMsgDataMsg::to_xml 产生异常！"; }
};

// "user_list": the logged-in staff members and controllers.
class CWlUserList : public CWlDataMsg {
 public:
  struct User {
    std::string id, name, type, ip;  // type "Staffer" or "Controller"; ip "addr:chatport"
  };
  CWlUserList() : CWlDataMsg("user_list") {}
  std::vector<User> users;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlUserList::to_xml 产生异常！"; }
};

// "chat": a chat line for the addressees.
class CWlChatMsg : public CWlDataMsg {
 public:
  CWlChatMsg() : CWlDataMsg("chat") {}
  std::string text, aim, source, source_name, type;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlChatMsg::to_xml 产生异常！"; }
};

// "media": what the players speak and show.
class CWlMediaDataMsg : public CWlDataMsg {
 public:
  explicit CWlMediaDataMsg(const CMediaContent* media) : CWlDataMsg("media"), media(media) {}
  const CMediaContent* media;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlMediaDataMsg::to_xml 产生异常！"; }
};

// "print_content": a ticket; msg names the address of the print terminal that is to print it.
class CWlPrintContentDataMsg : public CWlDataMsg {
 public:
  explicit CWlPrintContentDataMsg(const CPrintContent* print)
      : CWlDataMsg("print_content"), print(print) {}
  const CPrintContent* print;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlPrintContentDataMsg::to_xml 产生异常！"; }
};

// "Login": the reply to a login and its broadcast; "Staffer" and "Counter" when known.
class CWlLoginDataMsg : public CWlDataMsg {
 public:
  CWlLoginDataMsg(const CStaffer* staffer = nullptr, const CCounter* counter = nullptr)
      : CWlDataMsg("Login"), staffer(staffer), counter(counter) {}
  const CStaffer* staffer;
  const CCounter* counter;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlLoginDataMsg::to_xml 产生错误！"; }
};

// "Logout": who left which counter, as attributes of the root.
class CWlLogoutDataMsg : public CWlDataMsg {
 public:
  CWlLogoutDataMsg(std::string staffer_id, std::string counter_id)
      : CWlDataMsg("Logout"),
        staffer_id(std::move(staffer_id)),
        counter_id(std::move(counter_id)) {}
  std::string staffer_id, counter_id;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlLogoutDataMsg::to_xml 产生错误！"; }
};

// "cmd_failed": the answer to a command that has no reply of its own (or whose reply kind cannot
// carry a refusal) when it did nothing: the command's name as the peer sent it, as an attribute,
// and why in "err". Peers that do not know the kind ignore it, as they do every unknown kind.
class CWlCmdFailedMsg : public CWlDataMsg {
 public:
  CWlCmdFailedMsg(std::string cmd_name, uint32_t err_number, std::string text)
      : CWlDataMsg("cmd_failed"), cmd_name(std::move(cmd_name)) {
    err = err_number;
    msg = std::move(text);
  }
  std::string cmd_name;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlCmdFailedMsg::to_xml 产生错误！"; }
};

// The kinds whose body is one "client" element (when there is a client).
class CWlClientBodyMsg : public CWlDataMsg {
 public:
  const CQClient* client;

 protected:
  CWlClientBodyMsg(std::string content, const CQClient* client)
      : CWlDataMsg(std::move(content)), client(client) {}
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
};

// "CurClient": the client a counter has called.
class CWlCurClientMsg : public CWlClientBodyMsg {
 public:
  explicit CWlCurClientMsg(const CQClient* client = nullptr)
      : CWlClientBodyMsg("CurClient", client) {}

 protected:
  const char* FailureLine() const override { return "CWlCurClientMsg::to_xml 产生异常！"; }
};

// "client_update": a client was read or changed by cmd_name.
class CWlClientUpdateMsg : public CWlClientBodyMsg {
 public:
  CWlClientUpdateMsg(std::string cmd_name, const CQClient* client)
      : CWlClientBodyMsg("client_update", client), cmd_name(std::move(cmd_name)) {}
  std::string cmd_name;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlClientUpdateMsg::to_xml 产生异常！"; }
};

// "client_node_msg": a client with its visit history.
class CWlClientNodeMsg : public CWlClientBodyMsg {
 public:
  explicit CWlClientNodeMsg(const CQClient* client) : CWlClientBodyMsg("client_node_msg", client) {}

 protected:
  const char* FailureLine() const override { return "CWlClientNodeMsg::to_xml 产生错误！"; }
};

// "client_add": a client has entered a queue.
// With `with_token`, the client element carries the ticket's token as the attribute "token" (for
// consoles: a kiosk shows the ticket's code; peers that do not know the attribute ignore it).
class CWlClientAddMsg : public CWlClientBodyMsg {
 public:
  explicit CWlClientAddMsg(const CQClient* client, bool with_token = false)
      : CWlClientBodyMsg("client_add", client), with_token(with_token) {}
  bool with_token;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlClientAddMsg::to_xml 产生异常！"; }
};

// "client_transfer": a client moved from source_queue_id to target_queue_id.
class CWlClientTransferMsg : public CWlDataMsg {
 public:
  CWlClientTransferMsg(const CQClient* client, std::string target_queue_id,
                       std::string source_queue_id, int32_t pos)
      : CWlDataMsg("client_transfer"),
        client(client),
        target_queue_id(std::move(target_queue_id)),
        source_queue_id(std::move(source_queue_id)),
        pos(pos) {}
  const CQClient* client;
  std::string target_queue_id, source_queue_id;
  int32_t pos;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlClientTransferMsg::to_xml 产生异常！"; }
};

// "client_position": a client's place in its queue.
class CWlClientPositionMsg : public CWlDataMsg {
 public:
  CWlClientPositionMsg() : CWlDataMsg("client_position") {}
  std::string category_id, counter_id;
  int32_t position = 0;
  std::string client_card, client_name;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlClientPositionMsg::to_xml 产生异常！"; }
};

// "client_pass_category": a client's progress along its route.
class CWlClientPassCategoryMsg : public CWlDataMsg {
 public:
  CWlClientPassCategoryMsg() : CWlDataMsg("client_pass_category") {}
  std::string passed, all, current;
  int32_t current_pos = 0;
  std::string client_card, client_name;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlClientPassCategoryMsg::to_xml 产生异常！"; }
};

// "client_list_msg": the waiting clients of one queue.
class CWlClientListMsg : public CWlDataMsg {
 public:
  explicit CWlClientListMsg(std::string queue_id);
  ~CWlClientListMsg() override;
  std::string queue_id, name, counter;
  std::vector<std::unique_ptr<CQClient>> clients;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlClientPoolMsg::to_xml 产生错误！"; }
};

// "counter_list": every counter.
class CWlCounterListMsg : public CWlDataMsg {
 public:
  CWlCounterListMsg();
  ~CWlCounterListMsg() override;
  std::vector<std::unique_ptr<CCounter>> counters;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlCounterListMsg::to_xml 产生错误！"; }
};

// "category_msg": every queue.
class CWlCategoryMsg : public CWlDataMsg {
 public:
  CWlCategoryMsg();
  ~CWlCategoryMsg() override;
  std::vector<std::unique_ptr<CCategory>> categories;

 protected:
  void WriteBody(DomXml::CXmlNode root, CWlLog* log) const override;
  const char* FailureLine() const override { return "CWlCategoryMsg::to_xml 产生错误！"; }
};
