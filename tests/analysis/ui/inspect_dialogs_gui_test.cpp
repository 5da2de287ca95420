// The histogram and crossplot dialogs as real windows: each opens, the
// histogram's bars and the crossplot's image reach the screen, and the
// selection export's save dialog carries the Inside / Outside choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <set>

#include "analysis/ui/crossplot_dlg.h"
#include "analysis/ui/histogram_dlg.h"
#include "analysis/ui/selection_export_dlg.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/analysis/ui/inspect_dialog_fixture.h"
#include "tests/support/qt_test_app.h"

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;

namespace {

// Runs the dialogs on the Qt backend and compares what the widgets paint with what the dialog
// items hold. A modal driver acts as the user: it is called with each open dialog, operates its
// controls, grabs the widget into an image and closes the dialog so that the handler returns. The
// results go into locals that are checked after the handlers have finished. The file dialog is
// Qt's own, so a timer drives it instead.
double InspectGuiFirst(int i) { return i * 2.0; }
// Falls while the first attribute rises: node 3 holds 6 and 41, and over 20 nodes the ranges are 0
// to 38 and 50 down to -7.
double InspectGuiSecond(int i) { return 50.0 - 3.0 * i; }

class InspectDialogsGui : public inspect_dialog_test::InspectDialogTest {
 protected:
  void SetUp() override {
    quandor::test::application();
    InspectDialogTest::SetUp();
    // Comes after the base SetUp, which would otherwise replace this backend with null. The
    // application object is made first because Qt widgets cannot exist without one.
    qtb::install_qt_backend();
    pts = make_point_dataset("pts", 20, InspectGuiFirst, InspectGuiSecond);
  }
  void TearDown() override {
    InspectDialogTest::TearDown();
    ui::install_backend(nullptr);
    ui::set_font_metrics(nullptr);
  }
  Dataset* pts = nullptr;
};

}  // namespace

TEST_F(InspectDialogsGui, BothDialogsOpenAndShowWhatTheyDraw) {
  std::set<int> opened;
  int bar_pixels_red = 0;
  bool plot_matches = false;
  ui::set_modal_driver([&](ui::Dialog& d) {
    QWidget* w = qtb::widget_of(d);
    QApplication::processEvents();
    if (w && w->isVisible()) opened.insert(d.template_id());
    if (d.template_id() == CHistogramDlg::IDD) {
      d.item(CHistogramDlg::kBins).user_type("4");
      d.item(CHistogramDlg::kCompute).user_click();
      QApplication::processEvents();
      QWidget* frame = qtb::widget_of(d.item(CHistogramDlg::kFrame));
      if (frame) {
        const QImage shot = frame->grab().toImage();
        // The fill of the tallest bar shows its colour somewhere below the
        // top of the frame.
        const auto& pic = d.item(CHistogramDlg::kFrame).picture();
        // Entry 1 is the one sampled, so at least two must have been drawn; with fewer the flag
        // stays 0 and the test fails.
        if (pic.size() >= 2) {
          const ui::Rect r = pic[1].rect;
          const QColor c = shot.pixelColor((r.left + r.right) / 2, (r.top + r.bottom) / 2);
          // Packs the sample with red in the lowest byte, to match the picture's colour word: pure
          // red gives 255 and pure blue 16711680.
          const int32_t word = c.red() | (c.green() << 8) | (c.blue() << 16);
          bar_pixels_red = word == pic[1].colour;
        }
      }
    }
    if (d.template_id() == CCrossplotDlg::IDD) {
      auto& x = static_cast<CCrossplotDlg&>(d);
      d.item(CCrossplotDlg::kPlot).user_click();
      QApplication::processEvents();
      QWidget* plot = qtb::widget_of(d.item(CCrossplotDlg::kPlotArea));
      if (plot) {
        const QImage shot = plot->grab().toImage();
        const CrossplotPixel p = x.PixelOf(InspectGuiFirst(3), InspectGuiFirst(3));
        const uint32_t want = d.item(CCrossplotDlg::kPlotArea).image().pixel(p.x + 1, p.y);
        // A background pixel is refused, since two blank plots would also agree. The OR forces the
        // grabbed pixel's alpha to opaque, so that only the colour can differ.
        plot_matches = want != CCrossplotDlg::kBackground && (shot.pixel(p.x + 1, p.y) | 0xFF000000u) == want;
      }
    }
    d.EndDialog(ui::kIdCancel);
  });
  OnHistogram();
  OnCrossplot();
  ui::set_modal_driver(nullptr);
  EXPECT_EQ(opened, (std::set<int>{CHistogramDlg::IDD, CCrossplotDlg::IDD}));
  EXPECT_TRUE(bar_pixels_red);
  EXPECT_TRUE(plot_matches);
}

TEST_F(InspectDialogsGui, ExportDialogOffersInsideAndOutside) {
  QStringList labels;
  // Queued before DoModal, which blocks until the dialog closes; the timer fires inside that
  // dialog's event loop.
  QTimer::singleShot(0, [&] {
    // The save dialog is the active modal window by now.
    auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!fd) return;
    for (QRadioButton* b : fd->findChildren<QRadioButton*>()) {
      labels << b->text();
      if (b->text() == QStringLiteral("Outside")) b->setChecked(true);
    }
    fd->selectFile(QString::fromStdString(path("chosen.xyz")));
    // The call goes by name because accept is protected in QFileDialog, and it is queued so that
    // the dialog closes only after this lambda has returned.
    QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
  });
  CSelectionExportDlg chooser("xyz", "Scattered-point files (*.xyz)|*.xyz||", ui::kOfnHideReadOnly);
  const int result = chooser.DoModal();
  EXPECT_EQ(labels, (QStringList{"Inside", "Outside"}));
  EXPECT_EQ(result, ui::kIdOk);
  EXPECT_EQ(chooser.m_choice, CSelectionExportDlg::kOutside);
  EXPECT_EQ(chooser.GetPathName(), path("chosen.xyz"));
}
