#include "setup/catsetup/category_setup_dlg.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "common/db/ado_recordset.h"
#include "setup/catsetup/ticket_layout_handover.h"
#include "setup/frame/attach_list.h"
#include "setup/frame/dialog_helpers.h"
#include "setup/frame/media_option_dlg.h"

using qms::setup::ReadText;
using qms::setup::ReadWholeNumber;
using qms::setup::ShowMessage;
using qms::setup::TextRule;

CDbStatus CountVisitors(CADODatabase& db, std::string_view queue_id, int32_t& count) {
  return qms::stores::ConfigStore(&db, nullptr).CountQueueVisitors(queue_id, count);
}

namespace {

QString Quoted(const std::string& id) {
  return "“" + QString::fromStdString(id) + "”";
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
  box->addWidget(qms::setup::OkCancelRow(this));
}

CCategoryEditDlg::CCategoryEditDlg(CCategorySetupDlg* frame, CCategory* queue, int row,
                                   QWidget* parent)
    : QDialog(parent),
      frame_(frame),
      db_(&frame->db()),
      queue_(queue),
      row_(row),
      is_new_(row < 0),
      others_(frame->table().Others(queue)) {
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
  second_ = number(is_new_ ? 10 : queue->second_doing);
  max_ = number(queue->max_count);
  min_ = number(queue->min_count);
  same_kind_ = text(queue->same_kind);
  print_count_ = number(queue->print_count);

  auto* fields = new QGridLayout;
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
  auto* second_line = new QHBoxLayout;
  second_line->addWidget(second_);
  second_line->addWidget(new QLabel("秒", this));
  fields->addWidget(new QLabel("用时：", this), 2, 2);
  fields->addLayout(second_line, 2, 3);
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
  id_->setToolTip("队列的编号，呼叫器、取号和其他设置都用它找到这个队列；不能为空，不能有空格");
  prefix_->setToolTip("号码前的字母，如 A 得到 A001；号码长度（globsetup）包括前缀");
  priority_->setToolTip("分诊时的优先级：数字大的队列先分到客户，0 为最低");
  second_->setToolTip("服务一位客户平均用的时间，单位秒；用来估计等候时间");
  max_->setToolTip("等候人数到达这个数时报警，分诊也把队列看作已满；0 表示不限");
  min_->setToolTip("等候人数少于这个数时，从“上级队列”补充客户；0 表示不补充");
  same_kind_->setToolTip("另一个队列的 ID：客户办完本队列时，那个队列也算已办");
  print_count_->setToolTip("每次取号打印的号票张数");
  if (queue->id == kDoneQueue) {
    id_->setReadOnly(true);
    id_->setToolTip("“@Done”是已完成客户所在的系统队列，ID 不能修改");
  }
  attach_ = new CAttachListEditor(db_, &queue->attach, options, attach_group);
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
  box->addWidget(qms::setup::OkCancelRow(this));
  resize(520, 620);
}

// The test for both bits must come first, because 7 would also pass the bit 0 test. Higher bits
// are dropped: 7 gives 3, 5 gives 1, and 0 or 4 gives 2.
int32_t CCategoryEditDlg::NormalisedFlag(int32_t flag) {
  if ((flag & 3) == 3) return 3;
  if ((flag & 1) == 1) return 1;
  return 2;
}

void CCategoryEditDlg::ChangeLayout() {
  // A designer closed without saving leaves the layout as it was: nothing to save then.
  const CPrintContent before = queue_->print_content;
  if (qms::setup::DesignTicketLayout(queue_->print_content) && queue_->print_content != before) {
    changed_at_once_ = true;
  }
}

void CCategoryEditDlg::ApplyLayoutToAll() {
  for (CCategory* other : others_) other->print_content.items = queue_->print_content.items;
  copied_to_others_ = !others_.empty();
}

void CCategoryEditDlg::SetTip() {
  CTipDlg dialog(queue_->tip_time / 60, QString::fromStdString(queue_->tip_content), this);
  if (dialog.exec() != QDialog::Accepted) return;
  queue_->tip_content = dialog.content_field()->text().toStdString();
  queue_->tip_time = dialog.minutes_field()->text().toInt() * 60;
  changed_at_once_ = true;
}

void CCategoryEditDlg::ChangeMedia() {
  CMediaOptionDlg dialog;
  dialog.SetMedia(queue_->media);
  if (dialog.exec() != QDialog::Accepted) return;
  queue_->media = dialog.media();
  changed_at_once_ = true;
}

bool CCategoryEditDlg::Rename(const std::string& new_id) {
  if (queue_->id == kDoneQueue) {
    ShowMessage(qms::records::CheckQueueRename(queue_->id, 0).reason());
    return false;
  }
  if (!frame_->table().IsStored(row_)) return true;  // no row of it in the database yet
  if (!db_->IsOpen()) {
    ShowMessage("数据库没有打开，队列" + Quoted(queue_->id).toStdString() + "的 ID 没有修改。");
    return false;
  }
  int32_t visitors = 0;
  if (const CDbStatus status = CountVisitors(*db_, queue_->id, visitors); !status) {
    ShowMessage("无法确认队列" + Quoted(queue_->id).toStdString() + "里有没有客户，ID 没有修改：" +
                qms::setup::DbReason(status));
    return false;
  }
  if (const qms::Outcome may = qms::records::CheckQueueRename(queue_->id, visitors); !may) {
    ShowMessage(may.reason());
    return false;
  }
  const CDbStatus status = qms::stores::ConfigStore(db_, nullptr).RenameQueue(queue_->id, new_id);
  if (!status) {
    ShowMessage("队列" + Quoted(queue_->id).toStdString() + "的 ID 没有修改：" +
                qms::setup::DbReason(status));
    return false;
  }
  return true;
}

void CCategoryEditDlg::accept() {
  const TextRule id_rule = qms::records::RecordIdRule();
  std::string id, name_show, name_call, prefix, area, same_kind;
  if (!ReadText(id_, "业务 ID", id_rule, id) || !ReadText(name_show_, "业务名称", {}, name_show) ||
      !ReadText(name_call_, "呼叫名称", {}, name_call) ||
      !ReadText(prefix_, "ID 前缀", {}, prefix) || !ReadText(area_, "区域", {}, area) ||
      !ReadText(same_kind_, "同等队列", {}, same_kind)) {
    return;
  }
  int32_t priority = 0, second = 0, max = 0, min = 0, print_count = 0;
  if (!ReadWholeNumber(priority_, "级别", priority, 0) ||
      !ReadWholeNumber(second_, "用时", second, 0) || !ReadWholeNumber(max_, "数量上限", max, 0) ||
      !ReadWholeNumber(min_, "下限", min, 0) ||
      !ReadWholeNumber(print_count_, "打印张数", print_count, 0, 99)) {
    return;
  }
  if (frame_->KeyInUse(QString::fromStdString(id), row_)) {
    ShowMessage(qms::records::DuplicateIdMessage("业务 ID", "队列", id));
    id_->setFocus();
    return;
  }
  if (!is_new_ && id != queue_->id && !Rename(id)) {
    id_->setFocus();
    return;
  }
  attach_->Apply();
  if (!is_new_) queue_->flag = NormalisedFlag(queue_->flag);
  queue_->id = id;
  queue_->name_show = name_show;
  queue_->name_call = name_call;
  queue_->area = area;
  queue_->priority = priority;
  queue_->second_doing = second;
  queue_->max_count = max;
  queue_->min_count = min;
  queue_->prefix = prefix;
  queue_->same_kind = same_kind;
  queue_->print_count = print_count;
  QDialog::accept();
}

CCategorySetupDlg::CCategorySetupDlg(QWidget* parent)
    : CSetupFrame("业务设置", "catsetup", "队列", 14, parent) {
  using Table = qms::setup::CRecordTable<CCategory>;
  using qms::setup::TextCell;
  table_ = new Table(
      {{{"ID", true, 180}, TextCell(&CCategory::id)},
       {{"名称", true, 180}, TextCell(&CCategory::name_show)},
       {{"区域", true, 120}, TextCell(&CCategory::area)},
       {{"级别", false, 60}, [](const CCategory& q) { return QString::number(q.priority); }},
       {{"用时", false, 60},
        [](const CCategory& q) { return QString::number(q.second_doing) + "秒"; }}},
      Table::Store{[this](auto& rows) { return store().LoadQueues(rows); },
                   [this](const CCategory& q) { return store().SaveQueue(q); },
                   [this](const CCategory& q) { return store().DeleteQueue(q.id); },
                   [](const CCategory& q) { return q.id; }},
      this);
  SetModel(table_);
}

void CCategorySetupDlg::AddRecord() {
  auto queue = std::make_unique<CCategory>();
  queue->second_doing = 10;
  CCategoryEditDlg editor(this, queue.get(), -1, this);
  const bool confirmed = editor.exec() == QDialog::Accepted;
  if (editor.copied_to_others()) table_->MarkEveryRowChanged();
  if (confirmed) table_->Append(std::move(queue));
}

bool CCategorySetupDlg::EditRecord(int row) {
  CCategoryEditDlg editor(this, &table_->record(row), row, this);
  const bool confirmed = editor.exec() == QDialog::Accepted;
  if (editor.copied_to_others()) table_->MarkEveryRowChanged();
  return confirmed || editor.changed_at_once();
}

qms::Outcome CCategorySetupDlg::CheckDelete(int row) {
  const CCategory& queue = table_->record(row);
  if (queue.id == kDoneQueue) return qms::records::CheckQueueDelete(queue.id, 0);
  if (!table_->IsStored(row) || !db().IsOpen()) return qms::Outcome::Ok();
  int32_t visitors = 0;
  if (const CDbStatus status = CountVisitors(db(), queue.id, visitors); !status) {
    return qms::Outcome::Fail("无法确认队列" + Quoted(queue.id).toStdString() +
                              "里有没有客户，没有删除：" + qms::setup::DbReason(status));
  }
  return qms::records::CheckQueueDelete(queue.id, visitors);
}

QString CCategorySetupDlg::DeleteNote(int row) {
  return table_->IsStored(row) ? "队列里现在没有客户。" : QString();
}
