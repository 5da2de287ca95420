// The measurement dialogs and the report-log window open as real windows;
// a read-only value edit is painted on the dialog's background; Volume
// Cut's threshold edit shows the start of its number.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <set>

#include "analysis/ui/measure_dialogs.h"
#include "analysis/ui/report_log_dlg.h"
#include "analysis/ui/volume_cut_dlg.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/analysis/ui/measure_dialog_fixture.h"
#include "tests/support/qt_test_app.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;

namespace {

class MeasureDialogsGui : public measure_dialog_test::MeasureDialogTest {
 protected:
  void SetUp() override {
    quandor::test::application();
    MeasureDialogTest::SetUp();
    qtb::install_qt_backend();
  }
  void TearDown() override {
    MeasureDialogTest::TearDown();
    ui::install_backend(nullptr);
    ui::set_font_metrics(nullptr);
  }
};

}  // namespace

TEST_F(MeasureDialogsGui, EveryDialogOpensAsAWindow) {
  std::set<int> opened;
  bool read_only_painted = false;
  int threshold_shown_from = -1;
  ui::set_modal_driver([&](ui::Dialog& d) {
    QWidget* w = qtb::widget_of(d);
    QApplication::processEvents();
    if (w && w->isVisible()) opened.insert(d.template_id());
    if (d.template_id() == CIsosurfaceAreaDlg::IDD) {
      auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(1600)));
      read_only_painted = edit && edit->isReadOnly() &&
                          edit->palette().color(QPalette::Base) == edit->palette().color(QPalette::Window);
    }
    if (d.template_id() == CVolumeCutDlg::IDD) {
      // The threshold, written with the digits of a double, shows its start.
      d.item(CVolumeCutDlg::kIdcModeValue).user_click();
      QApplication::processEvents();
      auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(CVolumeCutDlg::kIdcThreshold)));
      threshold_shown_from = edit && edit->text().size() > 12 ? edit->cursorPosition() : -1;
    }
    d.EndDialog(ui::kIdCancel);
  });
  OnIsosurfaceArea();
  OnIsosurfaceVolume();
  VMset_current_dataset(cube, nullptr);
  // A depth whose middle takes all the digits of a double.
  fill(cube->fields[0], "depth", "m", [](double, double, double z) { return z * 4.9561233520508; });
  OnVolumeCut();
  ui::set_modal_driver(nullptr);
  EXPECT_EQ(opened, (std::set<int>{235, 236, 238}));
  EXPECT_TRUE(read_only_painted);
  EXPECT_EQ(threshold_shown_from, 0);

  InstallReportLogWindow();
  ShowReportLog();
  ASSERT_NE(ReportLog.window, nullptr);
  QWidget* w = qtb::widget_of(*ReportLog.window);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  ReportLog.window->item(1).user_click();
  EXPECT_EQ(ReportLog.window, nullptr);
}
