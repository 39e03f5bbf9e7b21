/*
 * Fills the queue table once, in the constructor, and lets the line edit hold the chosen id:
 * selecting a row only copies its id there. accept() reads the line edit and the spin box, not the
 * table, and writes through the entry pointer, which must therefore be non-null and outlive the
 * dialog's use. Cancelling does not pass through accept(), so the entry stays untouched.
 */
#include "setup/frame/attach_category_dlg.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/db/ado_database.h"
#include "common/stores/config_store.h"
#include "setup/frame/dialog_helpers.h"
#include "setup/frame/setup_frame.h"

CAttachCategoryDlg::CAttachCategoryDlg(CADODatabase* db, CAttachCategory* entry, QWidget* parent)
    : QDialog(parent), entry_(entry) {
  setWindowTitle("选择队列");
  queues_ = new QTableWidget(0, 2, this);
  queues_->setHorizontalHeaderLabels({"队列ID", "队列名称"});
  queues_->setSelectionBehavior(QAbstractItemView::SelectRows);
  queues_->setSelectionMode(QAbstractItemView::SingleSelection);
  queues_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  queues_->verticalHeader()->hide();
  queues_->setColumnWidth(0, 100);
  queues_->horizontalHeader()->setStretchLastSection(true);
  if (db != nullptr && db->IsOpen()) {
    std::vector<std::unique_ptr<CCategory>> all;
    // A load that fails leaves the table without rows; an id can still be typed.
    if (qms::stores::ConfigStore(db, nullptr).LoadQueues(all)) {
      queues_->setRowCount(static_cast<int>(all.size()));
      for (int r = 0; r < static_cast<int>(all.size()); ++r) {
        const CCategory& q = *all[static_cast<size_t>(r)];
        queues_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(q.id)));
        queues_->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(q.name_show)));
        // Done before the selection handler is connected, because the handler writes to id_, which
        // is not created yet. The field takes its first text from the entry instead.
        if (q.id == entry->id) queues_->selectRow(r);
      }
    }
  }
  id_ = new QLineEdit(QString::fromStdString(entry->id), this);
  priority_ = new QSpinBox(this);
  // The range has to be set before the value: a spin box starts with 0 to 99, so a priority of 500
  // would be cut to 99.
  priority_->setRange(-99999, 99999);
  priority_->setValue(entry->priority);
  connect(queues_, &QTableWidget::itemSelectionChanged, this, [this] {
    const QList<QTableWidgetItem*> items = queues_->selectedItems();
    if (!items.isEmpty()) id_->setText(queues_->item(items.first()->row(), 0)->text());
  });
  connect(queues_, &QTableWidget::itemDoubleClicked, this, [this] { accept(); });

  auto* form = new QFormLayout;
  form->addRow("队列ID：", id_);
  form->addRow("优先级：", priority_);
  auto* hint = new QLabel("优先级高的队列先呼叫。", this);
  auto* buttons = qms::setup::OkCancelRow(this);
  auto* box = new QVBoxLayout(this);
  box->addWidget(queues_);
  box->addLayout(form);
  box->addWidget(hint);
  box->addWidget(buttons);
  resize(320, 360);
}

void CAttachCategoryDlg::accept() {
  const QString id = id_->text().trimmed();
  // Blanks alone count as empty after trimming. Returning before QDialog::accept() keeps the
  // dialog open and the entry unwritten.
  if (id.isEmpty()) {
    qms::setup::ShowMessage("请选择或输入队列ID。");
    id_->setFocus();
    return;
  }
  entry_->id = id.toStdString();
  entry_->priority = priority_->value();
  QDialog::accept();
}
