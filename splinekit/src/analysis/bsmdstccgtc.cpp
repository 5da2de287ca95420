// Closest pair of two curves by grid sampling of two parameter intervals,
// narrowing around the best pair from pass to pass.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

constexpr int kNumPars = 11;
// Compared with c, which is 0 on the first evaluation, so at most 16 evaluations are made.
constexpr int kMaxPass = 15;

// 11 parameters over (a, b); returns stop, the index of the first entry past
// the seam (kNumPars when the list does not cross it).
int build_list(const TRVbsp_curve *cv, double a, double b, double tol, bool first_pass,
               double *list) {
  const double s = cv->knots[cv->order - 1], e = cv->knots[cv->num_poles];
  int stop = kNumPars;
  // On a closed curve b < a means the interval runs through the seam. For range 0 to 10, a = 8 and
  // b = 3, delta is 0.5: entries 0 to 4 run from 8 to 10, entry 5 is 0.5, stop is 5 and the last
  // entry is 3.
  if (cv->phy_closed && b < a) {
    const double delta = ((e - a) + (b - s)) / 10.0;
    list[0] = a;
    for (int i = 1; i <= 9; ++i) {
      if (stop == kNumPars && list[i - 1] + delta > e) {
        stop = i;
        // Snapping to e makes the leftover part of the step zero, so the next entry lies a full
        // delta past the start.
        if (std::fabs(list[i - 1] - e) <= tol) list[i - 1] = e;
        list[i] = s + delta - (e - list[i - 1]);
      } else {
        list[i] = list[i - 1] + delta;
      }
    }
  } else {
    const double delta = (b - a) / 10.0;
    for (int i = 0; i <= 9; ++i) list[i] = a + i * delta;
    if (first_pass && list[0] < s) list[0] = s;
  }
  list[10] = b;
  if (first_pass && list[10] > e) list[10] = e;
  // Here only the closing entry falls past the seam, so it forms the second run alone.
  if (list[10] < list[0] && stop == kNumPars) stop = 10;
  return stop;
}

// Splitting at stop gives BScvarrev0 two runs that do not cross the seam.
void evaluate(BSrc *rc, const TRVbsp_curve *cv, const double *list, int stop, double *pts) {
  BScvarrev0(rc, cv, list, stop, pts);
  if (*rc != 0 || stop >= kNumPars) return;
  BScvarrev0(rc, cv, list + stop, kNumPars - stop, pts + 3 * stop);
}

// The bracket is the pair of entries beside i, or one step at a list end. Across the seam neig[0]
// exceeds neig[1], which build_list reads as a wrap on a closed curve.
void around(const double *list, int i, double *neig) {
  if (i == 0) {
    neig[0] = list[0];
    neig[1] = list[1];
  } else if (i == 10) {
    neig[0] = list[9];
    neig[1] = list[10];
  } else {
    neig[0] = list[i - 1];
    neig[1] = list[i + 1];
  }
}

}  // namespace

void BSmdstccgtc(TRVbsp_curve *curve1, TRVbsp_curve *curve2, const double *neig1,
                 const double *neig2, double tol1, double tol2, double *par1, double *par2,
                 double *pt1, double *pt2, double *dist, BSrc *rc) {
  RcScope status(rc, "BSmdstccgtc");
  const double dist_tol = BSparameters[BSTOLDIST];
  if (!curve1->rational) curve1->weights = nullptr;
  if (!curve2->rational) curve2->weights = nullptr;
  double l1[kNumPars], l2[kNumPars], p1[3 * kNumPars], p2[3 * kNumPars];
  double n1[2] = {neig1[0], neig1[1]}, n2[2] = {neig2[0], neig2[1]};
  int stop1 = build_list(curve1, n1[0], n1[1], tol1, true, l1);
  int stop2 = build_list(curve2, n2[0], n2[1], tol2, true, l2);
  for (int c = 0;;) {
    evaluate(status.ptr(), curve1, l1, stop1, p1);
    if (status.failed()) return;
    evaluate(status.ptr(), curve2, l2, stop2, p2);
    if (status.failed()) return;
    int i1 = 0, i2 = 0;
    BSmdstptarr(kNumPars, p1, kNumPars, p2, &i1, &i2, dist, status.ptr());
    if (status.failed()) return;
    // The test needs c > 0 because par1 and par2 hold no earlier pair on the first evaluation.
    if (c > 0 && ((std::fabs(*par1 - l1[i1]) < tol1 && std::fabs(*par2 - l2[i2]) < tol2) ||
                  c == kMaxPass)) {
      splinekit::copy3(p1 + 3 * i1, pt1);
      splinekit::copy3(p2 + 3 * i2, pt2);
      return;
    }
    ++c;
    *par1 = l1[i1];
    *par2 = l2[i2];
    splinekit::copy3(p1 + 3 * i1, pt1);
    splinekit::copy3(p2 + 3 * i2, pt2);
    if (*dist < dist_tol) return;
    // An inner best entry leaves two of ten steps, so a width of 1 shrinks to 0.2, then 0.04.
    around(l1, i1, n1);
    around(l2, i2, n2);
    if (std::fabs(n1[1] - n1[0]) < tol1 && std::fabs(n2[1] - n2[0]) < tol2) return;
    stop1 = build_list(curve1, n1[0], n1[1], tol1, false, l1);
    stop2 = build_list(curve2, n2[0], n2[1], tol2, false, l2);
  }
}
