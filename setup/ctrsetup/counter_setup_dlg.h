// ctrsetup's windows: CCounterSetupDlg ("诊室设置"), the list of counters (counter_msg) on the
// setup frame, and CCounterEditDlg ("柜台，诊室设置"), the editor of one counter: its names and
// device addresses, the texts shown on its displays ("显示内容", one row per show slice, pieces
// written with "|" between them), the one sound content announced for it ("声音内容：" with its
// pieces joined by "`|`", changed with the media dialog; "声音地址：") and the queues it serves.
// Window thread only.
#pragma once

#include <QDialog>

#include "common/records/counter.h"
#include "setup/frame/setup_frame.h"

class CAttachListEditor;
class QLineEdit;
class QTableWidget;

// "显示内容": the address and the text (pieces separated by "|") of one display text.
class CShowTextDlg : public QDialog {
 public:
  CShowTextDlg(const QString& address, const QString& content, QWidget* parent = nullptr);
  QLineEdit* address_field() const { return address_; }
  QLineEdit* content_field() const { return content_; }

 private:
  QLineEdit* address_;
  QLineEdit* content_;
};

class CCounterEditDlg : public QDialog {
 public:
  // A counter id: what the keypads show (6 characters) and the web counter page takes.
  static constexpr int kMaxIdChars = qms::records::kCounterIdMaxChars;
  // `frame` answers whether another counter has the id; `row` is -1 for a new counter.
  CCounterEditDlg(qms::setup::CSetupFrame* frame, CCounter* counter, int row,
                  QWidget* parent = nullptr);

  QLineEdit* id_field() const { return id_; }
  QLineEdit* name_show_field() const { return name_show_; }
  QLineEdit* name_call_field() const { return name_call_; }
  QLineEdit* operator_field() const { return operator_addr_; }
  QLineEdit* score_field() const { return score_addr_; }
  QLineEdit* sound_field() const { return sound_; }
  QLineEdit* sound_address_field() const { return sound_address_; }
  QTableWidget* shows() const { return shows_; }
  CAttachListEditor* attach() const { return attach_; }

  // The buttons of "显示内容" and "更改".
  void AddShowText();
  void RemoveShowText();
  void EditShowText(int row);
  void ChangeSound();

  void accept() override;

 private:
  void FillShows();

  qms::setup::CSetupFrame* frame_;
  CCounter* counter_;
  int row_;
  std::vector<CTextContent> show_texts_;
  QLineEdit* id_;
  QLineEdit* name_show_;
  QLineEdit* name_call_;
  QLineEdit* operator_addr_;
  QLineEdit* score_addr_;
  QTableWidget* shows_;
  CAttachListEditor* attach_;
  QLineEdit* sound_;
  QLineEdit* sound_address_;
};

class CCounterSetupDlg : public qms::setup::CSetupFrame {
 public:
  explicit CCounterSetupDlg(QWidget* parent = nullptr);

  qms::setup::CRecordTable<CCounter>& table() { return *table_; }

 protected:
  void AddRecord() override;
  bool EditRecord(int row) override;

 private:
  qms::setup::CRecordTable<CCounter>* table_;
};
