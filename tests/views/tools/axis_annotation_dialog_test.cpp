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

}  // namespace
