// Intersection of a curve with an unbounded plane: the isolated crossing
// points and the parameter ranges over which the curve lies in the plane.
// The signed distance to the plane is a scalar spline on the curve's knots
// (for a rational curve its numerator, which has the same zeros); its zeros
// come span by span from BSbzeroes, vanishing spans become segments, and the
// raw zeros are cleaned of duplicates, completed with end points on the
// plane and tested pairwise for in-plane stretches between them.
//
// The caller's arrays are not sized by the call: they have room for
// num_poles entries each (points: 3 num_poles doubles). The work is done in
// scratch arrays; at most num_poles points and segments are written, and a
// result with more (only a degenerate curve with repeated zeros at its knots
// can have them) gives BSCAPACITY with the first num_poles of each written.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

constexpr int kFixed = 100;

// Signed distance of a Cartesian point from the plane (unit normal).
double plane_offset(const double *p, const double *point, const double *normal) {
  return (p[0] - point[0]) * normal[0] + (p[1] - point[1]) * normal[1] + (p[2] - point[2]) * normal[2];
}

}  // namespace

extern "C" TRVboolean BSpl_cv_int(BSrc *rc, TRVbsp_curve *curve, const double *point, double *normal, int *n_int,
                                  double *int_points, double *u, int *n_seg, double *a, double *b) {
  RcScope status(rc, "BSpl_cv_int");
  if (n_int) *n_int = 0;
  if (n_seg) *n_seg = 0;
  if (!curve || !point || !normal || !n_int || !int_points || !u || !n_seg || !a || !b) return status.fail(BSNULL);
  if (!BSnorvec(status.ptr(), normal)) return FALSE;
  splinekit::null_weights(curve);
  const BSrc bad = splinekit::check_curve(curve, BS_MAX_SPAN_ORDER);
  if (bad != BSSUCCESS) return status.fail(bad);

  const int k = curve->order;
  const int np = static_cast<int>(curve->num_poles);
  const int spans = np - k + 1;
  const double *knots = curve->knots;
  const double ts = splinekit::range_start(curve), te = splinekit::range_end(curve);
  const double dist_tol = splinekit::dist_tol();
  const double dist_sq = dist_tol * dist_tol;
  const double knot_tol = splinekit::knot_tolerance(curve, status.ptr());
  if (status.failed()) return FALSE;
  // The zero finder snaps roots to span ends within the parameter tolerance.
  splinekit::ScopedParameter par_tol(BSTOLPARAM, knot_tol);

  // Work lists: raw zeros (at most `degree` per span), vanishing ranges, the
  // kept points with their parameters, and the segments.
  const int raw_room = (k - 1) * spans > np ? (k - 1) * spans : np;
  const int pt_room = raw_room + 2;
  const int seg_room = spans + pt_room / 2 + 1;
  ScratchArray<double, kFixed> coeff(np), zeros(raw_room), pars(pt_room), seg_a(seg_room), seg_b(seg_room);
  ScratchArray<double, 3 * kFixed> pts(3 * static_cast<std::int64_t>(pt_room));
  if (!coeff.ok() || !zeros.ok() || !pars.ok() || !seg_a.ok() || !seg_b.ok() || !pts.ok())
    return status.fail(BSNOSTKMEMORY);

  double first[3], last[3];
  splinekit::first_point(curve, first);
  splinekit::last_point(curve, last);
  bool first_on = std::fabs(plane_offset(first, point, normal)) < dist_tol;
  bool last_on = std::fabs(plane_offset(last, point, normal)) < dist_tol;

  int npts = 0, nsegs = 0;
  auto write_out = [&]() -> TRVboolean {
    const int wp = npts < np ? npts : np, ws = nsegs < np ? nsegs : np;
    for (int i = 0; i < wp; ++i) {
      splinekit::copy3(&pts[3 * i], int_points + 3 * i);
      u[i] = pars[i];
    }
    for (int j = 0; j < ws; ++j) {
      a[j] = seg_a[j];
      b[j] = seg_b[j];
    }
    *n_int = wp;
    *n_seg = ws;
    if (wp < npts || ws < nsegs) return status.fail(BSCAPACITY);
    return TRUE;
  };

  // A straight segment lying in the plane.
  if (np == 2 && first_on && last_on) {
    seg_a[0] = knots[1];
    seg_b[0] = knots[2];
    nsegs = 1;
    return write_out();
  }

  for (int i = 0; i < np; ++i) {
    const double *p = curve->poles + 3 * i;
    const double w = curve->rational ? curve->weights[i] : 1.0;
    coeff[i] = (p[0] - w * point[0]) * normal[0] + (p[1] - w * point[1]) * normal[1] +
               (p[2] - w * point[2]) * normal[2];
  }
  const TRVshort degree = static_cast<TRVshort>(k - 1);
  const int last_index = np - 1;
  int nraw = 0;
  if (!BSbzeroes(status.ptr(), &degree, &spans, coeff.data(), &last_index, knots, &nraw, zeros.data(), &nsegs,
                 seg_a.data(), seg_b.data()))
    return FALSE;
  const int vanishing = nsegs;
  // A zero or a vanishing range at the start of the piece after a break
  // comes back with the knot value, which BScveval takes for the end of the
  // piece before it (off the plane when the curve jumps there): such a
  // parameter gets the name of the side that lies on the plane.
  splinekit::name_break_sides_on_plane(curve, nraw, point, normal, zeros.data());
  splinekit::name_break_sides_on_plane(curve, vanishing, point, normal, seg_a.data());
  splinekit::name_break_sides_on_plane(curve, vanishing, point, normal, seg_b.data());

  auto curve_at = [&](double t, double *out) { splinekit::curve_point(curve, t, out, status.ptr()); return status.ok(); };

  // Raw zeros that are not duplicates; of a cluster the last one stays.
  for (int i = 0; i < nraw; ++i) {
    const double z = zeros[i];
    bool drop = false;
    for (int s = 0; s < vanishing && !drop; ++s)
      drop = std::fabs(z - seg_a[s]) < knot_tol || std::fabs(z - seg_b[s]) < knot_tol;
    if (!drop && i == nraw - 1 && nraw > 1 && curve->phy_closed && std::fabs(zeros[0] - ts) < knot_tol &&
        std::fabs(z - te) < knot_tol)
      drop = true;  // the closing point, found at both ends of the range
    double pz[3];
    bool have_pz = false;
    for (int j = i + 1; j < nraw && !drop; ++j) {
      const double gap = std::fabs(zeros[j] - z);
      if (gap < knot_tol) {
        drop = true;
      } else if (gap < 10.0 * knot_tol) {
        double pj[3];
        if (!have_pz) {
          if (!curve_at(z, pz)) return FALSE;
          have_pz = true;
        }
        if (!curve_at(zeros[j], pj)) return FALSE;
        drop = splinekit::dist3_sq(pz, pj) < dist_sq;
      }
    }
    if (drop) continue;
    if (!have_pz && !curve_at(z, pz)) return FALSE;
    splinekit::copy3(pz, &pts[3 * npts]);
    pars[npts++] = z;
  }

  // End points on the plane that no zero and no segment end accounts for.
  const int kept = npts;
  auto accounted = [&](const double *e, bool *found) {
    *found = false;
    for (int i = 0; i < kept && !*found; ++i) *found = splinekit::dist3_sq(e, &pts[3 * i]) < dist_sq;
    for (int s = 0; s < vanishing && !*found; ++s) {
      double q[3];
      if (!curve_at(seg_a[s], q)) return false;
      if (splinekit::dist3_sq(e, q) < dist_sq) {
        *found = true;
        break;
      }
      if (!curve_at(seg_b[s], q)) return false;
      *found = splinekit::dist3_sq(e, q) < dist_sq;
    }
    return true;
  };
  bool found = false;
  if (first_on) {
    if (!accounted(first, &found)) return FALSE;
    first_on = !found;
  }
  if (last_on) {
    if (!accounted(last, &found)) return FALSE;
    last_on = !found;
  }
  if (first_on) {
    for (int i = npts; i > 0; --i) {
      splinekit::copy3(&pts[3 * (i - 1)], &pts[3 * i]);
      pars[i] = pars[i - 1];
    }
    splinekit::copy3(first, &pts[0]);
    pars[0] = ts;
    ++npts;
  }
  if (last_on) {
    splinekit::copy3(last, &pts[3 * npts]);
    pars[npts++] = te;
  }

  // Whether the curve stays within dist_tol of the plane from t0 to t1: its
  // middle and, on every knot span the stretch covers, points spread over
  // the span (a curve that only passes through the plane at its middle, or
  // touches it there, is no segment).
  auto lies_in_plane = [&](double t0, double t1, bool *in_plane) {
    *in_plane = false;
    double x[3];
    if (!curve_at(0.5 * (t0 + t1), x)) return false;
    if (!(std::fabs(plane_offset(x, point, normal)) < dist_tol)) return true;
    const int samples = 2 * k + 1;
    for (int s = k - 1; s < np; ++s) {
      const double lo = std::fmax(knots[s], t0), hi = std::fmin(knots[s + 1], t1);
      if (!(hi > lo)) continue;
      for (int j = 1; j < samples; ++j) {
        if (!curve_at(lo + (hi - lo) * j / samples, x)) return false;
        if (!(std::fabs(plane_offset(x, point, normal)) < dist_tol)) return true;
      }
    }
    *in_plane = true;
    return true;
  };

  // Neighbouring points (in parameter order) with the curve in the plane
  // between them form a segment.
  if (npts >= 2) {
    ScratchArray<int, kFixed> order(npts);
    ScratchArray<char, kFixed> removed(npts);
    if (!order.ok() || !removed.ok()) return status.fail(BSNOSTKMEMORY);
    if (!BStagsort(status.ptr(), &npts, pars.data(), order.data())) return FALSE;
    for (int i = 0; i < npts; ++i) removed[i] = 0;
    int c = 0;
    while (c + 1 < npts) {
      const int p = order[c], q = order[c + 1];
      bool in_plane = false;
      if (!lies_in_plane(pars[p], pars[q], &in_plane)) return FALSE;
      if (in_plane) {
        seg_a[nsegs] = pars[p];
        seg_b[nsegs] = pars[q];
        ++nsegs;
        removed[p] = removed[q] = 1;
        c += 2;
      } else {
        c += 1;
      }
    }
    int w = 0;
    for (int i = 0; i < npts; ++i) {
      if (removed[i]) continue;
      if (w != i) {
        splinekit::copy3(&pts[3 * i], &pts[3 * w]);
        pars[w] = pars[i];
      }
      ++w;
    }
    npts = w;
  }
  return write_out();
}
