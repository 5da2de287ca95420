// An offset with its loops cut of a closed curve that crosses itself. Loop
// removal cuts the offset only between its own self-crossings; where another
// branch of the base curve crosses, the one-sided offset runs through the
// base curve itself, and no self-crossing of the offset bounds that stretch.
// Such stretches lie nearer the curve than the distance and are cut off: the
// offset falls into pieces, each at the distance from the whole curve. The
// checks below are the test's own: dense polylines, every local extremum of
// the distance refined by a golden-section search.
#include <string>

#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/offset/offset_record.h"

#include "bs_offset.h"

namespace {

class OffsetNearCurve : public EvalTest {};

using Pt = std::array<double, 2>;

std::vector<Pt> polyline(const TRVbsp_curve &cv, int n) {
  std::vector<Pt> pts;
  const double a = off_range_lo(cv), b = off_range_hi(cv);
  for (int i = 0; i <= n; ++i) {
    const auto p = off_point(cv, a + (b - a) * i / n);
    pts.push_back({p[0], p[1]});
  }
  return pts;
}

// Whether the open segments p0p1 and q0q1 cross.
bool segments_cross(const Pt &p0, const Pt &p1, const Pt &q0, const Pt &q1) {
  auto side = [](const Pt &a, const Pt &b, const Pt &c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  };
  const double s1 = side(p0, p1, q0), s2 = side(p0, p1, q1);
  const double s3 = side(q0, q1, p0), s4 = side(q0, q1, p1);
  return ((s1 > 0) != (s2 > 0)) && ((s3 > 0) != (s4 > 0)) && s1 != 0 && s2 != 0 && s3 != 0 &&
         s4 != 0;
}

// Crossings of two polylines; with `self` (one closed polyline) neighbouring
// segments and the segments at the closing point are not compared.
int crossings(const std::vector<Pt> &a, const std::vector<Pt> &b, bool self) {
  int count = 0;
  const size_t na = a.size() - 1, nb = b.size() - 1;
  for (size_t i = 0; i < na; ++i)
    for (size_t j = self ? i + 2 : 0; j < nb; ++j) {
      if (self && i == 0 && j == nb - 1) continue;
      if (segments_cross(a[i], a[i + 1], b[j], b[j + 1])) ++count;
    }
  return count;
}

// Distances in the plane from p to cv at every local extremum (minimum or
// maximum) of the distance along the curve: dense samples, each extremum
// refined by a golden-section search; the curve's ends count as extrema.
std::vector<double> distance_extrema(const TRVbsp_curve &cv, const std::vector<Pt> &dense,
                                     const Pt &p) {
  const int n = static_cast<int>(dense.size()) - 1;
  const double a = off_range_lo(cv), b = off_range_hi(cv);
  auto dist = [&](double u) {
    const auto q = off_point(cv, u);
    return std::hypot(q[0] - p[0], q[1] - p[1]);
  };
  std::vector<double> g(n + 1);
  for (int i = 0; i <= n; ++i) g[i] = std::hypot(dense[i][0] - p[0], dense[i][1] - p[1]);
  std::vector<double> out = {g[0], g[n]};
  for (int i = 1; i < n; ++i) {
    const bool is_min = g[i] <= g[i - 1] && g[i] <= g[i + 1];
    const bool is_max = g[i] >= g[i - 1] && g[i] >= g[i + 1];
    if (!is_min && !is_max) continue;
    const double sign = is_min ? 1.0 : -1.0;
    double lo = a + (b - a) * (i - 1) / n, hi = a + (b - a) * (i + 1) / n;
    const double gr = 0.5 * (std::sqrt(5.0) - 1.0);
    double x1 = hi - gr * (hi - lo), x2 = lo + gr * (hi - lo);
    double f1 = sign * dist(x1), f2 = sign * dist(x2);
    for (int it = 0; it < 60; ++it) {
      if (f1 < f2) {
        hi = x2, x2 = x1, f2 = f1, x1 = hi - gr * (hi - lo), f1 = sign * dist(x1);
      } else {
        lo = x1, x1 = x2, f1 = f2, x2 = lo + gr * (hi - lo), f2 = sign * dist(x2);
      }
    }
    out.push_back(sign * std::min(f1, f2));
  }
  return out;
}

TEST_F(OffsetNearCurve, LoopsCutOfASelfCrossingCurveKeepNoStretchThroughTheCurve) {
  OffsetRecord c;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset_near_curve_1.txt"), &c));
  ASSERT_EQ(c.rational, 1);
  std::vector<double> cart(c.poles);
  for (int i = 0; i < c.n; ++i)
    for (int k = 0; k < 3; ++k) cart[3 * i + k] /= c.weights[i];
  Curve base(c.order, c.knots, cart, c.weights);
  base.cv.phy_closed = static_cast<TRVboolean>(c.closed);
  base.cv.planar = 1;
  base.cv.non_uniform = 1;

  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = c.tol;
  double q[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
  TRVshort right = static_cast<TRVshort>(c.right);
  OffResult res;
  BSrc rc = 0;
  BScvoffsetd(&base.cv, c.d, q, 1, c.code1, c.code2, &right, normal, &res.cv, &res.num, &res.loops,
              &rc);
  BSparameters[BSTOLOFFSET] = saved;
  ASSERT_EQ(rc, 0);
  ASSERT_NE(res.cv, nullptr);

  const std::vector<Pt> base_line = polyline(base.cv, 3000);
  // The base curve crosses itself.
  EXPECT_GT(crossings(base_line, base_line, true), 0);
  // The offset and the open pieces that follow the loops: two pieces.
  std::vector<const TRVbsp_curve *> pieces{res.cv};
  for (int i = 0; i < res.num; ++i)
    if (!res.loops[i]->phy_closed) pieces.push_back(res.loops[i]);
  EXPECT_EQ(pieces.size(), 2u);
  for (const TRVbsp_curve *piece : pieces) {
    EXPECT_FALSE(piece->phy_closed);
    const std::vector<Pt> off_line = polyline(*piece, 2000);
    // No loop is left, and no piece runs through the base curve.
    EXPECT_EQ(crossings(off_line, off_line, true), 0);
    EXPECT_EQ(crossings(off_line, base_line, false), 0);
    // Every point lies at the distance from the part of the curve it
    // offsets (the distance to the curve has an extremum equal to it
    // there), and none nearer the whole curve than the distance.
    double worst = 0.0, nearest = 1e300;
    for (size_t i = 0; i < off_line.size(); i += 4) {
      const std::vector<double> ext = distance_extrema(base.cv, base_line, off_line[i]);
      double off_by = 1e300;
      for (double e : ext) {
        off_by = std::min(off_by, std::fabs(e - c.d));
        nearest = std::min(nearest, e);
      }
      worst = std::max(worst, off_by);
    }
    EXPECT_LT(worst, 2.0 * c.tol);
    EXPECT_GE(nearest, c.d - 2.0 * c.tol - 1e-9 * c.d);
  }
}

}  // namespace
