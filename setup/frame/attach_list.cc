/*
 * Edits a record's queue entries through rows_, a list of pointers that the table mirrors row by
 * row. At first the pointers lead to the record's own entries; new entries live in added_, and
 * removing a row just drops its pointer, so neither reaches the record until Apply() rebuilds its
 * entries from rows_. EditRow() instead writes straight through the pointer. Because rows_ points
 * into attach_->entries, that vector must not be resized from outside while the editor is in use.
 */
#include "setup/frame/attach_list.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/stores/config_store.h"
#include "setup/frame/attach_category_dlg.h"

CAttachListEditor::CAttachListEditor(CADODatabase* db, CCategoryAttach* attach, Options options,
                                     QWidget* parent)
    : QWidget(parent), db_(db), attach_(attach), options_(options) {
  table_ = new QTableWidget(0, options.show_names ? 3 : 2, this);
  QStringList titles{"队列ID"};
  if (options.show_names) titles << "队列名称";
  titles << "优先级";
  table_->setHorizontalHeaderLabels(titles);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setShowGrid(true);
  table_->verticalHeader()->hide();
  if (!options.show_header) table_->horizontalHeader()->hide();
  // The priority is column 2 when names are shown and column 1 otherwise, hence the running index.
  int c = 0;
  table_->setColumnWidth(c++, options.id_width);
  if (options.show_names) table_->setColumnWidth(c++, options.name_width);
  table_->setColumnWidth(c, options.priority_width);
  for (CAttachCategory& e : attach_->entries) rows_.push_back(&e);
  if (options.edit_on_double_click) {
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { EditRow(row); });
  }
  auto* add = new QPushButton("添加", this);
  auto* remove = new QPushButton("删除", this);
  add->setAutoDefault(false);
  remove->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, [this] { AddEntry(); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(table_);
  box->addLayout(buttons);
  Fill();
}

void CAttachListEditor::Fill() {
  const qms::stores::ConfigStore store(db_, nullptr);
  table_->setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const CAttachCategory& e = *rows_[static_cast<size_t>(r)];
    int c = 0;
    auto* id = new QTableWidgetItem(QString::fromStdString(e.id));
    id->setTextAlignment(Qt::AlignCenter);
    table_->setItem(r, c++, id);
    if (options_.show_names) {
      // The store may have been built on a null db_, so it is asked for names only when the
      // database is open; otherwise the name cells stay blank.
      const bool open = db_ != nullptr && db_->IsOpen();
      auto* name = new QTableWidgetItem(QString::fromStdString(open ? store.QueueName(e.id) : ""));
      name->setTextAlignment(Qt::AlignCenter);
      table_->setItem(r, c++, name);
    }
    table_->setItem(r, c, new QTableWidgetItem(QString::number(e.priority)));
  }
}

void CAttachListEditor::AddEntry() {
  CAttachCategory entry;
  CAttachCategoryDlg dialog(db_, &entry);
  if (dialog.exec() != QDialog::Accepted) return;
  // A std::list leaves its elements in place as it grows, so pointers already in rows_ stay valid;
  // a vector could move them.
  added_.push_back(std::move(entry));
  rows_.push_back(&added_.back());
  Fill();
}

void CAttachListEditor::RemoveSelected() {
  const QList<QTableWidgetItem*> items = table_->selectedItems();
  if (items.isEmpty()) return;
  int first = items.first()->row();
  // The order of selectedItems() is not relied on, hence the search for the smallest row: with
  // rows 3 and 1 selected, row 1 is removed and row 3 stays.
  for (const QTableWidgetItem* item : items) first = std::min(first, item->row());
  rows_.erase(rows_.begin() + first);
  // Otherwise the row that moves up could remain selected, and a second click would remove it.
  table_->clearSelection();
  Fill();
}

void CAttachListEditor::EditRow(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  CAttachCategoryDlg dialog(db_, rows_[static_cast<size_t>(row)]);
  if (dialog.exec() == QDialog::Accepted) Fill();
}

void CAttachListEditor::Apply() {
  // The copies are made first because rows_ points into both attach_->entries and added_;
  // replacing or clearing either one earlier would destroy the sources.
  std::vector<CAttachCategory> entries;
  for (const CAttachCategory* e : rows_) entries.emplace_back(e->id, e->priority);
  attach_->entries = std::move(entries);
  // The old entries are gone, so rows_ is pointed at the new ones and the editor stays usable.
  // added_ is emptied last, when nothing points into it.
  rows_.clear();
  for (CAttachCategory& e : attach_->entries) rows_.push_back(&e);
  added_.clear();
}
