// The transform tools' matrices in closed form, the drag angle, and the
// apply / undo sessions of the move, scale and rotate tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "analysis/ops/transform.h"
#include "model/extents.h"
#include "tests/analysis/ops/ops_fixture.h"

namespace {

using namespace ops_test;

// Checks the transform functions at two levels. The first tests build matrices directly and
// compare elements or transformed points with closed forms; the later ones drive the move, scale
// and rotate sessions, where TakeTransformDataset binds a dataset and starts an undo list with one
// initial record, each apply call changes the grid's matrix and adds a record, and each undo call
// takes the last one back. Sessions on the same dataset share its one matrix, so steps made by
// different tools must be undone in reverse order.
class TransformEngineTest : public ModelTest {
 protected:
  static void apply(const float m[16], const double p[3], double out[3]) { VMtransform_point(m, p, out); }
  static void expect_matrix_near(const float* a, const float* b, double tol) {
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(a[e], b[e], tol) << "element " << e;
  }
  static Dataset* dataset(const char* name) {
    // The box centre is (4, 1, 12), the fixed point in the rotation tests; at an exaggeration of 2
    // its z becomes 24.
    const float box[6] = {2, 6, -1, 3, 10, 14};
    return make_grid_dataset(name, make_grid(3, 3, 3, box));
  }
};

TEST_F(TransformEngineTest, MoveAddsToTheTranslationElements) {
  float saved[16], out[16];
  // Sixteen different values, so an element written to the wrong place shows up. The offsets
  // belong in elements 3, 7 and 11, the last column of a matrix stored by rows.
  for (int e = 0; e < 16; ++e) saved[e] = float(e + 1);
  MoveMatrix(saved, 1.5f, -2, 4, out);
  for (int e = 0; e < 16; ++e)
    EXPECT_EQ(out[e], saved[e] + (e == 3 ? 1.5f : e == 7 ? -2.0f : e == 11 ? 4.0f : 0.0f));
}

TEST_F(TransformEngineTest, DragValuesOfTheMoveAndScaleTools) {
  const double P[3] = {1, 2, 3}, Q[3] = {4, 0, 8};
  double d[3];
  MoveDragDelta(P, Q, 2.0f, d);  // a world z difference of 5 at exaggeration 2 gives dz 10
  EXPECT_EQ(d[0], 3);
  EXPECT_EQ(d[1], -2);
  EXPECT_EQ(d[2], 10);
  struct Case {
    // With a first argument of 100 the percentage equals x, down to a floor of 1: dragging far to
    // the left gives neither 0 nor a mirrored scale.
    int x;
    float percent;
  } cases[] = {{150, 150}, {100, 100}, {60, 60}, {1, 1}, {0, 1}, {-300, 1}};
  for (const Case& c : cases) EXPECT_EQ(ScaleDragPercent(100, c.x), c.percent) << c.x;
  // Zero flattens an axis and cannot be multiplied back, while a negative percentage mirrors it
  // and can be undone.
  EXPECT_FALSE(ScalePercentAllowed(0));
  EXPECT_TRUE(ScalePercentAllowed(-100));
  EXPECT_TRUE(ScalePercentAllowed(0.5));
}

TEST_F(TransformEngineTest, ScaleKeepsTheExaggeratedBoxCentre) {
  const float box[6] = {2, 6, -1, 3, 10, 14};
  float m[16];
  ScaleAboutCentre(box, 2.0f, 1.5, 0.5, 3, m);
  EXPECT_EQ(m[0], 1.5f);
  EXPECT_EQ(m[5], 0.5f);
  EXPECT_EQ(m[10], 3.0f);
  const double c[3] = {4, 1, 24};  // z centre 12 times 2
  double out[3];
  apply(m, c, out);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(out[a], c[a], 1e-5);
  // A corner lies 2, 2 and 4 units from the exaggerated centre; these distances are scaled, giving
  // (7, 2, 36).
  const double corner[3] = {6, 3, 28};
  apply(m, corner, out);
  EXPECT_NEAR(out[0], 4 + 1.5 * 2, 1e-5);
  EXPECT_NEAR(out[1], 1 + 0.5 * 2, 1e-5);
  EXPECT_NEAR(out[2], 24 + 3 * 4, 1e-5);
}

TEST_F(TransformEngineTest, NinetyDegreesAboutZMapsTheBoxCorners) {
  make_workspace();
  Dataset* ds = dataset("d");
  float m[16];
  // A positive quarter turn takes x towards y about the centre (4, 1): the corner (6, 3) goes to
  // (2, 3), and z is unchanged.
  BuildAxisRotation(m, ds, M_PI / 2, 2, 1.0f);
  float corners[8][3];
  VMbox_corners(corners, ds->grid->box);
  for (auto& c : corners) {
    const double p[3] = {c[0], c[1], c[2]};
    double out[3];
    apply(m, p, out);
    EXPECT_NEAR(out[0], 4 - (p[1] - 1), 1e-5);
    EXPECT_NEAR(out[1], 1 + (p[0] - 4), 1e-5);
    EXPECT_NEAR(out[2], p[2], 1e-5);
  }
  // About x and y the other planes turn; the centre stays.
  for (int axis = 0; axis < 2; ++axis) {
    BuildAxisRotation(m, ds, 0.7, axis, 2.0f);
    const double c[3] = {4, 1, 24};
    double out[3];
    apply(m, c, out);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(out[a], c[a], 1e-4);
    // Elements 0 and 5 are the diagonal entries of x and y; the entry of the axis turned about
    // stays 1.
    EXPECT_FLOAT_EQ(m[5 * axis], 1.0f);
  }
  ds->type = kGridLinear;  // a type that never turns
  BuildAxisRotation(m, ds, 0.7, 2, 1.0f);
  float id[16];
  VMidentity_matrix(id);
  expect_matrix_near(m, id, 0);
  // The grid is still a structured one, so the dataset's type is put back before teardown.
  ds->type = kGridStructured;
}

// Angles run clockwise from straight up, with y growing downwards on the screen. One pixel right
// of a point 100 below the press gives 180 - atan(1 / 100) = 179.43 degrees, and one pixel left
// gives the negative.
TEST_F(TransformEngineTest, DragAngleTable) {
  struct Case {
    int qx, qy;
    bool changed;
    double degrees;
  } cases[] = {
      {150, 100, true, 90},      // right of the press point
      {50, 100, true, -90},      // left
      {101, 200, true, 179.43},  // just right of straight down
      {99, 200, true, -179.43},  // just left of straight down
      {150, 50, true, 45},
      {100, 10, false, 0},       // the same x: no change
  };
  for (const Case& c : cases) {
    double d = 0;
    EXPECT_EQ(DragAngleDegrees(100, 100, c.qx, c.qy, &d), c.changed);
    if (c.changed) {
      EXPECT_NEAR(d, c.degrees, 0.01) << c.qx << "," << c.qy;
    }
  }
}

TEST_F(TransformEngineTest, ApplyAndUndoRoundTripForEveryTool) {
  make_workspace();
  Dataset* ds = dataset("d");
  float before[16];
  std::memcpy(before, ds->grid->matrix, sizeof before);
  MoveSession move;
  ASSERT_TRUE(TakeTransformDataset(move, ds, CMoveUndoRecord{}));
  ApplyMove(move, {1, 2, 3});
  EXPECT_EQ(ds->grid->matrix[7], before[7] + 2);
  EXPECT_TRUE(ds->flags & kDatasetDerived);
  ScaleSession scale;
  ASSERT_TRUE(TakeTransformDataset(scale, ds, CScaleUndoRecord{}));
  // Undo scales by 10000 / percent: 200 is taken back by 50, 50 by 200, and the mirror -100 by
  // itself.
  ApplyScale(scale, {200, 50, -100}, 2.0f);
  RotateSession rotate;
  ASSERT_TRUE(TakeTransformDataset(rotate, ds, CRotateUndoRecord{}));
  CRotateUndoRecord r;
  r.angle[1] = 33;
  r.axis = 1;
  ApplyRotate(rotate, r, 2.0f);
  // Last applied, first undone: each undo must meet the matrix its own step left behind.
  EXPECT_TRUE(UndoRotate(rotate, nullptr, 2.0f));
  EXPECT_TRUE(UndoScale(scale, nullptr, 2.0f));
  CMoveUndoRecord shown;
  EXPECT_TRUE(UndoMove(move, &shown));
  EXPECT_EQ(shown.dx, 1);
  expect_matrix_near(ds->grid->matrix, before, 1e-6);
}

TEST_F(TransformEngineTest, TwoStepsUndoneInReverseThenTheToolResets) {
  make_workspace();
  Dataset* ds = dataset("d");
  float m0[16], m1[16];
  std::memcpy(m0, ds->grid->matrix, sizeof m0);
  MoveSession s;
  ASSERT_TRUE(TakeTransformDataset(s, ds, CMoveUndoRecord{}));
  s.pending = true;  // the tool shows values not applied yet
  ApplyMove(s, {1, 0, 0});
  EXPECT_FALSE(s.pending);  // OK now applies nothing more
  std::memcpy(m1, ds->grid->matrix, sizeof m1);
  ApplyMove(s, {0, 5, 0});
  // The initial record plus two steps. Undo hands back the values of the step it removes, so the
  // tool can show them.
  EXPECT_EQ(s.undo.size(), 3u);
  CMoveUndoRecord shown;
  EXPECT_TRUE(UndoMove(s, &shown));
  EXPECT_EQ(shown.dy, 5);
  expect_matrix_near(ds->grid->matrix, m1, 1e-6);
  EXPECT_TRUE(UndoMove(s, &shown));
  EXPECT_EQ(shown.dx, 1);
  expect_matrix_near(ds->grid->matrix, m0, 1e-6);
  EXPECT_TRUE(ds->flags & kDatasetDerived);
  // With just the initial record left there is no step to undo: the call returns false, clears the
  // derived flag and keeps that record in the list.
  EXPECT_FALSE(UndoMove(s, &shown));  // the reset: the tool shows message 28536
  EXPECT_FALSE(ds->flags & kDatasetDerived);
  EXPECT_EQ(s.undo.size(), 1u);
}

TEST_F(TransformEngineTest, AScaleStepOfZeroIsUndoneAsOneHundredth) {
  make_workspace();
  Dataset* ds = dataset("d");
  ScaleSession s;
  ASSERT_TRUE(TakeTransformDataset(s, ds, CScaleUndoRecord{}));
  // The zero cannot be inverted, so undo takes it as 0.01 percent and scales by 100 / 0.01 =
  // 10000, which keeps the translation finite.
  ApplyScale(s, {100, 0, 100}, 1.0f);
  EXPECT_EQ(ds->grid->matrix[5], 0.0f);
  EXPECT_TRUE(UndoScale(s, nullptr, 1.0f));
  EXPECT_EQ(ds->grid->matrix[5], 0.0f);  // 0 times 10000 stays 0: why the tools refuse 0 %
  EXPECT_TRUE(std::isfinite(ds->grid->matrix[7]));
}

TEST_F(TransformEngineTest, ADatasetOfTypeTwoRecordsStepsButNeverMoves) {
  make_workspace();
  Dataset* ds = dataset("d");
  float before[16];
  std::memcpy(before, ds->grid->matrix, sizeof before);
  ds->type = kGridLinear;
  MoveSession m;
  RotateSession r;
  ScaleSession s;
  ASSERT_TRUE(TakeTransformDataset(m, ds, CMoveUndoRecord{}));
  ASSERT_TRUE(TakeTransformDataset(r, ds, CRotateUndoRecord{}));
  ASSERT_TRUE(TakeTransformDataset(s, ds, CScaleUndoRecord{}));
  ApplyMove(m, {1, 1, 1});
  CRotateUndoRecord turn;
  turn.angle[2] = 90;
  turn.axis = 2;
  ApplyRotate(r, turn, 1.0f);
  ApplyScale(s, {300, 300, 300}, 1.0f);
  // The list grows from 1 to 2 in each session although the matrix, compared with no tolerance,
  // has not changed.
  EXPECT_EQ(m.undo.size(), 2u);
  EXPECT_EQ(r.undo.size(), 2u);
  EXPECT_EQ(s.undo.size(), 2u);
  expect_matrix_near(ds->grid->matrix, before, 0);
  ds->type = kGridStructured;
}

TEST_F(TransformEngineTest, ADatasetChangeStartsANewUndoList) {
  make_workspace();
  Dataset* first = dataset("first");
  Dataset* second = dataset("second");
  MoveSession s;
  ASSERT_TRUE(TakeTransformDataset(s, first, CMoveUndoRecord{}));
  ApplyMove(s, {4, 0, 0});
  float moved[16], second_before[16];
  std::memcpy(moved, first->grid->matrix, sizeof moved);
  std::memcpy(second_before, second->grid->matrix, sizeof second_before);
  // Taking another dataset drops the first one's steps without undoing them, so the first keeps
  // its moved matrix.
  ASSERT_TRUE(TakeTransformDataset(s, second, CMoveUndoRecord{}));
  EXPECT_EQ(s.undo.size(), 1u);
  EXPECT_FALSE(UndoMove(s, nullptr));  // nothing of the first dataset's steps
  expect_matrix_near(first->grid->matrix, moved, 0);
  expect_matrix_near(second->grid->matrix, second_before, 0);
  // A null dataset is refused and also unbinds the session, so that no later step reaches the
  // second dataset.
  EXPECT_FALSE(TakeTransformDataset(s, nullptr, CMoveUndoRecord{}));
  EXPECT_EQ(s.dataset, nullptr);
}

}  // namespace
