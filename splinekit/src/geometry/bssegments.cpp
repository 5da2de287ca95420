// Intersection of two straight segments in space and in the plane: no common
// point, one point, or a common stretch, with the parameters on both.
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/geometry.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

constexpr double kEps10 = 2.220446049250313e-15;

inline double clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

// Segment data in D dimensions: start points, unit directions (or the
// replacement of a degenerate one) and lengths.
template <int D>
struct Segments {
  const double *s1, *e1, *s2, *e2;
  double dir1[D], dir2[D], len1, len2;
};

template <int D>
double dist_sq(const double *a, const double *b) {
  double s = 0.0;
  for (int i = 0; i < D; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return s;
}

// Records a common point unless it repeats the first one (closer than dist_tol).
template <int D>
void add_hit(int *num, double *pts, double *par1, double *par2, const double *point,
             double p1, double p2) {
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  if (*num == 1 && dist_sq<D>(point, pts) < dist_sqtol) return;
  for (int i = 0; i < D; ++i) pts[D * *num + i] = point[i];
  par1[*num] = p1;
  par2[*num] = p2;
  ++*num;
}

// Parallel segments: every end point against the other segment.
template <int D>
void parallel_ends(const Segments<D> &g, int *num, double *pts, double *par1, double *par2) {
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  struct End {
    const double *point;  // the end point tested
    const double *base;   // start of the other segment
    const double *dir;    // unit direction of the other segment
    double len;           // length of the other segment
    bool on_first;        // the other segment is segment 1
    double own_par;       // parameter of the end point on its own segment
  } ends[4] = {{g.s2, g.s1, g.dir1, g.len1, true, 0.0},
               {g.e2, g.s1, g.dir1, g.len1, true, 1.0},
               {g.s1, g.s2, g.dir2, g.len2, false, 0.0},
               {g.e1, g.s2, g.dir2, g.len2, false, 1.0}};
  for (const End &e : ends) {
    if (*num == 2) break;
    double s = 0.0;
    for (int i = 0; i < D; ++i) s += (e.point[i] - e.base[i]) * e.dir[i];
    s = clamp(s, 0.0, e.len);
    double foot[D], mid[D];
    for (int i = 0; i < D; ++i) foot[i] = e.base[i] + s * e.dir[i];
    if (!(dist_sq<D>(e.point, foot) < dist_sqtol)) continue;
    for (int i = 0; i < D; ++i) mid[i] = (foot[i] + e.point[i]) / 2.0;
    const double other = s / e.len;
    if (e.on_first) add_hit<D>(num, pts, par1, par2, mid, other, e.own_par);
    else add_hit<D>(num, pts, par1, par2, mid, e.own_par, other);
  }
}

// Clamped closest points (s, t in arc length) and the one-point test.
template <int D>
void clamped_hit(const Segments<D> &g, double s, double t, int *num, double *pts, double *par1,
                 double *par2) {
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  s = clamp(s, 0.0, g.len1);
  t = clamp(t, 0.0, g.len2);
  double a[D], b[D];
  for (int i = 0; i < D; ++i) {
    a[i] = g.s1[i] + s * g.dir1[i];
    b[i] = g.s2[i] + t * g.dir2[i];
  }
  if (dist_sq<D>(a, b) < dist_sqtol) {
    for (int i = 0; i < D; ++i) pts[i] = (a[i] + b[i]) / 2.0;
    par1[0] = s / g.len1;
    par2[0] = t / g.len2;
    *num = 1;
  }
}

template <int D>
void order_overlap(int num, double *pts, double *par1, double *par2) {
  if (num != 2 || !(par1[1] < par1[0])) return;
  for (int i = 0; i < D; ++i) {
    const double x = pts[i];
    pts[i] = pts[D + i];
    pts[D + i] = x;
  }
  double x = par1[0];
  par1[0] = par1[1];
  par1[1] = x;
  x = par2[0];
  par2[0] = par2[1];
  par2[1] = x;
}

void intersect3(const TRVpoint *line1, const TRVpoint *line2, bool pretest, int *num,
                TRVpoint *int_pts, double *par1, double *par2, RcScope &status) {
  *num = 0;
  Segments<3> g{line1[0], line1[1], line2[0], line2[1], {}, {}, 0.0, 0.0};
  double w[3];
  for (int i = 0; i < 3; ++i) {
    g.dir1[i] = line1[1][i] - line1[0][i];
    g.dir2[i] = line2[1][i] - line2[0][i];
    w[i] = line2[0][i] - line1[0][i];
  }
  g.len1 = std::sqrt(g.dir1[0] * g.dir1[0] + g.dir1[1] * g.dir1[1] + g.dir1[2] * g.dir1[2]);
  g.len2 = std::sqrt(g.dir2[0] * g.dir2[0] + g.dir2[1] * g.dir2[1] + g.dir2[2] * g.dir2[2]);
  // A degenerate segment is its start point: it keeps its negligible direction
  // (length 1) and is tested by the end-point procedure, which needs no solve.
  const bool degenerate = g.len1 < kEps10 || g.len2 < kEps10;
  if (g.len1 < kEps10) g.len1 = 1.0;
  if (g.len2 < kEps10) g.len2 = 1.0;
  for (int i = 0; i < 3; ++i) {
    g.dir1[i] /= g.len1;
    g.dir2[i] /= g.len2;
  }
  double *pts = int_pts[0];
  const double c = g.dir1[0] * g.dir2[0] + g.dir1[1] * g.dir2[1] + g.dir1[2] * g.dir2[2];
  const double det = c * c - 1.0;
  if (!degenerate && (!pretest || std::fabs(det) >= kEps10)) {
    double cmat[6], rmat[3] = {w[0], w[1], w[2]}, sol[2] = {0.0, 0.0};
    for (int i = 0; i < 3; ++i) {
      cmat[2 * i] = g.dir1[i];
      cmat[2 * i + 1] = -g.dir2[i];
    }
    BSrc solver = 0;
    househldBSlldist(&solver, cmat, rmat, sol);
    if (solver == 0) {
      clamped_hit<3>(g, sol[0], sol[1], num, pts, par1, par2);
      order_overlap<3>(*num, pts, par1, par2);
      return;
    }
    // The first column is a unit vector, so a vanishing column (-1) means the
    // second direction is parallel to the first: the same as singular (-5).
    if (solver != BSZERODIV && solver != BSNOSOLUTION) {
      status.fail(solver);
      return;
    }
  }
  parallel_ends<3>(g, num, pts, par1, par2);
  order_overlap<3>(*num, pts, par1, par2);
}

}  // namespace

extern "C" {

void BSxlnln(const TRVpoint *line1, const TRVpoint *line2, int *num, TRVpoint *int_pts,
             double *par1, double *par2, BSrc *rc) {
  RcScope status(rc, "BSxlnln");
  intersect3(line1, line2, true, num, int_pts, par1, par2, status);
}

void BSxlnlnopt(const TRVpoint *line1, const TRVpoint *line2, TRVshort opt, int *num,
                TRVpoint *int_pts, double *par1, double *par2, BSrc *rc) {
  RcScope status(rc, "BSxlnlnopt");
  intersect3(line1, line2, opt == 0, num, int_pts, par1, par2, status);
}

void BSxlnln2d(const double line1[2][2], const double line2[2][2], int *num,
               double int_pts[2][2], double *par1, double *par2, BSrc *rc) {
  RcScope status(rc, "BSxlnln2d");
  *num = 0;
  Segments<2> g{line1[0], line1[1], line2[0], line2[1], {}, {}, 0.0, 0.0};
  double w[2];
  for (int i = 0; i < 2; ++i) {
    g.dir1[i] = line1[1][i] - line1[0][i];
    g.dir2[i] = line2[1][i] - line2[0][i];
    w[i] = line2[0][i] - line1[0][i];
  }
  g.len1 = std::sqrt(g.dir1[0] * g.dir1[0] + g.dir1[1] * g.dir1[1]);
  g.len2 = std::sqrt(g.dir2[0] * g.dir2[0] + g.dir2[1] * g.dir2[1]);
  if (g.len1 < kEps10) g.len1 = 1.0;
  if (g.len2 < kEps10) g.len2 = 1.0;
  for (int i = 0; i < 2; ++i) {
    g.dir1[i] /= g.len1;
    g.dir2[i] /= g.len2;
  }
  double *pts = int_pts[0];
  const double det = g.dir1[1] * g.dir2[0] - g.dir2[1] * g.dir1[0];
  if (std::fabs(det) >= kEps10) {
    const double s = (w[1] * g.dir2[0] - g.dir2[1] * w[0]) / det;
    const double t = (g.dir1[0] * w[1] - g.dir1[1] * w[0]) / det;
    clamped_hit<2>(g, s, t, num, pts, par1, par2);
  } else {
    parallel_ends<2>(g, num, pts, par1, par2);
  }
  order_overlap<2>(*num, pts, par1, par2);
}

}  // extern "C"
