// Surface interpolation through an array of point rows: every row is
// interpolated by a curve, the row curves are made compatible by merging
// their knots, and every column of their poles is interpolated in v with one
// shared set of parameters and knots.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bs_construct.h"
#include "bs_fitting.h"
#include "bs_geometry.h"
#include "bs_knotops.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Interpolates one string of points (given parameters, spans and knots) into
// np poles, keeping coincident, planar and spatial strings apart as the curve
// interpolation does.
void fit_string(int npts, const double *pts, const double *pars, const int *spn, TRVshort k,
                int np, const double *knots, TRVshort periodic, double *poles, BSrc *rc) {
  *rc = 0;
  // The string is classed afresh on each call, so one surface may mix coincident, planar and
  // spatial columns.
  int code = 0;
  double nvec[3] = {0, 0, 1};
  BSptlnplan(npts, 0, pts, nullptr, &code, nvec, rc);
  if (*rc) return;
  // All np poles take the average point. The count and the given knots must be kept, because the
  // caller combines this string with others that share them.
  if (code == 1) {
    double avg[3];
    if (!BSavgpts(rc, npts, pts, nullptr, avg)) return;
    for (int i = 0; i < np; ++i)
      for (int c = 0; c < 3; ++c) poles[3 * i + c] = avg[c];
    return;
  }
  int crow = 0, ccol = 0;
  BSftmatsz(0, npts, np, k, periodic, 2, &crow, &ccol, rc);
  if (*rc) return;
  // Sized for the larger of band and full storage without asking which one the solver takes. The k
  // + 3 columns of rtsd likewise cover both the 3 and the k + 2 column forms.
  ScratchArray<double, 10000> cmat(std::max<std::int64_t>(static_cast<std::int64_t>(k) * crow,
                                                           periodic ? static_cast<std::int64_t>(crow) * ccol : 0));
  ScratchArray<double, 300> rtsd(static_cast<std::int64_t>(k + 3) * std::max(crow, 1));
  ScratchArray<double, 300> solm(3 * static_cast<std::int64_t>(std::max(ccol, static_cast<int>(k))));
  ScratchArray<double, 300> local(3 * static_cast<std::int64_t>(std::max(npts, np)));
  if (!cmat.ok() || !rtsd.ok() || !solm.ok() || !local.ok()) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  // Strings outside a plane are solved in all three coordinates. No end tangents are given, here
  // or in the planar branch.
  if (code != 3) {
    BSfitratpts(npts, pts, nullptr, pars, spn, k, np, knots, 3, 3, periodic, 2, 0, 0, nullptr,
                nullptr, nullptr, nullptr, 0, 0, 0, 0, cmat.data(), rtsd.data(), solm.data(),
                poles, nullptr, rc);
    return;
  }
  // Planar strings are solved in a frame with the average point at the origin and the normal along
  // z, then their poles are mapped back.
  double avg[3], tvec[3], mat[3][3], s = 1.0;
  const double origin[3] = {0, 0, 0}, zaxis[3] = {0, 0, 1};
  if (!BSavgpts(rc, npts, pts, nullptr, avg)) return;
  if (!BStrans1(rc, avg, nvec, origin, zaxis, tvec, mat, &s)) return;
  BSptsoldtnw(tvec, mat, s, npts, 0, pts, nullptr, local.data(), rc);
  if (*rc) return;
  BSfitratpts(npts, local.data(), nullptr, pars, spn, k, np, knots, 3, 2, periodic, 2, 0, 0,
              nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, cmat.data(), rtsd.data(),
              solm.data(), poles, nullptr, rc);
  if (*rc) return;
  // local is free again once the fit is done, so it serves as the source copy for mapping the
  // poles back in place.
  std::memcpy(local.data(), poles, sizeof(double) * 3 * np);
  BSptsnwtold(tvec, mat, s, np, 0, local.data(), nullptr, poles, rc);
}

// Rebuilds the k - 1 knots beyond each domain end by shifting spans from the opposite end by one
// period. With k 3, n 5 and domain knots 0, 0.2, 0.6, 1, the left side becomes -0.8, -0.4 and the
// right side 1.2, 1.6. Steps run outward so that a short domain can reuse outer knots already set.
void periodic_ends(int k, int n, double *knots) {
  for (int t = 0; t <= k - 2; ++t) {
    knots[k - 2 - t] = knots[k - 1] - (knots[n] - knots[n - 1 - t]);
    knots[n + 1 + t] = knots[n] + (knots[k + t] - knots[k - 1]);
  }
}

}  // namespace

// Fits in two passes. Each row gets its own curve, the row curves are brought to one u knot
// vector, and the columns of their poles are then fitted in v. The knot vectors and the pole net
// are handed to the caller; the row data is released on return.
extern "C" void BSdirfitarr(TRVlong nrow, const TRVlong *ncol, const double *arr, TRVshort uord,
                            TRVshort vord, TRVshort *uperiodic, TRVshort *vperiodic,
                            TRVlong *unpoles, TRVlong *vnpoles, double **uknots, double **vknots,
                            TRVshort *u_non_uniform, TRVshort *v_non_uniform, double **poles,
                            BSrc *rc) {
  RcScope status(rc, "BSdirfitarr");
  const int k = uord, l = vord;
  // A polyline direction cannot be periodic here. The caller's flag is cleared so that it learns
  // what was really built.
  if (k == 2) *uperiodic = 0;
  if (l == 2) *vperiodic = 0;
  // Row curves: poles and knots of each row.
  ScratchArray<double *, 100> rpoles(nrow), rknots(nrow);
  ScratchArray<int, 100> rnp(nrow);
  ScratchArray<std::int64_t, 100> start(nrow);
  if (!rpoles.ok() || !rknots.ok() || !rnp.ok() || !start.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  // The pointers must be null before the cleanup object exists, since it frees whatever is not
  // null on any return, including one halfway through the rows.
  for (int r = 0; r < nrow; ++r) rpoles[r] = rknots[r] = nullptr;
  ScratchArray<double *, 100> mpoles(nrow), mweights(nrow);
  if (!mpoles.ok() || !mweights.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int r = 0; r < nrow; ++r) mpoles[r] = mweights[r] = nullptr;
  // Row poles and knots come from salloc_doubles and go back through BSdbgsfree, while the merged
  // poles use BSdbgfree. The two kinds must not be mixed.
  struct Cleanup {
    int n;
    double **a, **b, **c;
    ~Cleanup() {
      for (int i = 0; i < n; ++i) {
        if (a[i]) BSdbgsfree(a[i]);
        if (b[i]) BSdbgsfree(b[i]);
        if (c[i]) BSdbgfree(c[i]);
      }
    }
  } cleanup{static_cast<int>(nrow), rpoles.data(), rknots.data(), mpoles.data()};
  int maxn = 0;
  std::int64_t off = 0;
  // Rows may differ in length, so each row's offset in arr is a running sum, counted in doubles.
  // Rows of 4 and 6 points start at 0 and 12.
  for (int r = 0; r < nrow; ++r) {
    start[r] = off;
    off += 3 * static_cast<std::int64_t>(ncol[r]);
    maxn = std::max<int>(maxn, ncol[r]);
  }
  // Shared by both passes, so it must hold the longest row as well as one entry per row.
  ScratchArray<double, 100> pars(std::max(maxn, static_cast<int>(nrow)));
  ScratchArray<int, 100> spn(std::max(maxn, static_cast<int>(nrow)));
  if (!pars.ok() || !spn.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  const TRVshort none[3] = {0, 0, 0};
  for (int r = 0; r < nrow; ++r) {
    const int n = ncol[r];
    const double *pts = arr + start[r];
    const int num_seg = *uperiodic ? n - 1 : n - 1 + k % 2;
    // Room for the largest case, n spans at odd order, which needs n + 2k - 1 knots and n + k - 1
    // poles.
    rknots[r] = splinekit::salloc_doubles(2 * k + n - 1);
    rpoles[r] = splinekit::salloc_doubles(3 * static_cast<std::int64_t>(n + k));
    if (!rknots[r] || !rpoles[r]) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    int nk = 0;
    // At order 2 the points themselves are the poles. The knots are still computed, because the
    // merge needs them.
    if (k == 2) {
      BSktsprsfft(n, pts, nullptr, 2, 0, n - 1, none, pars.data(), &nk, rknots[r], spn.data(),
                  status.ptr());
      if (status.failed()) return;
      rnp[r] = nk - 2;
      std::memcpy(rpoles[r], pts, sizeof(double) * 3 * n);
    } else {
      BSktsprsfft(n, pts, nullptr, uord, *uperiodic, num_seg, none, pars.data(), &nk, rknots[r],
                  spn.data(), status.ptr());
      if (status.failed()) return;
      // Rows of different lengths end up with different pole counts here. The merge below evens
      // them out.
      rnp[r] = nk - k;
      fit_string(n, pts, pars.data(), spn.data(), uord, rnp[r], rknots[r], *uperiodic, rpoles[r],
                 status.ptr());
      if (status.failed()) return;
    }
    *u_non_uniform = k < rnp[r] ? 1 : 0;
    if (*uperiodic) {
      // Clamped ends for the merge.
      for (int i = 0; i < k - 1; ++i) {
        // The k - 1 knots outside each end take the value of the domain end. periodic_ends puts
        // shifted ones back once the rows share their knots.
        rknots[r][i] = rknots[r][k - 1];
        rknots[r][rnp[r] + 1 + i] = rknots[r][rnp[r]];
      }
    }
  }
  int unp = 0;
  // Brings all rows to one knot vector, after which each has unp poles and pole i of every row
  // belongs to the same column. Without this step the columns could not be formed.
  BSrefktspol(static_cast<int>(nrow), rpoles.data(), 0, nullptr, rknots.data(), uord, rnp.data(),
              mpoles.data(), nullptr, uknots, &unp, status.ptr());
  if (status.failed()) return;
  *unpoles = unp;
  if (*uperiodic) periodic_ends(k, unp, *uknots);

  // Shared v parameters, averaged over the non-degenerate columns.
  ScratchArray<double, 300> col(3 * static_cast<std::int64_t>(nrow));
  ScratchArray<double, 100> cpars(nrow);
  if (!col.ok() || !cpars.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  const double dist_tol = BSparameters[BSTOLDIST];
  // The row pass is finished with pars, so it now collects the v parameters.
  for (int j = 0; j < nrow; ++j) pars[j] = 0.0;
  double total = 0.0;
  int good = 0;
  for (int i = 0; i < unp; ++i) {
    for (int r = 0; r < nrow; ++r)
      for (int c = 0; c < 3; ++c) col[3 * r + c] = mpoles[r][3 * i + c];
    double measure = 0.0;
    BSavgprsfft(1, nrow, col.data(), nullptr, 3, 3, vord, &measure, cpars.data(), status.ptr());
    if (status.failed()) return;
    // A column whose rows meet in nearly one point has no useful spacing, and its parameters would
    // distort the average. It is left out of good as well as of the sums.
    if (measure < dist_tol) continue;
    for (int r = 1; r < nrow; ++r) pars[r] += cpars[r];
    total += measure;
    ++good;
  }
  // Every column degenerate: the rows collapse to one point string and no v
  // parameters exist.
  if (good == 0) {
    status.fail(BSINARG);
    return;
  }
  // Divides by the number of columns that were added, not by unp. With 7 columns of which 2 are
  // degenerate, the divisor is 5.
  for (int r = 1; r < nrow; ++r) pars[r] /= good;
  pars[0] = 0.0;
  total /= good;
  // The tolerance shrinks with the mean column measure once that reaches 1: a measure of 10 gives
  // a tenth of the tolerance. Below 1 it is left alone, so it never grows.
  double knot_tol = BSparameters[BSTOLKNOT];
  if (total >= 1.0) knot_tol /= total;
  const int vseg = *vperiodic ? nrow - 1 : nrow - 1 + l % 2;
  *vknots = splinekit::alloc_doubles(2 * l + vseg - 1);
  if (!*vknots) {
    status.fail(BSNOMEMORY);
    return;
  }
  int vnk = 0;
  // Derives the v knots and the span of each averaged parameter. spn is overwritten and from here
  // on belongs to the rows, not to points within a row.
  BSkts_f_fit(vord, *vperiodic, 4, knot_tol, vseg, nrow, pars.data(), &vnk, *vknots, spn.data(),
              status.ptr());
  if (status.failed()) return;
  const int vnp = vnk - l;
  *vnpoles = vnp;
  *v_non_uniform = l < vnp ? 1 : 0;
  *poles = splinekit::alloc_doubles(3 * static_cast<std::int64_t>(std::max<int>(vnp, l + nrow - 1)) * unp);
  if (!*poles) {
    status.fail(BSNOMEMORY);
    return;
  }
  ScratchArray<double, 300> cpoles(3 * static_cast<std::int64_t>(vnp + l));
  if (!cpoles.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  // Columns are taken from the merged row poles again, now for the fit itself. Degenerate columns
  // take part too and get equal poles through the coincident branch of fit_string.
  for (int i = 0; i < unp; ++i) {
    for (int r = 0; r < nrow; ++r)
      for (int c = 0; c < 3; ++c) col[3 * r + c] = mpoles[r][3 * i + c];
    if (l == 2) {
      std::memcpy(cpoles.data(), col.data(), sizeof(double) * 3 * nrow);
    } else {
      // All columns use the same pars, spn and knots, which is what lets their poles form a single
      // surface net.
      fit_string(nrow, col.data(), pars.data(), spn.data(), vord, vnp, *vknots, *vperiodic,
                 cpoles.data(), status.ptr());
      if (status.failed()) return;
    }
    // The net is stored with u running fastest: pole i of v row j sits at j * unp + i. With unp 5,
    // pole 2 of row 3 has index 17.
    for (int j = 0; j < vnp; ++j)
      for (int c = 0; c < 3; ++c) (*poles)[3 * (static_cast<std::int64_t>(j) * unp + i) + c] = cpoles[3 * j + c];
  }
  // Left until both passes are over, because the row fits and the merge work with the knots before
  // this change. The v knots follow the same rule.
  if (*uperiodic && k % 2 == 1) {
    const TRVlong n = unp;
    BSnorkts(status.ptr(), &uord, &n, *uknots);
    if (status.failed()) return;
  }
  if (*vperiodic && l % 2 == 1) {
    const TRVlong n = vnp;
    BSnorkts(status.ptr(), &vord, &n, *vknots);
  }
}

// Checks the point array, creates the surface record and lets BSdirfitarr fill in knots and poles.
// The record is stored in *surf before the fit, so a later failure returns an error with *surf
// still set and perhaps partly filled.
extern "C" void BSdirfitsf(TRVlong numv, const TRVlong *numu, const double *arr, TRVshort uord,
                           TRVshort vord, TRVshort uperiodic, TRVshort vperiodic,
                           TRVbsp_surface **surf, BSrc *rc) {
  RcScope status(rc, "BSdirfitsf");
  *surf = nullptr;
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  if (uord < 2 || vord < 2 || !arr || !numu || numv < 2) {
    status.fail(BSINARG);
    return;
  }
  std::int64_t off = 0;
  for (int r = 0; r < numv; ++r) {
    const int n = numu[r];
    const double *p = arr + off;
    // Two points are enough for a row at order 2 alone; higher orders need three.
    if (!uperiodic && !(n >= 3 || (n == 2 && uord == 2))) {
      status.fail(BSINARG);
      return;
    }
    // The count is tested first, so the distance is measured just for rows long enough. The last
    // point must repeat the first.
    if (uperiodic && (n < 4 || BSdistptpts(status.ptr(), p, p + 3 * (n - 1)) > dist_sqtol)) {
      status.fail(BSINARG);
      return;
    }
    off += 3 * static_cast<std::int64_t>(n);
  }
  if (vperiodic) {
    // Closure in v compares the first and last rows point by point, so they must have equal
    // lengths.
    if (numu[0] != numu[numv - 1]) {
      status.fail(BSINARG);
      return;
    }
    // off now stands just past the last row, so stepping back by that row's length finds its
    // start.
    const double *lastrow = arr + off - 3 * static_cast<std::int64_t>(numu[numv - 1]);
    for (int i = 0; i < numu[0]; ++i)
      if (BSdistptpts(status.ptr(), arr + 3 * i, lastrow + 3 * i) > dist_sqtol) {
        status.fail(BSINARG);
        return;
      }
  }
  // Rows play the part of points in v and obey the same minimum counts, the repeated row included
  // when periodic.
  if ((!vperiodic && !(numv >= 3 || (numv == 2 && vord == 2))) || (vperiodic && numv < 4)) {
    status.fail(BSINARG);
    return;
  }
  auto *s = static_cast<TRVbsp_surface *>(BSdbgalloc(sizeof(TRVbsp_surface)));
  if (!s) {
    status.fail(BSNOMEMORY);
    return;
  }
  *s = TRVbsp_surface{};
  s->rational = 0;
  s->weights = nullptr;
  s->num_boundaries = 0;
  s->bdrys = nullptr;
  s->pos_orient = 1;
  s->on_off = 1;
  s->u_periodic = s->u_phy_closed = uperiodic ? 1 : 0;
  s->v_periodic = s->v_phy_closed = vperiodic ? 1 : 0;
  *surf = s;
  // BSdirfitarr may clear these flags for order 2, so it works on copies that are written back
  // afterwards.
  TRVshort up = s->u_periodic, vp = s->v_periodic;
  BSdirfitarr(numv, numu, arr, uord, vord, &up, &vp, &s->u_num_poles, &s->v_num_poles,
              &s->u_knots, &s->v_knots, &s->u_non_uniform, &s->v_non_uniform, &s->poles,
              status.ptr());
  s->u_periodic = up;
  s->v_periodic = vp;
  if (status.failed()) return;
  s->u_order = uord;
  s->v_order = vord;
  // Knot counts follow from the poles as poles + order. They and the orders must be in place
  // before the closure routines receive the surface.
  s->u_num_knots = s->u_num_poles + uord;
  s->v_num_knots = s->v_num_poles + vord;
  // Needed when at least one direction is not periodic, as such a direction may still turn out
  // closed.
  if (!(up && vp)) {
    BSsftstclsd(s, status.ptr());
    if (status.failed()) return;
    BSsfsetclsd(s, status.ptr());
    if (status.failed()) return;
  }
  double nvec[3];
  TRVboolean planar = 0;
  // The pole net is tested instead of the input points. A surface lies within the convex hull of
  // its poles, so poles in one plane make the whole surface planar.
  BStst_plan(s->u_num_poles * s->v_num_poles, s->poles, nullptr, &planar, nvec, status.ptr());
  if (status.failed()) return;
  s->planar = planar;
}
