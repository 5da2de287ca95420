// Knot insertion in place (Boehm): one knot value inserted one or several
// times into a curve or into one direction of a surface. The tail of the
// control net moves by the number r of added poles, then r rounds of convex
// combinations of neighbouring poles, on the stored (weighted) poles and the
// weights alike, keep the shape.
#include <cmath>
#include <cstring>

#include "bs_eval.h"
#include "bs_knotops.h"
#include "bs_surface.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Existing copies of u in the interior knots k .. n-1 (within tol of the
// previously matched value): count s, matched value v and the span sp left of
// the first copy. False when there is none.
bool existing_copies(const double *knots, int k, int n, double tol, double u, int *s, double *v,
                     int *sp) {
  *s = 0;
  *v = u;
  // Knots k - 1 and n bound the curve's range and are left out of the scan. With k = 3, n = 5,
  // knots 0 0 0 1 1 2 2 2 and u = 1, the copies at 3 and 4 give s = 2 and sp = 2.
  for (int i = k; i <= n - 1; ++i) {
    if (std::fabs(knots[i] - *v) < tol) {
      *v = knots[i];
      if (*s == 0) *sp = i - 1;
      ++*s;
    } else if (*s > 0) {
      // The knots ascend, so copies are adjacent and the first mismatch after a match ends the
      // run.
      break;
    }
  }
  return *s > 0;
}

// The r Boehm rounds; move(dst, src) copies pole src to dst, mix(i, a) sets
// pole i = a * pole i + (1 - a) * pole i-1. knots is the old vector.
template <class Move, class Mix>
void boehm(const double *knots, int p, int n, int sp, int s, int r, double v, Move move, Mix mix) {
  // The tail moves from the highest index down, because source and target ranges overlap and an
  // upward pass would overwrite poles not yet moved.
  for (int i = n + r - 1; i >= sp + r + 1; --i) move(i, i - r);
  for (int j = 1; j <= r; ++j) {
    // Pole sp holds the previous round's last result, or the old pole in round 1. It is final for
    // its place in the new net and must be saved before this round's mixing overwrites it.
    move(sp + r + 1 - j, sp);
    // The index runs downward because mix reads pole i - 1, which must still hold the previous
    // round's value. The lower bound rises by one each round, so the lowest result of each round
    // stays in place. Callers keep r + s <= p, which leaves at least one pole to mix in every
    // round.
    for (int i = sp; i >= sp - p + j + s; --i) {
      // The lower knot lies left of v and the upper one beyond its existing copies, so the divisor
      // is not zero. For a cubic with knots 0 0 0 0 1 1 1 1 and v = 0.5, sp is 3 and a is 0.5 for
      // i = 3, 2, 1: three midpoints, with old pole 3 saved as pole 4.
      const double a = (v - knots[i]) / (knots[i + p + 1 - j] - knots[i]);
      mix(i, a);
    }
  }
}

void update_knots(double *knots, TRVlong *num_knots, int sp, int r, double v) {
  *num_knots += r;
  // The count is already raised here, so the loop starts at the new last knot and works down to
  // keep unread knots intact. This must follow boehm, which needs the old vector.
  for (int i = *num_knots - 1; i >= sp + r + 1; --i) knots[i] = knots[i - r];
  for (int i = sp + 1; i <= sp + r; ++i) knots[i] = v;
}

// New heap-path arrays of the given sizes with the old contents; all or nothing.
bool grow(double **poles, std::int64_t old_p, std::int64_t new_p, double **weights,
          std::int64_t old_w, std::int64_t new_w, double **knots, std::int64_t old_k,
          std::int64_t new_k) {
  // All allocations are made before anything is freed, so on failure the caller's arrays and
  // pointers are unchanged. On success the old arrays are gone, and any local copy of their
  // addresses must be reloaded.
  double *np = splinekit::alloc_doubles(new_p);
  double *nw = weights && *weights ? splinekit::alloc_doubles(new_w) : nullptr;
  double *nk = splinekit::alloc_doubles(new_k);
  if (!np || !nk || (weights && *weights && !nw)) {
    if (np) BSdbgfree(np);
    if (nw) BSdbgfree(nw);
    if (nk) BSdbgfree(nk);
    return false;
  }
  // Just the old contents are copied; the added room at the end has no defined values until boehm
  // and update_knots fill it.
  std::memcpy(np, *poles, old_p * sizeof(double));
  std::memcpy(nk, *knots, old_k * sizeof(double));
  BSdbgfree(*poles);
  BSdbgfree(*knots);
  *poles = np;
  *knots = nk;
  if (nw) {
    std::memcpy(nw, *weights, old_w * sizeof(double));
    BSdbgfree(*weights);
    *weights = nw;
  }
  return true;
}

// Curve insertion shared by BSadd_ktr and BSadd_kt2r; copies_to_add selects
// the meaning of mul.
TRVboolean curve_insert(RcScope &status, TRVbsp_curve *curve, double u, int mul, bool enough,
                        bool copies_to_add) {
  const int k = curve->order, p = k - 1, n = curve->num_poles;
  double *knots = curve->knots;
  const double t = BSparameters[BSTOLKNOT];
  if (copies_to_add) {
    // Here mul is a number of copies to add and must be at least 1. In the other mode it is a
    // wanted multiplicity, and a value of 0 or less passes this check and ends below as nothing to
    // do.
    if (u <= knots[p] || u >= knots[n] || mul < 1 || mul > p) return status.fail(BSINARG);
  } else {
    if (u - knots[p] < t || knots[n] - u < t || mul > p) return status.fail(BSINARG);
  }
  int s = 0, sp = 0;
  double v = u;
  // On a match, v becomes the stored knot value and sp the knot left of its first copy. BSfindspn
  // supplies the span when u is a new knot.
  if (!existing_copies(knots, k, n, t, u, &s, &v, &sp)) {
    if (!BSfindspn(status.ptr(), &curve->order, &curve->num_poles, knots, &u, &sp)) return FALSE;
  }
  // The two modes differ once copies exist. With p = 3, s = 1 and mul = 3, the wanted multiplicity
  // is reached by adding r = 2, whereas adding 3 copies would make 4 and is refused.
  int r;
  if (copies_to_add) {
    if (mul + s > p) return status.fail(BSINARG);
    r = mul;
  } else {
    r = mul - s;
    if (r <= 0) return TRUE;
  }
  const bool rat = curve->rational && curve->weights;
  // When enough is set, the arrays must already have room for r more poles, weights and knots,
  // since they are then extended in place.
  if (!enough) {
    double **w = rat ? &curve->weights : nullptr;
    if (!grow(&curve->poles, 3 * static_cast<std::int64_t>(n), 3 * static_cast<std::int64_t>(n + r),
              w, n, n + r, &curve->knots, curve->num_knots, curve->num_knots + r))
      return status.fail(BSNOMEMORY);
    // grow has freed the old knot array, so the local pointer is taken again; P and W are read
    // after this point for the same reason.
    knots = curve->knots;
  }
  double *P = curve->poles, *W = rat ? curve->weights : nullptr;
  boehm(knots, p, n, sp, s, r, v,
        [&](int d, int src) {
          std::memcpy(P + 3 * d, P + 3 * src, 3 * sizeof(double));
          if (W) W[d] = W[src];
        },
        [&](int i, double a) {
          for (int c = 0; c < 3; ++c) P[3 * i + c] = a * P[3 * i + c] + (1 - a) * P[3 * (i - 1) + c];
          if (W) W[i] = a * W[i] + (1 - a) * W[i - 1];
        });
  curve->non_uniform = 1;
  // The inserted value is v, not u, so new copies equal the existing ones exactly even when u was
  // merely within tolerance.
  update_knots(knots, &curve->num_knots, sp, r, v);
  curve->num_poles += r;
  return TRUE;
}

// Surface insertion in u (dir 0) or v (dir 1).
TRVboolean surface_insert(RcScope &status, TRVbsp_surface *surf, double u, int mul, bool enough,
                          int dir) {
  const int k = dir == 0 ? surf->u_order : surf->v_order, p = k - 1;
  const int n = dir == 0 ? surf->u_num_poles : surf->v_num_poles;
  double *knots = dir == 0 ? surf->u_knots : surf->v_knots;
  if (dir == 0) {
    if (mul > p) return status.fail(BSINARG);
    if (u <= knots[p] || u >= knots[n]) return status.fail(BSINARG);
  } else {
    if (u <= knots[p] || u >= knots[n]) return status.fail(BSINARG);
    if (mul > p) return status.fail(BSINARG);
  }
  // This comes before the tolerance call, which therefore gets null weights for a non-rational
  // surface. The field stays null even if no knot is added.
  if (!surf->rational) surf->weights = nullptr;
  double t = 0;
  BSsfkttol2(surf->u_order, surf->v_order, surf->u_knots, surf->v_knots, surf->u_num_poles,
             surf->v_num_poles, surf->poles, surf->weights, &t, status.ptr());
  if (status.failed()) return FALSE;
  int s = 0, sp = 0;
  double v = u;
  if (!existing_copies(knots, k, n, t, u, &s, &v, &sp)) {
    const TRVshort order = static_cast<TRVshort>(k);
    const TRVlong np = n;
    if (!BSfindspn(status.ptr(), &order, &np, knots, &u, &sp)) return FALSE;
  }
  const int r = mul - s;
  if (r <= 0) return TRUE;
  const std::int64_t nu = surf->u_num_poles, nv = surf->v_num_poles;
  const bool rat = surf->rational && surf->weights;
  if (!enough) {
    // Poles are stored with u running fastest, pole (i, j) at j * nu + i. A 4 by 3 net with r = 1
    // needs 15 cells for u and 16 for v.
    const std::int64_t cells = dir == 0 ? (nu + r) * nv : nu * (nv + r);
    double **w = rat ? &surf->weights : nullptr;
    double **kn = dir == 0 ? &surf->u_knots : &surf->v_knots;
    const TRVlong nk = dir == 0 ? surf->u_num_knots : surf->v_num_knots;
    if (!grow(&surf->poles, 3 * nu * nv, 3 * cells, w, nu * nv, cells, kn, nk, nk + r))
      return status.fail(BSNOMEMORY);
    knots = *kn;
  }
  double *P = surf->poles, *W = rat ? surf->weights : nullptr;
  if (dir == 0) {
    // Spread the rows to the new length, the last row first.
    const std::int64_t nl = nu + r;
    // Rows move last first, since each target reaches into the space of the next row. With nu = 4
    // and r = 1, row 2 goes from cell 8 to 10, and then row 1 from 4 to 5. Row 0 already lies in
    // place.
    for (std::int64_t j = nv - 1; j >= 1; --j) {
      std::memmove(P + 3 * j * nl, P + 3 * j * nu, 3 * nu * sizeof(double));
      if (W) std::memmove(W + j * nl, W + j * nu, nu * sizeof(double));
    }
    surf->u_num_poles = static_cast<TRVlong>(nl);
    for (std::int64_t j = 0; j < nv; ++j) {
      double *row = P + 3 * j * nl, *wrow = W ? W + j * nl : nullptr;
      // Each row is treated as a curve over the same old knots and with the old count n, so the
      // knot vector is updated after the last row.
      boehm(knots, p, n, sp, s, r, v,
            [&](int d, int src) {
              std::memcpy(row + 3 * d, row + 3 * src, 3 * sizeof(double));
              if (wrow) wrow[d] = wrow[src];
            },
            [&](int i, double a) {
              for (int c = 0; c < 3; ++c)
                row[3 * i + c] = a * row[3 * i + c] + (1 - a) * row[3 * (i - 1) + c];
              if (wrow) wrow[i] = a * wrow[i] + (1 - a) * wrow[i - 1];
            });
    }
    surf->u_non_uniform = 1;
    update_knots(knots, &surf->u_num_knots, sp, r, v);
  } else {
    // In v a whole row of nu poles plays the part of one curve pole. New rows go at the end of the
    // array, so no spreading is needed.
    boehm(knots, p, n, sp, s, r, v,
          [&](int d, int src) {
            std::memcpy(P + 3 * d * nu, P + 3 * src * nu, 3 * nu * sizeof(double));
            if (W) std::memcpy(W + d * nu, W + src * nu, nu * sizeof(double));
          },
          [&](int i, double a) {
            for (std::int64_t q = 0; q < nu; ++q) {
              for (int c = 0; c < 3; ++c)
                P[3 * (i * nu + q) + c] = a * P[3 * (i * nu + q) + c] + (1 - a) * P[3 * ((i - 1) * nu + q) + c];
              if (W) W[i * nu + q] = a * W[i * nu + q] + (1 - a) * W[(i - 1) * nu + q];
            }
          });
    surf->v_non_uniform = 1;
    update_knots(knots, &surf->v_num_knots, sp, r, v);
    surf->v_num_poles += r;
  }
  return TRUE;
}

}  // namespace

extern "C" {

TRVboolean BSadd_ktr(BSrc *rc, TRVbsp_curve *curve, const double *u, const int *mul,
                     const TRVshort *enough_memory) {
  RcScope status(rc, "BSadd_ktr");
  if (!curve || !u || !mul || !enough_memory) return status.fail(BSNULL);
  return curve_insert(status, curve, *u, *mul, *enough_memory != 0, false);
}

TRVboolean BSadd_kt(BSrc *rc, TRVbsp_curve *curve, const double *u, const int *mul) {
  RcScope status(rc, "BSadd_kt");
  const TRVshort enough = 0;
  // With enough at 0 the arrays are replaced and the old ones released through BSdbgfree, so they
  // must come from the matching allocator. Null arguments are caught in BSadd_ktr.
  return BSadd_ktr(status.ptr(), curve, u, mul, &enough);
}

TRVboolean BSadd_kt2r(BSrc *rc, TRVbsp_curve *curve, const double *u, const int *mul,
                      TRVshort enough_memory) {
  RcScope status(rc, "BSadd_kt2r");
  if (!curve || !u || !mul) return status.fail(BSNULL);
  // The last argument makes mul the number of copies to add on top of those present, unlike in
  // BSadd_ktr.
  return curve_insert(status, curve, *u, *mul, enough_memory != 0, true);
}

TRVboolean BSadd_uktr(BSrc *rc, TRVbsp_surface *surf, const double *u, const int *mul,
                      const TRVshort *enough_memory) {
  RcScope status(rc, "BSadd_uktr");
  if (!surf || !u || !mul || !enough_memory) return status.fail(BSNULL);
  return surface_insert(status, surf, *u, *mul, *enough_memory != 0, 0);
}

TRVboolean BSadd_vktr(BSrc *rc, TRVbsp_surface *surf, const double *v, const int *mul,
                      const TRVshort *enough_memory) {
  RcScope status(rc, "BSadd_vktr");
  if (!surf || !v || !mul || !enough_memory) return status.fail(BSNULL);
  return surface_insert(status, surf, *v, *mul, *enough_memory != 0, 1);
}

}  // extern "C"
