/*
 * Moves a media content between media_ and two editable tables. SetMedia() stores a copy and
 * Fill() spreads it over the cells; on OK, accept() has Collect() rebuild a content from the cells
 * and replaces media_ only if every number could be read. During that rebuild media_ is still the
 * old value and supplies what the cells do not show. Both tables also report which of them was
 * used last, which decides where InsertPlaceholder() writes.
 */
#include "setup/frame/media_option_dlg.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/base/param_string.h"
#include "setup/frame/dialog_helpers.h"
#include "setup/frame/setup_frame.h"

namespace {

// Column numbers; they must match the order of the titles given to MakeTable() in the constructor.
// The content is the last column in both tables.
constexpr int kSoundContent = 2;
constexpr int kShowColor = 3;
constexpr int kShowContent = 4;
// Three characters, so a plain "|" can be part of a spoken text: "a|b`|`c" splits into "a|b" and
// "c". In the show table the plain "|" itself separates.
const QString kSoundSeparator = "`|`";
const QString kShowSeparator = "|";

QTableWidget* MakeTable(const QStringList& titles, QWidget* parent) {
  auto* t = new QTableWidget(0, static_cast<int>(titles.size()), parent);
  t->setHorizontalHeaderLabels(titles);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->verticalHeader()->hide();
  t->horizontalHeader()->setStretchLastSection(true);
  return t;
}

// A cell that was never given an item has a null item and reads as empty text.
QString CellText(const QTableWidget* t, int row, int column) {
  const QTableWidgetItem* item = t->item(row, column);
  return item == nullptr ? QString() : item->text();
}

// Accepts whole numbers with blanks around them: " 2 " gives 2, while "" and "1.5" are refused. On
// refusal value is left alone, the message names the row counted from 1 and the column title, and
// the faulty cell becomes the current one.
bool CellNumber(QTableWidget* t, int row, int column, int32_t& value) {
  bool ok = false;
  const int v = CellText(t, row, column).trimmed().toInt(&ok);
  if (!ok) {
    const QString title = t->horizontalHeaderItem(column)->text();
    qms::setup::ShowMessage(("第 " + QString::number(row + 1) + " 行“" + title + "”：" +
                             QString::fromUtf8(qms::setup::kWholeNumberMessage.data()))
                                .toStdString());
    t->setFocus();
    t->setCurrentCell(row, column);
    return false;
  }
  value = v;
  return true;
}

std::vector<std::string> Pieces(const QString& text, const QString& separator) {
  std::vector<std::string> out;
  // Splitting an empty text would yield one empty piece; an empty cell must yield none. Empty
  // pieces inside a text are kept: "A||B" split at "|" gives "A", "" and "B".
  if (text.isEmpty()) return out;
  for (const QString& piece : text.split(separator)) out.push_back(piece.toStdString());
  return out;
}

QGroupBox* Group(const QString& title, QTableWidget* table, QWidget* parent,
                 const std::function<void()>& add, const std::function<void()>& remove) {
  auto* group = new QGroupBox(title, parent);
  auto* add_button = new QPushButton("添加", group);
  auto* remove_button = new QPushButton("删除", group);
  // Push buttons in a dialog are auto-default, so one with the focus would take over Enter from
  // the "确定" button.
  add_button->setAutoDefault(false);
  remove_button->setAutoDefault(false);
  QObject::connect(add_button, &QPushButton::clicked, group, add);
  QObject::connect(remove_button, &QPushButton::clicked, group, remove);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(add_button);
  buttons->addWidget(remove_button);
  buttons->addStretch();
  auto* box = new QHBoxLayout(group);
  box->addWidget(table);
  box->addLayout(buttons);
  return group;
}

}  // namespace

// Built on the first call and shared afterwards. The order here is the order in the combo box.
const QStringList& CMediaOptionDlg::PlaceholderList() {
  static const QStringList list{"%ClientNumber%",      "%ClientName%",        "%ClientCard%",
                                "%CounterCallName%",   "%CounterShowName%",   "%CategoryCallName%",
                                "%CategoryShowName%",  "%StafferName%",       "%StafferId%",
                                "%StafferMsg%",        "%NextClientName[0]%", "%NextClientName[1]%",
                                "%NextClientName[2]%", "%NextClientList[,]%"};
  return list;
}

CMediaOptionDlg::CMediaOptionDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("媒体内容");
  sounds_ = MakeTable({"地址", "状态", "声音内容"}, this);
  sounds_->setColumnWidth(0, 60);
  sounds_->setColumnWidth(1, 50);
  shows_ = MakeTable({"地址", "状态", "对齐", "颜色", "显示内容"}, this);
  shows_->setColumnWidth(0, 60);
  shows_->setColumnWidth(1, 50);
  shows_->setColumnWidth(2, 50);
  shows_->setColumnWidth(3, 80);
  sounds_->horizontalHeaderItem(1)->setToolTip("播放器按这个状态号选择播放方式，一般为 0");
  shows_->horizontalHeaderItem(1)->setToolTip("显示屏按这个状态号选择显示方式，一般为 0");
  shows_->horizontalHeaderItem(2)->setToolTip("0 左对齐，1 居中，2 右对齐");
  shows_->horizontalHeaderItem(kShowColor)->setToolTip("双击选择文字颜色");
  // Colour cells are not editable, so a double-click there opens the chooser and no text editor.
  connect(shows_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (column == kShowColor) ChooseShowColor(row);
  });
  sounds_->installEventFilter(this);
  shows_->installEventFilter(this);
  // Starts on the sound table so that the pointer is valid before any cell has been current.
  last_used_ = sounds_;
  connect(sounds_, &QTableWidget::currentCellChanged, this, [this] { last_used_ = sounds_; });
  connect(shows_, &QTableWidget::currentCellChanged, this, [this] { last_used_ = shows_; });

  auto add_row = [](QTableWidget* t, const QStringList& cells) {
    const int r = t->rowCount();
    t->insertRow(r);
    for (int c = 0; c < cells.size(); ++c) t->setItem(r, c, new QTableWidgetItem(cells[c]));
    // Making the content cell of the new row current also marks this table as last used, so a
    // placeholder inserted next lands in the new row.
    t->setCurrentCell(r, t->columnCount() - 1);
  };
  auto remove_row = [](QTableWidget* t) {
    // The current row is -1 when the table has none, for instance when it is empty.
    if (t->currentRow() >= 0) t->removeRow(t->currentRow());
  };
  auto* sound_group = Group(
      "声音（播放器朗读，多段用 `|` 分开）", sounds_, this,
      [this, add_row] {
        add_row(sounds_, {"1", "0", ""});
      },
      [this, remove_row] { remove_row(sounds_); });
  auto* show_group = Group(
      "显示（显示屏，多段用 | 分开）", shows_, this,
      [this, add_row] {
        add_row(shows_, {"1", "0", "0", "", ""});
        // Replaces the empty colour cell just added by a proper swatch carrying the colour 0,
        // black.
        SetShowColor(shows_->rowCount() - 1, 0);
      },
      [this, remove_row] { remove_row(shows_); });

  placeholders_ = new QComboBox(this);
  placeholders_->addItems(PlaceholderList());
  auto* insert = new QPushButton("插入", this);
  insert->setAutoDefault(false);
  connect(insert, &QPushButton::clicked, this, [this] { InsertPlaceholder(); });
  auto* placeholder_line = new QHBoxLayout;
  placeholder_line->addWidget(new QLabel("替换内容：", this));
  placeholder_line->addWidget(placeholders_, 1);
  placeholder_line->addWidget(insert);

  auto* buttons = qms::setup::OkCancelRow(this);

  auto* box = new QVBoxLayout(this);
  box->addWidget(sound_group);
  box->addWidget(show_group);
  box->addLayout(placeholder_line);
  box->addWidget(buttons);
  resize(560, 420);
}

void CMediaOptionDlg::SetMedia(const CMediaContent& media) {
  // The copy is more than the source for the cells: Collect() later takes the media id and the
  // attributes not shown from it.
  media_ = media;
  Fill();
}

void CMediaOptionDlg::Fill() {
  sounds_->setRowCount(static_cast<int>(media_.sounds.size()));
  for (int r = 0; r < sounds_->rowCount(); ++r) {
    const CSoundContent& s = media_.sounds[static_cast<size_t>(r)];
    sounds_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(s.address)));
    sounds_->setItem(r, 1, new QTableWidgetItem(QString::number(s.state)));
    sounds_->setItem(r, kSoundContent,
                     new QTableWidgetItem(QString::fromStdString(s.JoinedText())));
  }
  shows_->setRowCount(static_cast<int>(media_.shows.size()));
  for (int r = 0; r < shows_->rowCount(); ++r) {
    const CTextContent& s = media_.shows[static_cast<size_t>(r)];
    QStringList pieces;
    for (const CTextItem& item : s.items) pieces << QString::fromStdString(item.text);
    // Each piece has its own colour, but a row has one swatch: it shows the colour of the first
    // piece, or 0 when there are no pieces.
    const int color = s.items.empty() ? 0 : s.items.front().color;
    shows_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(s.address)));
    shows_->setItem(r, 1, new QTableWidgetItem(QString::number(s.state)));
    shows_->setItem(r, 2, new QTableWidgetItem(QString::number(s.align)));
    shows_->setItem(r, kShowContent, new QTableWidgetItem(pieces.join(kShowSeparator)));
    SetShowColor(r, color);
  }
}

// A colour is kept as the displays take it, 0x00BBGGRR; the cell shows it and its name.
void CMediaOptionDlg::SetShowColor(int row, int32_t color) {
  // Red sits in the lowest byte: 0x00FF8000 splits into red 0x00, green 0x80 and blue 0xFF, and
  // the cell reads "#0080FF".
  const auto bgr = static_cast<uint32_t>(color);
  const QColor shown(static_cast<int>(bgr & 0xff), static_cast<int>((bgr >> 8) & 0xff),
                     static_cast<int>((bgr >> 16) & 0xff));
  auto* item = new QTableWidgetItem(shown.name().toUpper());
  // Typed text would change the name without changing the number stored under UserRole, which is
  // what ShowColor() reads.
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  item->setData(Qt::UserRole, color);
  item->setBackground(shown);
  // White text on dark swatches and black on light ones keeps the name legible.
  item->setForeground(shown.lightness() < 128 ? Qt::white : Qt::black);
  item->setToolTip("双击选择颜色");
  shows_->setItem(row, kShowColor, item);
}

// Reads the stored number and does not parse the cell's text; a row without a colour item counts
// as 0.
int32_t CMediaOptionDlg::ShowColor(int row) const {
  const QTableWidgetItem* item = shows_->item(row, kShowColor);
  return item == nullptr ? 0 : item->data(Qt::UserRole).toInt();
}

void CMediaOptionDlg::ChooseShowColor(int row) {
  if (row < 0 || row >= shows_->rowCount()) return;
  const auto bgr = static_cast<uint32_t>(ShowColor(row));
  QColorDialog dialog(QColor(static_cast<int>(bgr & 0xff), static_cast<int>((bgr >> 8) & 0xff),
                             static_cast<int>((bgr >> 16) & 0xff)),
                      this);
  dialog.setWindowTitle("文字颜色");
  if (dialog.exec() != QDialog::Accepted) return;
  const QColor c = dialog.selectedColor();
  // Packs the bytes in the reverse of the split above: red 0x12, green 0x34 and blue 0x56 become
  // 0x00563412. A cancelled chooser has returned before this, leaving the row's colour as it was.
  SetShowColor(row, static_cast<int32_t>(static_cast<uint32_t>(c.red()) |
                                         (static_cast<uint32_t>(c.green()) << 8) |
                                         (static_cast<uint32_t>(c.blue()) << 16)));
}

bool CMediaOptionDlg::eventFilter(QObject* watched, QEvent* event) {
  // Enter inside a table (a cell's editor passes it on once it has ended the editing) stops at
  // the table: it never reaches the dialog's default button.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Key_Return is the main key and Key_Enter the one on the keypad. Returning true consumes the
    // event; other events go on to the base class.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CMediaOptionDlg::InsertPlaceholder() {
  QTableWidget* t = last_used_;
  const int content = t == sounds_ ? kSoundContent : kShowContent;
  const QString key = placeholders_->currentText();
  // While a content cell is being edited, its text lives in the line edit and would overwrite the
  // item when the editing ends. The key therefore goes into the editor, at the cursor; otherwise
  // it is appended to the item's text.
  if (auto* editor = qobject_cast<QLineEdit*>(t->focusWidget());
      editor != nullptr && t->currentColumn() == content) {
    editor->insert(key);
    return;
  }
  int row = t->currentRow();
  // Without a current row there is no cell to write to, and nothing happens.
  if (row < 0) return;
  QTableWidgetItem* item = t->item(row, content);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    t->setItem(row, content, item);
  }
  item->setText(item->text() + key);
}

// Builds the content from the cells without touching media_. It stops at the first state or
// alignment that is not a whole number and returns false, with out only partly filled, so the
// caller must then discard out.
bool CMediaOptionDlg::Collect(CMediaContent& out) {
  out.media_id = media_.media_id;
  out.sounds.clear();
  out.shows.clear();
  for (int r = 0; r < sounds_->rowCount(); ++r) {
    CSoundContent s;
    s.address = CellText(sounds_, r, 0).toStdString();
    if (!CellNumber(sounds_, r, 1, s.state)) return false;
    // The stored slice at the same row, or null for rows beyond the stored ones.
    const CSoundContent* before = r < static_cast<int>(media_.sounds.size())
                                      ? &media_.sounds[static_cast<size_t>(r)]
                                      : nullptr;
    const auto pieces = Pieces(CellText(sounds_, r, kSoundContent), kSoundSeparator);
    for (size_t i = 0; i < pieces.size(); ++i) {
      CSoundItem item;
      // Starts from the stored piece at the same position, so that its attributes missing from the
      // table are carried over; only the text is replaced. Pieces beyond the stored ones start
      // from the defaults.
      if (before != nullptr && i < before->items.size()) item = before->items[i];
      item.text = pieces[i];
      s.items.push_back(std::move(item));
    }
    out.sounds.push_back(std::move(s));
  }
  for (int r = 0; r < shows_->rowCount(); ++r) {
    CTextContent s;
    s.address = CellText(shows_, r, 0).toStdString();
    const int32_t color = ShowColor(r);
    if (!CellNumber(shows_, r, 1, s.state) || !CellNumber(shows_, r, 2, s.align)) return false;
    const CTextContent* before =
        r < static_cast<int>(media_.shows.size()) ? &media_.shows[static_cast<size_t>(r)] : nullptr;
    // The row's swatch stands for its first piece only, so an unchanged swatch must not flatten
    // the others. With pieces coloured 255 and 0 the row shows 255: left alone, they stay 255 and
    // 0, and an added third piece gets 255. Once 65280 is chosen, all of them get 65280.
    const bool same_color =
        before != nullptr && !before->items.empty() && before->items.front().color == color;
    const auto pieces = Pieces(CellText(shows_, r, kShowContent), kShowSeparator);
    for (size_t i = 0; i < pieces.size(); ++i) {
      CTextItem item{pieces[i], color};
      if (same_color && i < before->items.size()) item.color = before->items[i].color;
      s.items.push_back(std::move(item));
    }
    out.shows.push_back(std::move(s));
  }
  return true;
}

// Collects into a local value, because Collect() still reads media_ and a refused number must
// leave media_ unchanged and the dialog open.
void CMediaOptionDlg::accept() {
  CMediaContent collected;
  if (!Collect(collected)) return;
  media_ = std::move(collected);
  QDialog::accept();
}
