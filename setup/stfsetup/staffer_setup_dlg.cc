/*
 * Shows the staff list and the dialog that edits one member, and passes loading, saving and
 * deleting on to the frame's store. Adding or editing changes the records in memory; a save writes
 * a record later, while a delete goes to the store at once. The edit dialog works on a CStaffer
 * owned by the list: it fills its fields from it and writes back in accept(), so a cancelled
 * dialog leaves the member's fields as they were.
 */
#include "setup/stfsetup/staffer_setup_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/db/password.h"
#include "setup/frame/attach_list.h"

// Keeps the staffer pointer and hands the address of its attach list to the queue editor, so the
// staffer must outlive the dialog.
CStafferEditDlg::CStafferEditDlg(CADODatabase* db, CStaffer* staffer, bool is_new, QWidget* parent)
    : QDialog(parent), staffer_(staffer), is_new_(is_new) {
  setWindowTitle("员工属性");
  id_ = new QLineEdit(QString::fromStdString(staffer->id), this);
  name_ = new QLineEdit(QString::fromStdString(staffer->name), this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  if (!is_new) password_->setPlaceholderText("不修改请留空");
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
  attach_ = new CAttachListEditor(db, &staffer->attach, options, queues);
  (new QVBoxLayout(queues))->addWidget(attach_);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("确定", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("取消", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* box = new QVBoxLayout(this);
  box->addWidget(basics);
  box->addWidget(queues);
  box->addWidget(buttons);
}

// The password is settled before any field is written back, so a failed hash leaves the staffer
// unchanged and the dialog open with its input.
void CStafferEditDlg::accept() {
  const std::string password = password_->text().toStdString();
  std::string stored = staffer_->password;
  if (is_new_ || !password.empty()) {
    // An empty password stays empty: the server takes an empty stored value as "no password".
    stored = password.empty() ? std::string() : qms::db::HashPassword(password);
    // An empty hash for a typed password means hashing failed. Storing it would turn the member
    // into one without a password.
    if (!password.empty() && stored.empty()) {
      qms::setup::ShowMessage("密码无法加密保存，请重试。");
      return;
    }
  }
  staffer_->id = id_->text().toStdString();
  staffer_->dept = dept_->text().toStdString();
  staffer_->name = name_->text().toStdString();
  staffer_->password = std::move(stored);
  attach_->Apply();
  QDialog::accept();
}

CStafferSetupDlg::CStafferSetupDlg(QWidget* parent)
    : CRecordFrame("员工设置", "stfsetup",
                   {{"ID", true, 80},
                    {"名称", true, 80},
                    {"密码", true, 80},
                    {"科室介绍", false, 100},
                    {"操作的业务", false, 180}},
                   15, parent) {
  AddAboutEntry("stfsetup");
}

void CStafferSetupDlg::LoadRecords() {
  (void)store().LoadStaffers(records_);
}

QString CStafferSetupDlg::Cell(int row, int column) const {
  const CStaffer& s = record(row);
  switch (column) {
    case 0:
      return QString::fromStdString(s.id);
    case 1:
      return QString::fromStdString(s.name);
    case 2:
      return kPasswordMask;
    case 3:
      return QString::fromStdString(s.dept);
    default: {
      // Two queues with priorities 0 and 2 give "01[0];03[2]".
      QStringList entries;
      for (const CAttachCategory& e : s.attach.entries) {
        entries << QString("%1[%2]").arg(QString::fromStdString(e.id)).arg(e.priority);
      }
      return entries.join(";");
    }
  }
}

bool CStafferSetupDlg::AddRecord() {
  // The new member joins records_ only once the dialog is accepted; on cancel the unique_ptr frees
  // it.
  auto staffer = std::make_unique<CStaffer>();
  CStafferEditDlg editor(&db(), staffer.get(), true, this);
  if (editor.exec() != QDialog::Accepted) return false;
  records_.push_back(std::move(staffer));
  return true;
}

bool CStafferSetupDlg::EditRecord(int row) {
  CStafferEditDlg editor(&db(), &record(row), false, this);
  return editor.exec() == QDialog::Accepted;
}

void CStafferSetupDlg::DeleteRecord(int row) {
  (void)store().DeleteStaffer(record(row).id);
  // Must follow the store call: after the erase, record(row) would be the next member or lie past
  // the end.
  records_.erase(records_.begin() + row);
}

void CStafferSetupDlg::SaveRecord(int row) {
  (void)store().SaveStaffer(record(row));
}
