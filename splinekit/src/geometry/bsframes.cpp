// Orthonormal frames from a direction or three points, the rigid motion taking
// a point with a normal onto another, and rotation of a point about an axis.
#include <cmath>
#include <cstring>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;

namespace {

// Used on components of unit vectors, both to recognise a coordinate axis and to settle near ties
// between component sizes.
constexpr double kRotTol = 1e-15;

using splinekit::cross3;

inline void set3(double *out, double x, double y, double z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Cached angle of BSroto with its cosine and sine. The angle is compared bit
// for bit, so a result never depends on what an earlier call left here; the
// cache is the calling thread's own, so a thread never reads the cosine and
// sine of another thread's angle.
struct RotationCache {
  // The starting angle already has its matching cosine and sine, so the first call needs no
  // separate flag for an empty cache.
  double angle = 47000000000000.0;
  double cosine = std::cos(47000000000000.0);
  double sine = std::sin(47000000000000.0);
};
thread_local RotationCache rotation_cache;

}  // namespace

extern "C" {

// Returns a right-handed orthonormal frame with u along r and v x w = u. Directions along a
// coordinate axis get fixed frames made of axes. For others, v is built from two components of u
// and w follows as their cross product: r = (3, 0, 4) gives u = (0.6, 0, 0.8), v = (0.8, 0, -0.6)
// and w = (0, 1, 0).
TRVboolean BSbasisvect(BSrc *rc, const double *r, double *u, double *v, double *w) {
  RcScope status(rc, "BSbasisvect");
  double t[3] = {r[0], r[1], r[2]};
  BSnorvec(status.ptr(), t);
  if (status.failed()) return FALSE;
  // Components below the tolerance are written as exact zeros, so the frame carries no rounding
  // residue.
  if (std::fabs(t[1]) < kRotTol && std::fabs(t[2]) < kRotTol) {
    if (t[0] > 0.0) {
      set3(u, t[0], 0, 0);
      set3(v, 0, 1, 0);
      set3(w, 0, 0, 1);
    } else {
      set3(u, t[0], 0, 0);
      set3(v, 0, 0, 1);
      set3(w, 0, 1, 0);
    }
    return TRUE;
  }
  if (std::fabs(t[0]) < kRotTol && std::fabs(t[2]) < kRotTol) {
    if (t[1] > 0.0) {
      set3(u, 0, t[1], 0);
      set3(v, 0, 0, 1);
      set3(w, 1, 0, 0);
    } else {
      set3(u, 0, t[1], 0);
      set3(v, 1, 0, 0);
      set3(w, 0, 0, 1);
    }
    return TRUE;
  }
  if (std::fabs(t[0]) < kRotTol && std::fabs(t[1]) < kRotTol) {
    if (t[2] > 0.0) {
      set3(u, 0, 0, t[2]);
      set3(v, 1, 0, 0);
      set3(w, 0, 1, 0);
    } else {
      set3(u, 0, 0, t[2]);
      set3(v, 0, 1, 0);
      set3(w, 1, 0, 0);
    }
    return TRUE;
  }
  u[0] = t[0];
  u[1] = t[1];
  u[2] = t[2];
  // The branches leave out the smallest component, up to the tolerance, and turn the other two by
  // 90 degrees in their plane. The divisor n therefore stays well away from zero. The tolerance
  // makes nearly equal components take the same branch whichever way they were rounded.
  const double ax = std::fabs(u[0]), ay = std::fabs(u[1]), az = std::fabs(u[2]);
  if (ax >= ay - kRotTol) {
    if (az >= ay - kRotTol) {
      const double n = std::sqrt(u[0] * u[0] + u[2] * u[2]);
      if (az >= ax - kRotTol) set3(v, u[2] / n, 0, -u[0] / n);
      else set3(v, -u[2] / n, 0, u[0] / n);
    } else {
      const double n = std::sqrt(u[0] * u[0] + u[1] * u[1]);
      set3(v, -u[1] / n, u[0] / n, 0);
    }
  } else if (ay >= az - kRotTol) {
    if (ax >= az - kRotTol) {
      const double n = std::sqrt(u[0] * u[0] + u[1] * u[1]);
      set3(v, u[1] / n, -u[0] / n, 0);
    } else {
      const double n = std::sqrt(u[1] * u[1] + u[2] * u[2]);
      set3(v, 0, -u[2] / n, u[1] / n);
    }
  } else {
    const double n = std::sqrt(u[1] * u[1] + u[2] * u[2]);
    set3(v, 0, u[2] / n, -u[1] / n);
  }
  cross3(u, v, w);
  return TRUE;
}

// vec_n must have unit length. The coordinate axis least aligned with it is projected onto the
// plane normal to it, so the difference cannot vanish. The result satisfies u x v = n: for n = (0,
// 0, 1), u is the x axis and v the y axis.
void BSvectnuv(const double *vec_n, double *vec_u, double *vec_v) {
  int j = 0;
  if (std::fabs(vec_n[1]) < std::fabs(vec_n[0])) j = 1;
  if (std::fabs(vec_n[2]) < std::fabs(vec_n[j])) j = 2;
  double u[3];
  for (int i = 0; i < 3; ++i) u[i] = (i == j ? 1.0 : 0.0) - vec_n[j] * vec_n[i];
  BSrc own = 0;
  BSnorvec(&own, u);
  std::memcpy(vec_u, u, sizeof u);
  cross3(vec_n, u, vec_v);
}

// The rows of tmatrix are the direction from p0 to p1, the in-plane perpendicular on the side of
// p2, and the plane normal. Collinear points define no plane and give BSNOSOLUTION.
TRVboolean BSlocalcord(BSrc *rc, const double *p0, const double *p1, const double *p2,
                       const TRVshort *right_hand, double tmatrix[3][3]) {
  RcScope status(rc, "BSlocalcord");
  const TRVboolean collinear = BScollin(status.ptr(), p0, p1, p2);
  if (status.failed()) return FALSE;
  if (collinear) return status.fail(BSNOSOLUTION);
  double t0[3], t1[3], t2[3], d2[3];
  BSmkvec(nullptr, t0, p0, p1);
  BSnorvec(status.ptr(), t0);
  if (status.failed()) return FALSE;
  BSmkvec(nullptr, d2, p0, p2);
  cross3(t0, d2, t2);
  BSnorvec(status.ptr(), t2);
  if (status.failed()) return FALSE;
  // Computed before the normal is negated, so the second row points towards p2 for either
  // handedness.
  cross3(t2, t0, t1);
  if (*right_hand == 0)
    for (double &x : t2) x = -x;
  std::memcpy(tmatrix[0], t0, sizeof t0);
  std::memcpy(tmatrix[1], t1, sizeof t1);
  std::memcpy(tmatrix[2], t2, sizeof t2);
  return TRUE;
}

// Passes the two vectors perpendicular to new_z as points about the origin, so BSlocalcord's
// normal, v x w, is new_z at unit length when right_hand is nonzero.
void BStrans2(const double *new_z, TRVshort right_hand, double tmat[3][3], BSrc *rc) {
  RcScope status(rc, "BStrans2");
  double u[3], v[3], w[3];
  BSbasisvect(status.ptr(), new_z, u, v, w);
  if (status.failed()) return;
  const double origin[3] = {0.0, 0.0, 0.0};
  BSlocalcord(status.ptr(), origin, v, w, &right_hand, tmat);
}

// Moves pnt1 with norm1 onto pnt0 with norm0. Points are row vectors here: the image of p is p
// times matrix plus transvec. The turn about the normal is whatever the two BSbasisvect frames
// imply.
TRVboolean BStrans1(BSrc *rc, const double *pnt0, const double *norm0, const double *pnt1,
                    const double *norm1, double *transvec, double matrix[3][3], double *s) {
  RcScope status(rc, "BStrans1");
  // Cleared first, so a failure leaves zeros in the outputs rather than old values.
  for (int r = 0; r < 3; ++r) {
    transvec[r] = 0.0;
    for (int c = 0; c < 3; ++c) matrix[r][c] = 0.0;
  }
  double u0[3], v0[3], w0[3], u1[3], v1[3], w1[3];
  BSrc own = 0;
  if (!BSbasisvect(&own, norm0, u0, v0, w0) || !BSbasisvect(&own, norm1, u1, v1, w1))
    return status.fail(BSNOMEMORY);
  // Sums the products of matching frame vectors, which sends u1 to u0, v1 to v0 and w1 to w0.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) matrix[r][c] = u1[r] * u0[c] + v1[r] * v0[c] + w1[r] * w0[c];
  for (int c = 0; c < 3; ++c)
    transvec[c] =
        pnt0[c] - (matrix[0][c] * pnt1[0] + matrix[1][c] * pnt1[1] + matrix[2][c] * pnt1[2]);
  *s = 1.0;
  return TRUE;
}

// Splits P into its foot C on the axis and the offset CP, then turns only the offset. A nonzero
// Q0_to_Q1 directs the axis from Q0 to Q1, and positive angles are counterclockwise about it.
// About the z axis, P = (1, 0, 5) turned by pi/2 keeps C = (0, 0, 5) and becomes (0, 1, 5).
TRVboolean BSroto(BSrc *rc, const double *Q0, const double *Q1, const TRVshort *Q0_to_Q1,
                  const double *alpha_in, const double *P, double *R) {
  RcScope status(rc, "BSroto");
  const double line[6] = {Q0[0], Q0[1], Q0[2], Q1[0], Q1[1], Q1[2]};
  double C[3];
  BSproj0(status.ptr(), P, line, C);
  if (status.failed()) return FALSE;
  double U[3];
  if (*Q0_to_Q1) BSmkvec(nullptr, U, Q0, Q1);
  else BSmkvec(nullptr, U, Q1, Q0);
  BSnorvec(status.ptr(), U);
  if (status.failed()) return FALSE;
  double CP[3], UxCP[3];
  BSmkvec(nullptr, CP, C, P);
  cross3(U, CP, UxCP);
  const double alpha = *alpha_in;
  RotationCache &cache = rotation_cache;
  if (std::memcmp(&alpha, &cache.angle, sizeof alpha) != 0) {
    cache.angle = alpha;
    cache.cosine = std::cos(alpha);
    cache.sine = std::sin(alpha);
  }
  const double ca = cache.cosine, sa = cache.sine;
  // CP is perpendicular to the axis, so the rotation formula needs no term along U.
  for (int i = 0; i < 3; ++i) R[i] = C[i] + ca * CP[i] + sa * UxCP[i];
  return TRUE;
}

}  // extern "C"
