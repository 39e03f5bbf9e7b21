// stfsetup's windows: CStafferSetupDlg ("员工设置"), the list of staff members (staffer_msg) on
// the setup frame, and CStafferEditDlg ("员工属性"), the editor of one staff member: id, name,
// password, department and the queues the member works ("操作业务").
//
// A password is never shown: the list says only whether a member has one ("已设置" or "未设置"),
// the editor's password field starts empty.
// A typed password is stored as the salted hash the server checks at login; an empty field keeps
// the stored value of an existing member. Window thread only.
#pragma once

#include <QDialog>

#include "common/records/staffer.h"
#include "setup/frame/setup_frame.h"

class CAttachListEditor;
class QLineEdit;

class CStafferEditDlg : public QDialog {
 public:
  // `frame` answers whether another member has the id.
  CStafferEditDlg(qms::setup::CSetupFrame* frame, CStaffer* staffer, int row,
                  QWidget* parent = nullptr);

  QLineEdit* id_field() const { return id_; }
  QLineEdit* name_field() const { return name_; }
  QLineEdit* password_field() const { return password_; }
  QLineEdit* dept_field() const { return dept_; }
  CAttachListEditor* attach() const { return attach_; }

  void accept() override;

 private:
  qms::setup::CSetupFrame* frame_;
  CStaffer* staffer_;
  int row_;  // -1 for a new member
  bool is_new_;
  QLineEdit* id_;
  QLineEdit* name_;
  QLineEdit* password_;
  QLineEdit* dept_;
  CAttachListEditor* attach_;
};

class CStafferSetupDlg : public qms::setup::CSetupFrame {
 public:
  explicit CStafferSetupDlg(QWidget* parent = nullptr);

  qms::setup::CRecordTable<CStaffer>& table() { return *table_; }

 protected:
  void AddRecord() override;
  bool EditRecord(int row) override;

 private:
  qms::setup::CRecordTable<CStaffer>* table_;
};
