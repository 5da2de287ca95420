// Intersection of two Bezier spans: contacts at their ends, the decision
// whether the spans coincide between two contacts (an overlap), and the
// interior crossings in closed form for circular arcs and straight spans,
// by node polylines and Newton iteration otherwise, merged with the
// contacts.
#include <algorithm>
#include <cmath>
#include <limits>

#include "splinekit/internal/intersect.h"
#include "splinekit/internal/line_view.h"

using splinekit::RcScope;

namespace {

enum SpanType { kPointSpan = -1, kArcSpan = 0, kStraightSpan = 1, kGeneralSpan = 2 };

struct Shape {
  int type = kGeneralSpan;
  double center[3] = {0.0, 0.0, 0.0};
  double rad = 0.0;
};

bool classify(TRVbsp_curve *cv, Shape *s, BSrc *rc) {
  if (cv->order == 2) {
    const double d2 = cv->rational ? BSdistwpwps(rc, cv->poles, cv->weights, cv->poles + 3, cv->weights + 1)
                                   : BSdistptpts(rc, cv->poles, cv->poles + 3);
    s->type = d2 < splinekit::dist_sqtol() ? kPointSpan : kStraightSpan;
    return true;
  }
  // Poles clearly off every line: a general span, as the fit would find.
  if (splinekit::clearly_not_collinear(cv)) {
    s->type = kGeneralSpan;
    return true;
  }
  TRVboolean collinear = FALSE;
  BScollinmn2(static_cast<int>(cv->num_poles), cv->poles, cv->rational ? cv->weights : nullptr, &collinear, rc);
  if (*rc != 0) return false;
  if (collinear) {
    // A straight span is used through the line of its end points; one that
    // comes back to its start has none and is left to the general method.
    double a[3], b[3];
    splinekit::first_point(cv, a);
    splinekit::last_point(cv, b);
    s->type = splinekit::dist3_sq(a, b) < splinekit::dist_sqtol() ? kGeneralSpan : kStraightSpan;
    return true;
  }
  s->type = kGeneralSpan;
  if (!cv->rational) return true;
  TRVshort arc_ind = 0;
  splinekit::BSbezier_info arc;  // room for the rebuilt arc (7 poles, 10 knots)
  arc.bind(true);
  BStstcvfarc(cv, &arc_ind, s->center, &s->rad, &arc.curve, rc);
  if (*rc != 0) return false;
  if (arc_ind == 1 || arc_ind == 2) s->type = kArcSpan;
  return true;
}

// Keeps the points i (of num, with their two parameters) for which keep(i)
// holds, in their order; returns how many.
template <class Keep>
int keep_points(int num, TRVpoint *pts, double *a, double *b, Keep keep) {
  int kept = 0;
  for (int i = 0; i < num; ++i) {
    if (!keep(i)) continue;
    if (kept != i) {
      splinekit::copy3(pts[i], pts[kept]);
      a[kept] = a[i];
      b[kept] = b[i];
    }
    ++kept;
  }
  return kept;
}

// Where the spans touch, the interior points within the reach of a tangent
// contact (1000 dist_tol) of an end contact are that contact found again and
// go, as the merge would drop them; but a point from which the spans part by
// more than dist_tol before they reach the contact (a loop of the curve
// closes between the two: a crossing of two branches beside the junction)
// is a crossing of its own and stays. The merge then drops only what lies
// within dist_tol of a contact.
// But on two pieces of one curve (one_curve), where the spans cross exactly
// at a point that runs together with an end contact, farther than dist_tol
// from it (branches crossing at a small angle that stay within dist_tol of
// each other up to where one of them ends), the crossing is kept beside the
// contact, taken to its exact place: the contact names a place of the
// stretch, not the crossing (on a small curve such a stretch runs on into
// an overlap, whose end the contact is, and the crossing would be lost with
// it). Where the contact is a junction (the end of one span where the other
// begins, at one parameter) the point goes as before. False with the code
// set when a measurement fails.
bool drop_end_touches(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int end_num, const TRVpoint *end_pts,
                      const double *end1, const double *end2, int *int_num, TRVpoint *ipts, double *ip1, double *ip2,
                      bool one_curve, BSrc *rc) {
  const double reach_sq = 1.0e6 * splinekit::dist_sqtol();
  const double exact_sq = 1.0e-6 * splinekit::dist_sqtol();
  double kt1 = -1.0, kt2 = -1.0;
  // Whether end contact e is a junction: an end of both spans at one
  // parameter (one curve running on from one span into the next).
  auto junction = [&](int e) {
    if (kt1 < 0.0) {
      kt1 = splinekit::knot_tolerance(curve1, rc);
      if (*rc == 0) kt2 = splinekit::knot_tolerance(curve2, rc);
      if (*rc != 0) return true;
    }
    const double s1 = splinekit::range_start(curve1), f1 = splinekit::range_end(curve1);
    const double s2 = splinekit::range_start(curve2), f2 = splinekit::range_end(curve2);
    return (std::fabs(end1[e] - s1) <= kt1 || std::fabs(end1[e] - f1) <= kt1) &&
           (std::fabs(end2[e] - s2) <= kt2 || std::fabs(end2[e] - f2) <= kt2) &&
           std::fabs(end1[e] - end2[e]) <= std::max(kt1, kt2);
  };
  TRVpoint crossing[BS_SPAN_PAIR_POINTS];  // the points kept as such crossings
  int crossings = 0;
  *int_num = keep_points(*int_num, ipts, ip1, ip2, [&](int i) {
    int touch = -1;
    for (int e = 0; e < end_num && touch < 0 && *rc == 0; ++e) {
      if (!(splinekit::dist3_sq(ipts[i], end_pts[e]) < reach_sq)) continue;
      if (!splinekit::stretches_part(curve1, ip1[i], end1[e], curve2, ip2[i], end2[e], rc)) touch = e;
    }
    if (touch < 0 || *rc != 0) return true;
    if (!one_curve || junction(touch) || *rc != 0) return false;
    double u = ip1[i], v = ip2[i], pt[3];
    const double gap_sq = splinekit::polish_crossing(curve1, curve2, &u, &v, pt, rc);
    if (*rc != 0 || !(gap_sq < exact_sq) || !(splinekit::dist3_sq(pt, end_pts[touch]) > splinekit::dist_sqtol()))
      return false;
    // One point a crossing: others that were taken to it go.
    for (int k = 0; k < crossings; ++k)
      if (splinekit::dist3_sq(pt, crossing[k]) < splinekit::dist_sqtol()) return false;
    splinekit::copy3(pt, crossing[crossings++]);
    splinekit::copy3(pt, ipts[i]);
    ip1[i] = u;
    ip2[i] = v;
    return true;
  });
  return *rc == 0;
}

// Whether the curve from a point met at (u0, v0) through the contact at
// (u1, v1) and back (the stretch of curve a from u0 to u1, then that of b
// from v1 to v0) reaches farther than dist_tol from both points of the
// pair met, a(u0) and b(v0): points a quarter, half and three quarters
// along each stretch. A loop of the curve closing through the contact does;
// the contact found again, or a stretch that runs on from the point to the
// contact within dist_tol of it, does not. False with the code set when an
// evaluation fails.
bool loop_reaches(TRVbsp_curve *a, double u0, double u1, TRVbsp_curve *b, double v0, double v1, BSrc *rc) {
  const double dist_sqtol = splinekit::dist_sqtol();
  double pa[3], pb[3];
  splinekit::curve_point(a, u0, pa, rc);
  if (*rc != 0) return false;
  splinekit::curve_point(b, v0, pb, rc);
  if (*rc != 0) return false;
  for (int side = 0; side < 2; ++side)
    for (int i = 1; i <= 3; ++i) {
      const double f = 0.25 * i;
      double q[3];
      if (side == 0)
        splinekit::curve_point(a, u0 + f * (u1 - u0), q, rc);
      else
        splinekit::curve_point(b, v0 + f * (v1 - v0), q, rc);
      if (*rc != 0) return false;
      if (splinekit::dist3_sq(q, pa) > dist_sqtol && splinekit::dist3_sq(q, pb) > dist_sqtol) return true;
    }
  return false;
}

// An interior point within dist_tol of an end contact is that contact found
// again, and the merge drops it; but where the curve runs from the point
// through every contact there (the end contacts, and the ends of the spans
// that meet there) and back in a loop reaching farther than dist_tol from
// it (two branches cross beside the junction, within dist_tol of it) the
// point is a crossing of its own, which stands for the contact:
// the contact goes, with the points that are it found again, and the
// crossing stays through the merge. Stretches whose lengths (by the spans'
// speeds at the point) add up to less than dist_tol cannot part by more and
// are not measured further. False with the code set when a measurement fails.
bool crossings_at_contacts(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int *end_num, TRVpoint *end_pts,
                           double *end1, double *end2, int *int_num, TRVpoint *ipts, double *ip1, double *ip2,
                           BSrc *rc) {
  const double dist_tol = splinekit::dist_tol(), dist_sqtol = splinekit::dist_sqtol();
  bool near = false;
  for (int e = 0; e < *end_num && e < 4 && !near; ++e)
    for (int i = 0; i < *int_num && !near; ++i)
      near = splinekit::dist3_sq(ipts[i], end_pts[e]) < dist_sqtol && (ip1[i] != end1[e] || ip2[i] != end2[e]);
  if (!near) return true;
  // The contacts: the end contacts, then the meeting ends of the spans.
  struct Contact {
    double pt[3], u, v;
  };
  Contact at[8];
  int num_at = 0;
  for (int e = 0; e < *end_num && e < 4; ++e)
    at[num_at++] = {{end_pts[e][0], end_pts[e][1], end_pts[e][2]}, end1[e], end2[e]};
  double ends1[2][3], ends2[2][3];
  splinekit::first_point(curve1, ends1[0]);
  splinekit::last_point(curve1, ends1[1]);
  splinekit::first_point(curve2, ends2[0]);
  splinekit::last_point(curve2, ends2[1]);
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      if (splinekit::dist3_sq(ends1[a], ends2[b]) < dist_sqtol) {
        Contact &c = at[num_at++];
        splinekit::midpoint(ends1[a], ends2[b], c.pt);
        c.u = a == 0 ? splinekit::range_start(curve1) : splinekit::range_end(curve1);
        c.v = b == 0 ? splinekit::range_start(curve2) : splinekit::range_end(curve2);
      }
  // Per interior point: 0 none, 1 a crossing of its own beside a contact,
  // 2 a contact found again.
  char kind[BS_SPAN_PAIR_POINTS] = {};
  bool any = false;
  for (int i = 0; i < *int_num; ++i) {
    for (int e = 0; e < num_at && kind[i] != 2; ++e) {
      if (!(splinekit::dist3_sq(ipts[i], at[e].pt) < dist_sqtol)) continue;
      bool parts = false;
      if (ip1[i] != at[e].u || ip2[i] != at[e].v) {
        double d1[2][3], d2[2][3];
        BScveval(curve1, ip1[i], 1, d1, rc);
        if (*rc != 0) return false;
        BScveval(curve2, ip2[i], 1, d2, rc);
        if (*rc != 0) return false;
        if (!(std::fabs(ip1[i] - at[e].u) * splinekit::norm3(d1[1]) +
                  std::fabs(ip2[i] - at[e].v) * splinekit::norm3(d2[1]) <
              dist_tol)) {
          parts = loop_reaches(curve1, ip1[i], at[e].u, curve2, ip2[i], at[e].v, rc);
          if (*rc != 0) return false;
        }
      }
      kind[i] = parts ? 1 : 2;
    }
    any = any || kind[i] == 1;
  }
  if (!any) return true;
  // The end contacts a crossing stands for go, with the points that are
  // such a contact found again.
  bool crossed[4] = {false, false, false, false};
  for (int e = 0; e < *end_num && e < 4; ++e)
    for (int i = 0; i < *int_num && !crossed[e]; ++i)
      crossed[e] = kind[i] == 1 && splinekit::dist3_sq(ipts[i], end_pts[e]) < dist_sqtol;
  *int_num = keep_points(*int_num, ipts, ip1, ip2, [&](int i) {
    bool drop = false;
    for (int e = 0; e < *end_num && e < 4 && !drop; ++e)
      drop = kind[i] != 1 && crossed[e] && splinekit::dist3_sq(ipts[i], end_pts[e]) < dist_sqtol;
    return !drop;
  });
  *end_num = keep_points(*end_num, end_pts, end1, end2, [&](int e) { return !(e < 4 && crossed[e]); });
  return true;
}

// Whether two straight spans, each within dist_tol of its fitted line
// (directions d1, d2), lie along one line: pieces of them that stay
// within the overlap tolerance of each other lie within that and twice
// dist_tol of both lines, so lines that part faster than that over the
// shorter span's extent along its line do not hold a stretch of both; such
// spans cross (their contacts lie within the tolerance of the crossing,
// which is no overlap).
bool on_one_line(const TRVbsp_curve *cv1, const double *d1, const TRVbsp_curve *cv2, const double *d2) {
  const double n1 = splinekit::norm3(d1), n2 = splinekit::norm3(d2);
  if (!(n1 > 0.0) || !(n2 > 0.0)) return true;
  auto extent = [](const TRVbsp_curve *cv, const double *d, double n) {
    double lo = 0.0, hi = 0.0;
    for (long i = 0; i < cv->num_poles; ++i) {
      double p[3];
      splinekit::cartesian_pole(cv, i, p);
      const double x = splinekit::dot3(p, d) / n;
      lo = i == 0 ? x : std::min(lo, x);
      hi = i == 0 ? x : std::max(hi, x);
    }
    return hi - lo;
  };
  const double apart = 2.0 * splinekit::dist_tol() + splinekit::overlap_tol();
  const double shorter = std::min(extent(cv1, d1, n1), extent(cv2, d2, n2));
  if (!(shorter > 0.0)) return true;
  double x[3];
  splinekit::cross3(d1, d2, x);
  const double sine = splinekit::norm3(x) / (n1 * n2);
  return !(sine * shorter > 2.0 * apart);
}

// A straight span s (direction sdir) and a span c that is not straight,
// found to coincide between two contacts (parameters es on s, ec on c) by
// samples, where c turns back along s's line between the contacts beyond
// the place of one of them by more than dist_tol (a fold of a span that
// lies along the line within the tolerance, its poles too far off it for
// the span to be cut at its turn): the two run over one stretch only up to
// the turn. The contact on that side is moved to the turn on c and to the
// place of the turn on s, or, where s ends short of it, to s's end and the
// place where c reaches it. False where that leaves no stretch they share
// (c turns back more than once between the contacts, s does not run one
// way along its line, or the stretch up to the turn is no longer than the
// overlap tolerance): they do not coincide.
bool trim_at_fold(const TRVbsp_curve *s, const double *sdir, const TRVbsp_curve *c, double *es, double *ec,
                  TRVpoint *pts, BSrc *rc) {
  const double len = splinekit::norm3(sdir);
  if (!(len > 0.0)) return true;
  double d[3], o[3];
  for (int i = 0; i < 3; ++i) d[i] = sdir[i] / len;
  splinekit::cartesian_pole(s, 0, o);
  const double least = std::numeric_limits<double>::min(), tol = splinekit::dist_tol();
  splinekit::LineView vc, vs;
  vc.build(c, least, o, d);
  const int k0 = ec[0] <= ec[1] ? 0 : 1, k1 = 1 - k0;
  const double u0 = ec[k0], u1 = ec[k1];
  // The turns of c between the contacts (where it comes back by more than
  // dist_tol, judged in space).
  double turn = 0.0;
  int turns = 0;
  const std::vector<splinekit::LineStretch> cs = splinekit::line_stretches(vc, tol);
  for (size_t i = 0; i + 1 < cs.size(); ++i)
    if (cs[i].t1 > u0 && cs[i].t1 < u1) {
      turn = cs[i].t1;
      ++turns;
    }
  if (turns == 0) return true;
  // The places of the contacts on s along the line, and where c turns.
  vs.build(s, least, o, d);
  const double xs0 = vs.x_at(es[k0]), xs1 = vs.x_at(es[k1], true), xt = vc.x_at(turn);
  if (!(xt < std::min(xs0, xs1) - tol) && !(xt > std::max(xs0, xs1) + tol)) return true;
  if (turns > 1) return false;
  // The fold lies at the contact whose place the turn passes.
  const bool at_end = (xt - xs0) * (xs1 - xs0) > 0.0;
  const int k = at_end ? k1 : k0;
  const std::vector<splinekit::LineStretch> ss = splinekit::line_stretches(vs, tol);
  if (ss.size() != 1) return false;
  const int sign = ss[0].sign;
  const double s0 = splinekit::range_start(s), s1 = splinekit::range_end(s);
  const double slo = std::min(vs.x_at(s0), vs.x_at(s1, true)), shi = std::max(vs.x_at(s0), vs.x_at(s1, true));
  // c from the kept contact to the turn runs one way: up to the turn, or
  // to where it reaches s's end.
  const double keep = at_end ? u0 : u1;
  const double xkeep = vc.x_at(keep);
  double target = xt, cpar = turn;
  if (target < slo || target > shi) {
    target = std::clamp(target, slo, shi);
    const int csign = (xt > xkeep) == at_end ? 1 : -1;
    cpar = at_end ? vc.param_at(keep, turn, csign, target) : vc.param_at(turn, keep, csign, target);
  }
  const double spar = vs.param_at(s0, s1, sign, target);
  double p[3], q[3];
  splinekit::curve_point(s, spar, p, rc);
  if (*rc == 0) splinekit::curve_point(c, cpar, q, rc);
  if (*rc != 0) return false;
  if (!(splinekit::dist3_sq(p, q) <= tol * tol) || !(std::fabs(target - xkeep) > splinekit::overlap_tol())) return false;
  es[k] = spar;
  ec[k] = cpar;
  splinekit::midpoint(p, q, pts[k]);
  return true;
}

// The parts of a span beyond the stretch from end[0] to end[1] (either
// order) along which it coincides with another: none, one or two pieces.
int beyond_stretch(const splinekit::BezierPiece &w, const double *end, splinekit::BezierPiece *beyond) {
  splinekit::BezierPiece inner;
  const double lo = std::min(end[0], end[1]), hi = std::max(end[0], end[1]);
  int num = 0;
  if (lo > w.t0) splinekit::split_piece(w, lo, &beyond[num++], &inner);
  if (hi < w.t1) splinekit::split_piece(w, hi, &inner, &beyond[num++]);
  return num;
}

// A piece as a one-span curve record on clamped knots (its own parameters).
void piece_record(const splinekit::BezierPiece &x, const TRVbsp_curve *from, splinekit::BSbezier_info *rec) {
  rec->bind(from->rational != 0);
  TRVbsp_curve &cv = rec->curve;
  cv.order = static_cast<TRVshort>(x.n);
  cv.num_poles = x.n;
  cv.num_knots = 2 * x.n;
  cv.non_uniform = 0;
  cv.periodic = 0;
  cv.phy_closed = 0;
  cv.planar = from->planar;
  for (int i = 0; i < x.n; ++i) {
    // Rational poles are stored multiplied by their weights: the
    // homogeneous poles as they are.
    for (int c = 0; c < 3; ++c) rec->poles[i][c] = from->rational ? x.h[i][c] : x.p[i][c];
    rec->weights[i] = x.h[i][3];
    rec->knots[i] = x.t0;
    rec->knots[x.n + i] = x.t1;
  }
}

// The crossings of two spans that coincide between their two contacts (end
// parameters end1 on curve1, end2 on curve2) away from that stretch (a span
// may coincide with the other near its end and cross it again elsewhere):
// those of the parts of the two spans beyond the stretch, by the general
// method, less points within dist_tol of the contacts. A contact names an
// end of one span at least (by that end's own parameter), so at each end of
// the stretch one span at most runs on beyond it: parts of the two spans
// that may meet lie at the two ends of the stretch, and only such parts
// whose pole hulls come within dist_tol of each other are searched (along a
// fold, or where spans of a curve are laid along each other, none are). A
// crossing of a part beyond the stretch with the stretch itself is a loop
// of the span that part belongs to, which that span's own search finds.
// False with the code set when a search fails.
bool crossings_beside_overlap(TRVbsp_curve *curve1, TRVbsp_curve *curve2, const double *end1, const double *end2,
                              splinekit::BesideOverlap *beside, BSrc *rc) {
  splinekit::BezierPiece whole[2], beyond1[2], beyond2[2];
  if (!splinekit::load_bezier(curve1, &whole[0]) || !splinekit::load_bezier(curve2, &whole[1])) return true;
  const int num1 = beyond_stretch(whole[0], end1, beyond1);
  const int num2 = beyond_stretch(whole[1], end2, beyond2);
  double contact[2][2][3];
  bool have_contacts = false;
  for (int i = 0; i < num1; ++i)
    for (int j = 0; j < num2; ++j) {
      if (splinekit::hulls_apart(beyond1[i], beyond2[j], splinekit::dist_tol())) continue;
      if (!have_contacts) {
        for (int e = 0; e < 2; ++e) {
          splinekit::curve_point(curve1, end1[e], contact[e][0], rc);
          if (*rc == 0) splinekit::curve_point(curve2, end2[e], contact[e][1], rc);
          if (*rc != 0) return false;
        }
        have_contacts = true;
      }
      splinekit::BSbezier_info part1, part2;
      piece_record(beyond1[i], curve1, &part1);
      piece_record(beyond2[j], curve2, &part2);
      TRVpoint pts[BS_SPAN_PAIR_POINTS];
      double p1[BS_SPAN_PAIR_POINTS], p2[BS_SPAN_PAIR_POINTS];
      int n = 0;
      TRVshort tangent = 0;
      splinekit::xbzs4(&part1.curve, &part2.curve, &n, pts, p1, p2, &tangent, false, true, true, rc);
      if (*rc != 0) return false;
      for (int k = 0; k < n; ++k) {
        bool known = false;
        for (int e = 0; e < 2 && !known; ++e)
          for (int c = 0; c < 2 && !known; ++c)
            known = splinekit::dist3_sq(pts[k], contact[e][c]) < splinekit::dist_sqtol();
        for (int q = 0; q < beside->n && !known; ++q)
          known = splinekit::dist3_sq(pts[k], beside->pts[q]) < splinekit::dist_sqtol();
        if (known || beside->n == BS_SPAN_PAIR_POINTS) continue;
        splinekit::copy3(pts[k], beside->pts[beside->n]);
        beside->par1[beside->n] = p1[k];
        beside->par2[beside->n] = p2[k];
        ++beside->n;
      }
    }
  return true;
}

}  // namespace

bool splinekit::runs_one_way(const TRVbsp_curve *cv, const double *d) {
  const double len = splinekit::norm3(d);
  if (!(len > 0.0)) return false;
  const double back = splinekit::dist_tol() * len;
  double p[3], q[3];
  splinekit::cartesian_pole(cv, 0, p);
  splinekit::cartesian_pole(cv, cv->num_poles - 1, q);
  const double sign = splinekit::dot3(q, d) < splinekit::dot3(p, d) ? -1.0 : 1.0;
  double last = sign * splinekit::dot3(p, d);
  for (long i = 1; i < cv->num_poles; ++i) {
    splinekit::cartesian_pole(cv, i, q);
    const double s = sign * splinekit::dot3(q, d);
    if (s < last - back) return false;
    last = std::max(last, s);
  }
  return true;
}

namespace {

void bzbz_at(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int *numint, TRVpoint *int_pts, double *par1,
             double *par2, TRVboolean *overlap, bool one_curve, splinekit::BesideOverlap *beside, BSrc *rc);

}  // namespace

// A span whose knot range is so short beside its knot values that one
// rounding step of the parameter there moves its point by more than a
// thousandth of dist_tol (its pole polygon's length times the relative
// step, against the range): the searches in parameter (Newton steps, the
// merge of candidates, the end contacts) cannot place a point on it as on
// the same span nearer 0. Such a span is searched on a copy of its knots
// moved by its start, exactly (two knots of one short range differ by a
// representable amount), and the parameters found are moved back.
double splinekit::knot_shift(const TRVbsp_curve *cv) {
  const double t0 = splinekit::range_start(cv), t1 = splinekit::range_end(cv);
  const double top = std::max(std::fabs(t0), std::fabs(t1));
  if (!(t1 > t0) || !(top > 0.0)) return 0.0;
  double len = 0.0, p[3], q[3];
  splinekit::cartesian_pole(cv, 0, p);
  for (long i = 1; i < cv->num_poles; ++i) {
    splinekit::cartesian_pole(cv, i, q);
    len += std::sqrt(splinekit::dist3_sq(p, q));
    splinekit::copy3(q, p);
  }
  const double step = top * std::numeric_limits<double>::epsilon();
  return len * step > 1e-3 * splinekit::dist_tol() * (t1 - t0) ? t0 : 0.0;
}

void splinekit::bzbz_int(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int *numint, TRVpoint *int_pts, double *par1,
                         double *par2, TRVboolean *overlap, bool one_curve, splinekit::BesideOverlap *beside,
                         BSrc *rc) {
  // Only records that fit a span are looked at; the search refuses others.
  auto fits = [](const TRVbsp_curve *cv) {
    return cv->knots && cv->poles && cv->order >= 1 && cv->order <= cv->num_poles &&
           cv->num_poles <= BS_MAX_SPAN_ORDER && cv->num_knots == cv->num_poles + cv->order &&
           (!cv->rational || cv->weights);
  };
  const double s1 = fits(curve1) ? splinekit::knot_shift(curve1) : 0.0;
  const double s2 = fits(curve2) ? splinekit::knot_shift(curve2) : 0.0;
  if (s1 == 0.0 && s2 == 0.0) {
    bzbz_at(curve1, curve2, numint, int_pts, par1, par2, overlap, one_curve, beside, rc);
    return;
  }
  // The records with moved knots (the poles and weights are shared).
  double k1[2 * BS_MAX_SPAN_ORDER], k2[2 * BS_MAX_SPAN_ORDER];
  TRVbsp_curve c1 = *curve1, c2 = *curve2;
  for (long i = 0; i < curve1->num_knots; ++i) k1[i] = curve1->knots[i] - s1;
  for (long i = 0; i < curve2->num_knots; ++i) k2[i] = curve2->knots[i] - s2;
  c1.knots = k1;
  c2.knots = k2;
  bzbz_at(&c1, &c2, numint, int_pts, par1, par2, overlap, one_curve, beside, rc);
  curve1->weights = c1.weights;
  curve2->weights = c2.weights;
  auto back = [](double u, double s, const TRVbsp_curve *cv) {
    return std::clamp(u + s, splinekit::range_start(cv), splinekit::range_end(cv));
  };
  for (int i = 0; i < *numint; ++i) {
    par1[i] = back(par1[i], s1, curve1);
    par2[i] = back(par2[i], s2, curve2);
  }
  for (int i = 0; beside && i < beside->n; ++i) {
    beside->par1[i] = back(beside->par1[i], s1, curve1);
    beside->par2[i] = back(beside->par2[i], s2, curve2);
  }
}

namespace {

void bzbz_at(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int *numint, TRVpoint *int_pts, double *par1,
             double *par2, TRVboolean *overlap, bool one_curve, splinekit::BesideOverlap *beside, BSrc *rc) {
  RcScope status(rc, "BSbzbz_int");
  if (beside) beside->n = 0;
  *numint = 0;
  *overlap = FALSE;
  if (curve1->order > BS_MAX_SPAN_ORDER || curve2->order > BS_MAX_SPAN_ORDER ||
      curve1->num_poles > BS_MAX_SPAN_ORDER || curve2->num_poles > BS_MAX_SPAN_ORDER) {
    status.fail(BSOUTOFDESN);
    return;
  }
  splinekit::null_weights(curve1);
  splinekit::null_weights(curve2);
  TRVpoint end_pts[4];
  double end1[4], end2[4];
  int end_num = 0;
  if (!BSendpoint(status.ptr(), curve1, curve2, &end_num, end_pts, end1, end2)) return;
  auto put_contacts = [&] {
    for (int i = 0; i < end_num; ++i) {
      splinekit::copy3(end_pts[i], int_pts[i]);
      par1[i] = end1[i];
      par2[i] = end2[i];
    }
    *numint = end_num;
  };
  if (end_num == 2) {
    bool coincide = false;
    int c1 = 0, c2 = 0;
    double dir1[3], dir2[3];
    BSptlnplan(static_cast<int>(curve1->num_poles), curve1->rational, curve1->poles, curve1->weights, &c1, dir1,
               status.ptr());
    if (status.failed()) return;
    BSptlnplan(static_cast<int>(curve2->num_poles), curve2->rational, curve2->poles, curve2->weights, &c2, dir2,
               status.ptr());
    if (status.failed()) return;
    double along[3];
    splinekit::sub3(end_pts[1], end_pts[0], along);
    if (c1 == 2 && c2 == 2) {
      // Straight spans on one line (not two lines that cross, whose pieces
      // between two contacts beside the crossing are shorter than the
      // tolerance reaches), one of which turns back within itself: they
      // coincide where their pieces between the contacts lie within the
      // overlap tolerance of each other all along.
      coincide = on_one_line(curve1, dir1, curve2, dir2) &&
                 ((splinekit::runs_one_way(curve1, along) && splinekit::runs_one_way(curve2, along)) ||
                  splinekit::pieces_coincide(curve1, curve2, end1, end2, status.ptr()));
      if (status.failed()) return;
    } else {
      TRVboolean ov = FALSE;
      BSbzoverlap(curve1, curve2, end1, end2, &ov, status.ptr());
      if (status.failed()) return;
      coincide = ov != 0;
      if (coincide && (c1 == 2) != (c2 == 2)) {
        coincide = c1 == 2 ? trim_at_fold(curve1, dir1, curve2, end1, end2, end_pts, status.ptr())
                           : trim_at_fold(curve2, dir2, curve1, end2, end1, end_pts, status.ptr());
        if (status.failed()) return;
      } else if (coincide && c1 != 2 && c2 != 2) {
        // Neither span is straight (poles off their chord by more than
        // dist_tol), yet one may still lie along the line of the contacts
        // and the other fold back within itself past the first one's end:
        // the one that runs one way along that line stands for the
        // straight span.
        const bool one1 = splinekit::runs_one_way(curve1, along), one2 = splinekit::runs_one_way(curve2, along);
        if (one1 != one2) {
          coincide = one1 ? trim_at_fold(curve1, along, curve2, end1, end2, end_pts, status.ptr())
                          : trim_at_fold(curve2, along, curve1, end2, end1, end_pts, status.ptr());
          if (status.failed()) return;
        }
      }
    }
    if (coincide) {
      put_contacts();
      *overlap = TRUE;
      if (beside) crossings_beside_overlap(curve1, curve2, end1, end2, beside, status.ptr());
      return;
    }
  }
  // Two spans joined end to end (neighbouring spans of one curve) that are
  // shown to meet nowhere else have their join as the one contact.
  if (end_num == 1 && (splinekit::meet_only_at_join(curve1, curve2) || splinekit::meet_only_at_join(curve2, curve1))) {
    put_contacts();
    return;
  }
  Shape s1, s2;
  if (!classify(curve1, &s1, status.ptr()) || !classify(curve2, &s2, status.ptr())) return;
  // A span that has shrunk to a point meets the other only at its contacts.
  if (s1.type == kPointSpan || s2.type == kPointSpan) {
    put_contacts();
    return;
  }
  TRVpoint ipts[BS_SPAN_PAIR_POINTS];
  double ip1[BS_SPAN_PAIR_POINTS], ip2[BS_SPAN_PAIR_POINTS];
  int int_num = 0;
  TRVshort tangent = 0;
  const int sum = s1.type + s2.type;
  if (sum == 0 || sum == 1) {
    TRVshort num = 0;
    if (sum == 0) {
      BSxbzarcarc(curve1, s1.center, s1.rad, curve2, s2.center, s2.rad, &num, ipts, ip1, ip2, status.ptr());
    } else if (s1.type == kStraightSpan) {
      BSxbzlnarc(curve1, curve2, s2.center, s2.rad, &num, ipts, ip1, ip2, status.ptr());
    } else {
      BSxbzlnarc(curve2, curve1, s1.center, s1.rad, &num, ipts, ip2, ip1, status.ptr());
    }
    if (status.failed()) return;
    int_num = num;
    if (int_num > 0) end_num = 0;  // the closed form holds the contacts too
  } else {
    splinekit::xbzs4(curve1, curve2, &int_num, ipts, ip1, ip2, &tangent, true, one_curve, one_curve, status.ptr());
    if (status.failed()) return;
  }
  if (end_num + int_num == 0) return;
  if (tangent && end_num > 0 && int_num > 0 &&
      !drop_end_touches(curve1, curve2, end_num, end_pts, end1, end2, &int_num, ipts, ip1, ip2, one_curve,
                        status.ptr()))
    return;
  if (end_num > 0 && int_num > 0 &&
      !crossings_at_contacts(curve1, curve2, &end_num, end_pts, end1, end2, &int_num, ipts, ip1, ip2, status.ptr()))
    return;
  TRVpoint out[BS_SPAN_PAIR_POINTS + 4];
  double o1[BS_SPAN_PAIR_POINTS + 4], o2[BS_SPAN_PAIR_POINTS + 4];
  int out_num = 0;
  BScvcv_comb(end_num, int_num, FALSE, end_pts, ipts, end1, end2, ip1, ip2, &out_num, out, o1, o2, status.ptr());
  if (status.failed()) return;
  const int kept = std::min(out_num, BS_SPAN_PAIR_POINTS);
  for (int i = 0; i < kept; ++i) {
    splinekit::copy3(out[i], int_pts[i]);
    par1[i] = o1[i];
    par2[i] = o2[i];
  }
  *numint = kept;
  if (out_num > kept) status.fail(BSCAPACITY);
}

}  // namespace

extern "C" void BSbzbz_int(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int *numint, TRVpoint *int_pts,
                           double *par1, double *par2, TRVboolean *overlap, BSrc *rc) {
  splinekit::bzbz_int(curve1, curve2, numint, int_pts, par1, par2, overlap, false, nullptr, rc);
}
