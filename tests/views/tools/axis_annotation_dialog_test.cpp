// The axis annotation dialog: scales between working and storage units,
// spacing edits, the text scale, axis switches and the flat-box guard.
#include <gtest/gtest.h>

#include <functional>
#include <string>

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
  // Runs the dialog with `driver` doing what the user does; its status.
  static int run(const std::function<void(ui::Dialog&)>& driver) {
    ui::set_modal_driver(driver);
    CAxisAnnotationDlg dlg;
    int status = 0;
    dlg.Run(&status);
    return status;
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
    ASSERT_EQ(run([&](ui::Dialog& d) {
                if (c.tick) d.item(CAxisAnnotationDlg::kDisplayUnits).user_click();
                if (!d.IsDlgButtonChecked(CAxisAnnotationDlg::kXOn)) d.item(CAxisAnnotationDlg::kXOn).user_click();
                type(d, CAxisAnnotationDlg::kXSpacing, c.spacing);
                d.item(ui::kIdOk).user_click();
              }),
              28433);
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

// OK keeps every value the dialog shows, and the dialog opens again showing
// what OK kept: with a workspace and without one (at start, after New), and
// whether OK is clicked or the Enter key pressed while the text scale is
// still being typed in.
TEST_F(AxisAnnotationDlgTest, OkKeepsWhatTheDialogShows) {
  for (const bool workspace : {true, false}) {
    for (const bool enter : {false, true}) {
      SCOPED_TRACE(std::string(workspace ? "workspace" : "no workspace") + (enter ? ", Enter" : ", OK clicked"));
      // No annotation yet: neither the views' nor the workspace's.
      g_axisAnnotation = CAxisAnnotation{};
      VMfree_annotation_settings();
      int code = 0;
      if (!workspace) VMset_workspace(nullptr, &code);
      const int ok = run([&](ui::Dialog& d) {
        type(d, CAxisAnnotationDlg::kLevel, "3");
        d.item(CAxisAnnotationDlg::kDisplayUnits).user_click();
        for (int id : {CAxisAnnotationDlg::kXOn, CAxisAnnotationDlg::kYOn})
          if (!d.IsDlgButtonChecked(id)) d.item(id).user_click();
        d.item(CAxisAnnotationDlg::kTextScale).user_focus();
        d.item(CAxisAnnotationDlg::kTextScale).user_type("0.25");
        if (enter)
          d.press_key(ui::Key::Enter);
        else
          d.item(ui::kIdOk).user_click();
      });
      ASSERT_EQ(ok, 28433);
      AxisAnnotationSettings s;
      g_axisAnnotation.GetSettings(&s);
      EXPECT_EQ(s.level, 3);
      EXPECT_FLOAT_EQ(s.label_scale, 0.25f);
      EXPECT_EQ(s.display_units, 1);
      const int cancelled = run([&](ui::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(CAxisAnnotationDlg::kLevel), "3");
        EXPECT_EQ(d.GetDlgItemText(CAxisAnnotationDlg::kTextScale), "0.25");
        EXPECT_TRUE(d.IsDlgButtonChecked(CAxisAnnotationDlg::kDisplayUnits));
        EXPECT_TRUE(d.IsDlgButtonChecked(CAxisAnnotationDlg::kXOn));
        EXPECT_TRUE(d.IsDlgButtonChecked(CAxisAnnotationDlg::kYOn));
        EXPECT_FALSE(d.IsDlgButtonChecked(CAxisAnnotationDlg::kZOn));
        d.item(ui::kIdCancel).user_click();
      });
      EXPECT_EQ(cancelled, 28435);
      if (!workspace) ws = make_workspace();
    }
  }
}

// The dialog opens on the annotation's own defaults (level 1, text scale
// 0.2, no display units) at program start, in a new workspace and after
// New, whatever the workspace before New was given.
TEST_F(AxisAnnotationDlgTest, StartAndNewShowTheSameDefaults) {
  auto shows_defaults = [&](const char* when) {
    SCOPED_TRACE(when);
    ui::set_modal_driver([&](ui::Dialog& d) {
      EXPECT_EQ(d.GetDlgItemText(CAxisAnnotationDlg::kLevel), "1");
      EXPECT_EQ(d.GetDlgItemText(CAxisAnnotationDlg::kTextScale), "0.2");
      EXPECT_FALSE(d.IsDlgButtonChecked(CAxisAnnotationDlg::kDisplayUnits));
      d.item(ui::kIdCancel).user_click();
    });
    OnAxisAnnotation();
  };
  int code = 0;
  VMset_workspace(nullptr, &code);
  g_axisAnnotation = CAxisAnnotation{};
  shows_defaults("program start");
  ws = make_workspace();
  shows_defaults("a new workspace");
  ui::set_modal_driver([&](ui::Dialog& d) {
    type(d, CAxisAnnotationDlg::kLevel, "5");
    type(d, CAxisAnnotationDlg::kTextScale, "2");
    d.item(CAxisAnnotationDlg::kDisplayUnits).user_click();
    d.item(ui::kIdOk).user_click();
  });
  OnAxisAnnotation();
  VMset_workspace(nullptr, &code);
  shows_defaults("after New");
}

}  // namespace
