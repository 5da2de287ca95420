// Surface evaluation on parameter grids and point lists. The grid routines
// reduce the surface, for each parameter of the direction with more poles, to
// one row of poles in the other direction and evaluate that row at every
// parameter of the other direction; basis functions are computed once per
// parameter. All loop state lives in the call.
#include <cstring>

#include "bs_eval.h"
#include "bs_surface.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/surface.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// One grid evaluation; with_partials selects the BSsfarrev1 form.
void grid_eval(const TRVbsp_surface *surf, int numu, const double *upars, int numv,
               const double *vpars, double *points, double *partialu, double *partialv,
               bool with_partials, BSrc *rc) {
  // Direction 1 is the one that gets collapsed, and a tie goes to u. A net of 20 by 5 poles is
  // reduced to rows of 5, so the inner loop works on the short side.
  const bool u_first = !(surf->u_num_poles < surf->v_num_poles);
  const int npar1 = u_first ? numu : numv, npar2 = u_first ? numv : numu;
  const int nump1 = u_first ? surf->u_num_poles : surf->v_num_poles;
  const int nump2 = u_first ? surf->v_num_poles : surf->u_num_poles;
  const TRVshort ord1 = u_first ? surf->u_order : surf->v_order;
  const TRVshort ord2 = u_first ? surf->v_order : surf->u_order;
  const double *par1 = u_first ? upars : vpars, *par2 = u_first ? vpars : upars;
  const double *knots1 = u_first ? surf->u_knots : surf->v_knots;
  const double *knots2 = u_first ? surf->v_knots : surf->u_knots;
  const int unp = surf->u_num_poles;
  // p counts poles along direction 1 and q along direction 2, whichever of them is u; the net
  // itself has u running fastest.
  auto pole_index = [&](int p, int q) { return u_first ? q * unp + p : p * unp + q; };
  // The output has u running fastest in both cases: when v comes first, npar2 equals numu, so the
  // index is again v index times numu plus u index.
  auto out_index = [&](int a, int b) { return u_first ? b * npar1 + a : a * npar2 + b; };
  const bool rat = surf->rational && surf->weights;
  // An empty grid is no error: nothing is written and the status stays as it was.
  if (numu <= 0 || numv <= 0) return;

  ScratchArray<int, 100> span1(npar1), span2(npar2);
  // The product is formed in 64 bits, so that a long parameter list cannot overflow int before the
  // size is checked.
  ScratchArray<double, 1600> blend1(static_cast<std::int64_t>(ord1) * npar1),
      blend2(static_cast<std::int64_t>(ord2) * npar2);
  ScratchArray<double, 1600> dblend1(with_partials ? static_cast<std::int64_t>(ord1) * npar1 : 0),
      dblend2(with_partials ? static_cast<std::int64_t>(ord2) * npar2 : 0);
  ScratchArray<double, 300> row(3 * nump2), drow(with_partials ? 3 * nump2 : 0);
  ScratchArray<double, 100> rw(rat ? nump2 : 0), drw(rat && with_partials ? nump2 : 0);
  if (!span1.ok() || !span2.ok() || !blend1.ok() || !blend2.ok() || !dblend1.ok() ||
      !dblend2.ok() || !row.ok() || !drow.ok() || !rw.ok() || !drw.ok()) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  // Finds the spans of all parameters in one direction, then stores ord basis values per
  // parameter, and the derivatives when partials are wanted. Parameter a owns the entries from a *
  // ord on.
  auto basis = [&](TRVshort ord, TRVlong nump, int npar, const double *par, const double *knots,
                   int *span, double *b, double *db) {
    BSfndspnarr(ord, nump, npar, par, knots, span, rc);
    if (*rc != 0) return false;
    for (int a = 0; a < npar; ++a) {
      if (with_partials) BSmansf1(rc, ord, knots, span[a], par[a], b + a * ord, db + a * ord);
      else BSmansf0(rc, ord, knots, span[a], par[a], b + a * ord);
      if (*rc != 0) return false;
    }
    return true;
  };
  if (!basis(ord1, nump1, npar1, par1, knots1, span1.data(), blend1.data(), dblend1.data())) return;
  if (!basis(ord2, nump2, npar2, par2, knots2, span2.data(), blend2.data(), dblend2.data())) return;
  // The partials are computed by direction 1 and 2, so the target arrays change places when v is
  // collapsed first.
  double *d1out = u_first ? partialu : partialv, *d2out = u_first ? partialv : partialu;
  for (int a = 0; a < npar1; ++a) {
    const int n = span1[a] - ord1 + 1;
    const double *b1 = blend1.data() + a * ord1;
    const double *db1 = with_partials ? dblend1.data() + a * ord1 : nullptr;
    // Every pole of the row is reduced, since the parameters of direction 2 may fall in any span.
    // The row depends on parameter a alone and serves the whole inner loop. It stays homogeneous,
    // with its weights in rw, because dividing here would spoil the later sums.
    for (int q = 0; q < nump2; ++q) {
      double s[3] = {0, 0, 0}, ds[3] = {0, 0, 0}, w = 0, dw = 0;
      for (int t = 0; t < ord1; ++t) {
        const int pi = pole_index(n + t, q);
        const double *P = surf->poles + 3 * pi;
        for (int c = 0; c < 3; ++c) s[c] += b1[t] * P[c];
        if (rat) w += b1[t] * surf->weights[pi];
        if (with_partials) {
          for (int c = 0; c < 3; ++c) ds[c] += db1[t] * P[c];
          if (rat) dw += db1[t] * surf->weights[pi];
        }
      }
      std::memcpy(row.data() + 3 * q, s, sizeof s);
      if (rat) rw[q] = w;
      if (with_partials) {
        std::memcpy(drow.data() + 3 * q, ds, sizeof ds);
        if (rat) drw[q] = dw;
      }
    }
    for (int b = 0; b < npar2; ++b) {
      const int m = span2[b] - ord2 + 1;
      const double *b2 = blend2.data() + b * ord2;
      const double *db2 = with_partials ? dblend2.data() + b * ord2 : nullptr;
      double A[3] = {0, 0, 0}, A1[3] = {0, 0, 0}, A2[3] = {0, 0, 0}, W = 0, W1 = 0, W2 = 0;
      for (int t = 0; t < ord2; ++t) {
        const double *R = row.data() + 3 * (m + t);
        for (int c = 0; c < 3; ++c) A[c] += b2[t] * R[c];
        if (rat) W += b2[t] * rw[m + t];
        if (with_partials) {
          const double *dR = drow.data() + 3 * (m + t);
          for (int c = 0; c < 3; ++c) {
            // The partial along direction 1 blends the derivative row with plain basis values; the
            // one along direction 2 blends the plain row with basis derivatives.
            A1[c] += b2[t] * dR[c];
            A2[c] += db2[t] * R[c];
          }
          if (rat) {
            W1 += b2[t] * drw[m + t];
            W2 += db2[t] * rw[m + t];
          }
        }
      }
      const int o = 3 * out_index(a, b);
      if (rat) {
        // The point has to be divided first, as the partials below use the finished point. With A
        // = 6, W = 2, A1 = 5 and W1 = 1, the point is 3 and the partial (5 - 3) / 2 = 1.
        for (int c = 0; c < 3; ++c) A[c] /= W;
        if (with_partials)
          for (int c = 0; c < 3; ++c) {
            A1[c] = (A1[c] - A[c] * W1) / W;
            A2[c] = (A2[c] - A[c] * W2) / W;
          }
      }
      std::memcpy(points + o, A, sizeof A);
      if (with_partials) {
        std::memcpy(d1out + o, A1, sizeof A1);
        std::memcpy(d2out + o, A2, sizeof A2);
      }
    }
  }
}

// First span whose end is >= t (the last span at or above the range end).
int list_span(const double *knots, int k, int n, double t) {
  // Handled apart so that the end of the range falls in the last span and not beyond it.
  if (t >= knots[n]) return n - 1;
  // A parameter on an inner knot stays in the span that closes there. With order 3, n = 4 and
  // knots 0 0 0 1 2 2 2, t = 1 gives span 2 and t = 1.5 gives span 3. Values below the range stay
  // in the first span.
  int s = k - 1;
  while (s < n - 1 && knots[s + 1] < t) ++s;
  return s;
}

}  // namespace

extern "C" {

void BSsfarrev0(BSrc *rc, const TRVbsp_surface *surf, int numu, const double *upars, int numv,
                const double *vpars, double *points) {
  RcScope status(rc, "BSsfarrev0");
  if (!surf || !upars || !vpars || !points) {
    status.fail(BSNULL);
    return;
  }
  grid_eval(surf, numu, upars, numv, vpars, points, nullptr, nullptr, false, status.ptr());
}

void BSsfarrev1(BSrc *rc, const TRVbsp_surface *surf, int numu, const double *upars, int numv,
                const double *vpars, double *points, double *partialu, double *partialv) {
  RcScope status(rc, "BSsfarrev1");
  if (!surf || !upars || !vpars || !points || !partialu || !partialv) {
    status.fail(BSNULL);
    return;
  }
  grid_eval(surf, numu, upars, numv, vpars, points, partialu, partialv, true, status.ptr());
}

// Evaluates points only, from (u, v) pairs stored one after the other. The first pair is done
// ahead of the loop to set the starting spans; the loop stops at the first failure and leaves the
// later points unwritten.
void BSsfptseval(const TRVbsp_surface *surf, int num, const double *uvpars, double *points,
                 BSrc *rc) {
  RcScope status(rc, "BSsfptseval");
  if (!surf || !uvpars || !points) {
    status.fail(BSNULL);
    return;
  }
  const int ku = surf->u_order, kv = surf->v_order;
  const int nu = surf->u_num_poles, nv = surf->v_num_poles;
  const double *uk = surf->u_knots, *vk = surf->v_knots;
  int su = list_span(uk, ku, nu, uvpars[0]);
  int sv = list_span(vk, kv, nv, uvpars[1]);
  BSsfeval0(surf, uvpars[0], uvpars[1], su, sv, points, status.ptr());
  for (int k = 1; k < num && status.ok(); ++k) {
    const double u = uvpars[2 * k], v = uvpars[2 * k + 1];
    // The span of the previous point is kept while the parameter lies in it, ends included, which
    // saves the linear search for neighbouring points. On a knot the side used can therefore
    // depend on the point before.
    if (!(uk[su] <= u && u <= uk[su + 1])) su = list_span(uk, ku, nu, u);
    if (!(vk[sv] <= v && v <= vk[sv + 1])) sv = list_span(vk, kv, nv, v);
    BSsfeval0(surf, u, v, su, sv, points + 3 * k, status.ptr());
  }
}

}  // extern "C"
