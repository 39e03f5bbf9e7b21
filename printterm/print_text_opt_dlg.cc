/*
 * Edits one item's text and font in working copies that the caller reads back through text() and
 * font_record(). The two are updated at different moments: the font as soon as the chooser is
 * accepted, the text only in accept(). Callers should therefore take both only after the dialog
 * was accepted.
 */
#include "printterm/print_text_opt_dlg.h"

#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/msg/print_content.h"
#include "printterm/font_convert.h"

namespace {

CFontRecord DefaultFont() {
  CFontRecord font;
  ParseFontText(CPrintItem::kDefaultFont, font);
  return font;
}

}  // namespace

CPrintTextOptDlg::CPrintTextOptDlg(QWidget* parent)
    : CPrintTextOptDlg(std::string(), DefaultFont(), parent) {}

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
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  // Push buttons in a dialog are default candidates, and the font button is created first. Without
  // this, Enter in the text box could open the font chooser instead of accepting.
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(font_button, &QPushButton::clicked, this, [this] { ChooseFont(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CPrintTextOptDlg::ChooseFont() {
  bool ok = false;
  const QFont chosen =
      QFontDialog::getFont(&ok, FontFromRecord(font_), this, QStringLiteral("字体"));
  // On cancel getFont returns the font it was given. Without the test, a cancelled chooser would
  // still replace the record with one converted through QFont.
  if (ok) font_ = RecordFromFont(chosen, font_);
}

void CPrintTextOptDlg::accept() {
  // Not trimmed, so blanks at either end of the text are kept.
  text_ = edit_->text().toStdString();
  QDialog::accept();
}
