// Every display dialog, sub-dialog and the legend window open as real
// windows; the legend window's picture shows its swatches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <set>

#include "platform/ui/qt/qt_backend.h"
#include "display/ui/legend.h"
#include "tests/display/ui/display_dialog_fixture.h"
#include "tests/support/qt_test_app.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;

namespace {

class DisplayDialogsGui : public display_dialog_test::DisplayDialogTest {
 protected:
  void SetUp() override {
    quandor::test::application();
    qtb::install_qt_backend();
    DisplayDialogTest::SetUp();
    ResetLegendSettings();
  }
  void TearDown() override {
    DisplayDialogTest::TearDown();
    ResetLegendSettings();
    ui::install_backend(nullptr);
    ui::set_font_metrics(nullptr);
  }
};

TEST_F(DisplayDialogsGui, EveryDialogOpensAsAWindow) {
  const int kinds[] = {kDisplayIsosurface, kDisplayValueBand, kDisplayRangeSlice, kDisplaySlice,
                       kDisplayCutaway,    kDisplayBlock,     kDisplayBoundary,   kDisplayGridOutline,
                       kDisplayEnvelope,   kDisplayPlane,     kDisplaySourcePoints};
  std::set<int> opened;
  drive([&](ui::Dialog& d) {
    QWidget* w = qtb::widget_of(d);
    QApplication::processEvents();
    if (w && w->isVisible()) opened.insert(d.template_id());
    // From the isosurface dialog open the three sub-dialogs as well.
    if (d.template_id() == CIsosurfaceDisplayDlg::IDD) {
      d.item(CDisplayDlgFrame::kLevelPickerButton).user_click();
      d.item(CDisplayDlgFrame::kBlockButton).user_click();
      d.item(CDisplayDlgFrame::kTransparencyButton).user_click();
    }
    d.EndDialog(ui::kIdCancel);
  });
  for (int kind : kinds) {
    VMset_current_dataset(kind == kDisplaySourcePoints ? wells : cube, nullptr);
    VMnew_display(kind);
  }
  const std::set<int> expected = {171, 173, 186, 185, 170, 166, 167, 169, 168, 187, 188, 181, 182, 237};
  EXPECT_EQ(opened, expected);
}

// The widgets of a rebuilt legend's old entries are deleted with them.
TEST_F(DisplayDialogsGui, RebuiltLegendDeletesTheOldWidgets) {
  SetActiveShader(a);
  CLegendWnd* w = OnShowLegend();
  ASSERT_NE(w, nullptr);
  QWidget* widget = qtb::widget_of(*w);
  ASSERT_NE(widget, nullptr);
  auto settle = [] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  };
  settle();
  const auto first = widget->findChildren<QWidget*>().size();
  for (int i = 0; i < 4; ++i) {
    BroadcastShaderChanged(a, a);
    settle();
    EXPECT_EQ(widget->findChildren<QWidget*>().size(), first) << "rebuild " << i;
  }
  w->OnClose();
}

TEST_F(DisplayDialogsGui, LegendWindowScreenshotShowsTheSwatches) {
  SetActiveShader(a);
  CLegendWnd* w = OnShowLegend();
  ASSERT_NE(w, nullptr);
  QWidget* widget = qtb::widget_of(*w);
  ASSERT_NE(widget, nullptr);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(widget->isVisible());
  const QImage shot = widget->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 5u);  // not blank: swatches of several colours
  // The swatch of level 0 (entry 1) shows the level's colour.
  const LegendEntry& e = w->m_entries[1];
  const QColor c(shot.pixel((e.swatch[0] + e.swatch[2]) / 2, (e.swatch[1] + e.swatch[3]) / 2));
  EXPECT_NEAR(c.redF(), a->color[0][0], 0.02);
  EXPECT_NEAR(c.greenF(), a->color[0][1], 0.02);
  w->OnClose();
}

}  // namespace
