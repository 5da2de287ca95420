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
#include <algorithm>
#include <cmath>
#include <limits>

#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

constexpr int kFixed = 100;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Signed distance of a Cartesian point from the plane (unit normal).
double plane_offset(const double *p, const double *point, const double *normal) {
  return (p[0] - point[0]) * normal[0] + (p[1] - point[1]) * normal[1] + (p[2] - point[2]) * normal[2];
}

// The places next to z where the curve meets the plane, for a zero that
// the zero finder moved onto a span end within the knot tolerance (or that
// a break's naming moved to the other side): the stretch within reach of z
// (the tolerance, in parameter and as a fraction of the longest span
// there) is searched piece by piece between its knots, each piece from its
// own start (a knot is the end of the piece before it as BScveval takes
// it, so the piece after it starts at the next double). visit(t, x, cross)
// gets each change of sign, bisected down to neighbouring doubles (cross
// true), and each piece end within dist_tol of the plane (cross false).
// False when the curve cannot be evaluated.
template <class Visit>
bool meetings_near(const TRVbsp_curve *cv, const double *point, const double *normal, double knot_tol, double z,
                   Visit visit, BSrc *rc) {
  const double tol = splinekit::dist_tol();
  const double ts = splinekit::range_start(cv), te = splinekit::range_end(cv);
  const double *kb = cv->knots + cv->order - 1, *ke = cv->knots + cv->num_poles + 1;
  double reach = 1.0;
  const double *lo = std::lower_bound(kb, ke, z - knot_tol);
  const double *hi = std::upper_bound(lo, ke, z + knot_tol);
  for (const double *q = lo > kb ? lo - 1 : lo; q + 1 < ke && q <= hi; ++q) reach = std::fmax(reach, q[1] - q[0]);
  const double a = std::fmax(ts, z - knot_tol * reach), b = std::fmin(te, z + knot_tol * reach);
  const double up = std::numeric_limits<double>::infinity();
  auto offset_at = [&](double t, double *x, double *f) {
    splinekit::curve_point(cv, t, x, rc);
    *f = plane_offset(x, point, normal);
    return *rc == BSSUCCESS;
  };
  const double *q = std::upper_bound(kb, ke, a);
  for (double s = a; s < b;) {
    const double e = q < ke && *q < b ? *q : b;
    const double l = s > a || std::binary_search(kb, ke, s) ? std::nextafter(s, up) : s;
    if (l <= e) {
      double xl[3], xr[3], fl = 0.0, fr = 0.0;
      if (!offset_at(l, xl, &fl) || !offset_at(e, xr, &fr)) return false;
      if (std::fabs(fl) < tol) visit(l, xl, false);
      if (std::fabs(fr) < tol) visit(e, xr, false);
      if ((fl < 0.0 && fr > 0.0) || (fl > 0.0 && fr < 0.0)) {
        // Regula falsi, the Illinois way (the value kept at the end that
        // stays is halved, so that both ends close in), with a bisection
        // step where the secant leaves the bracket or stalls; down to
        // neighbouring doubles.
        double t0 = l, t1 = e, f0 = fl, f1 = fr, g0 = fl, g1 = fr, x0[3], x1[3], x[3];
        splinekit::copy3(xl, x0);
        splinekit::copy3(xr, x1);
        for (int side = 0, step = 0;; ++step) {
          double m = t0 - g0 * (t1 - t0) / (g1 - g0);
          if (!(m > t0 && m < t1) || step % 8 == 7) m = 0.5 * (t0 + t1);
          if (!(m > t0 && m < t1)) break;
          double fm = 0.0;
          if (!offset_at(m, x, &fm)) return false;
          if (fm != 0.0 && (fm < 0.0) == (f0 < 0.0)) {
            t0 = m;
            f0 = g0 = fm;
            splinekit::copy3(x, x0);
            if (side == 0) g1 *= 0.5;
            side = 0;
          } else {
            t1 = m;
            f1 = g1 = fm;
            splinekit::copy3(x, x1);
            if (fm == 0.0) break;
            if (side == 1) g0 *= 0.5;
            side = 1;
          }
        }
        if (std::fabs(f0) < std::fabs(f1)) {
          if (std::fabs(f0) < tol) visit(t0, x0, true);
        } else if (std::fabs(f1) < tol) {
          visit(t1, x1, true);
        }
      }
    }
    s = e;
    while (q < ke && *q <= s) ++q;
  }
  return true;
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
  // The numerator's coefficients are distances times weights, which the zero
  // finder compares with dist_tol: they are scaled by a power of two (exact)
  // that brings the largest weight into [1, 2), so that the zeros do not
  // depend on the size of the weights.
  if (curve->rational) {
    const int e = splinekit::curves::unit_weight_exponent(curve->weights, np);
    if (e != 0)
      for (int i = 0; i < np; ++i) coeff[i] = std::ldexp(coeff[i], -e);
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
  const bool breaks = nraw > 0 && splinekit::has_breaks(curve);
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
    const bool off_plane = !(std::fabs(plane_offset(pz, point, normal)) < dist_tol);
    if (!off_plane && (!breaks || !splinekit::jumps_near(curve, z))) {
      splinekit::copy3(pz, &pts[3 * npts]);
      pars[npts++] = z;
      continue;
    }
    // A zero moved onto a span end off the plane, or at a break where the
    // curve jumps, where its parameter may name the piece on the other side
    // (whose end may lie on the plane by itself) and where zeros of both
    // pieces come back as one:
    // the places next to it where the curve crosses the plane. The zero
    // stays where its point lies on the plane; one off it becomes the
    // nearest crossing, else the nearest piece end on the plane (a touch),
    // else nothing (the curve jumps across the plane). Crossings within the
    // knot tolerance that lie apart from every point kept are added.
    constexpr int kRoom = 8;
    struct Meeting {
      double t, x[3];
    } cross[kRoom], touch{z, {}};
    int ncross = 0;
    double touch_gap = kInfinity;
    if (!meetings_near(curve, point, normal, knot_tol, z,
                       [&](double t, const double *x, bool crossing) {
                         if (crossing) {
                           if (ncross == kRoom) return;
                           cross[ncross].t = t;
                           splinekit::copy3(x, cross[ncross++].x);
                         } else if (std::fabs(t - z) < touch_gap) {
                           touch_gap = std::fabs(t - z);
                           touch.t = t;
                           splinekit::copy3(x, touch.x);
                         }
                       },
                       status.ptr()))
      return FALSE;
    auto apart = [&](const double *x) {
      for (int j = 0; j < npts; ++j)
        if (splinekit::dist3_sq(x, &pts[3 * j]) < dist_sq) return false;
      return true;
    };
    auto keep = [&](double t, const double *x) {
      splinekit::copy3(x, &pts[3 * npts]);
      pars[npts++] = t;
    };
    double kept_at = z;
    if (!off_plane) {
      keep(z, pz);
    } else {
      const Meeting *m = nullptr;
      for (int c = 0; c < ncross; ++c)
        if (m == nullptr || std::fabs(cross[c].t - z) < std::fabs(m->t - z)) m = &cross[c];
      if (m == nullptr && touch_gap < kInfinity) m = &touch;
      if (m == nullptr || !apart(m->x)) continue;
      keep(m->t, m->x);
      kept_at = m->t;
    }
    // Another crossing beside it, where the curve leaves the plane between
    // them (across a jump): room stays for one point of each zero still to
    // come and the two ends.
    for (int c = 0; c < ncross && npts + (nraw - i - 1) + 2 < pt_room; ++c) {
      if (!(std::fabs(cross[c].t - z) < knot_tol) || !apart(cross[c].x)) continue;
      double mid[3];
      splinekit::curve_point(curve, 0.5 * (kept_at + cross[c].t), mid, status.ptr());
      if (status.failed()) return FALSE;
      if (!(std::fabs(plane_offset(mid, point, normal)) < dist_tol)) keep(cross[c].t, cross[c].x);
    }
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
