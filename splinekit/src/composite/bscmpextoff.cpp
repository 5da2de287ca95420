// Join of two offset pieces at a corner where they leave a gap: the end of
// the first and the start of the second extended until they meet, or, when
// they do not meet or a rounded corner is asked for, the corner piece of
// BSofk3arc put between them.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/composite.h"

using namespace splinekit;
using namespace splinekit::cmp;
using splinekit::off::OwnedCurve;

namespace {

// Unweighted height of pole i.
double extoff_height(const TRVbsp_curve *cv, TRVlong i) {
  const double w = cv->rational ? cv->weights[i] : 1.0;
  return cv->poles[3 * i + 2] / w;
}

// Pole i put at unweighted height z (times its weight when rational).
void extoff_set_height(TRVbsp_curve *cv, TRVlong i, double z) {
  cv->poles[3 * i + 2] = z * (cv->rational ? cv->weights[i] : 1.0);
}

// The two pieces of cv at parameter `at`, in records with room for any
// piece of cv; a piece may have no poles when `at` is an end of cv.
bool extoff_split(TRVbsp_curve *cv, double at, OwnedCurve *left, OwnedCurve *right, BSrc *rc) {
  const TRVlong room = cv->num_poles + cv->order;
  if (!left->alloc(cv->order, room, cv->rational, rc) ||
      !right->alloc(cv->order, room, cv->rational, rc))
    return false;
  const TRVboolean planar = 0;
  if (!BScvsplit(rc, cv, &at, left->cv, right->cv, &planar)) return false;
  // Both pieces are open arcs of an open curve.
  left->cv->phy_closed = right->cv->phy_closed = 0;
  return true;
}

// a followed by b in a new record; either alone when the other has no poles.
bool extoff_join(const TRVbsp_curve *a, const TRVbsp_curve *b, TRVshort order, OwnedCurve *out,
                 BSrc *rc) {
  if (a->num_poles == 0) return off::copy_new(b, out, rc);
  if (b->num_poles == 0) return off::copy_new(a, out, rc);
  if (!out->alloc(order, a->num_poles + b->num_poles - 1, a->rational || b->rational, rc))
    return false;
  BScomb2cvs(a, b, out->cv, rc);
  return *rc == 0;
}

// The unweighted heights of cv's poles.
bool extoff_note_heights(const TRVbsp_curve *cv, ScratchArray<double, 100> &z, BSrc *rc) {
  if (!z.ok()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  for (TRVlong i = 0; i < cv->num_poles; ++i) z[i] = extoff_height(cv, i);
  return true;
}

// An extension record that cut `copy` back at `at`: its poles get the
// heights of the part of `copy` it keeps (the left piece when keep_left),
// and a copy of it is the result.
bool extoff_cut_back(TRVbsp_curve *copy, double at, bool keep_left, TRVbsp_curve *ext,
                     OwnedCurve *out, BSrc *rc) {
  OwnedCurve left, right;
  if (!extoff_split(copy, at, &left, &right, rc)) return false;
  const TRVbsp_curve *kept = keep_left ? left.cv : right.cv;
  const TRVbsp_curve *src = kept->num_poles > 0 ? kept : copy;
  for (TRVlong i = 0; i < ext->num_poles; ++i)
    extoff_set_height(ext, i, extoff_height(src, std::min(i, src->num_poles - 1)));
  return off::copy_new(ext, out, rc);
}

// The result at the end of the first piece `copy` (heights z) from its
// extension record `ext`: lengthened, the record split at the old end, the
// kept part at the old heights and the added part at the height of the old
// end; cut back, the record with the heights of the part of `copy` it keeps.
bool extoff_end_result(TRVbsp_curve *copy, ScratchArray<double, 100> &z, TRVbsp_curve *ext,
                       OwnedCurve *out, BSrc *rc) {
  const TRVlong n = copy->num_poles;
  const double E = off::hi_knot(ext), T = off::hi_knot(copy);
  if (E > T) {
    OwnedCurve kept, added;
    if (!extoff_split(ext, T, &kept, &added, rc)) return false;
    for (TRVlong i = 0; i < kept.cv->num_poles; ++i)
      extoff_set_height(kept.cv, i, z[std::min(i, n - 1)]);
    for (TRVlong i = 0; i < added.cv->num_poles; ++i) extoff_set_height(added.cv, i, z[n - 1]);
    return extoff_join(kept.cv, added.cv, added.cv->order, out, rc);
  }
  return extoff_cut_back(copy, E, true, ext, out, rc);
}

// The result at the start of the second piece, built the same way: the added
// part before the kept part, at the height of the old start.
bool extoff_start_result(TRVbsp_curve *copy, ScratchArray<double, 100> &z, TRVbsp_curve *ext,
                         OwnedCurve *out, BSrc *rc) {
  const TRVlong n = copy->num_poles;
  const double S = off::lo_knot(ext), U = off::lo_knot(copy);
  if (S < U) {
    OwnedCurve added, kept;
    if (!extoff_split(ext, U, &added, &kept, rc)) return false;
    for (TRVlong i = 0; i < added.cv->num_poles; ++i) extoff_set_height(added.cv, i, z[0]);
    for (TRVlong i = 0; i < kept.cv->num_poles; ++i)
      extoff_set_height(kept.cv, i, z[std::min(i, n - 1)]);
    return extoff_join(added.cv, kept.cv, added.cv->order, out, rc);
  }
  return extoff_cut_back(copy, S, false, ext, out, rc);
}

// Every unweighted pole height within 1e-10 of the first's.
bool extoff_flat(const TRVbsp_curve *cv) {
  const double z0 = extoff_height(cv, 0);
  for (TRVlong i = 1; i < cv->num_poles; ++i)
    if (std::fabs(extoff_height(cv, i) - z0) > 1e-10) return false;
  return true;
}

// Knots 0..1 and, for a flat lengthened line, the 2-pole line again.
bool extoff_finish(const TRVbsp_curve *orig, TRVbsp_curve *res, BSrc *rc) {
  if (!BSnorkts(rc, &res->order, &res->num_poles, res->knots)) return false;
  if (extoff_flat(res)) off::collapse_lengthened_line(orig, res);
  return true;
}

// Points of a stretch that a meeting would cut off that are checked for
// offset the meeting loses (the middle among them), and segments of the
// polygon a continuation is followed by.
constexpr int kCutOffChecks = 16;
constexpr int kContinuationSegments = 16;

// Whether the ray from `from` through p runs into the segment [e, x] at p or
// beyond it, seen along z.
bool ray_meets_beyond(const double *from, const double *p, const double *e, const double *x) {
  const double r[2] = {p[0] - from[0], p[1] - from[1]}, s[2] = {x[0] - e[0], x[1] - e[1]};
  const double den = r[0] * s[1] - r[1] * s[0];
  if (den == 0.0) return false;
  const double w[2] = {e[0] - from[0], e[1] - from[1]};
  const double t = (w[0] * s[1] - w[1] * s[0]) / den, u = (w[0] * r[1] - w[1] * r[0]) / den;
  return t >= 1.0 && u >= 0.0 && u <= 1.0;
}

// Whether piece c over [a, b] (a stretch a meeting would cut off; c the
// offset of the input curve own at the distance own_d) holds offset that
// the meeting loses, beyond the band of the other input curve in (farther
// than reach from it, in x and y): its middle lies beyond that band (the
// mark of a continuation that missed c's end about the corner and crossed
// c far off), or another of kCutOffChecks - 1 evenly spaced points of it
// does that keeps own_d (within the slack) from own and that the other
// piece's continuation (ext over [lo, hi]) does not cover seen from the
// corner. Such a point is offset and no overlap of two offsets, and the
// pieces do not meet there. A point of a swallowtail of c lies nearer own
// than own_d and is no offset; a point the continuation covers lies in the
// corner it fills. The middle is not enough to look at: about a hook whose
// offset runs through a swallowtail, the middle can lie in the swallowtail,
// within the other curve's band, while the stretch runs on to offset
// beyond it.
bool extoff_cut_loses_offset(const TRVbsp_curve *c, double a, double b, TRVbsp_curve *in, double reach,
                             TRVbsp_curve *own, double own_d, const double *corner, const TRVbsp_curve *ext,
                             double lo, double hi, bool *loses, BSrc *rc) {
  *loses = false;
  if (!(b > a)) return true;
  double cont[kContinuationSegments + 1][3];
  for (int k = 0; k <= kContinuationSegments; ++k)
    if (!off::eval0(ext, lo + (hi - lo) * k / kContinuationSegments, cont[k], rc)) return false;
  auto covered = [&](const double *p) {
    for (int k = 0; k < kContinuationSegments; ++k)
      if (ray_meets_beyond(corner, p, cont[k], cont[k + 1])) return true;
    return false;
  };
  off::FlatZ flat(in), flat_own(own);
  if (!flat.flatten() || !flat_own.flatten()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  const double keep = own_d - off::distance_slack();
  for (int q = 1; q < kCutOffChecks && !*loses; ++q) {
    double p[3], foot[3], t = 0.0, dist = 0.0;
    const bool middle = 2 * q == kCutOffChecks;
    if (!off::eval0(c, middle ? 0.5 * (a + b) : a + (b - a) * q / kCutOffChecks, p, rc)) return false;
    p[2] = 0.0;
    BSmdstptcv(in, p, &t, foot, &dist, rc);
    if (*rc != 0) return false;
    if (!(dist > reach)) continue;
    if (middle) {
      *loses = true;
      break;
    }
    if (covered(p)) continue;
    BSmdstptcv(own, p, &t, foot, &dist, rc);
    if (*rc != 0) return false;
    *loses = dist >= keep;
  }
  return true;
}

// Whether piece c over [a, b] (a stretch a meeting would cut off) lies
// farther than reach from the input curve in, in x and y, at one of `n`
// points spaced evenly inside it: outside that curve's band, where it is
// offset and no overlap of two offsets.
bool extoff_outside_band(const TRVbsp_curve *c, double a, double b, TRVbsp_curve *in, double reach, int n,
                         bool *outside, BSrc *rc) {
  *outside = false;
  if (!(b > a)) return true;
  off::FlatZ flat(in);
  if (!flat.flatten()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  for (int i = 1; i <= n && !*outside; ++i) {
    double p[3], foot[3], t = 0.0, dist = 0.0;
    if (!off::eval0(c, a + (b - a) * i / (n + 1), p, rc)) return false;
    p[2] = 0.0;
    BSmdstptcv(in, p, &t, foot, &dist, rc);
    if (*rc != 0) return false;
    *outside = dist > reach;
  }
  return true;
}

// Points looked at on each stretch that a crossing of both pieces away from
// the corner would cut off.
constexpr int kCutBackChecks = 32;

// Clears the deferred-cut flag on every return.
struct ExtoffClearPending {
  TRVshort *flag;
  ~ExtoffClearPending() {
    if (flag) *flag = 0;
  }
};

}  // namespace

namespace splinekit::cmp {

bool extend_ends_to_meet(TRVbsp_curve *c1, TRVbsp_curve *c2, TRVbsp_curve *in1, TRVbsp_curve *in2,
                         const double *corner, double d1, double d2, OwnedCurve *out1,
                         OwnedCurve *out2, bool *met, BSrc *rc) {
  *met = false;
  ScratchArray<double, 100> z1(c1->num_poles), z2(c2->num_poles);
  if (!extoff_note_heights(c1, z1, rc) || !extoff_note_heights(c2, z2, rc)) return false;
  OwnedCurve x1, x2;
  if (!extension_record(c1, -2, &x1, rc) || !extension_record(c2, -2, &x2, rc)) return false;
  BSrc own = 0;
  {
    // The extensions meet in the plane z = 0; the heights come back on
    // every path.
    off::FlatZ f1(c1), f2(c2);
    if (!f1.flatten() || !f2.flatten()) {
      *rc = BSNOSTKMEMORY;
      return false;
    }
    const int sides[2] = {1, 0};
    BSpolyxcvcv(c1, c2, sides, x1.cv, x2.cv, &own);
  }
  if (own == BSPARALLEL) return true;
  if (own != 0) {
    *rc = own;
    return false;
  }
  // Both ends cut back to a point nearer the corner than either distance:
  // the pieces themselves cross there, inside the swallowtails about the
  // corner, and do not meet as offsets.
  const bool cut_back = !(off::hi_knot(x1.cv) > off::hi_knot(c1)) &&
                        !(off::lo_knot(x2.cv) < off::lo_knot(c2));
  double x[3];
  end_point(x1.cv, x);
  if (cut_back &&
      std::hypot(x[0] - corner[0], x[1] - corner[1]) < std::min(d1, d2) - off::distance_slack())
    return true;
  const double reach = std::max(d1, d2) + off::distance_slack();
  if (cut_back && std::fabs(d1 - d2) <= BSparameters[BSTOLDIST]) {
    // Both pieces cut back to a crossing away from the corner: the part of
    // each past it lies in the other curve's band where the two overlap
    // about the corner. Where some of it lies outside that band (the chain
    // crosses itself before a joint turning back on itself, and the pieces
    // cross beyond that crossing, not about the corner), it is offset, and
    // the crossing is no meeting of the two at this corner.
    bool outside = false;
    if (!extoff_outside_band(c1, off::hi_knot(x1.cv), off::hi_knot(c1), in2, reach, kCutBackChecks, &outside,
                             rc))
      return false;
    if (!outside && !extoff_outside_band(c2, off::lo_knot(c2), off::lo_knot(x2.cv), in1, reach, kCutBackChecks,
                                         &outside, rc))
      return false;
    if (outside) return true;
  }
  // One piece cut back and the other extended: the extension (an arc's
  // continued circle, or a spline's end span continued, which reaches no
  // farther than that span is long) may have missed the cut piece's end
  // about the corner and run on to cross that piece elsewhere. What the cut
  // takes off then holds offset beyond the other curve's band that the
  // extension does not cover: the pieces do not meet at this corner.
  // Offsets at different distances keep their own joins about the corner
  // (the arc of the larger distance).
  const bool cut_first = !(off::hi_knot(x1.cv) > off::hi_knot(c1));
  const bool cut_second = !(off::lo_knot(x2.cv) < off::lo_knot(c2));
  if (cut_first != cut_second && std::fabs(d1 - d2) <= BSparameters[BSTOLDIST]) {
    bool loses = false;
    const bool ok =
        cut_first ? extoff_cut_loses_offset(c1, off::hi_knot(x1.cv), off::hi_knot(c1), in2, reach, in1, d1, corner,
                                            x2.cv, off::lo_knot(x2.cv), off::lo_knot(c2), &loses, rc)
                  : extoff_cut_loses_offset(c2, off::lo_knot(c2), off::lo_knot(x2.cv), in1, reach, in2, d2, corner,
                                            x1.cv, off::hi_knot(c1), off::hi_knot(x1.cv), &loses, rc);
    if (!ok) return false;
    if (loses) return true;
  }
  OwnedCurve r1, r2;
  if (!extoff_end_result(c1, z1, x1.cv, &r1, rc) || !extoff_start_result(c2, z2, x2.cv, &r2, rc))
    return false;
  if (!extoff_finish(c1, r1.cv, rc) || !extoff_finish(c2, r2.cv, rc)) return false;
  out1->reset();
  out2->reset();
  out1->cv = r1.take();
  out2->cv = r2.take();
  *met = true;
  return true;
}

}  // namespace splinekit::cmp

extern "C" void BScmpextoff(TRVbsp_curve *incv1, TRVbsp_curve *incv2, TRVbsp_curve *offcv1,
                            TRVbsp_curve *offcv2, TRVshort fillet, double d1, double d2,
                            double *nor_vec, int sign, int cv_index, TRVshort *after_int,
                            double *ret_pt, int *tab_inx, int *off_table, double *noff_dist,
                            TRVbsp_curve **outcv1, TRVbsp_curve **outcv2, TRVbsp_curve **outcv3,
                            BSrc *rc) {
  RcScope status(rc, "BScmpextoff");
  ExtoffClearPending clear{after_int};
  if (!incv1 || !incv2 || !offcv1 || !offcv2 || !nor_vec || !after_int || !ret_pt || !tab_inx ||
      !off_table || !noff_dist || !outcv1 || !outcv2 || !outcv3) {
    status.fail(BSNULL);
    return;
  }
  if (!off::usable_curve(offcv1) || !off::usable_curve(offcv2)) {
    status.fail(BSINARG);
    return;
  }
  OwnedCurve c1, c2, e1, e2, arc;
  if (!copy_new(offcv1, &c1, status.ptr()) || !copy_new(offcv2, &c2, status.ptr())) return;
  if (*after_int) {
    off::trim1BScmpextoff(c1.cv, ret_pt, status.ptr());
    if (status.failed()) return;
  }
  *after_int = 0;

  bool met = false;
  if (!fillet) {
    double corner[3];
    if (!off::eval0(incv1, off::hi_knot(incv1), corner, status.ptr())) return;
    if (!extend_ends_to_meet(c1.cv, c2.cv, incv1, incv2, corner, d1, d2, &e1, &e2, &met,
                             status.ptr()))
      return;
  }
  if (met) {
    *outcv1 = e1.take();
    *outcv2 = e2.take();
    const int idx[1] = {cv_index};
    const double dist[1] = {d2};
    add_entries(tab_inx, off_table, noff_dist, 1, idx, dist);
  } else {
    // The corner piece; BSofk3arc may move the ends of both copies.
    int code = 0;
    BSofk3arc(incv1, incv2, c1.cv, c2.cv, fillet, d1, d2, nor_vec, sign, &code, &arc.cv,
              status.ptr());
    if (status.failed()) return;
    if (arc.cv) {
      *outcv1 = c1.take();
      *outcv2 = arc.take();
      *outcv3 = c2.take();
      const int idx[2] = {code, cv_index};
      const double dist[2] = {joint_distance(d1, d2), d2};
      add_entries(tab_inx, off_table, noff_dist, 2, idx, dist);
    } else {
      *outcv1 = c1.take();
      *outcv2 = c2.take();
      const int idx[1] = {cv_index};
      const double dist[1] = {d2};
      add_entries(tab_inx, off_table, noff_dist, 1, idx, dist);
    }
  }
  BSrc fr = status.code();
  free_temp(&arc, &fr);
  free_temp(&e1, &fr);
  free_temp(&e2, &fr);
  free_temp(&c1, &fr);
  free_temp(&c2, &fr);
  status.code() = fr;
}
