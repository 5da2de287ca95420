// Insertion counts per surface patch from a circular-arc model of its four
// boundary chords, optionally with a spacing limit (BSpchnminsz).
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/patchcount.h"

using splinekit::RcScope;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The cap keeps the cast within int, and leaves room for the callers to double the result. NaN
// fails the comparison and also gives the cap.
int clamp_count(double x) { return x < 1e8 ? static_cast<int>(std::trunc(x)) : 100000000; }

}  // namespace

namespace splinekit {

// One chord's count; maxdist <= 0 means chord height only.
void insBSpchnumins(double dot, double cos_alpha, double dist, double chrdht_tol, int *ins) {
  double alpha, len = dist;
  bool doubled = false;
  if (dot >= 0.0) {
    alpha = std::acos(cos_alpha);
  } else {
    // A negative dot means the arc is more than a half circle. It is split into two equal halves:
    // alpha becomes the angle between tangent and chord of one half, and len that half's chord.
    // For dot = -0.5 alpha is pi/3 and len stays as it was.
    alpha = (kPi - std::acos(cos_alpha)) / 2.0;
    len = len / (2.0 * std::cos(alpha));
    doubled = true;
  }
  const double rad = len / (2.0 * std::sin(alpha));
  // Past this test chrdht_tol / rad is at most 1, which keeps the acos argument below between 0
  // and 1.
  if (rad < chrdht_tol) {
    *ins = 0;
    return;
  }
  // acos(1 - chrdht_tol / rad) is the half angle of a segment whose height is the tolerance, so
  // the quotient is the number of such segments in the arc. With alpha = pi/3, rad = 1 and
  // tolerance 0.01 it is about 7.4, and the count is 9, or 18 when doubled.
  int c = clamp_count(1.1 * (alpha / std::acos(1.0 - chrdht_tol / rad) + 1.0));
  *ins = doubled ? 2 * c : c;
}

void insBSpchnminsz(double dot, double cos_alpha, double dist, double chrdht_tol, double maxdist,
                    int *ins) {
  double alpha, len = dist;
  bool doubled = false;
  if (dot >= 0.0) {
    alpha = std::acos(cos_alpha);
  } else {
    alpha = (kPi - std::acos(cos_alpha)) / 2.0;
    len = len / (2.0 * std::cos(alpha));
    doubled = true;
  }
  const double rad = len / (2.0 * std::sin(alpha));
  if (rad < chrdht_tol) {
    *ins = clamp_count(alpha * rad / maxdist + 0.5);
    return;
  }
  const double a = 1.1 * (alpha / std::acos(1.0 - chrdht_tol / rad) + 1.0);
  const double b = alpha * rad / maxdist + 0.5;
  // The stricter of the two demands wins, and is clamped before any doubling.
  const int c = clamp_count(a > b ? a : b);
  *ins = doubled ? 2 * c : c;
}

// Counts of every patch; maxdist > 0 adds the spacing requirement.
void patch_counts(const TRVbsp_surface *surf, int unum, int vnum, const double *upars,
                  const double *vpars, TRVshort all_pch, double maxdist, int *insert, int *umax,
                  int *vmax, BSrc *rc) {
  *umax = 0;
  *vmax = 0;
  const double dist_tol = BSparameters[BSTOLDIST];
  const double dot_tol = BSparameters[BSTOLORTHOVEC];
  const double cht = BSparameters[BSTOLCHRDHT];
  for (int j = 0; j + 1 < vnum; ++j)
    for (int i = 0; i + 1 < unum; ++i) {
      // Two ints per patch, u count first, with unum - 1 patches to a row: for unum = 4, i = 1, j
      // = 2 the pair starts at 14.
      int *pair = insert + 2 * ((unum - 1) * j + i);
      // Unless all_pch is set, insert is also input: a patch marked -1 keeps its pair and adds
      // nothing to umax or vmax.
      if (!all_pch && pair[0] == -1) continue;
      double pts[12], pu[12], pv[12];
      BSsfarrev1(rc, surf, 2, upars + i, 2, vpars + j, pts, pu, pv);
      if (*rc != 0) return;
      for (int m = 0; m < 4; ++m) {
        // An error from normalising a partial goes to a local code, so it does not end the whole
        // run.
        BSrc own = 0;
        BSnorvec(&own, pu + 3 * m);
        BSnorvec(&own, pv + 3 * m);
      }
      // Chords (from, to) with the partials at their ends: u chords use pu.
      const int chords[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
      int count[4];
      for (int c = 0; c < 4; ++c) {
        const int a = chords[c][0], b = chords[c][1];
        const double *tan = c < 2 ? pu : pv;
        double v[3] = {pts[3 * b] - pts[3 * a], pts[3 * b + 1] - pts[3 * a + 1],
                       pts[3 * b + 2] - pts[3 * a + 2]};
        const double len = std::sqrt(dot3(v, v));
        count[c] = 0;
        if (len < dist_tol) continue;
        for (double &x : v) x /= len;
        const double d0 = dot3(tan + 3 * a, v), d1 = dot3(tan + 3 * b, v);
        // Takes the end where the tangent strays further from the chord line, keeping its sign:
        // 0.9 and -0.5 give -0.5.
        const double dot = std::fabs(d1) < std::fabs(d0) ? d1 : d0;
        const double ca = std::fabs(dot);
        // Near these limits the arc formulas would divide by a sine or cosine close to zero, or
        // there is no clear bend, so only the spacing limit counts.
        if (ca > 1.0 - dot_tol || ca < dot_tol) {
          if (maxdist > 0.0) count[c] = clamp_count(len / maxdist + 0.5);
          continue;
        }
        if (maxdist > 0.0) insBSpchnminsz(dot, ca, len, cht, maxdist, &count[c]);
        else insBSpchnumins(dot, ca, len, cht, &count[c]);
      }
      // Opposite boundaries share one count, so the larger is kept.
      pair[0] = count[0] > count[1] ? count[0] : count[1];
      pair[1] = count[2] > count[3] ? count[2] : count[3];
      if (pair[0] > *umax) *umax = pair[0];
      if (pair[1] > *vmax) *vmax = pair[1];
    }
}

}  // namespace splinekit

void BSpchnumins(const TRVbsp_surface *surf, int unum, int vnum, const double *upars,
                 const double *vpars, TRVshort all_pch, int *insert, int *umax, int *vmax,
                 BSrc *rc) {
  RcScope status(rc, "BSpchnumins");
  // The negative maxdist switches the spacing limit off.
  splinekit::patch_counts(surf, unum, vnum, upars, vpars, all_pch, -1.0, insert, umax, vmax,
                          status.ptr());
}
