// The isosurface area and threshold volume dialogs driven headless: the
// preview display they measure, the threshold controls, the totals, the
// golden report texts, the unit conversion with a coordinate system, and
// the preview removed afterwards.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/measure/area_kernel.h"
#include "analysis/measure/report_text.h"
#include "analysis/measure/volume_kernel.h"
#include "analysis/ui/measure_dialogs.h"
#include "display/display_record.h"
#include "tests/analysis/ui/measure_dialog_fixture.h"

namespace ui = quandor::ui;

namespace {

using measure_dialog_test::MeasureDialogTest;

int count_displays(const Dataset* ds) {
  int n = 0;
  for (const DisplayRecord* d = ds->displays; d; d = d->next == ds->displays ? nullptr : d->next) ++n;
  return n;
}

// Types a threshold and leaves the edit, as the user does.
void type_threshold(ui::Dialog& d, int edit, int next, const char* text) {
  d.item(edit).user_focus();
  d.item(edit).user_type(text);
  d.item(next).user_focus();
}

class MeasureDialogsTest : public MeasureDialogTest {};

}  // namespace

TEST_F(MeasureDialogsTest, TheAreaDialogMeasuresThePreviewAndReportsGoldenLines) {
  const std::string log = open_log();
  bool ran = false;
  ui::set_modal_driver([&](ui::Dialog& d) {
    ran = true;
    ASSERT_EQ(d.template_id(), CIsosurfaceAreaDlg::IDD);
    auto& dlg = static_cast<CIsosurfaceAreaDlg&>(d);
    // The preview is on the dataset, under edit, and both attributes start
    // as the current field.
    ASSERT_NE(dlg.m_preview, nullptr);
    EXPECT_EQ(count_displays(cube), 1);
    EXPECT_TRUE(dlg.m_preview->flags & kDisplayHighlighted);
    const auto* p = VMdisplay_params<IsosurfaceParams>(dlg.m_preview);
    EXPECT_EQ(p->iso_field, cube->fields[0]);
    EXPECT_EQ(p->shade_field, cube->fields[0]);
    // On the 5 x 4 x 3 grid the preview's block is the whole grid: i 0..2,
    // j 0..3, k 0..4, and the measured block is that block.
    EXPECT_EQ(p->block.i1, 2u);
    EXPECT_EQ(p->block.j1, 3u);
    EXPECT_EQ(p->block.k1, 4u);
    EXPECT_EQ(d.item(1581).text(), "cube");
    EXPECT_EQ(d.item(1582).text(), "0");
    EXPECT_EQ(d.item(1583).text(), "2");
    EXPECT_EQ(d.item(1604).text(), "m2");
    EXPECT_FALSE(d.item(1140).enabled());
    type_threshold(d, 1585, 1584, "0.5");
    EXPECT_DOUBLE_EQ(p->threshold, 0.5);
    EXPECT_EQ(d.item(1584).scroll_pos(), 25);
    // Weighted by temp (2 everywhere).
    d.item(1007).user_click();
    EXPECT_TRUE(d.item(1140).enabled());
    d.item(1140).user_select(d.item(1140).find_string_exact(-1, "temp"));
    EXPECT_EQ(p->shade_field, cube->fields[1]);
    EXPECT_EQ(d.item(1605).text(), "m2*C");
    d.item(1019).user_click();
    EXPECT_NEAR(dlg.m_result, 12.0, 1e-9);
    EXPECT_NEAR(dlg.m_weighted, 24.0, 1e-6);
    double expect = 0, w = 0;
    ComputeIsosurfaceArea(0, dlg.m_grid, p->iso_field, nullptr, p->block, p->threshold, 1, 1, &expect, &w);
    EXPECT_DOUBLE_EQ(dlg.m_result, expect);
    d.item(1021).user_click();
    d.item(1021).user_click();
    d.item(1022).user_click();
    EXPECT_NEAR(dlg.m_total, 12.0, 1e-9);
    EXPECT_EQ(d.item(1601).text(), "12");
    d.item(1).user_click();
  });
  OnIsosurfaceArea();
  EXPECT_TRUE(ran);
  EXPECT_EQ(count_displays(cube), 0);  // the preview is gone
  const std::string expected =
      "\n"
      "Dataset:  cube\n"
      "\n"
      "Isosurface area\n"
      "Block (i j k)        Threshold   depth                         temp                          temp           \n"
      "                                 m2             m2*C           m2             m2*C           \n"
      "----- ----- -----  -------------- -------------- -------------- -------------- --------------\n"
      " 0-2   0-3   0-4             0.5             12             24              0              0\n"
      " 0-2   0-3   0-4             0.5             12             24             12             24\n"
      " 0-2   0-3   0-4             0.5             12             24             24             48\n"
      " 0-2   0-3   0-4             0.5             12             24             12             24\n";
  EXPECT_EQ(contents(log), expected);
}

TEST_F(MeasureDialogsTest, TheVolumeDialogStartsAtOrBelowAndBothSidesMakeTheBlock) {
  const std::string log = open_log();
  ui::set_modal_driver([&](ui::Dialog& d) {
    auto& dlg = static_cast<CIsosurfaceVolumeDlg&>(d);
    const auto* p = VMdisplay_params<IsosurfaceParams>(dlg.m_preview);
    EXPECT_EQ(dlg.m_side, 1);
    EXPECT_EQ(d.item(1606).check(), 1);
    // A typed threshold is held in single precision, the slider's exactly.
    type_threshold(d, 1587, 1586, "0.3");
    EXPECT_EQ(p->threshold, double(0.3f));
    d.item(1609).user_click();
    const double below = dlg.m_result;
    EXPECT_NEAR(below, 12.0 * 0.3, 1e-6);
    d.item(1610).user_click();
    d.item(1605).user_click();  // above
    EXPECT_EQ(dlg.m_side, 0);
    d.item(1609).user_click();
    d.item(1610).user_click();
    EXPECT_NEAR(dlg.m_total, 24.0, 1e-6);  // the whole block: 4 x 3 x 2
    EXPECT_EQ(d.item(1614).text(), "24");
    EXPECT_EQ(d.item(1619).text(), "m3");
    // Clear leaves the unit texts.
    d.item(1612).user_click();
    EXPECT_EQ(dlg.m_total, 0.0);
    EXPECT_EQ(d.item(1614).text(), "0");
    EXPECT_EQ(d.item(1620).text(), "m3");
    d.item(1586).user_scroll(5, 50);  // thumb to the middle
    EXPECT_DOUBLE_EQ(p->threshold, 1.0);
    d.item(1).user_click();
  });
  OnIsosurfaceVolume();
  const std::string text = contents(log);
  const std::string header =
      "\n"
      "Dataset:  cube\n"
      "\n"
      "Threshold volume\n"
      "Block (i j k)   Side         Threshold       depth                         depth                         "
      "depth          \n"
      "                                     m3             m3*m           m3             m3*m           \n";
  EXPECT_EQ(text.substr(0, header.size()), header);
  // Without a coordinate system the volumes are shown as the model formats
  // a single-precision number in working units.
  const std::string lines =
      "----- ----- -----  ----------- -------------- -------------- -------------- -------------- --------------\n"
      " 0-2   0-3   0-4   at or below             0.3   3.6000001431              0              0              0\n"
      " 0-2   0-3   0-4   at or below             0.3   3.6000001431              0   3.6000001431              0\n"
      " 0-2   0-3   0-4   above             0.3  20.3999996185              0   3.6000001431              0\n"
      " 0-2   0-3   0-4   above             0.3  20.3999996185              0             24              0\n";
  EXPECT_EQ(text.substr(header.size()), lines);
}

TEST_F(MeasureDialogsTest, WithACoordinateSystemAStorageBoxOfAThousandReportsOneCubicMetre) {
  // 10 storage units per metre; a 10 x 10 x 10 storage box is 1 m3. The
  // volume is converted once (by the formatting), not divided by the unit
  // volume factor first.
  const std::string csf = path("ten.csf");
  std::ofstream(csf) << "coordinate_system 1\nstorage_scale 10 10 10\nxy_unit m\nz_unit m\ndecimals 3\n";
  ASSERT_EQ(VMload_coordinate_system(csf.c_str()), 0);
  const float box[6] = {0, 10, 0, 10, 0, 10};
  Dataset* big = make_grid_dataset("big", make_grid(3, 3, 3, box), 1);
  fill(big->fields[0], "depth", "m", [](double, double, double z) { return z; });
  big->current_field = big->fields[0];
  VMset_current_dataset(big, nullptr);
  const std::string log = open_log();
  ui::set_modal_driver([&](ui::Dialog& d) {
    auto& dlg = static_cast<CIsosurfaceVolumeDlg&>(d);
    type_threshold(d, 1587, 1586, "10");
    d.item(1609).user_click();
    EXPECT_NEAR(dlg.m_result, 1000.0, 1e-6);
    // The unit once, in the unit text: not "1.000 m^3" beside "m3".
    EXPECT_EQ(d.item(1613).text(), "1.000");
    EXPECT_EQ(d.item(1619).text(), "m3");
    d.item(1).user_click();
  });
  OnIsosurfaceVolume();
  EXPECT_NE(contents(log).find("          1.000"), std::string::npos);
  EXPECT_EQ(contents(log).find("^3"), std::string::npos);
  // Feet across and metres up: the number is in ft^2*m, and so is its unit text.
  const std::string mixed = path("mixed.csf");
  std::ofstream(mixed) << "coordinate_system 1\nstorage_scale 10 10 10\nxy_unit ft\nz_unit m\ndecimals 3\n";
  ASSERT_EQ(VMload_coordinate_system(mixed.c_str()), 0);
  std::string value, unit;
  FormatVolumeText(6, 1000.0, value, unit);
  EXPECT_EQ(unit, "ft^2*m");
  EXPECT_EQ(value.find(' '), std::string::npos) << value;
}

TEST_F(MeasureDialogsTest, AreaUnitsComeFromTheCoordinateSystemOrTheWorkingUnits) {
  std::string name;
  double xy = 0, z = 0;
  WorkingUnits& u = VMworking_units();
  u.xy_unit_name = "ft";
  u.xy_storage_units = 100.0f;
  u.z_storage_units = 50.0f;
  AreaUnitsAndFactors(name, &xy, &z);
  EXPECT_EQ(name, "ft");
  EXPECT_DOUBLE_EQ(xy, 0.01);
  EXPECT_DOUBLE_EQ(z, 0.02);
  // Feet across and metres up, 100 storage units per metre across, 10 up.
  const std::string csf = path("ft.csf");
  std::ofstream(csf) << "coordinate_system 1\nstorage_scale 100 100 10\nxy_unit ft\nz_unit m\n";
  ASSERT_EQ(VMload_coordinate_system(csf.c_str()), 0);
  AreaUnitsAndFactors(name, &xy, &z);
  EXPECT_EQ(name, "ft");
  EXPECT_NEAR(xy, 1.0 / (100 * 0.3048), 1e-12);  // feet per storage unit across
  EXPECT_NEAR(z, 1.0 / 10 / 0.3048, 1e-12);      // storage z in feet
}

TEST_F(MeasureDialogsTest, NoDatasetOrARefusedKindDoesNothing) {
  int runs = 0;
  ui::set_modal_driver([&](ui::Dialog&) { ++runs; });
  int code = 0;
  VMset_workspace(nullptr, &code);
  OnIsosurfaceArea();
  OnIsosurfaceVolume();
  EXPECT_EQ(runs, 0);
}

TEST_F(MeasureDialogsTest, ALevelFieldKeepsTheSliderAtZeroAndCancelRemovesThePreview) {
  ui::set_modal_driver([&](ui::Dialog& d) {
    auto& dlg = static_cast<CIsosurfaceAreaDlg&>(d);
    d.item(1139).user_select(d.item(1139).find_string_exact(-1, "temp"));
    const auto* p = VMdisplay_params<IsosurfaceParams>(dlg.m_preview);
    EXPECT_EQ(p->iso_field, cube->fields[1]);
    EXPECT_EQ(p->threshold, 2.0);
    EXPECT_EQ(d.item(1584).scroll_pos(), 0);
    d.press_key(ui::Key::Escape);
  });
  OnIsosurfaceArea();
  EXPECT_EQ(count_displays(cube), 0);
}
