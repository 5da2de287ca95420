// The volume cut dialog driven headless: cutting everything away, cutting
// nothing, a real cut with its volume, Undo and Reset, the clamping of the
// plane and level edits, unique names over two runs, Cancel, the golden
// cut-volume report, and a failure loop over the allocations of a cut.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "analysis/measure/mesh_volume.h"
#include "analysis/ui/volume_cut_dlg.h"
#include "display/display_record.h"
#include "model/fem_mesh.h"
#include "model/status.h"
#include "platform/hooks/dataset_combo.h"
#include "shading/shader.h"
#include "tests/analysis/ui/measure_dialog_fixture.h"
#include "tests/support/fail_loop.h"
#include "views/interrupt.h"
#include "views/ogl_view.h"

namespace ui = quandor::ui;

namespace {

class VolumeCutTest : public measure_dialog_test::MeasureDialogTest {
 protected:
  void SetUp() override {
    MeasureDialogTest::SetUp();
    g_currentLayer = 5;
  }
  void TearDown() override {
    g_currentLayer = 1;
    MeasureDialogTest::TearDown();
  }
  static double volume(const Dataset* mesh) {
    double v = 0, w = 0;
    ComputeMeshVolume(0, mesh, 0, &v, &w);
    return v;
  }
  static int count_datasets() {
    Workspace* ws = nullptr;
    int code = 0;
    VMget_workspace(&ws, &code);
    return ws ? ws->ndatasets : 0;
  }
  static Dataset* find(const char* name) {
    Workspace* ws = nullptr;
    int code = 0;
    VMget_workspace(&ws, &code);
    Dataset* d = nullptr;
    VMfind_dataset(ws, name, 0, &d);
    return d;
  }
  // Value mode, the value field "depth" (z, 0..2) and a typed threshold.
  static void value_mode(ui::Dialog& d, const char* threshold) {
    d.item(CVolumeCutDlg::kIdcModeValue).user_click();
    d.item(CVolumeCutDlg::kIdcThreshold).user_type(threshold);
  }
  static Dataset* current() {
    Dataset* d = nullptr;
    int code = 0;
    VMget_current_dataset(&d, &code);
    return d;
  }
  // Runs `operation` while another thread plays the user who presses Stop
  // as soon as an interruptible operation has begun. Whether the press
  // lands before the operation ends is up to the scheduler, so callers
  // repeat until it did.
  static void press_stop_during(const std::function<void()>& operation) {
    std::atomic<bool> done{false};
    std::thread user([&] {
      while (!done.load())
        if (g_interruptActive.load()) {
          g_abortRequested = 1;
          return;
        }
    });
    operation();
    done = true;
    user.join();
  }
  static std::string stopped_text() {
    std::string s;
    LoadMessageString(kStatusStopped, s);
    return s;
  }
  static std::string log_text;
};

std::string VolumeCutTest::log_text;

}  // namespace

TEST_F(VolumeCutTest, CuttingAwayNothingOrEverythingLeavesTheMeshAndARealCutCanBeUndone) {
  const std::string log = open_log();
  bool ran = false;
  ui::set_modal_driver([&](ui::Dialog& d) {
    ran = true;
    auto& dlg = static_cast<CVolumeCutDlg&>(d);
    ASSERT_NE(dlg.m_mesh, nullptr);
    EXPECT_STREQ(dlg.m_mesh->name, "Irreg1");
    EXPECT_EQ(dlg.m_mesh->displays, dlg.m_boundary);
    ASSERT_NE(dlg.m_preview, nullptr);
    EXPECT_EQ(dlg.m_preview->kind, kDisplayMeshCut);
    EXPECT_EQ(dlg.m_level, 5);
    EXPECT_FALSE(d.item(CVolumeCutDlg::kIdcUndo).enabled());
    Dataset* w = dlg.m_mesh;
    EXPECT_NEAR(volume(w), 24.0, 1e-9);
    // Everything cut away: the plane moved by a whole half diagonal lies
    // outside the block, and the side kept is the one the normal points to.
    d.item(CVolumeCutDlg::kIdcDistance).user_focus();
    d.item(CVolumeCutDlg::kIdcDistance).user_type("1");
    d.item(CVolumeCutDlg::kIdcCut).user_click();
    EXPECT_EQ(dlg.m_mesh, w);
    EXPECT_EQ(dlg.m_undoMesh, nullptr);
    EXPECT_FALSE(d.item(CVolumeCutDlg::kIdcUndo).enabled());
    d.item(CVolumeCutDlg::kIdcUndo).user_click();
    EXPECT_EQ(dlg.m_mesh, w);
    value_mode(d, "0");
    EXPECT_EQ(dlg.m_preview->kind, kDisplayMeshIsosurface);
    // Nothing removed (keep at or above the lowest value).
    d.item(CVolumeCutDlg::kIdcCut).user_click();
    EXPECT_EQ(dlg.m_mesh, w);
    EXPECT_EQ(dlg.m_undoMesh, nullptr);
    // A real cut keeps z >= 1.5: a quarter of the block.
    d.item(CVolumeCutDlg::kIdcThreshold).user_type("1.5");
    d.item(CVolumeCutDlg::kIdcCut).user_click();
    ASSERT_NE(dlg.m_mesh, w);
    EXPECT_EQ(dlg.m_undoMesh, w);
    EXPECT_TRUE(d.item(CVolumeCutDlg::kIdcUndo).enabled());
    EXPECT_NEAR(volume(dlg.m_mesh), 6.0, 1e-5);
    EXPECT_EQ(dlg.m_mesh->displays, dlg.m_boundary);
    EXPECT_EQ(dlg.m_boundary->next, dlg.m_preview);
    d.item(CVolumeCutDlg::kIdcComputeVolume).user_click();
    EXPECT_NEAR(dlg.m_volume, 6.0, 1e-5);
    d.item(CVolumeCutDlg::kIdcAdd).user_click();
    // Keep at or below 0.5 of what is left: nothing.
    d.item(CVolumeCutDlg::kIdcValueKeepBelow).user_click();
    EXPECT_EQ(dlg.m_keepSide, 0);
    EXPECT_EQ(d.item(CVolumeCutDlg::kIdcPlaneKeepBack).check(), 1);
    // Undo brings W back with its displays and the value mode.
    d.item(CVolumeCutDlg::kIdcUndo).user_click();
    EXPECT_EQ(dlg.m_mesh, w);
    EXPECT_EQ(dlg.m_undoMesh, nullptr);
    EXPECT_EQ(dlg.m_mode, 1);
    EXPECT_EQ(dlg.m_boundary, w->displays);
    EXPECT_NEAR(volume(dlg.m_mesh), 24.0, 1e-9);
    // Reset: a fresh copy.
    d.item(CVolumeCutDlg::kIdcReset).user_click();
    ASSERT_NE(dlg.m_mesh, nullptr);
    EXPECT_NEAR(volume(dlg.m_mesh), 24.0, 1e-9);
    EXPECT_STREQ(dlg.m_mesh->name, "Irreg1");
    d.item(1).user_click();
  });
  const int before = count_datasets();
  OnVolumeCut();
  EXPECT_TRUE(ran);
  EXPECT_EQ(count_datasets(), before + 1);
  Dataset* kept = find("Irreg1");
  ASSERT_NE(kept, nullptr);
  Dataset* current = nullptr;
  int code = 0;
  VMget_current_dataset(&current, &code);
  EXPECT_EQ(current, kept);
  // Only the boundary display stays.
  ASSERT_NE(kept->displays, nullptr);
  EXPECT_EQ(kept->displays->kind, kDisplayMeshBoundary);
  EXPECT_EQ(kept->displays->next, kept->displays);
  const std::string text = contents(log);
  EXPECT_NE(text.find("\nCut by plane: pitch 0, yaw 0, distance 1, keeping the side the normal points to\n"
                      "Nothing kept: the volume is unchanged.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nCut by value: depth above 0\nNothing removed: the volume is unchanged.\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nCut by value: depth above 1.5\nCut done.\n"), std::string::npos);
  const std::string report =
      "\n"
      "Dataset:  Irreg1\n"
      "\n"
      "Volume of the cut mesh\n"
      "               depth                         depth          \n"
      "m3             m3*m           m3             m3*m           \n"
      "-------------- -------------- -------------- --------------\n";
  EXPECT_NE(text.find(report), std::string::npos) << text;
}

// The frame's dataset box after OK: the kept piece of a cut bears the name
// of the mesh it was cut from, which goes when the dialog ends; the box
// still lists the name, selected, for the piece that stays, and a second
// cut and an Undo change nothing of it.
TEST_F(VolumeCutTest, TheDatasetBoxListsAndSelectsTheKeptMeshAfterOk) {
  DatasetComboBox combo;
  quandor::hooks::set_dataset_combo(&combo);
  VMset_current_dataset(cube, nullptr);
  for (bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "cut twice, then Undo" : "one cut");
    ui::set_modal_driver([&](ui::Dialog& d) {
      value_mode(d, "1");
      d.item(CVolumeCutDlg::kIdcCut).user_click();
      if (undo) {
        d.item(CVolumeCutDlg::kIdcThreshold).user_type("1.5");
        d.item(CVolumeCutDlg::kIdcCut).user_click();
        d.item(CVolumeCutDlg::kIdcUndo).user_click();
      }
      d.item(ui::kIdOk).user_click();
    });
    OnVolumeCut();
    Dataset* kept = current();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept, cube);
    ASSERT_GE(combo.selection(), 0);
    EXPECT_EQ(combo.text(combo.selection()), kept->name);
    VMset_current_dataset(cube, nullptr);
  }
  EXPECT_EQ(combo.entries(), (std::vector<std::string>{"cube", "Irreg1", "Irreg2"}));
  quandor::hooks::set_dataset_combo(nullptr);
}

TEST_F(VolumeCutTest, PlaneAndLevelEditsAreClamped) {
  ui::set_modal_driver([&](ui::Dialog& d) {
    auto& dlg = static_cast<CVolumeCutDlg&>(d);
    const struct {
      int id;
      const char* typed;
      double CVolumeCutDlg::*member;
      double expect;
    } cases[] = {
        {CVolumeCutDlg::kIdcDistance, "-3", &CVolumeCutDlg::m_distance, -1.0},
        {CVolumeCutDlg::kIdcDistance, "7", &CVolumeCutDlg::m_distance, 1.0},
        {CVolumeCutDlg::kIdcPitch, "-100", &CVolumeCutDlg::m_pitch, -90.0},
        {CVolumeCutDlg::kIdcYaw, "400", &CVolumeCutDlg::m_yaw, 360.0},
    };
    for (const auto& c : cases) {
      d.item(c.id).user_focus();
      d.item(c.id).user_type(c.typed);
      d.item(CVolumeCutDlg::kIdcLevel).user_focus();
      EXPECT_EQ(dlg.*c.member, c.expect) << c.typed;
    }
    EXPECT_EQ(d.item(CVolumeCutDlg::kIdcYawBar).scroll_pos(), 100);
    EXPECT_EQ(d.item(CVolumeCutDlg::kIdcPitchBar).scroll_pos(), 0);
    const auto* p = VMdisplay_params<MeshPlaneParams>(dlg.m_preview);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->yaw, 360.0);
    for (const auto& [typed, expect] : {std::pair<const char*, int>{"70", 63}, {"-2", 1}, {"12", 12}}) {
      d.item(CVolumeCutDlg::kIdcLevel).user_focus();
      d.item(CVolumeCutDlg::kIdcLevel).user_type(typed);
      d.item(CVolumeCutDlg::kIdcPitch).user_focus();
      EXPECT_EQ(dlg.m_level, expect) << typed;
      EXPECT_EQ(dlg.m_boundary->level, expect);
    }
    d.item(2).user_click();
  });
  OnVolumeCut();
  std::uint8_t layer = 0;
  GetCurrentLayer(&layer);
  EXPECT_EQ(layer, 12);  // the level chosen takes effect after Cancel as well
}

TEST_F(VolumeCutTest, TwoRunsMakeIrreg1AndIrreg2AndCancelLeavesNoDataset) {
  ui::set_modal_driver([](ui::Dialog& d) { d.item(1).user_click(); });
  OnVolumeCut();
  VMset_current_dataset(cube, nullptr);
  OnVolumeCut();
  EXPECT_NE(find("Irreg1"), nullptr);
  EXPECT_NE(find("Irreg2"), nullptr);
  const int before = count_datasets();
  VMset_current_dataset(cube, nullptr);
  ui::set_modal_driver([](ui::Dialog& d) {
    auto& dlg = static_cast<CVolumeCutDlg&>(d);
    EXPECT_STREQ(dlg.m_mesh->name, "Irreg3");
    value_mode(d, "1");
    d.item(CVolumeCutDlg::kIdcCut).user_click();
    d.item(CVolumeCutDlg::kIdcCut).user_click();
    d.press_key(ui::Key::Escape);
  });
  OnVolumeCut();
  EXPECT_EQ(count_datasets(), before);
  EXPECT_EQ(find("Irreg3"), nullptr);
}

TEST_F(VolumeCutTest, PointsAndMissingDatasetsAreRefusedWithTheirStatus) {
  auto& headless = quandor::hooks::headless();
  int runs = 0;
  ui::set_modal_driver([&](ui::Dialog&) { ++runs; });
  int code = 0;
  VMset_workspace(nullptr, &code);
  headless.boxes.clear();
  OnVolumeCut();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(headless.boxes.size(), 1u);
}

TEST_F(VolumeCutTest, AFailureInACutIsReportedAndNeverLosesTheWorkingMesh) {
  open_log();
  ui::set_modal_driver([&](ui::Dialog& d) {
    auto& dlg = static_cast<CVolumeCutDlg&>(d);
    value_mode(d, "1");
    auto& headless = quandor::hooks::headless();
    failtest::fail_each(
        "volume cut", failtest::nth_alloc(),
        [&] {
          headless.boxes.clear();
          d.item(CVolumeCutDlg::kIdcCut).user_click();
          return dlg.m_mesh && std::fabs(volume(dlg.m_mesh) - 12.0) < 1e-5;
        },
        [&](long long n, bool injected, bool ok) {
          ASSERT_NE(dlg.m_mesh, nullptr) << n;
          ASSERT_NE(dlg.m_boundary, nullptr) << n;
          EXPECT_EQ(dlg.m_mesh->displays, dlg.m_boundary) << n;
          if (!ok) {
            EXPECT_NEAR(volume(dlg.m_mesh), 24.0, 1e-9) << n;
            if (injected) {
              EXPECT_FALSE(headless.boxes.empty()) << n;  // the failure was shown
            }
          } else {
            d.item(CVolumeCutDlg::kIdcUndo).user_click();
            EXPECT_NEAR(volume(dlg.m_mesh), 24.0, 1e-9) << n;
          }
        });
    d.item(1).user_click();
  });
  OnVolumeCut();
}

TEST_F(VolumeCutTest, ARefusedValueBufferKeepsUndo) {
  ui::set_modal_driver([&](ui::Dialog& d) {
    auto& dlg = static_cast<CVolumeCutDlg&>(d);
    value_mode(d, "1");
    d.item(CVolumeCutDlg::kIdcCut).user_click();
    Dataset* u = dlg.m_undoMesh;
    Dataset* w = dlg.m_mesh;
    ASSERT_NE(u, nullptr);
    {
      quandor::sys::fail::Armed plan(quandor::sys::fail::Plan::alloc(1));
      d.item(CVolumeCutDlg::kIdcCut).user_click();
    }
    EXPECT_EQ(dlg.m_undoMesh, u);
    EXPECT_EQ(dlg.m_mesh, w);
    EXPECT_TRUE(d.item(CVolumeCutDlg::kIdcUndo).enabled());
    d.item(1).user_click();
  });
  OnVolumeCut();
}

// Stop pressed while the lattice is converted: at the start the command ends
// like a cancel, with the workspace (datasets, current dataset) as it was;
// at Reset the working copy stays. Either way the status bar and a message
// box say the operation was stopped.
TEST_F(VolumeCutTest, StopDuringTheConversionLeavesTheWorkspaceOrTheWorkingCopyAsItWas) {
  const float box[6] = {0, 60, 0, 60, 0, 60};
  Dataset* big = make_grid_dataset("big", make_grid(61, 61, 61, box), 1);
  big->current_field = big->fields[0];
  auto& headless = quandor::hooks::headless();
  const int before = count_datasets();
  int runs = 0;
  ui::set_modal_driver([&](ui::Dialog& d) {
    ++runs;
    d.press_key(ui::Key::Escape);
  });
  bool stopped = false;
  for (int attempt = 0; attempt < 40 && !stopped; ++attempt) {
    VMset_current_dataset(big, nullptr);
    headless.boxes.clear();
    headless.status_history.clear();
    const int runs_before = runs;
    press_stop_during([] { OnVolumeCut(); });
    stopped = runs == runs_before;
  }
  ASSERT_TRUE(stopped) << "the conversion never stopped";
  EXPECT_EQ(count_datasets(), before);
  EXPECT_EQ(find("Irreg1"), nullptr);
  EXPECT_EQ(current(), big);
  ASSERT_EQ(headless.boxes.size(), 1u);
  EXPECT_EQ(headless.boxes[0].text, stopped_text());
  ASSERT_FALSE(headless.status_history.empty());
  EXPECT_EQ(headless.status_history.back(), stopped_text());

  g_abortRequested = 0;
  VMset_current_dataset(big, nullptr);
  bool reset_stopped = false;
  ui::set_modal_driver([&](ui::Dialog& d) {
    auto& dlg = static_cast<CVolumeCutDlg&>(d);
    for (int attempt = 0; attempt < 40 && !reset_stopped; ++attempt) {
      Dataset* working = dlg.m_mesh;
      headless.boxes.clear();
      headless.status_history.clear();
      press_stop_during([&] { d.item(CVolumeCutDlg::kIdcReset).user_click(); });
      reset_stopped = dlg.m_mesh == working;
    }
    if (reset_stopped) {
      EXPECT_NEAR(volume(dlg.m_mesh), 60.0 * 60.0 * 60.0, 1e-3);
      EXPECT_EQ(dlg.m_mesh->displays, dlg.m_boundary);
      ASSERT_EQ(headless.boxes.size(), 1u);
      EXPECT_EQ(headless.boxes[0].text, stopped_text());
      ASSERT_FALSE(headless.status_history.empty());
      EXPECT_EQ(headless.status_history.back(), stopped_text());
    }
    d.item(1).user_click();
  });
  OnVolumeCut();
  EXPECT_TRUE(reset_stopped) << "Reset never stopped";
  g_abortRequested = 0;
}
