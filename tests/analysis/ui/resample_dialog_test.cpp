// The resample dialog driven headless through its controls.
#include <gtest/gtest.h>

#include "analysis/ops/resample.h"
#include "analysis/ui/resample_dialog.h"
#include "dialog_kit/dialog_helpers.h"
#include "model/grid.h"
#include "platform/hooks/hooks.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "tests/model/core/model_fixture.h"

namespace ui = quandor::ui;

namespace {

// Checks the resample dialog without a window system, from the proposed counts and name to the
// dataset that Build makes or refuses. Each test fills a workspace and hands run() a callback,
// which plays the user while DoModal is running; the results are then read from the workspace. The
// settings shared through ResampleState() and the current resource bundle are set up before each
// test and cleared after it, so the dialog starts from the same defaults each time.
class ResampleDialogTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // A registry root already given by the environment wins; otherwise the settings go to a folder
    // under the build directory.
    if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
      setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/resample-manual", 1);
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* f : {"/lang/0409/dialogs_dataset_ops.qrs", "/lang/0409/strings.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + f, *bundle, error)) << error;
    quandor::res::set_current(std::move(bundle));
    ResampleState().reset();
  }
  void TearDown() override {
    ui::set_modal_driver(nullptr);
    ResampleState().reset();
    quandor::res::set_current(nullptr);
    ModelTest::TearDown();
  }
  // Opens the dialog, lets act drive it and returns the button id that DoModal ended with. The
  // cast is unchecked, so act must not open a modal dialog of another type. The callback is copied
  // into the driver, which stays installed until the next run or TearDown.
  static int run(std::function<void(CResampleDlg&)> act) {
    ui::set_modal_driver([act](ui::Dialog& d) { act(static_cast<CResampleDlg&>(d)); });
    CResampleDlg dialog;
    return dialog.DoModal();
  }
};

TEST_F(ResampleDialogTest, ModeAndFactorsBuildTheDataset) {
  Workspace* ws = make_workspace();
  Dataset* src = make_grid_dataset("ten", make_grid(10, 6, 4), 1);
  run([&](CResampleDlg& d) {
    EXPECT_EQ(d.item(CResampleDlg::kCount0).text(), "10");
    EXPECT_EQ(d.item(CResampleDlg::kCount2).text(), "4");
    EXPECT_EQ(d.item(CResampleDlg::kFactor0).text(), "10");  // mode 3 with the source counts
    EXPECT_TRUE(d.IsDlgButtonChecked(CResampleDlg::kModeCount));
    EXPECT_TRUE(d.item(CResampleDlg::kBuild).enabled());
    // In this mode the factor is a step: 1 keeps each node of the axis.
    d.item(CResampleDlg::kModeEveryNth).user_click();
    EXPECT_EQ(d.item(CResampleDlg::kFactor0).text(), "1");
    d.item(CResampleDlg::kFactor0).user_focus();
    d.item(CResampleDlg::kFactor0).user_type("30");
    d.item(CResampleDlg::kFactor1).user_focus();  // the clamp is shown
    // 30 is cut to 9, one less than the 10 nodes of the axis; that step still keeps two nodes, 0
    // and 9.
    EXPECT_EQ(d.item(CResampleDlg::kFactor0).text(), "9");
    d.item(CResampleDlg::kFactor0).user_type("3");
    d.item(CResampleDlg::kAxis2On).user_click();  // axis 2 off: keeps its nodes
    EXPECT_FALSE(d.item(CResampleDlg::kFactor2).enabled());
    d.item(CResampleDlg::kName).user_type("thin");
    d.press_key(ui::Key::Enter);  // Enter builds nothing
    EXPECT_TRUE(d.is_open());
    d.item(CResampleDlg::kBuild).user_click();
  });
  ASSERT_EQ(ws->ndatasets, 2);
  const auto* g = static_cast<const StructuredGrid*>(ws->current->grid);
  EXPECT_STREQ(ws->current->name, "thin");
  // Step 3 over 10 nodes keeps 0, 3, 6 and 9. Axis 1 stays at step 1 and keeps its 6 nodes, and
  // axis 2, switched off, keeps its 4.
  EXPECT_EQ(g->dims[0], 4u);
  EXPECT_EQ(g->dims[1], 6u);
  EXPECT_EQ(g->dims[2], 4u);
  EXPECT_NE(ws->current, src);
}

TEST_F(ResampleDialogTest, ADatasetWithoutAStructuredGridDisablesBuild) {
  Workspace* ws = make_workspace();
  // The order of creation matters: the grid becomes row 0 of the dataset list and the points row
  // 1, and the dataset made last is the current one when the dialog opens.
  make_grid_dataset("grid", make_grid(5, 5, 5));
  PointGrid* pg = nullptr;
  const float box[6] = {0, 1, 0, 1, 0, 1};
  ASSERT_EQ(VMcreate_point_grid(&pg, box, 3), kStatusSuccess);
  Dataset* pts = nullptr;
  ASSERT_EQ(VMcreate_dataset(&pts, "points", nullptr, kGridPoints, pg, 0, 0), kStatusSuccess);
  run([&](CResampleDlg& d) {
    EXPECT_FALSE(d.item(CResampleDlg::kBuild).enabled());  // the points are current
    EXPECT_EQ(d.item(CResampleDlg::kCount0).text(), "");
    d.item(CResampleDlg::kDataset).user_select(0);
    EXPECT_TRUE(d.item(CResampleDlg::kBuild).enabled());
    // Going back to the points after a usable choice shows that the source grid is cleared and not
    // left over from row 0.
    d.item(CResampleDlg::kDataset).user_select(1);
    EXPECT_FALSE(d.item(CResampleDlg::kBuild).enabled());
    EXPECT_EQ(ResampleState().sourceGrid, nullptr);
    d.item(ui::kIdCancel).user_click();
  });
  EXPECT_EQ(ws->ndatasets, 2);
}

// A build the limits refuse says why, makes nothing and leaves the dialog
// open; the name it proposed stays free (Cancel gives it back), so the next
// run proposes it again. Within the limits the same dialog then builds.
TEST_F(ResampleDialogTest, ABuildTooLargeIsRefusedWithItsReasonAndKeepsTheNameFree) {
  Workspace* ws = make_workspace();
  make_grid_dataset("Ball", make_grid(4, 4, 4), 1);
  SetNameCounter(1);
  auto& boxes = quandor::hooks::headless().boxes;
  // Fills the three counts and then moves the focus to the name, so that the last count is also
  // left and taken over like the two before it.
  const auto type_counts = [](CResampleDlg& d, const char* count) {
    for (int id : {CResampleDlg::kFactor2, CResampleDlg::kFactor1, CResampleDlg::kFactor0}) {
      d.item(id).user_focus();
      d.item(id).user_type(count);
    }
    d.item(CResampleDlg::kName).user_focus();
  };
  // The first two cases exceed the node limit, with 10^15 and 10^27 nodes. The third has 10^9,
  // which is below 2147483647, so only the memory budget can refuse it: 4 x 10^9 bytes / 2^30 =
  // 3.73 GiB.
  const struct {
    const char* count;
    const char* budget;  // QUANDOR_MEMORY_BUDGET
    const char* reason;
  } refused[] = {
      {"100000", nullptr,
       "The new grid would have 100000 x 100000 x 100000 nodes; a grid holds at most 2147483647 nodes."},
      {"1000000000", nullptr,  // the product leaves 64 bits
       "The new grid would have 1000000000 x 1000000000 x 1000000000 nodes; a grid holds at most 2147483647 "
       "nodes."},
      {"1000", "1M",  // 10^9 nodes of one float field: 4 x 10^9 bytes
       "The new dataset would need 3.73 GiB, more than the memory budget of 1 MiB (QUANDOR_MEMORY_BUDGET, by "
       "default half of the physical memory)."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.count);
    if (c.budget) setenv("QUANDOR_MEMORY_BUDGET", c.budget, 1);
    // The list of boxes is shared by the cases, so it is emptied for the count of one below to
    // mean this refusal alone.
    boxes.clear();
    const int result = run([&](CResampleDlg& d) {
      // Seeing Ball1 again in the second and third case proves that the Cancel before it gave the
      // name back.
      EXPECT_EQ(d.item(CResampleDlg::kName).text(), "Ball1");
      type_counts(d, c.count);
      EXPECT_EQ(d.item(CResampleDlg::kFactor0).text(), c.count);
      d.item(CResampleDlg::kBuild).user_click();
      EXPECT_TRUE(d.is_open());
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, std::string("There is not enough memory to complete the operation.\n\n") + c.reason);
      EXPECT_EQ(ws->ndatasets, 1);
      d.item(ui::kIdCancel).user_click();
    });
    // Taken away before the next run, or the build that has to succeed further down would also
    // work under 1 MiB.
    unsetenv("QUANDOR_MEMORY_BUDGET");
    EXPECT_EQ(result, ui::kIdCancel);
    EXPECT_EQ(ws->ndatasets, 1);
    EXPECT_STREQ(ws->current->name, "Ball");
  }
  // Refused, then counts within the limits: built under the name proposed.
  run([&](CResampleDlg& d) {
    EXPECT_EQ(d.item(CResampleDlg::kName).text(), "Ball1");
    type_counts(d, "100000");
    d.item(CResampleDlg::kBuild).user_click();
    // 5 x 5 x 5 = 125 nodes, typed into the same open dialog, so the refusal must not have used up
    // the name or blocked Build.
    type_counts(d, "5");
    d.item(CResampleDlg::kBuild).user_click();
  });
  ASSERT_EQ(ws->ndatasets, 2);
  EXPECT_STREQ(ws->current->name, "Ball1");
  EXPECT_EQ(static_cast<const StructuredGrid*>(ws->current->grid)->dims[0], 5u);
  // That name is taken: the next proposal is the next one.
  VMset_current_dataset(ws->datasets, nullptr);
  // The source is Ball once more, since the build had made Ball1 current.
  run([&](CResampleDlg& d) {
    EXPECT_EQ(d.item(CResampleDlg::kName).text(), "Ball2");
    d.item(ui::kIdCancel).user_click();
  });
}

}  // namespace

TEST_F(ResampleDialogTest, TheNameHandlerReadsTheBox) {
  make_workspace();
  make_grid_dataset("src", make_grid(4, 4, 4), 1);
  run([&](CResampleDlg& d) {
    // The text is set and the handler called directly, so the check covers how the handler reads
    // the box and not how a typed change reaches it.
    d.item(CResampleDlg::kName).set_text("renamed");
    d.OnNameChanged();
    EXPECT_EQ(d.new_name(), "renamed");
    d.item(ui::kIdCancel).user_click();
  });
}
