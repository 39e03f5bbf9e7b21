/*
 * Shows the counters in a list and edits one in a modal dialog. The editor keeps its own copy of
 * the display texts and holds the sound in two fields, so those edits reach the counter only in
 * accept(), together with the names, addresses and queue list. The table of display texts is
 * redrawn from the copy after each change, which keeps row r equal to entry r. Confirmed records
 * stay in memory until the frame saves them, while a deletion goes to the store when it is made.
 */
#include "setup/ctrsetup/counter_setup_dlg.h"

#include <QDialogButtonBox>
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
#include "setup/frame/media_option_dlg.h"

namespace {

// Splits the sound text back into pieces, so it has to match what JoinedText() puts between them.
const QString kSoundSeparator = "`|`";

QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton("确定", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("取消", QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Unlike JoinedText(), which fills the table, this uses the "|" form that SetShowPieces() can take
// apart again.
QString ShowPieces(const CTextContent& show) {
  QStringList pieces;
  for (const CTextItem& item : show.items) pieces << QString::fromStdString(item.text);
  return pieces.join("|");
}

// The pieces of a text with "|" between them (colour 0 for new pieces, kept for the others).
void SetShowPieces(CTextContent& show, const QString& text) {
  std::vector<CTextItem> items;
  // Splitting an empty string would give one empty piece, so empty text is handled apart and
  // leaves no items.
  if (!text.isEmpty()) {
    const QStringList pieces = text.split("|");
    for (int i = 0; i < pieces.size(); ++i) {
      CTextItem item{pieces[i].toStdString(), 0};
      // Colours follow position, not text: with colours 5 and 7, entering "a|b|c" gives 5, 7 and
      // 0. The old items are read here, which is why the new ones are collected in a separate
      // vector.
      if (i < static_cast<int>(show.items.size()))
        item.color = show.items[static_cast<size_t>(i)].color;
      items.push_back(std::move(item));
    }
  }
  show.items = std::move(items);
}

}  // namespace

// Works on strings alone; the caller reads the fields after OK and decides what to store.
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
  box->addWidget(OkCancel(this));
  resize(420, 0);
}

// The counter must outlive the dialog, which keeps a pointer to it and gives the queue list editor
// a pointer into it. The display texts are copied, so cancelling drops their changes.
CCounterEditDlg::CCounterEditDlg(CADODatabase* db, CCounter* counter, QWidget* parent)
    : QDialog(parent), counter_(counter), show_texts_(counter->media.shows) {
  setWindowTitle("柜台，诊室设置");
  id_ = new QLineEdit(QString::fromStdString(counter->id), this);
  name_show_ = new QLineEdit(QString::fromStdString(counter->name_show), this);
  name_call_ = new QLineEdit(QString::fromStdString(counter->name_call), this);
  operator_addr_ = new QLineEdit(QString::fromStdString(counter->operator_addr), this);
  score_addr_ = new QLineEdit(QString::fromStdString(counter->score_addr), this);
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
  // Cells cannot be typed into, so changes go through the text dialog and show_texts_ stays the
  // one source for the table.
  shows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  shows_->verticalHeader()->hide();
  connect(shows_, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { EditShowText(row); });
  auto* add_show = new QPushButton("添加", show_group);
  auto* remove_show = new QPushButton("删除", show_group);
  // Keeps Enter for OK; an auto-default button with the focus would take it over.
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
  attach_ = new CAttachListEditor(db, &counter->attach, options, queue_group);
  (new QVBoxLayout(queue_group))->addWidget(attach_);

  // The first sound fills the two fields; a counter without sounds starts with both empty.
  const CSoundContent* sound = counter->media.sounds.empty() ? nullptr : &counter->media.sounds[0];
  sound_ = new QLineEdit(sound ? QString::fromStdString(sound->JoinedText()) : QString(), this);
  // Read-only because the text is split at the separator later; changes go through the media
  // dialog. The address beside it can be typed freely.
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
  box->addWidget(OkCancel(this));
  FillShows();
  resize(760, 460);
}

// Rebuilds the table from show_texts_. The table owns its items, and setItem deletes the one it
// replaces, so repeated calls leave none behind.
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
  // A new entry needs content; an address alone is dropped even after OK.
  if (dialog.exec() != QDialog::Accepted || dialog.content_field()->text().isEmpty()) return;
  CTextContent show;
  show.address = dialog.address_field()->text().toStdString();
  SetShowPieces(show, dialog.content_field()->text());
  show_texts_.push_back(std::move(show));
  FillShows();
}

// Removes one entry per click, that of the first selected item. Without a selection nothing
// happens.
void CCounterEditDlg::RemoveShowText() {
  const QList<QTableWidgetItem*> items = shows_->selectedItems();
  if (items.isEmpty()) return;
  show_texts_.erase(show_texts_.begin() + items.first()->row());
  FillShows();
}

// The range check keeps a row with no matching entry from indexing past the vector. Unlike adding,
// confirming empty content here keeps the entry, with its address and no pieces.
void CCounterEditDlg::EditShowText(int row) {
  if (row < 0 || row >= static_cast<int>(show_texts_.size())) return;
  // The reference stays good across exec(), because the modal dialog blocks the buttons that could
  // resize the vector.
  CTextContent& show = show_texts_[static_cast<size_t>(row)];
  CShowTextDlg dialog(QString::fromStdString(show.address), ShowPieces(show), this);
  if (dialog.exec() != QDialog::Accepted) return;
  show.address = dialog.address_field()->text().toStdString();
  SetShowPieces(show, dialog.content_field()->text());
  FillShows();
}

// Builds a temporary media content from the two fields, so the media dialog starts from what is on
// screen, including an address just typed, rather than from the stored counter. The result goes
// back to the fields, and accept() stores it.
void CCounterEditDlg::ChangeSound() {
  CMediaContent media;
  CSoundContent sound;
  sound.address = sound_address_->text().toStdString();
  // Splitting empty text would give one empty sound piece, so the list is left empty instead.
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
  // Clears the text alone. An address still in its field makes accept() store an entry with no
  // pieces.
  if (chosen.sounds.empty()) {
    sound_->clear();
    return;
  }
  sound_->setText(QString::fromStdString(chosen.sounds[0].JoinedText()));
  sound_address_->setText(QString::fromStdString(chosen.sounds[0].address));
}

void CCounterEditDlg::accept() {
  counter_->id = id_->text().toStdString();
  counter_->name_show = name_show_->text().toStdString();
  counter_->name_call = name_call_->text().toStdString();
  counter_->operator_addr = operator_addr_->text().toStdString();
  counter_->score_addr = score_addr_->text().toStdString();
  // Until here the edited texts lived in the copy.
  counter_->media.shows = show_texts_;
  counter_->media.sounds.clear();
  // Either field is enough to keep an entry: an address alone gives a sound with no pieces, and
  // both empty leaves the counter with no sound.
  if (!sound_->text().isEmpty() || !sound_address_->text().isEmpty()) {
    CSoundContent sound;
    sound.address = sound_address_->text().toStdString();
    if (!sound_->text().isEmpty()) {
      for (const QString& piece : sound_->text().split(kSoundSeparator)) {
        sound.items.push_back(CSoundItem{piece.toStdString(), 0, 0});
      }
    }
    counter_->media.sounds.push_back(std::move(sound));
  }
  attach_->Apply();
  QDialog::accept();
}

// The order of these columns must match the cases in Cell(), whose default branch serves the last
// one.
CCounterSetupDlg::CCounterSetupDlg(QWidget* parent)
    : CRecordFrame("诊室设置", "ctrsetup",
                   {{"ID", true, 80},
                    {"显示名称", true, 80},
                    {"呼叫名称", true, 80},
                    {"操作器地址", false, 100},
                    {"评价器地址", false, 100},
                    {"操作的业务", false, 180}},
                   15, parent) {
  AddAboutEntry("ctrsetup");
}

void CCounterSetupDlg::LoadRecords() {
  (void)store().LoadCounters(records_);
}

QString CCounterSetupDlg::Cell(int row, int column) const {
  const CCounter& c = record(row);
  switch (column) {
    case 0:
      return QString::fromStdString(c.id);
    case 1:
      return QString::fromStdString(c.name_show);
    case 2:
      return QString::fromStdString(c.name_call);
    case 3:
      return QString::fromStdString(c.operator_addr);
    case 4:
      return QString::fromStdString(c.score_addr);
    default: {
      QStringList entries;
      for (const CAttachCategory& e : c.attach.entries) {
        // The two-string arg fills %1 and %2 in one pass and the priority then takes %3: id "01",
        // name "内科" and priority 2 give "01[内科]-2". Several entries are joined with ";", and a
        // counter without queues shows an empty cell.
        entries << QString("%1[%2]-%3")
                       .arg(QString::fromStdString(e.id),
                            QString::fromStdString(store().QueueName(e.id)))
                       .arg(e.priority);
      }
      return entries.join(";");
    }
  }
}

// The counter is owned here while it is edited and moves into the list only after OK; a cancelled
// one is destroyed on return.
bool CCounterSetupDlg::AddRecord() {
  auto counter = std::make_unique<CCounter>();
  CCounterEditDlg editor(&db(), counter.get(), this);
  if (editor.exec() != QDialog::Accepted) return false;
  records_.push_back(std::move(counter));
  return true;
}

// Edits the listed record in place. The editor writes to it on OK, so after a cancel the row still
// holds its former values.
bool CCounterSetupDlg::EditRecord(int row) {
  CCounterEditDlg editor(&db(), &record(row), this);
  return editor.exec() == QDialog::Accepted;
}

// The store needs the id first, because after the erase the same row number means the next
// counter.
void CCounterSetupDlg::DeleteRecord(int row) {
  (void)store().DeleteCounter(record(row).id);
  records_.erase(records_.begin() + row);
}

void CCounterSetupDlg::SaveRecord(int row) {
  (void)store().SaveCounter(record(row));
}
