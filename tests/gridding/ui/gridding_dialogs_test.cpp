// The gridding dialog and the grid builder run headless: controls are the
// platform's control objects, the displays are real, no view is open, and
// messages go to the headless user-interface hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/display_record.h"
#include "display/lines/grid_lines.h"
#include "gridding/ui/gridding_dialogs.h"
#include "platform/gl/view_surface.h"
#include "views/ogl_view.h"
#include "views/ogl_view_list.h"
#include "platform/hooks/hooks.h"
#include "platform/hooks/dataset_combo.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/workspace.h"
#include "model/working_units.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"

namespace ui = quandor::ui;
namespace res = quandor::res;

namespace {

// The kinds of a dataset's displays in ring order.
std::vector<int> display_kinds(const Dataset* ds) {
  std::vector<int> kinds;
  if (const DisplayRecord* head = ds->displays) {
    const DisplayRecord* d = head;
    do {
      kinds.push_back(d->kind);
      d = d->next;
    } while (d && d != head);
  }
  return kinds;
}

struct Recorder {
  std::vector<std::string> boxes;
  int answer = 1;
};

class GriddingDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bundle = std::make_unique<res::Bundle>();
    std::string error;
    ASSERT_TRUE(res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/dialogs_gridding.qrs", *bundle,
                                       error))
        << error;
    res::set_current(std::move(bundle));
    ui::install_backend(nullptr);
    quandor::hooks::install(nullptr);
    quandor::hooks::headless().responder = [this](const quandor::hooks::HeadlessHooks::Box& box) {
      rec.boxes.push_back(box.text);
      return rec.answer;
    };
    VMcreate_workspace(&workspace, "w");
    VMset_workspace(workspace, nullptr);
  }
  void TearDown() override {
    quandor::hooks::headless().responder = nullptr;
    VMfree_workspace(workspace);
  }
  // A structured dataset over [0, 10]^3 with d^3 nodes and fields "alpha"
  // (n / 100) and "beta" (1).
  Dataset* make_dataset(unsigned d) {
    const float box[6] = {0, 10, 0, 10, 0, 10};
    const unsigned dims[3] = {d, d, d};
    const int methods[3] = {0, 0, 0};
    StructuredGrid* g = nullptr;
    VMcreate_grid(&g, box, dims, methods);
    Dataset* ds = nullptr;
    VMcreate_dataset(&ds, "block", nullptr, kGridStructured, g, 2, 0);
    const char* names[2] = {"alpha", "beta"};
    for (int i = 0; i < 2; ++i) {
      Field* f = nullptr;
      VMcreate_field(&f, g, 0, kNumberFloat64, 1, g->node_count);
      std::snprintf(f->name, sizeof f->name, "%s", names[i]);
      for (int n = 0; n < g->node_count; ++n) f->set_value(f, static_cast<std::size_t>(n), i == 0 ? n / 100.0 : 1.0);
      ds->fields[i] = f;
    }
    VMset_current_dataset(ds, nullptr);
    return ds;
  }
  Workspace* workspace = nullptr;
  Recorder rec;
};

TEST_F(GriddingDialogsTest, OpeningRefusals) {
  EXPECT_EQ(CGriddingDlg::CanOpen(nullptr), 28106);
  Dataset* ds = make_dataset(3);
  EXPECT_EQ(CGriddingDlg::CanOpen(ds), 28433);
  ds->fields[0]->flags |= kFieldCoordinate;
  ds->fields[1]->flags |= kFieldCoordinate;
  EXPECT_EQ(CGriddingDlg::CanOpen(ds), 28393);
}

TEST_F(GriddingDialogsTest, GriddingDialogRunsUndoesAndReportsFailures) {
  Dataset* ds = make_dataset(7);
  {
    CGriddingDlg dlg(ds);
    EXPECT_EQ(g_viewToolActive, 1);
    ASSERT_TRUE(dlg.Create());
    // The slice, probe and block displays the window shows.
    EXPECT_EQ(display_kinds(ds), (std::vector<int>{3, 12, 6}));
    EXPECT_EQ(dlg.item(CGriddingDlg::kMethod).count(), 6);
    EXPECT_EQ(dlg.item(CGriddingDlg::kFieldList).count(), 2);
    EXPECT_EQ(dlg.GetDlgItemText(1165), "6");
    EXPECT_FALSE(dlg.item(CGriddingDlg::kPower).visible());
    EXPECT_FALSE(dlg.item(CGriddingDlg::kUndo).enabled());
    // Run without a field: the literal box.
    dlg.item(CGriddingDlg::kRun).user_click();
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0], "Select the field to be changed");
    // Pick node (3, 3, 3), half sizes 1, Shepard, value 50.
    for (int id : {CGriddingDlg::kIndexA, CGriddingDlg::kIndexB, CGriddingDlg::kIndexC,
                   CGriddingDlg::kHalfA, CGriddingDlg::kHalfB, CGriddingDlg::kHalfC}) {
      const bool index = id == CGriddingDlg::kIndexA || id == CGriddingDlg::kIndexB || id == CGriddingDlg::kIndexC;
      dlg.item(id).user_type(index ? "3" : "1");
      dlg.item(id).user_focus();
      dlg.item(CGriddingDlg::kValue).user_focus();
    }
    EXPECT_EQ(GriddingBlockNodeCount(dlg.block()), 27);
    dlg.item(CGriddingDlg::kMethod).user_select(3);
    dlg.item(CGriddingDlg::kFieldList).user_select(0);
    dlg.item(CGriddingDlg::kValue).user_type("50");
    dlg.item(CGriddingDlg::kRun).user_click();
    EXPECT_EQ(dlg.last_status(), 28433);
    const StructuredGrid* g = static_cast<const StructuredGrid*>(ds->grid);
    Field* alpha = ds->fields[0];
    EXPECT_DOUBLE_EQ(alpha->get_value(alpha, GriddingNodeNumber(g, 3, 3, 3)), 50.0);
    EXPECT_EQ(alpha->high, 50.0);
    EXPECT_EQ(dlg.GetDlgItemText(CGriddingDlg::kClose), "Close");
    EXPECT_TRUE(dlg.item(CGriddingDlg::kUndo).enabled());
    // The changed field was brought to the views (its changed flag used up).
    EXPECT_EQ(alpha->flags & kFieldChanged, 0u);
    // Selecting the other field with a typed, unrun value asks first.
    dlg.item(CGriddingDlg::kValue).user_type("77");
    rec.answer = 2;  // Cancel keeps the line
    dlg.item(CGriddingDlg::kFieldList).user_select(1);
    EXPECT_EQ(rec.boxes.back(), "Discard changes to alpha?");
    EXPECT_EQ(dlg.item(CGriddingDlg::kFieldList).cur_sel(), 0);
    rec.answer = 1;
    dlg.item(CGriddingDlg::kValue).user_type("50");
    // Undo restores and recomputes the range; the caption goes back.
    dlg.item(CGriddingDlg::kUndo).user_click();
    EXPECT_EQ(alpha->get_value(alpha, GriddingNodeNumber(g, 3, 3, 3)),
              static_cast<double>(GriddingNodeNumber(g, 3, 3, 3)) / 100.0);
    EXPECT_DOUBLE_EQ(alpha->high, (7 * 7 * 7 - 1) / 100.0);
    EXPECT_EQ(dlg.GetDlgItemText(CGriddingDlg::kClose), "Cancel");
    EXPECT_FALSE(dlg.item(CGriddingDlg::kUndo).enabled());
    // A failed run says why: one source point (the block covers the grid)
    // with the thin-plate spline.
    for (int id : {CGriddingDlg::kHalfA, CGriddingDlg::kHalfB, CGriddingDlg::kHalfC}) {
      dlg.item(id).user_type("6");
      dlg.item(id).user_focus();
      dlg.item(CGriddingDlg::kValue).user_focus();
    }
    dlg.item(CGriddingDlg::kMethod).user_select(4);
    const std::size_t boxes = rec.boxes.size();
    dlg.item(CGriddingDlg::kRun).user_click();
    EXPECT_EQ(dlg.last_status(), 28048);
    ASSERT_EQ(rec.boxes.size(), boxes + 1);
    EXPECT_NE(rec.boxes.back().find("more than one source point"), std::string::npos);
    EXPECT_EQ(dlg.undo_stack().depth(), 0);
  }
  EXPECT_EQ(g_viewToolActive, 0);
  // The window took its displays away.
  EXPECT_TRUE(display_kinds(ds).empty());
}

// A source value that is not a number stops the run, and the box names the
// refused point: the picked value is point 1, the shell around the block
// follows from its lowest corner (1, 1, 1), so that corner is point 2.
TEST_F(GriddingDialogsTest, RefusedSourcePointIsNamed) {
  Dataset* ds = make_dataset(7);
  const StructuredGrid* g = static_cast<const StructuredGrid*>(ds->grid);
  Field* alpha = ds->fields[0];
  alpha->set_value(alpha, GriddingNodeNumber(g, 1, 1, 1), std::nan(""));
  CGriddingDlg dlg(ds);
  ASSERT_TRUE(dlg.Create());
  for (int id : {CGriddingDlg::kIndexA, CGriddingDlg::kIndexB, CGriddingDlg::kIndexC, CGriddingDlg::kHalfA,
                 CGriddingDlg::kHalfB, CGriddingDlg::kHalfC}) {
    const bool index = id == CGriddingDlg::kIndexA || id == CGriddingDlg::kIndexB || id == CGriddingDlg::kIndexC;
    dlg.item(id).user_type(index ? "3" : "1");
    dlg.item(id).user_focus();
    dlg.item(CGriddingDlg::kValue).user_focus();
  }
  dlg.item(CGriddingDlg::kMethod).user_select(1);
  dlg.item(CGriddingDlg::kFieldList).user_select(0);
  dlg.item(CGriddingDlg::kValue).user_type("50");
  dlg.item(CGriddingDlg::kRun).user_click();
  EXPECT_EQ(dlg.last_status(), 28710);
  ASSERT_FALSE(rec.boxes.empty());
  EXPECT_EQ(rec.boxes.back(), "Source point 2 has a coordinate or a value that is not a finite number.");
  // The values are back.
  EXPECT_DOUBLE_EQ(alpha->get_value(alpha, GriddingNodeNumber(g, 3, 3, 3)), GriddingNodeNumber(g, 3, 3, 3) / 100.0);
}

// Closing the window (Cancel) takes its displays away and draws the views
// again with what is left: the dataset's own block stays in the picture.
TEST_F(GriddingDialogsTest, ViewsAreRedrawnWhenTheWindowCloses) {
  Dataset* ds = make_dataset(5);
  std::string why;
  std::unique_ptr<quandor::gl::ViewSurface> surface = quandor::gl::make_headless_surface(64, 64, &why);
  if (!surface) GTEST_SKIP() << "no headless OpenGL surface: " << why;
  COglView view;
  view.Init(nullptr, surface.get());
  COglViewList::Register(&view);
  DisplayRecord* block = nullptr;
  int code = 0;
  ASSERT_EQ(VMcreate_display(kDisplayBlock, ds, &block, &code), 28433);
  ASSERT_EQ(VMadd_display(ds, block, &code), 28433);
  view.FitToCurrentDataset();
  auto lit = [](const std::vector<std::uint8_t>& rgba) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) n += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
    return n;
  };
  {
    CGriddingDlg dlg(ds);
    ASSERT_TRUE(dlg.Create());
    dlg.item(CGriddingDlg::kClose).user_click();
  }
  EXPECT_GT(lit(view.ReadImage()), 64u);
  COglViewList::Unregister(&view);
  VMremove_display(block);
  VMfree_display(block);
}

// The picked node's coordinates are shown as every position is: in working
// units with their names.
TEST_F(GriddingDialogsTest, NodeCoordinatesAreShownInWorkingUnits) {
  Dataset* ds = make_dataset(5);
  CGriddingDlg dlg(ds);
  ASSERT_TRUE(dlg.Create());
  const int ids[3] = {CGriddingDlg::kCoordX, CGriddingDlg::kCoordY, CGriddingDlg::kCoordZ};
  std::vector<std::string> shown;
  for (int id : ids) shown.push_back(dlg.GetDlgItemText(id));
  char texts[3][kPointTextSize] = {};
  bool matched = false;
  // The picked node lies on the grid's nodes: one of them formats to the
  // shown texts.
  const auto* g = static_cast<const StructuredGrid*>(ds->grid);
  for (unsigned k = 0; k < g->dims[2] && !matched; ++k)
    for (unsigned j = 0; j < g->dims[1] && !matched; ++j)
      for (unsigned i = 0; i < g->dims[0] && !matched; ++i) {
        const float p[3] = {g->box[0] + (g->box[1] - g->box[0]) * i / (g->dims[0] - 1),
                            g->box[2] + (g->box[3] - g->box[2]) * j / (g->dims[1] - 1),
                            g->box[4] + (g->box[5] - g->box[4]) * k / (g->dims[2] - 1)};
        int code = 0;
        ASSERT_EQ(VMformat_point(texts[0], texts[1], texts[2], p, nullptr, &code), 28433);
        matched = shown[0] == texts[0] && shown[1] == texts[1] && shown[2] == texts[2];
      }
  EXPECT_TRUE(matched) << shown[0] << " " << shown[1] << " " << shown[2];
  // The storage numbers alone are not what is shown (the units name them).
  EXPECT_NE(shown[0].find_first_not_of("0123456789.-e+"), std::string::npos) << shown[0];
  dlg.item(CGriddingDlg::kClose).user_click();
}

constexpr const char* kGridBuilderPrompt = "Choose an operation, then click on the grid's boundary.";

// "Over the current dataset": the first grid covers the current dataset's
// whole box, a point dataset's too; closing the builder (Cancel, or Done,
// which keeps the grid as a dataset without a display) takes its outline
// out of the views at once and gives the other displays their grid lines
// along every axis back.
TEST_F(GriddingDialogsTest, GridBuilderCoversTheCurrentPointDatasetAndClosingClearsTheViews) {
  const float box[6] = {0, 10000, 0, 10000, -2500, 0};
  for (int closer : {int(CGridBuilderDlg::kCancel), int(CGridBuilderDlg::kDone)}) {
    SCOPED_TRACE(closer == CGridBuilderDlg::kCancel ? "Cancel" : "Done");
    PointGrid* points = nullptr;
    ASSERT_EQ(VMcreate_point_grid(&points, box, 2), 28433);
    const float nodes[6] = {0, 0, -2500, 10000, 10000, 0};
    std::copy(nodes, nodes + 6, points->nodes);
    Dataset* ds = nullptr;
    ASSERT_EQ(VMcreate_dataset(&ds, "samples", nullptr, kGridPoints, points, 1, 0), 28433);
    VMset_current_dataset(ds, nullptr);
    std::string why;
    std::unique_ptr<quandor::gl::ViewSurface> surface = quandor::gl::make_headless_surface(64, 64, &why);
    if (!surface) GTEST_SKIP() << "no headless OpenGL surface: " << why;
    COglView view;
    view.Init(nullptr, surface.get());
    COglViewList::Register(&view);
    view.SetModelBox(box);
    view.RenderFrame();
    const std::vector<std::uint8_t> before = view.ReadImage();
    {
      CGridBuilderDlg dlg;
      ASSERT_TRUE(dlg.Create());
      const auto* g = static_cast<const StructuredGrid*>(dlg.newest()->dataset->grid);
      EXPECT_EQ(std::vector<float>(g->box, g->box + 6), std::vector<float>(box, box + 6));
      EXPECT_NE(view.ReadImage(), before);  // the outline shows
      const auto& shown = quandor::hooks::headless().status_history;
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.back(), kGridBuilderPrompt);
      // The lines along the edited axis hidden (all grid lines off).
      dlg.item(CGridBuilderDlg::kAllLines).user_click();
      ASSERT_EQ(g_gridLineAxes[2], 0);
      dlg.item(closer).user_click();
      EXPECT_FALSE(dlg.is_open());
      // Closed (the window object lives on until the program sweeps it):
      // every display draws its grid lines along all three axes again.
      EXPECT_EQ((std::vector<int>{g_gridLineAxes[0], g_gridLineAxes[1], g_gridLineAxes[2]}),
                (std::vector<int>{1, 1, 1}));
    }
    EXPECT_EQ(view.ReadImage(), before);
    // Its prompt goes with it.
    ASSERT_FALSE(quandor::hooks::headless().status_history.empty());
    EXPECT_NE(quandor::hooks::headless().status_history.back(), kGridBuilderPrompt);
    COglViewList::Unregister(&view);
    // Done kept the grid; the next case starts from the point dataset alone.
    while (workspace->datasets) VMfree_dataset(workspace->datasets);
  }
}

TEST_F(GriddingDialogsTest, GridBuilderVersions) {
  DatasetComboBox combo;
  quandor::hooks::set_dataset_combo(&combo);
  {
    CGridBuilderDlg dlg;
    EXPECT_EQ(g_clickToolOpen, 1);
    ASSERT_TRUE(dlg.Create());
    ASSERT_EQ(dlg.version_count(), 1);
    EXPECT_EQ(dlg.name(), "grid_1");
    EXPECT_GE(combo.find_exact("grid_1"), 0);
    const auto* g = static_cast<const StructuredGrid*>(dlg.newest()->dataset->grid);
    EXPECT_EQ(std::vector<float>(g->box, g->box + 6), (std::vector<float>{0, 1000, 0, 1000, 0, 1000}));
    EXPECT_TRUE(dlg.item(CGridBuilderDlg::kCountA).enabled());
    // Insert one plane along axis c (0) with a click on the y = 0 face at
    // x = 250: a quarter of cell 0.
    // Without all grid lines, the lines along the chosen axis are hidden.
    dlg.item(CGridBuilderDlg::kAllLines).user_click();
    dlg.item(CGridBuilderDlg::kAxisB).user_click();
    EXPECT_EQ((std::vector<int>{g_gridLineAxes[0], g_gridLineAxes[1], g_gridLineAxes[2]}), (std::vector<int>{1, 0, 1}));
    dlg.item(CGridBuilderDlg::kAllLines).user_click();
    EXPECT_EQ((std::vector<int>{g_gridLineAxes[0], g_gridLineAxes[1], g_gridLineAxes[2]}), (std::vector<int>{1, 1, 1}));
    dlg.item(CGridBuilderDlg::kAxisC).user_click();
    dlg.item(CGridBuilderDlg::kInsertOne).user_click();
    const double eye[3] = {250, -5000, 500}, world[3] = {250, -4000, 500};
    dlg.ProcessPick(world, eye);
    EXPECT_EQ(dlg.last_status(), 28433);
    ASSERT_EQ(dlg.version_count(), 2);
    const auto* g2 = static_cast<const StructuredGrid*>(dlg.newest()->dataset->grid);
    EXPECT_EQ(g2->dims[0], 3u);
    EXPECT_NEAR(VMgrid_coordinate(g2, 0, 0, 0, 1), 250.0, 1e-3);
    EXPECT_FALSE(dlg.item(CGridBuilderDlg::kCountA).enabled());
    // A miss changes nothing.
    const double away[3] = {5000, 5000, 5000}, farther[3] = {6000, 6000, 6000};
    dlg.ProcessPick(farther, away);
    EXPECT_EQ(dlg.last_status(), 28260);
    EXPECT_EQ(dlg.version_count(), 2);
    // A new name reaches the dataset and the frame's dataset box.
    dlg.item(CGridBuilderDlg::kName).user_focus();
    dlg.item(CGridBuilderDlg::kName).user_type("mine");
    dlg.item(CGridBuilderDlg::kPlanes).user_focus();  // leaving the name edit
    EXPECT_EQ(dlg.name(), "mine");
    EXPECT_STREQ(dlg.newest()->dataset->name, "mine");
    EXPECT_EQ(combo.find_exact("grid_1"), -1);
    EXPECT_GE(combo.find_exact("mine"), 0);
    dlg.item(CGridBuilderDlg::kUndo).user_click();
    EXPECT_EQ(dlg.version_count(), 1);
    dlg.item(CGridBuilderDlg::kUndo).user_click();  // a single version stays
    EXPECT_EQ(dlg.version_count(), 1);
    dlg.item(CGridBuilderDlg::kCancel).user_click();
    EXPECT_EQ(dlg.version_count(), 0);
    EXPECT_FALSE(dlg.is_open());
  }
  EXPECT_EQ(g_viewToolActive, 0);
  EXPECT_EQ(g_clickToolOpen, 0);
  EXPECT_EQ(workspace->ndatasets, 0);
  quandor::hooks::set_dataset_combo(nullptr);
}

}  // namespace
