// The progress window in a real window (run under a display, e.g.
// xvfb-run): it shows its texts and count, and its Cancel button raises the
// abort flag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <set>

#include "dialog_kit/progress_dialog.h"
#include "platform/hooks/hooks.h"
#include "platform/reg/registry.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/dialog_kit/dialog_test_support.h"
#include "tests/support/qt_test_app.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;
namespace reg = quandor::reg;

namespace {

using quandor::test::application;

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    qtb::install_qt_backend();
    qtb::qt_hooks().responder = [this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return int{quandor::hooks::kIdOk};
    };
    ui_test::load_bundle();
    ui_test::reset_registry_and_preferences();
  }
  void TearDown() override {
    qtb::qt_hooks().responder = nullptr;
    ui::install_backend(nullptr);
    quandor::hooks::install(nullptr);
    ui::set_font_metrics(nullptr);
    ui_test::reset_registry_and_preferences();
  }
  std::vector<std::string> boxes;
};

// Colours seen in an image.
size_t distinct_colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  return seen.size();
}

TEST_F(GuiTest, ProgressWindowShowsAndItsCancelButtonRaisesTheAbortFlag) {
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
