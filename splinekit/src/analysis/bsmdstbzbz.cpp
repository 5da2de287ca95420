// Local search for the closest pair of parameters between two curves (meant
// for single Bezier spans), from a start pair, on shrinking sample lists.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Samples on one side of the centre pars[2]: below (ind 0, end the range
// start) or above (end the range end); the part beyond end becomes end once.
void setparBSmdstbzbz(double end, double delta, short ind, int *num, double *pars) {
  const double mid_par = pars[2];
  if (ind == 0) {
    bool ended = false;
    for (int k = 2; k >= 1; --k) {
      const double t = mid_par - k * delta;
      if (t > end) {
        pars[(*num)++] = t;
      } else if (!ended) {
        pars[(*num)++] = end;
        ended = true;
      }
    }
  } else {
    for (int k = 1; k <= 2; ++k) {
      const double t = mid_par + k * delta;
      if (t < end) {
        pars[(*num)++] = t;
      } else {
        pars[(*num)++] = end;
        break;
      }
    }
  }
}

// Ascending sample list of 3 to 5 entries around centre into list.
int sample_list(const TRVbsp_curve *cv, double centre, double delta, double *list) {
  double work[8];
  work[2] = centre;
  int num = 0;
  double tmp[8];
  tmp[2] = centre;
  setparBSmdstbzbz(cv->knots[cv->order - 1], delta, 0, &num, tmp);
  for (int i = 0; i < num; ++i) work[i] = tmp[i];
  work[num++] = centre;
  tmp[2] = centre;
  int above = 0;
  setparBSmdstbzbz(cv->knots[cv->num_poles], delta, 1, &above, tmp);
  for (int i = 0; i < above; ++i) work[num++] = tmp[i];
  for (int i = 0; i < num; ++i) list[i] = work[i];
  return num;
}

// The first pass's feet decided on the centre sample alone. Its pair (the
// centre and its foot) is the closest of the pass whenever every other sample
// lies clearly farther from cv2 than the centre from its foot, and the foot
// of every other sample clearly farther from the centre (it lies at the
// nearest point of cv2, inside the span, for SpanNearest): the closest-pair
// search then picks the centre's pair whatever those feet are, and only the
// centre needs its certified foot. As in the full pass, every sample has a
// foot, so the feet list holds three or more entries and the centre's foot
// is evaluated in the same way when given three times. false (with rc 0)
// when that is not shown.
bool centre_feet(TRVbsp_curve *cv2, const splinekit::SpanNearest &near, const double *t1, const double *p1, int n1,
                 double centre, const double *start2, const double *end2, double dist_tol, double *t2, int *n2,
                 BSrc *rc) {
  int c = -1;
  for (int i = 0; i < n1; ++i) {
    if (i > 0 && !(t1[i] > t1[i - 1])) return false;
    if (t1[i] == centre) c = i;
  }
  if (c < 0 || n1 < 3) return false;
  for (int i = 0; i < n1; ++i) {
    const double *q = p1 + 3 * i;
    if (!(std::sqrt(splinekit::dist3_sq(q, start2)) > 2.0 * dist_tol) ||
        !(std::sqrt(splinekit::dist3_sq(q, end2)) > 2.0 * dist_tol))
      return false;
  }
  const double *qc = p1 + 3 * c;
  TRVshort cnt = 0;
  double foot = 0.0;
  int side = 0;
  if (!BSperpa(rc, cv2, qc, qc, &cnt, &foot, &side) || cnt == 0) return false;
  const double feet[3] = {foot, foot, foot};
  double pc[9];
  BScvarrev0(rc, cv2, feet, 3, pc);
  if (*rc != 0) return false;
  const double dc = std::sqrt(splinekit::dist3_sq(qc, pc));
  for (int j = 0; j < n1; ++j) {
    if (j == c) continue;
    const double *q = p1 + 3 * j;
    bool inside = false;
    const double a = near.nearest(q, &inside);
    if (!inside) return false;
    const double m = near.margin(a, dc);
    // Any pair of sample j lies farther than the centre's pair; the centre
    // against the foot of j (within a + m of q) too.
    if (!(a - m > dc + m)) return false;
    if (!(std::sqrt(splinekit::dist3_sq(q, qc)) - a - m > dc + 2.0 * m)) return false;
  }
  for (int i = 0; i < 3; ++i) t2[i] = foot;
  *n2 = 3;
  return true;
}

}  // namespace

void BSmdstbzbz(TRVbsp_curve *cv1, TRVbsp_curve *cv2, double inpar1, double inpar2,
                double knot_tol1, double knot_tol2, double *par1, double *par2, double *pt1,
                double *pt2, double *dist, BSrc *rc) {
  RcScope status(rc, "BSmdstbzbz");
  const double dist_tol = BSparameters[BSTOLDIST];
  const double s1 = cv1->knots[cv1->order - 1], e1 = cv1->knots[cv1->num_poles];
  const double s2 = cv2->knots[cv2->order - 1], e2 = cv2->knots[cv2->num_poles];
  if (inpar1 < s1 || inpar1 > e1 || inpar2 < s2 || inpar2 > e2) {
    status.fail(BSINARG);
    return;
  }
  double start2[3], end2[3];
  splinekit::curve_point(cv2, s2, start2, status.ptr());
  if (status.failed()) return;
  splinekit::curve_point(cv2, e2, end2, status.ptr());
  if (status.failed()) return;
  splinekit::curve_point(cv1, inpar1, pt1, status.ptr());
  if (status.failed()) return;
  splinekit::curve_point(cv2, inpar2, pt2, status.ptr());
  if (status.failed()) return;
  const double orig_dist = std::sqrt(splinekit::dist3_sq(pt1, pt2));
  *par1 = inpar1;
  *par2 = inpar2;
  *dist = orig_dist;
  double c1 = inpar1, c2 = inpar2;
  double delta1 = 1000.0 * knot_tol1, delta2 = 1000.0 * knot_tol2;
  double t1[5], t2[5], p1[15], p2[15];
  int b1 = 0, b2 = 0;
  double d = orig_dist;
  splinekit::SpanNearest near2;
  const bool fast2 = near2.init(cv2);
  for (int pass = 1;; ++pass) {
    const int n1 = sample_list(cv1, c1, delta1, t1);
    BScvarrev0(status.ptr(), cv1, t1, n1, p1);
    if (status.failed()) return;
    int n2 = 0;
    bool decided = false;
    if (pass == 1 && fast2) {
      decided = centre_feet(cv2, near2, t1, p1, n1, c1, start2, end2, dist_tol, t2, &n2, status.ptr());
      if (status.failed()) return;
    }
    if (decided) {
      // The centre's foot, three times.
    } else if (pass == 1) {
      for (int i = 0; i < n1; ++i) {
        const double *q = p1 + 3 * i;
        if (std::sqrt(splinekit::dist3_sq(q, start2)) <= dist_tol) {
          t2[n2++] = s2;
        } else if (std::sqrt(splinekit::dist3_sq(q, end2)) <= dist_tol) {
          t2[n2++] = e2;
        } else {
          TRVshort cnt = 0;
          double foot = 0.0;
          int side = 0;
          if (!BSperpa(status.ptr(), cv2, q, q, &cnt, &foot, &side)) return;
          if (cnt > 0) t2[n2++] = foot;
        }
      }
      // No sample on cv2: there is no pair to compare, and the start pair
      // stands (as whenever a pass finds nothing nearer).
      if (n2 == 0) return;
    } else {
      n2 = sample_list(cv2, c2, delta2, t2);
    }
    BScvarrev0(status.ptr(), cv2, t2, n2, p2);
    if (status.failed()) return;
    BSmdstptarr(n1, p1, n2, p2, &b1, &b2, &d, status.ptr());
    if (status.failed()) return;
    if (d > orig_dist) {
      *dist = orig_dist;
      return;
    }
    c1 = t1[b1];
    c2 = t2[b2];
    delta1 *= 0.8;
    delta2 *= 0.8;
    if (!(pass < 9 && d > dist_tol)) break;
  }
  *par1 = t1[b1];
  *par2 = t2[b2];
  splinekit::copy3(p1 + 3 * b1, pt1);
  splinekit::copy3(p2 + 3 * b2, pt2);
  *dist = d;
}
