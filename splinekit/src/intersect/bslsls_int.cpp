// Two polylines (order-2 curves): the one with more poles gets a chord range
// tree, the other is walked segment by segment; segment pairs meet in end
// contacts and crossings, collinear runs become overlaps; the results are
// merged like those of any two curves. A segment over an empty knot
// interval, where the curve jumps, is none of its points. A crossing's
// fraction along a rational segment becomes a parameter through the
// segment's end weights, so the parameters returned evaluate to the point.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// Whether segment i of a polyline with knots kn is part of the curve: over
// an empty knot interval (a knot standing twice where its segment lies) the
// curve passes no point between poles i and i + 1; it jumps from one to the
// other.
bool spans_knots(const double *kn, int i) { return kn[i + 2] > kn[i + 1]; }

}  // namespace

extern "C" void BSlsls_int(TRVbsp_curve *cv0, TRVbsp_curve *cv1, TRVboolean rem_dup, int num_in_pts,
                           int num_in_over, TRVpoint *int_pts, double *par0, double *par1, TRVpoint *end_pts,
                           double *over0, double *over1, int *n_int, int *nover, TRVboolean *out_pt_alloc,
                           TRVboolean *out_over_alloc, TRVpoint **xint_pts, double **xpar0, double **xpar1,
                           TRVpoint **xend_pts, double **xover0, double **xover1, BSrc *rc) {
  RcScope status(rc, "BSlsls_int");
  const splinekit::ResultBuffers out{num_in_pts, num_in_over, int_pts, par0, par1, end_pts, over0,
                                     over1, n_int, nover, out_pt_alloc, out_over_alloc, xint_pts,
                                     xpar0, xpar1, xend_pts, xover0, xover1};
  out.clear();
  if (cv0->order != 2 || cv1->order != 2) {
    status.fail(BSINARG);
    return;
  }
  splinekit::null_weights(cv0);
  splinekit::null_weights(cv1);
  const bool mode = BSiparameters[2] != 0;
  const double tol = 0.5 * std::fmax(splinekit::dist_tol(), splinekit::overlap_tol());
  const double point_sqtol = 10.0 * splinekit::dist_sqtol();
  const double basis = BSparameters[BSTOLBASIS];
  const double basis_sq = basis * basis;

  const bool swapped = cv0->num_poles > cv1->num_poles;
  TRVbsp_curve *tree_cv = swapped ? cv0 : cv1;
  TRVbsp_curve *walk_cv = swapped ? cv1 : cv0;
  const int nt = static_cast<int>(tree_cv->num_poles), nw = static_cast<int>(walk_cv->num_poles);
  splinekit::ScratchArray<TRVpoint, 100> tpole(nt), wpole(nw);
  if (!tpole.ok() || !wpole.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int i = 0; i < nt; ++i) splinekit::cartesian_pole(tree_cv, i, tpole[i]);
  for (int i = 0; i < nw; ++i) splinekit::cartesian_pole(walk_cv, i, wpole[i]);

  double wmin[3], wmax[3], fmin[3], fmax[3];
  splinekit::pole_box(walk_cv, wmin, wmax, status.ptr());
  if (status.failed()) return;
  splinekit::pole_box(tree_cv, fmin, fmax, status.ptr());
  if (status.failed()) return;
  for (int c = 0; c < 3; ++c) {
    wmin[c] -= tol;
    wmax[c] += tol;
    fmin[c] -= tol;
    fmax[c] += tol;
  }
  splinekit::RangeTree<BStree_ptrc> tree;
  BScvrngtree(nt, tpole.data(), nullptr, wmin, wmax, TRUE, &tree.num_level, tree.num_rng, tree.rng_ptr,
              status.ptr());
  if (status.failed()) return;
  splinekit::CandidateList cand;
  if (!cand.ok()) {
    status.fail(BSNOMEMORY);
    return;
  }
  splinekit::RawStore store;
  const double *kw = walk_cv->knots, *kt = tree_cv->knots;
  // Weights of rational polylines: the crossings are found between the
  // Cartesian poles, and a rational segment reaches a point at a parameter
  // that its end weights set.
  const double *ww = walk_cv->rational ? walk_cv->weights : nullptr;
  const double *wt = tree_cv->rational ? tree_cv->weights : nullptr;
  for (int i = 0; i + 1 < nw; ++i) {
    const double *a = wpole[i], *b = wpole[i + 1];
    if (splinekit::dist3_sq(a, b) < basis_sq || !spans_knots(kw, i)) continue;
    TRVpoint range[2];
    TRVboolean meets = FALSE;
    BScvset_rng(a, b, tol, fmin, fmax, range, &meets, nullptr);
    if (!meets || !tree.has_top()) continue;
    cand.num = 0;
    BScvcmp_rng(range, tree.num_level, tree.rng_ptr, 0, &cand.num, &cand.ind, status.ptr());
    if (status.failed()) return;
    const TRVpoint walk_seg[2] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
    for (int k = 0; k < cand.num; ++k) {
      const int j = cand.ind[k];
      const double *c = tpole[j], *d = tpole[j + 1];
      if (splinekit::dist3_sq(c, d) < basis_sq || !spans_knots(kt, j)) continue;
      const TRVpoint tree_seg[2] = {{c[0], c[1], c[2]}, {d[0], d[1], d[2]}};
      TRVpoint pts[3];
      double pw[3], pt[3];
      int count = 0;
      int nc = 0;
      TRVboolean within = FALSE;
      if (mode) {
        BSlnendpt(a, b, c, d, &nc, pts, pw, pt, &within, status.ptr());
        if (status.failed()) return;
        count = nc;
      }
      if (nc < 2) {
        int nx = 0;
        TRVpoint xp[2];
        double x0[2], x1[2];
        BSxlnlnopt(walk_seg, tree_seg, 0, &nx, xp, x0, x1, status.ptr());
        if (status.failed()) return;
        if (nx == 0) {
          if (nc == 1 && !within) count = 0;
        } else if (!(nc == 1 && splinekit::dist3_sq(pts[0], xp[0]) < point_sqtol)) {
          splinekit::copy3(xp[0], pts[count]);
          pw[count] = x0[0];
          pt[count] = x1[0];
          ++count;
        }
      }
      if (count == 0) continue;
      for (int r = 0; r < count; ++r) {
        pw[r] = splinekit::segment_parameter(kw[i + 1], kw[i + 2], ww ? ww + i : nullptr, pw[r]);
        pt[r] = splinekit::segment_parameter(kt[j + 1], kt[j + 2], wt ? wt + j : nullptr, pt[r]);
      }
      store.add_segment_pair(count, pts, pw, pt, status.ptr());
      if (status.failed()) return;
    }
  }
  if (store.empty()) return;
  const double ktw = splinekit::knot_tolerance(walk_cv, status.ptr());
  if (status.failed()) return;
  const double ktt = splinekit::knot_tolerance(tree_cv, status.ptr());
  if (status.failed()) return;
  auto clamp = [](double v, const TRVbsp_curve *cv) {
    const double s = splinekit::range_start(cv), e = splinekit::range_end(cv);
    return v < s ? s : (v > e ? e : v);
  };
  for (int p = 0; p < store.num_pts; ++p) {
    store.par0[p] = clamp(store.par0[p], walk_cv);
    store.par1[p] = clamp(store.par1[p], tree_cv);
  }
  for (int p = 0; p < 2 * store.num_over; ++p) {
    store.over0[p] = clamp(store.over0[p], walk_cv);
    store.over1[p] = clamp(store.over1[p], tree_cv);
  }
  splinekit::sort_raw(walk_cv, tree_cv, rem_dup, swapped, ktw, ktt, store, out, status.ptr());
}
