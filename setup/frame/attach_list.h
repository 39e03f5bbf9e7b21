// CAttachListEditor: the attached-queue list inside the setup tools' editors — one row per entry
// (queue id, optionally the queue's name, priority), "添加" (a new entry chosen with
// CAttachCategoryDlg, appended on OK) and "删除" (the first selected row). Where enabled, a
// double-click edits the row's entry in place: for an entry of the record that change is made on
// the record at once. Apply() gives the record the entries of the rows, in order.
// Window thread only.
#pragma once

#include <QWidget>
#include <list>
#include <vector>

#include "common/records/category_attach.h"

class CADODatabase;
class QTableWidget;

class CAttachListEditor : public QWidget {
 public:
  struct Options {
    bool show_names = true;
    bool show_header = true;
    bool edit_on_double_click = true;
    int id_width = 100;
    int name_width = 100;
    int priority_width = 80;
  };

  CAttachListEditor(CADODatabase* db, CCategoryAttach* attach, Options options,
                    QWidget* parent = nullptr);

  void AddEntry();
  void RemoveSelected();
  void EditRow(int row);
  // Replaces the record's entries by those of the rows.
  void Apply();

  QTableWidget* table() const { return table_; }

 private:
  void Fill();

  CADODatabase* db_;
  CCategoryAttach* attach_;
  Options options_;
  QTableWidget* table_;
  std::vector<CAttachCategory*> rows_;  // the record's own entries, or added ones
  std::list<CAttachCategory> added_;    // entries added in this editor
};
