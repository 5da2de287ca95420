// The axis annotation dialog: scales between working and storage units,
// spacing edits, the text scale, axis switches and the flat-box guard.
#include <gtest/gtest.h>

#include "views/tools/axis_annotation_dialog.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "tests/views/view_fixture.h"

namespace ui = quandor::ui;

namespace {

class AxisAnnotationDlgTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    LoadViewTestTexts("dialogs_display.qrs");
    g_axisAnnotation = CAxisAnnotation{};
    ws = make_workspace();
    // Storage 0..1000 along x and y, 0..200 along z; 100 storage units
    // per working unit after the reset.
    const float box[6] = {0, 0, 0, 1000, 1000, 200};
    std::copy(box, box + 6, ws->world_box);
  }
  void TearDown() override {
    ui::set_modal_driver(nullptr);
    g_axisAnnotation = CAxisAnnotation{};
    ModelTest::TearDown();
  }
  static void type(ui::Dialog& d, int id, const std::string& text) {
    d.item(id).user_focus();
    d.item(id).user_type(text);
    d.set_focus(ui::kIdOk);
  }
  Workspace* ws = nullptr;
};

TEST(AxisUnitScale, GuardsAFlatBox) {
  EXPECT_DOUBLE_EQ(AxisUnitScale(0, 1000, 0, 10), 0.01);
  EXPECT_DOUBLE_EQ(AxisUnitScale(5, 5, 3, 3), 1.0);
  EXPECT_DOUBLE_EQ(AxisUnitScale(0, 10, 0, 10), 1.0);
}

TEST_F(AxisAnnotationDlgTest, SpacingShownInWorkingUnitsAndStoredInStorageUnits) {
  int status = 0;
  ui::set_modal_driver([&](ui::Dialog& d) {
    auto& dlg = static_cast<CAxisAnnotationDlg&>(d);
    EXPECT_NEAR(dlg.m_xyScale, 0.01, 1e-9);
    // First use: a tenth of the box, 100 storage units = 1 working unit.
    EXPECT_EQ(d.GetDlgItemText(CAxisAnnotationDlg::kXSpacing), "1");
    type(d, CAxisAnnotationDlg::kXSpacing, "2.5");
    EXPECT_FLOAT_EQ(dlg.m_settings.tick_spacing[0], 250.0f);
    type(d, CAxisAnnotationDlg::kYSpacing, "0");
    EXPECT_FLOAT_EQ(dlg.m_settings.tick_spacing[1], 1000.0f);
    EXPECT_EQ(d.GetDlgItemText(CAxisAnnotationDlg::kYSpacing), "1000");
    type(d, CAxisAnnotationDlg::kTextScale, "0");
    EXPECT_EQ(dlg.m_settings.label_scale, 1.0f);
    d.item(CAxisAnnotationDlg::kZOn).user_click();
    EXPECT_EQ(dlg.m_settings.axis_on[2], 1);
    d.item(CAxisAnnotationDlg::kZOn).user_click();
    EXPECT_EQ(dlg.m_settings.axis_on[2], 0);
    EXPECT_FALSE(d.item(CAxisAnnotationDlg::kZSpacing).enabled());
    d.item(ui::kIdOk).user_click();
  });
  CAxisAnnotationDlg dlg;
  dlg.Run(&status);
  EXPECT_EQ(status, 28433);
  AxisAnnotationSettings s;
  g_axisAnnotation.GetSettings(&s);
  EXPECT_FLOAT_EQ(s.tick_spacing[0], 250.0f);
  EXPECT_FLOAT_EQ(s.tick_spacing[1], 1000.0f);
  EXPECT_EQ(s.valid, 1);
}

TEST_F(AxisAnnotationDlgTest, FlatBoxAndCancel) {
  const float flat[6] = {5, 5, 5, 5, 5, 5};
  std::copy(flat, flat + 6, ws->world_box);
  int status = 0;
  ui::set_modal_driver([&](ui::Dialog& d) {
    auto& dlg = static_cast<CAxisAnnotationDlg&>(d);
    EXPECT_EQ(dlg.m_xyScale, 1.0);
    EXPECT_EQ(dlg.m_zScale, 1.0);
    type(d, CAxisAnnotationDlg::kXSpacing, "3");
    EXPECT_FLOAT_EQ(dlg.m_settings.tick_spacing[0], 3.0f);
    d.item(ui::kIdCancel).user_click();
  });
  CAxisAnnotationDlg dlg;
  dlg.Run(&status);
  EXPECT_EQ(status, 28435);
  AxisAnnotationSettings s;
  g_axisAnnotation.GetSettings(&s);
  EXPECT_NE(s.tick_spacing[0], 3.0f);
  EXPECT_EQ(s.valid, 1);  // set by the construction
}

// The Display units check: ticked, the labels show the working coordinates
// of their places (the spacing the dialog shows is in working units too);
// unticked, the box's storage coordinates. With 100 storage units per
// working unit (origin 0), then 10 per unit from an origin of 50; the box's
// 1000 is a whole number of spacings, so its end is labelled twice.
TEST_F(AxisAnnotationDlgTest, DisplayUnitsLabelTheAxesInWorkingUnits) {
  struct Case {
    bool tick;
    float storage_units;
    float origin;
    const char* spacing;
    std::vector<std::string> labels;
  } const cases[] = {
      {false, 100, 0, "2.5", {"0.000e+00", "2.500e+02", "5.000e+02", "7.500e+02", "1.000e+03", "1.000e+03"}},
      {true, 100, 0, "2.5", {"0.000e+00", "2.500e+00", "5.000e+00", "7.500e+00", "1.000e+01", "1.000e+01"}},
      {true, 10, 50, "25", {"5.000e+01", "7.500e+01", "1.000e+02", "1.250e+02", "1.500e+02", "1.500e+02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tick ? "ticked, " : "unticked, ") + std::to_string(c.storage_units));
    // No annotation yet: neither the views' nor the workspace's (which the
    // previous case's OK left there).
    g_axisAnnotation = CAxisAnnotation{};
    VMfree_annotation_settings();
    const float origin[3] = {c.origin, c.origin, c.origin};
    ASSERT_EQ(VMset_direct_working_units("m", "m", c.storage_units, c.storage_units, origin), 28433);
    ui::set_modal_driver([&](ui::Dialog& d) {
      if (c.tick) d.item(CAxisAnnotationDlg::kDisplayUnits).user_click();
      if (!d.IsDlgButtonChecked(CAxisAnnotationDlg::kXOn)) d.item(CAxisAnnotationDlg::kXOn).user_click();
      type(d, CAxisAnnotationDlg::kXSpacing, c.spacing);
      d.item(ui::kIdOk).user_click();
    });
    int status = 0;
    CAxisAnnotationDlg dlg;
    dlg.Run(&status);
    ASSERT_EQ(status, 28433);
    AxisAnnotationSettings s;
    g_axisAnnotation.GetSettings(&s);
    EXPECT_EQ(s.display_units, c.tick ? 1 : 0);
    const double w[3] = {0, 0, 0};
    AxisLayout layout;
    ASSERT_TRUE(CAxisAnnotation::BuildAxis(0, s, ws->world_box, w, w, &layout));
    std::vector<std::string> texts;
    for (const AxisLabel& l : layout.labels) texts.push_back(l.text.substr(l.text.find_first_not_of(' ')));
    EXPECT_EQ(texts, c.labels);
  }
}

}  // namespace
