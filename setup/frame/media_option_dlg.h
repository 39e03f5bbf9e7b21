// CMediaOptionDlg ("媒体内容"): edits a media content — what is spoken and shown when a client
// is called. Two tables: the sound slices (address, state, the texts to speak, pieces separated
// by "`|`") and the show slices (address, state, alignment, colour, the texts to display, pieces
// separated by "|"), each with "添加" and "删除"; a show slice's colour is shown as a swatch and
// chosen with the colour chooser (a double-click on it); Enter inside a table ends the cell's
// editing and never confirms the dialog; a list of the placeholders the server fills in
// ("%ClientNumber%", "%CounterCallName%", ...) and "插入", which puts the chosen one into the
// content cell being edited (or at the end of the current row's content).
//
// The dialog holds its own value: set it before exec(), read it after OK. Attributes it does not
// show (a sound piece's language and composition, the media id) are kept for pieces that stay.
// Window thread only.
#pragma once

#include <QDialog>

#include "common/msg/media_content.h"

class QComboBox;
class QTableWidget;

class CMediaOptionDlg : public QDialog {
 public:
  explicit CMediaOptionDlg(QWidget* parent = nullptr);

  void SetMedia(const CMediaContent& media);
  const CMediaContent& media() const { return media_; }

  QTableWidget* sounds() const { return sounds_; }
  QTableWidget* shows() const { return shows_; }
  QComboBox* placeholders() const { return placeholders_; }
  // Puts the chosen placeholder into the current content cell of the table last used.
  void InsertPlaceholder();

  // The colour of a show slice's row (0x00BBGGRR), and the colour chooser on it.
  void SetShowColor(int row, int32_t color);
  int32_t ShowColor(int row) const;
  void ChooseShowColor(int row);

  void accept() override;

  // The placeholders offered.
  static const QStringList& PlaceholderList();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  bool Collect(CMediaContent& out);

  CMediaContent media_;
  QTableWidget* sounds_;
  QTableWidget* shows_;
  QTableWidget* last_used_;
  QComboBox* placeholders_;
};
