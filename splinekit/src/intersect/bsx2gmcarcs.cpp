// Two circles or circular arcs given analytically. Arcs in crossing planes
// meet where the planes' common line cuts both circles; coplanar circles in
// their crossing points. Arcs on one circle share the set intersection of
// their angular intervals: pieces of positive length are overlaps, pieces
// that shrink to a point (arcs meeting only at ends) are points.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Maps a normalised arc parameter onto a curve's knot range.
void fixparBSx2gmcarcs(double lo_u, double hi_u, double *par) { *par = lo_u + (hi_u - lo_u) * *par; }

struct Arc {
  const BSgeom_bsp_curve *g;
  double lo, hi;  // parameter range of the curve described
  double sweep;   // 2 pi for a full circle
  bool full;
};

// Parameter of the point at angle phi (from the start, about the arc's own
// normal) on the arc: its ends exactly, otherwise through the library's
// standard arc parametrisation.
bool arc_par(const Arc &a, double phi, double angtol, double *par, BSrc *rc) {
  if (phi < angtol) {
    *par = a.lo;
    return true;
  }
  if (phi > a.sweep - angtol) {
    *par = a.hi;
    return true;
  }
  double u = 0.0;
  BSangarctou(a.sweep, phi, &u, rc);
  if (*rc != 0) return false;
  fixparBSx2gmcarcs(a.lo, a.hi, &u);
  *par = u;
  return true;
}

// The common line of two planes through c1, c2 with normals n1, n2: the
// point of it nearest the origin of the frame at c1, and its unit
// direction. False for planes that are parallel to the last bit.
bool planes_line(const double *c1, const double *n1, const double *c2, const double *n2, double *q, double *u) {
  double a[3], b[3];
  splinekit::copy3(n1, a);
  splinekit::copy3(n2, b);
  const double la = std::sqrt(splinekit::dot3(a, a)), lb = std::sqrt(splinekit::dot3(b, b));
  if (!(la > 0.0) || !(lb > 0.0)) return false;
  for (int c = 0; c < 3; ++c) {
    a[c] /= la;
    b[c] /= lb;
  }
  double w[3];
  splinekit::cross3(a, b, w);
  const double ww = splinekit::dot3(w, w);
  if (!(ww > 0.0)) return false;
  // Offsets of the planes measured from c1.
  const double d[3] = {c2[0] - c1[0], c2[1] - c1[1], c2[2] - c1[2]};
  const double g = splinekit::dot3(a, b), d2 = splinekit::dot3(b, d);
  const double ka = -g * d2 / ww, kb = d2 / ww;
  const double lw = std::sqrt(ww);
  for (int c = 0; c < 3; ++c) {
    q[c] = c1[c] + ka * a[c] + kb * b[c];
    u[c] = w[c] / lw;
  }
  return true;
}

// One piece of the common part of two arcs of one circle: angles x <= y on
// circle 1 and the offsets tx, ty of its ends inside arc 2's interval.
struct Piece {
  double x, y, tx, ty;
};

}  // namespace

extern "C" void BSx2gmcarcs(BSgeom_bsp_curve *carc1, BSgeom_bsp_curve *carc2, int num_in_pts, int num_in_over,
                            TRVpoint *int_pts, double *par0, double *par1, TRVpoint *end_pts, double *over0,
                            double *over1, int *num_int, int *nover, TRVboolean *out_pt_alloc,
                            TRVboolean *out_over_alloc, TRVpoint **xint_pts, double **xpar0, double **xpar1,
                            TRVpoint **xend_pts, double **xover0, double **xover1, BSrc *rc) {
  RcScope status(rc, "BSx2gmcarcs");
  const splinekit::ResultBuffers out{num_in_pts, num_in_over, int_pts, par0, par1, end_pts, over0,
                                     over1, num_int, nover, out_pt_alloc, out_over_alloc, xint_pts,
                                     xpar0, xpar1, xend_pts, xover0, xover1};
  out.clear();
  if (!carc1 || !carc2 || !carc1->bspcv || !carc2->bspcv) {
    status.fail(BSNULL);
    return;
  }
  const double dist_tol = splinekit::dist_tol();
  Arc a1{carc1, splinekit::range_start(carc1->bspcv), splinekit::range_end(carc1->bspcv),
         carc1->type == 2 ? kTwoPi : carc1->len2, carc1->type == 2};
  Arc a2{carc2, splinekit::range_start(carc2->bspcv), splinekit::range_end(carc2->bspcv),
         carc2->type == 2 ? kTwoPi : carc2->len2, carc2->type == 2};
  const double *C1 = carc1->pt1, *N1 = carc1->vec1, *C2 = carc2->pt1, *N2 = carc2->vec1;
  const double r1 = carc1->len1, r2 = carc2->len1;

  int flag = 0;
  double q[3], u[3];
  BSpl_pl(C1, N1, C2, N2, &flag, q, u, status.ptr());
  if (status.failed()) return;
  // Planes whose normals differ by less than the cross-product tolerance
  // count as parallel, yet such planes still cross; when they are apart at
  // the centres their common line may run through both circles. It is
  // found here directly from the unit normals (1 - (n1.n2)^2 taken as
  // |n1 x n2|^2, free of cancellation).
  if (flag == 3 && !planes_line(C1, N1, C2, N2, q, u)) return;
  TRVpoint cand[2];
  TRVshort ncand = 0;
  bool same_circle = false;
  if (flag == 4) {
    BSxarcarc(C1, r1, N1, C2, r2, N2, &ncand, cand, status.ptr());
    if (status.code() == BSSAMECIRCLE) {
      status.code() = BSSUCCESS;
      same_circle = true;
    }
  } else {
    const double q2[3] = {q[0] + u[0], q[1] + u[1], q[2] + u[2]};
    BSxlnsph(q, q2, C1, r1, &ncand, cand, status.ptr());
  }
  if (status.failed()) return;

  if (!same_circle) {
    TRVpoint pts[2];
    double p0[2], p1[2];
    TRVshort num = 0;
    if (!splinekit::keep_on_both(ncand, cand, carc1->bspcv, carc2->bspcv, &num, pts, p0, p1, status.ptr()))
      return;
    if (num == 0) return;
    if (num == 2 && p0[1] < p0[0]) {
      std::swap(p0[0], p0[1]);
      std::swap(p1[0], p1[1]);
      double t[3];
      splinekit::copy3(pts[0], t);
      splinekit::copy3(pts[1], pts[0]);
      splinekit::copy3(t, pts[1]);
    }
    splinekit::ResultBuffers::Points dst{};
    const BSrc code = out.point_slots(num, &dst);
    if (code != BSSUCCESS) {
      status.fail(code);
      return;
    }
    for (int i = 0; i < num; ++i) {
      splinekit::copy3(pts[i], dst.pts[i]);
      dst.par0[i] = p0[i];
      dst.par1[i] = p1[i];
    }
    return;
  }

  // One circle: angles on circle 1 measured about N1 from its start.
  const double angtol = r1 > dist_tol ? dist_tol / r1 : dist_tol;
  double e1[3], e2[3];
  splinekit::copy3(carc1->vec2, e1);
  BScrossp(status.ptr(), N1, e1, e2);
  auto angle = [&](const double *x) {
    const double d[3] = {x[0] - C1[0], x[1] - C1[1], x[2] - C1[2]};
    double a = std::atan2(splinekit::dot3(d, e2), splinekit::dot3(d, e1));
    if (a < 0.0) a += kTwoPi;
    return a;
  };
  auto point_at = [&](double a, double *x) {
    for (int c = 0; c < 3; ++c) x[c] = C1[c] + r1 * (std::cos(a) * e1[c] + std::sin(a) * e2[c]);
  };
  const bool same_orient = splinekit::dot3(N1, N2) > 0.0;
  // Arc 2 as an interval [b, b + sweep2] running counter-clockwise about N1.
  double b = same_orient || a2.full ? angle(carc2->pt2) : angle(carc2->pt3);
  if (b > kTwoPi - angtol || b < angtol) b = 0.0;
  const double th1 = a1.sweep, th2 = a2.sweep;
  Piece pieces[2];
  int np = 0;
  if (b <= th1 + angtol) {
    const double y = std::min(b + th2, th1);
    pieces[np++] = {b, std::max(b, y), 0.0, std::max(b, y) - b};
  }
  if (b + th2 - kTwoPi >= -angtol) {
    const double y = std::max(0.0, std::min(b + th2 - kTwoPi, th1));
    pieces[np++] = {0.0, y, kTwoPi - b, kTwoPi - b + y};
  }
  struct Out {
    double x[3], y[3], p0x, p0y, p1x, p1y;
    bool point;
  } res[2];
  int nres = 0;
  for (int i = 0; i < np; ++i) {
    const Piece &p = pieces[i];
    Out o{};
    o.point = p.y - p.x < angtol;
    point_at(p.x, o.x);
    point_at(p.y, o.y);
    if (p.x < angtol) splinekit::copy3(carc1->pt2, o.x);
    if (!a1.full && p.y > th1 - angtol) splinekit::copy3(carc1->pt3, o.y);
    const double phx = same_orient ? p.tx : th2 - p.tx, phy = same_orient ? p.ty : th2 - p.ty;
    if (!arc_par(a1, p.x, angtol, &o.p0x, status.ptr()) || !arc_par(a1, p.y, angtol, &o.p0y, status.ptr()) ||
        !arc_par(a2, std::clamp(phx, 0.0, th2), angtol, &o.p1x, status.ptr()) ||
        !arc_par(a2, std::clamp(phy, 0.0, th2), angtol, &o.p1y, status.ptr()))
      return;
    if (o.point && a1.full && p.x > th1 - angtol) o.p0x = a1.hi;
    res[nres++] = o;
  }
  // A point piece at an end of an overlap piece (the seam) is that end.
  const double sq = splinekit::dist_sqtol();
  int npts = 0, nov = 0;
  bool keep[2] = {true, true};
  for (int i = 0; i < nres; ++i) {
    if (!res[i].point) {
      ++nov;
      continue;
    }
    for (int k = 0; k < nres; ++k) {
      if (k == i || !keep[k]) continue;
      const bool near = splinekit::dist3_sq(res[i].x, res[k].x) < sq || splinekit::dist3_sq(res[i].x, res[k].y) < sq;
      if (near && (!res[k].point || k < i)) keep[i] = false;
    }
    if (keep[i]) ++npts;
  }
  if (npts > 0) {
    splinekit::ResultBuffers::Points dst{};
    const BSrc code = out.point_slots(npts, &dst);
    if (code != BSSUCCESS) {
      status.fail(code);
      return;
    }
    int k = 0;
    int order[2] = {0, 1};
    if (nres == 2 && res[1].p0x < res[0].p0x) std::swap(order[0], order[1]);
    for (int oi = 0; oi < nres; ++oi) {
      const Out &o = res[order[oi]];
      if (!o.point || !keep[order[oi]]) continue;
      splinekit::copy3(o.x, dst.pts[k]);
      dst.par0[k] = o.p0x;
      dst.par1[k] = o.p1x;
      ++k;
    }
  }
  if (nov > 0) {
    splinekit::ResultBuffers::Overlaps dst{};
    const BSrc code = out.overlap_slots(nov, &dst);
    if (code != BSSUCCESS) {
      status.fail(code);
      return;
    }
    int order[2] = {0, 1};
    if (nres == 2 && res[1].p0x < res[0].p0x) std::swap(order[0], order[1]);
    int k = 0;
    for (int oi = 0; oi < nres; ++oi) {
      const Out &o = res[order[oi]];
      if (o.point) continue;
      splinekit::copy3(o.x, dst.ends[2 * k]);
      splinekit::copy3(o.y, dst.ends[2 * k + 1]);
      dst.over0[2 * k] = o.p0x;
      dst.over0[2 * k + 1] = o.p0y;
      dst.over1[2 * k] = o.p1x;
      dst.over1[2 * k + 1] = o.p1y;
      ++k;
    }
  }
}
