// The rotate and scale tools driven headless through their controls and
// the views' messages, checked against closed forms of the rotation and
// of scaling about the grid box's centre.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/ui/rotate_dataset_dlg.h"
#include "analysis/ui/scale_dataset_dlg.h"
#include "display/display_record.h"
#include "model/extents.h"
#include "model/grid.h"
#include "platform/res/source.h"
#include "platform/ui/core/backend.h"
#include "tests/model/core/model_fixture.h"
#include "views/ogl_view.h"
#include "views/view_messages.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

// The box of every tool dataset: centre (5, 10, 2) before exaggeration.
const float kToolBox[6] = {0, 10, 0, 20, 0, 4};

// Holds what the tool tests share: a workspace made on demand, the ids of closed tools and a view
// that can stand in as the active one. The tests create a tool with new, end it through OK or
// Cancel and do not touch the pointer afterwards.
class TransformToolFixture : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // A root already set in the environment wins; the test's own directory is a fallback.
    if (!std::getenv("QUANDOR_REGISTRY_ROOT"))
      setenv("QUANDOR_REGISTRY_ROOT", QUANDOR_BINARY_DIR "/test-registry/transform-tools", 1);
    // The four resource files are parsed into one bundle, which becomes current before a test
    // creates a dialog. A parse failure leaves SetUp here, and gtest then skips the test body but
    // still runs TearDown.
    auto bundle = std::make_unique<quandor::res::Bundle>();
    std::string error;
    for (const char* f : {"dialogs_dataset_ops.qrs", "dialogs_view_tools.qrs", "strings.qrs", "units_ascii.qrs"})
      ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/" + f, *bundle, error))
          << error;
    quandor::res::set_current(std::move(bundle));
    // The services are global, so they start from defaults and get just the one callback this
    // fixture needs.
    TransformTools() = TransformToolServices{};
    TransformTools().tool_closed = [this](int id) { closed.push_back(id); };
  }
  void TearDown() override {
    // The callback captures this fixture and the active view may be its member view_. Both global
    // references are dropped here, before the fixture is destroyed.
    TransformTools() = TransformToolServices{};
    quandor::views::use_as_active_view(nullptr);
    quandor::res::set_current(nullptr);
    ModelTest::TearDown();
  }
  // The first call in a test makes the workspace and later calls reuse it, so one test can hold
  // several datasets. The newest becomes the current dataset, which is the one a tool created next
  // opens on.
  Dataset* tool_dataset(const char* name) {
    if (!workspace_) workspace_ = make_workspace("w");
    Dataset* d = make_grid_dataset(name, make_grid(3, 4, 5, kToolBox), 1);
    VMset_current_dataset(d, nullptr);
    return d;
  }
  // p' = M p for the dataset's grid matrix.
  static void apply_matrix(const Dataset* d, const double p[3], double out[3]) {
    // The matrix is stored row by row with the translation in elements 3, 7 and 11; the last row
    // is not used. With m[5] = 1.5 and m[7] = -5, a y of 20 goes to 25.
    const float* m = d->grid->matrix;
    for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
  }
  // The indices divisible by 5 (0, 5, 10, 15) are the diagonal. A tolerance of 0 demands exact
  // values, for the cases where the matrix must not have been touched or must be put back from a
  // copy.
  static bool is_identity(const Dataset* d, double tolerance) {
    for (int i = 0; i < 16; ++i)
      if (std::fabs(d->grid->matrix[i] - ((i % 5 == 0) ? 1.0 : 0.0)) > tolerance) return false;
    return true;
  }
  // Counts the displays attached to the dataset. The list is circular, so the walk ends when next
  // leads back to the first record; no displays gives 0. The tests use it to see whether a tool's
  // preview is there (1) or gone (0).
  static std::size_t ring_size(const Dataset* d) {
    std::size_t n = 0;
    if (DisplayRecord* first = d->displays)
      for (DisplayRecord* r = first; r; r = r->next == first ? nullptr : r->next) ++n;
    return n;
  }
  // Delivers a mouse message as a view would. The first point is the pointer; the second is the
  // reference point, which is the press point for scaling and the centre of the turn for rotating.
  // A press passes no second point.
  static void send(ui::Dialog& t, unsigned id, ui::Point a, ui::Point b = {}) {
    ui::send_message(t, ui::Message{id, 0, ViewMessagePoints{a, b}});
  }

  // Stays null until tool_dataset runs; the test of tools without a dataset depends on that.
  Workspace* workspace_ = nullptr;
  // Ids in the order the tools closed. Comparing the whole vector also catches a tool that reports
  // its closing twice.
  std::vector<int> closed;
  COglView view_;
};

// ---- scale ----------------------------------------------------------------

TEST_F(TransformToolFixture, ScaleDragPreviewsOneAxisAndReleaseAppliesAboutTheCentre) {
  Dataset* d = tool_dataset("scaled");
  z_scale = 2.0f;  // the centre's z is exaggerated: (0 + 4) * 2 / 2 = 4
  quandor::views::use_as_active_view(&view_);
  auto* t = new CScaleDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  EXPECT_EQ(t->GetDlgItemText(CScaleDatasetDlg::kX), "100");
  EXPECT_EQ(t->IsDlgButtonChecked(CScaleDatasetDlg::kAxisX), 1);
  ASSERT_NE(t->preview(), nullptr);
  // The tool's own preview is the one display on the dataset.
  EXPECT_EQ(ring_size(d), 1u);
  t->item(CScaleDatasetDlg::kLive).user_click();
  t->item(CScaleDatasetDlg::kAxisY).user_click();
  // Axes are numbered 0, 1, 2 for x, y, z; -1 means that none is chosen.
  EXPECT_EQ(t->axis(), 1);
  // Press, drag 50 pixels right: 150 % in y only, previewed in the matrix.
  send(*t, UM_SCALE_DATASET_DOWN, {200, 100});
  // The axis buttons are locked between press and release, so the axis cannot change in the middle
  // of a drag.
  EXPECT_FALSE(t->item(CScaleDatasetDlg::kAxisX).enabled());
  // Only the horizontal movement counts: 250 - 200 = 50 makes 100 + 50 = 150 %, and the 30 pixels
  // downwards change nothing.
  send(*t, UM_SCALE_DATASET_DRAG, {250, 130}, {200, 100});
  EXPECT_EQ(t->GetDlgItemText(CScaleDatasetDlg::kY), "150");
  EXPECT_EQ(t->GetDlgItemText(CScaleDatasetDlg::kX), "100");
  // The caption changes while the drag is still running, before a step has been recorded.
  EXPECT_EQ(t->GetDlgItemText(ui::kIdCancel), "Close");
  EXPECT_FLOAT_EQ(d->grid->matrix[5], 1.5f);
  EXPECT_FLOAT_EQ(d->grid->matrix[7], -5.0f);  // (1 - 1.5) * 10
  send(*t, UM_SCALE_DATASET_UP, {250, 130}, {200, 100});
  EXPECT_TRUE(t->item(CScaleDatasetDlg::kAxisX).enabled());
  EXPECT_TRUE(t->item(CScaleDatasetDlg::kUndo).enabled());
  // The list begins with one entry, the reset, and the release adds the drag as the second.
  EXPECT_EQ(t->undo_count(), 2u);
  // Every corner p goes to c + s (p - c), with c = (5, 10, 4).
  for (double x : {0.0, 10.0})
    for (double y : {0.0, 20.0})
      for (double z : {0.0, 8.0}) {
        // The z corners are 0 and 8 because the box's 0 to 4 is exaggerated by 2.
        const double p[3] = {x, y, z};
        double q[3];
        apply_matrix(d, p, q);
        EXPECT_NEAR(q[0], x, 1e-5);
        // The corners at y = 0 go to -5 and those at y = 20 to 25.
        EXPECT_NEAR(q[1], 10 + 1.5 * (y - 10), 1e-5);
        EXPECT_NEAR(q[2], z, 1e-5);
      }
  EXPECT_TRUE(d->flags & kDatasetDerived);
  // OK after the release scales no second time.
  t->item(ui::kIdOk).user_click();
  // A second scaling would give 1.5 * 1.5 = 2.25.
  EXPECT_FLOAT_EQ(d->grid->matrix[5], 1.5f);
  EXPECT_EQ(ring_size(d), 0u);
  EXPECT_EQ(closed, std::vector<int>{CScaleDatasetDlg::IDD});
}

TEST_F(TransformToolFixture, ScaleTypedStepsUndoInReverseAndReset) {
  Dataset* d = tool_dataset("typed");
  // Cleared first, so that the check after the reset shows the flag back as it was when the tool
  // opened.
  d->flags &= ~kDatasetDerived;
  auto* t = new CScaleDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  t->item(CScaleDatasetDlg::kX).user_type("200");
  t->item(CScaleDatasetDlg::kApply).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[0], 2.0f);
  EXPECT_FLOAT_EQ(d->grid->matrix[3], -5.0f);  // (1 - 2) * 5
  t->item(CScaleDatasetDlg::kZ).user_type("-50");  // negative: a mirror, undone exactly
  t->item(CScaleDatasetDlg::kApply).user_click();
  EXPECT_FLOAT_EQ(d->grid->matrix[10], -0.5f);
  EXPECT_EQ(t->undo_count(), 3u);
  t->item(CScaleDatasetDlg::kUndo).user_click();
  // After an Undo no axis is chosen, although the edit shows the percentage that was taken back.
  EXPECT_EQ(t->axis(), -1);
  EXPECT_EQ(t->IsDlgButtonChecked(CScaleDatasetDlg::kAxisZ), 0);
  EXPECT_EQ(t->GetDlgItemText(CScaleDatasetDlg::kZ), "-50");  // the step undone
  // The step is undone by scaling with the inverse, -0.5 * -2 = 1, so a small rounding error is
  // allowed.
  EXPECT_NEAR(d->grid->matrix[10], 1.0f, 1e-6);
  EXPECT_NEAR(d->grid->matrix[11], 0.0f, 1e-6);
  // Just the last step is taken back; x keeps the factor of the first.
  EXPECT_FLOAT_EQ(d->grid->matrix[0], 2.0f);
  t->item(CScaleDatasetDlg::kUndo).user_click();
  EXPECT_TRUE(is_identity(d, 1e-6));
  // The matrix is already the identity, but the reset entry is still on the list, so the button
  // stays enabled.
  EXPECT_TRUE(t->item(CScaleDatasetDlg::kUndo).enabled());
  t->item(CScaleDatasetDlg::kUndo).user_click();  // the reset
  EXPECT_FALSE(t->item(CScaleDatasetDlg::kUndo).enabled());
  EXPECT_EQ(t->GetDlgItemText(ui::kIdCancel), "Cancel");
  EXPECT_EQ(t->GetDlgItemText(CScaleDatasetDlg::kX), "100");
  EXPECT_FALSE(d->flags & kDatasetDerived);
  EXPECT_TRUE(is_identity(d, 1e-6));
  t->item(ui::kIdCancel).user_click();
}

TEST_F(TransformToolFixture, ScaleRefusesZeroAndDragsStopAtOnePercent) {
  Dataset* d = tool_dataset("zero");
  quandor::views::use_as_active_view(&view_);
  auto* t = new CScaleDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  // A typed 0: the message, and the last value stays (nothing applied).
  t->item(CScaleDatasetDlg::kX).user_type("0");
  // Typing alone is not judged; the text is read when the focus leaves the edit.
  t->item(CScaleDatasetDlg::kY).user_focus();
  ASSERT_EQ(quandor::hooks::headless().boxes.size(), 1u);
  EXPECT_NE(quandor::hooks::headless().boxes[0].text.find("percentage of 0"), std::string::npos);
  EXPECT_EQ(t->GetDlgItemText(CScaleDatasetDlg::kX), "100");
  EXPECT_FLOAT_EQ(t->values().x, 100.0f);
  // Focusing an edit selects its axis.
  EXPECT_EQ(t->axis(), 1);
  // Unreadable text runs Undo (here the reset: nothing changes).
  t->item(CScaleDatasetDlg::kY).user_type("abc");
  t->item(CScaleDatasetDlg::kZ).user_focus();
  // The boxes add up over the test: one for the 0 and one for the unreadable text.
  EXPECT_EQ(quandor::hooks::headless().boxes.size(), 2u);
  EXPECT_TRUE(is_identity(d, 0));
  // 150 pixels left: the drag stops at 1 % rather than 0 or below.
  t->item(CScaleDatasetDlg::kAxisX).user_click();
  send(*t, UM_SCALE_DATASET_DOWN, {300, 50});
  send(*t, UM_SCALE_DATASET_DRAG, {150, 50}, {300, 50});
  // 100 - 150 = -50 is raised to the lower limit.
  EXPECT_FLOAT_EQ(t->values().x, 1.0f);
  send(*t, UM_SCALE_DATASET_UP, {150, 50}, {300, 50});
  // Live was not switched on here, so this also shows that the release applies the scale without
  // it.
  EXPECT_FLOAT_EQ(d->grid->matrix[0], 0.01f);
  t->item(CScaleDatasetDlg::kUndo).user_click();
  // Undone by a factor of 100, which magnifies the float rounding 100 times.
  EXPECT_TRUE(is_identity(d, 1e-4));
  // Choosing an axis puts every percentage back to 100.
  t->item(CScaleDatasetDlg::kX).user_type("70");
  t->item(CScaleDatasetDlg::kAxisZ).user_click();
  EXPECT_EQ(t->GetDlgItemText(CScaleDatasetDlg::kX), "100");
  EXPECT_EQ(t->axis(), 2);
  t->OnCancel();
}

TEST_F(TransformToolFixture, ScaleAndRotateRecordStepsOfALinearDatasetWithoutMovingIt) {
  // Both tools go through the same steps by way of their common base class; the branches differ in
  // the dialog created and the edit filled.
  for (int tool = 0; tool < 2; ++tool) {
    Dataset* d = tool_dataset(tool ? "lines-r" : "lines-s");
    d->type = kGridLinear;  // what the tools read; the grid stays structured
    CTransformToolDlg* t = nullptr;
    if (tool == 0) {
      auto* s = new CScaleDatasetDlg(nullptr);
      ASSERT_TRUE(s->Create());
      s->item(CScaleDatasetDlg::kX).user_type("300");
      t = s;
    } else {
      auto* r = new CRotateDatasetDlg(nullptr);
      ASSERT_TRUE(r->Create());
      r->item(CRotateDatasetDlg::kAngleX).user_type("45");
      t = r;
    }
    t->item(CTransformToolDlg::kApply).user_click();
    // Apply has recorded a step, as the enabled Undo shows, but the matrix is exactly as before.
    EXPECT_TRUE(is_identity(d, 0)) << tool;
    EXPECT_TRUE(t->item(CTransformToolDlg::kUndo).enabled()) << tool;
    t->item(CTransformToolDlg::kUndo).user_click();
    // The first Undo took back the step and the reset remains; the second Undo uses that up.
    EXPECT_TRUE(t->item(CTransformToolDlg::kUndo).enabled()) << tool;
    t->item(CTransformToolDlg::kUndo).user_click();
    EXPECT_FALSE(t->item(CTransformToolDlg::kUndo).enabled()) << tool;
    EXPECT_TRUE(is_identity(d, 0)) << tool;
    t->OnCancel();
    // The type is put back to match the grid, which was structured all along.
    d->type = kGridStructured;
  }
}

TEST_F(TransformToolFixture, ToolsStartANewUndoListOnAnotherDataset) {
  for (int tool = 0; tool < 2; ++tool) {
    Dataset* first = tool_dataset(tool ? "first-r" : "first-s");
    Dataset* second = tool_dataset(tool ? "second-r" : "second-s");
    // Making the second dataset made it current, so the first is chosen again for the tool to open
    // on.
    VMset_current_dataset(first, nullptr);
    CTransformToolDlg* t = nullptr;
    if (tool == 0) {
      auto* s = new CScaleDatasetDlg(nullptr);
      ASSERT_TRUE(s->Create());
      s->item(CScaleDatasetDlg::kX).user_type("200");
      t = s;
    } else {
      auto* r = new CRotateDatasetDlg(nullptr);
      ASSERT_TRUE(r->Create());
      r->item(CRotateDatasetDlg::kAngleX).user_type("90.0");
      t = r;
    }
    t->item(CTransformToolDlg::kApply).user_click();
    // If nothing had moved, the comparison with the saved matrix below would prove nothing.
    ASSERT_FALSE(is_identity(first, 1e-6)) << tool;
    float moved[16];
    std::memcpy(moved, first->grid->matrix, sizeof moved);
    ui::Control& combo = t->item(CTransformToolDlg::kDataset);
    combo.user_select(combo.find_string_exact(-1, tool ? "second-r" : "second-s"));
    // The preview moves with the choice: it leaves the first dataset's ring and joins the
    // second's.
    EXPECT_EQ(ring_size(first), 0u) << tool;
    EXPECT_EQ(ring_size(second), 1u) << tool;
    EXPECT_FALSE(t->item(CTransformToolDlg::kUndo).enabled()) << tool;
    // Clicked although disabled: a step recorded on the first dataset must change neither that
    // dataset, compared byte for byte, nor the new one.
    t->item(CTransformToolDlg::kUndo).user_click();
    EXPECT_EQ(std::memcmp(moved, first->grid->matrix, sizeof moved), 0) << tool;
    EXPECT_TRUE(is_identity(second, 0)) << tool;
    t->item(ui::kIdCancel).user_click();
    EXPECT_EQ(ring_size(second), 0u) << tool;
  }
}

// tool_dataset is not called, so there is no workspace either. The buttons and mouse messages must
// simply return, and OK must still close the tool.
TEST_F(TransformToolFixture, ToolsWithoutADatasetOnlyClose) {
  auto* s = new CScaleDatasetDlg(nullptr);
  ASSERT_TRUE(s->Create());
  EXPECT_EQ(quandor::hooks::headless().status_history.back(), "There is no workspace.");
  s->item(CScaleDatasetDlg::kApply).user_click();
  s->item(CScaleDatasetDlg::kUndo).user_click();
  send(*s, UM_SCALE_DATASET_DOWN, {1, 1});
  send(*s, UM_SCALE_DATASET_DRAG, {9, 1}, {1, 1});
  send(*s, UM_SCALE_DATASET_UP, {9, 1}, {1, 1});
  s->OnOK();
  auto* r = new CRotateDatasetDlg(nullptr);
  ASSERT_TRUE(r->Create());
  send(*r, UM_ROTATE_DATASET_DOWN, {1, 1});
  send(*r, UM_ROTATE_DATASET_UP, {9, 1}, {1, 1});
  r->item(CRotateDatasetDlg::kUndo).user_click();
  r->OnOK();
  EXPECT_EQ(closed, (std::vector<int>{CScaleDatasetDlg::IDD, CRotateDatasetDlg::IDD}));
  // The count of open click tools is back to 0 once both have closed.
  EXPECT_EQ(g_clickToolOpen, 0);
}

// ---- rotate ---------------------------------------------------------------

TEST_F(TransformToolFixture, RotateDragAnglesFollowThePointer) {
  tool_dataset("angles");
  quandor::views::use_as_active_view(&view_);
  auto* t = new CRotateDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  EXPECT_TRUE(t->item(CRotateDatasetDlg::kAngleX).enabled());
  // Only the edit of the chosen axis takes input, and a tool opens with x chosen.
  EXPECT_FALSE(t->item(CRotateDatasetDlg::kAngleY).enabled());
  EXPECT_FALSE(t->item(CRotateDatasetDlg::kAngleZ).enabled());
  t->item(CRotateDatasetDlg::kAxisZ).user_click();
  EXPECT_TRUE(t->item(CRotateDatasetDlg::kAngleZ).enabled());
  EXPECT_FALSE(t->item(CRotateDatasetDlg::kAngleX).enabled());
  // The view presses 30 pixels above the point and drags about the point.
  const ui::Point centre{100, 100};
  send(*t, UM_ROTATE_DATASET_DOWN, {100, 70});
  // The angle is measured clockwise on screen from straight above the centre, so a pointer to the
  // right gives 90. The cases run in order: the third keeps the -90 of the second. At (101, 200)
  // the offset is 1 across and 100 down, which gives 180 - 0.57 degrees, hence the tolerance of
  // 0.6.
  struct Case {
    ui::Point q;
    double degrees;
    double tolerance;
  } cases[] = {{{150, 100}, 90, 1e-5},   {{50, 100}, -90, 1e-5},   {{100, 40}, -90, 1e-5},  // same x: unchanged
               {{101, 200}, 180, 0.6},   {{99, 200}, -180, 0.6},   {{140, 60}, 45, 1e-5}};
  for (const Case& c : cases) {
    send(*t, UM_ROTATE_DATASET_DRAG, c.q, centre);
    EXPECT_NEAR(t->values().angle[2], c.degrees, c.tolerance) << c.q.x << "," << c.q.y;
    EXPECT_EQ(t->values().angle[0], 0.0f);
    EXPECT_EQ(t->values().axis, 2);
  }
  EXPECT_EQ(t->GetDlgItemText(ui::kIdCancel), "Close");
  t->OnCancel();
}

TEST_F(TransformToolFixture, RotateNinetyAboutZMapsTheBoxCornersAndUndoRestores) {
  Dataset* d = tool_dataset("turned");
  quandor::views::use_as_active_view(&view_);
  auto* t = new CRotateDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  t->item(CRotateDatasetDlg::kAxisZ).user_click();
  t->item(CRotateDatasetDlg::kLive).user_click();
  send(*t, UM_ROTATE_DATASET_DOWN, {100, 70});
  // The pointer is 60 pixels to the right of the centre; the direction gives 90 degrees and the
  // distance plays no part.
  send(*t, UM_ROTATE_DATASET_DRAG, {160, 100}, {100, 100});
  send(*t, UM_ROTATE_DATASET_UP, {160, 100}, {100, 100});
  EXPECT_EQ(t->undo_count(), 2u);
  EXPECT_EQ(t->GetDlgItemText(CRotateDatasetDlg::kAngleZ), "90.0");
  // About the centre (5, 10): x' = 5 - (y - 10), y' = 10 + (x - 5).
  for (double x : {0.0, 10.0})
    for (double y : {0.0, 20.0})
      for (double z : {0.0, 4.0}) {
        const double p[3] = {x, y, z};
        double q[3];
        apply_matrix(d, p, q);
        // The corner (0, 0) goes to (15, 5).
        EXPECT_NEAR(q[0], 5 - (y - 10), 1e-5);
        EXPECT_NEAR(q[1], 10 + (x - 5), 1e-5);
        EXPECT_NEAR(q[2], z, 1e-6);
      }
  // OK after the release turns no second time; Undo first restores.
  t->item(CRotateDatasetDlg::kUndo).user_click();
  EXPECT_TRUE(is_identity(d, 1e-6));
  // An undone angle goes back into its edit, as the typed test shows; OK must not take it for a
  // new turn.
  t->item(ui::kIdOk).user_click();
  EXPECT_TRUE(is_identity(d, 1e-6));
  EXPECT_EQ(ring_size(d), 0u);
}

TEST_F(TransformToolFixture, RotateTypedStepsUndoToTheirAxisAndReset) {
  Dataset* d = tool_dataset("typed-r");
  d->flags &= ~kDatasetDerived;
  auto* t = new CRotateDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  // 30 degrees about y: x' = cos x + sin z, z' = -sin x + cos z about the
  // centre (5, 10, 2).
  t->item(CRotateDatasetDlg::kAxisY).user_click();
  t->item(CRotateDatasetDlg::kAngleY).user_type("30");
  t->item(CRotateDatasetDlg::kApply).user_click();
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  // cos 30 = 0.866 sits in elements 0 and 10, sin 30 = 0.5 in element 2 and its negative in
  // element 8.
  EXPECT_NEAR(d->grid->matrix[0], c, 1e-6);
  EXPECT_NEAR(d->grid->matrix[2], s, 1e-6);
  EXPECT_NEAR(d->grid->matrix[8], -s, 1e-6);
  const double p[3] = {10, 0, 4};
  double q[3];
  apply_matrix(d, p, q);
  // The point lies (5, -10, 2) from the centre, so x becomes 5 + 4.33 + 1 = 10.33 and z becomes 2
  // - 2.5 + 1.73 = 1.23.
  EXPECT_NEAR(q[0], 5 + c * 5 + s * 2, 1e-5);
  EXPECT_NEAR(q[2], 2 - s * 5 + c * 2, 1e-5);
  EXPECT_TRUE(d->flags & kDatasetDerived);
  // Then 45 about x (the y angle goes to 0 when x is chosen).
  t->item(CRotateDatasetDlg::kAxisX).user_click();
  EXPECT_EQ(t->GetDlgItemText(CRotateDatasetDlg::kAngleY), "0.0");
  t->item(CRotateDatasetDlg::kAngleX).user_type("45");
  t->item(CRotateDatasetDlg::kApply).user_click();
  EXPECT_EQ(t->undo_count(), 3u);
  t->item(CRotateDatasetDlg::kUndo).user_click();
  EXPECT_EQ(t->GetDlgItemText(CRotateDatasetDlg::kAngleX), "45.0");
  EXPECT_NEAR(d->grid->matrix[0], c, 1e-6);
  // This is the telling element: it is cos 45 = 0.707 while the x step stands and 1 without it.
  // Element 0 is cos 30 either way.
  EXPECT_NEAR(d->grid->matrix[5], 1.0, 1e-6);
  // The second Undo restores the y step: only the y edit takes input.
  t->item(CRotateDatasetDlg::kUndo).user_click();
  EXPECT_TRUE(is_identity(d, 1e-6));
  EXPECT_EQ(t->GetDlgItemText(CRotateDatasetDlg::kAngleY), "30.0");
  EXPECT_TRUE(t->item(CRotateDatasetDlg::kAngleY).enabled());
  EXPECT_FALSE(t->item(CRotateDatasetDlg::kAngleX).enabled());
  EXPECT_EQ(t->IsDlgButtonChecked(CRotateDatasetDlg::kAxisY), 1);
  // The third resets.
  t->item(CRotateDatasetDlg::kUndo).user_click();
  EXPECT_EQ(t->GetDlgItemText(ui::kIdCancel), "Cancel");
  EXPECT_FALSE(t->item(CRotateDatasetDlg::kUndo).enabled());
  // The reset returns the controls to their opening state, with x chosen.
  EXPECT_TRUE(t->item(CRotateDatasetDlg::kAngleX).enabled());
  EXPECT_FALSE(t->item(CRotateDatasetDlg::kAngleY).enabled());
  EXPECT_EQ(t->GetDlgItemText(CRotateDatasetDlg::kAngleY), "0.0");
  EXPECT_FALSE(d->flags & kDatasetDerived);
  // Unreadable text: the message, then Undo (a reset again; nothing turns).
  t->item(CRotateDatasetDlg::kAngleX).user_type("north");
  // Moving the focus away is what makes the tool read the text.
  t->item(CTransformToolDlg::kDataset).user_focus();
  EXPECT_FALSE(quandor::hooks::headless().boxes.empty());
  EXPECT_TRUE(is_identity(d, 1e-6));
  // A reset run once more leaves the list with its single starting entry.
  EXPECT_EQ(t->undo_count(), 1u);
  t->item(ui::kIdCancel).user_click();
}

TEST_F(TransformToolFixture, RotateWithoutLiveStillWritesTheDraggedMatrix) {
  Dataset* d = tool_dataset("quiet");
  auto* t = new CRotateDatasetDlg(nullptr);
  ASSERT_TRUE(t->Create());
  // Without an active view a drag does nothing.
  send(*t, UM_ROTATE_DATASET_DOWN, {100, 70});
  send(*t, UM_ROTATE_DATASET_DRAG, {150, 100}, {100, 100});
  EXPECT_EQ(t->values().angle[0], 0.0f);
  // The view is registered after the press, and the next drag takes effect without a second press.
  quandor::views::use_as_active_view(&view_);
  // The count is taken just before the drag, so the comparison below covers that drag alone.
  const int drawn = quandor::views::draw_requests();
  send(*t, UM_ROTATE_DATASET_DRAG, {150, 100}, {100, 100});
  EXPECT_FLOAT_EQ(t->values().angle[0], 90.0f);
  EXPECT_NEAR(d->grid->matrix[6], -1.0f, 1e-6);  // about x: y' = -z
  EXPECT_EQ(quandor::views::draw_requests(), drawn);  // nothing drawn
  // Cancel without a release: the dragged matrix was never a step and
  // gives way to the saved one.
  t->OnCancel();
  // Compared exactly, because the saved matrix is put back as it was; turning back by -90 degrees
  // could leave rounding errors.
  EXPECT_TRUE(is_identity(d, 0));
}

}  // namespace
