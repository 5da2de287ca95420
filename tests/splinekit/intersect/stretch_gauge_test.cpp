// The distance of a point from a stretch of a curve (StretchGauge), beside
// a fold's tip: a stretch that starts just before the tip of one curve of a
// recorded pair (a folded curve and its copy), and points of the other
// curve's leg past the tip. From the stretch's start the distance first
// falls towards the start, while the point's foot lies between the first
// two of the gauge's marks; the gauge once gave the distance from the start
// (some 40 dist_tol) for points within dist_tol of the stretch. Judged
// against the fixture's own distance (samples in every knot span and
// golden sections about each local least one), from a foot left at either
// end of the stretch, as a caller sampling the other way leaves it.
#include <algorithm>
#include <string>
#include <vector>

#include "intersect_fixture.h"
#include "splinekit/internal/intersect.h"

using namespace xtest;

namespace {

TEST_F(IntersectTest, StretchGaugeFindsTheFootBesideAFoldTip) {
  std::vector<Owned> cv = recorded_curves("pair_fold_copy_foot_past_tip.txt");
  ASSERT_EQ(cv.size(), 2u);
  const TRVbsp_curve &a = cv[0]->cv, &b = cv[1]->cv;
  const double tol = BSparameters[BSTOLDIST];
  // b's fold tip lies at about 0.78137; the stretch starts just before it
  // and runs on along the leg past it.
  const double lo = 0.781363310249, hi = 0.977763506123;
  int near = 0;
  for (int i = 0; i <= 40; ++i) {
    const double u = 0.7815 + (0.795 - 0.7815) * i / 40;
    const P3 p = at(a, u);
    const double judged = from_stretch(b, lo, hi, p);
    if (!(judged <= 0.5 * tol)) continue;
    ++near;
    for (const double start : {lo, hi}) {
      splinekit::StretchGauge gauge(&b, lo, hi);
      gauge.foot = start;
      BSrc rc = 0;
      const double d = gauge.distance(p.data(), &rc);
      ASSERT_EQ(rc, BSSUCCESS);
      EXPECT_LE(d, tol) << "u " << u << " from " << start << ": judged " << judged;
      EXPECT_LE(off(b, gauge.foot, p), tol) << "u " << u << " from " << start;
    }
  }
  // The leg past the tip keeps within dist_tol / 2 of the copy's.
  EXPECT_GE(near, 30);
}

}  // namespace
