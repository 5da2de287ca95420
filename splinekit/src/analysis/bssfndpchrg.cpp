// Node parameters of a surface tessellation in u and in v, thinned where
// whole grid lines can be dropped within the chord-height tolerance, never
// across a corner knot; optionally two parameters close to each end.
#include <cmath>
#include <vector>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/sfgrid.h"

using splinekit::RcScope;

namespace {

// Perpendicular distance of q from the line through a along b - a; 0 for a
// zero chord.
double line_distance(const double *a, const double *b, const double *q) {
  double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  // A local code keeps a zero chord from showing up as an error in the caller's status.
  BSrc own = 0;
  if (!BSnorvec(&own, u)) return 0.0;
  const double w[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]};
  const double wu = splinekit::dot3(w, u);
  // Pythagoras: for a line along x from the origin and q = (1, 3, 0), this is sqrt(10 - 1) = 3.
  // The absolute value guards against a slightly negative difference from rounding.
  return std::sqrt(std::fabs(splinekit::dot3(w, w) - wu * wu));
}

// The points must match both parameter lists in size and order. With 5 u values, point (2, 1)
// starts at 3 * (1 * 5 + 2) = 21.
struct Grid {
  std::vector<double> u, v, pts;  // pts: u fastest
  double *at(size_t i, size_t j) { return &pts[3 * (j * u.size() + i)]; }
};

// Drops interior u parameters (dir 0) or v parameters (dir 1) whose grid
// lines lie within cht of the chords around them.
bool thin(const TRVbsp_surface *sf, Grid &g, int dir, const std::vector<double> &prot,
          double knot_tol, double cht, BSrc *rc) {
  std::vector<double> &pars = dir == 0 ? g.u : g.v;
  const std::vector<double> &other = dir == 0 ? g.v : g.u;
  // Swaps the indices for dir 1, so the first one always runs along the direction being thinned.
  auto point = [&](size_t a, size_t b) { return dir == 0 ? g.at(a, b) : g.at(b, a); };
  auto is_protected = [&](double x) {
    for (double p : prot)
      if (std::fabs(x - p) < knot_tol) return true;
    return false;
  };
  std::vector<char> keep(pars.size(), 1);
  size_t n = pars.size();
  // Greedy pass: i is the last kept parameter and j the end of a chord being stretched. While the
  // chord passes, the parameter before j is dropped. If 0 to 2 passes and 0 to 3 fails, 1 is
  // dropped and the search resumes from 2. The first and last parameters are never dropped.
  for (size_t i = 0; i + 2 < n;) {
    size_t j = i + 2;
    while (j < n) {
      // A protected parameter ends the chord and becomes the start of the next one.
      if (is_protected(pars[j - 1])) break;
      const double m = (pars[i] + pars[j]) / 2.0;
      bool pass = true;
      // One grid line out of tolerance is enough to keep the parameter, since dropping it removes
      // a point from each crossing line.
      for (size_t r = 0; r < other.size() && pass; ++r) {
        double q[3];
        if (dir == 0) splinekit::surface_point(sf, m, other[r], q, rc);
        else splinekit::surface_point(sf, other[r], m, q, rc);
        if (*rc != 0) return false;
        pass = line_distance(point(i, r), point(j, r), q) < cht;
      }
      if (!pass) break;
      keep[j - 1] = 0;
      ++j;
    }
    i = j - 1;
  }
  // Remove the dropped parameters and their grid lines.
  Grid out;
  std::vector<size_t> kept;
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) kept.push_back(i);
  if (kept.size() == n) return true;
  std::vector<double> np;
  for (size_t i : kept) np.push_back(pars[i]);
  if (dir == 0) {
    out.u = np;
    out.v = g.v;
    // Both branches run u in the inner loop, because Grid::at relies on that order.
    for (size_t r = 0; r < g.v.size(); ++r)
      for (size_t i : kept)
        for (int c = 0; c < 3; ++c) out.pts.push_back(g.at(i, r)[c]);
  } else {
    out.u = g.u;
    out.v = np;
    for (size_t r : kept)
      for (size_t i = 0; i < g.u.size(); ++i)
        for (int c = 0; c < 3; ++c) out.pts.push_back(g.at(i, r)[c]);
  }
  g = std::move(out);
  return true;
}

// Needs at least two parameters. With ratio 0.1, {0, 1, 2} becomes {0, 0.1, 1, 1.9, 2}. A closed
// direction loses the final 2, which would repeat the start of the surface.
void add_edges(std::vector<double> &p, double ratio, bool closed) {
  const size_t n = p.size();
  const double first = p[0] + ratio * (p[1] - p[0]);
  const double last = p[n - 1] - ratio * (p[n - 1] - p[n - 2]);
  std::vector<double> out;
  out.push_back(p[0]);
  out.push_back(first);
  for (size_t i = 1; i + 1 < n; ++i) out.push_back(p[i]);
  out.push_back(last);
  if (!closed) out.push_back(p[n - 1]);
  p = std::move(out);
}

}  // namespace

// Builds node parameters for each direction, thins them if chk_cht is set, adds the near-end
// parameters if edgepars is set, and only then copies to the caller's arrays. Those arrays need
// room for the two added parameters per direction. A null pts skips the points but still returns
// the parameters and counts.
void BSsfndpchrg(TRVbsp_surface *sf, int u_insert, int v_insert, TRVshort chk_cht,
                 TRVshort chk_rng, const double *uv_min, const double *uv_max, TRVshort edgepars,
                 double ratio, int *unum, int *vnum, double *upars, double *vpars, int *numpts,
                 double *pts, BSrc *rc) {
  RcScope status(rc, "BSsfndpchrg");
  *unum = *vnum = *numpts = 0;
  // A ratio of 0 or 1 would duplicate an existing node.
  if (edgepars && !(ratio > 0.0 && ratio < 1.0)) {
    status.fail(BSINARG);
    return;
  }
  if (!sf->rational) sf->weights = nullptr;
  double knot_tol = 0.0;
  BSsfkttol2(sf->u_order, sf->v_order, sf->u_knots, sf->v_knots, sf->u_num_poles, sf->v_num_poles,
             sf->poles, sf->weights, &knot_tol, status.ptr());
  if (status.failed()) return;
  Grid g;
  g.u.resize((sf->u_num_poles - 1) * static_cast<size_t>(u_insert + 1) + 1 + 4);
  g.v.resize((sf->v_num_poles - 1) * static_cast<size_t>(v_insert + 1) + 1 + 4);
  int nu = 0, nv = 0;
  const double urange[2] = {uv_min ? uv_min[0] : 0.0, uv_max ? uv_max[0] : 0.0};
  const double vrange[2] = {uv_min ? uv_min[1] : 0.0, uv_max ? uv_max[1] : 0.0};
  // The range applies only when chk_rng is set and both corners are given; each corner holds u
  // first, then v.
  BSnodvalrg(sf->u_order, sf->u_periodic, sf->u_num_knots, sf->u_knots, u_insert, knot_tol,
             chk_rng, (chk_rng && uv_min && uv_max) ? urange : nullptr, &nu, g.u.data(),
             status.ptr());
  if (status.failed()) return;
  BSnodvalrg(sf->v_order, sf->v_periodic, sf->v_num_knots, sf->v_knots, v_insert, knot_tol,
             chk_rng, (chk_rng && uv_min && uv_max) ? vrange : nullptr, &nv, g.v.data(),
             status.ptr());
  if (status.failed()) return;
  g.u.resize(nu);
  g.v.resize(nv);
  if (chk_cht != 0) {
    auto protect = [&](TRVshort order, TRVlong np, const double *knots, TRVlong nk) {
      std::vector<double> out;
      // With as many poles as the order there is a single span, so there is no interior knot to
      // protect.
      if (order <= 2 || order >= np) return out;
      std::vector<double> t(nk);
      std::vector<int> ind(nk);
      int num = 0;
      BSfindmkts(status.ptr(), &order, &np, knots, &knot_tol, &num, t.data(), ind.data());
      out.assign(t.begin(), t.begin() + num);
      return out;
    };
    const std::vector<double> pu = protect(sf->u_order, sf->u_num_poles, sf->u_knots, sf->u_num_knots);
    const std::vector<double> pv = protect(sf->v_order, sf->v_num_poles, sf->v_knots, sf->v_num_knots);
    if (status.failed()) return;
    g.pts.resize(3 * g.u.size() * g.v.size());
    BSsfarrev0(status.ptr(), sf, nu, g.u.data(), nv, g.v.data(), g.pts.data());
    if (status.failed()) return;
    const double cht = BSparameters[BSTOLCHRDHT];
    if (!thin(sf, g, 0, pu, knot_tol, cht, status.ptr())) return;
    // The v pass works on the grid already thinned in u, so it tests only the u lines that are
    // left.
    if (!thin(sf, g, 1, pv, knot_tol, cht, status.ptr())) return;
  }
  if (edgepars) {
    add_edges(g.u, ratio, sf->u_phy_closed != 0);
    add_edges(g.v, ratio, sf->v_phy_closed != 0);
  }
  nu = static_cast<int>(g.u.size());
  nv = static_cast<int>(g.v.size());
  std::copy(g.u.begin(), g.u.end(), upars);
  std::copy(g.v.begin(), g.v.end(), vpars);
  *unum = nu;
  *vnum = nv;
  *numpts = nu * nv;
  if (!pts) return;
  // Thinned points can be reused only if no near-end parameters were added, since add_edges
  // changes the parameter lists but not the stored points.
  if (chk_cht == 0 || edgepars) {
    BSsfarrev0(status.ptr(), sf, nu, upars, nv, vpars, pts);
  } else {
    std::copy(g.pts.begin(), g.pts.end(), pts);
  }
}
