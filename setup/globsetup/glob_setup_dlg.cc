/*
 * Shows the settings as text fields, checks what was typed and stores it in "Lib\db.ini" and the
 * database. The fields live in fields_ under their captions, which filling, hints, checks and
 * focus jumps use as keys. Start loads the file's string and the global data, fills the fields and
 * keeps their texts in shown_; without it reject would take every field for changed. accept runs
 * all its checks first, then writes the file and last the database.
 */
#include "setup/globsetup/glob_setup_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/base/program_paths.h"
#include "common/db/connection_string.h"
#include "common/records/hall_address_check.h"
#include "common/stores/config_store.h"
#include "setup/frame/dialog_helpers.h"
#include "setup/frame/setup_frame.h"
#include "setup/globsetup/connection_check.h"
#include "setup/globsetup/db_ini_file.h"

using qms::setup::ReadWholeNumber;
using qms::setup::ShowMessage;

namespace {

// Each inner vector is one row of the grid, with caption and field in neighbouring columns. The
// layout makes the group the parent of the fields, which until then belonged to the dialog.
QGroupBox* Group(const QString& title, QWidget* parent,
                 const std::vector<std::vector<std::pair<QString, QLineEdit*>>>& lines) {
  auto* group = new QGroupBox(title, parent);
  auto* grid = new QGridLayout(group);
  for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
    int c = 0;
    for (const auto& [caption, field] : lines[static_cast<size_t>(r)]) {
      grid->addWidget(new QLabel(caption, group), r, c++);
      grid->addWidget(field, r, c++);
    }
  }
  return group;
}

}  // namespace

// The caption is the key for field(), which throws on one that was not added. It must match to the
// last character: the connection field ends in an ASCII ":", the others in a full-width "：".
QLineEdit* CGlobSetupDlg::AddField(const QString& caption) {
  auto* field = new QLineEdit(this);
  field->setMinimumWidth(64);
  fields_[caption] = field;
  return field;
}

CGlobSetupDlg::CGlobSetupDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("基础设置");
  auto f = [this](const QString& caption) { return std::pair{caption, AddField(caption)}; };
  auto* source = Group("系统数据源", this, {{f("连接字符串:")}});
  field("连接字符串:")->setMinimumWidth(420);
  auto* network =
      Group("网络", this,
            {{f("播放器端口："), f("呼叫器端口："), f("管理器端口："), f("第三方端口：")},
             {f("导检器端口："), f("打印端口：")}});
  auto* basics = Group("基础数据", this,
                       {{f("号码长度："), f("名字长度："), f("警报数量："), f("数据保留天数：")}});
  auto* numbers = Group("号码规则", this, {{f("开始数字："), f("结束数字："), f("号码前缀：")}});
  auto* phones = Group("手机查看排队", this, {{f("手机访问地址：")}});
  field("手机访问地址：")->setMinimumWidth(260);
  field("手机访问地址：")->setPlaceholderText("192.168.1.10:8080");
  // Nine digits at most keep the number inside int32_t, 999999999 being below 2147483647. The
  // empty text passes too, so the field can be cleared while typing.
  field("数据保留天数：")
      ->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), this));
  auto* bottom = new QHBoxLayout;
  for (const QString& caption : {QString("机构代码："), QString("版本：")}) {
    bottom->addWidget(new QLabel(caption, this));
    bottom->addWidget(AddField(caption));
  }
  field("版本：")->setReadOnly(true);
  auto* buttons = qms::setup::OkCancelRow(this);
  // Comes after the last AddField, because it looks up every caption, those of the bottom row
  // included.
  AddHints();
  bottom->addStretch();
  bottom->addWidget(buttons);
  auto* box = new QVBoxLayout(this);
  box->addWidget(source);
  box->addWidget(network);
  box->addWidget(basics);
  box->addWidget(numbers);
  box->addWidget(phones);
  box->addLayout(bottom);
}

// A failed open does not stop the rest: ReadGlobalData then returns false, a second message
// follows, and the fields show what data_ holds, so the string can be corrected in the window.
void CGlobSetupDlg::Start() {
  // The database is the one the line's writer meant, which 确定 then writes readably.
  const std::string connection = qms::setup::ReadWrittenConnection();
  field("连接字符串:")->setText(QString::fromStdString(connection));
  if (const std::string cut =
          qms::setup::CutConnectionNotice(qms::setup::ReadRawConnection(), connection);
      !cut.empty()) {
    ShowMessage(cut);
  }
  if (!db_.IsOpen()) {
    // The copy used for opening has "%CurPath%" replaced; the field keeps the mark, so confirming
    // writes it back to the file as it was.
    const std::string substituted = qms::ReplaceAll(connection, "%CurPath%", GetProgramDir());
    if (!db_.Open(substituted)) {
      ShowMessage("数据打开失败, 请检查数据库文件是否存在连接串：" +
                  qms::db::RedactConnectionString(substituted));
    }
  }
  if (!ReadGlobalData()) ShowMessage("装载数据发生异常!");
  Fill();
  shown_ = FieldTexts();
}

std::map<QString, QString> CGlobSetupDlg::FieldTexts() const {
  std::map<QString, QString> texts;
  for (const auto& [caption, field] : fields_) texts[caption] = field->text();
  return texts;
}

// Qt also calls this for Escape and the window's close button. Texts are compared, so a value
// typed and then put back is no change and brings no question.
void CGlobSetupDlg::reject() {
  QStringList changed;
  for (const auto& [caption, text] : FieldTexts()) {
    const auto before = shown_.find(caption);
    if (before == shown_.end() || before->second != text) {
      changed << "“" + caption.chopped(1) + "”";
    }
  }
  if (!changed.isEmpty()) {
    switch (qms::setup::AskBeforeClosing(
        this, "修改还没有保存：" + changed.join("、") + "\n关闭前保存吗？")) {
      case qms::setup::CloseAnswer::kStay:
        return;
      case qms::setup::CloseAnswer::kSave:
        accept();  // closes only when everything was written
        return;
      case qms::setup::CloseAnswer::kDiscard:
        break;
    }
  }
  QDialog::reject();
}

bool CGlobSetupDlg::ReadGlobalData() {
  if (!db_.IsOpen()) return false;
  // CGlobalData reports a z_global that cannot be opened or has no row.
  if (!qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data_)) return false;
  qms::stores::NumberCounter hall;
  bool found = false;
  const CDbStatus status =
      qms::stores::ConfigStore(&db_, nullptr).ReadNumberCounter("", hall, found);
  return !status || found;
}

void CGlobSetupDlg::Fill() {
  auto number = [this](const QString& caption, int32_t value) {
    field(caption)->setText(QString::number(value));
  };
  number("播放器端口：", data_.port_play);
  number("呼叫器端口：", data_.port_viropr);
  number("管理器端口：", data_.port_eye);
  number("第三方端口：", data_.port_3pary);
  number("导检器端口：", data_.port_hard);
  number("打印端口：", data_.port_print);
  number("号码长度：", data_.number_length);
  number("名字长度：", data_.name_length);
  number("警报数量：", data_.count_alarm);
  number("数据保留天数：", data_.hold_day);
  number("开始数字：", data_.first_id);
  number("结束数字：", data_.last_id);
  field("号码前缀：")->setText(QString::fromStdString(data_.prefix));
  field("机构代码：")->setText(QString::fromStdString(data_.organ));
  field("手机访问地址：")->setText(QString::fromStdString(data_.hall_address));
  number("版本：", data_.version);
}

void CGlobSetupDlg::AddHints() {
  const std::vector<std::pair<QString, QString>> hints{
      {"连接字符串:",
       "数据库的连接串，如 Provider=SQLite;Data Source=/var/lib/nimbus-queue/queue.db；"
       "%CurPath% 代表程序目录"},
      {"播放器端口：", "qserver 给播放器（叫号屏、语音）用的 TCP 端口，1 到 65535"},
      {"呼叫器端口：", "qserver 给呼叫器（诊室的叫号终端）用的 TCP 端口，1 到 65535"},
      {"管理器端口：", "qserver 给管理台用的 TCP 端口，1 到 65535"},
      {"第三方端口：", "qserver 给外部程序（挂号、HIS）用的 TCP 端口，1 到 65535"},
      {"导检器端口：",
       "qserver 给硬件主机 devhost（串口呼叫器、LED 屏、打印机等设备）用的 TCP 端口，1 到 65535"},
      {"打印端口：", "qserver 给取号机 printterm 用的 TCP 端口，1 到 65535"},
      {"号码长度：", "号码至少几位，包括前缀：前缀 A、长度 4、第 5 号打印为 A005"},
      {"名字长度：", "客户姓名最多保留几个字符"},
      {"警报数量：", "全厅等候人数到达这个数时报警"},
      {"数据保留天数：", "历史记录保留的天数，更早的每天清理"},
      {"开始数字：", "全厅号码从这个数开始（队列自己没有设号码时使用）"},
      {"结束数字：", "全厅号码到这个数之前为止，这个数本身不发；0 表示不限"},
      {"号码前缀：", "全厅号码前的字母"},
      {"机构代码：", "本单位的代码"},
      {"手机访问地址：",
       "访客手机打开 webhall 用的主机名或 IP 地址，不是 80 端口时加“:端口”，如 "
       "192.168.1.10:8080；不写 http:// 和路径。票上的二维码指向 http://这个地址/t/票的代码；"
       "空着则票上不印二维码。服务器启动时读取"},
      {"版本：", "数据库结构的版本号（906），由 qdbinit 写入，不能修改，服务器不使用它"}};
  for (const auto& [caption, hint] : hints) field(caption)->setToolTip(hint);
}

// Typed values go into a copy, so a refused field leaves data_ as it was loaded. A check that
// fails says why and returns with the window open and nothing written.
void CGlobSetupDlg::accept() {
  CGlobalData data = data_;
  // The table supplies the member and its range for each number; its name plus the full-width
  // colon has to equal a caption of this window.
  for (const qms::records::HallNumber& n : qms::records::HallNumbers()) {
    const QString name = QString::fromUtf8(n.name.data(), static_cast<qsizetype>(n.name.size()));
    if (!ReadWholeNumber(field(name + "："), name, data.*n.member, n.min, n.max)) return;
  }
  if (const qms::Outcome numbers = qms::records::CheckLastNumber(data.first_id, data.last_id);
      !numbers) {
    ShowMessage(numbers.reason());
    field("结束数字：")->setFocus();
    return;
  }
  if (!PortsDiffer(data)) return;
  using qms::setup::ReadText;
  if (!ReadText(field("号码前缀："), "号码前缀", {}, data.prefix) ||
      !ReadText(field("机构代码："), "机构代码", {}, data.organ)) {
    return;
  }
  const std::string hall_address = field("手机访问地址：")->text().trimmed().toStdString();
  if (const qms::Outcome address = qms::records::CheckHallAddress(hall_address); !address) {
    ShowMessage(address.reason());
    field("手机访问地址：")->setFocus();
    return;
  }
  data.hall_address = hall_address;

  const std::string connection = field("连接字符串:")->text().trimmed().toStdString();
  if (const qms::Outcome usable = qms::setup::CheckConnectionToWrite(connection); !usable) {
    ShowMessage(usable.reason());
    field("连接字符串:")->setFocus();
    return;
  }
  // The first step that changes anything. Failing here leaves the database untouched too, which
  // the message relies on when it says nothing was saved.
  if (!qms::setup::WriteConnection(connection)) {
    ShowMessage("没有保存任何设置：db.ini 无法写入（" + qms::MapPath("Lib\\db.ini") +
                "），请检查该文件及其目录的写权限。");
    return;
  }
  data_ = data;
  // The new string is not opened here. With a database open, the rest goes into the one Start
  // opened; without one, the string alone is saved and the window closes.
  if (!db_.IsOpen()) {
    ShowMessage(
        "连接字符串已写入 db.ini。数据库没有打开，端口、号码规则等其余设置没有保存；"
        "请重新打开 globsetup，连上数据库后再修改它们。");
    QDialog::accept();
    return;
  }
  std::vector<std::string> failures;
  // The callback can run for several statements. Each failure is sorted by whether its statement
  // names z_global, and a line already in the list is not added again, so several g_param failures
  // with one reason read as one line.
  const CDbStatus status =
      qms::stores::ConfigStore(&db_, nullptr)
          .SaveGlobalData(data_, [&failures](const CDbStatus& s, std::string_view statement) {
            const bool numbers = statement.find("z_global") != std::string_view::npos;
            const std::string line =
                std::string(numbers ? "号码规则、长度和机构代码（z_global）"
                                    : "端口、警报数量、保留天数、手机访问地址（g_param）") +
                "：" + qms::setup::DbReason(s);
            if (std::find(failures.begin(), failures.end(), line) == failures.end()) {
              failures.push_back(line);
            }
          });
  // The file is already written at this point, so the text says so; the window stays open with the
  // typed values for another try.
  if (!status) {
    std::string text = "连接字符串已写入 db.ini，但下列设置没有写入数据库：";
    for (const std::string& line : failures) text += "\n" + line;
    ShowMessage(text);
    return;
  }
  QDialog::accept();
}

// clash receives the index of the port whose field gets the focus. If the print port is given
// 12010 while the caller port has it, the reason names both.
bool CGlobSetupDlg::PortsDiffer(const CGlobalData& data) {
  const std::vector<qms::records::NamedPort> ports = qms::records::HallPorts(data);
  size_t clash = 0;
  const qms::Outcome differ = qms::records::CheckPortClash(ports, &clash);
  if (differ) return true;
  ShowMessage(differ.reason());
  field(QString::fromStdString(ports[clash].name) + "：")->setFocus();
  return false;
}
