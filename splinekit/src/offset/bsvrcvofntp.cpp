// Offset of one smooth span by a distance that follows a law along it. The
// knot vector of a constant offset at the larger end distance is the
// template; at its node values exact offset points are computed, each at the
// law's distance for its arc-length position along the span, and a curve on
// the template's knots interpolates them.
#include <algorithm>
#include <functional>
#include <vector>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace splinekit::off {

// A single quadratic span turning back by more than about 170 degrees gets
// five knots near its turn (the refinement the constant planar offset uses
// for its pieces, on the span's own range).
bool addktsBSvrcvofntp(TRVbsp_curve *incv, TRVbsp_curve **outcv, BSrc *rc) {
  return addktsBSxycvoff(incv, outcv, rc);
}

}  // namespace splinekit::off

namespace {

// Unweighted pole i of cv with its height dropped.
void flat_pole(const TRVbsp_curve *cv, TRVlong i, double *p) {
  cart_pole(cv, i, p);
  p[2] = 0.0;
}

// Midpoints of every knot interval longer than 2 knot_tol inserted (short
// curves get more samples for the law).
bool refine_short(TRVbsp_curve *in_cv, OwnedCurve *out, BSrc *rc) {
  const double ktol = BSparameters[BSTOLKNOT];
  std::vector<double> kn;
  kn.reserve(2 * static_cast<size_t>(in_cv->num_knots));
  int added = 0;
  for (TRVlong i = 0; i < in_cv->num_knots; ++i) {
    if (i > 0) {
      const double a = in_cv->knots[i - 1], b = in_cv->knots[i];
      if (b - a > 2.0 * ktol) {
        kn.push_back(0.5 * (a + b));
        ++added;
      }
    }
    kn.push_back(in_cv->knots[i]);
  }
  const TRVlong np = in_cv->num_poles + added;
  if (!out->alloc(in_cv->order, np, in_cv->rational, rc)) return false;
  BSadd_kts(in_cv, np, kn.data(), out->cv, rc);
  if (*rc != 0) return false;
  out->cv->num_poles = np;
  out->cv->num_knots = np + in_cv->order;
  return true;
}

// Whether the poles, seen from above, all lie on one line.
bool poles_on_line(const TRVbsp_curve *cv, bool *line, BSrc *rc) {
  ScratchArray<double, 300> pts(3 * static_cast<std::int64_t>(cv->num_poles));
  if (!pts.ok()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  for (TRVlong i = 0; i < cv->num_poles; ++i) flat_pole(cv, i, &pts[3 * i]);
  int code = 0;
  double nvec[3];
  BSptlnplan(static_cast<int>(cv->num_poles), 0, pts.data(), nullptr, &code, nvec, rc);
  if (*rc != 0) return false;
  *line = code == 2;
  return true;
}

// Side from the direction point: right (1) when it lies to the right of the
// direction of travel at the nearest curve point, seen from above.
bool side_from_point(TRVbsp_curve *cv, const double *dirpt, TRVshort *right_side, BSrc *rc) {
  OwnedCurve flat;
  if (!copy_new(cv, &flat, rc)) return false;
  zero_heights(flat.cv);
  const double q[3] = {dirpt[0], dirpt[1], 0.0};
  double par = 0.0, base[3], dist = 0.0;
  BSmdstptcv(flat.cv, q, &par, base, &dist, rc);
  if (*rc != 0) return false;
  if (dist < BSparameters[BSTOLDIST]) {
    *rc = BSNOSOLUTION;  // the point lies on the curve: no side
    return false;
  }
  double p[3], t[3], v[3], c[3];
  if (!eval1(flat.cv, par, p, t, rc)) return false;
  sub3(q, p, v);
  cross3(v, t, c);
  *right_side = c[2] < 0.0 ? 0 : 1;
  return true;
}

// Two-leg polyline: the end poles moved along their own leg normals by the
// end distances, the middle pole where the two moved legs cross (or, legs in
// line, dividing the new end poles as the old middle pole divides the old).
bool polyline_offset(const TRVbsp_curve *cv, const TRVbsp_curve *tmpl, double sign,
                     const double *idist, bool line, TRVbsp_curve **off_cv, BSrc *rc) {
  OwnedCurve out;
  if (!copy_new(tmpl, &out, rc)) return false;
  double P[3][3];
  for (int i = 0; i < 3; ++i) cart_pole(cv, i, P[i]);
  double la[3], lb[3], na[3], nb[3];
  sub3(P[1], P[0], la);
  sub3(P[2], P[1], lb);
  la[2] = lb[2] = 0.0;
  const double dd1 = norm3(la), dd2 = norm3(lb);
  const double z[3] = {0.0, 0.0, 1.0};
  // A leg of no length (a repeated pole) takes the other leg's direction:
  // the polyline is then one straight leg.
  if (!(dd1 > 0.0)) copy3(lb, la);
  if (!(dd2 > 0.0)) copy3(la, lb);
  if (!(dd1 > 0.0) || !(dd2 > 0.0)) line = true;
  if (!BSnorvec(rc, la) || !BSnorvec(rc, lb)) return false;
  cross3(la, z, na);
  cross3(lb, z, nb);
  double Q[3][3];
  for (int c = 0; c < 3; ++c) {
    Q[0][c] = P[0][c] + sign * idist[0] * na[c];
    Q[2][c] = P[2][c] + sign * idist[1] * nb[c];
  }
  if (line) {
    for (int c = 0; c < 3; ++c) Q[1][c] = (dd1 * Q[2][c] + dd2 * Q[0][c]) / (dd1 + dd2);
  } else {
    double a0[3], a1[3], b0[3], b1[3];
    for (int c = 0; c < 3; ++c) {
      a0[c] = P[0][c] + sign * idist[0] * na[c];
      a1[c] = P[1][c] + sign * idist[0] * na[c];
      b0[c] = P[2][c] + sign * idist[1] * nb[c];
      b1[c] = P[1][c] + sign * idist[1] * nb[c];
    }
    a0[2] = a1[2] = b0[2] = b1[2] = 0.0;
    if (!BSxln(rc, a0, a1, b0, b1, Q[1])) return false;
    Q[1][2] = P[1][2];
  }
  for (int i = 0; i < 3; ++i) set_pole(out.cv, i, Q[i]);
  *off_cv = out.take();
  return true;
}

// Midpoints of the template's knot intervals (a single cubic span: its
// thirds) added to the constant offset, for curves of few poles.
bool extra_knots(const TRVbsp_curve *temp_cv, TRVbsp_curve *off1, BSrc *rc) {
  std::vector<double> add;
  const double a = lo_knot(temp_cv), b = hi_knot(temp_cv);
  if (temp_cv->order == 4 && temp_cv->num_poles == 4) {
    add = {(2.0 * a + b) / 3.0, (a + 2.0 * b) / 3.0};
  } else {
    double kt = 0.0;
    if (!knot_tol(temp_cv, &kt, rc)) return false;
    for (TRVlong i = temp_cv->order - 1; i < temp_cv->num_poles; ++i) {
      const double u0 = temp_cv->knots[i], u1 = temp_cv->knots[i + 1];
      if (u1 - u0 > kt) add.push_back(0.5 * (u0 + u1));
    }
  }
  const int mul = 1;
  for (double u : add)
    if (!BSadd_kt(rc, off1, &u, &mul)) return false;
  return true;
}

// Length along the flattened span between consecutive node values, with the
// arc-length tolerance set from the span's size for the duration.
bool node_lengths(TRVbsp_curve *temp_cv, const double *nodes, int n, double *lenarr, BSrc *rc) {
  double poly = 0.0;
  const TRVlong np = temp_cv->num_poles;
  if (!BScumdist(rc, &np, temp_cv->poles, temp_cv->rational ? temp_cv->weights : nullptr, &poly))
    return false;
  if (!(poly > 0.0)) {
    *rc = BSDEGENERATE;
    return false;
  }
  // A hundredth of the polygon: the quadrature is far more accurate on the
  // short pieces between nodes than the bound it is asked for.
  ScopedParameter arclen(BSTOLARCLEN, poly * 1e-2);
  FlatZ flat(temp_cv);
  if (!flat.flatten()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  lenarr[0] = 0.0;
  for (int i = 1; i < n; ++i) {
    const double s0 = nodes[i - 1], s1 = nodes[i], mid = 0.5 * (s0 + s1);
    double arc = 0.0;
    TRVboolean ok = 1;
    if (s1 > s0) {
      BSarclen(rc, &ok, temp_cv, &s0, &s1, &mid, &arc);
      if (*rc != 0 || !ok) {
        if (*rc == 0) *rc = BSNOSOLUTION;
        return false;
      }
    }
    lenarr[i] = lenarr[i - 1] + arc;
  }
  return true;
}

struct LawArgs {
  double dist1, dist2;
  TRVshort linear;
  TRVbsp_curve *law_cv;
  double fpar0, fpar1;
};

bool law_values(const LawArgs &law, int n, const double *pars, double *vals, BSrc *rc) {
  BSlawcvvals(law.law_cv, law.dist1, law.dist2, law.fpar0, law.fpar1, n, pars, law.linear, vals,
              rc);
  return *rc == 0;
}

// The knot vector of the fit: the template's, each knot of multiplicity
// order - 1 at which the template has no cusp lowered by one (order above
// 2). The interpolant then keeps a continuous tangent there, as the offset
// of a smooth span does, and still passes through every exact offset point.
bool fit_knots(TRVbsp_curve *off1, std::vector<double> *fk, BSrc *rc) {
  fk->assign(off1->knots, off1->knots + off1->num_knots);
  if (off1->order <= 2 || off1->rational) return true;
  ScratchArray<double, 100> par(off1->num_knots);
  ScratchArray<int, 100> ind(off1->num_knots);
  if (!par.ok() || !ind.ok()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  int num = 0;
  BScvktncsp(off1, &num, par.data(), ind.data(), rc);
  if (*rc != 0) return false;
  std::vector<int> at(ind.data(), ind.data() + num);
  std::sort(at.begin(), at.end(), std::greater<int>());
  for (int m : at)
    if (m > 0 && m < static_cast<int>(fk->size())) fk->erase(fk->begin() + m);
  return true;
}

// Direction of travel, seen from above, at node i where the curve stands
// still (a repeated pole): from the nearest earlier node at another place to
// the nearest later one (or to the node itself). pts holds a point and a
// derivative per node.
bool travel_dir(const double *pts, int n, int i, double *t) {
  const double tol = BSparameters[BSTOLDIST];
  const double *p = &pts[6 * i];
  auto apart = [&](int j) { return std::hypot(pts[6 * j] - p[0], pts[6 * j + 1] - p[1]) > tol; };
  int lo = i - 1, hi = i + 1;
  while (lo >= 0 && !apart(lo)) --lo;
  while (hi < n && !apart(hi)) ++hi;
  const double *a = lo >= 0 ? &pts[6 * lo] : p;
  const double *b = hi < n ? &pts[6 * hi] : p;
  t[0] = b[0] - a[0];
  t[1] = b[1] - a[1];
  t[2] = 0.0;
  return std::hypot(t[0], t[1]) > 0.0;
}

bool law_span_offset(TRVbsp_curve *cv, const double *dirpt, TRVshort dir_known,
                     TRVshort right_side, const LawArgs &law, double minpar, double maxpar,
                     TRVbsp_curve **off_cv, BSrc *rc) {
  OwnedCurve in_cv;
  if (!copy_new(cv, &in_cv, rc)) return false;
  if (!BScnvtomkt(rc, in_cv.cv)) return false;
  OwnedCurve in_cv2;
  if (in_cv.cv->order > 2 && in_cv.cv->num_poles < 8) {
    if (in_cv.cv->order == 3 && in_cv.cv->num_poles == 3) {
      TRVbsp_curve *r = nullptr;
      if (!addktsBSvrcvofntp(in_cv.cv, &r, rc)) return false;
      in_cv2.cv = r;
    } else if (!refine_short(in_cv.cv, &in_cv2, rc)) {
      return false;
    }
  } else {
    in_cv2.cv = in_cv.take();
  }
  bool line = false;
  if (!poles_on_line(in_cv2.cv, &line, rc)) return false;
  if (!dir_known && !side_from_point(in_cv2.cv, dirpt, &right_side, rc)) return false;

  OwnedCurve temp;
  if (!copy_new(in_cv2.cv, &temp, rc)) return false;
  TRVbsp_curve *temp_cv = temp.cv;
  const double sign = right_side ? 1.0 : -1.0;
  if (temp_cv->order == 3 && temp_cv->num_poles == 3) {
    const double u = 0.5 * (lo_knot(temp_cv) + hi_knot(temp_cv));
    const int mul = 1;
    if (!BSadd_kt(rc, temp_cv, &u, &mul)) return false;
  }

  double ends[2] = {minpar, maxpar}, idist[2];
  if (!law_values(law, 2, ends, idist, rc)) return false;

  // Template: the constant offset at the end distance of the larger size,
  // whose refinement suits the whole law between the two.
  const double dtmpl = std::fabs(idist[1]) > std::fabs(idist[0]) ? idist[1] : idist[0];
  OwnedCurve off1;
  if (!alloc_like(temp_cv, &off1, rc)) return false;
  double up[3] = {0.0, 0.0, 1.0};
  BSspnoffset(temp_cv, dtmpl, up, right_side ? 1 : -1, off1.cv, rc);
  if (*rc != 0) return false;

  if (temp_cv->order == 2 && temp_cv->num_poles == 3)
    return polyline_offset(temp_cv, off1.cv, sign, idist, line, off_cv, rc);

  if (temp_cv->order > 2 && temp_cv->num_poles < 6 && !extra_knots(temp_cv, off1.cv, rc))
    return false;

  std::vector<double> fk;
  if (!fit_knots(off1.cv, &fk, rc)) return false;
  const TRVshort order = off1.cv->order;
  const int nk = static_cast<int>(fk.size()), np = nk - order;
  ScratchArray<double, 100> nodes(np), lenarr(np), pars(np), vals(np), wts(np);
  ScratchArray<double, 600> ptstan(6 * static_cast<std::int64_t>(np));
  ScratchArray<double, 400> wpts(4 * static_cast<std::int64_t>(np));
  ScratchArray<double, 300> ofpts(3 * static_cast<std::int64_t>(np));
  ScratchArray<int, 100> span(np);
  if (!nodes.ok() || !lenarr.ok() || !pars.ok() || !vals.ok() || !wts.ok() || !ptstan.ok() ||
      !wpts.ok() || !ofpts.ok() || !span.ok()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  int num_vals = 0;
  BSnodevals(order, nk, fk.data(), 0, &num_vals, nodes.data(), rc);
  if (*rc != 0) return false;
  if (num_vals != np) {
    *rc = BSNOSOLUTION;
    return false;
  }
  if (!node_lengths(temp_cv, nodes.data(), num_vals, lenarr.data(), rc)) return false;
  const double total = lenarr[num_vals - 1] - lenarr[0];
  if (!(total > 0.0)) {
    *rc = BSDEGENERATE;
    return false;
  }
  for (int i = 0; i < num_vals; ++i)
    pars[i] = minpar + (maxpar - minpar) * (lenarr[i] - lenarr[0]) / total;
  // The end positions exactly (no rounding past the law's range).
  pars[0] = minpar;
  pars[num_vals - 1] = maxpar;
  if (!law_values(law, num_vals, pars.data(), vals.data(), rc)) return false;

  BScvarreval(rc, temp_cv, nodes.data(), num_vals, 1, ptstan.data());
  if (*rc != 0) return false;
  for (int i = 0; i < num_vals; ++i) {
    const double *p = &ptstan[6 * i];
    double t[3] = {p[3], p[4], 0.0};
    if (!(std::hypot(t[0], t[1]) > 0.0) && !travel_dir(ptstan.data(), num_vals, i, t)) {
      *rc = BSDEGENERATE;
      return false;
    }
    if (!BSnorvec(rc, t)) return false;
    const double c[3] = {t[1], -t[0], 0.0};
    for (int k = 0; k < 3; ++k) ofpts[3 * i + k] = p[k] + vals[i] * sign * c[k];
  }
  const bool rational = temp_cv->rational != 0;
  if (rational) {
    BScvarrev0w(temp_cv, num_vals, nodes.data(), wpts.data(), rc);
    if (*rc != 0) return false;
    for (int i = 0; i < num_vals; ++i) {
      wts[i] = wpts[4 * i + 3];
      for (int k = 0; k < 3; ++k) ofpts[3 * i + k] *= wts[i];
    }
  }
  BSfndspnarr(order, np, num_vals, nodes.data(), fk.data(), span.data(), rc);
  if (*rc != 0) return false;
  OwnedCurve fit;
  if (order == 2) {
    // Order 2 interpolates at its knots: the offset points are the poles.
    if (!fit.alloc(2, np, rational ? 1 : 0, rc)) return false;
    std::copy(fk.begin(), fk.end(), fit.cv->knots);
    std::copy(ofpts.data(), ofpts.data() + 3 * np, fit.cv->poles);
    if (rational) std::copy(wts.data(), wts.data() + np, fit.cv->weights);
    fit.cv->non_uniform = 1;
    *off_cv = fit.take();
    return true;
  }
  double avgerr = 0.0, maxerr = 0.0, maxpt[3];
  int maxind = 0;
  BSfitratcv(num_vals, ofpts.data(), rational ? wts.data() : nullptr, nodes.data(), span.data(),
             order, nk, fk.data(), off1.cv->periodic, 1, 0, 0,
             nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, 0.0, 0.0, 1, 0.0, &fit.cv, &avgerr,
             &maxerr, &maxind, maxpt, rc);
  if (*rc != 0) return false;
  *off_cv = fit.take();
  return true;
}

}  // namespace

extern "C" void BSvrcvofntp(TRVbsp_curve *cv, double *dirpt, TRVshort dir_known, double *normal,
                            TRVshort right_side, double dist1, double dist2, TRVshort linear,
                            TRVbsp_curve *law_cv, double fpar0, double fpar1, double minpar,
                            double maxpar, TRVbsp_curve **off_cv, BSrc *rc) {
  RcScope status(rc, "BSvrcvofntp");
  (void)normal;  // the offset is always made about +z
  if (!off_cv || !cv || (!dir_known && !dirpt)) {
    status.fail(BSNOSOLUTION);
    return;
  }
  *off_cv = nullptr;
  if (!usable_curve(cv) || !std::isfinite(dist1) || !std::isfinite(dist2) ||
      !std::isfinite(minpar) || !std::isfinite(maxpar)) {
    status.fail(BSNOSOLUTION);
    return;
  }
  const LawArgs law{dist1, dist2, linear, law_cv, fpar0, fpar1};
  BSrc own = 0;
  TRVbsp_curve *out = nullptr;
  if (!law_span_offset(cv, dirpt, dir_known, right_side, law, minpar, maxpar, &out, &own)) {
    status.fail(as_no_result(own != 0 ? own : BSNOSOLUTION));
    return;
  }
  *off_cv = out;
}
