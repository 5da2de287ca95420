// A line or segment against a described surface: in closed form for planes,
// spheres, cylinders, cones and tori (lines parallel or perpendicular to
// the axis), otherwise through the curve-surface intersection on the
// B-spline form, with the unbounded line clipped to the surface's box.
#include <cmath>
#include <cstring>

#include "splinekit.h"
#include "splinekit/internal/analytic.h"

using splinekit::RcScope;
using splinekit::ScratchArray;
using splinekit::copy3;
using namespace splinekit::analytic;

namespace {

// Axis-aligned box of poles (divided by their weights when rational).
void bx2BSxtlntcsbx(long num_poles, const double *poles, TRVshort rational, const double *weights,
                    double *min, double *max, BSrc *rc) {
  *rc = 0;
  // The first pole seeds both corners, so min and max need no starting values; with num_poles of
  // zero they stay unset.
  for (long i = 0; i < num_poles; ++i) {
    const double w = rational && weights ? weights[i] : 1.0;
    for (int c = 0; c < 3; ++c) {
      // Rational poles are stored multiplied by their weight: a stored 6 with weight 2 is the
      // coordinate 3.
      const double x = poles[3 * i + c] / w;
      if (i == 0 || x < min[c]) min[c] = x;
      if (i == 0 || x > max[c]) max[c] = x;
    }
  }
}

}  // namespace

extern "C" {

// Builds a finite two-pole curve along the line, long enough to span the box of all given poles.
// The caller supplies exline with room for 6 pole values and 4 knots, since nothing is allocated
// here.
void BSxtlntcsbx(const TRVline *line, int numcvs, TRVbsp_curve **curves, int numsfs,
                 TRVbsp_surface **surfs, TRVbsp_curve *exline, BSrc *rc) {
  RcScope status(rc, "BSxtlntcsbx");
  if (!line || !line->point1 || !line->point2 || !exline || !exline->poles || !exline->knots) {
    status.fail(BSNULL);
    return;
  }
  if (numcvs + numsfs <= 0 || numcvs < 0 || numsfs < 0) {
    status.fail(BSINARG);
    return;
  }
  double mn[3], mx[3];
  // Shared by both loops below, so the first curve or surface starts the box and later ones only
  // widen it.
  bool first = true;
  auto widen = [&](long n, const double *poles, TRVshort rational, const double *weights) {
    double a[3], b[3];
    bx2BSxtlntcsbx(n, poles, rational, weights, a, b, status.ptr());
    for (int c = 0; c < 3; ++c) {
      if (first || a[c] < mn[c]) mn[c] = a[c];
      if (first || b[c] > mx[c]) mx[c] = b[c];
    }
    first = false;
  };
  for (int i = 0; i < numcvs; ++i)
    widen(curves[i]->num_poles, curves[i]->poles, curves[i]->rational, curves[i]->weights);
  for (int i = 0; i < numsfs; ++i)
    widen(surfs[i]->u_num_poles * surfs[i]->v_num_poles, surfs[i]->poles, surfs[i]->rational,
          surfs[i]->weights);
  double c[3], diag[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = 0.5 * (mn[k] + mx[k]);
    diag[k] = mx[k] - mn[k];
  }
  // Taken before BSnorvec scales diag to unit length, because the enlargement below needs both the
  // length and the direction.
  const double half = 0.5 * splinekit::norm3(diag);
  // All poles in one point: the box has no diagonal to enlarge.
  if (!(half > 0.0) || !BSnorvec(status.ptr(), diag)) {
    status.fail(BSDEGENERATE);
    return;
  }
  // Enlarges the box by a tenth about its centre: a side from 0 to 10 becomes -0.5 to 10.5. A side
  // of zero width stays flat.
  for (int k = 0; k < 3; ++k) {
    mn[k] = c[k] - 1.1 * half * diag[k];
    mx[k] = c[k] + 1.1 * half * diag[k];
  }
  // Ten points: the eight box corners projected onto the line, then the two points that define it.
  double pts[30];
  const double ln[6] = {line->point1[0], line->point1[1], line->point1[2],
                        line->point2[0], line->point2[1], line->point2[2]};
  for (int k = 0; k < 8; ++k) {
    // The bits of k pick the low or high side per axis; k = 5 takes high x, low y, high z.
    const double corner[3] = {(k & 1) ? mx[0] : mn[0], (k & 2) ? mx[1] : mn[1], (k & 4) ? mx[2] : mn[2]};
    if (!BSproj0(status.ptr(), corner, ln, pts + 3 * k)) return;
  }
  // With the line's own points in the sort, the result also covers the stretch between them.
  copy3(line->point1, pts + 24);
  copy3(line->point2, pts + 27);
  int subs[10];
  // Only the order along the line matters: subs[0] and subs[9] name the two outermost points.
  BSsortptsln(10, 0, pts, nullptr, subs, status.ptr());
  if (status.failed()) return;
  double *p0 = exline->poles, *p1 = exline->poles + 3;
  copy3(pts + 3 * subs[0], p0);
  copy3(pts + 3 * subs[9], p1);
  double minpt[3], minpar = 0.0, dist = 0.0;
  BSdptseg2(c, p0, p1, minpt, &minpar, &dist, status.ptr());
  if (status.failed()) return;
  double e[3];
  if (!unit_between(status.ptr(), p1, p0, e)) return;
  // Shifts the ends in opposite directions by 100 times the distance from the box centre to the
  // segment, so a distance of 2 moves each by 200. A line through the centre gets no shift.
  for (int k = 0; k < 3; ++k) {
    p0[k] += 100.0 * dist * e[k];
    p1[k] -= 100.0 * dist * e[k];
  }
  double d01[3], dl[3];
  splinekit::sub3(p0, p1, d01);
  splinekit::sub3(line->point1, line->point2, dl);
  // The sort may yield the ends in either order. A negative product means the curve runs against
  // point1 to point2, so the ends are swapped to keep the line's direction.
  if (splinekit::dot3(d01, dl) < 0.0) {
    double t[3];
    copy3(p0, t);
    copy3(p1, p0);
    copy3(t, p1);
  }
  exline->order = 2;
  exline->periodic = 0;
  exline->non_uniform = 0;
  exline->num_poles = 2;
  exline->num_knots = 4;
  // With order 2 these knots put parameter 0 at the first pole and 1 at the second.
  exline->knots[0] = exline->knots[1] = 0.0;
  exline->knots[2] = exline->knots[3] = 1.0;
  exline->rational = 0;
  exline->weights = nullptr;
  exline->planar = 0;
  exline->phy_closed = 0;
  exline->num_boundaries = 0;
  exline->bdrys = nullptr;
}

// Up to buff_size hits go into pts1 and uvpar1; beyond that, alloc_pts is set and the hits are in
// allocated pts2 and uvpar2, which pass to the caller. The closed-form path writes parameters only
// for a bounded surface.
void BSxlngmsf(BSgeom_bsp_surf *surf, const double *p1, const double *p2, TRVshort infinite,
               int buff_size, TRVpoint *pts1, double *uvpar1, TRVboolean *alloc_pts, int *npts,
               TRVpoint **pts2, double **uvpar2, BSrc *rc) {
  RcScope status(rc, "BSxlngmsf");
  *alloc_pts = FALSE;
  *npts = 0;  // no point counted before the call has found one
  // A buff_size of zero is accepted; any hit then goes to allocated storage.
  if (!surf || !p1 || !p2 || buff_size < 0) {
    status.fail(BSNULL);
    return;
  }
  const int type = surf->type;
  if (type != -1 && type != 99 && !surf->geom_prop) {
    BSgmsfprop(surf, status.ptr());
    // Having no analytic form is not an error here, so the code is cleared before the failure
    // test.
    if (status.code() == BSNOTANALYTIC) status.code() = 0;
    if (status.failed()) return;
  }
  // A line meets a torus in at most four points and the other closed-form kinds in at most two, so
  // four slots are enough.
  TRVpoint wpts[4];
  double wuv[8];
  int n = 0;
  bool general = false;
  // An unbounded line against a full cylinder or a bounded full cone: the
  // kind's single closed-form pass answers most lines by itself, here
  // without the kind routine's opening; where it declines, the kind routine
  // decides below. A miss is logged as the kind routines log it.
  if ((type == 2 || type == 3) && infinite && surf->geom_prop) {
    const bool cyl = type == 2, bounded = surf->bounded != 0;
    // Parameters are read later only for a bounded surface, so an unbounded cylinder passes null
    // for them.
    n = cyl ? line_cylinder_fused(p1, p2, surf, wpts, bounded ? wuv : nullptr, status.ptr())
            : line_cone_fused(p1, p2, surf, wpts, wuv, status.ptr());
    if (n == 0) {
      if (!cyl) BSdbgrc(BSPARALLEL, "BSxlncone");
      BSdbgrc(BSPARALLEL, cyl ? "BSxlngmcyl" : "BSxlngmcon");
      status.fail(BSPARALLEL);
      return;
    }
  } else {
    // The same negative value that marks a declined pass, so the switch below runs.
    n = -1;
  }
  if (n < 0) switch (type) {
    case -1:
    case 0:
      BSxlngmpl(p1, p2, infinite, surf, wpts[0], wuv, status.ptr());
      if (status.failed()) return;
      n = 1;
      break;
    case 1:
    case 8: BSxlngmsph(p1, p2, infinite, surf, wpts, wuv, &n, status.ptr()); break;
    case 2:
    case 4: BSxlngmcyl(p1, p2, infinite, surf, wpts, wuv, &n, status.ptr()); break;
    case 3:
    case 5: BSxlngmcon(p1, p2, infinite, surf, wpts, wuv, &n, status.ptr()); break;
    case 6:
    case 7: {
      double second[3];
      line_second_point(p1, p2, infinite, second);
      BSxlngmtor(p1, second, infinite, surf, wpts, wuv, &n, status.ptr());
      // The torus routine has no closed form for this line, so the code is cleared and the
      // B-spline path takes over.
      if (status.code() == BSNOTANALYTIC) {
        status.code() = 0;
        general = true;
      }
      break;
    }
    default: general = true; break;
  }
  if (status.failed()) return;

  if (!general) {
    const bool bounded = surf->bounded != 0 && type != -1;
    // Both ends of each range count as inside, so a hit exactly on the boundary is kept.
    auto inside = [&](int k) {
      const double u = wuv[2 * k], v = wuv[2 * k + 1];
      return surf->urange[0] <= u && u <= surf->urange[1] && surf->vrange[0] <= v && v <= surf->vrange[1];
    };
    int m = n;
    // Clipping may make the hits fit after all: with four hits, two inside and a buffer of two,
    // the caller's arrays are still used.
    if (bounded && n > buff_size) {
      m = 0;
      for (int k = 0; k < n; ++k) m += inside(k) ? 1 : 0;
    }
    TRVpoint *out_pts = pts1;
    double *out_uv = uvpar1;
    if (m > buff_size) {
      *alloc_pts = TRUE;
      *pts2 = static_cast<TRVpoint *>(BSdbgalloc(static_cast<int>(n * sizeof(TRVpoint))));
      if (!*pts2) {
        status.fail(BSNOMEMORY);
        return;
      }
      out_pts = *pts2;
      if (bounded) {
        *uvpar2 = static_cast<double *>(BSdbgalloc(static_cast<int>(2 * n * sizeof(double))));
        if (!*uvpar2) {
          status.fail(BSNOMEMORY);
          return;
        }
        out_uv = *uvpar2;
      }
    }
    int copied = 0;
    for (int k = 0; k < n; ++k) {
      if (bounded) {
        // Kept hits close up without gaps and stay in the order found.
        if (!inside(k)) continue;
        copy3(wpts[k], out_pts[copied]);
        out_uv[2 * copied] = wuv[2 * k];
        out_uv[2 * copied + 1] = wuv[2 * k + 1];
        ++copied;
      } else {
        copy3(wpts[k], out_pts[k]);
        ++copied;
      }
    }
    *npts = copied;
    // Hits that all fall outside the bounds are reported the same way as a line that misses.
    if (copied == 0) status.fail(BSPARALLEL);
    return;
  }

  // General path: the line as a two-pole curve.
  if (!surf->bspsf) {
    status.fail(BSNULL);
    return;
  }
  double lpoles[6], lknots[4];
  TRVbsp_curve lcv{};
  lcv.poles = lpoles;
  lcv.knots = lknots;
  if (!infinite) {
    int ltype = 0;
    if (!BSlngen(status.ptr(), p1, p2, &lcv, &ltype)) return;
  } else {
    double a[3], b[3];
    copy3(p1, a);
    line_second_point(p1, p2, infinite, b);
    TRVline line{a, b};
    TRVbsp_surface *sfs[1] = {surf->bspsf};
    BSxtlntcsbx(&line, 0, nullptr, 1, sfs, &lcv, status.ptr());
    if (status.failed()) return;
  }
  const TRVbsp_surface *sf = surf->bspsf;
  // The curve's valid parameter range; for two poles of order 2 it is knots[1] to knots[2].
  const double trng[2] = {lcv.knots[lcv.order - 1], lcv.knots[lcv.num_poles]};
  const double urng[2] = {u_start(sf), u_end(sf)};
  const double vrng[2] = {v_start(sf), v_end(sf)};
  ScratchArray<double, 10> tpar(buff_size);
  if (!tpar.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int nover = 0;
  TRVboolean allocov = FALSE;
  double *tpar2 = nullptr;
  TRVpoint *overpts2 = nullptr;
  double *tover2 = nullptr;
  double(*uvover2)[2] = nullptr;
  double(*uv2)[2] = nullptr;
  // The curve parameters are needed for the call but not returned. The nover results get no
  // buffer, so any that exist arrive in allocated arrays and are dropped.
  BScvsfintrg(&lcv, surf->bspsf, trng, urng, vrng, buff_size, pts1, tpar.data(),
              reinterpret_cast<double(*)[2]>(uvpar1), 0, nullptr, nullptr, nullptr, TRUE, npts, &nover,
              alloc_pts, &allocov, pts2, &tpar2, &uv2, &overpts2, &tover2, &uvover2, status.ptr());
  // Ownership of uv2 moves to the caller. This and the frees below come before the status test, so
  // a failed call releases the temporary arrays too.
  if (*alloc_pts) {
    *uvpar2 = reinterpret_cast<double *>(uv2);
    if (tpar2) BSdbgfree(tpar2);
  }
  if (allocov) {
    if (overpts2) BSdbgfree(overpts2);
    if (tover2) BSdbgfree(tover2);
    if (uvover2) BSdbgfree(uvover2);
  }
  if (status.failed()) return;
}

}  // extern "C"
