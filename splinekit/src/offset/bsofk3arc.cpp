// The gap between two neighbouring offset pieces closed: a circular arc or a
// conic about the corner (rounded), the two pieces continued along their end
// tangents to their meeting point (sharp), or a squared or rounded end where
// the base curve turns back on itself.
#include <algorithm>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

constexpr int kNone = -65, kConic = -64, kArc = -63, kPolyline = -62, kSegment = -61;

// An order-2 piece through n points with the given knots into a new record.
bool polyline(const double (*pts)[3], int n, const double *knots, TRVboolean non_uniform,
              TRVboolean planar, OwnedCurve *out, BSrc *rc) {
  if (!out->alloc(2, n, 0, rc)) return false;
  for (int i = 0; i < n; ++i) copy3(pts[i], out->cv->poles + 3 * i);
  for (int i = 0; i < n + 2; ++i) out->cv->knots[i] = knots[i];
  out->cv->non_uniform = non_uniform;
  out->cv->planar = planar;
  return true;
}

bool segment(const double *p0, const double *p1, OwnedCurve *out, BSrc *rc) {
  const double pts[2][3] = {{p0[0], p0[1], p0[2]}, {p1[0], p1[1], p1[2]}};
  const double kn[4] = {0, 0, 1, 1};
  return polyline(pts, 2, kn, 0, 0, out, rc);
}

// Whether an offset piece is a flat line: order 2, every pole at the height
// of its first along the normal (off_3d computed by the caller).
bool flat_line(const TRVbsp_curve *cv, bool off_3d) { return cv->order == 2 && !off_3d; }

// Sets pole i of cv to the Cartesian point x (times its weight when rational).
void move_pole(TRVbsp_curve *cv, TRVlong i, const double *x) { set_pole(cv, i, x); }

// Whether normal is (0, 0, 1) to within 1e-15.
bool plain_normal(const double *normal) {
  return std::fabs(normal[0]) < 1e-15 && std::fabs(normal[1]) < 1e-15 &&
         std::fabs(normal[2] - 1.0) < 1e-15;
}

// Whether some pole of cv differs in height from its first pole by more than
// zero_tol in the frame whose z axis is normal.
bool off_3d(const TRVbsp_curve *cv, const double *normal, BSrc *rc) {
  const double tol = BSparameters[BSTOLCLOSETOZERO];
  const bool plain = plain_normal(normal);
  double h0 = 0.0;
  for (TRVlong i = 0; i < cv->num_poles; ++i) {
    double p[3];
    cart_pole(cv, i, p);
    const double h = plain ? p[2] : dot3(p, normal) / std::max(norm3(normal), 1e-300);
    if (i == 0)
      h0 = h;
    else if (std::fabs(h - h0) > tol)
      return true;
  }
  (void)rc;
  return false;
}

// The poles of a flat curve lifted to heights running from z0 at its start to
// z1 at its end by their Greville abscissae; seen along z it is unchanged.
void climb_heights(TRVbsp_curve *cv, double z0, double z1) {
  const TRVshort k = cv->order;
  const double lo = cv->knots[k - 1], hi = cv->knots[cv->num_poles];
  for (TRVlong i = 0; i < cv->num_poles; ++i) {
    double g = 0.0;
    for (TRVshort j = 1; j < k; ++j) g += cv->knots[i + j];
    g /= std::max(1, k - 1);
    const double f = hi > lo ? std::clamp((g - lo) / (hi - lo), 0.0, 1.0) : 0.0;
    const double w = cv->rational ? cv->weights[i] : 1.0;
    cv->poles[3 * i + 2] = (z0 + f * (z1 - z0)) * w;
  }
}

struct Corner {
  TRVbsp_curve *cv1, *cv2, *off1, *off2;
  short fillet;
  double d1, d2;
  const double *normal;
  int right_side;
  bool off1_3d, off2_3d;
  double a[3], b[3], p[3], lder[3], rder[3], nlder[3], nrder[3];
  double t_a, t_b, t_p;
  OwnedCurve flat1, flat2;
  OwnedCurve arc;
  int arc_type = kNone;
};

// Joining by lines once the meeting point x is known (heights restored).
bool join_by_lines(Corner &c, const double *x, BSrc *rc) {
  const bool line1 = flat_line(c.off1, c.off1_3d), line2 = flat_line(c.off2, c.off2_3d);
  double a[3] = {c.a[0], c.a[1], c.t_a}, b[3] = {c.b[0], c.b[1], c.t_b};
  if (line1) {
    move_pole(c.off1, c.off1->num_poles - 1, x);
    if (line2) {
      move_pole(c.off2, 0, x);
      return true;
    }
    if (!segment(x, b, &c.arc, rc)) return false;
    c.arc_type = kSegment;
    return true;
  }
  if (line2) {
    if (!segment(a, x, &c.arc, rc)) return false;
    c.arc_type = kSegment;
    move_pole(c.off2, 0, x);
    return true;
  }
  const double pts[3][3] = {{a[0], a[1], a[2]}, {x[0], x[1], x[2]}, {b[0], b[1], b[2]}};
  const double kn[5] = {0, 0, 0.5, 1, 1};
  if (!polyline(pts, 3, kn, 0, 1, &c.arc, rc)) return false;
  c.arc_type = kPolyline;
  return true;
}

// Meeting point of the line through a along lder and the line through b
// along rder (in the plane), at height t_p.
bool tangent_meet(Corner &c, double *x, BSrc *rc) {
  double a1[3], b1[3];
  for (int k = 0; k < 3; ++k) {
    a1[k] = c.a[k] + c.lder[k];
    b1[k] = c.b[k] - c.rder[k];
  }
  if (!BSxln(rc, c.a, a1, c.b, b1, x)) return false;
  x[2] = c.t_p;
  return true;
}

// Whether the end tangent of off1 and the start tangent of off2 are parallel
// to those of the base pieces.
bool tangents_parallel(Corner &c, bool *parallel, BSrc *rc) {
  double p[3], d1[3], d2[3], e1[3], e2[3];
  if (!end_eval1(c.cv1, true, p, d1, rc) || !end_eval1(c.off1, true, p, e1, rc) ||
      !end_eval1(c.cv2, false, p, d2, rc) || !end_eval1(c.off2, false, p, e2, rc))
    return false;
  d1[2] = d2[2] = e1[2] = e2[2] = 0.0;
  // Unit vectors, so that the test does not depend on the parametrisation.
  for (double *v : {d1, d2, e1, e2}) {
    const double l = norm3(v);
    if (l > 0.0)
      for (int k = 0; k < 3; ++k) v[k] /= l;
  }
  double c1[3], c2[3];
  cross3(d1, e1, c1);
  cross3(d2, e2, c2);
  const double tol = BSparameters[BSTOLCOLLINVEC];
  *parallel = !(norm3(c1) > tol || norm3(c2) > tol);
  return true;
}

// The cubic from a to b leaving a along ua and reaching b along ub (in the
// plane, each end at its own height), its inner poles a third of the chord
// from the ends: a rounded corner where no conic is tangent to both offsets.
bool cubic_corner(Corner &c, const double *a, const double *ua, const double *b, const double *ub, BSrc *rc) {
  const double h = std::hypot(b[0] - a[0], b[1] - a[1]) / 3.0;
  const double pts[4][3] = {{a[0], a[1], a[2]},
                            {a[0] + h * ua[0], a[1] + h * ua[1], a[2]},
                            {b[0] - h * ub[0], b[1] - h * ub[1], b[2]},
                            {b[0], b[1], b[2]}};
  if (!c.arc.alloc(4, 4, 0, rc)) return false;
  for (int i = 0; i < 4; ++i) copy3(pts[i], c.arc.cv->poles + 3 * i);
  for (int i = 0; i < 8; ++i) c.arc.cv->knots[i] = i < 4 ? 0.0 : 1.0;
  c.arc.cv->non_uniform = 0;
  c.arc.cv->planar = 1;
  c.arc_type = kConic;
  return true;
}

// The cubic from p0 to p2 tangent to p0 -> x at p0 and to x -> p2 at p2.
bool cubic_through_corner(Corner &c, const double *p0, const double *x, const double *p2, BSrc *rc) {
  double t0[3] = {x[0] - p0[0], x[1] - p0[1], 0.0}, t2[3] = {p2[0] - x[0], p2[1] - x[1], 0.0};
  const double l0 = norm3(t0), l2 = norm3(t2);
  if (!(l0 > 0.0) || !(l2 > 0.0) || !(std::hypot(p2[0] - p0[0], p2[1] - p0[1]) > 0.0)) {
    *rc = BSINARG;
    return false;
  }
  const double u0[2] = {t0[0] / l0, t0[1] / l0}, u2[2] = {t2[0] / l2, t2[1] / l2};
  return cubic_corner(c, p0, u0, p2, u2, rc);
}

bool conic_arc(Corner &c, const double *p0, const double *x, const double *p2, BSrc *rc) {
  if (!c.arc.alloc(3, 9, 1, rc)) return false;
  BStransconc(p0, x, p2, c.p, c.arc.cv, rc);
  if (*rc == BSINARG) {
    // Where the offsets turn back almost on themselves the triangle p0, x,
    // p2 is a sliver, and the shoulder taken on the ray from the chain's
    // corner falls outside it: no conic passes there. The corner is then
    // the cubic tangent to both offsets.
    *rc = 0;
    return cubic_through_corner(c, p0, x, p2, rc);
  }
  if (*rc != 0) return false;
  c.arc_type = kConic;
  return true;
}

bool equal_distances(Corner &c, BSrc *rc) {
  if (!c.fillet) {
    double x[3];
    if (!tangent_meet(c, x, rc)) return false;
    return join_by_lines(c, x, rc);
  }
  bool parallel = true;
  if (!tangents_parallel(c, &parallel, rc)) return false;
  // The corner where a closed offset meets itself (one piece as both): its
  // ends are offsets of the one corner point by the one distance, so the
  // exact offset there is the circle about that point, and there are no
  // neighbours' chords to draw a conic from (the chords of the piece from
  // its start to its end and back are one line).
  // Ends that lie at the distance from the corner point (within the offset
  // tolerance) are offsets of it, whatever the end tangents of a small
  // offset's pieces say (on pieces a few hundredths across offset at 1e-6
  // they stray past the collinearity tolerance, and the conic from the
  // pieces' chords is refused at that size): the corner is then the circle
  // about it.
  if (!parallel && c.off1 != c.off2) {
    const double tol = BSparameters[BSTOLOFFSET], r = std::fabs(c.d1);
    const double ra = std::hypot(c.a[0] - c.p[0], c.a[1] - c.p[1]);
    const double rb = std::hypot(c.b[0] - c.p[0], c.b[1] - c.p[1]);
    if (std::fabs(ra - r) <= tol && std::fabs(rb - r) <= tol) parallel = true;
  }
  if (!parallel && c.off1 != c.off2) {
    double as[3], be[3], x[3];
    cart_pole(c.off1, 0, as);
    cart_pole(c.off2, c.off2->num_poles - 1, be);
    as[2] = be[2] = 0.0;
    if (!BSxln(rc, as, c.a, c.b, be, x)) return false;
    // The chords meet ahead of a and before b along the offsets' end legs
    // where they stand for the tangents. A piece that comes back near its
    // own start (the rest of a closed curve cut at a cusp beside its seam)
    // has a chord across the corner, and no conic through its meeting
    // point follows the offsets: the corner is then the circle about the
    // corner point below, the exact offset there.
    const bool ahead = (x[0] - c.a[0]) * c.nlder[0] + (x[1] - c.a[1]) * c.nlder[1] > 0.0 &&
                       (c.b[0] - x[0]) * c.nrder[0] + (c.b[1] - x[1]) * c.nrder[1] > 0.0;
    if (ahead) {
      double a[3] = {c.a[0], c.a[1], c.t_a}, b[3] = {c.b[0], c.b[1], c.t_b};
      x[2] = c.t_p;
      double p[3] = {c.p[0], c.p[1], c.t_p};
      copy3(p, c.p);
      return conic_arc(c, a, x, b, rc);
    }
  }
  // Ends at different heights along the normal (a neighbour left out because
  // it runs along the normal) would tilt the arc's plane and miss b: the arc
  // is then made in the plane and climbs from a's height to b's.
  const double ztol = BSparameters[BSTOLDIST];
  const bool climbs = plain_normal(c.normal) &&
                      (std::fabs(c.t_a - c.t_p) > ztol || std::fabs(c.t_b - c.t_p) > ztol);
  double a[3] = {c.a[0], c.a[1], c.t_a}, b[3] = {c.b[0], c.b[1], c.t_b},
         p[3] = {c.p[0], c.p[1], c.t_p};
  if (climbs) a[2] = b[2] = p[2] = 0.0;
  double va[3], vb[3], n[3], unit_n[3];
  sub3(a, p, va);
  sub3(b, p, vb);
  cross3(va, vb, n);
  if (!c.arc.alloc(3, 7, 1, rc)) return false;
  int type = 0;
  if (!BSprepcarc(rc, a, p, b, n, c.arc.cv, unit_n, &type)) return false;
  if (climbs) climb_heights(c.arc.cv, c.t_a, c.t_b);
  c.arc_type = kArc;
  return true;
}

// The U-turn: a square end (sharp) or a half circle or conic (rounded).
bool collinBSofk3arc(Corner &c, double d, BSrc *rc) {
  const double t_a = c.t_a, t_b = c.t_b;
  double a[3] = {c.a[0], c.a[1], t_a}, b[3] = {c.b[0], c.b[1], t_b};
  if (!c.fillet) {
    double a1s[3], b1s[3];
    for (int k = 0; k < 2; ++k) {
      a1s[k] = c.a[k] + d * c.nlder[k];
      b1s[k] = c.b[k] - d * c.nrder[k];
    }
    a1s[2] = t_a;
    b1s[2] = t_b;
    const bool line1 = c.off1->order < 3 && !c.off1_3d;
    const bool line2 = c.off2->order < 3 && !c.off2_3d;
    if (!line1 && !line2) {
      const double pts[4][3] = {{a[0], a[1], a[2]}, {a1s[0], a1s[1], a1s[2]},
                                {b1s[0], b1s[1], b1s[2]}, {b[0], b[1], b[2]}};
      const double kn[6] = {0, 0, 0.25, 0.75, 1, 1};
      if (!polyline(pts, 4, kn, 1, 0, &c.arc, rc)) return false;
      c.arc_type = kPolyline;
    } else if (line2 && !line1) {
      move_pole(c.off2, 0, b1s);
      const double pts[3][3] = {{a[0], a[1], a[2]}, {a1s[0], a1s[1], a1s[2]},
                                {b1s[0], b1s[1], b1s[2]}};
      const double kn[5] = {0, 0, 0.33333, 1, 1};
      if (!polyline(pts, 3, kn, 1, 0, &c.arc, rc)) return false;
      c.arc_type = kPolyline;
    } else if (line1 && line2) {
      move_pole(c.off1, c.off1->num_poles - 1, a1s);
      move_pole(c.off2, 0, b1s);
      if (!segment(a1s, b1s, &c.arc, rc)) return false;
      c.arc_type = kSegment;
    } else {
      move_pole(c.off1, c.off1->num_poles - 1, a1s);
      const double pts[3][3] = {{a1s[0], a1s[1], a1s[2]}, {b1s[0], b1s[1], b1s[2]},
                                {b[0], b[1], b[2]}};
      const double kn[5] = {0, 0, 0.66667, 1, 1};
      if (!polyline(pts, 3, kn, 1, 0, &c.arc, rc)) return false;
      c.arc_type = kPolyline;
    }
    return true;
  }
  bool parallel = true;
  if (!tangents_parallel(c, &parallel, rc)) return false;
  // Ends that lie at the distance from the corner point (within the offset
  // tolerance) are offsets of it: the exact offset there is the circle about
  // it, drawn below. A conic from the pieces' end legs is no circle where
  // those legs stray from the exact tangents, as they do at a cusp, where
  // the offset turns fast: it strays up to a hundred tolerances outside the
  // distance.
  const double tol = BSparameters[BSTOLOFFSET], r = std::fabs(d);
  const bool about_p = std::fabs(std::hypot(c.a[0] - c.p[0], c.a[1] - c.p[1]) - r) <= tol &&
                       std::fabs(std::hypot(c.b[0] - c.p[0], c.b[1] - c.p[1]) - r) <= tol;
  // As in equal_distances: the closing corner of one piece is a half circle.
  if (!parallel && c.off1 != c.off2 && !about_p) {
    double pa[3], pb[3], veca[3], vecb[3];
    cart_pole(c.off1, c.off1->num_poles - 2, pa);
    cart_pole(c.off2, 1, pb);
    sub3(c.a, pa, veca);
    sub3(pb, c.b, vecb);
    if (same_pole_xy(c.a, pa)) off::end_leg(c.off1, true, veca);
    if (same_pole_xy(pb, c.b)) off::end_leg(c.off2, false, vecb);
    veca[2] = vecb[2] = 0.0;
    if (!BSnorvec(rc, veca) || !BSnorvec(rc, vecb)) return false;
    double ta[3], tb[3], avg[3], mid[3];
    for (int k = 0; k < 3; ++k) {
      ta[k] = a[k] + veca[k];
      tb[k] = b[k] + vecb[k];
      avg[k] = 0.5 * (veca[k] - vecb[k]);
    }
    if (!BSnorvec(rc, avg)) return false;
    for (int k = 0; k < 3; ++k) mid[k] = c.p[k] + d * avg[k];
    mid[2] = t_b;
    if (!c.arc.alloc(3, 9, 1, rc)) return false;
    double un[3];
    int type = 0;
    if (BSconic32(rc, a, mid, b, ta, tb, c.arc.cv, un, &type)) {
      // End legs that turn back by all but a trace of a half turn meet
      // far off: the conic found from their crossing may miss the ends by
      // more than the distance tolerance, and would not join the offsets.
      double e0[3], e1[3];
      cart_pole(c.arc.cv, 0, e0);
      cart_pole(c.arc.cv, c.arc.cv->num_poles - 1, e1);
      const double dist_tol = BSparameters[BSTOLDIST];
      if (std::hypot(e0[0] - a[0], e0[1] - a[1]) <= dist_tol && std::hypot(e1[0] - b[0], e1[1] - b[1]) <= dist_tol) {
        c.arc_type = kConic;
        return true;
      }
    }
    // End legs that turn back by a half turn (a cusp where the curve's
    // tangent reverses exactly) have no conic tangent to both, and those
    // that turn back by all but a trace of one no conic that meets their
    // ends: the half circle below.
    *rc = 0;
  }
  double ab[3], dir[3], p3[3];
  sub3(c.b, c.a, ab);
  cross3(ab, c.normal, dir);
  if (!BSnorvec(rc, dir)) return false;
  // The half circle's middle lies at the distance beside the middle of the
  // ends, or beside the corner point where both ends lie at the distance
  // from it (within the offset tolerance): a turn a few thousandths short
  // of a half turn (a cusp) puts the middle of the ends off the corner point
  // by the distance times half the shortfall, and a circle through a point
  // beside that middle would miss the exact offset, the circle about the
  // corner point, by as much.
  for (int k = 0; k < 3; ++k)
    p3[k] = (about_p ? c.p[k] : 0.5 * (c.a[k] + c.b[k])) + c.right_side * d * dir[k];
  p3[2] = t_b;
  if (!c.arc.alloc(3, 7, 1, rc)) return false;
  if (!BSarc3pts(rc, a, p3, b, c.arc.cv)) return false;
  c.arc_type = kArc;
  return true;
}

// The crossing with the largest parameter on the first curve (or on the
// second when by_second) of two curves; false in *met when they do not meet.
bool largest_crossing(TRVbsp_curve *c0, TRVbsp_curve *c1, bool by_first, bool *met, double *r,
                      double *s, double *pt, BSrc *rc) {
  Hits h;
  if (!intersect(c0, c1, false, &h, rc)) return false;
  *met = h.n_int > 0;
  if (!*met) return true;
  int best = 0;
  for (int i = 1; i < h.n_int; ++i) {
    const double v = by_first ? h.par0[i] : h.par1[i];
    const double bv = by_first ? h.par0[best] : h.par1[best];
    if (v > bv) best = i;
  }
  *r = h.par0[best];
  *s = h.par1[best];
  copy3(&h.pts[3 * best], pt);
  return true;
}

// Cuts cv in place to its part between s0 and s1.
bool cut_in_place(TRVbsp_curve *cv, double s0, double s1, BSrc *rc) {
  double kt = 0.0;
  if (!knot_tol(cv, &kt, rc)) return false;
  if (std::fabs(s1 - s0) < kt) return true;
  OwnedCurve part;
  if (!part_of(cv, s0, s1, &part, rc)) return false;
  return copy_keep(part.cv, cv, rc);
}

// Parameters on cv where the circle of the radius about centre meets it.
bool circle_hits(TRVbsp_curve *flat, const double *centre, double radius, std::vector<double> *pars,
                 BSrc *rc) {
  ext::LocalCurve<7, 10> circ;
  if (!BScirrdcr(rc, &radius, centre, &circ.cv)) return false;
  Hits h;
  if (!intersect(flat, &circ.cv, true, &h, rc)) return false;
  pars->assign(h.par0.begin(), h.par0.end());
  std::sort(pars->begin(), pars->end());
  return true;
}

// A cubic from a along nlder to b along nrder, its inner poles a third of the
// chord from the ends (heights those of a and b): the rounded corner where no
// conic is tangent to both offsets.
bool tangent_cubic(Corner &c, BSrc *rc) {
  const double a[3] = {c.a[0], c.a[1], c.t_a}, b[3] = {c.b[0], c.b[1], c.t_b};
  return cubic_corner(c, a, c.nlder, b, c.nrder, rc);
}

bool unequal_distances(Corner &c, BSrc *rc) {
  const double dmax = std::max(c.d1, c.d2), dmin = std::min(c.d1, c.d2);
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  // Extension of off1 forward.
  double a1[3], b1[3];
  for (int k = 0; k < 3; ++k) {
    a1[k] = c.a[k] + 3.0 * dmax * c.nlder[k];
    b1[k] = c.b[k] - 3.0 * dmax * c.nrder[k];
  }
  a1[2] = b1[2] = 0.0;
  {
    ext::LocalCurve<2, 4> line1;
    int type = 0;
    if (!BSlngen(rc, c.a, a1, &line1.cv, &type)) return false;
    bool met = false;
    double rr = 0, ss = 0, x[3];
    if (!largest_crossing(&line1.cv, c.flat2.cv, true, &met, &rr, &ss, x, rc)) return false;
    if (met) {
      if (!c.fillet) {
        x[2] = c.t_p;
        if (flat_line(c.off1, c.off1_3d)) {
          move_pole(c.off1, c.off1->num_poles - 1, x);
        } else {
          double kt = 0.0;
          if (!knot_tol(&line1.cv, &kt, rc)) return false;
          if (rr > kt) {
            if (!part_of(&line1.cv, lo_knot(&line1.cv), rr, &c.arc, rc)) return false;
            c.arc.cv->poles[3 * (c.arc.cv->num_poles - 1) + 2] = c.t_p;
            c.arc.cv->poles[2] = c.t_a;
            c.arc_type = kSegment;
          }
        }
        return cut_in_place(c.off2, ss, hi_knot(c.off2), rc);
      }
      std::vector<double> hits;
      if (!circle_hits(c.flat2.cv, x, 0.5 * (dmin + dmax), &hits, rc)) return false;
      // Only a hit past the meeting point bounds the blend: a hit before it
      // would end the conic behind its tangent point.
      double tpar = hi_knot(c.off2);
      for (double h : hits)
        if (h > ss) {
          tpar = h;
          break;
        }
      const double midpar = 0.5 * (hi_knot(c.off2) + ss);
      const double ffpar = std::min(midpar, tpar);
      double ept[3], eder[3], tpt[3];
      if (!eval1(c.off2, ffpar, ept, eder, rc)) return false;
      for (int k = 0; k < 2; ++k) tpt[k] = ept[k] - eder[k];
      double e0[3] = {ept[0], ept[1], 0.0};
      tpt[2] = 0.0;
      if (!BSxln(rc, c.a, a1, e0, tpt, x)) return false;
      double a[3] = {c.a[0], c.a[1], c.t_a};
      x[2] = c.t_p;
      e0[2] = c.t_p;
      c.p[2] = c.t_p;
      if (!conic_arc(c, a, x, e0, rc)) return false;
      return cut_in_place(c.off2, ffpar, hi_knot(c.off2), rc);
    }
  }
  {
    ext::LocalCurve<2, 4> line2;
    int type = 0;
    if (!BSlngen(rc, c.b, b1, &line2.cv, &type)) return false;
    bool met = false;
    double rr = 0, ss = 0, x[3];
    if (!largest_crossing(c.flat1.cv, &line2.cv, true, &met, &rr, &ss, x, rc)) return false;
    if (met) {
      if (!c.fillet) {
        x[2] = c.t_p;
        if (flat_line(c.off2, c.off2_3d)) {
          move_pole(c.off2, 0, x);
        } else {
          double kt = 0.0;
          if (!knot_tol(&line2.cv, &kt, rc)) return false;
          if (ss > kt) {
            OwnedCurve piece;
            if (!part_of(&line2.cv, lo_knot(&line2.cv), ss, &piece, rc)) return false;
            // The piece runs from b back to the meeting point: turn it so that
            // it leads from the meeting point to b.
            if (!BSrev_cv(rc, piece.cv)) return false;
            piece.cv->poles[2] = c.t_p;
            piece.cv->poles[3 * (piece.cv->num_poles - 1) + 2] = c.t_b;
            c.arc.cv = piece.take();
            c.arc_type = kSegment;
          }
        }
        return cut_in_place(c.off1, lo_knot(c.off1), rr, rc);
      }
      std::vector<double> hits;
      if (!circle_hits(c.flat1.cv, x, 0.5 * (dmin + dmax), &hits, rc)) return false;
      // Likewise only a hit before the meeting point on off1 counts.
      double tpar = lo_knot(c.off1);
      for (double h : hits)
        if (h < rr) {
          tpar = h;
          break;
        }
      const double midpar = 0.5 * (lo_knot(c.off1) + rr);
      const double ffpar = std::max(midpar, tpar);
      double ept[3], eder[3], tpt[3];
      if (!eval1(c.off1, ffpar, ept, eder, rc)) return false;
      for (int k = 0; k < 2; ++k) tpt[k] = ept[k] + eder[k];
      double e0[3] = {ept[0], ept[1], 0.0};
      tpt[2] = 0.0;
      if (!BSxln(rc, e0, tpt, c.b, b1, x)) return false;
      double b[3] = {c.b[0], c.b[1], c.t_b};
      x[2] = c.t_p;
      e0[2] = c.t_p;
      c.p[2] = c.t_p;
      if (!conic_arc(c, e0, x, b, rc)) return false;
      return cut_in_place(c.off1, lo_knot(c.off1), ffpar, rc);
    }
  }
  TRVboolean collin = BScollin(rc, c.a, c.p, c.b);
  *rc = 0;
  if (!collin || c.d1 <= zero_tol || c.d2 <= zero_tol) {
    double x[3];
    if (!tangent_meet(c, x, rc)) return false;
    if (!c.fillet) return join_by_lines(c, x, rc);
    // A conic tangent to both offsets needs the tangent lines to meet ahead
    // of a and behind b; at shallow turns between different distances they
    // meet past b (or before a), and the corner is a cubic tangent to both.
    const double ahead = (x[0] - c.a[0]) * c.nlder[0] + (x[1] - c.a[1]) * c.nlder[1];
    const double behind = (c.b[0] - x[0]) * c.nrder[0] + (c.b[1] - x[1]) * c.nrder[1];
    if (ahead <= BSparameters[BSTOLDIST] || behind <= BSparameters[BSTOLDIST])
      return tangent_cubic(c, rc);
    double a[3] = {c.a[0], c.a[1], c.t_a}, b[3] = {c.b[0], c.b[1], c.t_b};
    c.p[2] = c.t_p;
    return conic_arc(c, a, x, b, rc);
  }
  return collinBSofk3arc(c, 0.5 * (c.d1 + c.d2), rc);
}

// Last leg of a curve (end minus the pole before it; the third-last pole when
// that leg has no length).
void end_leg(const TRVbsp_curve *cv, double *pt, double *leg) {
  const TRVlong n = cv->num_poles;
  double q[3];
  cart_pole(cv, n - 1, pt);
  cart_pole(cv, n - 2, q);
  sub3(pt, q, leg);
  const double m = std::max(std::fabs(leg[0]), std::max(std::fabs(leg[1]), std::fabs(leg[2])));
  if (m * m < 1.401298464324817e-45 && n > 2) {
    cart_pole(cv, n - 3, q);
    sub3(pt, q, leg);
    // A longer run of equal poles (a piece cut at a cusp of equal poles):
    // the leg to the first other pole.
    if (same_pole_xy(pt, q)) off::end_leg(cv, true, leg);
  }
}

void start_leg(const TRVbsp_curve *cv, double *pt, double *leg) {
  const TRVlong n = cv->num_poles;
  double q[3];
  cart_pole(cv, 0, pt);
  cart_pole(cv, 1, q);
  sub3(q, pt, leg);
  const double m = std::max(std::fabs(leg[0]), std::max(std::fabs(leg[1]), std::fabs(leg[2])));
  if (m * m < 1.401298464324817e-45 && n > 2) {
    cart_pole(cv, 2, q);
    sub3(q, pt, leg);
    if (same_pole_xy(pt, q)) off::end_leg(cv, false, leg);
  }
}

bool run(Corner &c, BSrc *rc) {
  c.off1_3d = off_3d(c.off1, c.normal, rc);
  c.off2_3d = off_3d(c.off2, c.normal, rc);
  end_leg(c.off1, c.a, c.lder);
  start_leg(c.off2, c.b, c.rder);
  c.t_a = c.a[2];
  c.t_b = c.b[2];
  c.a[2] = c.b[2] = c.lder[2] = c.rder[2] = 0.0;
  copy3(c.lder, c.nlder);
  copy3(c.rder, c.nrder);
  if (!copy_new(c.off1, &c.flat1, rc) || !copy_new(c.off2, &c.flat2, rc)) return false;
  zero_heights(c.flat1.cv);
  zero_heights(c.flat2.cv);
  TRVboolean deg1 = 0;
  BStstcvdegn(c.flat1.cv, &deg1, rc);
  if (*rc != 0) return false;
  if (deg1) {
    double q[3];
    end_leg(c.cv1, q, c.lder);
    c.lder[2] = 0.0;
    copy3(c.lder, c.nlder);
  }
  if (!BSnorvec(rc, c.nlder) || !BSnorvec(rc, c.nrder)) return false;
  if (!eval0(c.cv1, hi_knot(c.cv1), c.p, rc)) return false;
  c.t_p = c.p[2];
  c.p[2] = 0.0;
  const TRVboolean collin = BScollin(rc, c.a, c.p, c.b);
  *rc = 0;
  const double tri[9] = {c.a[0], c.a[1], c.a[2], c.p[0], c.p[1], c.p[2], c.b[0], c.b[1], c.b[2]};
  const TRVboolean coinc = BScoincida(3, tri, rc);
  if (*rc != 0) return false;
  if (coinc) return true;
  if (std::fabs(c.d1 - c.d2) >= BSparameters[BSTOLDIST]) return unequal_distances(c, rc);
  if (!collin) return equal_distances(c, rc);
  // Ends of the two offsets within dist_tol of each other but away from the
  // corner point (a turn of a few degrees at a distance of a few dist_tol):
  // the three points count as collinear only because two of them coincide,
  // and no circle can be drawn through them as through a half turn's. A
  // segment joins the ends.
  if (dist3(c.a, c.b) < BSparameters[BSTOLDIST]) {
    const double a[3] = {c.a[0], c.a[1], c.t_a}, b[3] = {c.b[0], c.b[1], c.t_b};
    if (!segment(a, b, &c.arc, rc)) return false;
    c.arc_type = kSegment;
    return true;
  }
  return collinBSofk3arc(c, 0.5 * (c.d1 + c.d2), rc);
}

}  // namespace

extern "C" void BSofk3arc(TRVbsp_curve *cv1, TRVbsp_curve *cv2, TRVbsp_curve *off1,
                          TRVbsp_curve *off2, TRVshort fillet, double d1, double d2,
                          double *normal, int right_side, int *arc_type, TRVbsp_curve **arc,
                          BSrc *rc) {
  RcScope status(rc, "BSofk3arc");
  if (!cv1 || !cv2 || !off1 || !off2 || !normal || !arc_type || !arc) {
    status.fail(BSNULL);
    return;
  }
  *arc_type = kNone;
  Corner c;
  c.cv1 = cv1;
  c.cv2 = cv2;
  c.off1 = off1;
  c.off2 = off2;
  c.fillet = fillet;
  c.d1 = d1;
  c.d2 = d2;
  c.normal = normal;
  c.right_side = right_side;
  BSrc own = 0;
  const bool ok = run(c, &own);
  if (!ok || own != 0) {
    // A piece already made belongs to the caller.
    if (c.arc.cv) {
      *arc = c.arc.take();
      *arc_type = c.arc_type;
    }
    status.fail(as_no_result(own != 0 ? own : BSNOSOLUTION));
    return;
  }
  *arc_type = c.arc_type;
  if (c.arc.cv) {
    if (c.arc_type == kConic) CornerConics::note(c.arc.cv, c.p);
    *arc = c.arc.take();
  }
}
