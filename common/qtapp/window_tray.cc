#include "common/qtapp/window_tray.h"

#include <QSystemTrayIcon>
#include <QWidget>

CWindowTray::CWindowTray(QWidget* window, const QIcon& icon, const QString& tip, Tray tray)
    : QObject(window), window_(window) {
  const bool wanted = tray == Tray::kAlways ||
                      (tray == Tray::kIfAvailable && QSystemTrayIcon::isSystemTrayAvailable());
  if (!wanted) return;
  icon_ = new QSystemTrayIcon(icon, this);
  icon_->setToolTip(tip);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) Show();
  });
  icon_->show();
}

CWindowTray::~CWindowTray() = default;

bool CWindowTray::HasVisibleIcon() const {
  return icon_ != nullptr && icon_->isVisible();
}

void CWindowTray::Hide() {
  if (HasVisibleIcon()) {
    window_->hide();
  } else {
    window_->showMinimized();  // a hidden window without a tray icon could never come back
  }
}

void CWindowTray::Show() {
  window_->showNormal();
  window_->raise();
  window_->activateWindow();
}

void CWindowTray::RemoveIcon() {
  if (icon_ != nullptr) icon_->hide();
}

void CWindowTray::SetMenu(QMenu* menu) {
  if (icon_ != nullptr) icon_->setContextMenu(menu);
}
