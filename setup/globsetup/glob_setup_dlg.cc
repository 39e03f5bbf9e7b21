#include "setup/globsetup/glob_setup_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "common/base/program_paths.h"
#include "common/stores/config_store.h"
#include "setup/frame/setup_frame.h"
#include "setup/globsetup/db_ini_file.h"

using qms::setup::ReadWholeNumber;
using qms::setup::ShowMessage;

namespace {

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

std::string CGlobSetupDlg::ErrorText(bool recordset, int code, std::string_view meaning,
                                     std::string_view source, std::string_view description) {
  char number[16];
  std::snprintf(number, sizeof number, "%08lx",
                static_cast<unsigned long>(static_cast<uint32_t>(code)));
  return std::string(recordset ? "ADO Recordset Error" : "ADO DataBase Error") +
         "\n\tCode = " + number + "\n\tCode meaning = " + std::string(meaning) +
         "\n\tSource = " + std::string(source) + "\n\tDescription = " + std::string(description) +
         "\n";
}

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
  field("数据保留天数：")
      ->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), this));
  auto* bottom = new QHBoxLayout;
  for (const QString& caption : {QString("机构代码："), QString("版本：")}) {
    bottom->addWidget(new QLabel(caption, this));
    bottom->addWidget(AddField(caption));
  }
  field("版本：")->setReadOnly(true);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("确定", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("取消", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  bottom->addStretch();
  bottom->addWidget(buttons);
  auto* box = new QVBoxLayout(this);
  box->addWidget(source);
  box->addWidget(network);
  box->addWidget(basics);
  box->addWidget(numbers);
  box->addLayout(bottom);
}

void CGlobSetupDlg::Start() {
  const std::string connection = qms::setup::ReadRawConnection();
  field("连接字符串:")->setText(QString::fromStdString(connection));
  if (!db_.IsOpen()) {
    const std::string substituted = qms::ReplaceAll(connection, "%CurPath%", GetProgramDir());
    if (!db_.Open(substituted)) {
      ShowMessage("数据打开失败, 请检查数据库文件是否存在连接串：" + substituted);
    }
  }
  if (!ReadGlobalData()) ShowMessage("装载数据发生异常!");
  Fill();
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
  number("版本：", data_.version);
}

void CGlobSetupDlg::accept() {
  CGlobalData data = data_;
  const std::vector<std::pair<QString, int32_t*>> numbers{
      {"播放器端口：", &data.port_play},   {"呼叫器端口：", &data.port_viropr},
      {"管理器端口：", &data.port_eye},    {"第三方端口：", &data.port_3pary},
      {"导检器端口：", &data.port_hard},   {"打印端口：", &data.port_print},
      {"号码长度：", &data.number_length}, {"名字长度：", &data.name_length},
      {"警报数量：", &data.count_alarm},   {"数据保留天数：", &data.hold_day},
      {"开始数字：", &data.first_id},      {"结束数字：", &data.last_id}};
  for (const auto& [caption, target] : numbers) {
    if (!ReadWholeNumber(field(caption), *target)) return;
  }
  data.prefix = field("号码前缀：")->text().toStdString();
  data.organ = field("机构代码：")->text().toStdString();

  qms::setup::WriteConnection(field("连接字符串:")->text().toStdString());
  data_ = data;
  if (!db_.IsOpen()) {
    QDialog::accept();
    return;
  }
  const CDbStatus status =
      qms::stores::ConfigStore(&db_, nullptr)
          .SaveGlobalData(data_, [](const CDbStatus& s, std::string_view statement) {
            const bool recordset = statement.starts_with("select");
            ShowMessage(ErrorText(recordset, s.code(), "", statement, s.message()));
          });
  if (!status) {
    ShowMessage("写入数据库出错，请检查程序版本！");
    return;
  }
  QDialog::accept();
}
