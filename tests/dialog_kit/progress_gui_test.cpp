// The progress window in a real window (run under a display, e.g.
// xvfb-run): it shows its texts and count, and its Cancel button raises the
// abort flag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "dialog_kit/progress_dialog.h"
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

}  // namespace
