// Elliptical arcs and full ellipses as exact rational quadratic curves: drawn
// as a circle of the first semi-axis in the ellipse's own frame, the second
// coordinate scaled by the ratio of the semi-axes, and mapped into space.
#include <cmath>
#include <cstring>

#include "bs_conic.h"
#include "bs_construct.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kAngleTol = 1e-10;
constexpr double kShortSweep = kPi / 4;

// Unit circle in three 120-degree segments, weighted poles.
const double poles1[7][3] = {{1, 0, 0},
                             {0.5, 0.8660254037844386, 0},
                             {-0.5, 0.8660254037844386, 0},
                             {-1, 0, 0},
                             {-0.5, -0.8660254037844386, 0},
                             {0.5, -0.8660254037844386, 0},
                             {1, 0, 0}};
// The corner weight is the cosine of half of 120 degrees, 0.5, so the corner (1,1.732) is stored
// multiplied as (0.5,0.866).
const double weights1[7] = {1, 0.5, 1, 0.5, 1, 0.5, 1};
const double knots1[10] = {0, 0, 0, 1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1, 1, 1};

using splinekit::cross3;
using splinekit::dot3;

// Angle in [0, 2 pi) of the direction from cen to p in the axes vec1, vec2.
double polar_angle(const double *p, const double *cen, const double *vec1, const double *vec2) {
  // The angle is found in the first quadrant from the size of c1, then moved to its own quadrant
  // by the signs of c1 and c2. Direction (-0.5,-0.866) gives acos(0.5) = 60 degrees, then 240. A
  // point at the centre has no direction and gives 0.
  double d[3] = {p[0] - cen[0], p[1] - cen[1], p[2] - cen[2]};
  BSrc own = 0;
  if (!BSnorvec(&own, d)) return 0.0;
  const double c1 = dot3(d, vec1), c2 = dot3(d, vec2);
  double base;
  // Snapping near the axes gives exact quarter angles and keeps a cosine rounded slightly above 1
  // away from acos, which would return NaN.
  if (std::fabs(c1) < kAngleTol)
    base = kPi / 2;
  else if (std::fabs(std::fabs(c1) - 1) < kAngleTol)
    base = 0.0;
  else
    base = std::acos(std::fabs(c1));
  if (c1 < 0 && c2 < 0) return kPi + base;
  if (c1 < 0) return kPi - base;
  if (c2 < 0) return kTwoPi - base;
  return base;
}

// Circle point at angle a with the axis points snapped exactly.
void circle_point(double r, double a, double *out) {
  // Plain cosine and sine leave tiny residues on the axes, such as 6e-17 for cos(pi/2); the
  // snapped cases give true zeros. Angles 0 and 2 pi yield the same point.
  out[2] = 0.0;
  if (std::fabs(a) < kAngleTol || std::fabs(a - kTwoPi) < kAngleTol) {
    out[0] = r;
    out[1] = 0;
  } else if (std::fabs(a - kPi / 2) < kAngleTol) {
    out[0] = 0;
    out[1] = r;
  } else if (std::fabs(a - kPi) < kAngleTol) {
    out[0] = -r;
    out[1] = 0;
  } else if (std::fabs(a - 3 * kPi / 2) < kAngleTol) {
    out[0] = 0;
    out[1] = -r;
  } else {
    out[0] = r * std::cos(a);
    out[1] = r * std::sin(a);
  }
}

}  // namespace

// Settles start and end as parameter angles, draws the arc on a circle of radius axlen1 in a local
// frame, scales y by the ratio of the semi-axes and maps it into space. A non-zero par_ang says
// stang and swang already refer to parameter angles, while points given in stpt or endpt are
// measured as polar angles. The curve needs room for seven poles and weights and ten knots when
// swang is a full turn.
extern "C" void BSelarptang(const double *cen, const double *axpt1, const double *axpt2,
                            double stang, double swang, TRVshort par_ang, const double *vec1,
                            const double *vec2, const double *norm, const double *stpt,
                            const double *endpt, TRVshort *iscirc, TRVbsp_curve *elarc,
                            BSrc *rc) {
  RcScope status(rc, "BSelarptang");
  if (!cen || !axpt1 || !axpt2 || !iscirc || !elarc || !elarc->poles || !elarc->knots ||
      !elarc->weights) {
    status.fail(BSNULL);
    return;
  }
  *iscirc = 0;
  const double dist_tol = BSparameters[BSTOLDIST];
  BSrc own = 0;
  const double axlen1 = BSdistptpt(&own, axpt1, cen), axlen2 = BSdistptpt(&own, axpt2, cen);
  if (axlen1 < dist_tol || axlen2 < dist_tol) {
    status.fail(BSINARG);
    return;
  }
  double u1[3], u2[3];
  for (int k = 0; k < 3; ++k) {
    u1[k] = vec1 ? vec1[k] : axpt1[k] - cen[k];
    u2[k] = vec2 ? vec2[k] : axpt2[k] - cen[k];
  }
  if (!vec1 && !BSnorvec(status.ptr(), u1)) return;
  if (!vec2 && !BSnorvec(status.ptr(), u2)) return;
  double fp1[3], fp2[3];
  // Very short semi-axes are lengthened by a unit vector to give the frame well separated points.
  // The axis lengths used for the shape are not changed.
  for (int k = 0; k < 3; ++k) {
    fp1[k] = axlen1 < 10 * dist_tol ? axpt1[k] + u1[k] : axpt1[k];
    fp2[k] = axlen2 < 10 * dist_tol ? axpt2[k] + u2[k] : axpt2[k];
  }
  double mat[3][3];
  const TRVshort right = 1;
  if (!BSlocalcord(&own, cen, fp1, fp2, &right, mat)) {
    status.fail(BSNOSOLUTION);
    return;
  }
  const double ratio = axlen2 / axlen1;
  if (std::fabs(axlen1 - axlen2) < dist_tol) *iscirc = 1;
  if (!norm) {
    double n[3];
    cross3(u1, u2, n);
    if (!BSnorvec(status.ptr(), n)) return;
  }
  // Both vectors are taken as unit length, so the dot product is the cosine of the angle between
  // the axes and must be near zero.
  if (std::fabs(dot3(u1, u2)) >= BSparameters[BSTOLORTHOVEC]) {
    status.fail(BSINARG);
    return;
  }
  // Start and end angles; a point given is measured as a polar angle.
  bool s_polar = par_ang == 0, e_polar = par_ang == 0;
  double s, e;
  if (stpt) {
    s = polar_angle(stpt, cen, u1, u2);
    s_polar = true;
  } else {
    s = stang;
  }
  while (s < 0) s += kTwoPi;
  while (s >= kTwoPi) s -= kTwoPi;
  if (endpt) {
    e = polar_angle(endpt, cen, u1, u2);
    e_polar = true;
  } else {
    e = stang + swang;
  }
  while (e < 0) e += kTwoPi;
  while (e > kTwoPi) e -= kTwoPi;
  // Polar and parameter angles agree on a circle only. With semi-axes 2 and 1 the direction at 45
  // degrees has parameter 63.4 degrees, since tan t = 2 * tan 45.
  if (s_polar) BSphyparang(axlen1, axlen2, s, 1, &s, &own);
  if (e_polar) BSphyparang(axlen1, axlen2, e, 1, &e, &own);
  // An end on the first axis counts as a full turn and a start there as zero, so the difference
  // below is not lost to rounding at the seam.
  if (std::fabs(e) < kAngleTol) e = kTwoPi;
  if (std::fabs(s - kTwoPi) < kAngleTol) s = 0;
  // An arc crossing the first axis comes out negative: from 270 to 90 degrees gives -180,
  // corrected to 180.
  double w = e - s;
  if (w < 0) w += kTwoPi;

  double lpoles[21], lknots[10], lweights[7];
  TRVbsp_curve local{};
  local.poles = lpoles;
  local.knots = lknots;
  local.weights = lweights;
  const double one = 1.0;
  // The requested sweep decides this case, because w cannot tell a full turn from none when both
  // ends coincide.
  if (std::fabs(swang - kTwoPi) < kAngleTol) {
    const bool rotate = s > kAngleTol;
    const double cs = std::cos(s), sn = std::sin(s);
    for (int i = 0; i < 7; ++i) {
      const double x = poles1[i][0], y = poles1[i][1];
      // The unit circle is rotated before scaling, which shifts the start along the ellipse;
      // rotating afterwards would tilt its axes. For s = 90 degrees the first pole becomes (0,
      // axlen2).
      lpoles[3 * i] = axlen1 * (rotate ? x * cs - y * sn : x);
      lpoles[3 * i + 1] = axlen2 * (rotate ? x * sn + y * cs : y);
      lpoles[3 * i + 2] = poles1[i][2];
      lweights[i] = weights1[i];
    }
    std::memcpy(lknots, knots1, sizeof knots1);
    local.order = 3;
    local.num_poles = 7;
    local.num_knots = 10;
    local.periodic = 0;
    local.non_uniform = 1;
    local.rational = 1;
    local.planar = 1;
    local.phy_closed = 1;
    local.num_boundaries = 0;
    if (!BScvntoo(status.ptr(), cen, mat, &one, &local, elarc)) return;
  } else {
    if (std::fabs(w) < kShortSweep) {
      // A quarter circle of the first semi-axis, trimmed to the sweep.
      const double c = std::sqrt(0.5);
      // The corner is stored times its weight, cos 45 degrees, so rotating it about the origin
      // needs no change of weights.
      double qp[9] = {axlen1, 0, 0, axlen1 * c, axlen1 * c, 0, 0, axlen1, 0};
      double qw[3] = {1, c, 1}, qk[6] = {0, 0, 0, 1, 1, 1};
      if (s != 0) {
        const double cs = std::cos(s), sn = std::sin(s);
        for (int i = 0; i < 3; ++i) {
          const double x = qp[3 * i], y = qp[3 * i + 1];
          qp[3 * i] = x * cs - y * sn;
          qp[3 * i + 1] = x * sn + y * cs;
        }
      }
      TRVbsp_curve quarter{};
      quarter.order = 3;
      quarter.num_poles = 3;
      quarter.num_knots = 6;
      quarter.poles = qp;
      quarter.knots = qk;
      quarter.weights = qw;
      quarter.rational = 1;
      quarter.non_uniform = 1;
      double upar = 0.0;
      // Angle does not grow evenly with the parameter of a rational quadratic, so the trim point
      // cannot be taken as w / (pi / 2).
      BSangarctou(kPi / 2, w, &upar, status.ptr());
      if (status.failed()) return;
      const double zero = 0.0;
      const TRVboolean no_test = FALSE;
      if (!BSactivsplt(status.ptr(), &quarter, &zero, &upar, &local, &no_test)) return;
      local.planar = 1;
      // The trimmed piece is a single segment, so its parameter can be restored to 0 to 1 without
      // altering the shape.
      const double k[6] = {0, 0, 0, 1, 1, 1};
      std::memcpy(lknots, k, sizeof k);
    } else {
      double st[3], ed[3], un[3];
      const double origin[3] = {0, 0, 0}, z[3] = {0, 0, 1};
      circle_point(axlen1, s, st);
      circle_point(axlen1, e, ed);
      int type = 0;
      if (!BSprepcarc(status.ptr(), st, origin, ed, z, &local, un, &type)) return;
    }
    // Turns the circle into the ellipse: with semi-axes 3 and 2 the point (0,3) becomes (0,2). The
    // full ellipse above has this scale built in.
    for (TRVlong i = 0; i < local.num_poles; ++i) lpoles[3 * i + 1] *= ratio;
    if (!BScvntoo(status.ptr(), cen, mat, &one, &local, elarc)) return;
  }
  BSchgcvewts(elarc, elarc, status.ptr());
}

// Joins p0 to p2 by a conic whose end tangents meet at the corner p1. The remaining freedom, the
// shoulder, is placed on the ray from center to p1, at a radius blended between those of the two
// ends.
extern "C" void BStransconc(const double *p0, const double *p1, const double *p2,
                            const double *center, TRVbsp_curve *arc, BSrc *rc) {
  RcScope status(rc, "BStransconc");
  if (!p0 || !p1 || !p2 || !center || !arc) {
    status.fail(BSNULL);
    return;
  }
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  double e0[3], e1[3], e2[3];
  for (int k = 0; k < 3; ++k) {
    e0[k] = p0[k] - center[k];
    e1[k] = p1[k] - center[k];
    e2[k] = p2[k] - center[k];
  }
  const double l0 = std::sqrt(dot3(e0, e0)), l1 = std::sqrt(dot3(e1, e1)),
               l2 = std::sqrt(dot3(e2, e2));
  for (int k = 0; k < 3; ++k) {
    if (l0 > zero_tol) e0[k] /= l0;
    if (l1 > zero_tol) e1[k] /= l1;
    if (l2 > zero_tol) e2[k] /= l2;
  }
  double shoulder[3];
  if (l0 < zero_tol || l2 < zero_tol || l1 < zero_tol) {
    // An end point or the corner at the centre: no ray to measure along.
    if ((l0 < zero_tol || l2 < zero_tol) && l1 < zero_tol) {
      status.fail(BSINARG);
      return;
    }
    // This point lies 5/7 of the way from the chord midpoint to the corner, so it is inside the
    // triangle.
    for (int k = 0; k < 3; ++k) shoulder[k] = (p0[k] + 5 * p1[k] + p2[k]) / 7;
  } else {
    // The clamp keeps rounding from pushing the cosine outside the domain of acos.
    const double alpha = std::acos(std::fmax(-1.0, std::fmin(1.0, dot3(e0, e1))));
    const double beta = std::acos(std::fmax(-1.0, std::fmin(1.0, dot3(e1, e2))));
    // The radius varies linearly with angle. With l0 = 2, l2 = 4, alpha 30 and beta 60 degrees it
    // is 2 + 2 * 30 / 90 = 2.67.
    const double d = alpha + beta > 0 ? l0 + (l2 - l0) * alpha / (alpha + beta) : l0;
    TRVpoint ray[2], chord[2], pts[2];
    for (int k = 0; k < 3; ++k) {
      ray[0][k] = center[k];
      ray[1][k] = p1[k];
      chord[0][k] = p0[k];
      chord[1][k] = p2[k];
    }
    int rel = 0;
    double distance = 0.0, pars[2];
    BSdistll(status.ptr(), ray, chord, &rel, &distance, pts, pars);
    if (status.failed()) return;
    double Q[3];
    for (int k = 0; k < 3; ++k) Q[k] = 0.5 * (pts[0][k] + pts[1][k]) - center[k];
    const double d1 = std::sqrt(dot3(Q, Q)), d2 = l1;
    // A shoulder on the chord is rejected by BSconicgen3, so the fallbacks stay off both limits:
    // for d1 = 1 and d2 = 2 they are 1.2 and 1.8.
    const double d1p = (4 * d1 + d2) / 5, d2p = (4 * d2 + d1) / 5;
    // Strictly between the chord and the corner the interpolated radius
    // serves; at or beyond either, a point a fifth of the way in.
    double at;
    if (d1 < d && d < d2)
      at = d;
    else if (d <= d1)
      at = d1p;
    else
      at = d2p;
    for (int k = 0; k < 3; ++k) shoulder[k] = center[k] + at * e1[k];
  }
  double tlast[3], normal[3];
  // Mirrors p1 through p2, another point on the same tangent line: p1 = (1,1) and p2 = (2,0) give
  // (3,-1).
  for (int k = 0; k < 3; ++k) tlast[k] = p2[k] + (p2[k] - p1[k]);
  int type = 0;
  BSconic32(status.ptr(), p0, shoulder, p2, p1, tlast, arc, normal, &type);
}
