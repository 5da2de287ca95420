// Nearest point of a surface among its constant-parameter curves at given u
// and v values, nearest pole box first.
#include <algorithm>
#include <cmath>
#include <vector>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Each curve is extracted and given the distance from the point to its pole box, and the exact
// search then runs in order of that distance until no remaining box can win. An empty request
// fails with BSINARG.
void BSmdstbdcsi(TRVbsp_surface *surf, const double *point, int numu, const double *upars,
                 int numv, const double *vpars, double *u, double *v, double *base, double *dist,
                 BSrc *rc) {
  RcScope status(rc, "BSmdstbdcsi");
  const int total = numu + numv;
  if (total < 1) {
    status.fail(BSINARG);
    return;
  }
  const double dist_tol = BSparameters[BSTOLDIST];
  // Curve records with arrays of their own, released on every path.
  struct Rec {
    TRVbsp_curve cv{};
    std::vector<double> poles, knots, weights;
    double c = 0.0;
    bool const_u = true;
    double box = 0.0;
  };
  std::vector<Rec> recs(total);
  const TRVshort no = 0;
  for (int i = 0; i < total; ++i) {
    Rec &r = recs[i];
    // Indices below numu take u values, the rest v values: with numu 2, index 3 reads vpars[1].
    r.const_u = i < numu;
    r.c = r.const_u ? upars[i] : vpars[i - numu];
    // A curve at constant u runs along v, so its arrays take the v sizes, and the reverse.
    const long np = r.const_u ? surf->v_num_poles : surf->u_num_poles;
    const long nk = r.const_u ? surf->v_num_knots : surf->u_num_knots;
    r.poles.resize(3 * np);
    r.knots.resize(nk);
    r.weights.resize(np);
    r.cv.poles = r.poles.data();
    r.cv.knots = r.knots.data();
    r.cv.weights = r.weights.data();
    const TRVshort opt = r.const_u ? 1 : 2;
    if (!BSconstprcv(status.ptr(), surf, &opt, &r.c, &no, &r.cv)) return;
    if (!r.cv.rational) r.cv.weights = nullptr;
    r.cv.bdrys = nullptr;
    double mn[3], mx[3];
    const TRVlong count = r.cv.num_poles;
    if (!BSbx2(status.ptr(), &count, r.cv.poles, r.cv.weights, mn, mx)) return;
    if (!BSbx3(status.ptr(), point, mn, mx, &r.box)) return;
  }
  std::vector<int> order(total);
  for (int i = 0; i < total; ++i) order[i] = i;
  // Sorting indices leaves the records in place, and equal boxes keep u curves ahead of v curves.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return recs[a].box < recs[b].box; });
  bool have = false;
  for (int idx : order) {
    Rec &r = recs[idx];
    // box is a squared distance. With a best distance of 3, a box value above 9 ends the search,
    // since later boxes are no nearer.
    if (have && !(r.box <= *dist * *dist)) break;
    double par = 0.0, p[3], d = 0.0;
    BSmdstptcv(&r.cv, point, &par, p, &d, status.ptr());
    if (status.failed()) return;
    if (!have || d < *dist || d < dist_tol) {
      have = true;
      *u = r.const_u ? r.c : par;
      *v = r.const_u ? par : r.c;
      splinekit::copy3(p, base);
      *dist = d;
      if (d < dist_tol) break;
    }
  }
}
