/*
 * Lists the counters in a setup frame and edits one of them at a time in a modal dialog. The list
 * owns the records; the editor gets a raw pointer to one and works on its own widgets and a copy
 * of the display texts, so nothing reaches the record until accept() has passed its checks. Texts
 * made of several pieces travel through single line edits, joined by a separator on the way in and
 * split by the same one on the way out. Accepting changes only the record in memory; the table's
 * store functions do the loading, saving and deleting.
 */
#include "setup/ctrsetup/counter_setup_dlg.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "setup/frame/attach_list.h"
#include "setup/frame/dialog_helpers.h"
#include "setup/frame/media_option_dlg.h"

namespace {

// Must equal what CSoundContent::JoinedText() puts between pieces, because the sound field is
// filled from that and split here again: "A`|`B" gives A and B.
const QString kSoundSeparator = "`|`";

// The editable form of a display text. JoinedText(), used for the table cells, has no bars: pieces
// x, y, z read "x|y|z" here and "xyz" there.
QString ShowPieces(const CTextContent& show) {
  QStringList pieces;
  for (const CTextItem& item : show.items) pieces << QString::fromStdString(item.text);
  return pieces.join("|");
}

// The pieces of a text with "|" between them (colour 0 for new pieces, kept for the others).
void SetShowPieces(CTextContent& show, const QString& text) {
  // Built aside because the old items are still needed for their colours. Colours go by position,
  // not by text: old colours 255 and 7 with the new text "a|b|c" give 255, 7 and 0.
  std::vector<CTextItem> items;
  // Splitting an empty string yields one empty piece, so without this test an empty text would
  // become one blank item instead of none.
  if (!text.isEmpty()) {
    const QStringList pieces = text.split("|");
    for (int i = 0; i < pieces.size(); ++i) {
      CTextItem item{pieces[i].toStdString(), 0};
      if (i < static_cast<int>(show.items.size()))
        item.color = show.items[static_cast<size_t>(i)].color;
      items.push_back(std::move(item));
    }
  }
  show.items = std::move(items);
}

}  // namespace

// Only collects two strings; the caller reads them through the field accessors after exec() and
// does the splitting into pieces itself.
CShowTextDlg::CShowTextDlg(const QString& address, const QString& content, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("显示内容");
  address_ = new QLineEdit(address, this);
  content_ = new QLineEdit(content, this);
  content_->setPlaceholderText("多段用 | 分开，如 %CounterShowName%|请%ClientNumber%号");
  auto* form = new QFormLayout;
  form->addRow("地址：", address_);
  form->addRow("内容：", content_);
  auto* box = new QVBoxLayout(this);
  box->addLayout(form);
  box->addWidget(qms::setup::OkCancelRow(this));
  resize(420, 0);
}

// Copies the record's values into widgets. `counter` and `frame` are kept as plain pointers and
// must outlive the dialog. The display texts are copied into show_texts_, which the add, remove
// and edit buttons change, so cancelling leaves the counter as it was.
CCounterEditDlg::CCounterEditDlg(qms::setup::CSetupFrame* frame, CCounter* counter, int row,
                                 QWidget* parent)
    : QDialog(parent),
      frame_(frame),
      counter_(counter),
      row_(row),
      show_texts_(counter->media.shows) {
  setWindowTitle("柜台，诊室设置");
  id_ = new QLineEdit(QString::fromStdString(counter->id), this);
  name_show_ = new QLineEdit(QString::fromStdString(counter->name_show), this);
  name_call_ = new QLineEdit(QString::fromStdString(counter->name_call), this);
  operator_addr_ = new QLineEdit(QString::fromStdString(counter->operator_addr), this);
  score_addr_ = new QLineEdit(QString::fromStdString(counter->score_addr), this);
  id_->setToolTip("呼叫器和网页柜台用的编号：1 到 6 个字符，只用字母、数字和 _ - @ .");
  auto* basics = new QGroupBox("基础数据", this);
  auto* form = new QFormLayout(basics);
  form->addRow("ID：", id_);
  form->addRow("显示名称：", name_show_);
  form->addRow("呼叫名称：", name_call_);
  form->addRow("操作器地址：", operator_addr_);
  form->addRow("评价器地址：", score_addr_);

  auto* show_group = new QGroupBox("显示内容", this);
  shows_ = new QTableWidget(0, 2, show_group);
  shows_->setHorizontalHeaderLabels({"地址", "内容"});
  shows_->setColumnWidth(0, 50);
  shows_->setColumnWidth(1, 320);
  shows_->setSelectionBehavior(QAbstractItemView::SelectRows);
  shows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  shows_->verticalHeader()->hide();
  // The table's own editing is off, so a double click opens the text dialog instead; the row
  // number is also the index in show_texts_.
  connect(shows_, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { EditShowText(row); });
  auto* add_show = new QPushButton("添加", show_group);
  auto* remove_show = new QPushButton("删除", show_group);
  // Push buttons in a dialog are auto-default, so Enter in a line edit could press one of these
  // instead of OK.
  add_show->setAutoDefault(false);
  remove_show->setAutoDefault(false);
  connect(add_show, &QPushButton::clicked, this, [this] { AddShowText(); });
  connect(remove_show, &QPushButton::clicked, this, [this] { RemoveShowText(); });
  auto* show_buttons = new QHBoxLayout;
  show_buttons->addWidget(add_show);
  show_buttons->addWidget(remove_show);
  show_buttons->addStretch();
  auto* show_box = new QVBoxLayout(show_group);
  show_box->addWidget(shows_);
  show_box->addLayout(show_buttons);

  auto* queue_group = new QGroupBox("操作业务", this);
  CAttachListEditor::Options options;
  options.show_header = false;
  // The list editor gets the address of the counter's own list, but changes are written there only
  // by Apply() in accept().
  attach_ = new CAttachListEditor(&frame->db(), &counter->attach, options, queue_group);
  (new QVBoxLayout(queue_group))->addWidget(attach_);

  // Only the first sound slice is shown. accept() rebuilds the sounds from these two fields, so
  // further slices are gone after OK.
  const CSoundContent* sound = counter->media.sounds.empty() ? nullptr : &counter->media.sounds[0];
  sound_ = new QLineEdit(sound ? QString::fromStdString(sound->JoinedText()) : QString(), this);
  // Read-only because the separator is part of the text; ChangeSound() is the way to alter it.
  sound_->setReadOnly(true);
  sound_address_ = new QLineEdit(sound ? QString::fromStdString(sound->address) : QString(), this);
  auto* change = new QPushButton("更改", this);
  change->setAutoDefault(false);
  connect(change, &QPushButton::clicked, this, [this] { ChangeSound(); });
  auto* sound_line = new QHBoxLayout;
  sound_line->addWidget(new QLabel("声音内容：", this));
  sound_line->addWidget(sound_, 1);
  sound_line->addWidget(change);
  sound_line->addWidget(new QLabel("声音地址：", this));
  sound_line->addWidget(sound_address_);

  auto* top = new QHBoxLayout;
  top->addWidget(basics);
  top->addWidget(show_group, 1);
  auto* box = new QVBoxLayout(this);
  box->addLayout(top);
  box->addWidget(queue_group);
  box->addLayout(sound_line);
  box->addWidget(qms::setup::OkCancelRow(this));
  // Needs both shows_ and show_texts_, so it comes after the table is built.
  FillShows();
  resize(760, 460);
}

// Redraws the whole table from show_texts_, keeping row r equal to index r. Call it after every
// change to the vector, since removing and editing use the row as an index.
void CCounterEditDlg::FillShows() {
  shows_->setRowCount(static_cast<int>(show_texts_.size()));
  for (int r = 0; r < shows_->rowCount(); ++r) {
    const CTextContent& show = show_texts_[static_cast<size_t>(r)];
    auto* address = new QTableWidgetItem(QString::fromStdString(show.address));
    address->setTextAlignment(Qt::AlignCenter);
    shows_->setItem(r, 0, address);
    shows_->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(show.JoinedText())));
  }
}

void CCounterEditDlg::AddShowText() {
  CShowTextDlg dialog("", "", this);
  // A text without content is dropped silently, even when an address was typed.
  if (dialog.exec() != QDialog::Accepted || dialog.content_field()->text().isEmpty()) return;
  CTextContent show;
  show.address = dialog.address_field()->text().toStdString();
  SetShowPieces(show, dialog.content_field()->text());
  show_texts_.push_back(std::move(show));
  FillShows();
}

void CCounterEditDlg::RemoveShowText() {
  const QList<QTableWidgetItem*> items = shows_->selectedItems();
  if (items.isEmpty()) return;
  // Several rows may be selected, but only the row of the first selected item is removed.
  show_texts_.erase(show_texts_.begin() + items.first()->row());
  FillShows();
}

void CCounterEditDlg::EditShowText(int row) {
  if (row < 0 || row >= static_cast<int>(show_texts_.size())) return;
  // A reference into the vector: it stays valid because the modal dialog keeps this editor's
  // buttons from adding or erasing entries meanwhile.
  CTextContent& show = show_texts_[static_cast<size_t>(row)];
  CShowTextDlg dialog(QString::fromStdString(show.address), ShowPieces(show), this);
  if (dialog.exec() != QDialog::Accepted) return;
  show.address = dialog.address_field()->text().toStdString();
  SetShowPieces(show, dialog.content_field()->text());
  FillShows();
}

// Wraps the two sound fields in a temporary media object with one slice, lets the media dialog
// edit it, and copies the first slice back into the fields. The counter itself is not touched
// until accept().
void CCounterEditDlg::ChangeSound() {
  CMediaContent media;
  CSoundContent sound;
  sound.address = sound_address_->text().toStdString();
  // As with display texts, an empty field must give no items rather than one blank item.
  if (!sound_->text().isEmpty()) {
    for (const QString& piece : sound_->text().split(kSoundSeparator)) {
      sound.items.push_back(CSoundItem{piece.toStdString(), 0, 0});
    }
  }
  media.sounds.push_back(std::move(sound));
  CMediaOptionDlg dialog;
  dialog.SetMedia(media);
  if (dialog.exec() != QDialog::Accepted) return;
  const CMediaContent& chosen = dialog.media();
  if (chosen.sounds.empty()) {
    sound_->clear();
    return;
  }
  sound_->setText(QString::fromStdString(chosen.sounds[0].JoinedText()));
  sound_address_->setText(QString::fromStdString(chosen.sounds[0].address));
}

// Works in two stages: first every field is read into a local and checked, then the counter is
// written. A refusal returns before the first assignment and leaves the dialog open with the
// record unchanged.
void CCounterEditDlg::accept() {
  using qms::setup::ReadText;
  using qms::setup::TextRule;
  const TextRule id_rule = qms::records::CounterIdRule();
  std::string id, name_show, name_call, operator_addr, score_addr, sound_address;
  // The || chain stops at the first field that fails, so one attempt reports one problem.
  if (!ReadText(id_, "ID", id_rule, id) || !ReadText(name_show_, "显示名称", {}, name_show) ||
      !ReadText(name_call_, "呼叫名称", {}, name_call) ||
      !ReadText(operator_addr_, "操作器地址", {}, operator_addr) ||
      !ReadText(score_addr_, "评价器地址", {}, score_addr) ||
      !ReadText(sound_address_, "声音地址", {}, sound_address)) {
    return;
  }
  // row_ lets the frame leave out the record being edited, so an unchanged id is no duplicate;
  // with -1 no row is left out.
  if (frame_->KeyInUse(QString::fromStdString(id), row_)) {
    qms::setup::ShowMessage(qms::records::DuplicateIdMessage("ID", "诊室", id));
    id_->setFocus();
    return;
  }
  counter_->id = id;
  counter_->name_show = name_show;
  counter_->name_call = name_call;
  counter_->operator_addr = operator_addr;
  counter_->score_addr = score_addr;
  counter_->media.shows = show_texts_;
  counter_->media.sounds.clear();
  // An address alone is enough to keep a slice; only when both fields are empty does the counter
  // end up without sounds.
  if (!sound_->text().isEmpty() || !sound_address_->text().isEmpty()) {
    CSoundContent sound;
    sound.address = sound_address_->text().toStdString();
    if (!sound_->text().isEmpty()) {
      for (const QString& piece : sound_->text().split(kSoundSeparator)) {
        // The two numbers of each item are not shown in this dialog and are stored as 0, even if
        // the user changed nothing.
        sound.items.push_back(CSoundItem{piece.toStdString(), 0, 0});
      }
    }
    counter_->media.sounds.push_back(std::move(sound));
  }
  // Must run before the dialog closes: until then the queue changes exist only in the list editor.
  attach_->Apply();
  QDialog::accept();
}

CCounterSetupDlg::CCounterSetupDlg(QWidget* parent)
    : CSetupFrame("诊室设置", "ctrsetup", "诊室", 15, parent) {
  using Table = qms::setup::CRecordTable<CCounter>;
  using qms::setup::TextCell;
  // Each column pairs a header with a function that makes its text. The functions run later, when
  // the table needs them, and use this frame's store; the last Store entry gives the key of a
  // record.
  table_ = new Table({{{"ID", true, 80}, TextCell(&CCounter::id)},
                      {{"显示名称", true, 80}, TextCell(&CCounter::name_show)},
                      {{"呼叫名称", true, 80}, TextCell(&CCounter::name_call)},
                      {{"操作器地址", false, 100}, TextCell(&CCounter::operator_addr)},
                      {{"评价器地址", false, 100}, TextCell(&CCounter::score_addr)},
                      {{"操作的业务", false, 180},
                       [this](const CCounter& c) {
                         // One entry per queue, as id[name]-priority, for example
                         // "01[内科]-0;02[]-1", where queue 02 has no name to show.
                         QStringList entries;
                         for (const CAttachCategory& e : c.attach.entries) {
                           entries << QString("%1[%2]-%3")
                                          .arg(QString::fromStdString(e.id),
                                               QString::fromStdString(store().QueueName(e.id)))
                                          .arg(e.priority);
                         }
                         return entries.join(";");
                       }}},
                     Table::Store{[this](auto& rows) { return store().LoadCounters(rows); },
                                  [this](const CCounter& c) { return store().SaveCounter(c); },
                                  [this](const CCounter& c) { return store().DeleteCounter(c.id); },
                                  [](const CCounter& c) { return c.id; }},
                     this);
  SetModel(table_);
  AddAboutEntry("ctrsetup");
}

void CCounterSetupDlg::AddRecord() {
  auto counter = std::make_unique<CCounter>();
  // Declared after the counter, so on cancel the editor is destroyed before the record it points
  // to. On OK the ownership moves into the table.
  CCounterEditDlg editor(this, counter.get(), -1, this);
  if (editor.exec() == QDialog::Accepted) table_->Append(std::move(counter));
}

bool CCounterSetupDlg::EditRecord(int row) {
  // Edits the table's record in place; false tells the frame that nothing was changed.
  CCounterEditDlg editor(this, &table_->record(row), row, this);
  return editor.exec() == QDialog::Accepted;
}
