// The axis annotation dialog: scales between working and storage units,
// spacing edits, the text scale, axis switches and the flat-box guard.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "analysis/ops/resample.h"
#include "analysis/ui/volume_cut_dlg.h"
#include "exchange/workspace/workspace_file.h"
#include "model/extents.h"
#include "model/volume_io.h"
#include "views/tools/axis_annotation_dialog.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "tests/support/program_texts.h"
#include "tests/views/view_fixture.h"
#include "views/views.h"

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
    quandor::views::clear_reference_geometry();
    g_axisAnnotation = CAxisAnnotation{};
    ModelTest::TearDown();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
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
  // What the dialog shows: the text of every edit and the state of every
  // check box, by control.
  static std::map<int, std::string> shown(ui::Dialog& d) {
    std::map<int, std::string> out;
    for (int id : {CAxisAnnotationDlg::kLevel, CAxisAnnotationDlg::kTextScale, CAxisAnnotationDlg::kXSpacing,
                   CAxisAnnotationDlg::kYSpacing, CAxisAnnotationDlg::kZSpacing, CAxisAnnotationDlg::kXDigits,
                   CAxisAnnotationDlg::kYDigits, CAxisAnnotationDlg::kZDigits})
      out[id] = d.GetDlgItemText(id);
    for (int id : {CAxisAnnotationDlg::kDisplayUnits, CAxisAnnotationDlg::kXOn, CAxisAnnotationDlg::kYOn,
                   CAxisAnnotationDlg::kZOn})
      out[id] = d.IsDlgButtonChecked(id) ? "checked" : "unchecked";
    return out;
  }
  // The texts of the labels the views draw, axis by axis (x, y, z; none
  // for an axis that is off).
  static std::vector<std::vector<std::string>> drawn_labels() {
    std::vector<std::vector<std::string>> out(3);
    AxisAnnotationSettings s;
    float box[6];
    if (!g_axisAnnotation.ActiveSettings(&s) || !quandor::views::scene_box(box)) return out;
    const double w[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
      if (s.axis_on[a] != 1) continue;
      AxisLayout layout;
      EXPECT_TRUE(CAxisAnnotation::BuildAxis(a, s, box, w, w, &layout));
      for (const AxisLabel& l : layout.labels) out[a].push_back(l.text);
    }
    return out;
  }
  // A temporary folder of this test.
  std::string path(const std::string& name) {
    if (dir_.empty()) {
      dir_ = std::filesystem::temp_directory_path() /
             ("quandor-anno-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_);
    }
    return (dir_ / name).string();
  }
  // A new workspace holding the dataset of the volume file `file`, which
  // spans 0..10000 storage units (0..100 ft) along every axis; the file is
  // written on first use.
  void open_volume(const std::string& file) {
    int st = 0;
    if (!std::filesystem::exists(file)) {
      make_workspace();
      const float grid_box[6] = {0, 10000, 0, 10000, 0, 10000};
      Dataset* ds = make_grid_dataset("Ball", make_grid(3, 3, 3, grid_box), 1,
                                      [](double x, double y, double z) { return x + y + z; });
      WriteDatasetVolume(file.c_str(), ds, 1, 4, &st);
      ASSERT_EQ(st, kStatusSuccess);
    }
    VMset_workspace(nullptr, &st);
    ws = make_workspace();
    LoadVolumeFile(file.c_str(), &st);
    ASSERT_EQ(st, kStatusSuccess);
  }
  // Save (which stores the confirmed annotation in the workspace first),
  // then Open of the saved file (which clears the workspace first).
  void save_and_open(const std::string& file) {
    g_axisAnnotation.StoreInWorkspace();
    ASSERT_EQ(VMws_save(file.c_str()), kStatusSuccess);
    int code = 0;
    VMset_workspace(nullptr, &code);
    ASSERT_EQ(VMws_load(file.c_str()), kStatusSuccess);
    VMget_workspace(&ws, &code);
  }
  Workspace* ws = nullptr;
  std::filesystem::path dir_;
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

// A box without extent (a single point) divides by nothing: the scales
// are those of the working units, measured over a step, and a spacing typed
// in working units is kept in storage units as for any other box.
TEST_F(AxisAnnotationDlgTest, FlatBoxAndCancel) {
  const float flat[6] = {5, 5, 5, 5, 5, 5};
  std::copy(flat, flat + 6, ws->world_box);
  int status = 0;
  ui::set_modal_driver([&](ui::Dialog& d) {
    auto& dlg = static_cast<CAxisAnnotationDlg&>(d);
    EXPECT_NEAR(dlg.m_xyScale, 0.01, 1e-9);
    EXPECT_NEAR(dlg.m_zScale, 0.01, 1e-9);
    type(d, CAxisAnnotationDlg::kXSpacing, "3");
    EXPECT_FLOAT_EQ(dlg.m_settings.tick_spacing[0], 300.0f);
    d.item(ui::kIdCancel).user_click();
  });
  CAxisAnnotationDlg dlg;
  dlg.Run(&status);
  EXPECT_EQ(status, 28435);
  AxisAnnotationSettings s;
  g_axisAnnotation.GetSettings(&s);
  EXPECT_NE(s.tick_spacing[0], 300.0f);
  EXPECT_EQ(s.valid, 1);  // set by the construction
}

// Spacings typed beside a 0..100 ft dataset with a drawing in one plane
// attached read the same when the dialog opens again for the drawing alone
// (the last dataset deleted), whether the drawing's numbers were feet
// (converted to storage units on import) or storage units; typed for the
// drawing alone, without a workspace, 10 ft are kept as 1000 storage units
// and read 10 again.
TEST_F(AxisAnnotationDlgTest, ADrawingInOnePlaneKeepsSpacingsInWorkingUnits) {
  struct Case {
    const char* what;
    float extent;  // of the drawing in x and y, storage units
    bool dataset;
  } const cases[] = {
      {"drawing in feet, last dataset deleted", 10000, true},
      {"drawing in storage units, last dataset deleted", 100, true},
      {"drawing in feet, no workspace", 10000, false},
      {"drawing in storage units, no workspace", 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_axisAnnotation = CAxisAnnotation{};
    int code = 0;
    VMset_workspace(nullptr, &code);
    if (c.dataset) {
      ws = make_workspace();
      const float grid_box[6] = {0, 10000, 0, 10000, 0, 10000};
      make_grid_dataset("Ball", make_grid(3, 3, 3, grid_box));
      const float world[6] = {0, 0, 0, 10000, 10000, 10000};
      std::copy(world, world + 6, ws->world_box);
    }
    const FlatDrawing drawing(0, 0, c.extent, c.extent);
    quandor::views::set_reference_geometry(&drawing);
    ASSERT_EQ(run([&](ui::Dialog& d) {
                for (int id : {CAxisAnnotationDlg::kXOn, CAxisAnnotationDlg::kYOn, CAxisAnnotationDlg::kZOn})
                  if (!d.IsDlgButtonChecked(id)) d.item(id).user_click();
                for (int id : {CAxisAnnotationDlg::kXSpacing, CAxisAnnotationDlg::kYSpacing,
                               CAxisAnnotationDlg::kZSpacing})
                  type(d, id, "10");
                d.item(ui::kIdOk).user_click();
              }),
              28433);
    AxisAnnotationSettings s;
    g_axisAnnotation.GetSettings(&s);
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(s.tick_spacing[a], 1000.0f) << "axis " << a;
    if (c.dataset) {
      Dataset* ds = nullptr;
      ASSERT_EQ(VMget_current_dataset(&ds, &code), kStatusSuccess);
      VMfree_dataset(ds);
      VMupdate_workspace_extents();
    }
    run([&](ui::Dialog& d) {
      for (int id : {CAxisAnnotationDlg::kXSpacing, CAxisAnnotationDlg::kYSpacing, CAxisAnnotationDlg::kZSpacing})
        EXPECT_EQ(d.GetDlgItemText(id), "10") << "control " << id;
      d.item(ui::kIdCancel).user_click();
    });
    quandor::views::clear_reference_geometry();
  }
}

// A workspace saved and opened again draws the labels it drew when it was
// saved, and the dialog shows what it showed, whichever axes are on: the
// x axis's digits label every axis, the x axis off too.
TEST_F(AxisAnnotationDlgTest, AWorkspaceOpenedAgainDrawsTheSameLabels) {
  using Edit = std::function<void(ui::Dialog&)>;
  struct Case {
    const char* what;
    Edit edit;
    const char* label;  // what every label drawn looks like
  } const cases[] = {
      {"only z, digits 3",
       [](ui::Dialog& d) {
         d.item(CAxisAnnotationDlg::kZOn).user_click();
         type(d, CAxisAnnotationDlg::kZDigits, "3");
         type(d, CAxisAnnotationDlg::kZSpacing, "20");
       },
       R"( *-?[0-9]\.[0-9]{3}e[+-][0-9]{2})"},
      {"x digits 5 then x off, z digits 1",
       [](ui::Dialog& d) {
         d.item(CAxisAnnotationDlg::kXOn).user_click();
         type(d, CAxisAnnotationDlg::kXDigits, "5");
         type(d, CAxisAnnotationDlg::kXSpacing, "12.5");
         d.item(CAxisAnnotationDlg::kXOn).user_click();
         d.item(CAxisAnnotationDlg::kZOn).user_click();
         type(d, CAxisAnnotationDlg::kZDigits, "1");
       },
       R"( *-?[0-9]\.[0-9]{5}e[+-][0-9]{2})"},
      {"only y in working units, digits 0",
       [](ui::Dialog& d) {
         d.item(CAxisAnnotationDlg::kYOn).user_click();
         d.item(CAxisAnnotationDlg::kDisplayUnits).user_click();
         type(d, CAxisAnnotationDlg::kXDigits, "0");
         type(d, CAxisAnnotationDlg::kYSpacing, "25");
         type(d, CAxisAnnotationDlg::kLevel, "2");
         type(d, CAxisAnnotationDlg::kTextScale, "0.5");
       },
       R"( *-?[0-9]e[+-][0-9]{2})"},
  };
  const std::string volume = path("ball.hdf"), saved = path("site.qux");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_axisAnnotation = CAxisAnnotation{};
    open_volume(volume);
    if (HasFatalFailure()) return;
    std::map<int, std::string> confirmed;
    ASSERT_EQ(run([&](ui::Dialog& d) {
                c.edit(d);
                confirmed = shown(d);
                d.item(ui::kIdOk).user_click();
              }),
              28433);
    const auto before = drawn_labels();
    int drawn = 0;
    for (const auto& axis : before)
      for (const std::string& label : axis) {
        ++drawn;
        EXPECT_TRUE(std::regex_match(label, std::regex(c.label))) << label;
      }
    EXPECT_GT(drawn, 0);

    save_and_open(saved);
    if (HasFatalFailure()) return;
    EXPECT_EQ(drawn_labels(), before);
    run([&](ui::Dialog& d) {
      EXPECT_EQ(shown(d), confirmed);
      d.item(ui::kIdCancel).user_click();
    });
  }
}

// An annotation a workspace file brought stays with the workspace when its
// world box changes afterwards: a resampled dataset made current, then a
// Volume Cut on it cancelled. The views draw the labels drawn on opening,
// and the dialog shows the settings that were saved.
TEST_F(AxisAnnotationDlgTest, AnOpenedAnnotationOutlivesAResampleAndACancelledVolumeCut) {
  open_volume(path("ball.hdf"));
  if (HasFatalFailure()) return;
  std::map<int, std::string> confirmed;
  ASSERT_EQ(run([&](ui::Dialog& d) {
              d.item(CAxisAnnotationDlg::kZOn).user_click();
              confirmed = shown(d);
              d.item(ui::kIdOk).user_click();
            }),
            28433);
  save_and_open(path("site.qux"));
  if (HasFatalFailure()) return;
  const auto opened = drawn_labels();  // what the frame drawn on opening shows
  ASSERT_FALSE(opened[2].empty());

  Dataset* source = nullptr;
  int code = 0;
  ASSERT_EQ(VMget_current_dataset(&source, &code), kStatusSuccess);
  ResampleSettings resample;
  ASSERT_TRUE(SetResampleSource(resample, source));
  for (int& count : resample.factor) count = 40;
  UpdateResampleCounts(resample);
  ASSERT_EQ(BuildResampledDataset("Ball40", resample), kStatusSuccess);
  EXPECT_EQ(drawn_labels(), opened) << "after Resample";

  // The volume cut's dialog, cancelled at once; then the annotation dialog.
  ASSERT_NO_FATAL_FAILURE(quandor::test::LoadProgramTexts());
  const int datasets = ws->ndatasets;
  ui::set_modal_driver([](ui::Dialog& d) { d.item(ui::kIdCancel).user_click(); });
  OnVolumeCut();
  EXPECT_EQ(ws->ndatasets, datasets);
  EXPECT_EQ(drawn_labels(), opened) << "after a cancelled Volume Cut";
  run([&](ui::Dialog& d) {
    EXPECT_EQ(shown(d), confirmed);
    d.item(ui::kIdCancel).user_click();
  });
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
    float box[6];
    std::copy(ws->world_box, ws->world_box + 6, box);
    ASSERT_TRUE(CAxisAnnotation::BuildAxis(0, s, box, w, w, &layout));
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

// The level is one of the layers the workspace file keeps: a larger one is
// shown and kept as the top layer, never wrapped around in its byte.
TEST_F(AxisAnnotationDlgTest, LevelStaysWithinTheLayersAWorkspaceKeeps) {
  for (const auto& [typed, kept] : std::vector<std::pair<const char*, int>>{{"200", 64}, {"64", 64}, {"-5", 0}}) {
    SCOPED_TRACE(typed);
    g_axisAnnotation = CAxisAnnotation{};
    ASSERT_EQ(run([&](ui::Dialog& d) {
                type(d, CAxisAnnotationDlg::kLevel, typed);
                EXPECT_EQ(d.GetDlgItemText(CAxisAnnotationDlg::kLevel), std::to_string(kept));
                d.item(ui::kIdOk).user_click();
              }),
              28433);
    AxisAnnotationSettings s;
    g_axisAnnotation.GetSettings(&s);
    EXPECT_EQ(s.level, kept);
  }
}

}  // namespace
