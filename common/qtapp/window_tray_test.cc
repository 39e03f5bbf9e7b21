// The tray helper on the offscreen platform (which has no system tray): without an icon "hide"
// minimises and the window comes back; with an icon it hides and the icon's click brings it back.
#include "common/qtapp/window_tray.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

int argc = 1;
char arg0[] = "qms_qtapp_test";
char* argv[] = {arg0, nullptr};

QIcon SomeIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::blue);
  return QIcon(pixmap);
}

TEST(WindowTray, WithoutATrayHideMinimisesAndTheWindowComesBack) {
  QApplication app(argc, argv);
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen: no tray
  for (const auto mode : {CWindowTray::Tray::kIfAvailable, CWindowTray::Tray::kNone}) {
    QWidget window;
    auto* tray = new CWindowTray(&window, SomeIcon(), "tip", mode);
    window.show();
    EXPECT_EQ(tray->icon(), nullptr);
    tray->Hide();
    EXPECT_TRUE(window.isVisible());  // never lost
    EXPECT_TRUE(window.isMinimized());
    tray->Show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
  }
}

TEST(WindowTray, WithATrayHideHidesAndAClickOnTheIconBringsTheWindowBack) {
  QApplication app(argc, argv);
  QWidget window;
  auto* tray = new CWindowTray(&window, SomeIcon(), "打印服务器", CWindowTray::Tray::kAlways);
  window.show();
  ASSERT_NE(tray->icon(), nullptr);
  EXPECT_EQ(tray->icon()->toolTip(), "打印服务器");
  ASSERT_TRUE(tray->HasVisibleIcon());
  tray->Hide();
  EXPECT_FALSE(window.isVisible());
  emit tray->icon()->activated(QSystemTrayIcon::Context);  // the menu: the window stays away
  EXPECT_FALSE(window.isVisible());
  emit tray->icon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());

  // Once the icon is removed (the program is ending), hiding minimises again.
  tray->RemoveIcon();
  tray->Hide();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.isMinimized());
}

}  // namespace
