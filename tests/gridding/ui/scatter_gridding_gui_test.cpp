// Grid Scattered Points in real windows (under a display, e.g. xvfb-run):
// the example's samples (examples/dome/dome.xyz) imported as a user imports
// them and gridded through the dialog onto the example's lattice; the
// dataset made holds, bit for bit, what the engine gives for the same job
// built here on its own. Stop pressed in the real progress window makes
// nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dialog_kit/progress_dialog.h"
#include "dialog_kit/progress_run.h"
#include "exchange/points/point_file.h"
#include "gridding/interp/gridding.h"
#include "gridding/ui/scatter_gridding_dialog.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/sys/abort_flag.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/qt_typing.h"

namespace scatter_gridding_gui_test {

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;
using Dlg = CScatterGriddingDlg;

std::size_t distinct_colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  return seen.size();
}

class ScatterGriddingGui : public ::testing::Test {
 protected:
  void SetUp() override {
    quandor::test::application();
    qtb::install_qt_backend();
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* name : {"dialogs_gridding.qrs", "strings.qrs", "dialogs_prefs.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + name, *bundle,
                                                  error))
          << error;
    quandor::res::set_current(std::move(bundle));
    qtb::qt_hooks().responder = [this](const std::string& text, const std::string&, unsigned) {
      boxes_.push_back(text);
      return 1;
    };
    VMreset_working_units();
    VMcreate_workspace(&ws_, "w");
    VMset_workspace(ws_, nullptr);
    g_abortRequested = 0;
    // File > Import Scattered Points of the example's samples.
    const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/examples/dome/dome.xyz";
    const char* names[1] = {"porosity"};
    const int columns[1] = {1};
    int status = 0;
    ImportPointFiles(path.c_str(), "dome samples", names, columns, 1, 1, &status);
    ASSERT_EQ(status, kStatusSuccess);
    VMget_current_dataset(&samples_, &status);
    ASSERT_NE(samples_, nullptr);
  }
  void TearDown() override {
    ui::set_modal_driver(nullptr);
    progress_window_watcher() = nullptr;
    qtb::qt_hooks().responder = nullptr;
    VMset_workspace(nullptr, nullptr);
    ui::install_backend(nullptr);
    quandor::hooks::install(nullptr);
    g_abortRequested = 0;
  }

  static void type(Dlg& d, int id, const std::string& text) {
    auto* edit = qtb::widget_of(d.item(id));
    ASSERT_NE(edit, nullptr);
    d.item(id).user_type(text);
  }
  static void click(Dlg& d, int id) {
    QWidget* w = qtb::widget_of(d.item(id));
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton);
  }

  Workspace* ws_ = nullptr;
  Dataset* samples_ = nullptr;
  std::vector<std::string> boxes_;
};

TEST_F(ScatterGriddingGui, TheDomeSamplesGriddedThroughTheDialogEqualTheEnginesRun) {
  Dlg dlg;
  bool shown = false;
  ui::set_modal_driver([&](ui::Dialog& dialog) {
    auto& d = static_cast<Dlg&>(dialog);
    QWidget* w = qtb::widget_of(d);
    ASSERT_NE(w, nullptr);
    shown = w->isVisible() && distinct_colours(w->grab().toImage()) > 3;
    // The example's model: "Multiquadric" through every sample, depth
    // counting ten times the distance along the ground, 41 x 41 x 31 nodes
    // over the samples' box.
    EXPECT_EQ(d.item(Dlg::kMethod).item_text(d.item(Dlg::kMethod).cur_sel()), "Multiquadric");
    EXPECT_EQ(d.IsDlgButtonChecked(Dlg::kFitGlobal), 1);
    click(d, Dlg::kScaleFactors);
    type(d, Dlg::kFactorZ, "10");
    type(d, Dlg::kCountX, "41");
    type(d, Dlg::kCountY, "41");
    type(d, Dlg::kCountZ, "31");
    type(d, Dlg::kName, "dome model");
    EXPECT_EQ(d.GetDlgItemText(Dlg::kNodeCount), "52,111 nodes");
    click(d, Dlg::kGrid);
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(boxes_.empty());
  Dataset* made = ws_->current;
  ASSERT_NE(made, samples_);
  EXPECT_STREQ(made->name, "dome model");
  EXPECT_TRUE(made->flags & kDatasetDerived);
  const Field* porosity = made->fields[0];
  ASSERT_STREQ(porosity->name, "porosity");
  ASSERT_EQ(porosity->count, 41 * 41 * 31);

  // The same job built here as the engine's callers build it.
  const auto* points = static_cast<const PointGrid*>(samples_->grid);
  const Field* source = samples_->fields[0];
  const int n = points->node_count;
  std::vector<double> x(n), y(n), z(n), v(n);
  float box[6] = {points->nodes[0], points->nodes[0], points->nodes[1], points->nodes[1], points->nodes[2],
                  points->nodes[2]};
  for (int i = 0; i < n; ++i) {
    x[i] = points->nodes[3 * i], y[i] = points->nodes[3 * i + 1], z[i] = points->nodes[3 * i + 2];
    v[i] = source->get_value(source, static_cast<std::size_t>(i));
    for (int a = 0; a < 3; ++a) {
      box[2 * a] = std::min(box[2 * a], points->nodes[3 * i + a]);
      box[2 * a + 1] = std::max(box[2 * a + 1], points->nodes[3 * i + a]);
    }
  }
  std::vector<double> results(41 * 41 * 31);
  GriddingJob job{};
  job.method = 2;
  job.axis_scaling = 2;
  job.axis_factor[0] = job.axis_factor[1] = 1.0;
  job.axis_factor[2] = 10.0;
  for (int i = 0; i < 6; ++i) job.target_box[i] = box[i];
  job.target_kind = 1;
  job.nx = 41, job.ny = 41, job.nz = 31;
  job.point_count = n;
  job.point_x = x.data(), job.point_y = y.data(), job.point_z = z.data(), job.point_value = v.data();
  job.results = results.data();
  // One thread: the values do not depend on the count (the dialog ran on
  // every processor).
  job.thread_count = 1;
  ASSERT_EQ(VMgrid_scattered_data(&job), 28433);
  EXPECT_EQ(std::memcmp(results.data(), porosity->values, results.size() * sizeof(double)), 0);
  // The lattice spans the samples' box.
  const auto* grid = static_cast<const StructuredGrid*>(made->grid);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(grid->box[i], box[i]) << i;
}

TEST_F(ScatterGriddingGui, StopInTheProgressWindowMakesNothing) {
  int looks = 0;
  bool visible = false;
  progress_window_watcher() = [&](CProgressDlg& window) {
    if (++looks != 1) return;
    QWidget* w = qtb::widget_of(window);
    visible = w && w->isVisible();
    // The user's click on Cancel, handled while the work runs.
    QWidget* cancel = qtb::widget_of(window.item(CProgressDlg::kCancel));
    ASSERT_NE(cancel, nullptr);
    const QPoint at = cancel->rect().center();
    QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonPress, at, cancel->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonRelease, at, cancel->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  };
  const int before = ws_->ndatasets;
  Dlg dlg;
  int status = 0;
  ui::set_modal_driver([&](ui::Dialog& dialog) {
    auto& d = static_cast<Dlg&>(dialog);
    d.item(Dlg::kMethod).user_select(3);  // "Shepard": every node visits every sample
    type(d, Dlg::kCountX, "300");
    type(d, Dlg::kCountY, "300");
    type(d, Dlg::kCountZ, "60");
    click(d, Dlg::kGrid);
    status = d.last_status();
    EXPECT_TRUE(d.is_open());
    click(d, 2);
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
  EXPECT_EQ(looks > 0, true);
  EXPECT_TRUE(visible);
  EXPECT_EQ(status, 28435);
  EXPECT_EQ(ws_->ndatasets, before);
  EXPECT_TRUE(boxes_.empty());
}

// A node count below 1 or a spacing of 0 typed with the keys: the node
// count shown follows it, leaving the edit keeps it, and Grid refuses it
// with a message and the focus on that edit, making nothing.
TEST_F(ScatterGriddingGui, ACountBelowOneOrASpacingOfZeroIsRefusedWhereItIsTyped) {
  struct Case {
    int edit;
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {Dlg::kCountX, "0", "Please enter an integer between 1 and 1000000000."},
      {Dlg::kCountY, "-3", "Please enter an integer between 1 and 1000000000."},
      {Dlg::kSpacingZ, "0", "The spacing must be above 0."},
      {Dlg::kSpacingX, "-2.5", "The spacing must be above 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    boxes_.clear();
    const int before = ws_->ndatasets;
    Dlg dlg;
    ui::set_modal_driver([&](ui::Dialog& dialog) {
      auto& d = static_cast<Dlg&>(dialog);
      QWidget* window = qtb::widget_of(d);
      auto* edit = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(c.edit)));
      ASSERT_NE(edit, nullptr);
      EXPECT_NE(d.GetDlgItemText(Dlg::kNodeCount), "0 nodes");
      quandor::test::type_over(window, edit, c.text);
      EXPECT_EQ(d.GetDlgItemText(Dlg::kNodeCount), "0 nodes");
      // Leaving the edit keeps what was typed.
      auto* name = qobject_cast<QLineEdit*>(qtb::widget_of(d.item(Dlg::kName)));
      ASSERT_NE(name, nullptr);
      name->setFocus();
      QApplication::processEvents();
      EXPECT_EQ(d.GetDlgItemText(c.edit), c.text);
      EXPECT_EQ(d.GetDlgItemText(Dlg::kNodeCount), "0 nodes");
      click(d, Dlg::kGrid);
      EXPECT_TRUE(d.is_open());
      ASSERT_NE(d.focus(), nullptr);
      EXPECT_EQ(d.focus()->id(), c.edit);
      EXPECT_EQ(d.GetDlgItemText(c.edit), c.text);
      click(d, 2);
    });
    EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], c.says);
    EXPECT_EQ(ws_->ndatasets, before);
  }
}

// Ordinary kriging of the example's samples through the dialog: a model
// text that cannot be read is refused with the focus on it and nothing
// made; Cross-validate with a moving neighbourhood gives the kriging
// figures and draws predicted against measured; Grid makes the estimate
// and its variance.
TEST_F(ScatterGriddingGui, OrdinaryKrigingCrossValidatesAndMakesTheEstimateAndItsVariance) {
  Dlg dlg;
  const int before = ws_->ndatasets;
  std::string summary;
  std::size_t residual_figures = 0;
  ui::set_modal_driver([&](ui::Dialog& dialog) {
    auto& d = static_cast<Dlg&>(dialog);
    d.item(Dlg::kMethod).user_select(kOrdinaryKriging);
    EXPECT_EQ(d.item(Dlg::kMethod).item_text(kOrdinaryKriging), "Ordinary Kriging");
    EXPECT_TRUE(d.item(Dlg::kVariogram).enabled());
    EXPECT_FALSE(d.item(Dlg::kFitLocal).enabled());
    EXPECT_FALSE(d.item(Dlg::kMean).enabled());
    type(d, Dlg::kCountX, "11");
    type(d, Dlg::kCountY, "11");
    type(d, Dlg::kCountZ, "6");
    type(d, Dlg::kName, "kriged");
    // Refused: the reason and the place in the line; the focus on the box.
    d.item(Dlg::kVariogram).set_text("0.0001; sph 0.002 400 400 4O 0 0 0");
    click(d, Dlg::kGrid);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("cannot be used"), std::string::npos) << boxes_[0];
    EXPECT_NE(boxes_[0].find("4O"), std::string::npos) << boxes_[0];
    ASSERT_NE(d.focus(), nullptr);
    EXPECT_EQ(d.focus()->id(), Dlg::kVariogram);
    EXPECT_TRUE(d.is_open());
    // A moving neighbourhood of 16 samples, at least 4.
    d.item(Dlg::kVariogram).set_text("0.0001; sph 0.002 400 400 40 0 0 0");
    click(d, Dlg::kMovingNeighbourhood);
    EXPECT_TRUE(d.item(Dlg::kMaxSamples).enabled());
    type(d, Dlg::kMaxSamples, "16");
    type(d, Dlg::kMinSamples, "4");
    click(d, Dlg::kValidate);
    summary = d.GetDlgItemText(Dlg::kSummary);
    residual_figures = d.item(Dlg::kResidualPlot).figures().size();
    click(d, Dlg::kGrid);
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_NE(summary.find("mean standardised squared error"), std::string::npos) << summary;
  // The frame, the diagonal and a circle per sample.
  EXPECT_GT(residual_figures, 1240u);
  ASSERT_EQ(ws_->ndatasets, before + 1);
  Dataset* made = ws_->current;
  EXPECT_STREQ(made->name, "kriged");
  EXPECT_STREQ(made->fields[0]->name, "porosity");
  ASSERT_STREQ(made->fields[1]->name, "porosity_variance");
  ASSERT_EQ(made->fields[1]->count, 11 * 11 * 6);
  for (int i = 0; i < made->fields[1]->count; ++i) {
    const double v = made->fields[1]->get_value(made->fields[1], static_cast<std::size_t>(i));
    EXPECT_TRUE(std::isnan(v) || v >= 0.0) << i;
  }
}

}  // namespace scatter_gridding_gui_test
