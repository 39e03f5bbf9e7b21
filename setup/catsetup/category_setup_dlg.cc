/*
 * Shows the hall's queues in a list and edits one at a time in a modal dialog. The list owns the
 * records; the editor works through a plain pointer to one of them, plus pointers to the others
 * for copying a layout. Text fields and feeding queues are written back on OK, after the numbers
 * have been checked, while tip, media and layout buttons change the record directly. Edited
 * records reach the database when the frame saves, but a rename or a deletion goes to the store as
 * soon as it is made.
 */
#include "setup/catsetup/category_setup_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "setup/catsetup/ticket_layout_handover.h"
#include "setup/frame/attach_list.h"
#include "setup/frame/media_option_dlg.h"

using qms::setup::ReadWholeNumber;

namespace {

QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton("确定", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("取消", QDialogButtonBox::RejectRole);
  // accept is virtual, so OK in the queue editor runs its own accept(), which can leave the dialog
  // open.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

QPushButton* Button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // Push buttons in a dialog are auto-default, so one with the focus would take over Enter;
  // switching that off keeps Enter for OK.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

CTipDlg::CTipDlg(int minutes, const QString& content, QWidget* parent) : QDialog(parent) {
  setWindowTitle("提示内容");
  minutes_ = new QLineEdit(QString::number(minutes), this);
  // Seven digits keep the later conversion to seconds inside an int: 9999999 * 60 = 599999940.
  // Empty text passes too and is read as 0.
  minutes_->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,7}"), minutes_));
  content_ = new QLineEdit(content, this);
  auto* minutes_line = new QHBoxLayout;
  minutes_line->addWidget(minutes_);
  minutes_line->addWidget(new QLabel("(分钟)", this));
  auto* form = new QFormLayout;
  form->addRow("间隔时间：", minutes_line);
  form->addRow("提示内容：", content_);
  auto* box = new QVBoxLayout(this);
  box->addLayout(form);
  box->addWidget(OkCancel(this));
}

// Only pointers are kept, so the queue, the others and the database object must outlive the
// dialog.
CCategoryEditDlg::CCategoryEditDlg(CADODatabase* db, CCategory* queue, bool is_new,
                                   std::vector<CCategory*> others, QWidget* parent)
    : QDialog(parent), db_(db), queue_(queue), is_new_(is_new), others_(std::move(others)) {
  setWindowTitle("业务");
  auto text = [this](const std::string& value) {
    return new QLineEdit(QString::fromStdString(value), this);
  };
  auto number = [this](int32_t value) { return new QLineEdit(QString::number(value), this); };
  id_ = text(queue->id);
  name_show_ = text(queue->name_show);
  name_call_ = text(queue->name_call);
  prefix_ = text(queue->prefix);
  area_ = text(queue->area);
  priority_ = number(queue->priority);
  // A new queue starts with 10 whatever its record holds.
  second_ = number(is_new ? 10 : queue->second_doing);
  max_ = number(queue->max_count);
  min_ = number(queue->min_count);
  same_kind_ = text(queue->same_kind);
  print_count_ = number(queue->print_count);

  auto* fields = new QGridLayout;
  // Each logical column takes two grid columns, label then field: column 1 puts its label in grid
  // column 2 and its field in 3.
  auto add = [this, fields](int row, int column, const QString& label, QWidget* field) {
    fields->addWidget(new QLabel(label, this), row, column * 2);
    fields->addWidget(field, row, column * 2 + 1);
  };
  add(0, 0, "业务 ID ：", id_);
  add(1, 0, "业务名称：", name_show_);
  add(2, 0, "呼叫名称：", name_call_);
  add(3, 0, "ID 前缀：", prefix_);
  add(0, 1, "区域：", area_);
  add(1, 1, "级别：", priority_);
  add(2, 1, "用时：", second_);
  add(4, 0, "数量上限：", max_);
  add(4, 1, "下限：", min_);
  add(5, 0, "同等队列：", same_kind_);

  auto* layout_group = new QGroupBox("号票样式", this);
  auto* change = Button("更改号票样式", layout_group);
  auto* to_all = Button("应用到所有业务", layout_group);
  connect(change, &QPushButton::clicked, this, [this] { ChangeLayout(); });
  connect(to_all, &QPushButton::clicked, this, [this] { ApplyLayoutToAll(); });
  auto* layout_line = new QHBoxLayout(layout_group);
  layout_line->addWidget(change);
  layout_line->addWidget(to_all);
  layout_line->addWidget(new QLabel("打印张数：", layout_group));
  // Created as a child of the dialog, the field moves to this group when it joins the group's
  // layout.
  layout_line->addWidget(print_count_);

  auto* tip_group = new QGroupBox("后续提示", this);
  auto* tip = Button("设置", tip_group);
  connect(tip, &QPushButton::clicked, this, [this] { SetTip(); });
  auto* tip_line = new QHBoxLayout(tip_group);
  tip_line->addWidget(tip);
  tip_line->addWidget(new QLabel("客户处理后，经过一定的时间间隔后需提醒，提醒.", tip_group), 1);

  auto* attach_group = new QGroupBox("上级队列", this);
  CAttachListEditor::Options options;
  options.id_width = 80;
  options.name_width = 100;
  options.priority_width = 50;
  attach_ = new CAttachListEditor(db, &queue->attach, options, attach_group);
  auto* media = Button("媒体内容", attach_group);
  connect(media, &QPushButton::clicked, this, [this] { ChangeMedia(); });
  auto* attach_box = new QVBoxLayout(attach_group);
  attach_box->addWidget(attach_);
  attach_box->addWidget(media, 0, Qt::AlignLeft);

  auto* box = new QVBoxLayout(this);
  box->addLayout(fields);
  box->addWidget(layout_group);
  box->addWidget(tip_group);
  box->addWidget(attach_group);
  box->addWidget(OkCancel(this));
  resize(520, 620);
}

// The test for both bits must come first, because 7 would also pass the bit 0 test. Higher bits
// are dropped: 7 gives 3, 5 gives 1, and 0 or 4 gives 2.
int32_t CCategoryEditDlg::NormalisedFlag(int32_t flag) {
  if ((flag & 3) == 3) return 3;
  if ((flag & 1) == 1) return 1;
  return 2;
}

// The result can be ignored because the hand-over itself reports a designer that does not start.
void CCategoryEditDlg::ChangeLayout() {
  qms::setup::DesignTicketLayout(queue_->print_content);
}

// Copies the items alone, so each queue keeps its own driver type. The other records change in
// memory at once, even if this editor is then cancelled.
void CCategoryEditDlg::ApplyLayoutToAll() {
  for (CCategory* other : others_) other->print_content.items = queue_->print_content.items;
}

void CCategoryEditDlg::SetTip() {
  // The tip time is held in seconds and shown in whole minutes: 150 appears as 2, and confirming
  // stores 120.
  CTipDlg dialog(queue_->tip_time / 60, QString::fromStdString(queue_->tip_content), this);
  if (dialog.exec() != QDialog::Accepted) return;
  queue_->tip_content = dialog.content_field()->text().toStdString();
  queue_->tip_time = dialog.minutes_field()->text().toInt() * 60;
}

void CCategoryEditDlg::ChangeMedia() {
  CMediaOptionDlg dialog;
  dialog.SetMedia(queue_->media);
  // The media dialog's result replaces the record's media only on OK; cancelling the editor
  // afterwards does not bring the old media back.
  if (dialog.exec() == QDialog::Accepted) queue_->media = dialog.media();
}

void CCategoryEditDlg::accept() {
  int32_t priority = 0, second = 0, max = 0, min = 0, print_count = 0;
  // All five numbers are read into locals before anything is written, so a bad one leaves the
  // record as it was and the editor open. The chain stops at the first failure, which gives one
  // message rather than several.
  if (!ReadWholeNumber(priority_, priority) || !ReadWholeNumber(second_, second) ||
      !ReadWholeNumber(max_, max) || !ReadWholeNumber(min_, min) ||
      !ReadWholeNumber(print_count_, print_count)) {
    return;
  }
  attach_->Apply();
  const std::string id = id_->text().toStdString();
  if (!is_new_) {
    // Must run while queue_->id still holds the old id, which is the key of the row to rename. A
    // new queue has no row yet and skips this.
    if (id != queue_->id && db_->IsOpen()) {
      (void)qms::stores::ConfigStore(db_, nullptr).RenameQueue(queue_->id, id);
    }
    // A new queue keeps the flag its record was created with.
    queue_->flag = NormalisedFlag(queue_->flag);
  }
  queue_->id = id;
  queue_->name_show = name_show_->text().toStdString();
  queue_->name_call = name_call_->text().toStdString();
  queue_->area = area_->text().toStdString();
  queue_->priority = priority;
  queue_->second_doing = second;
  queue_->max_count = max;
  queue_->min_count = min;
  queue_->prefix = prefix_->text().toStdString();
  queue_->same_kind = same_kind_->text().toStdString();
  queue_->print_count = print_count;
  QDialog::accept();
}

// The order of these columns must match the cases in Cell().
CCategorySetupDlg::CCategorySetupDlg(QWidget* parent)
    : CRecordFrame("业务设置", "catsetup",
                   {{"ID", true, 180},
                    {"名称", true, 180},
                    {"区域", true, 120},
                    {"级别", false, 60},
                    {"用时", false, 60}},
                   14, parent) {}

void CCategorySetupDlg::LoadRecords() {
  (void)store().LoadQueues(records_);
}

QString CCategorySetupDlg::Cell(int row, int column) const {
  const CCategory& q = record(row);
  switch (column) {
    case 0:
      return QString::fromStdString(q.id);
    case 1:
      return QString::fromStdString(q.name_show);
    case 2:
      return QString::fromStdString(q.area);
    case 3:
      return QString::number(q.priority);
    default:
      return QString::number(q.second_doing) + "秒";
  }
}

// Compares addresses, not ids, so two queues with the same id are still told apart; nullptr leaves
// none out. The pointers stay good while the list grows, but not after a record is deleted.
std::vector<CCategory*> CCategorySetupDlg::OthersThan(const CCategory* queue) {
  std::vector<CCategory*> others;
  for (auto& r : records_) {
    if (r.get() != queue) others.push_back(r.get());
  }
  return others;
}

// The new queue stays outside the list while it is edited, so OthersThan(nullptr) hands over the
// whole list. Cancelling or leaving the id empty discards it.
bool CCategorySetupDlg::AddRecord() {
  auto queue = std::make_unique<CCategory>();
  queue->second_doing = 10;
  CCategoryEditDlg editor(&db(), queue.get(), true, OthersThan(nullptr), this);
  if (editor.exec() != QDialog::Accepted || queue->id.empty()) return false;
  records_.push_back(std::move(queue));
  return true;
}

// False does not mean the record is unchanged: tip, media and layout changes made before
// cancelling stay in it and go out with the next save.
bool CCategorySetupDlg::EditRecord(int row) {
  CCategoryEditDlg editor(&db(), &record(row), false, OthersThan(&record(row)), this);
  return editor.exec() == QDialog::Accepted;
}

// The store call comes first because it needs the id of the record that the erase destroys.
void CCategorySetupDlg::DeleteRecord(int row) {
  (void)store().DeleteQueue(record(row).id);
  records_.erase(records_.begin() + row);
}

void CCategorySetupDlg::SaveRecord(int row) {
  (void)store().SaveQueue(record(row));
}
