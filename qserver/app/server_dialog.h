// CServerDlg: the server's small main window — the start time, "隐藏" (hide; minimise where the
// desktop has no tray) and "退出" (exit, after a question), the optional background and button
// pictures, the tray icon "排队服务器" that brings the window back, the 60-second timer of the
// daily restart, and the server's status, refreshed every second: the database, each port and its
// peers, the logged-in counters, today's tickets, the waiting and finished clients and the last
// failure in the log. GUI thread only.
#pragma once

#include <array>

#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>

class CServerApp;
class CServerStatus;
class CWindowTray;
class QLabel;
class QPushButton;

class CServerDlg : public QDialog {
 public:
  explicit CServerDlg(CServerApp& app);
  ~CServerDlg() override;

  // Reads the status again and shows it (the window does this every second).
  void Refresh();
  // "隐藏": hides the window when a tray icon can bring it back, minimises it otherwise.
  void HideOrMinimise();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void reject() override;  // Escape asks, like "退出"

 private:
  void AskExit();
  void OnTimer();
  QPushButton* MakeButton(const QString& caption, const char* picture, QPoint dialog_units);
  QLabel* MakeLabel(const char* name, QRect place);

  CServerApp& app_;
  QPixmap background_;
  QString status_;
  QFont status_font_;
  QRect status_rect_;
  CWindowTray* tray_ = nullptr;
  QPoint drag_offset_;
  std::unique_ptr<CServerStatus> status_reader_;
  QLabel* database_label_ = nullptr;
  std::array<QLabel*, 6> port_labels_{};
  QLabel* counts_label_ = nullptr;
  QLabel* failure_label_ = nullptr;
};
