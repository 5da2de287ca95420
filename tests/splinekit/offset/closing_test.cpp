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

}  // namespace
