// The complement of a circular or elliptical arc: the arc of the same circle
// or ellipse from the arc's end back round to its start.
#include "bs_conic.h"
#include "bs_construct.h"
#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

// Classifies the conic from the arc's first three poles, then evaluates both ends. Type 8 is
// rebuilt from end points, tangents and one point on the missing part, type 9 from end points,
// centre and normal.
extern "C" TRVboolean BSarccomp(BSrc *rc, const double *unormal, const TRVbsp_curve *arc,
                                const double *unweighted_poles, TRVbsp_curve *complement) {
  RcScope status(rc, "BSarccomp");
  if (!unormal || !arc || !unweighted_poles || !complement) return status.fail(BSNULL);
  // At least three poles are needed because the classification below reads poles 0 to 2 and their
  // weights.
  if (arc->num_poles < 3 || !ext::usable_curve(arc) || arc->order != 3) return status.fail(BSINARG);
  const double one = 1.0;
  const double *w = arc->rational ? arc->weights : nullptr;
  int type = 0;
  double cen[3], r1, r2, f1[3], f2[3], v1[3], v2[3], v3[3], v4[3];
  if (!BScncprop(status.ptr(), unormal, unweighted_poles, unweighted_poles + 3,
                 unweighted_poles + 6, w ? w : &one, w ? w + 1 : &one, w ? w + 2 : &one, &type,
                 cen, &r1, &r2, f1, f2, v1, v2, v3, v4))
    return FALSE;
  if (type != 8 && type != 9) return status.fail(BSINARG);
  // A closed arc leaves no remainder to build.
  if (arc->phy_closed) return status.fail(BSPARALLEL);
  const double t0 = ext::lo_knot(arc), t1 = ext::hi_knot(arc);
  double Q0[3], B0[3], Q1[3], B1[3];
  if (!ext::point_and_tangent(arc, t0, Q0, B0, status.ptr())) return FALSE;
  if (!ext::point_and_tangent(arc, t1, Q1, B1, status.ptr())) return FALSE;
  int out_type = 0;
  double plane[3];
  if (type == 8) {
    double T0[3], T1[3], cq0[3], q0c[3], q1c[3], N[3], M[3];
    for (int c = 0; c < 3; ++c) {
      T0[c] = Q0[c] + B0[c];
      T1[c] = Q1[c] + B1[c];
      cq0[c] = cen[c] - Q0[c];
      q0c[c] = Q0[c] - cen[c];
      q1c[c] = Q1[c] - cen[c];
    }
    splinekit::cross3(B0, cq0, N);
    splinekit::cross3(q0c, q1c, M);
    double V[3], ev[1][3];
    // N is the axis of travel at the start and M the turn from start to end, so they agree up to
    // half a turn. For 270 degrees counterclockwise from (1,0) to (0,-1), N points up and M down,
    // giving a negative product.
    if (splinekit::dot3(N, M) >= 0.0) {
      BScveval(arc, 0.5 * (t0 + t1), 0, ev, status.ptr());
      if (status.failed()) return FALSE;
    } else {
      // The arc is the longer part: its middle lies between the antipodes of
      // its end points.
      double V1[3], V2[3], u1 = 0.0, u2 = 0.0;
      TRVboolean on1 = 0, on2 = 0;
      for (int c = 0; c < 3; ++c) {
        V1[c] = 2.0 * cen[c] - Q0[c];
        V2[c] = 2.0 * cen[c] - Q1[c];
      }
      auto *cv = const_cast<TRVbsp_curve *>(arc);
      if (!BSprptoncv(status.ptr(), cv, V1, &u1, &on1)) return FALSE;
      if (!BSprptoncv(status.ptr(), cv, V2, &u2, &on2)) return FALSE;
      BScveval(arc, 0.5 * (u1 + u2), 0, ev, status.ptr());
      if (status.failed()) return FALSE;
    }
    double W[3];
    for (int c = 0; c < 3; ++c) {
      V[c] = ev[0][c];
      // Reflection through the centre puts W on the complement: a quarter arc's point near 45
      // degrees goes to about 225.
      W[c] = 2.0 * cen[c] - V[c];
    }
    return BSconicgen3(status.ptr(), Q1, Q0, T1, T0, W, complement, plane, &out_type);
  }
  double M[3], N[3], vec[3], V[3], cro[3];
  for (int c = 0; c < 3; ++c) {
    M[c] = Q0[c] - cen[c];
    N[c] = Q1[c] - cen[c];
    vec[c] = unweighted_poles[3 + c] - cen[c];
  }
  splinekit::cross3(M, N, V);
  splinekit::cross3(M, vec, cro);
  // When the ends are opposite each other, M x N vanishes and gives no normal, so cro, taken from
  // the start towards the second pole, replaces it. Otherwise cro only settles the sign, which
  // flips for arcs beyond half a turn.
  if (splinekit::dot3(V, V) >= 1.401298464324817e-45) {
    if (splinekit::dot3(V, cro) < 0.0)
      for (double &x : V) x = -x;
  } else {
    for (int c = 0; c < 3; ++c) V[c] = cro[c];
  }
  // Q1 comes before Q0 so that the complement starts where the arc ends.
  return BSprepcarc(status.ptr(), Q1, cen, Q0, V, complement, plane, &out_type);
}
