// CWindowTray: keeps a window reachable while it is out of sight. With a system tray it shows an
// icon (tip, icon, optional menu) whose click brings the window back, and Hide hides the window;
// without a tray, or when the icon is not shown, Hide minimises the window instead, so that a
// desktop without a tray never loses it. A child of the window; window thread only.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;

class CWindowTray : public QObject {
 public:
  enum class Tray {
    kIfAvailable,  // an icon when the desktop has a tray
    kNone,         // never an icon (a window that is not a service, or headless tests)
    kAlways,       // an icon even when the desktop reports no tray (tests)
  };

  CWindowTray(QWidget* window, const QIcon& icon, const QString& tip,
              Tray tray = Tray::kIfAvailable);
  ~CWindowTray() override;

  // Hides the window when the tray icon can bring it back, minimises it otherwise.
  void Hide();
  // Shows the window again, restored from minimised, in front.
  void Show();
  // Removes the icon (before the program ends, so that no stale icon is left).
  void RemoveIcon();

  // The menu of the icon (right click); owned by the caller.
  void SetMenu(QMenu* menu);
  // The icon, or null when there is none.
  QSystemTrayIcon* icon() const { return icon_; }
  bool HasVisibleIcon() const;

 private:
  QWidget* window_;
  QSystemTrayIcon* icon_ = nullptr;
};
