// Offsets at the offset tolerance 1e-6 of quartics whose pieces meet at
// corners (knots of multiplicity order - 1). Where the distance comes near a
// piece's radius of curvature the exact offset slows down to a cusp, and the
// offset's parameter drifts away from the curve's: the refinement must still
// measure every sample against its nearest offset point. Each offset is
// checked against the curve by dense sampling: every sample of the offset
// lies no farther than |d| + tolerance from the curve, and every point at |d|
// from the whole curve on the offset side (a curve point moved along its
// normal, or at a corner a point of the arc of radius |d| about the corner)
// lies within the tolerance of the offset.
#include <cstdint>
#include <random>

#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/offset/offset_record.h"

namespace {

class OffsetTightTolerance : public EvalTest {};

constexpr double kTightTol = 1e-6;

// A quartic of seven Bezier pieces joined at knots of multiplicity 4 (corners
// of up to about 85 degrees at the joints, turns of up to about 70 degrees
// between the legs of a piece, one piece in seven straight), offset by 0.17
// to 0.39 to a side drawn at random.
struct Chain {
  std::vector<double> knots, poles;
  double d = 0.0;
  int right = 1;
};

Chain make_chain(std::uint64_t seed) {
  std::mt19937_64 g(seed);
  auto u = [&g] { return static_cast<double>(g() >> 11) * 0x1.0p-53; };
  Chain c;
  const int k = 5, spans = 7;
  c.knots.assign(k, 0.0);
  for (int s = 1; s < spans; ++s) c.knots.insert(c.knots.end(), k - 1, static_cast<double>(s));
  c.knots.insert(c.knots.end(), k, static_cast<double>(spans));
  double x = 0.0, y = 0.0, h = 2.0 * kPi * u();
  c.poles = {0.0, 0.0, 0.0};
  for (int s = 0; s < spans; ++s) {
    const bool straight = u() < 0.15;
    h += (u() - 0.5) * 3.0;
    const double step = 0.15 + 0.3 * u();
    for (int i = 0; i < k - 1; ++i) {
      if (!straight && i > 0) h += (u() - 0.5) * 2.4;
      const double len = straight ? step : 0.1 + 0.35 * u();
      x += len * std::cos(h);
      y += len * std::sin(h);
      c.poles.insert(c.poles.end(), {x, y, 0.0});
    }
  }
  const double size = 0.17 + 0.22 * u();
  c.d = u() < 0.5 ? -size : size;
  c.right = u() < 0.5 ? 1 : 0;
  return c;
}

// A non-rational planar curve record over the given knots and poles.
TRVbsp_curve plane_record(int order, std::vector<double> &knots, std::vector<double> &poles) {
  TRVbsp_curve cv{};
  cv.order = static_cast<TRVshort>(order);
  cv.num_poles = static_cast<TRVlong>(poles.size() / 3);
  cv.num_knots = cv.num_poles + cv.order;
  cv.poles = poles.data();
  cv.knots = knots.data();
  cv.non_uniform = 1;
  cv.planar = 1;
  return cv;
}

// BScvoffsetd with the normal (0, 0, 1) and the side given, at the tolerance
// tol.
BSrc offset_at(TRVbsp_curve &cv, double d, int right, int code1, int code2, double tol, OffResult *out) {
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = tol;
  double q[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
  TRVshort r = static_cast<TRVshort>(right);
  BSrc rc = 0;
  BScvoffsetd(&cv, d, q, 1, code1, code2, &r, normal, &out->cv, &out->num, &out->loops, &rc);
  BSparameters[BSTOLOFFSET] = saved;
  return rc;
}

// The largest excess over |d| of the distance from a sample of off to cv,
// and the largest distance from off of a point at |d| from the whole of cv on
// the offset side (cv's points moved along their normals, the arcs about its
// corners). cv is a chain of Bezier pieces of the given order. Distances
// found within a tenth of the tolerance tol are not searched further.
void check_offset(const TRVbsp_curve &cv, const TRVbsp_curve &off, double d, int right, double tol,
                  double *over, double *far) {
  const double ad = std::fabs(d);
  const double side = (right ? 1.0 : -1.0) * (d < 0.0 ? -1.0 : 1.0);
  const double enough = 0.1 * tol;
  const DenseCurve base(cv, 100), offc(off, 8);
  *over = 0.0;
  for (size_t i = 0; i < offc.us.size(); ++i)
    *over = std::max(*over, base.dist({offc.xy[2 * i], offc.xy[2 * i + 1], 0.0}, ad + enough) - ad);
  *far = 0.0;
  auto test = [&](const std::array<double, 3> &x) {
    // Nearer another part of the curve: inside a loop.
    if (base.dist(x, ad - 1e-9) < ad - 1e-9) return;
    *far = std::max(*far, offc.dist(x, enough));
  };
  // Unit normal to the offset side of direction (tx, ty).
  auto normal = [&](double tx, double ty, double n[2]) {
    const double l = std::hypot(tx, ty);
    n[0] = side * ty / l;
    n[1] = -side * tx / l;
  };
  const int k = cv.order, pieces = static_cast<int>((cv.num_poles - 1) / (k - 1));
  for (int s = 0; s < pieces; ++s) {
    for (int j = 0; j < 100; ++j) {
      const double u = s + (j + 0.5) / 100.0;
      double ev[2][3];
      BSrc rc = 0;
      BScveval(&cv, u, 1, ev, &rc);
      double n[2];
      normal(ev[1][0], ev[1][1], n);
      test({ev[0][0] + ad * n[0], ev[0][1] + ad * n[1], 0.0});
    }
    if (s + 1 == pieces) break;
    // The corner at the end of piece s: the arc from the normal of its last
    // leg to the normal of the next piece's first leg.
    const double *P = cv.poles + 3 * (k - 1) * (s + 1);
    double n0[2], n1[2];
    normal(P[0] - P[-3], P[1] - P[-2], n0);
    normal(P[3] - P[0], P[4] - P[1], n1);
    const double a0 = std::atan2(n0[1], n0[0]);
    const double turn = std::remainder(std::atan2(n1[1], n1[0]) - a0, 2.0 * kPi);
    for (int j = 1; j < 24; ++j) {
      const double a = a0 + turn * j / 24.0;
      test({P[0] + ad * std::cos(a), P[1] + ad * std::sin(a), 0.0});
    }
  }
}

}  // namespace

// The recorded quartic (corners at knots of multiplicity 4, distance 0.23,
// loops cut) at its tolerance 1e-6: the refinement of its sixth piece, whose
// radius of curvature meets the distance near its start and comes within
// 1.5 % of it near its end, failed pass after pass near the cusps of the
// offset, where the steps from a sample's own parameter settled on a foot
// far from the nearest point, until its pass limit ended the offset with -1.
// At 1e-7 the same happened where the steps left the sample's neighbourhood
// and the nearest point over the whole curve, found to the distance
// tolerance (1e-6) only, was the piece's start.
TEST_F(OffsetTightTolerance, RecordedCornerQuarticMeetsTheTolerance) {
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-tight-tolerance-44.txt"), &rec));
  TRVbsp_curve cv = plane_record(rec.order, rec.knots, rec.poles);
  for (const double tol : {rec.tol, 1e-7}) {
    OffResult r;
    ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, rec.code2, tol, &r), 0) << "tolerance " << tol;
    double over = 0.0, far = 0.0;
    check_offset(cv, *r.cv, rec.d, rec.right, tol, &over, &far);
    EXPECT_LE(over, tol) << "tolerance " << tol;
    EXPECT_LE(far, tol) << "tolerance " << tol;
  }
}

// Generated quartics of the same kind (the seeds whose offsets at 1e-6
// ended with -1), offset with rounded corners and their loops kept: each
// offset is made and lies within the tolerance of the distance.
TEST_F(OffsetTightTolerance, CornerQuarticsMeetTheTolerance) {
  for (std::uint64_t seed : {17, 27, 33, 34, 44, 58, 59, 67, 92}) {
    Chain c = make_chain(seed);
    TRVbsp_curve cv = plane_record(5, c.knots, c.poles);
    OffResult r;
    ASSERT_EQ(offset_at(cv, c.d, c.right, 1, 0, kTightTol, &r), 0) << "seed " << seed;
    double over = 0.0, far = 0.0;
    check_offset(cv, *r.cv, c.d, c.right, kTightTol, &over, &far);
    EXPECT_LE(over, kTightTol) << "seed " << seed;
    EXPECT_LE(far, kTightTol) << "seed " << seed;
  }
}
