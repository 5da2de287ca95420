// Node polyline of a Bezier span: the node points with extra values between
// neighbouring node values, and the largest distance between the span at the
// middle of a polyline segment's parameters and the segment's middle.
#include <cmath>
#include <cstring>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// The last node polylines made, by the span records they were made from:
// the curve-curve intersection hands one span over against each span it may
// meet, so the same span comes back in neighbouring calls. An entry holds the
// whole input (record fields, poles, weights, knots and the tolerance table)
// and serves only a bit-identical one.
struct NodeMemo {
  static constexpr int kEntries = 8;
  struct Entry {
    bool used = false;
    int order = 0, num_poles = 0, num_knots = 0, periodic = 0, rational = 0;
    double poles[3 * BS_MAX_SPAN_ORDER], weights[BS_MAX_SPAN_ORDER], knots[2 * BS_MAX_SPAN_ORDER + 2];
    double params[BS_NUM_PARAMETERS];
    int num = 0;
    TRVpoint nodpts[76];
    double nodpars[76];
    double tol = 0.0;
  } entry[kEntries];
  int next = 0;

  static bool fits(const TRVbsp_curve *bez) {
    return bez->poles && bez->knots && bez->num_poles >= 1 && bez->num_poles <= BS_MAX_SPAN_ORDER &&
           bez->num_knots >= 1 && bez->num_knots <= 2 * BS_MAX_SPAN_ORDER + 2 && (!bez->rational || bez->weights);
  }
  static bool same(const Entry &e, const TRVbsp_curve *bez) {
    const int n = static_cast<int>(bez->num_poles);
    return e.used && e.order == bez->order && e.num_poles == n && e.num_knots == bez->num_knots &&
           e.periodic == bez->periodic && e.rational == (bez->rational ? 1 : 0) &&
           std::memcmp(e.poles, bez->poles, sizeof(double) * 3 * n) == 0 &&
           std::memcmp(e.knots, bez->knots, sizeof(double) * bez->num_knots) == 0 &&
           (!bez->rational || std::memcmp(e.weights, bez->weights, sizeof(double) * n) == 0) &&
           std::memcmp(e.params, BSparameters, sizeof e.params) == 0;
  }
  const Entry *find(const TRVbsp_curve *bez) const {
    for (const Entry &e : entry)
      if (same(e, bez)) return &e;
    return nullptr;
  }
  void keep(const TRVbsp_curve *bez, int num, const TRVpoint *nodpts, const double *nodpars, double tol) {
    if (num < 0 || num > 76) return;
    Entry &e = entry[next];
    next = (next + 1) % kEntries;
    const int n = static_cast<int>(bez->num_poles);
    e.order = bez->order;
    e.num_poles = n;
    e.num_knots = static_cast<int>(bez->num_knots);
    e.periodic = bez->periodic;
    e.rational = bez->rational ? 1 : 0;
    std::memcpy(e.poles, bez->poles, sizeof(double) * 3 * n);
    std::memcpy(e.knots, bez->knots, sizeof(double) * bez->num_knots);
    if (bez->rational) std::memcpy(e.weights, bez->weights, sizeof(double) * n);
    std::memcpy(e.params, BSparameters, sizeof e.params);
    e.num = num;
    std::memcpy(e.nodpts, nodpts, sizeof(TRVpoint) * num);
    std::memcpy(e.nodpars, nodpars, sizeof(double) * num);
    e.tol = tol;
    e.used = true;
  }
};

thread_local NodeMemo memo;

}  // namespace

extern "C" void BSspnndptpr(TRVbsp_curve *bez, int *num, TRVpoint *nodpts, double *nodpars, double *tol,
                            BSrc *rc) {
  RcScope status(rc, "BSspnndptpr");
  *num = 0;
  *tol = 0.0;
  if (bez->order > BS_MAX_SPAN_ORDER || bez->num_poles > BS_MAX_SPAN_ORDER) {
    status.fail(BSOUTOFDESN);
    return;
  }
  splinekit::null_weights(bez);
  const bool memo_fits = NodeMemo::fits(bez);
  if (memo_fits) {
    if (const NodeMemo::Entry *e = memo.find(bez)) {
      *num = e->num;
      std::memcpy(nodpts, e->nodpts, sizeof(TRVpoint) * e->num);
      std::memcpy(nodpars, e->nodpars, sizeof(double) * e->num);
      *tol = e->tol;
      return;
    }
  }
  int extra = 0;
  if (bez->order > 2) {
    extra = BSparameters[BSTOLBASIS] < 1e-5 ? 2 : 1;
    if (bez->order == 3) extra += 2;
  }
  BScvnodpts(bez, extra, num, nodpars, &nodpts[0][0], status.ptr());
  if (status.failed()) return;
  double worst = 0.0;
  for (int i = 0; i + 1 < *num; ++i) {
    double on[3], mid[3];
    splinekit::curve_point(bez, 0.5 * (nodpars[i] + nodpars[i + 1]), on, status.ptr());
    if (status.failed()) return;
    splinekit::midpoint(nodpts[i], nodpts[i + 1], mid);
    const double d2 = splinekit::dist3_sq(on, mid);
    if (d2 > worst) worst = d2;
  }
  *tol = std::sqrt(worst);
  if (memo_fits) memo.keep(bez, *num, nodpts, nodpars, *tol);
}
