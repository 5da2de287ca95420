// Surface evaluation at one parameter pair: the fixed-order patch evaluators
// (point, first and second partials), the one-sided evaluation at knot lines
// and the any-order patch evaluator that reduces the patch to curves twice.
#include <algorithm>
#include <cstring>

#include "bs_eval.h"
#include "bs_surface.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/surface.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace splinekit {

// Sums the ku by kv poles that act on span (su, sv) and writes the partials into out, a times in u
// and b times in v, with a + b <= nd. On failure it returns false with *rc set and out untouched.
// The spans are taken as given, so the caller must have located them for u and v.
bool patch_eval(const TRVbsp_surface *surf, double u, double v, int su, int sv, int nd,
                double (*out)[3], int stride, BSrc *rc) {
  const int ku = surf->u_order, kv = surf->v_order;
  // The basis tables below hold 100 entries per row, so even plain values cannot go beyond order
  // 100.
  const int limit = nd == 0 ? 100 : 16;
  if (ku < 1 || kv < 1 || ku > limit || kv > limit) {
    *rc = BSOUTOFDESN;
    return false;
  }
  double nu[3][100], mv[3][100];
  // Cleared because an order 2 direction never fills its second derivative row: the basis step
  // calls BSmansf1 for it even when nd is 2, and the zeros left here are the right second
  // derivatives of a linear basis.
  for (int d = 0; d < 3; ++d) {
    std::fill(nu[d], nu[d] + ku, 0.0);
    std::fill(mv[d], mv[d] + kv, 0.0);
  }
  auto basis = [&](int k, const double *knots, int s, double t, double (*b)[100]) {
    if (nd == 0) BSmansf0(rc, k, knots, s, t, b[0]);
    else if (nd == 1 || k == 2) BSmansf1(rc, k, knots, s, t, b[0], b[1]);
    else BSmansf2(rc, k, knots, s, t, b[0], b[1], b[2]);
    return *rc == 0;
  };
  if (!basis(ku, surf->u_knots, su, u, nu)) return false;
  if (!basis(kv, surf->v_knots, sv, v, mv)) return false;
  // First pole in each direction: for order 4 and span 5, poles 2 to 5 carry the point.
  const int iu = su - ku + 1, iv = sv - kv + 1;
  const int nu_poles = surf->u_num_poles;
  const bool rat = surf->rational && surf->weights;
  // A[a][b]: homogeneous partial a times in u, b times in v (a + b <= nd).
  double A[3][3][3] = {}, W[3][3] = {};
  // Each pole row is first summed in u into R, one entry per u derivative, and then spread over
  // the v derivatives. This way the u sums are formed once per row and not once per v derivative.
  for (int j = 0; j < kv; ++j) {
    double R[3][3] = {}, r[3] = {};
    // Poles are stored with u running fastest. On a rational surface they already carry their
    // weights, which is why they are summed as they are and divided by W only at the end.
    const double *row = surf->poles + 3 * ((iv + j) * nu_poles + iu);
    const double *wrow = rat ? surf->weights + (iv + j) * nu_poles + iu : nullptr;
    for (int i = 0; i < ku; ++i) {
      for (int a = 0; a <= nd; ++a) {
        const double b = nu[a][i];
        R[a][0] += b * row[3 * i];
        R[a][1] += b * row[3 * i + 1];
        R[a][2] += b * row[3 * i + 2];
        if (rat) r[a] += b * wrow[i];
      }
    }
    for (int b = 0; b <= nd; ++b) {
      const double m = mv[b][j];
      for (int a = 0; a + b <= nd; ++a) {
        for (int c = 0; c < 3; ++c) A[a][b][c] += m * R[a][c];
        if (rat) W[a][b] += m * r[a];
      }
    }
  }
  // The u order runs fastest in out. Entries with a + b > nd are left as the caller had them.
  auto at = [&](int a, int b) -> double * { return out[b * stride + a]; };
  if (!rat) {
    for (int b = 0; b <= nd; ++b)
      for (int a = 0; a + b <= nd; ++a) std::memcpy(at(a, b), A[a][b], sizeof A[a][b]);
    return true;
  }
  const double w = W[0][0];
  double S[3][3][3];
  // Quotient rule for A = W S, solved for the highest partial of S. For example A_uu = W S_uu + 2
  // W_u S_u + W_uu S gives S_uu. The point must come before the first partials and these before
  // the second, as each line uses the results above it.
  for (int c = 0; c < 3; ++c) {
    S[0][0][c] = A[0][0][c] / w;
    if (nd >= 1) {
      S[1][0][c] = (A[1][0][c] - S[0][0][c] * W[1][0]) / w;
      S[0][1][c] = (A[0][1][c] - S[0][0][c] * W[0][1]) / w;
    }
    if (nd >= 2) {
      S[2][0][c] = (A[2][0][c] - S[0][0][c] * W[2][0] - 2 * S[1][0][c] * W[1][0]) / w;
      S[1][1][c] = (A[1][1][c] - S[0][0][c] * W[1][1] - S[0][1][c] * W[1][0] -
                    S[1][0][c] * W[0][1]) / w;
      S[0][2][c] = (A[0][2][c] - S[0][0][c] * W[0][2] - 2 * S[0][1][c] * W[0][1]) / w;
    }
  }
  for (int b = 0; b <= nd; ++b)
    for (int a = 0; a + b <= nd; ++a) std::memcpy(at(a, b), S[a][b], sizeof S[a][b]);
  return true;
}

}  // namespace splinekit

extern "C" {

void BSsfeval0(const TRVbsp_surface *surf, double u, double v, int span_indu, int span_indv,
               double *result, BSrc *rc) {
  RcScope status(rc, "BSsfeval0");
  if (!surf || !result) {
    status.fail(BSNULL);
    return;
  }
  splinekit::patch_eval(surf, u, v, span_indu, span_indv, 0,
                        reinterpret_cast<double(*)[3]>(result), 1, status.ptr());
}

void BSsfeval1(const TRVbsp_surface *surf, double u, double v, int span_indu, int span_indv,
               double result[2][2][3], BSrc *rc) {
  RcScope status(rc, "BSsfeval1");
  if (!surf || !result) {
    status.fail(BSNULL);
    return;
  }
  // With stride 2 the first index of result counts v derivatives and the second u derivatives:
  // result[0][1] is the u partial, result[1][0] the v partial, and result[1][1] is not written.
  splinekit::patch_eval(surf, u, v, span_indu, span_indv, 1, result[0], 2, status.ptr());
}

void BSsfeval2(const TRVbsp_surface *surf, double u, double v, int span_indu, int span_indv,
               double result[3][3][3], BSrc *rc) {
  RcScope status(rc, "BSsfeval2");
  if (!surf || !result) {
    status.fail(BSNULL);
    return;
  }
  splinekit::patch_eval(surf, u, v, span_indu, span_indv, 2, result[0], 3, status.ptr());
}

// Up to nd = 2 the spans are found here and a fixed-order evaluator does the work; beyond that
// BSsfeval_b takes over. The array eval needs (nd + 1) squared triples in either case, with the u
// derivative running fastest.
void BSsfeval(const TRVbsp_surface *surf, double u, double v, int nd, double (*eval)[3],
              BSrc *rc) {
  RcScope status(rc, "BSsfeval");
  if (nd < 0) {
    status.fail(BSINARG);
    return;
  }
  if (!surf || !eval) {
    status.fail(BSNULL);
    return;
  }
  if (nd <= 2) {
    // When the order equals the number of poles there is a single span, whose index is order - 1,
    // so the search is skipped.
    int su = surf->u_order - 1, sv = surf->v_order - 1;
    if (surf->u_order != surf->u_num_poles &&
        !BSfindspn(status.ptr(), &surf->u_order, &surf->u_num_poles, surf->u_knots, &u, &su))
      return;
    if (surf->v_order != surf->v_num_poles &&
        !BSfindspn(status.ptr(), &surf->v_order, &surf->v_num_poles, surf->v_knots, &v, &sv))
      return;
    if (nd == 0) BSsfeval0(surf, u, v, su, sv, eval[0], status.ptr());
    else if (nd == 1) BSsfeval1(surf, u, v, su, sv, reinterpret_cast<double(*)[2][3]>(eval), status.ptr());
    else BSsfeval2(surf, u, v, su, sv, reinterpret_cast<double(*)[3][3]>(eval), status.ptr());
    return;
  }
  // Only the first array is passed, so on a knot line where the derivatives jump the result is
  // that of the lower side, and the two flags are dropped.
  TRVboolean ub = 0, vb = 0;
  BSsfeval_b(status.ptr(), surf, &u, &v, &nd, &ub, &vb, eval, nullptr, nullptr, nullptr);
}

// Evaluates the patch at the found spans and, where a derivative up to nd may jump across a knot
// line, the patches on the other sides too. fun1 takes lower u and lower v, fun2 upper u, fun3
// upper v, fun4 upper both. An array may be null, and its side is then skipped. The flags are set
// only after the patches needed have succeeded.
TRVboolean BSsfeval_b(BSrc *rc, const TRVbsp_surface *surf, const double *u, const double *v,
                      const int *nd, TRVboolean *ubetween, TRVboolean *vbetween,
                      double (*fun1)[3], double (*fun2)[3], double (*fun3)[3],
                      double (*fun4)[3]) {
  RcScope status(rc, "BSsfeval_b");
  if (!surf || !u || !v || !nd || !ubetween || !vbetween) return status.fail(BSNULL);
  if (*nd < 0) return status.fail(BSINARG);
  const TRVshort deg1 = static_cast<TRVshort>(surf->u_order - 1);
  const TRVshort deg2 = static_cast<TRVshort>(surf->v_order - 1);
  // These bounds match the 16 by 16 work table in BSsf.
  if (surf->u_order > 16 || surf->v_order > 16 || *nd > 15) return status.fail(BSOUTOFDESN);
  int su = 0, sv = 0;
  if (!BSfindspn(status.ptr(), &surf->u_order, &surf->u_num_poles, surf->u_knots, u, &su))
    return FALSE;
  if (!BSfindspn(status.ptr(), &surf->v_order, &surf->v_num_poles, surf->v_knots, v, &sv))
    return FALSE;
  // Side spans: the span that opens at the knot closing span s, when the
  // parameter lies on that knot and it is not the end of the range.
  auto sides = [](const double *knots, int n, int s, double t, int *lo, int *hi) {
    *lo = *hi = s;
    if (t != knots[s + 1] || s >= n - 1) return;
    // Steps over equal knots, so that hi - lo is the multiplicity of the knot. With n = 6 and
    // knots 0 0 0 0 1 1 2 2 2 2, t = 1 in span 3 gives lo = 3 and hi = 5.
    int i = s + 1;
    while (i < n && !(knots[i] > t)) ++i;
    if (i <= n && knots[i] > t) *hi = i - 1;
  };
  int i0, i1, j0, j1;
  sides(surf->u_knots, surf->u_num_poles, su, *u, &i0, &i1);
  sides(surf->v_knots, surf->v_num_poles, sv, *v, &j0, &j1);
  const int ku = surf->u_order, kv = surf->v_order;
  const bool rat = surf->rational && surf->weights;
  ScratchArray<double, 0> pts(3 * ku * kv);
  ScratchArray<double, 0> wts(rat ? ku * kv : 0);
  if (!pts.ok() || (rat && !wts.ok())) return status.fail(BSNOSTKMEMORY);
  const TRVshort rflag = rat ? 1 : 0;
  auto patch = [&](int a, int b, double (*out)[3]) -> bool {
    if (!out) return true;  // no array for this side: skipped
    for (int j = 0; j < kv; ++j)
      for (int i = 0; i < ku; ++i) {
        // The poles of the patch are packed tightly, since BSsf expects rows of exactly ku poles
        // and not rows of the whole net.
        const int src = (b - deg2 + j) * surf->u_num_poles + (a - deg1 + i);
        std::memcpy(pts.data() + 3 * (j * ku + i), surf->poles + 3 * src, 3 * sizeof(double));
        if (rat) wts[j * ku + i] = surf->weights[src];
      }
    // The knot pointers are shifted so that span a gets index deg1 and span b index deg2, the
    // fixed span indices BSsf works with.
    return BSsf(status.ptr(), &deg1, &surf->u_knots[a - deg1], u, &deg2,
                &surf->v_knots[b - deg2], v, &rflag, pts.data(), rat ? wts.data() : nullptr, nd,
                out) != 0;
  };
  // A knot of multiplicity m leaves deg - m continuous derivatives. A cubic at a double knot has
  // one, so nd = 1 needs a single side while nd = 2 needs both.
  const bool ucont = i0 == i1 || deg1 - *nd >= i1 - i0;
  const bool vcont = j0 == j1 || deg2 - *nd >= j1 - j0;
  if ((i0 == i1 && j0 == j1) || (ucont && vcont)) {
    if (!patch(i0, j0, fun1)) return FALSE;
    *ubetween = 0;
    *vbetween = 0;
  } else if (ucont) {
    if (!patch(i0, j0, fun1) || !patch(i0, j1, fun3)) return FALSE;
    *ubetween = 0;
    *vbetween = 1;
  } else if (vcont) {
    if (!patch(i0, j0, fun1) || !patch(i1, j0, fun2)) return FALSE;
    *ubetween = 1;
    *vbetween = 0;
  } else {
    if (!patch(i0, j0, fun1) || !patch(i1, j0, fun2) || !patch(i0, j1, fun3) ||
        !patch(i1, j1, fun4))
      return FALSE;
    *ubetween = 1;
    *vbetween = 1;
  }
  return TRUE;
}

// Reduces the patch to curves twice: each pole row is evaluated in u with all its derivatives,
// then the results for each u derivative serve as the poles of a curve in v. The poles must be one
// packed patch, and both knot arrays must be placed so that the span has index equal to the
// degree.
TRVboolean BSsf(BSrc *rc, const TRVshort *deg1, const double *knots1, const double *u,
                const TRVshort *deg2, const double *knots2, const double *v,
                const TRVshort *rat, const double *poles, const double *weights,
                const int *num_deriv, double (*answer)[3]) {
  RcScope status(rc, "BSsf");
  if (!deg1 || !knots1 || !u || !deg2 || !knots2 || !v || !rat || !poles || !num_deriv ||
      !answer)
    return status.fail(BSNULL);
  const int nd = *num_deriv;
  if (nd < 0) return status.fail(BSINARG);
  // The work table holds 16 x 16 entries: v order and nd are bounded by it.
  if (*deg1 < 1 || *deg2 < 1 || *deg1 > 15 || *deg2 > 15 || nd > 15)
    return status.fail(BSOUTOFDESN);
  const bool rational = *rat && weights;
  const TRVshort order1 = static_cast<TRVshort>(*deg1 + 1), order2 = static_cast<TRVshort>(*deg2 + 1);
  const TRVshort rflag = rational ? 1 : 0;
  double T[16][16][4];
  double rows[16][4];
  const int span1 = *deg1, span2 = *deg2;
  for (int k = 0; k < order2; ++k) {
    if (!BSbspl(status.ptr(), reinterpret_cast<const double(*)[3]>(poles + 3 * k * order1),
                rational ? weights + k * order1 : nullptr, knots1, &order1, &rflag, &span1,
                &nd, u, rows))
      return FALSE;
    for (int d = 0; d <= nd; ++d) std::memcpy(T[k][d], rows[d], sizeof rows[d]);
  }
  // The second pass overwrites T with another meaning, from [row][u derivative] to [u
  // derivative][v derivative], so its input is copied out first. Grouping by derivative also gives
  // BSbspl the consecutive poles it reads.
  ScratchArray<double, 0> R(3 * order2 * (nd + 1));
  ScratchArray<double, 0> Rw(rational ? order2 * (nd + 1) : 0);
  if (!R.ok() || (rational && !Rw.ok())) return status.fail(BSNOSTKMEMORY);
  for (int d = 0; d <= nd; ++d)
    for (int k = 0; k < order2; ++k) {
      std::memcpy(R.data() + 3 * (d * order2 + k), T[k][d], 3 * sizeof(double));
      if (rational) Rw[d * order2 + k] = T[k][d][3];
    }
  for (int d = 0; d <= nd; ++d) {
    // After d derivatives in u only nd - d in v are still wanted, as the total order stops at nd.
    const int nv = nd - d;
    if (!BSbspl(status.ptr(), reinterpret_cast<const double(*)[3]>(R.data() + 3 * d * order2),
                rational ? Rw.data() + d * order2 : nullptr, knots2, &order2, &rflag, &span2,
                &nv, v, rows))
      return FALSE;
    for (int b = 0; b <= nv; ++b) std::memcpy(T[d][b], rows[b], sizeof rows[b]);
  }
  const int stride = nd + 1;
  if (!rational) {
    for (int b = 0; b <= nd; ++b)
      for (int a = 0; a + b <= nd; ++a) std::memcpy(answer[b * stride + a], T[a][b], 3 * sizeof(double));
    return TRUE;
  }
  // General quotient rule of A = W S, total order by total order.
  const double w = T[0][0][3];
  auto S = [&](int a, int b) -> double * { return answer[b * stride + a]; };
  double binom[16][16];
  // Pascal's triangle; row n needs row n - 1 complete.
  for (int n = 0; n < 16; ++n) {
    binom[n][0] = binom[n][n] = 1.0;
    for (int k = 1; k < n; ++k) binom[n][k] = binom[n - 1][k - 1] + binom[n - 1][k];
  }
  // Each partial subtracts terms of lower total order only, and these already stand in answer. For
  // a = b = 1 they are W01 S10, W10 S01 and W11 S00, and the rest is divided by w.
  for (int t = 0; t <= nd; ++t)
    for (int b = 0; b <= t; ++b) {
      const int a = t - b;
      double acc[3] = {T[a][b][0], T[a][b][1], T[a][b][2]};
      for (int i = 0; i <= a; ++i)
        for (int j = 0; j <= b; ++j) {
          if (i == 0 && j == 0) continue;
          const double f = binom[a][i] * binom[b][j] * T[i][j][3];
          const double *s = S(a - i, b - j);
          for (int c = 0; c < 3; ++c) acc[c] -= f * s[c];
        }
      double *out = S(a, b);
      for (int c = 0; c < 3; ++c) out[c] = acc[c] / w;
    }
  return TRUE;
}

}  // extern "C"
