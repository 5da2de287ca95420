// Chord-height tessellation of a surface: thinned node parameters, patch and
// planarity counts spread evenly per interval, the point grid, and a
// verification that refines intervals whose grid lines still fail.
#include <algorithm>
#include <vector>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/sfgrid.h"

using splinekit::RcScope;

namespace {

// Builds a grid of surface points whose chords stay within the chord-height tolerance. Node
// parameters come first, each interval is then split by the largest count its patches ask for, and
// the grid is evaluated. A final pass compares chord midpoints with the surface along the grid
// lines, collects extra parameters for both directions on the unchanged grid, and evaluates a
// larger grid once if there are any. The shared Verify record carries the tolerances and remembers
// whether some interval became too narrow to split further.
struct Verify {
  const TRVbsp_surface *sf;
  // Kept squared so that it compares directly with mid_dist2 and no square root is needed.
  double cht2;
  double knot_tol;
  // Once set it stays set for the whole verification, across intervals and directions.
  bool missed = false;
};

// Squared distance from q to the middle of chord ab. With q taken at the middle parameter, this
// serves as the estimate of the chord height.
double mid_dist2(const double *a, const double *b, const double *q) {
  double m[3];
  for (int c = 0; c < 3; ++c) m[c] = (a[c] + b[c]) / 2.0;
  return splinekit::dist3_sq(m, q);
}

// Point at parameter x of the tested direction (dir 0: u) and the fixed other.
void pt(const Verify &vf, int dir, double x, double fixed, double *out, BSrc *rc) {
  if (dir == 0) splinekit::surface_point(vf.sf, x, fixed, out, rc);
  else splinekit::surface_point(vf.sf, fixed, x, out, rc);
}

// Keeps run (n evenly spaced values in (s, e)) large enough for this row.
void insBSchtptstco(Verify &vf, int dir, double s, double e, double fixed, const double *ps,
                    const double *pe, const double *q, std::vector<double> &run, BSrc *rc) {
  int n = static_cast<int>(run.size());
  auto regenerate = [&](int count) {
    // For s = 0, e = 1 and count = 3 the step is 0.25, giving 0.25, 0.5 and 0.75. A step below
    // knot_tol is refused before run is touched, so the previous values stay in use.
    const double d = (e - s) / (count + 1);
    if (d < vf.knot_tol) {
      vf.missed = true;
      return false;
    }
    run.resize(count);
    for (int k = 1; k <= count; ++k) run[k - 1] = s + k * d;
    n = count;
    return true;
  };
  // A single value is the interval's midpoint, and its surface point q is already known for this
  // row. Only the two quarter points need evaluating; if either half fails, the run goes to two
  // values.
  if (n == 1) {
    const double m = (s + e) / 2.0;
    double q1[3], q2[3];
    pt(vf, dir, (s + m) / 2.0, fixed, q1, rc);
    if (*rc != 0) return;
    pt(vf, dir, (m + e) / 2.0, fixed, q2, rc);
    if (*rc != 0) return;
    if (!(mid_dist2(ps, q, q1) > vf.cht2) && !(mid_dist2(q, pe, q2) > vf.cht2)) return;
    if (!regenerate(2)) return;
  }
  // Tests all n + 1 pieces of the row and adds one value at a time until every piece passes or the
  // step gets too small. Each increase moves all the values, so the row is tested again from s.
  for (;;) {
    double prev[3], cur[3], mid[3];
    splinekit::copy3(ps, prev);
    double prev_par = s;
    bool failed = false;
    for (int k = 0; k <= n && !failed; ++k) {
      const double par = k < n ? run[k] : e;
      if (k < n) {
        pt(vf, dir, par, fixed, cur, rc);
        if (*rc != 0) return;
      } else {
        splinekit::copy3(pe, cur);
      }
      pt(vf, dir, (prev_par + par) / 2.0, fixed, mid, rc);
      if (*rc != 0) return;
      if (mid_dist2(prev, cur, mid) > vf.cht2) failed = true;
      splinekit::copy3(cur, prev);
      prev_par = par;
    }
    if (!failed) return;
    if (!regenerate(n + 1)) return;
  }
}

// Verifies the grid lines of both directions and applies the values found.
void checkBSchtptstco(const TRVbsp_surface *sf, int *unum, double **upars, int *vnum,
                      double **vpars, double **pts, BSrc *rc) {
  Verify vf{sf, BSparameters[BSTOLCHRDHT] * BSparameters[BSTOLCHRDHT], 0.0};
  BSsfkttol2(sf->u_order, sf->v_order, sf->u_knots, sf->v_knots, sf->u_num_poles, sf->v_num_poles,
             sf->poles, sf->weights, &vf.knot_tol, rc);
  if (*rc != 0) return;
  std::vector<double> added[2];
  for (int dir = 0; dir < 2; ++dir) {
    // Order 2 is degree one, so no chord test is made along such a direction.
    if ((dir == 0 ? sf->u_order : sf->v_order) <= 2) continue;
    const int na = dir == 0 ? *unum : *vnum, nb = dir == 0 ? *vnum : *unum;
    const double *a = dir == 0 ? *upars : *vpars, *b = dir == 0 ? *vpars : *upars;
    for (int i = 0; i + 1 < na; ++i) {
      const double s = a[i], e = a[i + 1], m = (s + e) / 2.0;
      // One run serves all rows of the interval, because a grid parameter applies to the whole
      // line. It only grows from row to row.
      std::vector<double> run;
      for (int r = 0; r < nb; ++r) {
        // Points are stored with u running fastest: point (i, r) starts at 3 * (r * unum + i), so
        // the next point in v is unum points further on.
        const double *p0 = dir == 0 ? *pts + 3 * (r * *unum + i) : *pts + 3 * (i * *unum + r);
        const double *p1 = dir == 0 ? p0 + 3 : p0 + 3 * *unum;
        double q[3];
        pt(vf, dir, m, b[r], q, rc);
        if (*rc != 0) return;
        if (!(mid_dist2(p0, p1, q) > vf.cht2)) continue;
        if (run.empty()) run.push_back(m);
        insBSchtptstco(vf, dir, s, e, b[r], p0, p1, q, run, rc);
        if (*rc != 0) return;
        // A v interval that cannot be refined ends the verification with
        // nothing applied in either direction.
        if (dir == 1 && vf.missed) {
          *rc = BSCHTNOTMET;
          return;
        }
      }
      added[dir].insert(added[dir].end(), run.begin(), run.end());
    }
  }
  if (added[0].empty() && added[1].empty()) {
    if (vf.missed) *rc = BSCHTNOTMET;
    return;
  }
  const long nu = *unum + static_cast<long>(added[0].size());
  const long nv = *vnum + static_cast<long>(added[1].size());
  double *nup = splinekit::alloc_doubles(nu), *nvp = splinekit::alloc_doubles(nv);
  // The new grid is completed in separate arrays, so a failure up to the swap leaves the caller's
  // arrays valid and still owned by the caller.
  double *npts = splinekit::alloc_doubles(3 * nu * nv);
  auto release = [&]() {
    if (nup) BSdbgfree(nup);
    if (nvp) BSdbgfree(nvp);
    if (npts) BSdbgfree(npts);
  };
  if (!nup || !nvp || !npts) {
    release();
    *rc = BSNOMEMORY;
    return;
  }
  std::copy(*upars, *upars + *unum, nup);
  std::copy(added[0].begin(), added[0].end(), nup + *unum);
  // The added values lie strictly inside their intervals but were appended at the end; sorting
  // puts them between their nodes.
  std::sort(nup, nup + nu);
  std::copy(*vpars, *vpars + *vnum, nvp);
  std::copy(added[1].begin(), added[1].end(), nvp + *vnum);
  std::sort(nvp, nvp + nv);
  BSsfarrev0(rc, sf, static_cast<int>(nu), nup, static_cast<int>(nv), nvp, npts);
  if (*rc != 0) {
    release();
    return;
  }
  BSdbgfree(*upars);
  BSdbgfree(*vpars);
  BSdbgfree(*pts);
  *upars = nup;
  *vpars = nvp;
  *pts = npts;
  *unum = static_cast<int>(nu);
  *vnum = static_cast<int>(nv);
  // Here the refined grid is already in place, so this code comes with usable arrays.
  if (vf.missed) *rc = BSCHTNOTMET;
}

}  // namespace

void BSchtptsfsz(TRVbsp_surface *surf, int uinsert, int vinsert, TRVshort chk_cht,
                 TRVshort chk_rng, const double *uv_min, const double *uv_max, TRVshort edgepars,
                 double ratio, double maxdist, int *unum, double **upars, int *vnum,
                 double **vpars, double **pts, BSrc *rc) {
  RcScope status(rc, "BSchtptsfsz");
  // Cleared on entry and on failure, so that the caller can always tell
  // whether arrays are handed out.
  *unum = *vnum = 0;
  *upars = *vpars = *pts = nullptr;
  // Releases whatever has been handed out so far. Code 0 means the status already holds the error
  // and must not be replaced.
  auto fail = [&](BSrc code) {
    for (double **p : {upars, vpars, pts}) {
      if (*p) BSdbgfree(*p);
      *p = nullptr;
    }
    *unum = *vnum = 0;
    if (code) status.fail(code);
  };
  if (maxdist == 0.0 || uinsert < 0 || vinsert < 0) {
    status.fail(BSINARG);
    return;
  }
  if (!surf->rational) surf->weights = nullptr;
  std::vector<double> un((surf->u_num_poles - 1) * static_cast<size_t>(uinsert + 1) + 1 + 4);
  std::vector<double> vn((surf->v_num_poles - 1) * static_cast<size_t>(vinsert + 1) + 1 + 4);
  int nu = 0, nv = 0, np = 0;
  BSsfndpchrg(surf, uinsert, vinsert, chk_cht < 0 ? 1 : chk_cht, chk_rng, uv_min, uv_max,
              edgepars, ratio, &nu, &nv, un.data(), vn.data(), &np, nullptr, status.ptr());
  if (status.failed()) return;
  std::vector<int> patch(2 * static_cast<size_t>(nu - 1) * (nv - 1) + 2, 0);
  int umax = 0, vmax = 0;
  // A negative maxdist selects the counts without a spacing limit; a positive one is passed on as
  // the limit.
  if (maxdist < 0.0)
    BSpchnumins(surf, nu, nv, un.data(), vn.data(), 1, patch.data(), &umax, &vmax, status.ptr());
  else
    BSpchnminsz(surf, nu, nv, un.data(), vn.data(), 1, maxdist, patch.data(), &umax, &vmax,
                status.ptr());
  if (status.failed()) return;
  std::vector<int> uc(nu, 0), vc(nv, 0);
  if (chk_cht == -1) {
    BSpchnminpl(surf, nu, nv, un.data(), vn.data(), uc.data(), vc.data(), status.ptr());
    if (status.failed()) return;
  }
  // All patches in a u column share its parameters, so the column takes the largest count among
  // them, and likewise for v rows. Patch counts of 1 and 3 in one column give 3. Planarity counts,
  // when requested, are already in uc and vc and act as a lower limit.
  for (int j = 0; j + 1 < nv; ++j)
    for (int i = 0; i + 1 < nu; ++i) {
      const int *pair = &patch[2 * (static_cast<size_t>(nu - 1) * j + i)];
      uc[i] = std::max(uc[i], pair[0]);
      vc[j] = std::max(vc[j], pair[1]);
    }
  // Nodes are copied exactly and counts[i] values are placed evenly between them: nodes 0 and 1
  // with count 1 give 0, 0.5, 1.
  auto spread = [](const std::vector<double> &nodes, int n, const std::vector<int> &counts,
                   double *out) {
    long w = 0;
    out[w++] = nodes[0];
    for (int i = 0; i + 1 < n; ++i) {
      for (int k = 1; k <= counts[i]; ++k)
        out[w++] = nodes[i] + (nodes[i + 1] - nodes[i]) * k / (counts[i] + 1);
      out[w++] = nodes[i + 1];
    }
  };
  long tu = nu, tv = nv;
  for (int i = 0; i + 1 < nu; ++i) tu += uc[i];
  for (int j = 0; j + 1 < nv; ++j) tv += vc[j];
  // Checked before allocating, so an oversized grid is reported as out of memory without being
  // attempted.
  if (tu * tv > 50000000L) {
    fail(BSNOMEMORY);
    return;
  }
  *upars = splinekit::alloc_doubles(tu);
  *vpars = splinekit::alloc_doubles(tv);
  *pts = splinekit::alloc_doubles(3 * tu * tv);
  if (!*upars || !*vpars || !*pts) {
    fail(BSNOMEMORY);
    return;
  }
  spread(un, nu, uc, *upars);
  spread(vn, nv, vc, *vpars);
  *unum = static_cast<int>(tu);
  *vnum = static_cast<int>(tv);
  BSsfarrev0(status.ptr(), surf, *unum, *upars, *vnum, *vpars, *pts);
  if (status.failed()) {
    fail(0);
    return;
  }
  checkBSchtptstco(surf, unum, upars, vnum, vpars, pts, status.ptr());
  // BSCHTNOTMET keeps the arrays, since the grid is complete though the tolerance was not reached
  // everywhere; any other failure releases them.
  if (status.failed() && status.code() != BSCHTNOTMET) fail(0);
}
