/*
 * Checks the foot of a point on the line through a and b, its parameter t, and the result, 1 when
 * the foot lies beyond b.
 */
#include <gtest/gtest.h>

#include "views/picking_geometry.h"

namespace {

TEST(PickingGeometryTest, Projection) {
  const double a[3] = {1, 1, 1}, b[3] = {3, 1, 1};
  double foot[3], t = -9;
  const double p[3] = {2, 5, -4};
  EXPECT_EQ(ProjectPointOnLine3D(p, a, b, foot, &t), 0);
  // (2 - 1) / (3 - 1); the y and z offsets are perpendicular to the line.
  EXPECT_DOUBLE_EQ(t, 0.5);
  EXPECT_DOUBLE_EQ(foot[0], 2);
  EXPECT_DOUBLE_EQ(foot[1], 1);
  EXPECT_DOUBLE_EQ(foot[2], 1);
  const double beyond[3] = {7, 0, 0};
  // t isn't clamped: (7 - 1) / 2 = 3.
  EXPECT_EQ(ProjectPointOnLine3D(beyond, a, b, foot, &t), 1);
  EXPECT_DOUBLE_EQ(t, 3.0);
  EXPECT_DOUBLE_EQ(foot[0], 7);
  const double at_b[3] = {3, 9, 9};
  // The ends themselves count as inside.
  EXPECT_EQ(ProjectPointOnLine3D(at_b, a, b, foot, &t), 0);
  EXPECT_DOUBLE_EQ(t, 1.0);
  EXPECT_EQ(ProjectPointOnLine3D(a, a, b, foot, &t), 0);
  EXPECT_DOUBLE_EQ(t, 0.0);
}

TEST(PickingGeometryTest, CoincidentEndsGiveTheFirstPoint) {
  const double a[3] = {1, 2, 3};
  const double p[3] = {10, 10, 10};
  // Starting t at 5 proves the call writes the zero.
  double foot[3], t = 5;
  EXPECT_EQ(ProjectPointOnLine3D(p, a, a, foot, &t), 0);
  EXPECT_EQ(t, 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(foot[i], a[i]);
}

}  // namespace
