// Classification of a point set as one point, a line, a plane or none of
// these, with the fitted geometry and its error, and the yes/no wrappers.
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

using splinekit::copy3;
using splinekit::cross3;
using splinekit::dot3;
using splinekit::sub3;

// Squared distance of p from the line through pt along the unit direction e.
double line_distance_sq(const double *p, const double *pt, const double *e) {
  // The cross product has length |d| times the sine of the angle to e, which is the distance from
  // the line as long as e has length 1.
  double d[3], c[3];
  sub3(p, pt, d);
  cross3(d, e, c);
  return dot3(c, c);
}

// The one-point test (option 1 of BSlsqptlnpl) when only its answer is
// wanted: the same mean, and whether every point lies within dist_tol of it,
// ending at the first point that does not.
bool at_one_pointBSlsqptlnpl(int num_pts, const double *points, const double *wts) {
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  auto point = [&](int i, double *out) {
    const double *p = points + 3 * static_cast<std::ptrdiff_t>(i);
    for (int c = 0; c < 3; ++c) out[c] = wts ? p[c] / wts[i] : p[c];
  };
  // The quick exit is left out for a tolerance of zero or almost zero, and for a single point,
  // where there is no pair to compare.
  if (num_pts >= 2 && dist_sqtol > 1e-200) {
    // Two points farther apart than twice the distance tolerance (with a
    // margin far above the rounding of the distances) cannot both lie within
    // it of the mean, wherever the mean lies: no point then.
    double p[3], q[3];
    point(0, p);
    point(num_pts - 1, q);
    const double dsq = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                       (q[2] - p[2]) * (q[2] - p[2]);
    // Twice the distance becomes four times its square: with a tolerance of 0.01 the limit is just
    // above 0.0004, a gap of 0.02. An overflowed distance goes on to the full test.
    if (std::isfinite(dsq) && dsq > 4.0001 * dist_sqtol) return false;
  }
  double mean[3] = {0.0, 0.0, 0.0}, pt[3];
  for (int i = 0; i < num_pts; ++i) {
    double p[3];
    point(i, p);
    for (int c = 0; c < 3; ++c) mean[c] += p[c];
  }
  for (int c = 0; c < 3; ++c) pt[c] = mean[c] / num_pts;
  for (int i = 0; i < num_pts; ++i) {
    double p[3];
    point(i, p);
    if (BSdistptpts(nullptr, p, pt) > dist_sqtol) return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Classifies the points: code 1 is one point, 2 a line, 3 a plane and 4 none of these. Option 1
// tests for a point, 2 for a line, 3 and 4 for a plane, and simpler shapes are reported first.
// Small sets are settled directly; the rest use the eigenvectors of their scatter matrix. vec
// holds a line direction or a plane normal, and code 1 does not write it. On an error code may be
// unset, so callers must test rc first.
void BSlsqptlnpl(int num_pts, const double *points, const double *wts, int option, int *code,
                 double *pt, double *vec, double *err, BSrc *rc) {
  RcScope status(rc, "BSlsqptlnpl");
  if (option < 1 || option > 4 || num_pts < 1) {
    status.fail(BSINARG);
    return;
  }
  const double dist_tol = BSparameters[BSTOLDIST];
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  const double cross_sqtol = BSparameters[BSTOLSQCOLLINVEC];
  *err = 0.0;

  auto point = [&](int i, double *out) {
    const double *p = points + 3 * static_cast<std::ptrdiff_t>(i);
    for (int c = 0; c < 3; ++c) out[c] = wts ? p[c] / wts[i] : p[c];
  };

  // The points divided by their weights once (except for the one-point
  // test, which needs no copy), and their mean.
  ScratchArray<double, 100> work(option == 1 ? 0 : 3 * static_cast<std::int64_t>(num_pts));
  if (option != 1 && !work.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  double *wp = work.data();
  double mean[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < num_pts; ++i) {
    double p[3];
    point(i, p);
    for (int c = 0; c < 3; ++c) mean[c] += p[c];
    if (option != 1) copy3(p, wp + 3 * static_cast<std::ptrdiff_t>(i));
  }
  for (int c = 0; c < 3; ++c) pt[c] = mean[c] / num_pts;

  if (option == 1) {
    // Squared distances are compared, so a single square root is enough, and it is taken when err
    // is needed.
    double largest = 0.0;
    for (int i = 0; i < num_pts; ++i) {
      double p[3];
      point(i, p);
      const double d = BSdistptpts(nullptr, p, pt);
      if (d > largest) largest = d;
    }
    if (largest > dist_sqtol) {
      *code = 4;
      *err = std::sqrt(largest);
    } else {
      *code = 1;
    }
    return;
  }

  // Points within the tolerance of their mean are one point, whichever of the options 2 to 4 was
  // asked for.
  bool coincident = true;
  for (int i = 0; i < num_pts && coincident; ++i)
    if (BSdistptpts(nullptr, wp + 3 * static_cast<std::ptrdiff_t>(i), pt) > dist_sqtol) coincident = false;
  if (coincident) {
    *code = 1;
    return;
  }
  // Number of working points at the front of wp; dropping coincident ones below can make it
  // smaller than num_pts.
  int tnum = num_pts;

  // Four points: drop coincident ones; keep the normalised differences.
  double v12[3], v13[3], v14[3], v23[3], v24[3], v34[3];
  if (num_pts == 4) {
    // The originals are kept in p because the working array is packed in place while they are
    // still being compared.
    double p[4][3];
    for (int i = 0; i < 4; ++i) copy3(wp + 3 * i, p[i]);
    sub3(p[1], p[0], v12);
    sub3(p[2], p[0], v13);
    sub3(p[3], p[0], v14);
    sub3(p[2], p[1], v23);
    sub3(p[3], p[1], v24);
    sub3(p[3], p[2], v34);
    // This is a limit on squared lengths, so points count as separate from about 0.32 of the
    // distance tolerance.
    const double tol = dist_sqtol / 10.0;
    auto distinct = [tol](const double *v) { return dot3(v, v) > tol; };
    tnum = 1;
    if (distinct(v12)) {
      tnum = 2;
      BSnorvec(status.ptr(), v12);
    }
    // A point is kept if it differs from all the earlier ones. For A, A, B, C the first pair adds
    // nothing, B goes to slot 1 and C to slot 2, so tnum = 3. When tnum reaches 4, all six
    // differences have been normalised, which the plane test below needs.
    if (distinct(v13) && distinct(v23)) {
      copy3(p[2], wp + 3 * tnum);
      ++tnum;
      BSnorvec(status.ptr(), v13);
      BSnorvec(status.ptr(), v23);
    }
    if (distinct(v14) && distinct(v24) && distinct(v34)) {
      copy3(p[3], wp + 3 * tnum);
      ++tnum;
      BSnorvec(status.ptr(), v14);
      BSnorvec(status.ptr(), v24);
      BSnorvec(status.ptr(), v34);
    }
    if (status.failed()) return;
    if (tnum == 1) {  // cannot happen once the coincidence test failed; kept safe
      *code = 1;
      return;
    }
  }

  if (tnum == 2) {
    *code = 2;
    // Two points define the line exactly, so pt becomes the first of them instead of the mean.
    copy3(wp, pt);
    sub3(wp + 3, wp, vec);
    BSnorvec(status.ptr(), vec);
    return;
  }

  // Three points are settled here whatever the option, so a line test (option 2) can also answer
  // 3. The collinearity wrappers therefore accept just codes 1 and 2.
  if (tnum == 3) {
    const double *p1 = wp, *p2 = wp + 3, *p3 = wp + 6;
    const double s12 = BSdistptpts(nullptr, p1, p2);
    const double s13 = BSdistptpts(nullptr, p1, p3);
    const double s23 = BSdistptpts(nullptr, p2, p3);
    if (s12 < dist_sqtol || s13 < dist_sqtol || s23 < dist_sqtol) {
      *code = 2;
      // One pair coincides, so the direction is taken from p1 to whichever other point is apart
      // from it.
      if (s12 >= dist_sqtol) sub3(p2, p1, vec);
      else sub3(p3, p1, vec);
      BSnorvec(status.ptr(), vec);
      return;
    }
    double dir[3];
    sub3(p3, p1, dir);
    int order[3] = {0, 1, 2};
    // Sorting finds the middle point, whose distance is then measured from the line through the
    // outer two. That uses the longest base and gives the steadiest test.
    BSsrtptslnv(3, wp, 0, nullptr, dir, order, status.ptr());
    if (status.failed()) return;
    const double *first = wp + 3 * order[0], *middle = wp + 3 * order[1], *last = wp + 3 * order[2];
    double d = 0.0;
    BSdistptli(status.ptr(), middle, first, last, &d);
    if (status.failed()) return;
    if (d >= dist_tol) {
      double a[3], b[3];
      sub3(p2, p1, a);
      sub3(p3, p1, b);
      BSnorvec(status.ptr(), a);
      BSnorvec(status.ptr(), b);
      if (status.failed()) return;
      *code = 3;
      double n[3];
      cross3(a, b, n);
      BSnorvec(status.ptr(), n);
      if (status.failed()) return;
      copy3(p1, pt);
      copy3(n, vec);
    } else {
      *code = 2;
      sub3(last, first, vec);
      BSnorvec(status.ptr(), vec);
    }
    return;
  }

  // Four points spanning a plane: averaged normal of four corner triangles.
  if (tnum == 4 && num_pts == 4 && option >= 3) {
    // Each product belongs to one of the four triangles formed by three of the points. The
    // differences have length 1, so the length of a product is the sine of a corner angle.
    double n[4][3];
    cross3(v12, v13, n[0]);
    cross3(v12, v14, n[1]);
    cross3(v13, v34, n[2]);
    cross3(v24, v34, n[3]);
    bool spans = true;
    for (auto &ni : n)
      if (dot3(ni, ni) < cross_sqtol) spans = false;
    // If three of the points are almost collinear their normal is unreliable, and the general fit
    // below takes over.
    if (spans) {
      for (auto &ni : n) BSnorvec(status.ptr(), ni);
      if (status.failed()) return;
      // The order of the points can make normals face opposite ways; they are turned to the side
      // of the first so that the average does not cancel.
      for (int k = 1; k < 4; ++k)
        if (dot3(n[k], n[0]) < 0.0)
          for (double &x : n[k]) x = -x;
      double sum[3];
      for (int c = 0; c < 3; ++c) sum[c] = (n[0][c] + n[1][c] + n[2][c] + n[3][c]) / 4.0;
      BSrc own = 0;
      if (BSnorvec(&own, sum)) {
        bool flat = true;
        // All four points must lie within the distance tolerance of the plane through the mean.
        // Otherwise the general fit still gets its chance, so this is not yet an answer of 4.
        for (int k = 0; k < 4 && flat; ++k) {
          double d[3];
          sub3(pt, wp + 3 * k, d);
          if (!(std::fabs(dot3(sum, d)) < dist_tol)) flat = false;
        }
        if (flat) {
          *code = 3;
          copy3(sum, vec);
          return;
        }
      }
    }
  }

  // General fit: eigenvectors of the scatter matrix about the mean.
  double A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
  // Sums the products of the coordinate differences from the mean. The six sums fill the symmetric
  // matrix m, and the fits below work from them without going through the points again.
  for (int i = 0; i < tnum; ++i) {
    double d[3];
    sub3(wp + 3 * i, pt, d);
    A += d[0] * d[0];
    B += d[0] * d[1];
    C += d[0] * d[2];
    D += d[1] * d[1];
    E += d[1] * d[2];
    F += d[2] * d[2];
  }
  const double m[3][3] = {{A, B, C}, {B, D, E}, {C, E, F}};
  int numeig = 0;
  double evalues[3], evecs[3][3];
  BSeig3x3(m, &numeig, evalues, evecs, status.ptr());
  if (status.failed()) return;
  if (numeig <= 0) {
    status.fail(BSNOSOLUTION);
    return;
  }
  // evecs has room for three vectors, so the loops below must not run past that.
  if (numeig > 3) numeig = 3;

  // For a unit vector e this is the sum of squared distances from the plane through pt with normal
  // e. Points in a plane of constant z give 0 for e = (0, 0, 1).
  auto quad = [&](const double *e) {
    return A * e[0] * e[0] + D * e[1] * e[1] + F * e[2] * e[2] +
           2.0 * (B * e[0] * e[1] + C * e[0] * e[2] + E * e[1] * e[2]);
  };
  // Largest squared distance of the working points from the line through pt
  // along the direction e (normalised on a copy).
  auto line_spread = [&](const double *e) {
    double u[3];
    copy3(e, u);
    BSrc own = 0;
    // A direction that cannot be normalised counts as infinitely far, so it cannot pass as a
    // fitting line.
    if (!BSnorvec(&own, u)) return HUGE_VAL;
    double largest = 0.0;
    for (int i = 0; i < tnum; ++i) {
      const double d = line_distance_sq(wp + 3 * i, pt, u);
      if (d > largest) largest = d;
    }
    return largest;
  };
  // Whether some working point lies farther than the tolerance from that
  // line: the same answer as line_spread(e) > dist_sqtol, ending at the
  // first such point.
  auto line_exceeds = [&](const double *e) {
    double u[3];
    copy3(e, u);
    BSrc own = 0;
    if (!BSnorvec(&own, u)) return true;
    for (int i = 0; i < tnum; ++i)
      if (line_distance_sq(wp + 3 * i, pt, u) > dist_sqtol) return true;
    return false;
  };

  if (option == 2) {
    int best = 0;
    double best_sum = 0.0;
    for (int k = 0; k < numeig; ++k) {
      const double *e = evecs[k];
      // Sum of squared distances from the line along e: the total scatter minus the part along e.
      // For points at x = -3, -1, 1, 3 on the x axis A = 20, so e = (1, 0, 0) gives 0 and e = (0,
      // 1, 0) gives 20.
      const double sum = (1 - e[0] * e[0]) * A + (1 - e[1] * e[1]) * D + (1 - e[2] * e[2]) * F -
                         2.0 * (B * e[0] * e[1] + C * e[0] * e[2] + E * e[1] * e[2]);
      if (k == 0 || sum < best_sum) {
        best = k;
        best_sum = sum;
      }
    }
    copy3(evecs[best], vec);
    BSnorvec(status.ptr(), vec);
    if (status.failed()) return;
    // The least squares line is still judged by its farthest point, not by the sum that selected
    // it.
    const double largest = line_spread(vec);
    if (largest > dist_sqtol) {
      *code = 4;
      *err = std::sqrt(largest);
    } else {
      *code = 2;
    }
    return;
  }

  // The eigenvector with the least scatter along it is the candidate for the plane normal.
  int best = 0;
  double best_val = 0.0;
  for (int k = 0; k < numeig; ++k) {
    const double val = quad(evecs[k]);
    if (k == 0 || val < best_val) {
      best = k;
      best_val = val;
    }
  }
  // The other eigenvectors, in increasing order; only those delivered.
  for (int k = 0; k < numeig; ++k) {
    if (k == best) continue;
    // Lines are tried before the plane because collinear points would pass the plane test too. vec
    // is then a direction and not a normal.
    if (!line_exceeds(evecs[k])) {
      *code = 2;
      copy3(evecs[k], vec);
      BSnorvec(status.ptr(), vec);
      return;
    }
  }
  copy3(evecs[best], vec);
  BSnorvec(status.ptr(), vec);
  if (status.failed()) return;
  const double ptdot = dot3(pt, vec);
  double mxdst1 = 0.0, mxdst2 = 0.0;
  bool within = true;
  for (int i = 0; i < tnum; ++i) {
    // Signed distance from the plane through the mean; mxdst1 collects the largest on the side of
    // vec and mxdst2 the largest on the other side.
    const double s = dot3(wp + 3 * i, vec) - ptdot;
    if (s > mxdst1) mxdst1 = s;
    if (s < 0.0 && -s > mxdst2) mxdst2 = -s;
    if (std::fabs(s) > dist_tol) within = false;
  }
  // Options 3 and 4 share this test and differ in err alone. For distances from -0.2 to 0.3,
  // option 3 reports the larger side, 0.3, and option 4 the full thickness, 0.5. When the points
  // fit, err stays 0.
  if (within) {
    *code = 3;
  } else {
    *code = 4;
    *err = option == 3 ? (mxdst1 > mxdst2 ? mxdst1 : mxdst2) : mxdst1 + mxdst2;
  }
}

// ---- wrappers -------------------------------------------------------------------------

void BScoincdpts(int n, const double *points, const double *wts, TRVboolean *coincident,
                 BSrc *rc) {
  RcScope status(rc, "BScoincdpts");
  *coincident = FALSE;
  if (n < 1) {
    status.fail(BSINARG);
    return;
  }
  if (at_one_pointBSlsqptlnpl(n, points, wts)) *coincident = TRUE;
}

// Points that all coincide count as collinear. On an error collin is not written.
void BScollinmn2(int n, const double *p, const double *w, TRVboolean *collin, BSrc *rc) {
  RcScope status(rc, "BScollinmn2");
  int code = 0;
  double pt[3], vec[3], err = 0.0;
  BSlsqptlnpl(n, p, w, 2, &code, pt, vec, &err, status.ptr());
  if (status.ok()) *collin = (code == 1 || code == 2) ? TRUE : FALSE;
}

// Unweighted form that returns the answer directly; FALSE can also mean an error, so rc has to be
// tested to tell them apart.
TRVboolean BScollinmny(BSrc *rc, const TRVlong *n, const double *p) {
  RcScope status(rc, "BScollinmny");
  int code = 0;
  double pt[3], vec[3], err = 0.0;
  BSlsqptlnpl(static_cast<int>(*n), p, nullptr, 2, &code, pt, vec, &err, status.ptr());
  if (status.failed()) return FALSE;
  return (code == 1 || code == 2) ? TRUE : FALSE;
}

TRVboolean BScollin(BSrc *rc, const double *pt1, const double *pt2, const double *pt3) {
  RcScope status(rc, "BScollin");
  double pts[9];
  copy3(pt1, pts);
  copy3(pt2, pts + 3);
  copy3(pt3, pts + 6);
  const TRVlong three = 3;
  const TRVboolean result = BScollinmny(status.ptr(), &three, pts);
  return status.failed() ? FALSE : result;
}

// wts is used just when rational is set. nvec starts at zero and stays so for a single point; for
// code 2 it holds the line direction.
void BSptlnplan(int numpts, TRVshort rational, const double *pts, const double *wts, int *code,
                double *nvec, BSrc *rc) {
  RcScope status(rc, "BSptlnplan");
  nvec[0] = nvec[1] = nvec[2] = 0.0;
  double pt[3], err = 0.0;
  BSlsqptlnpl(numpts, pts, rational ? wts : nullptr, 3, code, pt, nvec, &err, status.ptr());
}

// Like BSptlnplan, but a null wts alone marks points without weights.
void BSplanar2(int num_pts, const double *points, const double *wts, int *code, double *nvec,
               BSrc *rc) {
  RcScope status(rc, "BSplanar2");
  nvec[0] = nvec[1] = nvec[2] = 0.0;
  double pt[3], err = 0.0;
  BSlsqptlnpl(num_pts, points, wts, 3, code, pt, nvec, &err, status.ptr());
}

// Coincident or collinear points are not reported as planar, although they lie in a plane; nvec
// may then hold a line direction.
void BStst_plan(int num_pts, const double *points, const double *weights, TRVboolean *planar,
                double *nvec, BSrc *rc) {
  RcScope status(rc, "BStst_plan");
  *planar = FALSE;
  nvec[0] = nvec[1] = nvec[2] = 0.0;
  int code = 0;
  double pt[3], err = 0.0;
  BSlsqptlnpl(num_pts, points, weights, 3, &code, pt, nvec, &err, status.ptr());
  if (status.ok() && code == 3) *planar = TRUE;
}

// TRUE means that the four points span one plane. Collinear or coincident points give FALSE
// without an error, which BSrelplnln relies on for its code 2.
TRVboolean BSpoint3(BSrc *rc, const double *p0, const double *p1, const double *p2,
                    const double *p3) {
  RcScope status(rc, "BSpoint3");
  double pts[12], nvec[3];
  copy3(p0, pts);
  copy3(p1, pts + 3);
  copy3(p2, pts + 6);
  copy3(p3, pts + 9);
  int code = 0;
  BSplanar2(4, pts, nullptr, &code, nvec, status.ptr());
  if (status.failed()) return FALSE;
  return code == 3 ? TRUE : FALSE;
}

}  // extern "C"
