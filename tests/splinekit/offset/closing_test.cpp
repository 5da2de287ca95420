// Closed offsets whose end runs past their start at the seam: the offset is
// closed where its end crosses its start. At a tight tolerance the offset is
// refined into many short spans and that crossing lies spans away from both
// ends, while cusp loops elsewhere cross themselves. Each closed offset is
// checked against the curve by dense sampling: every sample lies within |d|
// and the tolerance of the curve, and every point at |d| from the whole curve
// on the offset side lies within the tolerance of the offset, so that the
// offset goes round the whole curve. When no stretch near the end crosses
// one near the start, the offset is closed at the self-crossing that keeps
// the most of it, and a hook before the seam whose offset does not reach
// round to its start is bridged by the arc about the seam point.
#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/offset/offset_record.h"

namespace {

class OffsetClosing : public EvalTest {};

TEST_F(OffsetClosing, ClosedWhereTheEndCrossesTheStart) {
  for (const char *name : {"offset-closing-crossing-1.txt", "offset-closing-crossing-2.txt"}) {
    OffsetRecord rec;
    ASSERT_TRUE(read_offset_record(offset_record_path(name), &rec)) << name;
    TRVbsp_curve cv = plane_record(rec.order, rec.knots, rec.poles);
    cv.phy_closed = static_cast<TRVshort>(rec.closed);
    OffResult r;
    ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, rec.code2, rec.tol, &r), 0) << name;
    EXPECT_TRUE(r.cv->phy_closed) << name;
    const auto s = off_point(*r.cv, r.start()), e = off_point(*r.cv, r.end());
    EXPECT_LE(std::hypot(s[0] - e[0], s[1] - e[1]), rec.tol) << name;
    double over = 0.0, far = 0.0;
    check_offset(cv, *r.cv, rec.d, rec.right, rec.tol, &over, &far);
    EXPECT_LE(over, rec.tol) << name;
    EXPECT_LE(far, rec.tol) << name;
  }
}

// A closed offset that starts inside a loop (the seam lies in a swallowtail
// of the offset, whose crossing lies on either side of the seam), its loops
// cut: what is kept is the offset's run round the whole curve, without the
// swallowtails, not the swallowtail alone. The same offset asked for with the
// distance's sign and the side both turned, with the loops returned, and with
// sharp corners. The corner piece at the seam, an arc that fills a range of
// almost no parameter length, crosses the offsets on either side of it; the
// loop analysis keeps the stretch of it between its two crossings (it drops
// the crossing of the two offsets, which reaches past the first). That
// stretch is kept as it is, not skipped as too short in parameter (its
// neighbours joined across it would cut the corner, 4e-4 inside the
// distance): the offset keeps to the distance within the tolerance.
TEST_F(OffsetClosing, LoopOverTheSeamIsCutNotKept) {
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-seam-in-loop-1.txt"), &rec));
  TRVbsp_curve cv = plane_record(rec.order, rec.knots, rec.poles);
  cv.phy_closed = static_cast<TRVshort>(rec.closed);
  struct Row {
    const char *what;
    double d;
    int right, code1, code2;
  } rows[] = {
      {"recorded", rec.d, rec.right, rec.code1, rec.code2},
      {"sign and side turned", -rec.d, 1 - rec.right, rec.code1, rec.code2},
      {"loops returned", rec.d, rec.right, rec.code1, 1},
      {"sharp corners", rec.d, rec.right, 0, rec.code2},
  };
  for (const Row &row : rows) {
    OffResult r;
    ASSERT_EQ(offset_at(cv, row.d, row.right, row.code1, row.code2, rec.tol, &r), 0) << row.what;
    EXPECT_TRUE(r.cv->phy_closed) << row.what;
    const auto s = off_point(*r.cv, r.start()), e = off_point(*r.cv, r.end());
    EXPECT_LE(std::hypot(s[0] - e[0], s[1] - e[1]), rec.tol) << row.what;
    // With sharp corners the corner piece at the seam (the curve turns
    // away from the offset side there) is no arc of radius |d|.
    if (row.code1) {
      double over = 0.0, far = 0.0;
      check_offset(cv, *r.cv, row.d, row.right, rec.tol, &over, &far);
      EXPECT_LE(over, rec.tol) << row.what;
      EXPECT_LE(far, rec.tol) << row.what;
    }
    // No stretch of a swallowtail is kept, nor a stretch across the corner:
    // no point of the result lies nearer the curve than |d| (less twice the
    // tolerance).
    const auto range = off_dist_range(*r.cv, cv, 20);
    EXPECT_GE(range.first, std::fabs(row.d) - 2.0 * rec.tol) << row.what;
  }
}

// The closing of an offset whose end and start stretches do not cross (the
// offset crosses itself only where a middle stretch meets its start, and in
// a small loop near its end), called with such an offset: the offset is
// closed at the crossing that keeps the most of it, the square body, not at
// the small loop's crossing, which lies later along the offset.
TEST_F(OffsetClosing, FallbackCrossingKeepsTheBody) {
  // A square, counter-clockwise, closed at a corner: offset to its inside,
  // the offset's end runs past its start there.
  std::vector<double> sq_knots{0, 0, 1, 2, 3, 4, 4};
  std::vector<double> sq_poles{0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 0, 0, 0};
  TRVbsp_curve square = plane_record(2, sq_knots, sq_poles);
  square.phy_closed = 1;
  // Its offset by 1 as handed to the closing: from a tail left of the body
  // round the square [1, 3] x [1, 3], down across its own start at (1, 1)
  // (parameters 0.2 and 3.8), then a small loop below (crossing itself at
  // parameters 4.27 and 6.93).
  std::vector<double> knots{0, 0, 1, 2, 3, 4, 5, 6, 7, 7};
  std::vector<double> poles{0.5, 1, 0, 3, 1, 0, 3, 3, 0, 1, 3, 0,
                            1, 0.5, 0, 1.4, 0.2, 0, 1.2, 0, 0, 1.1, 0.45, 0};
  TRVbsp_curve last = plane_record(2, knots, poles);
  double normal[3] = {0, 0, 1};
  TRVbsp_curve *closed = nullptr;
  BSrc rc = 0;
  BSofmkcls(&square, &last, &square, &square, normal, 0, 1.0, -1, &closed, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(closed, nullptr);
  OffResult r;
  r.cv = closed;
  EXPECT_TRUE(r.cv->phy_closed);
  // Every sample lies on the square's outline, and the outline's corners
  // all lie on the result.
  auto on_square = [](const std::array<double, 3> &p) {
    const double dx = std::fabs(p[0] - 2.0), dy = std::fabs(p[1] - 2.0);
    return std::fabs(std::max(dx, dy) - 1.0);
  };
  double off_outline = 0.0;
  for (int i = 0; i <= 400; ++i)
    off_outline = std::max(off_outline, on_square(off_point(*r.cv, r.start() + (r.end() - r.start()) * i / 400.0)));
  EXPECT_LE(off_outline, 1e-9);
  const DenseCurve dense(*r.cv, 200);
  for (const auto &c : {std::array<double, 3>{1, 1, 0}, std::array<double, 3>{3, 1, 0},
                        std::array<double, 3>{3, 3, 0}, std::array<double, 3>{1, 3, 0}})
    EXPECT_LE(dense.dist(c), 1e-9) << c[0] << " " << c[1];
}

// A closed offset whose end overlaps its start by a small turn at the seam,
// where the end and start stretches do not cross, while a neck of the curve
// near the seam makes the offset cross itself about 2.4 |d| from its ends:
// that crossing is not the seam corner's, and closing there would keep a quarter
// of the offset. The offset goes round the whole curve. The trim of the
// band then cuts a short stretch at the seam, where the end and the start
// run beside each other a few millionths apart, well within the tolerance,
// without crossing: the offset is closed where they come nearest, not
// handed back open by three tolerances.
TEST_F(OffsetClosing, CrossingAcrossANeckDoesNotCloseTheSeam) {
  const char *name = "offset-closed-seam-overlap-beside-neck.txt";
  OffsetRecord rec;
  TRVbsp_curve cv{};
  OffResult r;
  ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
  double over = 0.0, far = 0.0;
  check_offset(cv, *r.cv, rec.d, rec.right, rec.tol, &over, &far);
  EXPECT_LE(over, rec.tol) << name;
  EXPECT_LE(far, rec.tol) << name;
  EXPECT_EQ(r.num, 0) << name;
  const auto s0 = off_point(*r.cv, off_range_lo(*r.cv)), s1 = off_point(*r.cv, off_range_hi(*r.cv));
  EXPECT_LE(std::hypot(s1[0] - s0[0], s1[1] - s0[1]), rec.tol) << name;
  EXPECT_TRUE(r.cv->phy_closed) << name;
  const DenseCurve base(cv, 100), off(*r.cv, 16);
  EXPECT_GE(base.reach(off).first, std::fabs(rec.d) - 2.0 * rec.tol) << name;
}

// A closed curve whose end curls into a hook shorter than the distance just
// before its seam, offset outward: the end tangents at the seam turn towards
// the offset side, but the offset's end (past the hook's swallowtail) and its
// start cross neither each other nor the rest of the offset, and the only
// self-intersection near the end is the swallowtail's own. The ends are
// bridged by the arc about the seam point the long way round, away from the
// hook, not closed at the swallowtail (which kept that loop alone, so that no
// point of the offset lay at the distance). The offset comes back closed,
// every sample at |d| within the tolerances, and it covers the exact offset.
TEST_F(OffsetClosing, HookBeforeTheSeamIsBridgedRoundTheSeamPoint) {
  const char *name = "offset-closed-seam-hook-outward.txt";
  OffsetRecord rec;
  TRVbsp_curve cv{};
  OffResult r;
  ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
  EXPECT_EQ(r.num, 0) << name;
  EXPECT_TRUE(r.cv->phy_closed) << name;
  const auto s = off_point(*r.cv, r.start()), e = off_point(*r.cv, r.end());
  EXPECT_LE(std::hypot(s[0] - e[0], s[1] - e[1]), rec.tol) << name;
  double over = 0.0, far = 0.0;
  check_offset(cv, *r.cv, rec.d, rec.right, rec.tol, &over, &far);
  EXPECT_LE(over, rec.tol) << name;
  EXPECT_LE(far, rec.tol) << name;
  const auto range = off_dist_range(*r.cv, cv, 20);
  EXPECT_GE(range.first, std::fabs(rec.d) - 2.0 * rec.tol) << name;
}

}  // namespace
