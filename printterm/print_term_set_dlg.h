// CPrintTermSetDlg ("设置"): edits the terminal's settings; on "确定" the values are taken back
// into the settings given. The hidden "自动启动" box keeps its value. Window thread only.
#pragma once

#include <QDialog>

#include "printterm/print_term_settings.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

class CPrintTermSetDlg : public QDialog {
 public:
  explicit CPrintTermSetDlg(const CPrintTermSettings& settings, QWidget* parent = nullptr);

  const CPrintTermSettings& settings() const { return settings_; }
  QLineEdit* servers_box() const { return servers_; }
  QLineEdit* printer_box() const { return printer_; }
  QSpinBox* port_box() const { return port_; }
  QCheckBox* auto_hide_box() const { return auto_hide_; }

  void accept() override;

 private:
  CPrintTermSettings settings_;
  QLineEdit* servers_ = nullptr;
  QLineEdit* printer_ = nullptr;
  QSpinBox* port_ = nullptr;
  QCheckBox* auto_hide_ = nullptr;
  QCheckBox* auto_start_ = nullptr;
};
