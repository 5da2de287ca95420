// Contacts between the end points of two pole sequences: pairs of ends
// closer than the tolerance, at most one contact per place (the pair with
// the smaller end distance stands for it), in the order start-start,
// start-end, end-start, end-end.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

void end_point(int num, TRVshort rat, const double *pts, const double *wts, int index, double *out) {
  const double *p = pts + 3 * index;
  if (rat && wts) {
    for (int c = 0; c < 3; ++c) out[c] = p[c] / wts[index];
  } else {
    splinekit::copy3(p, out);
  }
  (void)num;
}

}  // namespace

extern "C" void BSendpt_int(int num1, int num2, TRVshort rat1, TRVshort rat2, const double *pts1,
                            const double *pts2, const double *wts1, const double *wts2, TRVboolean tol_opt,
                            double dist_sqtol, int *n_int, TRVpoint *end_pts, double *end_par1, double *end_par2,
                            BSrc *rc) {
  RcScope status(rc, "BSendpt_int");
  *n_int = 0;
  if (num1 < 1 || num2 < 1) {
    status.fail(BSINARG);
    return;
  }
  const double tol = tol_opt ? dist_sqtol : splinekit::dist_sqtol();
  double e1[2][3], e2[2][3];
  end_point(num1, rat1, pts1, wts1, 0, e1[0]);
  end_point(num1, rat1, pts1, wts1, num1 - 1, e1[1]);
  end_point(num2, rat2, pts2, wts2, 0, e2[0]);
  end_point(num2, rat2, pts2, wts2, num2 - 1, e2[1]);
  struct Contact {
    double pt[3], d, p1, p2;
  } rec[4];
  int count = 0;
  static const int kPairs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (const auto &pair : kPairs) {
    const double d = splinekit::dist3_sq(e1[pair[0]], e2[pair[1]]);
    if (!(d < tol)) continue;
    Contact c;
    splinekit::midpoint(e1[pair[0]], e2[pair[1]], c.pt);
    c.d = d;
    c.p1 = pair[0];
    c.p2 = pair[1];
    int rival = -1;
    for (int i = 0; i < count && rival < 0; ++i)
      if (splinekit::dist3_sq(rec[i].pt, c.pt) < tol) rival = i;
    if (rival < 0) {
      rec[count++] = c;
    } else if (c.d < rec[rival].d) {
      // The nearer pair stands for the place; pair order is kept.
      for (int i = rival; i + 1 < count; ++i) rec[i] = rec[i + 1];
      rec[count - 1] = c;
    }
  }
  for (int i = 0; i < count; ++i) {
    splinekit::copy3(rec[i].pt, end_pts[i]);
    end_par1[i] = rec[i].p1;
    end_par2[i] = rec[i].p2;
  }
  *n_int = count;
}
