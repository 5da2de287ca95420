// Internals of the analytic-surface routines (recognition, properties, line
// intersections and point parameters): pole access, the three-pole centre of
// a rational arc, knot ranges and the angle helpers they share. Sources in
// splinekit/src/intersect/.
#pragma once

#include <algorithm>
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

namespace splinekit::analytic {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kAngTol = 1e-10;  // fixed angle tolerance
constexpr double kWtTol = 1e-12;   // fixed weight tolerance

inline double dist_tol() { return BSparameters[BSTOLDIST]; }
inline double dist_sqtol() { return BSparameters[BSTOLSQDIST]; }
inline double dot_tol() { return BSparameters[BSTOLORTHOVEC]; }
inline double cross_sqtol() { return BSparameters[BSTOLSQCOLLINVEC]; }

inline long pole_index(const TRVbsp_surface *sf, long i, long j) { return i + j * sf->u_num_poles; }

// Pole P(i, j) divided by its weight (as stored when the surface is not rational).
inline void upole(const TRVbsp_surface *sf, long i, long j, double *out) {
  const long k = pole_index(sf, i, j);
  const double w = sf->rational && sf->weights ? sf->weights[k] : 1.0;
  for (int c = 0; c < 3; ++c) out[c] = sf->poles[3 * k + c] / w;
}
inline double weight(const TRVbsp_surface *sf, long i, long j) {
  return sf->rational && sf->weights ? sf->weights[pole_index(sf, i, j)] : 1.0;
}

// Parameter ranges of the surface.
inline double u_start(const TRVbsp_surface *sf) { return sf->u_knots[sf->u_order - 1]; }
inline double u_end(const TRVbsp_surface *sf) { return sf->u_knots[sf->u_num_poles]; }
inline double v_start(const TRVbsp_surface *sf) { return sf->v_knots[sf->v_order - 1]; }
inline double v_end(const TRVbsp_surface *sf) { return sf->v_knots[sf->v_num_poles]; }

// A fraction f of [start, end] (the point-parameter routines work in
// fractions; the surface's own knot range is never assumed to be [0, 1]).
inline double on_range(double start, double end, double f) { return start + f * (end - start); }

inline void axpy3(const double *p, double s, const double *v, double *out) {
  for (int c = 0; c < 3; ++c) out[c] = p[c] + s * v[c];
}
inline void mid3(const double *a, const double *b, double *out) {
  for (int c = 0; c < 3; ++c) out[c] = 0.5 * (a[c] + b[c]);
}

// Unit vector b - a; FALSE with BSDEGENERATE in rc for a zero vector.
inline bool unit_between(BSrc *rc, const double *a, const double *b, double *out) {
  sub3(b, a, out);
  return BSnorvec(rc, out) != 0;
}

// Projection of p onto the line through a along dir (dir need not be unit).
inline bool project_on_axis(BSrc *rc, const double *p, const double *a, const double *dir,
                            double *out) {
  const double line[6] = {a[0], a[1], a[2], a[0] + dir[0], a[1] + dir[1], a[2] + dir[2]};
  return BSproj0(rc, p, line, out) != 0;
}
inline bool project_on_line(BSrc *rc, const double *p, const double *a, const double *b,
                            double *out) {
  const double line[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
  return BSproj0(rc, p, line, out) != 0;
}

// Centre of the rational arc whose first three (unweighted) poles are p0,
// p1, p2: the legs p0p1 and p2p1 are tangent at p0 and p2, so the centre is
// where the in-plane perpendiculars to the legs meet.
inline bool three_pole_centre(BSrc *rc, const double *p0, const double *p1, const double *p2,
                              double *centre) {
  double d1[3], d2[3], n[3], c1[3], c2[3];
  sub3(p0, p1, d1);
  sub3(p2, p1, d2);
  cross3(d1, d2, n);
  if (!BSnorvec(rc, n)) return false;
  cross3(n, d1, c1);
  cross3(n, d2, c2);
  if (!BSnorvec(rc, c1) || !BSnorvec(rc, c2)) return false;
  TRVboolean parallel = 0;
  double dist = 0.0, q1[3], q2[3];
  if (!BSlldist(rc, p0, p2, c1, c2, &parallel, &dist, q1, q2)) return false;
  mid3(q1, q2, centre);
  return true;
}

// The cosine tolerance enlarged for one angle measurement at radial
// distance r: entry 3 / r when r < 1, at most 100 times entry 3.
inline double enlarged_cos_tol(double r) {
  const double base = BSparameters[BSTOLORTHOVEC];
  if (!(r < 1.0)) return base;
  if (r <= 0.01) return 100.0 * base;
  return std::min(base / r, 100.0 * base);
}

// The frame's second axis, unit(nor x stvec), that full_turn_fraction
// measures against; FALSE for a degenerate frame. Callers measuring several
// directions about one frame take it once and call full_turn_fraction_in_frame.
inline bool full_turn_axis(const double *nor, const double *stvec, double *axis) {
  cross3(nor, stvec, axis);
  const double sq = dot3(axis, axis);
  if (!(sq > 2.2250738585072014e-308)) return false;
  const double len = std::sqrt(sq);
  for (int c = 0; c < 3; ++c) axis[c] /= len;
  return true;
}

// The arc fraction of the unit direction pvec on a full turn about nor from
// stvec (three rational spans of 2 pi / 3, weights 1, 1/2, 1), with its angle:
// the angle as BSarcangpar measures it (the arc cosine of the start-vector
// component, placed by quadrant), the fraction in closed form from the
// direction itself: turned back to the middle of its span by phi, the
// span's parameter has tan(phi / 2) = (2u - 1) tan(pi / 6). FALSE (nothing
// written) for a direction near an axis of the frame or near a span end,
// where the general routine's exact values apply, and for a degenerate frame.
// With ang null the angle is not measured (no arc cosine). full_turn_fraction
// takes the frame's second axis itself.
inline bool full_turn_fraction_in_frame(const double *stvec, const double *axis, const double *pvec, double *frac,
                                        double *ang) {
  const double c = dot3(stvec, pvec), d = dot3(axis, pvec);
  // Clear of the axes by more than the largest enlarged cosine tolerance.
  const double clear = 100.0 * BSparameters[BSTOLORTHOVEC];
  if (!(std::fabs(c) > clear && std::fabs(d) > clear && std::fabs(1.0 - std::fabs(c)) > 1e-12)) return false;
  constexpr double kSpan = kTwoPi / 3.0, kHalfRoot3 = 0.86602540378443865;
  const double r = std::sqrt(c * c + d * d);
  int j = 0;
  if (ang) {
    const double tau = std::acos(std::fmin(1.0, std::fabs(c)));
    const double a = c >= 0.0 ? (d >= 0.0 ? tau : kTwoPi - tau) : (d >= 0.0 ? kPi - tau : kPi + tau);
    j = std::min(2, static_cast<int>(a / kSpan));
    *ang = a;
  } else {
    // The span from the direction: the first and last spans end at the
    // angles 2 pi / 3 and 4 pi / 3, where the cosine is -1/2.
    j = c > -0.5 * r ? (d >= 0.0 ? 0 : 2) : 1;
  }
  // cos and sin of the span's middle angle (j + 1/2) 2 pi / 3.
  static constexpr double kMidCos[3] = {0.5, -1.0, 0.5}, kMidSin[3] = {kHalfRoot3, 0.0, -kHalfRoot3};
  const double cphi = c * kMidCos[j] + d * kMidSin[j], sphi = d * kMidCos[j] - c * kMidSin[j];
  const double u = 0.5 + 0.5 * (sphi / (r + cphi)) / 0.57735026918962573;
  if (!(u > 1e-9 && u < 1.0 - 1e-9)) return false;
  *frac = (j + u) / 3.0;
  return true;
}

inline bool full_turn_fraction(const double *nor, const double *stvec, const double *pvec, double *frac,
                               double *ang) {
  double axis[3];
  return full_turn_axis(nor, stvec, axis) && full_turn_fraction_in_frame(stvec, axis, pvec, frac, ang);
}

// The arc fraction on a half turn (two rational spans of pi / 2, as
// BSangarctou lays out a sweep of pi) of the angle whose cosine is c, in
// closed form from c and the angle's sine (the angle lies in [0, pi]): turned
// back to the middle of its span by phi, the span's parameter has
// tan(phi / 2) = (2u - 1) tan(pi / 8). FALSE (nothing written) near the ends
// of the half turn and near the span ends, where BSangarctou's exact values
// and the callers' snaps apply.
inline bool half_turn_fraction(double c, double *frac) {
  if (!(std::fabs(c) < 1.0 - 1e-6)) return false;
  constexpr double kHalfRoot2 = 0.70710678118654752;
  const double sn = std::sqrt((1.0 - c) * (1.0 + c));
  const int j = c > 0.0 ? 0 : 1;  // the angle below pi / 2: the first span
  const double mc = j == 0 ? kHalfRoot2 : -kHalfRoot2;  // cos of pi / 4 or 3 pi / 4; sin is kHalfRoot2
  const double cphi = c * mc + sn * kHalfRoot2, sphi = sn * mc - c * kHalfRoot2;
  const double u = 0.5 + 0.5 * (sphi / (1.0 + cphi)) / 0.41421356237309503;
  if (!(u > 1e-9 && u < 1.0 - 1e-9)) return false;
  *frac = (j + u) / 2.0;
  return true;
}

// The full-turn fraction (as above) of the point p about centre, for the
// callers that measure its angle with BSangqdofpt and convert it with
// BSangarctou: FALSE where those would snap the angle (p near an axis of the
// frame; their tolerance, dist_tol at most, lies within the clearance here)
// or p lies at the centre, and the caller measures as before.
inline bool full_turn_fraction_of_point(const double *centre, const double *nor, const double *stvec,
                                        const double *p, double *frac) {
  if (!(dist_tol() < 100.0 * BSparameters[BSTOLORTHOVEC])) return false;
  double dir[3];
  sub3(p, centre, dir);
  const double len = std::sqrt(dot3(dir, dir));
  if (!(len > dist_tol())) return false;
  for (double &x : dir) x /= len;
  return full_turn_fraction(nor, stvec, dir, frac, nullptr);
}

// Angle of the unit vector pvec from stvec counter-clockwise about nor, its
// fraction on the arc of sweep swang (the library's rational arc layout)
// and whether it lies on the sweep, with the cosine tolerance enlarged for
// the radial distance r for the duration of the call. Callers that use only
// the fraction pass want_angle false: ang may then stay unwritten.
inline bool arc_angle(BSrc *rc, const double *nor, const double *stvec, double swang,
                      const double *pvec, double r, double *frac, double *ang, TRVshort *on_swp,
                      bool want_angle = true) {
  if (swang == kTwoPi && full_turn_fraction(nor, stvec, pvec, frac, want_angle ? ang : nullptr)) {
    *rc = 0;
    *on_swp = 1;
    return true;
  }
  ScopedParameter tol(BSTOLORTHOVEC, enlarged_cos_tol(r));
  double par = 0.0;
  BSarcangpar(nor, stvec, swang, pvec, &par, ang, on_swp, rc);
  if (*rc != 0) return false;
  if (*on_swp) *frac = par;
  return true;
}

// Angle of p about centre from the unit axis a towards the unit axis b, in [0, 2 pi).
inline bool quad_angle(BSrc *rc, const double *centre, const double *a, const double *b,
                       const double *n, const double *p, double *angle) {
  TRVshort quad = 0;
  BSangqdofpt(0, centre, a, b, n, p, &quad, angle, rc);
  return *rc == 0;
}

// Of *n points, keeps those on the segment p1-p2 (BSprptonln), in order.
inline bool keep_on_segment(BSrc *rc, const double *p1, const double *p2, TRVpoint *pts, int *n) {
  int kept = 0;
  for (int k = 0; k < *n; ++k) {
    int code = 0;
    double par = 0.0;
    BSprptonln(p1, p2, pts[k], &code, &par, rc);
    if (*rc != 0) return false;
    if (code != 0) copy3(pts[k], pts[kept++]);
  }
  *n = kept;
  return true;
}

// The second point of a line given by p1 and p2: p1 + p2 for an infinite
// line (whose p2 is its direction), p2 itself for a segment.
inline void line_second_point(const double *p1, const double *p2, TRVshort infinite, double *second) {
  if (infinite) for (int c = 0; c < 3; ++c) second[c] = p1[c] + p2[c];
  else copy3(p2, second);
}

// The start every line-against-kind routine shares: the record's properties
// (computed by prop when the record does not hold them yet), the kind check
// (type one of kinds[0], kinds[1]; none with kinds null), the line's unit
// direction (p2 itself for an infinite line, whose p2 is the direction) and
// its second point. FALSE with *rc set when one of them fails.
inline bool line_prelude(BSrc *rc, BSgeom_bsp_surf *surf, void (*prop)(BSgeom_bsp_surf *, BSrc *),
                         const int *kinds, const double *p1, const double *p2, TRVshort infinite,
                         double *dir, double *second) {
  if (!surf->geom_prop) {
    prop(surf, rc);
    if (*rc != 0) return false;
  }
  if (dir) {
    if (infinite) copy3(p2, dir);
    else if (!unit_between(rc, p1, p2, dir)) return false;
  }
  if (kinds && surf->type != kinds[0] && surf->type != kinds[1]) {
    *rc = BSINARG;
    return false;
  }
  if (second) line_second_point(p1, p2, infinite, second);
  return true;
}

// The opening of a routine of a line against a surface of two kinds
// (kind_a, kind_b): no points yet, then line_prelude with the line's unit
// direction in dir. FALSE with status set when a check fails.
inline bool line_kind_opening(RcScope &status, BSgeom_bsp_surf *surf, void (*prop)(BSgeom_bsp_surf *, BSrc *),
                              int kind_a, int kind_b, const double *p1, const double *p2, TRVshort infinite,
                              int *npts, double *dir) {
  *npts = 0;
  const int kinds[2] = {kind_a, kind_b};
  return line_prelude(status.ptr(), surf, prop, kinds, p1, p2, infinite, dir, nullptr);
}

// The end every line-against-kind routine shares: of a segment's *n points
// those on the segment; none left (or none found) is BSPARALLEL.
inline bool line_points_kept(BSrc *rc, const double *p1, const double *p2, TRVshort infinite, TRVpoint *pts,
                             int *n) {
  if (!infinite && *n > 0 && !keep_on_segment(rc, p1, p2, pts, n)) return false;
  if (*n == 0) {
    *rc = BSPARALLEL;
    return false;
  }
  return true;
}

// Of *n points, keeps those the kind's point-parameter routine finds on the
// surface (flag 2), in order, with their (u, v) in uvpars. param(p, uv,
// flag) takes one point (a copy the routine may adjust, kept as adjusted)
// and reports failures through rc.
template <class Param>
inline bool keep_on_surface(BSrc *rc, TRVpoint *pts, int *n, double *uvpars, Param param) {
  int kept = 0;
  for (int k = 0; k < *n; ++k) {
    double uv[2] = {0.0, 0.0};
    TRVshort flag = 0;
    TRVpoint p;
    copy3(pts[k], p);
    param(&p, uv, &flag);
    if (*rc != 0) return false;
    if (flag != 2) continue;
    copy3(p, pts[kept]);
    uvpars[2 * kept] = uv[0];
    uvpars[2 * kept + 1] = uv[1];
    ++kept;
  }
  *n = kept;
  return true;
}

// Of num fused-pass points, copies to intpts those on the segment p1-p2
// (BSprptonln; an unbounded line keeps them all), in order, with their
// (u, v) from uv into uvpars when uv is given. Returns how many were kept,
// or -1 when BSprptonln failed (its code is in *rc).
inline int copy_on_segment(const double *p1, const double *p2, TRVshort infinite, const TRVpoint *pts,
                           const double *uv, int num, TRVpoint *intpts, double *uvpars, BSrc *rc) {
  int kept = 0;
  for (int k = 0; k < num; ++k) {
    if (!infinite) {
      int code = 0;
      double par = 0.0;
      BSprptonln(p1, p2, pts[k], &code, &par, rc);
      if (*rc != 0) return -1;
      if (code == 0) continue;
    }
    copy3(pts[k], intpts[kept]);
    if (uv) {
      uvpars[2 * kept] = uv[2 * k];
      uvpars[2 * kept + 1] = uv[2 * k + 1];
    }
    ++kept;
  }
  return kept;
}

// The place of p about the axis through base along the unit vector axis:
// its axial coordinate t (from base), its distance from the axis and, away
// from the axis, the unit radial direction. FALSE (radial direction not
// written) for a point within min_radial of the axis.
inline bool axial_place(const double *base, const double *axis, const double *p, double min_radial, double *t,
                        double *radial, double *dir) {
  double w[3];
  sub3(p, base, w);
  *t = dot3(w, axis);
  for (int c = 0; c < 3; ++c) w[c] -= *t * axis[c];
  *radial = std::sqrt(dot3(w, w));
  if (!(*radial > min_radial)) return false;
  const double inv = 1.0 / *radial;
  for (int c = 0; c < 3; ++c) dir[c] = w[c] * inv;
  return true;
}

// The B-spline parameter on [a_st, a_en] of the unit radial direction nv on
// a full turn about nor from stvec (axis: full_turn_axis of them), as
// arc_angle gives it for a full turn at radial distance r: in closed form
// where it applies, else by the general measurement.
inline bool full_turn_parameter(const double *nor, const double *stvec, const double *axis, const double *nv,
                                double r, double a_st, double a_en, double *u) {
  double frac = 0.0, ang = 0.0;
  if (!full_turn_fraction_in_frame(stvec, axis, nv, &frac, nullptr)) {
    TRVshort on = 0;
    BSrc own = 0;
    if (!arc_angle(&own, nor, stvec, kTwoPi, nv, r, &frac, &ang, &on, false) || !on) return false;
  }
  *u = on_range(a_st, a_en, frac);
  return true;
}

// The arc fraction on a full turn (as full_turn_fraction_in_frame) of the
// direction whose components along the start vector and the frame's second
// axis are c and d, r = sqrt(c^2 + d^2) (any common scale: the fraction
// depends on the direction only). FALSE (nothing written) near an axis of
// the frame (within twice the largest enlarged cosine tolerance) and near a
// span end, where the general routines' exact values and snaps apply.
inline bool full_turn_fraction_cd(double c, double d, double r, double *frac) {
  const double clear = 200.0 * BSparameters[BSTOLORTHOVEC];
  if (!(std::fabs(c) > clear * r && std::fabs(d) > clear * r && r - std::fabs(c) > 2e-12 * r)) return false;
  constexpr double kHalfRoot3 = 0.86602540378443865;
  const int j = c > -0.5 * r ? (d >= 0.0 ? 0 : 2) : 1;
  static constexpr double kMidCos[3] = {0.5, -1.0, 0.5}, kMidSin[3] = {kHalfRoot3, 0.0, -kHalfRoot3};
  const double cphi = c * kMidCos[j] + d * kMidSin[j], sphi = d * kMidCos[j] - c * kMidSin[j];
  const double u = 0.5 + 0.5 * (sphi / (r + cphi)) / 0.57735026918962573;
  if (!(u > 1e-9 && u < 1.0 - 1e-9)) return false;
  *frac = (j + u) / 3.0;
  return true;
}

// The unit vector from a to b and its length, as BSnorvec divides it (the
// same bits); FALSE for coincident points.
inline bool unit_and_length(const double *a, const double *b, double *unit, double *len) {
  sub3(b, a, unit);
  const double s = unit[0] * unit[0] + unit[1] * unit[1] + unit[2] * unit[2];
  if (!(s > 2.2250738585072014e-308)) return false;
  *len = std::sqrt(s);
  for (int c = 0; c < 3; ++c) unit[c] /= *len;
  return true;
}

// Squared distance of p from the line through base along the unit vector dir.
inline double unit_line_point_sqdist(const double *base, const double *dir, const double *p) {
  double w[3];
  sub3(p, base, w);
  const double t = dot3(w, dir);
  return dot3(w, w) - t * t;
}

// The closest points of two lines that are not parallel (through point1
// along unit1, through point2 along unit2; any lengths), bit for bit as
// splinekit::skew_closest_points (and so BSlldist) gives them: the same
// operations in the same order, without the distance and without the parts
// of the two Householder reflections the solution never reads. FALSE
// (nothing written) where skew_closest_points answers FALSE. The order of
// the two crossings of the line routines follows from the rounding of these
// points, so they must be these bits.
inline bool skew_closest_pair(const double *point1, const double *point2, const double *unit1,
                              const double *unit2, double *p1, double *p2) {
  constexpr double kEps10 = 2.220446049250313e-15;
  constexpr double kEps = 2.220446049250313e-16;
  const double len1 = std::sqrt(dot3(unit1, unit1)), len2 = std::sqrt(dot3(unit2, unit2));
  if (len1 < kEps10 || len2 < kEps10) return false;
  double d1[3], d2[3];
  for (int i = 0; i < 3; ++i) {
    d1[i] = len1 == 1.0 ? unit1[i] : unit1[i] / len1;
    d2[i] = len2 == 1.0 ? unit2[i] : unit2[i] / len2;
  }
  const double c = dot3(d1, d2);
  const double det = 1.0 - c * c;
  if (!(std::fabs(det) >= kEps10)) return false;
  double r0 = point2[0] - point1[0], r1 = point2[1] - point1[1], r2 = point2[2] - point1[2];
  double a00 = d1[0], a01 = -d2[0], a11 = -d2[1], a21 = -d2[2];
  const double a10 = d1[1], a20 = d1[2];
  // First column: the reflection taking d1 onto its first axis.
  double s = a00 * a00 + a10 * a10 + a20 * a20;
  double si = (std::fabs(a00) < kEps10 || a00 < 0.0) ? 1.0 : -1.0;
  double alpha = si * std::sqrt(s);
  if (std::fabs(alpha) < kEps10) return false;
  double h = s - a00 * alpha;
  if (std::fabs(h) > kEps10) {
    const double v0 = a00 - alpha;
    const double f = (v0 * a01 + a10 * a11 + a20 * a21) / h;
    a01 -= f * v0;
    a11 -= f * a10;
    a21 -= f * a20;
    const double g = (v0 * r0 + a10 * r1 + a20 * r2) / h;
    r0 -= g * v0;
    r1 -= g * a10;
    r2 -= g * a20;
    a00 = alpha;
  }
  // Second column below the first row.
  s = a11 * a11 + a21 * a21;
  si = (std::fabs(a11) < kEps10 || a11 < 0.0) ? 1.0 : -1.0;
  alpha = si * std::sqrt(s);
  if (std::fabs(alpha) < kEps10) return false;
  h = s - a11 * alpha;
  if (std::fabs(h) > kEps10) {
    const double v0 = a11 - alpha;
    const double g = (v0 * r1 + a21 * r2) / h;
    r1 -= g * v0;
    a11 = alpha;
  }
  if (!(std::fabs(a11) >= kEps)) return false;
  const double sol1 = r1 / a11;
  const double sol0 = (r0 - a01 * sol1) / a00;
  for (int i = 0; i < 3; ++i) {
    p1[i] = point1[i] + sol0 * d1[i];
    p2[i] = point2[i] + sol1 * d2[i];
  }
  return true;
}

// The distance within which the single closed-form passes of the line
// routines leave a decision (a snap to an end, a seam or the apex, a
// tangent) to the general routines: far enough from every tolerance
// boundary that the closed form and the general routines decide alike.
inline double decision_margin() { return 100.0 * dist_tol(); }

// Lines against full cylinders and cones: the single closed-form pass from
// the record's analytic description, and the chain of general routines it
// stands in for. The pass answers -1 (nothing written, rc untouched) where
// it declines: lines along the axis, tangent or close to the seam, an end
// or the apex; there the chain decides. Otherwise it answers the number of
// crossings (0: none) with the points, as the chain would give them, and
// with their (u, v) for a bounded surface (uvpars then has room for two;
// both passes give them with the points when uvpars is not null).
int line_cylinder_fused(const double *p1, const double *dir, BSgeom_bsp_surf *surf, TRVpoint *intpts,
                        double *uvpars, BSrc *rc);
int line_cone_fused(const double *p1, const double *dir, BSgeom_bsp_surf *surf, TRVpoint *intpts, double *uvpars,
                    BSrc *rc);
// The general chains (what BSxlngmcyl and BSxlngmcon do where the pass declines).
void line_cylinder_chain(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *surf,
                         TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc);
void line_cone_chain(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *surf,
                     TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc);

// Clears geom_prop again unless the property routine succeeded: a record
// whose data are half written must be computed again by its next user.
class PropScope {
 public:
  PropScope(TRVshort *geom_prop, const BSrc *rc) : flag_(geom_prop), rc_(rc) { *flag_ = 1; }
  ~PropScope() {
    if (*rc_ != 0) *flag_ = 0;
  }
  PropScope(const PropScope &) = delete;
  PropScope &operator=(const PropScope &) = delete;

 private:
  TRVshort *flag_;
  const BSrc *rc_;
};

}  // namespace splinekit::analytic
