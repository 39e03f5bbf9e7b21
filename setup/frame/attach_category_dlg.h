// CAttachCategoryDlg ("选择队列"): chooses one attached queue — the queue id and its priority.
// The queues of the database are listed by id and name (a click takes the id); an id that is not
// (yet) in the list can be typed. It edits the entry it is given: on OK the entry holds the
// chosen id and priority, on cancel it is left as it was. An empty id is refused with a message.
// Window thread only.
#pragma once

#include <QDialog>

#include "common/records/category_attach.h"

class CADODatabase;
class QLineEdit;
class QSpinBox;
class QTableWidget;

class CAttachCategoryDlg : public QDialog {
 public:
  // db may be null or closed: the list of queues is then empty.
  CAttachCategoryDlg(CADODatabase* db, CAttachCategory* entry, QWidget* parent = nullptr);

  QTableWidget* queues() const { return queues_; }
  QLineEdit* id_field() const { return id_; }
  QSpinBox* priority_field() const { return priority_; }

  void accept() override;

 private:
  CAttachCategory* entry_;
  QTableWidget* queues_;
  QLineEdit* id_;
  QSpinBox* priority_;
};
