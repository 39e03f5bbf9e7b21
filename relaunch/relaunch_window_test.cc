/*
 * Tests the window through timers set before WaitWithWindow is called, because that call blocks in
 * its own event loop. All tests share one QApplication and find the dialog among the top-level
 * widgets.
 */
#include "relaunch/relaunch_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

// The window drawn off screen, in this test's own process.
class RelaunchWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must come before the QApplication is built, which chooses its platform at that moment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  static void TearDownTestSuite() { app_.reset(); }

  static QDialog* Window() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QDialog*>(w)) return dialog;
    }
    return nullptr;
  }

  // QApplication keeps references to argc and argv, so they are static and outlive app_.
  static inline int argc_ = 1;
  static inline char name_[] = "relaunch_window_test";
  static inline char* argv_[] = {name_, nullptr};
  static inline std::unique_ptr<QApplication> app_;
};

TEST_F(RelaunchWindow, ShowsTheIconThenHidesAndRunsWhenTheTimeIsUp) {
  bool shown = false, hidden_later = false;
  QString caption;
  // Fires on the first pass of the loop inside WaitWithWindow, when the dialog has already been
  // shown.
  QTimer::singleShot(0, [&] {
    QDialog* window = Window();
    ASSERT_NE(window, nullptr);
    shown = window->isVisible();
    caption = window->windowTitle();
    EXPECT_FALSE(window->windowIcon().isNull());
  });
  // Timers fire in the order they fall due, so this looks before the run and after the hiding.
  QTimer::singleShot(250ms, [&] { hidden_later = Window() != nullptr && !Window()->isVisible(); });
  EXPECT_TRUE(WaitWithWindow(100ms, 400ms));
  EXPECT_TRUE(shown);
  EXPECT_EQ(caption, "Restart Srv");
  EXPECT_TRUE(hidden_later);
}

TEST_F(RelaunchWindow, ClosingWhileVisibleCallsTheRunOff) {
  const std::function<void(QDialog*)> ways_to_close[] = {
      [](QDialog* w) { w->close(); },
      [](QDialog* w) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &escape);
      },
  };
  for (const auto& close : ways_to_close) {
    // `close` can be captured by reference because the timer fires within this same round of the
    // loop.
    QTimer::singleShot(0, [&] {
      ASSERT_NE(Window(), nullptr);
      close(Window());
    });
    // Hiding is put off to 10 s so that the window is still visible when it is closed; if closing
    // did nothing, the call would return true after 20 s.
    EXPECT_FALSE(WaitWithWindow(10s, 20s));
  }
}

}  // namespace
