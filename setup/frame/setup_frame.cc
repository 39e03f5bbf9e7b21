/*
 * Shows one table's records in a dialog and carries the user's commands to the model and the
 * database. The model has to be set before Start, which opens the database and loads the rows. An
 * edit only marks its row as changed until SaveAll writes it, while Delete goes to the database at
 * once. Closing runs through reject, which asks about changed rows and may call SaveAll, and then
 * through done, which keeps the column layout. If the database did not open, the window stays up
 * with an empty list, so the commands that write check for an open database themselves.
 */
#include "setup/frame/setup_frame.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>

#include "common/base/operator_report.h"
#include "common/base/settings_file.h"
#include "common/db/connection_string.h"
#include "common/db/sqlite_file_reason.h"
#include "setup/frame/dialog_helpers.h"

namespace qms::setup {

namespace {
// Built on first use, so a message shown before SetProgramName carries the caption "setup".
std::string& ProgramNameSlot() {
  static std::string name = "setup";
  return name;
}

// At most this many keys are named in one message; the rest are counted.
constexpr int kNamedKeys = 10;

QString Quoted(const QString& key) {
  return "“" + key + "”";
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

namespace {
// Whether the field passed its check; when not, says why and puts the focus on it.
bool Passed(QLineEdit* field, const Outcome& checked) {
  if (checked) return true;
  ShowMessage(checked.reason());
  field->setFocus();
  // With the text selected, the next key typed replaces the refused entry.
  field->selectAll();
  return false;
}
}  // namespace

bool ReadWholeNumber(QLineEdit* field, const QString& name, int32_t& value, int32_t min,
                     int32_t max) {
  return Passed(field, qms::records::CheckWholeNumber(
                           name.toStdString(), field->text().toStdString(), value, min, max));
}

bool ReadText(QLineEdit* field, const QString& name, const TextRule& rule, std::string& value) {
  const std::string bytes = field->text().toStdString();
  if (!Passed(field, qms::records::CheckText(name.toStdString(), bytes, rule))) return false;
  // Assigned only after the check, so a refused text leaves the caller's value as it was.
  value = bytes;
  return true;
}

bool OpenConfiguredDatabase(CADODatabase& db) {
  const CDataSource source = ReadDataSource();
  if (source.connection.empty()) {
    ShowMessage(kNoConnectionMessage);
    return false;
  }
  if (!db.Open(source.connection)) {
    // The reason is looked up with the full string, while the message shows the redacted one.
    const std::string reason = qms::db::SqliteFileReason(source.connection);
    ShowMessage(std::string(kOpenFailedMessage) +
                qms::db::RedactConnectionString(source.connection) +
                (reason.empty() ? "" : "：" + reason));
    return false;
  }
  return true;
}

CSetupFrame::CSetupFrame(const QString& caption, const QString& profile_key, const QString& noun,
                         int row_height, QWidget* parent)
    : QDialog(parent), profile_key_(profile_key), noun_(noun), row_height_(row_height) {
  setWindowTitle(caption);
  list_ = new QTableView(this);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->verticalHeader()->setDefaultSectionSize(row_height_);
  list_->horizontalHeader()->setSectionsMovable(true);
  list_->horizontalHeader()->setHighlightSections(false);

  auto* add = new QPushButton("添加", this);
  auto* remove = new QPushButton("删除", this);
  auto* save = new QPushButton("保存", this);
  auto* close = new QPushButton("关闭", this);
  // Push buttons in a QDialog are auto-default unless told otherwise. Turning that off leaves "保存"
  // as the button Enter presses, even when one of these three has the focus.
  add->setAutoDefault(false);
  remove->setAutoDefault(false);
  close->setAutoDefault(false);
  save->setDefault(true);
  connect(add, &QPushButton::clicked, this, [this] { Add(); });
  connect(remove, &QPushButton::clicked, this, [this] { Delete(); });
  connect(save, &QPushButton::clicked, this, [this] { (void)SaveAll(); });
  // reject is virtual, so the click reaches CSetupFrame::reject and its question about unsaved
  // changes.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QTableView::doubleClicked, this, [this] { Edit(); });
  status_ = new QLabel(this);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addWidget(status_, 1);
  buttons->addWidget(save);
  buttons->addWidget(close);
  auto* layout_box = new QVBoxLayout(this);
  layout_box->addWidget(list_);
  layout_box->addLayout(buttons);
}

CSetupFrame::~CSetupFrame() = default;

// Start, SelectedRow and the commands use the model without a null check, so this comes before
// them. Neither the frame nor QTableView takes ownership; the model needs another owner.
void CSetupFrame::SetModel(CRecordTableModel* model) {
  model_ = model;
  list_->setModel(model);
  int total = 0;
  for (int i = 0; i < static_cast<int>(model->columns().size()); ++i) {
    const int width = model->columns()[static_cast<size_t>(i)].width;
    list_->setColumnWidth(i, width);
    total += width;
  }
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "nimbus-queue", profile_key_);
  const QByteArray layout = settings.value("columns").toByteArray();
  // Restored last, because the header needs the model's sections first and the user's kept widths
  // and order override the declared ones.
  if (!layout.isEmpty()) list_->horizontalHeader()->restoreState(layout);
  // Sized from the declared widths, not the restored ones: columns of 20, 80 and 120 give a window
  // 260 wide.
  resize(total + 40, 360);
}

void CSetupFrame::Start() {
  // The user has already been told why by OpenConfiguredDatabase.
  if (!OpenConfiguredDatabase(db_)) return;
  const CDbStatus status = model_->Load();
  if (!status) {
    ShowMessage("读取" + noun_.toStdString() + "列表失败：" + DbReason(status));
  }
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
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Looks at the listed records, saved or not, and does not ask the database. An editor passes its
// own row so that a record does not clash with itself; -1 matches no row, so every record counts.
bool CSetupFrame::KeyInUse(const QString& key, int row) const {
  for (int r = 0; r < model_->rowCount(); ++r) {
    if (r != row && model_->Key(r) == key) return true;
  }
  return false;
}

int CSetupFrame::SelectedRow() const {
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void CSetupFrame::Add() {
  AddRecord();
}

void CSetupFrame::Edit() {
  const int row = SelectedRow();
  if (row < 0) return;
  // Redraw follows even when the editor reports no change; only the mark depends on its answer.
  if (EditRecord(row)) model_->MarkChanged(row);
  model_->Redraw();
}

void CSetupFrame::Delete() {
  const int row = SelectedRow();
  if (row < 0) return;
  const QString key = model_->Key(row);
  if (const Outcome may = CheckDelete(row); !may) {
    ShowMessage(may.reason());
    return;
  }
  QString question = "删除" + noun_ + Quoted(key) + "吗？";
  if (model_->IsStored(row)) question += "\n删除立即写入数据库，不能撤销。";
  if (const QString note = DeleteNote(row); !note.isEmpty()) question += "\n" + note;
  if (!Ask(this, question, "删除", "不删除")) return;
  // The database row goes first and the list row after it, so a failed delete leaves the record
  // listed. A record never stored skips this block and can be dropped without a database.
  if (model_->IsStored(row)) {
    if (!db_.IsOpen()) {
      ShowMessage("数据库没有打开，" + noun_.toStdString() + Quoted(key).toStdString() +
                  "没有删除。");
      return;
    }
    const CDbStatus status = model_->DeleteStored(row);
    if (!status) {
      ShowMessage(noun_.toStdString() + Quoted(key).toStdString() + "没有删除：" +
                  DbReason(status));
      return;
    }
  }
  model_->Remove(row);
  // In single selection Qt moves on to a neighbouring row when the current one is removed.
  // Clearing that keeps a second click on "删除" from aiming at a record the user did not pick.
  list_->clearSelection();
}

bool CSetupFrame::SaveAll() {
  const int rows = model_->rowCount();
  if (!db_.IsOpen()) {
    // With no rows there is nothing to lose, so a closed database is no failure.
    if (rows == 0) return true;
    ShowMessage("数据库没有打开，" + std::to_string(rows) + " 条" + noun_.toStdString() +
                "记录都没有保存。请用 globsetup 检查连接字符串，再重新打开本程序。");
    status_->setText("没有保存");
    return false;
  }
  // The records that failed, grouped by the reason, in list order.
  struct Failure {
    QString reason;
    QStringList keys;  // the first kNamedKeys of them
    int count = 0;
  };
  std::vector<Failure> failures;
  int failed = 0;
  // Writes unchanged rows as well. A failure does not stop the loop, so one bad record does not
  // keep the later ones from being saved.
  for (int r = 0; r < rows; ++r) {
    const CDbStatus status = model_->Save(r);
    if (status) continue;
    ++failed;
    const QString reason = QString::fromStdString(DbReason(status));
    auto group = std::find_if(failures.begin(), failures.end(),
                              [&reason](const Failure& f) { return f.reason == reason; });
    // insert returns the new element's position, which stays right if the vector had to grow.
    if (group == failures.end()) group = failures.insert(failures.end(), Failure{reason, {}, 0});
    // The count goes on after the keys stop. Twelve records failing for one reason give ten keys
    // followed by "等 12 条", the total and not the remainder; three give three keys and no count.
    if (++group->count <= kNamedKeys) group->keys << Quoted(model_->Key(r));
  }
  model_->Redraw();
  const QString time = QTime::currentTime().toString("HH:mm:ss");
  if (failed == 0) {
    status_->setText("已保存 " + QString::number(rows) + " 条（" + time + "）");
    return true;
  }
  QString text = QString::number(failed) + " 条" + noun_ + "记录没有保存：";
  for (const Failure& f : failures) {
    text += "\n" + f.keys.join("、");
    if (f.count > f.keys.size()) text += "等 " + QString::number(f.count) + " 条";
    text += "：" + f.reason;
  }
  // With 20 rows and 12 failures this reports 8 saved; when every row failed the line is left out.
  if (failed < rows) text += "\n其余 " + QString::number(rows - failed) + " 条已保存。";
  ShowMessage(text.toStdString());
  status_->setText(QString::number(failed) + " 条没有保存（" + time + "）");
  return false;
}

// "关闭", Esc and the window's close button all arrive here. Returning without QDialog::reject keeps
// the window open.
void CSetupFrame::reject() {
  const int changed = model_ == nullptr ? 0 : model_->ChangedCount();
  if (changed > 0) {
    QStringList keys;
    for (int r = 0; r < model_->rowCount() && keys.size() < kNamedKeys; ++r) {
      if (model_->IsChanged(r)) keys << Quoted(model_->Key(r));
    }
    // The total stands in front, so with 12 changed rows the text says 12 and names the first ten.
    const QString text = QString::number(changed) + " 条" + noun_ + "记录的修改还没有保存：" +
                         keys.join("、") + "\n关闭前保存吗？";
    switch (AskBeforeClosing(this, text)) {
      case CloseAnswer::kStay:
        return;
      case CloseAnswer::kSave:
        // SaveAll covers every row, so a failure on an unchanged record also keeps the window
        // open.
        if (!SaveAll()) return;
        break;
      case CloseAnswer::kDiscard:
        break;
    }
  }
  QDialog::reject();
}

// QDialog's accept and reject both end in done, so the layout is kept whichever way the dialog
// closes, also when changes are discarded.
void CSetupFrame::done(int result) {
  SaveLayout();
  QDialog::done(result);
}

void CSetupFrame::SaveLayout() const {
  // Must name the same settings and the same "columns" value as SetModel, or the layout is not
  // found at the next start.
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "nimbus-queue", profile_key_);
  settings.setValue("columns", list_->horizontalHeader()->saveState());
}

}  // namespace qms::setup
