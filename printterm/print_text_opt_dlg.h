// CPrintTextOptDlg ("属性"): edits the text and the font of one print item. The list beside the
// text box inserts the placeholders a ticket is filled with (its number, the visitor's name, the
// queue, the number of visitors ahead, the date and time) at the cursor. "字体" opens the font
// chooser on the item's own font; "确定" takes the text from the box. Window thread only.
#pragma once

#include <QDialog>
#include <QFont>
#include <string>
#include <string_view>

#include "common/base/font_text.h"

class QComboBox;
class QLineEdit;

class CPrintTextOptDlg : public QDialog {
 public:
  struct Placeholder {
    std::string_view label;
    std::string_view text;
  };
  // The placeholders the queue server fills into a ticket.
  static const Placeholder kPlaceholders[10];

  // A new text is kNewTextMm high on the paper: the stored default font (16 dots, 2 mm at
  // 8 dots per mm) is too small to read on a receipt, though it looks normal on a screen.
  static constexpr int kNewTextMm = 3;
  // The font of a new text item: CPrintItem::kDefaultFont at kNewTextMm.
  static CFontRecord NewItemFont();

  // For a new item: empty text and NewItemFont().
  explicit CPrintTextOptDlg(QWidget* parent = nullptr);
  CPrintTextOptDlg(const std::string& text, const CFontRecord& font, QWidget* parent = nullptr);

  std::string text() const { return text_; }
  const CFontRecord& font_record() const { return font_; }
  QLineEdit* text_box() const { return edit_; }
  QComboBox* placeholder_box() const { return placeholders_; }

  // The font the chooser opens on: the item's face (an installed face drawing it when the face
  // itself is not installed), size, weight and effects.
  QFont ChooserFont() const;
  // Takes a font chosen in the chooser; an untouched substitute face keeps the item's face name.
  void TakeChosenFont(const QFont& chosen);
  // Opens the font chooser; replaces the font when the choice is accepted.
  void ChooseFont();

  void accept() override;

 private:
  QLineEdit* edit_ = nullptr;
  QComboBox* placeholders_ = nullptr;
  std::string text_;
  CFontRecord font_;
};
