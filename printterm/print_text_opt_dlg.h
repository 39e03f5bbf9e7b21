// CPrintTextOptDlg ("属性"): edits the text and the font of one print item. "字体" opens the font
// chooser on the current font; "确定" takes the text from the box. Window thread only.
#pragma once

#include <QDialog>
#include <string>

#include "common/base/font_text.h"

class QLineEdit;

class CPrintTextOptDlg : public QDialog {
 public:
  // For a new item: empty text and the font of CPrintItem::kDefaultFont.
  explicit CPrintTextOptDlg(QWidget* parent = nullptr);
  CPrintTextOptDlg(const std::string& text, const CFontRecord& font, QWidget* parent = nullptr);

  std::string text() const { return text_; }
  const CFontRecord& font_record() const { return font_; }
  QLineEdit* text_box() const { return edit_; }
  // Opens the font chooser; replaces the font when the choice is accepted.
  void ChooseFont();

  void accept() override;

 private:
  QLineEdit* edit_ = nullptr;
  std::string text_;
  CFontRecord font_;
};
