/*
 * Turns a kind of peer into its data: InfoOf picks a row of fixed texts from a static table, while
 * PortOf reads the port out of the global data it is given at each call.
 */
#include "qserver/net/peer_kind.h"

#include "common/records/global_data.h"

const PeerKindInfo& InfoOf(PeerKind kind) {
  static constexpr std::string_view kOtherSocketError =
      "CNetFace::StartSrv 外部socket 建立失败，端口：";
  static constexpr std::string_view kVcDone = "CNetFace::OnVCData 完成操作";
  // The rows are found by the number of the PeerKind value, so their order must follow the enum.
  // The fields are filled by position: an empty string holds the place of a text the kind does not
  // have.
  static const PeerKindInfo kInfo[] = {
      {"console", "consoles", "port_eye", "接收到客户端的连接请求：", "开始发送数据到管理端",
       "结束发送数据到管理端", "", "CNetFace::StartSrv 建立Socket(", ")失败！",
       "Socket(eye) Listen Failed", "CNetFace::OnEyeData 完成操作", "CNetFace::OnEyeData 发生异常"},
      {"caller", "caller terminals", "port_viropr", "客户成功连接，IP：", "开始发送数据到呼叫器",
       "结束发送数据到呼叫器", "CNetFace::OnVCClose 发生异常！",
       "CNetFace::StartSrv 呼叫器 socket 建立失败,端口号：", "",
       "CNetFace::StartSrv 呼叫器 Listen 函数失败!", kVcDone, ""},
      {"player", "players", "port_play", "接收到播放器的连接请求：", "开始发送数据到播放器",
       "结束发送数据到播放器", "", "CNetFace::StartSrv 播放器 socket 建立失败,端口号：", "",
       "CNetFace::StartSrv 播放器 Listen 函数失败!", kVcDone, ""},
      {"outside", "outside programs", "port_3pary", "外部客户成功连接，IP：",
       "开始发送数据到外部程序", "结束发送数据到外部程序", "CNetFace::OnExtClose 发生异常！",
       kOtherSocketError, "", "", "CNetFace::OnExtData 完成操作", "CNetFace::OnExtData 发成异常"},
      {"printer", "print terminals", "port_print", "外部打印机程序成功连接，IP：",
       "开始发送打印数据", "结束发送打印数据", "CNetFace::OnPrintClose 发生异常！",
       kOtherSocketError, "", "", kVcDone, ""},
      {"hardware", "hardware clients", "port_hard", "接收到硬件客户端的连接请求：",
       "开始发送数据到硬件", "结束发送数据到硬件", "", kOtherSocketError, "", "", kVcDone, ""},
  };
  // The table is static, so the reference stays valid after the return.
  return kInfo[static_cast<int>(kind)];
}

int32_t PortOf(PeerKind kind, const CGlobalData& g) {
  switch (kind) {
    case PeerKind::kConsole:
      return g.port_eye;
    case PeerKind::kCaller:
      return g.port_viropr;
    case PeerKind::kPlayer:
      return g.port_play;
    case PeerKind::kOutside:
      return g.port_3pary;
    case PeerKind::kPrinter:
      return g.port_print;
    case PeerKind::kHardware:
      return g.port_hard;
  }
  // Reached only by a value that is none of the six kinds. The switch has no default, so a
  // compiler that checks enum switches can point out a kind added without a port.
  return 0;
}
