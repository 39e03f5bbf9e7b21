/*
 * Implements the list window shared by the setup tools, together with its messages, number parsing
 * and database opening. The frame owns the table widget and the database, while the derived class
 * owns the records; Refresh copies them into cells through RecordCount and Cell. Add, Edit and
 * Delete let the derived class change a record first and then redraw, so table row r has to stand
 * for record r throughout. Start must follow construction, because it calls virtual methods of the
 * derived class.
 */
#include "setup/frame/setup_frame.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/base/operator_report.h"
#include "common/base/settings_file.h"

namespace qms::setup {

namespace {
// A function-local static is built on first use, so a message shown before SetProgramName still
// has a caption, "setup".
std::string& ProgramNameSlot() {
  static std::string name = "setup";
  return name;
}
}  // namespace

void SetProgramName(std::string name) {
  ProgramNameSlot() = std::move(name);
}
const std::string& ProgramName() {
  return ProgramNameSlot();
}

void ShowMessage(std::string_view text) {
  qms::ReportToOperator(text, ProgramName(), nullptr);
}

// `value` is written only on success. Surrounding blanks are accepted, so " 12 " gives 12, while
// an empty field, "12a" or a number beyond the int range is refused; the text is then selected so
// that typing replaces it.
bool ReadWholeNumber(QLineEdit* field, int32_t& value) {
  bool ok = false;
  const int number = field->text().trimmed().toInt(&ok);
  if (!ok) {
    ShowMessage(kWholeNumberMessage);
    field->setFocus();
    field->selectAll();
    return false;
  }
  value = number;
  return true;
}

bool OpenConfiguredDatabase(CADODatabase& db) {
  const CDataSource source = ReadDataSource();
  if (source.connection.empty()) {
    ShowMessage(kNoConnectionMessage);
    return false;
  }
  if (!db.Open(source.connection)) {
    ShowMessage(std::string(kOpenFailedMessage) + source.connection);
    return false;
  }
  return true;
}

CSetupFrame::CSetupFrame(const QString& caption, const QString& profile_key,
                         std::vector<ColumnDef> columns, int row_height, QWidget* parent)
    : QDialog(parent), profile_key_(profile_key) {
  setWindowTitle(caption);
  // Takes index 0, which moves each tool column one place right; Refresh undoes this with c - 1.
  columns.insert(columns.begin(), ColumnDef{"..", true, 40});
  list_ = new QTableWidget(0, static_cast<int>(columns.size()), this);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->verticalHeader()->setDefaultSectionSize(row_height);
  list_->horizontalHeader()->setSectionsMovable(true);
  list_->horizontalHeader()->setHighlightSections(false);
  int total = 0;
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    const ColumnDef& c = columns[static_cast<size_t>(i)];
    auto* header = new QTableWidgetItem(c.title);
    header->setTextAlignment(c.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    list_->setHorizontalHeaderItem(i, header);
    list_->setColumnWidth(i, c.width);
    total += c.width;
  }
  // Restored after the default widths are set, so a saved layout overrides them; without one the
  // widths from `columns` stay. The organisation and key must match those in SaveLayout.
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "nimbus-queue", profile_key_);
  const QByteArray layout = settings.value("columns").toByteArray();
  if (!layout.isEmpty()) list_->horizontalHeader()->restoreState(layout);

  auto* add = new QPushButton("添加", this);
  auto* remove = new QPushButton("删除", this);
  auto* save = new QPushButton("保存", this);
  auto* close = new QPushButton("关闭", this);
  // In a dialog a focused auto-default button takes the Enter key. Switching this off for the
  // other three leaves Enter to the save button.
  add->setAutoDefault(false);
  remove->setAutoDefault(false);
  close->setAutoDefault(false);
  save->setDefault(true);
  connect(add, &QPushButton::clicked, this, [this] { Add(); });
  connect(remove, &QPushButton::clicked, this, [this] { Delete(); });
  connect(save, &QPushButton::clicked, this, [this] { SaveAll(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QTableWidget::itemDoubleClicked, this, [this] { Edit(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  buttons->addWidget(save);
  buttons->addWidget(close);
  auto* layout_box = new QVBoxLayout(this);
  layout_box->addWidget(list_);
  layout_box->addLayout(buttons);
  resize(total + 40, 360);
}

CSetupFrame::~CSetupFrame() = default;

// Refresh runs even when the database does not open, so the window still shows whatever records
// the derived class holds, normally none.
void CSetupFrame::Start() {
  if (OpenConfiguredDatabase(db_)) LoadRecords();
  Refresh();
}

void CSetupFrame::AddAboutEntry(const QString& program) {
  auto* about = new QAction("关于 " + program + "(&A)...", this);
  // `program` is captured by value because the action outlives this call.
  connect(about, &QAction::triggered, this, [this, program] {
    QMessageBox box(QMessageBox::NoIcon, "关于 " + program, program + " 1.0 版", QMessageBox::Ok,
                    this);
    box.setIconPixmap(QApplication::windowIcon().pixmap(32, 32));
    box.button(QMessageBox::Ok)->setText("确定");
    box.exec();
  });
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);
  addAction(about);
  // With this policy Qt builds the context menu from the widget's own actions, in the order they
  // were added.
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Existing items are reused and only missing ones created, so the selection survives a redraw. The
// current row is read before the row count changes: with row 4 current and 4 records left, 4 >= 4
// clears the selection. No current row is -1 and never meets that test.
void CSetupFrame::Refresh() {
  const int rows = RecordCount();
  const int selected = list_->currentRow();
  list_->setRowCount(rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < list_->columnCount(); ++c) {
      // The narrow first column shows a constant; the others ask the derived class, so view column
      // 3 is tool column 2.
      const QString text = c == 0 ? QString("1") : Cell(r, c - 1);
      QTableWidgetItem* item = list_->item(r, c);
      if (item == nullptr) {
        item = new QTableWidgetItem;
        list_->setItem(r, c, item);
      }
      item->setText(text);
      const QTableWidgetItem* header = list_->horizontalHeaderItem(c);
      item->setTextAlignment(Qt::Alignment(header->textAlignment()));
    }
  }
  if (selected >= rows) list_->clearSelection();
}

void CSetupFrame::Add() {
  if (AddRecord()) Refresh();
}

void CSetupFrame::Edit() {
  // The selection is asked rather than the current row, since a cell can stay current after
  // clearSelection. Whole rows are selected, so the first item is enough to find the row.
  const QList<QTableWidgetItem*> items = list_->selectedItems();
  if (items.isEmpty()) return;
  if (EditRecord(items.first()->row())) Refresh();
}

void CSetupFrame::Delete() {
  const QList<QTableWidgetItem*> items = list_->selectedItems();
  if (items.isEmpty()) return;
  const int row = items.first()->row();
  // The record goes first, then its table row, so the indices agree again before Refresh. Clearing
  // the selection means that pressing the button again does not delete the record that moved up
  // into this place.
  DeleteRecord(row);
  list_->removeRow(row);
  list_->clearSelection();
  Refresh();
}

void CSetupFrame::SaveAll() {
  for (int r = 0; r < RecordCount(); ++r) SaveRecord(r);
}

// QDialog's accept and reject, and with them Escape, end here, so the layout is kept however the
// dialog is closed.
void CSetupFrame::done(int result) {
  SaveLayout();
  QDialog::done(result);
}

void CSetupFrame::SaveLayout() const {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "nimbus-queue", profile_key_);
  settings.setValue("columns", list_->horizontalHeader()->saveState());
}

}  // namespace qms::setup
