/*
 * Edits one print item's text and font, each on its own path. The text lives in the line box,
 * where placeholders are inserted, and reaches text_ only in accept. The font goes from the stored
 * record to a QFont for the chooser and back again, and replaces font_ as soon as the chooser is
 * confirmed. A caller must therefore check the dialog's result before using font_record().
 */
#include "printterm/print_text_opt_dlg.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/msg/print_content.h"
#include "common/render/print_renderer.h"
#include "printterm/dialog_buttons.h"
#include "printterm/font_convert.h"

const CPrintTextOptDlg::Placeholder CPrintTextOptDlg::kPlaceholders[10] = {
    {"票号", "%ClientNumber%"},
    {"姓名", "%ClientName%"},
    {"队列名称", "%CategoryShowName%"},
    {"前面等候人数", "%WaitCount%"},
    {"年（4 位）", "%Year%"},
    {"月", "%Month%"},
    {"日", "%Day%"},
    {"时", "%Hour%"},
    {"分", "%Minute%"},
    {"秒", "%Second%"},
};

namespace {

// The chooser lists installed faces only; the Windows faces of old layouts (宋体, 黑体) are drawn
// by the installed Chinese face.
QString InstalledFamily(const QString& face) {
  // An installed face is returned as it is; for others QFontInfo names the family Qt really draws
  // with.
  if (QFontDatabase::hasFamily(face)) return face;
  return QFontInfo(QFont(face)).family();
}

}  // namespace

// The height is set after parsing, which would otherwise overwrite it. At 8 dots per mm, 3 mm
// gives -24.
CFontRecord CPrintTextOptDlg::NewItemFont() {
  CFontRecord font;
  ParseFontText(CPrintItem::kDefaultFont, font);
  font.height = -kNewTextMm * CPrintRenderer::kPaperDotsPerMm;  // negative: the character height
  return font;
}

CPrintTextOptDlg::CPrintTextOptDlg(QWidget* parent)
    : CPrintTextOptDlg(std::string(), NewItemFont(), parent) {}

CPrintTextOptDlg::CPrintTextOptDlg(const std::string& text, const CFontRecord& font,
                                   QWidget* parent)
    : QDialog(parent), text_(text), font_(font) {
  setWindowTitle(QStringLiteral("属性"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("内容："), this));
  edit_ = new QLineEdit(QString::fromStdString(text), this);
  edit_->setMinimumWidth(260);
  row->addWidget(edit_);
  auto* font_button = new QPushButton(QStringLiteral("字体"), this);
  row->addWidget(font_button);
  layout->addLayout(row);
  auto* insert_row = new QHBoxLayout;
  insert_row->addWidget(new QLabel(QStringLiteral("插入："), this));
  placeholders_ = new QComboBox(this);
  placeholders_->addItem(QStringLiteral("选择出票时填入的内容…"));
  for (const Placeholder& p : kPlaceholders) {
    placeholders_->addItem(QString::fromUtf8(p.label.data(), static_cast<int>(p.label.size())) +
                               QStringLiteral("  ") +
                               QString::fromUtf8(p.text.data(), static_cast<int>(p.text.size())),
                           QString::fromUtf8(p.text.data(), static_cast<int>(p.text.size())));
  }
  placeholders_->setToolTip(QStringLiteral("出票时服务器把占位符换成这张票的内容"));
  insert_row->addWidget(placeholders_, 1);
  layout->addLayout(insert_row);
  AddOkCancelRow(this, layout);
  connect(font_button, &QPushButton::clicked, this, [this] { ChooseFont(); });
  // Index 0 is the prompt and carries no data. The signal comes from user choices only, so going
  // back to 0 does not call this again.
  connect(placeholders_, &QComboBox::activated, this, [this](int index) {
    if (index <= 0) return;
    edit_->insert(placeholders_->itemData(index).toString());
    placeholders_->setCurrentIndex(0);
    edit_->setFocus();
  });
}

QFont CPrintTextOptDlg::ChooserFont() const {
  QFont font = FontFromRecord(font_);
  // The chooser works in points: at 96 pixels per inch, as RecordFromFont reads them back.
  const int pixels = font.pixelSize() > 0 ? font.pixelSize() : 16;
  font.setPointSizeF(pixels * 72.0 / 96.0);
  font.setFamily(InstalledFamily(QString::fromStdString(font_.face_name)));
  return font;
}

void CPrintTextOptDlg::TakeChosenFont(const QFont& chosen) {
  // Worked out before font_ changes, as it depends on the old face. If 宋体 is drawn by a substitute
  // and the user changes only the size, the record keeps 宋体 and not the substitute's name.
  const QString substitute = ChooserFont().family();
  CFontRecord record = RecordFromFont(chosen, font_);
  if (chosen.family() == substitute) record.face_name = font_.face_name;
  font_ = record;
}

void CPrintTextOptDlg::ChooseFont() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, ChooserFont(), this, QStringLiteral("字体"));
  if (ok) TakeChosenFont(chosen);
}

void CPrintTextOptDlg::accept() {
  text_ = edit_->text().toStdString();
  QDialog::accept();
}
