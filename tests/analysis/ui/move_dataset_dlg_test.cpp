// The move tool driven headless through its controls and the views'
// messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/ui/move_dataset_dlg.h"
#include "display/display_record.h"
#include "model/extents.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/working_units.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "tests/model/core/model_fixture.h"
#include "views/ogl_view.h"
#include "views/view_messages.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

class MoveToolTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
      setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/move-tool", 1);
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* f : {"dialogs_dataset_ops.qrs", "dialogs_view_tools.qrs", "strings.qrs", "units_ascii.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + f, *bundle, error))
          << error;
    quandor::res::set_current(std::move(bundle));
    TransformTools() = TransformToolServices{};
    TransformTools().tool_closed = [this](int id) { closed.push_back(id); };
    TransformTools().click_modes_off = [this] { ++click_modes_off; };
  }
  void TearDown() override {
    TransformTools() = TransformToolServices{};
    quandor::views::use_as_active_view(nullptr);
    quandor::res::set_current(nullptr);
    ModelTest::TearDown();
  }
  Dataset* dataset(const char* name) {
    static const float box[6] = {0, 10, 0, 10, 0, 10};
    if (!workspace_) workspace_ = make_workspace("w");
    Dataset* d = make_grid_dataset(name, make_grid(2, 2, 2, box), 1);
    VMset_current_dataset(d, nullptr);
    return d;
  }
  static std::vector<DisplayRecord*> ring(const Dataset* d) {
    std::vector<DisplayRecord*> out;
    if (DisplayRecord* first = d->displays) {
      DisplayRecord* r = first;
      do {
        out.push_back(r);
        r = r->next;
      } while (r && r != first);
    }
    return out;
  }
  static void release(CMoveDatasetDlg& t, ui::Point at, ui::Point press) {
    ui::send_message(t, ui::Message{UM_MOVE_DATASET_DOWN, 0, ViewMessagePoints{press, {}}});
    ui::send_message(t, ui::Message{UM_MOVE_DATASET_DRAG, 0, ViewMessagePoints{at, press}});
    ui::send_message(t, ui::Message{UM_MOVE_DATASET_UP, 0, ViewMessagePoints{at, press}});
  }

  Workspace* workspace_ = nullptr;
  std::vector<int> closed;
  int click_modes_off = 0;
};

TEST_F(MoveToolTest, TypedStepsApplyUndoAndReset) {
  Dataset* d = dataset("moved");
  d->flags &= ~kDatasetDerived;
  auto* t = new CMoveDatasetDlg(nullptr);
  EXPECT_EQ(g_clickToolOpen, 1);
  EXPECT_EQ(click_modes_off, 1);
  ASSERT_TRUE(t->Create());
  EXPECT_EQ(t->dataset(), d);
  EXPECT_FALSE(t->item(CMoveDatasetDlg::kUndo).enabled());
  EXPECT_EQ(t->GetDlgItemText(CMoveDatasetDlg::kDx), "0");
  EXPECT_EQ(t->GetDlgItemText(CMoveDatasetDlg::kUnitZ), "ft");
  // The preview: a hidden grid outline on the dataset.
  ASSERT_NE(t->preview(), nullptr);
  EXPECT_EQ(t->preview()->kind, kDisplayGridOutline);
  EXPECT_FALSE(t->preview()->flags & (kDisplayVisible | kDisplayHighlighted));
  EXPECT_EQ(ring(d).size(), 1u);
  // Two typed steps (working feet: 100 storage units each) add up.
  t->item(CMoveDatasetDlg::kDx).user_type("1");
  t->item(CMoveDatasetDlg::kDz).user_type("-2");
  t->item(CMoveDatasetDlg::kApply).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 100.0f);
  EXPECT_FLOAT_EQ(d->grid->matrix[11], -200.0f);
  t->item(CMoveDatasetDlg::kDy).user_type("3");
  t->item(CMoveDatasetDlg::kApply).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 200.0f);
  EXPECT_FLOAT_EQ(d->grid->matrix[7], 300.0f);
  EXPECT_FLOAT_EQ(d->grid->matrix[11], -400.0f);
  EXPECT_TRUE(d->flags & kDatasetDerived);
  EXPECT_TRUE(t->item(CMoveDatasetDlg::kUndo).enabled());
  EXPECT_EQ(t->GetDlgItemText(ui::kIdCancel), "Close");
  EXPECT_EQ(t->undo_count(), 3u);
  // Undone in reverse order, the fields showing the step undone.
  t->item(CMoveDatasetDlg::kUndo).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[7], 0.0f);
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 100.0f);
  EXPECT_EQ(t->GetDlgItemText(CMoveDatasetDlg::kDy), "3");
  t->item(CMoveDatasetDlg::kUndo).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 0.0f);
  EXPECT_FLOAT_EQ(d->grid->matrix[11], 0.0f);
  EXPECT_TRUE(t->item(CMoveDatasetDlg::kUndo).enabled());
  // The third Undo resets: neutral values, Cancel text, derived flag back.
  t->item(CMoveDatasetDlg::kUndo).user_click();
  EXPECT_FALSE(t->item(CMoveDatasetDlg::kUndo).enabled());
  EXPECT_EQ(t->GetDlgItemText(ui::kIdCancel), "Cancel");
  EXPECT_EQ(t->GetDlgItemText(CMoveDatasetDlg::kDx), "0");
  EXPECT_FALSE(d->flags & kDatasetDerived);
  EXPECT_EQ(ring(d).size(), 1u);  // the preview is back on the dataset
  // Unreadable text: the exchange's message, then Undo (nothing moves).
  t->item(CMoveDatasetDlg::kDx).user_type("abc");
  t->item(CMoveDatasetDlg::kDx).user_focus();
  t->item(CMoveDatasetDlg::kDy).user_focus();
  EXPECT_FALSE(quandor::hooks::headless().boxes.empty());
  EXPECT_FLOAT_EQ(t->values().dx, 0.0f);
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 0.0f);
  t->item(ui::kIdCancel).user_click();
  EXPECT_TRUE(ring(d).empty());
  EXPECT_EQ(g_clickToolOpen, 0);
  EXPECT_EQ(closed, std::vector<int>{CMoveDatasetDlg::IDD});
}

TEST_F(MoveToolTest, OkAppliesOnlyValuesNotYetApplied) {
  struct Case {
    bool apply_first;
    const char* retype;  // typed after the apply, or null
    float expected;
  } cases[] = {{true, nullptr, 100.0f}, {true, "2", 300.0f}, {false, nullptr, 100.0f}};
  for (const Case& c : cases) {
    Dataset* d = dataset(c.retype ? "retyped" : c.apply_first ? "applied" : "typed");
    auto* t = new CMoveDatasetDlg(nullptr);
    ASSERT_TRUE(t->Create());
    t->item(CMoveDatasetDlg::kDx).user_type("1");
    if (c.apply_first) t->item(CMoveDatasetDlg::kApply).user_click();
    if (c.retype) t->item(CMoveDatasetDlg::kDx).user_type(c.retype);
    t->item(ui::kIdOk).user_click();
    EXPECT_FLOAT_EQ(d->grid->matrix[3], c.expected) << c.apply_first << (c.retype ? c.retype : "");
    EXPECT_TRUE(ring(d).empty());
  }
}

TEST_F(MoveToolTest, DistancesIgnoreTheWorkingOrigin) {
  // Working units with an origin: 0 still means "not moved" and a typed
  // distance of 1 foot moves by 100 storage units.
  WorkingUnits& u = VMworking_units();
  u.origin[0] = 5000.0f;
  u.origin[2] = -40.0f;
  Dataset* d = dataset("offset");
  auto* t = new CMoveDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  EXPECT_EQ(t->GetDlgItemText(CMoveDatasetDlg::kDx), "0");
  EXPECT_EQ(t->GetDlgItemText(CMoveDatasetDlg::kDz), "0");
  t->item(CMoveDatasetDlg::kApply).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 0.0f);
  t->item(CMoveDatasetDlg::kDx).user_type("1");
  t->item(CMoveDatasetDlg::kApply).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 100.0f);
  EXPECT_FLOAT_EQ(d->grid->matrix[11], 0.0f);
  t->item(ui::kIdCancel).user_click();
}

TEST_F(MoveToolTest, AViewReleaseRecordsOneStepWithoutAView) {
  // No active view: drags are ignored, the release still records a step of
  // the shown values (neutral here), and Undo puts everything back.
  Dataset* d = dataset("released");
  auto* t = new CMoveDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  release(*t, {20, 5}, {10, 5});
  EXPECT_EQ(t->undo_count(), 2u);
  EXPECT_TRUE(t->item(CMoveDatasetDlg::kUndo).enabled());
  EXPECT_EQ(t->GetDlgItemText(ui::kIdCancel), "Close");
  EXPECT_FLOAT_EQ(d->grid->matrix[3], 0.0f);
  t->item(CMoveDatasetDlg::kUndo).user_click();
  EXPECT_EQ(t->undo_count(), 1u);
  t->OnCancel();
}

TEST_F(MoveToolTest, ChoosingAnotherDatasetLeavesNoPreviewBehind) {
  Dataset* first = dataset("first");
  Dataset* second = dataset("second");
  VMset_current_dataset(first, nullptr);
  auto* t = new CMoveDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  t->item(CMoveDatasetDlg::kDx).user_type("1");
  t->item(CMoveDatasetDlg::kApply).user_click();
  ui::Control& combo = t->item(CMoveDatasetDlg::kDataset);
  combo.user_select(combo.find_string_exact(-1, "second"));
  EXPECT_EQ(t->dataset(), second);
  EXPECT_TRUE(ring(first).empty());
  EXPECT_EQ(ring(second).size(), 1u);
  // The undo list starts again: Undo never reaches the first dataset.
  EXPECT_EQ(t->undo_count(), 1u);
  EXPECT_FALSE(t->item(CMoveDatasetDlg::kUndo).enabled());
  t->item(CMoveDatasetDlg::kUndo).user_click();
  EXPECT_FLOAT_EQ(first->grid->matrix[3], 100.0f);
  EXPECT_FLOAT_EQ(second->grid->matrix[3], 0.0f);
  t->item(ui::kIdCancel).user_click();
  EXPECT_TRUE(ring(second).empty());
}

// A dataset keeps its place to a millionth of its size within a billion
// times its size of the origin. The dataset of 10 storage units (0.1 ft)
// may stand within 1e10 units (1e8 ft): a move beyond is refused with the
// moves that keep it there, by Apply and by OK (the tool stays open); a
// move back towards the origin is taken from anywhere, and a move there
// and back leaves the dataset where it stood.
TEST_F(MoveToolTest, AMoveBeyondTheReachOfAPlaceIsRefusedWithItsRange) {
  Dataset* d = dataset("far");
  auto* t = new CMoveDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  auto& boxes = quandor::hooks::headless().boxes;
  struct Case {
    const char* dx;
    int button;
    bool taken;
    float x;  // the matrix's x translation after it
    const char* range;  // the range of dX the refusal names
  } const cases[] = {
      {"3e38", CMoveDatasetDlg::kApply, false, 0.0f, "dX from -1e+08 to 99999999.9 ft"},
      {"100000000", ui::kIdOk, false, 0.0f, "dX from -1e+08 to 99999999.9 ft"},
      {"99999999", CMoveDatasetDlg::kApply, true, 9999999900.0f, nullptr},
      {"1", CMoveDatasetDlg::kApply, false, 9999999900.0f, "dX from -199999999 to 0.9 ft"},
      {"-99999999", CMoveDatasetDlg::kApply, true, 0.0f, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    boxes.clear();
    t->item(CMoveDatasetDlg::kDx).user_type(c.dx);
    t->item(c.button).user_click();
    EXPECT_FLOAT_EQ(d->grid->matrix[3], c.x);
    EXPECT_TRUE(closed.empty());
    if (c.taken) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("cannot be moved that far"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(c.range), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("dZ from -1e+08 to 99999999.9 ft"), std::string::npos) << boxes[0].text;
  }
  double m[16];
  VMgrid_matrix(d->grid, m);
  EXPECT_EQ(m[3], 0.0);  // there and back, in double precision
  t->item(ui::kIdCancel).user_click();
  EXPECT_EQ(closed, std::vector<int>{CMoveDatasetDlg::IDD});
}

// The bounds a refusal states are taken when typed as stated, also where
// six digits would round a bound outward (a dataset 100 or 101 ft across
// may move up to 9.99999999e+10 or 100999999899 ft); after Undo the edit shows
// a number that stands for the same stored distance as the one typed,
// without the binary tail of the working value (6553400).
TEST_F(MoveToolTest, TheStatedBoundsAreTakenAndUndoShowsWhatWasTyped) {
  struct Case {
    float side;         // storage units
    const char* range;  // what the refusal states for dX
  } const cases[] = {
      {10000.0f, "dX from -1e+11 to 9.99999999e+10 ft"},
      {10100.0f, "dX from -1.01e+11 to 100999999899 ft"},
  };
  auto& boxes = quandor::hooks::headless().boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    if (!workspace_) workspace_ = make_workspace("w");
    const float box[6] = {0, c.side, 0, c.side, 0, c.side};
    Dataset* d = make_grid_dataset("far", make_grid(2, 2, 2, box), 1);
    VMset_current_dataset(d, nullptr);
    auto* t = new CMoveDatasetDlg(nullptr);
    ASSERT_TRUE(t->Create());
    boxes.clear();
    t->item(CMoveDatasetDlg::kDx).user_type("1e12");
    t->item(CMoveDatasetDlg::kApply).user_click();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& said = boxes[0].text;
    EXPECT_NE(said.find(c.range), std::string::npos) << said;
    char low[32] = "", high[32] = "";
    const size_t at = said.find("dX from ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(said.c_str() + at, "dX from %31s to %31s", low, high), 2) << said;
    for (const char* typed : {static_cast<const char*>(low), static_cast<const char*>(high), "6553400"}) {
      SCOPED_TRACE(typed);
      boxes.clear();
      t->item(CMoveDatasetDlg::kDx).user_type(typed);
      t->item(CMoveDatasetDlg::kApply).user_click();
      EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
      EXPECT_FLOAT_EQ(d->grid->matrix[3], float(std::strtod(typed, nullptr) * 100));
      t->item(CMoveDatasetDlg::kUndo).user_click();
      EXPECT_FLOAT_EQ(d->grid->matrix[3], 0.0f);
      const std::string shown = t->GetDlgItemText(CMoveDatasetDlg::kDx);
      EXPECT_EQ(float(std::strtod(shown.c_str(), nullptr) * 100), float(std::strtod(typed, nullptr) * 100)) << shown;
      EXPECT_EQ(shown.find('.'), std::string::npos) << shown;
    }
    t->item(ui::kIdCancel).user_click();
  }
}

TEST_F(MoveToolTest, WithoutADatasetTheToolOnlyCloses) {
  auto* t = new CMoveDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  EXPECT_EQ(quandor::hooks::headless().status_history.back(), "There is no workspace.");
  t->item(CMoveDatasetDlg::kApply).user_click();
  t->item(CMoveDatasetDlg::kUndo).user_click();
  release(*t, {3, 4}, {1, 1});
  t->OnOK();
  EXPECT_EQ(closed, std::vector<int>{CMoveDatasetDlg::IDD});
}

}  // namespace
