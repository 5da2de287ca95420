// Offset of a whole curve by moving its control polygon, refined by knot
// insertion until the offset agrees with exact offset points within
// offset_tol; a rational circular arc of higher order gets the exact arc.
#include <algorithm>
#include <vector>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

constexpr int kMaxPasses = 15;

// Polygon offset of every span of p into q.
bool polygon_offset(TRVbsp_curve *p, double d, double *normal, int right_side, TRVbsp_curve *q,
                    BSrc *rc) {
  for (int i = p->order - 1; i <= p->num_poles - 1; ++i) {
    BSsetspn(i, p, d, normal, right_side, q, rc);
    if (*rc != 0) return false;
  }
  return true;
}

// The exact offset of a rational circular arc (order above 3): a point curve
// at the centre when the offset reaches it, otherwise the arc through the
// moved start, middle and end points, raised to the curve's order. False with
// *done false when the curve is no circular arc.
bool arc_offset(TRVbsp_curve *cv, double d, const double *normal, int right_side,
                TRVbsp_curve *off_cur, bool *done, BSrc *rc) {
  *done = false;
  ext::LocalCurve<7, 10> arc;
  TRVshort arc_ind = 0;
  double center[3], rad = 0.0;
  BStstcvfarc(cv, &arc_ind, center, &rad, &arc.cv, rc);
  if (*rc != 0) return false;
  if (!arc_ind) return true;
  double p0[3], p1[3], tan[3], cvec[3], dir[3];
  cart_pole(cv, 0, p0);
  cart_pole(cv, 1, p1);
  sub3(p1, p0, tan);
  sub3(center, p0, cvec);
  cross3(tan, normal, dir);
  for (double &v : dir) v *= right_side;
  if (std::fabs(rad - d) < BSparameters[BSTOLDIST] && dot3(cvec, dir) > 0.0) {
    if (!ensure_room(off_cur, cv->order, cv->order, cv->rational, rc)) return false;
    BSptcvgen(center, cv->order, cv->rational, off_cur, rc);
    if (*rc != 0) return false;
    *done = true;
    return true;
  }
  const double pars[3] = {lo_knot(cv), 0.5 * (lo_knot(cv) + hi_knot(cv)), hi_knot(cv)};
  double pts[3][3];
  for (int i = 0; i < 3; ++i) {
    double der[3], c[3];
    if (!eval1(cv, pars[i], pts[i], der, rc)) return false;
    if (!BSnorvec(rc, der)) return false;
    cross3(der, normal, c);
    if (!BSnorvec(rc, c)) return false;
    for (int k = 0; k < 3; ++k) pts[i][k] += right_side * d * c[k];
  }
  OwnedCurve out;
  if (!out.alloc(3, 7, 1, rc)) return false;
  if (!BSarc3pts(rc, pts[0], pts[1], pts[2], out.cv)) return false;
  const TRVshort deg = static_cast<TRVshort>(cv->order - 1);
  if (!BSupthe_deg(rc, out.cv, &deg)) return false;
  // The raised arc may need more poles than the caller's record holds.
  if (!assign_grow(off_cur, out.cv, rc)) return false;
  *done = true;
  return true;
}

}  // namespace

extern "C" void BSspnoffset(TRVbsp_curve *in_cur, double d, double *normal, int right_side,
                            TRVbsp_curve *off_cur, BSrc *rc) {
  RcScope status(rc, "BSspnoffset");
  if (!in_cur || !normal || !off_cur || !usable_curve(in_cur)) {
    status.fail(in_cur && normal && off_cur ? BSINARG : BSNULL);
    return;
  }
  const double dot_tol = BSparameters[BSTOLORTHOVEC];
  OwnedCurve work;
  if (!copy_new(in_cur, &work, status.ptr())) return;
  TRVbsp_curve *cv = work.cv;
  const int k = cv->order;

  // Exact arc path.
  if (cv->rational && k > 3) {
    TRVboolean planar = 0;
    double nvec[3] = {0, 0, 0};
    BSrc own = 0;
    BStst_plan(static_cast<int>(cv->num_poles), cv->poles, cv->weights, &planar, nvec, &own);
    if (own == 0 && planar && std::fabs(1.0 - std::fabs(dot3(normal, nvec))) < dot_tol) {
      bool done = false;
      if (!arc_offset(cv, d, normal, right_side, off_cur, &done, status.ptr())) return;
      if (done) return;
    }
  }

  double knot_tol = 0.0;
  if (!off::knot_tol(cv, &knot_tol, status.ptr())) return;
  if (!assign_grow(off_cur, cv, status.ptr())) return;

  // Length of the control polygon in the plane.
  double cumsq_tol = 0.0;
  {
    FlatZ flat(cv);
    if (!flat.flatten()) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    double len = 0.0;
    if (!BScumdist(status.ptr(), &cv->num_poles, cv->poles, cv->rational ? cv->weights : nullptr,
                   &len))
      return;
    cumsq_tol = len / 100.0;
  }

  if (!polygon_offset(cv, d, normal, right_side, off_cur, status.ptr())) return;
  TRVboolean degen = 0;
  BStstcvdegn(off_cur, &degen, status.ptr());
  if (status.failed()) return;

  if (!degen && k >= 3) {
    // Samples are taken on the node values of the current (refined) curve in
    // every pass, so that a refined curve is tested between its new knots too
    // and a deviation between the first samples cannot slip through.
    int passes = 0;
    std::vector<double> mid_t;
    std::vector<int> span_inx;
    for (;;) {
      const int num_insert = 5;
      const std::int64_t nv = cv->num_poles + (cv->num_poles - 1) * std::int64_t{num_insert};
      ScratchArray<double, 512> vals(nv);
      ScratchArray<double, 1536> ders(nv * 6);
      ScratchArray<double, 512> pars(nv);
      ScratchArray<double, 1536> pts(nv * 3);
      if (!vals.ok() || !ders.ok() || !pars.ok() || !pts.ok()) {
        status.fail(BSNOSTKMEMORY);
        return;
      }
      int num_vals = 0;
      BSnodevals(cv->order, cv->num_knots, cv->knots, num_insert, &num_vals, vals.data(),
                 status.ptr());
      if (status.failed()) return;
      if (std::fabs(vals[0] - lo_knot(cv)) <= knot_tol) vals[0] = lo_knot(cv);
      if (std::fabs(vals[num_vals - 1] - hi_knot(cv)) <= knot_tol) vals[num_vals - 1] = hi_knot(cv);
      const int m = num_vals - 2;
      if (m <= 0) break;
      BScvarreval(status.ptr(), cv, vals.data() + 1, m, 1, ders.data());
      if (status.failed()) return;
      for (int i = 0; i < m; ++i) {
        double *p = &ders[6 * i];
        double t[3] = {p[3], p[4], 0.0}, c[3];
        cross3(t, normal, c);
        if (!BSnorvec(status.ptr(), c)) return;
        pars[i] = vals[i + 1];
        pts[3 * i] = p[0] + right_side * d * c[0];
        pts[3 * i + 1] = p[1] + right_side * d * c[1];
        pts[3 * i + 2] = 0.0;
      }
      span_inx.assign(static_cast<size_t>(m) + 2, 0);
      int num_inx = 0, num_tst = 0;
      TRVboolean in_tol = 1;
      auto *points = reinterpret_cast<double(*)[3]>(pts.data());
      BStstspn1(m, cumsq_tol, pars.data(), points, cv, off_cur, &num_inx, span_inx.data(),
                &num_tst, &in_tol, status.ptr());
      if (status.failed()) return;
      if (in_tol) break;
      // A pass that brought every sample within tolerance is accepted, the
      // last one included; failing samples after the last pass are a failure.
      if (passes == kMaxPasses) {
        status.fail(BSNOSOLUTION);
        return;
      }
      mid_t.clear();
      for (int s = 0; s < num_inx; ++s) {
        const int sp = span_inx[s];
        mid_t.push_back(0.5 * (cv->knots[sp] + cv->knots[sp + 1]));
      }
      // A failing sample on an interior knot also splits the span after it.
      for (int s = 0; s < num_tst; ++s) {
        int sp = 0;
        if (!BSfindspn(status.ptr(), &cv->order, &cv->num_poles, cv->knots, &pars[s], &sp)) return;
        if (sp + 1 <= cv->num_poles - 1 && std::fabs(pars[s] - cv->knots[sp + 1]) <= knot_tol &&
            cv->knots[sp + 2] > cv->knots[sp + 1])
          mid_t.push_back(0.5 * (cv->knots[sp + 1] + cv->knots[sp + 2]));
      }
      std::sort(mid_t.begin(), mid_t.end());
      mid_t.erase(std::unique(mid_t.begin(), mid_t.end()), mid_t.end());
      const TRVlong before = cv->num_poles;
      {
        ScopedParameter kt(BSTOLKNOT, knot_tol);
        const int one = 1;
        for (double u : mid_t)
          if (!BSadd_kt(status.ptr(), cv, &u, &one)) return;
      }
      if (cv->num_poles == before) {
        // Nothing could be inserted (spans below the knot tolerance).
        status.fail(BSNOSOLUTION);
        return;
      }
      if (!assign_grow(off_cur, cv, status.ptr())) return;
      if (!polygon_offset(cv, d, normal, right_side, off_cur, status.ptr())) return;
      ++passes;
    }
  }
  // The offset keeps the heights of the (refined) input.
  for (TRVlong i = 0; i < off_cur->num_poles && i < cv->num_poles; ++i)
    off_cur->poles[3 * i + 2] = cv->poles[3 * i + 2];
}
