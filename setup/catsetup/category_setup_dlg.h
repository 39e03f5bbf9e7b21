// catsetup's windows: CCategorySetupDlg ("业务设置"), the list of queues (category_msg) on the
// setup frame; CCategoryEditDlg ("业务"), the editor of one queue; CTipDlg ("提示内容"), the
// follow-up tip.
//
// The editor changes a queue's names, prefix, area, priority, time per client, limits, same-kind
// queues and the queues feeding it ("上级队列"); its ticket layout through the layout designer
// ("更改号票样式") or by copying it to every other queue ("应用到所有业务"); its follow-up tip
// ("设置") and media content ("媒体内容"). The tip, media and layout changes are made on the queue
// at once (cancelling the editor keeps them). Confirming an existing queue normalises its flag
// to 3, 1 or 2 and, when its id changed, renames its row in the database at once. "@Done", the
// queue of the finished visits, is neither renamed nor deleted, and neither is a queue that
// visitors are in. Window thread only.
#pragma once

#include <QDialog>

#include "common/records/category.h"
#include "setup/frame/setup_frame.h"

class CAttachListEditor;
class QLineEdit;

class CTipDlg : public QDialog {
 public:
  CTipDlg(int minutes, const QString& content, QWidget* parent = nullptr);
  QLineEdit* minutes_field() const { return minutes_; }
  QLineEdit* content_field() const { return content_; }

 private:
  QLineEdit* minutes_;
  QLineEdit* content_;
};

// The queue the server keeps the finished visits in.
inline constexpr std::string_view kDoneQueue = "@Done";

// The visitors in a queue (waiting or being served), from client_pool.
CDbStatus CountVisitors(CADODatabase& db, std::string_view queue_id, int32_t& count);

class CCategorySetupDlg;

class CCategoryEditDlg : public QDialog {
 public:
  // `row`: the queue's row in the list, -1 for a new queue. The other queues of the list are
  // those "应用到所有业务" copies the layout to.
  CCategoryEditDlg(CCategorySetupDlg* frame, CCategory* queue, int row, QWidget* parent = nullptr);

  QLineEdit* id_field() const { return id_; }
  QLineEdit* name_show_field() const { return name_show_; }
  QLineEdit* name_call_field() const { return name_call_; }
  QLineEdit* prefix_field() const { return prefix_; }
  QLineEdit* area_field() const { return area_; }
  QLineEdit* priority_field() const { return priority_; }
  QLineEdit* second_field() const { return second_; }
  QLineEdit* max_field() const { return max_; }
  QLineEdit* min_field() const { return min_; }
  QLineEdit* same_kind_field() const { return same_kind_; }
  QLineEdit* print_count_field() const { return print_count_; }
  CAttachListEditor* attach() const { return attach_; }

  // The buttons.
  void ChangeLayout();
  void ApplyLayoutToAll();
  void SetTip();
  void ChangeMedia();

  void accept() override;

  // 3 when bits 0 and 1 are set, 1 when only bit 0 is, else 2.
  static int32_t NormalisedFlag(int32_t flag);

  // True when the tip, the media content or the layout changed on the queue at once, or the
  // layout was copied to the other queues.
  bool changed_at_once() const { return changed_at_once_; }
  bool copied_to_others() const { return copied_to_others_; }

 private:
  // Renames the queue's stored row; false (said) when it may not or could not be renamed.
  bool Rename(const std::string& new_id);

  CCategorySetupDlg* frame_;
  CADODatabase* db_;
  CCategory* queue_;
  int row_;
  bool is_new_;
  std::vector<CCategory*> others_;
  bool changed_at_once_ = false;
  bool copied_to_others_ = false;
  QLineEdit* id_;
  QLineEdit* name_show_;
  QLineEdit* name_call_;
  QLineEdit* prefix_;
  QLineEdit* area_;
  QLineEdit* priority_;
  QLineEdit* second_;
  QLineEdit* max_;
  QLineEdit* min_;
  QLineEdit* same_kind_;
  QLineEdit* print_count_;
  CAttachListEditor* attach_;
};

class CCategorySetupDlg : public qms::setup::CSetupFrame {
 public:
  explicit CCategorySetupDlg(QWidget* parent = nullptr);

  qms::setup::CRecordTable<CCategory>& table() { return *table_; }

 protected:
  void AddRecord() override;
  bool EditRecord(int row) override;
  qms::Outcome CheckDelete(int row) override;
  QString DeleteNote(int row) override;

 private:
  qms::setup::CRecordTable<CCategory>* table_;
};
