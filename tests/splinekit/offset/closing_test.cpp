// Closed offsets whose end runs past their start at the seam: the offset is
// closed where its end crosses its start. At a tight tolerance the offset is
// refined into many short spans and that crossing lies spans away from both
// ends, while cusp loops elsewhere cross themselves. Each closed offset is
// checked against the curve by dense sampling: every sample lies within |d|
// and the tolerance of the curve, and every point at |d| from the whole curve
// on the offset side lies within the tolerance of the offset, so that the
// offset goes round the whole curve.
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
// sharp corners. Where the corner piece at the seam crosses the offsets on
// either side of it, the loop analysis keeps the stretch of that piece
// between its two crossings (it drops the crossing of the two offsets, which
// reaches past the first): the offset stays within 1e-3 of the distance
// there, not within the tolerance.
TEST_F(OffsetClosing, LoopOverTheSeamIsCutNotKept) {
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-seam-in-loop-1.txt"), &rec));
  TRVbsp_curve cv = plane_record(rec.order, rec.knots, rec.poles);
  cv.phy_closed = static_cast<TRVshort>(rec.closed);
  const double near = 1e-3;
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
      EXPECT_LE(over, near) << row.what;
      EXPECT_LE(far, near) << row.what;
    }
    // No stretch of a swallowtail is kept: no point of the result lies
    // nearer the curve than |d|.
    const auto range = off_dist_range(*r.cv, cv, 20);
    EXPECT_GE(range.first, std::fabs(row.d) - near) << row.what;
  }
}

}  // namespace
