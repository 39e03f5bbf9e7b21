#include "setup/stfsetup/staffer_setup_dlg.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/db/password.h"
#include "setup/frame/attach_list.h"
#include "setup/frame/dialog_helpers.h"

CStafferEditDlg::CStafferEditDlg(qms::setup::CSetupFrame* frame, CStaffer* staffer, int row,
                                 QWidget* parent)
    : QDialog(parent), frame_(frame), staffer_(staffer), row_(row), is_new_(row < 0) {
  setWindowTitle("员工属性");
  id_ = new QLineEdit(QString::fromStdString(staffer->id), this);
  name_ = new QLineEdit(QString::fromStdString(staffer->name), this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  password_->setPlaceholderText(is_new_ ? "留空表示没有密码" : "不修改请留空");
  id_->setToolTip("员工在呼叫器上登录用的工号，不能为空，不能有空格");
  dept_ = new QLineEdit(QString::fromStdString(staffer->dept), this);

  auto* basics = new QGroupBox("基础信息", this);
  auto* form = new QFormLayout(basics);
  form->addRow("ID:", id_);
  form->addRow("姓名：", name_);
  form->addRow("密码：", password_);
  form->addRow("部门：", dept_);

  auto* queues = new QGroupBox("操作业务", this);
  CAttachListEditor::Options options;
  options.show_names = false;
  options.edit_on_double_click = false;
  attach_ = new CAttachListEditor(&frame->db(), &staffer->attach, options, queues);
  (new QVBoxLayout(queues))->addWidget(attach_);

  auto* buttons = qms::setup::OkCancelRow(this);
  auto* box = new QVBoxLayout(this);
  box->addWidget(basics);
  box->addWidget(queues);
  box->addWidget(buttons);
}

void CStafferEditDlg::accept() {
  using qms::setup::ReadText;
  using qms::setup::TextRule;
  std::string id, name, dept;
  const TextRule id_rule = qms::records::RecordIdRule();
  if (!ReadText(id_, "ID", id_rule, id) || !ReadText(name_, "姓名", {}, name) ||
      !ReadText(dept_, "部门", {}, dept)) {
    return;
  }
  if (frame_->KeyInUse(QString::fromStdString(id), row_)) {
    qms::setup::ShowMessage(qms::records::DuplicateIdMessage("ID", "员工", id));
    id_->setFocus();
    return;
  }
  const std::string password = password_->text().toStdString();
  std::string stored = staffer_->password;
  if (is_new_ || !password.empty()) {
    // An empty password stays empty: the server takes an empty stored value as "no password".
    stored = password.empty() ? std::string() : qms::db::HashPassword(password);
    if (!password.empty() && stored.empty()) {
      qms::setup::ShowMessage("密码无法加密保存，请重试。");
      return;
    }
  }
  staffer_->id = id;
  staffer_->dept = dept;
  staffer_->name = name;
  staffer_->password = std::move(stored);
  attach_->Apply();
  QDialog::accept();
}

CStafferSetupDlg::CStafferSetupDlg(QWidget* parent)
    : CSetupFrame("员工设置", "stfsetup", "员工", 15, parent) {
  using Table = qms::setup::CRecordTable<CStaffer>;
  using qms::setup::TextCell;
  table_ = new Table(
      {{{"ID", true, 80}, TextCell(&CStaffer::id)},
       {{"名称", true, 80}, TextCell(&CStaffer::name)},
       // The password itself is never shown, only whether there is one.
       {{"密码", true, 80},
        [](const CStaffer& s) { return QString(s.password.empty() ? "未设置" : "已设置"); }},
       {{"部门", false, 100}, TextCell(&CStaffer::dept)},
       {{"操作的业务", false, 180},
        [](const CStaffer& s) {
          QStringList entries;
          for (const CAttachCategory& e : s.attach.entries) {
            entries << QString("%1[%2]").arg(QString::fromStdString(e.id)).arg(e.priority);
          }
          return entries.join(";");
        }}},
      Table::Store{[this](auto& rows) { return store().LoadStaffers(rows); },
                   [this](const CStaffer& s) { return store().SaveStaffer(s); },
                   [this](const CStaffer& s) { return store().DeleteStaffer(s.id); },
                   [](const CStaffer& s) { return s.id; }},
      this);
  SetModel(table_);
  AddAboutEntry("stfsetup");
}

void CStafferSetupDlg::AddRecord() {
  auto staffer = std::make_unique<CStaffer>();
  CStafferEditDlg editor(this, staffer.get(), -1, this);
  if (editor.exec() == QDialog::Accepted) table_->Append(std::move(staffer));
}

bool CStafferSetupDlg::EditRecord(int row) {
  CStafferEditDlg editor(this, &table_->record(row), row, this);
  return editor.exec() == QDialog::Accepted;
}
