// CServerDlg: the server's small main window — the start time, "隐藏" (hide) and "退出" (exit,
// after a question), the optional background and button pictures, the tray icon "排队服务器" that
// brings the window back, and the 60-second timer of the daily restart. GUI thread only.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>

class CServerApp;
class QPushButton;
class QSystemTrayIcon;

class CServerDlg : public QDialog {
 public:
  explicit CServerDlg(CServerApp& app);
  ~CServerDlg() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void reject() override;  // Escape asks, like "退出"

 private:
  void AskExit();
  void OnTimer();
  QPushButton* MakeButton(const QString& caption, const char* picture, QPoint dialog_units);

  CServerApp& app_;
  QPixmap background_;
  QString status_;
  QFont status_font_;
  QRect status_rect_;
  QSystemTrayIcon* tray_ = nullptr;
  QPoint drag_offset_;
};
