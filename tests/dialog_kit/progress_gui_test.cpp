// The progress window in a real window (run under a display, e.g.
// xvfb-run): it shows its texts and count, and its Cancel button raises the
// abort flag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <chrono>
#include <thread>

#include "dialog_kit/progress_dialog.h"
#include "dialog_kit/progress_run.h"
#include "model/status_codes.h"
#include "platform/ui/stop/stop_window.h"
#include "views/interrupt.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/dialog_kit/dialog_gui_fixture.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;

namespace {

using ProgressWindowTest = DialogGuiTest;

TEST_F(ProgressWindowTest, ProgressWindowShowsAndItsCancelButtonRaisesTheAbortFlag) {
  g_abortRequested = 0;
  CProgressDlg progress(nullptr);
  ASSERT_TRUE(progress.Create());
  QWidget* w = qtb::widget_of(progress);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  progress.SetProgress("Importing", "points.dat", 30, 60);
  const QImage shot = w->grab().toImage();
  EXPECT_GT(distinct_colours(shot), 4u);
  QTest::mouseClick(qtb::widget_of(progress.item(CProgressDlg::kCancel)), Qt::LeftButton);
  EXPECT_EQ(g_abortRequested.load(), 1);
  EXPECT_TRUE(w->isVisible());
  progress.DestroyWindow();
  EXPECT_EQ(qtb::widget_of(progress), nullptr);
  g_abortRequested = 0;
}

// The stop window stands in the middle of the screen, and so would the
// progress window of a run, centred on the program's main window when that
// window fills the screen or stands in its middle: it goes clear of the stop
// window, so that its count and its Cancel show.
TEST_F(ProgressWindowTest, TheProgressWindowOfARunStandsClearOfTheStopWindow) {
  StartInterruptThread();
  quandor::ui::StopWindow* stop = g_interruptThread ? g_interruptThread->window() : nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  if (!stop || !stop->place(x, y, width, height)) {
    StopInterruptThread();
    GTEST_SKIP() << "no stop window on this display";
  }
  ui::Window main_window;
  main_window.move_window({x + width / 2 - 500, y + height / 2 - 400, x + width / 2 + 500, y + height / 2 + 400});
  ui::Window* const fallback = ui::dialog_owner_fallback();
  ui::set_dialog_owner_fallback(&main_window);
  ui::Rect shown;
  int looks = 0;
  progress_window_watcher() = [&](CProgressDlg& window) {
    shown = window.window_rect();
    ++looks;
  };
  const int status = RunWithProgress("Working", nullptr, [](WorkProgress& progress) {
    progress.set_count(1, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return int{kStatusSuccess};
  });
  progress_window_watcher() = nullptr;
  ui::set_dialog_owner_fallback(fallback);
  StopInterruptThread();
  EXPECT_EQ(status, kStatusSuccess);
  ASSERT_GT(looks, 0);
  EXPECT_GT(shown.width(), 0);
  const bool overlap = shown.left < x + width && x < shown.right && shown.top < y + height && y < shown.bottom;
  EXPECT_FALSE(overlap) << "progress window " << shown.left << "," << shown.top << " " << shown.width() << "x"
                        << shown.height() << ", stop window " << x << "," << y << " " << width << "x" << height;
}

}  // namespace
