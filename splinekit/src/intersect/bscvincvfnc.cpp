// A whole curve against a curve prism: 0 wholly outside, 1 wholly inside, 2
// crossing or touching its boundary. The curve is carried into fence
// coordinates; its projection onto the boundary's plane is intersected with
// the boundary curve (BScvcvint: a meeting point within the height means 2),
// then the top and bottom planes are cut (BSpl_cv_int: a meeting point over
// the boundary means 2); otherwise a sample point decides.
#include <cmath>
#include <initializer_list>

#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// A curve whose poles all coincide: its point against the prism (see
// BScv_in_fnc for the negative height).
void pointBScvincvfnc(TRVcv_prism *prism, const TRVbsp_curve *cv, int *ind, BSrc *rc) {
  const double w = cv->rational ? cv->weights[0] : 1.0;
  if (prism->height >= 0.0) {
    const TRVpoint p = {cv->poles[0], cv->poles[1], cv->poles[2]};
    BSptsincfnc(1, &p, cv->rational ? cv->weights : nullptr, prism, ind, rc);
    return;
  }
  double q[3];
  splinekit::fence_point(prism->matrix, cv->poles, w, q);
  *ind = 0;
  if (!splinekit::within_height(q[2], prism->height, splinekit::dist_tol())) return;
  TRVcv_prism flat = *prism;
  for (int i = 0; i < 16; ++i) flat.matrix[i] = (i % 5 == 0) ? 1.0 : 0.0;
  flat.height = -prism->height;
  const TRVpoint p = {q[0], q[1], 0.0};
  BSptsincfnc(1, &p, nullptr, &flat, ind, rc);
  prism->curve.weights = flat.curve.weights;
}

// The arrays BScvcvint hands out, freed on every exit.
struct Crossings {
  int n = 0, m = 0;
  TRVboolean pa = FALSE, oa = FALSE;
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  ~Crossings() {
    for (void *p : {static_cast<void *>(xp), static_cast<void *>(xe), static_cast<void *>(x0),
                    static_cast<void *>(x1), static_cast<void *>(y0), static_cast<void *>(y1)})
      if (p) BSdbgfree(p);
  }
};

}  // namespace

extern "C" void BScvincvfnc(TRVcv_prism *cv_prism, TRVbsp_curve *curve, int *ind, BSrc *rc) {
  RcScope status(rc, "BScvincvfnc");
  if (!cv_prism || !curve || !ind) {
    status.fail(BSNULL);
    return;
  }
  *ind = 0;
  splinekit::null_weights(curve);
  TRVbsp_curve *base = &cv_prism->curve;
  splinekit::null_weights(base);
  for (const TRVbsp_curve *cv : {static_cast<const TRVbsp_curve *>(curve), static_cast<const TRVbsp_curve *>(base)}) {
    const BSrc bad = splinekit::check_curve(cv, BS_MAX_SPAN_ORDER);
    if (bad != BSSUCCESS) {
      status.fail(bad);
      return;
    }
  }
  const double dist_tol = splinekit::dist_tol(), height = cv_prism->height;
  TRVboolean degen = FALSE;
  BStstcvdegn(curve, &degen, status.ptr());
  if (status.failed()) return;
  if (degen) {
    pointBScvincvfnc(cv_prism, curve, ind, status.ptr());
    return;
  }
  splinekit::FenceCurve local, flat;
  if (!local.build(curve, cv_prism->matrix, false, status.ptr())) return;
  if (!flat.build(curve, cv_prism->matrix, true, status.ptr())) return;
  TRVbsp_curve *lc = &local.cv, *fc = &flat.cv;

  double clo[3], chi[3], flo[3], fhi[3];
  splinekit::pole_box(lc, clo, chi, status.ptr());
  if (status.failed()) return;
  splinekit::pole_box(base, flo, fhi, status.ptr());
  if (status.failed()) return;
  flo[2] = height < 0.0 ? height : 0.0;
  fhi[2] = height < 0.0 ? 0.0 : height;
  if (!BSbxint(status.ptr(), clo, chi, flo, fhi)) return;

  // Side surface: the projection against the boundary curve.
  {
    if (!splinekit::curves::planar_flag(fc, &fc->planar, status.ptr())) return;
    Crossings x;
    splinekit::cvcvint_runs(fc, base, TRUE, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &x.n, &x.m, &x.pa, &x.oa,
              &x.xp, &x.x0, &x.x1, &x.xe, &x.y0, &x.y1, false, status.ptr());
    if (status.failed()) return;
    auto meets = [&](double t, bool *hit) {
      double q[3];
      splinekit::curve_point(lc, t, q, status.ptr());
      *hit = status.ok() && splinekit::within_height(q[2], height, dist_tol);
      return status.ok();
    };
    bool hit = false;
    for (int i = 0; i < x.n && !hit; ++i)
      if (!meets(x.x0[i], &hit)) return;
    for (int i = 0; i < 2 * x.m && !hit; ++i)
      if (!meets(x.y0[i], &hit)) return;
    if (hit) {
      *ind = 2;
      return;
    }
  }

  const double ts = splinekit::range_start(lc), te = splinekit::range_end(lc);
  const double first_span_middle = 0.5 * (ts + lc->knots[lc->order]);
  TRVboolean pos_orient = TRUE;
  // The code of the curve point at t in the boundary's plane (z range tested
  // when check_height).
  auto sample = [&](double t, bool check_height, int *code) {
    double q[3];
    splinekit::curve_point(lc, t, q, status.ptr());
    if (status.failed()) return false;
    if (check_height && !splinekit::within_height(q[2], height, dist_tol)) {
      *code = 0;
      return true;
    }
    q[2] = 0.0;
    BSpt_in_cv(base, q, FALSE, &pos_orient, code, status.ptr());
    return status.ok();
  };
  // A sample at t, or at the middle of the first span when t lies on the
  // boundary; both on it cannot be told apart.
  auto decide = [&](double t, bool check_height) {
    int code = 0;
    if (!sample(t, check_height, &code)) return;
    if (code == 2 && !sample(first_span_middle, check_height, &code)) return;
    if (code == 2) {
      status.fail(BSDEGENERATE);
      return;
    }
    *ind = code;
  };

  if (height != 0.0) {
    const int np = static_cast<int>(lc->num_poles);
    ScratchArray<double, 300> pts(3 * static_cast<std::int64_t>(np));
    ScratchArray<double, 100> pars(np), sa(np), sb(np);
    if (!pts.ok() || !pars.ok() || !sa.ok() || !sb.ok()) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    double bottom_origin[3];
    splinekit::first_point(base, bottom_origin);
    for (int face = 0; face < 2; ++face) {
      const double origin[3] = {0.0, 0.0, face == 0 ? height : bottom_origin[2]};
      double normal[3] = {0.0, 0.0, 1.0};
      int ni = 0, ns = 0;
      if (!BSpl_cv_int(status.ptr(), lc, origin, normal, &ni, pts.data(), pars.data(), &ns, sa.data(), sb.data()))
        return;
      for (int k = 0; k < ni; ++k) {
        double q[3];
        splinekit::copy3(&pts[3 * k], q);
        q[2] = 0.0;
        int code = 0;
        BSpt_in_cv(base, q, FALSE, &pos_orient, &code, status.ptr());
        if (status.failed()) return;
        if (code != 0) {
          *ind = 2;
          return;
        }
      }
      if (ns == 1 && sa[0] == ts && sb[0] == te) {
        decide(ts, false);  // the curve lies in the face's plane
        return;
      }
      for (int s = 0; s < ns; ++s) {
        int code = 0;
        if (!sample(sa[s], false, &code)) return;
        if (code != 0) {
          *ind = 2;
          return;
        }
      }
    }
  }
  decide(ts, true);
}
