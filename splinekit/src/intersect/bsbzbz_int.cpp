// Intersection of two Bezier spans: contacts at their ends, the decision
// whether the spans coincide between two contacts (an overlap), and the
// interior crossings in closed form for circular arcs and straight spans,
// by node polylines and Newton iteration otherwise, merged with the
// contacts.
#include <algorithm>

#include "splinekit/internal/intersect.h"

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

// Where the spans touch, the interior points within the reach of a tangent
// contact (1000 dist_tol) of an end contact are that contact found again and
// go, as the merge would drop them; but a point from which the spans part by
// more than dist_tol before they reach the contact (a loop of the curve
// closes between the two: a crossing of two branches beside the junction)
// is a crossing of its own and stays. The merge then drops only what lies
// within dist_tol of a contact. False with the code set when a measurement
// fails.
bool drop_end_touches(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int end_num, const TRVpoint *end_pts,
                      const double *end1, const double *end2, int *int_num, TRVpoint *ipts, double *ip1, double *ip2,
                      BSrc *rc) {
  const double reach_sq = 1.0e6 * splinekit::dist_sqtol();
  int kept = 0;
  for (int i = 0; i < *int_num; ++i) {
    bool drop = false;
    for (int e = 0; e < end_num && !drop; ++e) {
      if (!(splinekit::dist3_sq(ipts[i], end_pts[e]) < reach_sq)) continue;
      drop = !splinekit::stretches_part(curve1, ip1[i], end1[e], curve2, ip2[i], end2[e], rc);
      if (*rc != 0) return false;
    }
    if (drop) continue;
    if (kept != i) {
      splinekit::copy3(ipts[i], ipts[kept]);
      ip1[kept] = ip1[i];
      ip2[kept] = ip2[i];
    }
    ++kept;
  }
  *int_num = kept;
  return true;
}

// Whether a straight span runs one way along d (no pole steps back along d
// by more than dist_tol): then it covers the stretch of the line between
// any two of its points once. A straight span cut elsewhere than at its
// reversal turns back within itself and does not.
bool runs_one_way(const TRVbsp_curve *cv, const double *d) {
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

}  // namespace

extern "C" void BSbzbz_int(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int *numint, TRVpoint *int_pts,
                           double *par1, double *par2, TRVboolean *overlap, BSrc *rc) {
  RcScope status(rc, "BSbzbz_int");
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
    double nvec[3];
    BSptlnplan(static_cast<int>(curve1->num_poles), curve1->rational, curve1->poles, curve1->weights, &c1, nvec,
               status.ptr());
    if (status.failed()) return;
    BSptlnplan(static_cast<int>(curve2->num_poles), curve2->rational, curve2->poles, curve2->weights, &c2, nvec,
               status.ptr());
    if (status.failed()) return;
    double along[3];
    splinekit::sub3(end_pts[1], end_pts[0], along);
    if (c1 == 2 && c2 == 2) {
      // Straight spans, one of which turns back within itself: they
      // coincide where their pieces between the contacts lie within the
      // overlap tolerance of each other all along.
      coincide = (runs_one_way(curve1, along) && runs_one_way(curve2, along)) ||
                 splinekit::pieces_coincide(curve1, curve2, end1, end2, status.ptr());
      if (status.failed()) return;
    } else {
      TRVboolean ov = FALSE;
      BSbzoverlap(curve1, curve2, end1, end2, &ov, status.ptr());
      if (status.failed()) return;
      coincide = ov != 0;
    }
    if (coincide) {
      put_contacts();
      *overlap = TRUE;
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
    BSxbzs4(curve1, curve2, &int_num, ipts, ip1, ip2, &tangent, status.ptr());
    if (status.failed()) return;
  }
  if (end_num + int_num == 0) return;
  if (tangent && end_num > 0 && int_num > 0 && !drop_end_touches(curve1, curve2, end_num, end_pts, end1, end2, &int_num,
                                                                  ipts, ip1, ip2, status.ptr()))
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
