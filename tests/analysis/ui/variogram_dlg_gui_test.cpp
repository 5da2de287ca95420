// Analysis > Variogram in a real window (under a display, e.g. xvfb-run),
// on the example's samples (examples/dome/dome.xyz) imported as a user
// imports them: the lags with their pair counts, the plot redrawn as the
// model's values change, a model text that cannot be read refused with its
// place and the focus on it, Fit, and Keep putting the model into the
// workspace and the report log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/ui/variogram_dlg.h"
#include "dialog_kit/command_rows.h"
#include "exchange/points/point_file.h"
#include "model/status_codes.h"
#include "model/variogram_models.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/qt/qt_backend.h"
#include "tests/support/qt_test_app.h"

namespace variogram_dlg_gui_test {

namespace ui = quandor::ui;
namespace qtb = quandor::ui::qt;
using Dlg = CVariogramDlg;

class VariogramGui : public ::testing::Test {
 protected:
  void SetUp() override {
    quandor::test::application();
    qtb::install_qt_backend();
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* name : {"dialogs_inspect.qrs", "dialogs_gridding.qrs", "strings.qrs"})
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
    qtb::qt_hooks().responder = nullptr;
    VMset_workspace(nullptr, nullptr);
    ui::install_backend(nullptr);
    quandor::hooks::install(nullptr);
  }
  static void type_and_leave(Dlg& d, int id, const std::string& text) {
    d.item(id).user_focus();
    d.item(id).user_type(text);
    d.item(Dlg::kLagCount).user_focus();
  }
  static std::size_t drawn(Dlg& d) { return d.item(Dlg::kPlot).figures().size(); }

  Workspace* ws_ = nullptr;
  Dataset* samples_ = nullptr;
  std::vector<std::string> boxes_;
};

TEST_F(VariogramGui, LagsPlotFitAndKeep) {
  // The command is routed and enabled while a point dataset exists.
  EXPECT_TRUE(RuleEnabled(EnableRule::kAnyPointSet));
  Dlg dlg;
  bool shown = false;
  std::string kept_text;
  ui::set_modal_driver([&](ui::Dialog& dialog) {
    auto& d = static_cast<Dlg&>(dialog);
    QWidget* w = qtb::widget_of(d);
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    shown = w->isVisible();
    EXPECT_EQ(d.sample_count(), 1240);
    // Fifteen omnidirectional lags, each listed with its pair count.
    ASSERT_EQ(d.omnidirectional().lags.size(), 1u);
    long long pairs = 0;
    for (const auto& lag : d.omnidirectional().lags[0]) pairs += lag.pairs;
    EXPECT_GT(pairs, 0);
    EXPECT_EQ(d.item(Dlg::kLags).count(), 15);
    EXPECT_NE(d.item(Dlg::kLags).item_text(3).find(" pairs"), std::string::npos);
    const std::size_t points_only = drawn(d);
    EXPECT_GT(points_only, 4u);
    // A direction adds its lags.
    d.item(Dlg::kDirectionOn + 1).user_click();
    EXPECT_EQ(d.directional().lags.size(), 1u);
    EXPECT_EQ(d.item(Dlg::kLags).count(), 30);

    // A model text that cannot be read: refused with its place, the focus
    // back on the text.
    type_and_leave(d, Dlg::kModelText, "0.001; sph 0.002 200 abc 20 0 0 0");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("cannot be used"), std::string::npos) << boxes_[0];
    EXPECT_NE(boxes_[0].find("abc"), std::string::npos) << boxes_[0];
    ASSERT_NE(d.focus(), nullptr);
    EXPECT_EQ(d.focus()->id(), Dlg::kModelText);
    EXPECT_FALSE(d.has_model());
    // A good one fills the structure's edits and draws its curves.
    type_and_leave(d, Dlg::kModelText, "0.0001; sph 0.002 400 400 40 0 0 0");
    ASSERT_TRUE(d.has_model());
    EXPECT_EQ(d.GetDlgItemText(Dlg::kMajor), "400");
    EXPECT_EQ(d.item(Dlg::kType).item_text(d.item(Dlg::kType).cur_sel()), "sph");
    const std::size_t with_curves = drawn(d);
    EXPECT_GT(with_curves, points_only);
    // Typing a value redraws: the text follows the edit.
    d.item(Dlg::kSill).user_focus();
    d.item(Dlg::kSill).user_type("0.003");
    EXPECT_EQ(d.GetDlgItemText(Dlg::kModelText), "1e-04; sph 0.003 400 400 40 0 0 0");
    EXPECT_DOUBLE_EQ(d.model().structures[0].sill, 0.003);

    // Fit with the major range held: only the nugget and the sill move.
    d.item(Dlg::kDirectionOn + 1).user_click();  // back to the omnidirectional lags
    d.item(Dlg::kMajorFit).user_click();
    EXPECT_EQ(d.IsDlgButtonChecked(Dlg::kMajorFit), 0);
    ASSERT_TRUE(d.OnFit()) << (boxes_.empty() ? "" : boxes_.back());
    EXPECT_DOUBLE_EQ(d.model().structures[0].range_major, 400.0);
    EXPECT_NE(d.model().structures[0].sill, 0.003);
    EXPECT_NE(d.GetDlgItemText(Dlg::kMessage).find("weighted sum of squares"), std::string::npos);
    kept_text = d.GetDlgItemText(Dlg::kModelText);
    QTest::mouseClick(qtb::widget_of(d.item(ui::kIdOk)), Qt::LeftButton);
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdOk);
  EXPECT_TRUE(shown);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_FALSE(kept_text.empty());
  EXPECT_EQ(VMvariogram_model(samples_, "porosity"), kept_text);

  // Opened again, the dialog starts from the model kept.
  Dlg again;
  ui::set_modal_driver([&](ui::Dialog& dialog) {
    auto& d = static_cast<Dlg&>(dialog);
    EXPECT_EQ(d.GetDlgItemText(Dlg::kModelText), kept_text);
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(again.DoModal(), ui::kIdCancel);
}

// The README's walk: lags of 20 ft along north, east and down, the vertical
// range fitted too. The fit starts from the dialog's first guess and ends
// nearer the lags (by the weighted sum it minimises), with the layers'
// short vertical range.
TEST_F(VariogramGui, TheWalkFitsTheLayersShortVerticalRange) {
  Dlg dlg;
  ui::set_modal_driver([&](ui::Dialog& dialog) {
    auto& d = static_cast<Dlg&>(dialog);
    type_and_leave(d, Dlg::kLagWidth, "20");
    type_and_leave(d, Dlg::kLagCount, "46");
    const char* azimuths[3] = {"0", "90", "0"};
    const char* dips[3] = {"0", "0", "90"};
    for (int i = 0; i < 3; ++i) {
      d.item(Dlg::kDirectionOn + i).user_click();
      type_and_leave(d, Dlg::kAzimuth + i, azimuths[i]);
      type_and_leave(d, Dlg::kDip + i, dips[i]);
      type_and_leave(d, Dlg::kTolerance + i, "10");
    }
    ASSERT_EQ(d.directional().lags.size(), 3u);
    EXPECT_EQ(d.item(Dlg::kLags).count(), 46 * 4);
    // Without a model the first structure's Fit boxes can be set.
    ASSERT_TRUE(d.item(Dlg::kVerticalFit).enabled());
    d.item(Dlg::kVerticalFit).user_click();
    const double start = geostat::WeightedSse(d.directional(), geostat::InitialModel(d.directional()));
    ASSERT_TRUE(d.OnFit()) << (boxes_.empty() ? "" : boxes_.back());
    const geostat::VariogramModel& m = d.model();
    EXPECT_LT(geostat::WeightedSse(d.directional(), m), start);
    ASSERT_EQ(m.count, 1);
    EXPECT_LT(m.structures[0].range_vertical, m.structures[0].range_major / 10);
    EXPECT_DOUBLE_EQ(m.structures[0].range_minor, m.structures[0].range_major);
    std::printf("walk model: %s\n", d.GetDlgItemText(Dlg::kModelText).c_str());
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(dlg.DoModal(), ui::kIdCancel);
  EXPECT_TRUE(boxes_.empty());
  // Cancel keeps nothing.
  EXPECT_EQ(VMvariogram_model(samples_, "porosity"), "");
}

}  // namespace variogram_dlg_gui_test
