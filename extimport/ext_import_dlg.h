// CExtImportDlg: the window of the import service ("外部数据对接"): the list of imported rows,
// what the last poll came to (a failing connection or query says so in red), the buttons
// "启动"/"停止", "隐藏", "设置", "关闭", the start time, the tray icon (without a tray, hiding
// minimises), and the start-up (timers for hide, start and the day check). CExtSettingsDlg: the
// settings dialog; the connection's password is never shown (the text shows "***", the password
// is typed into a masked box).
//
// Both live on the application's thread only.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <vector>

#include "common/qtapp/window_tray.h"
#include "extimport/ext_import_app.h"

namespace qms::extimport {

class CExtSettingsDlg : public QDialog {
 public:
  CExtSettingsDlg(CExtImportApp& app, QWidget* parent);

  // The values in the dialog.
  LocalSettings Local() const;
  OutsideSettings Outside() const;

  QLineEdit* connection;  // the connection text, passwords shown as "***"
  QLineEdit* password;    // the first password of the connection, masked
  QPlainTextEdit* query;
  QSpinBox* interval;
  QSpinBox* lock;
  QPlainTextEdit* generated;
  QLineEdit* db_file;
  QCheckBox* hide;
  QCheckBox* start;
  QPushButton* test_button;
  QPushButton* sql_button;

 private:
  void OnTest();
  void OnGenerate();
  void OnAccept();

  CExtImportApp& app_;
  std::vector<std::string> secrets_;
};

class CExtImportDlg : public QDialog {
 public:
  explicit CExtImportDlg(CExtImportApp& app, QWidget* parent = nullptr);
  // Stops polling: the polling thread reports to this window.
  ~CExtImportDlg() override;

  // Step 2 to 4 of the start-up: open the queue database (messages on failure), purge, tray and
  // timers.
  void Startup();
  // "启动"/"停止".
  void OnStartStop();
  QTreeWidget* list() const { return list_; }
  QPushButton* start_button() const { return start_button_; }
  QLabel* status() const { return status_; }
  // "隐藏" and the hide timer.
  void HideWindow();
  CWindowTray* tray() const { return tray_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void AddRow(const ExtRow& row);
  void ShowStatus(bool ok, const QString& text);
  bool ConfirmClose();

  CExtImportApp& app_;
  QTreeWidget* list_;
  QPushButton* start_button_;
  QLabel* status_;
  CWindowTray* tray_ = nullptr;
  bool closing_ = false;
};

}  // namespace qms::extimport
