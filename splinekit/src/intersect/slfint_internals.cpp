// Shared internals of the self-intersection routines
// (splinekit/internal/intersect.h): the two screens, the halving's piece
// records and the proof that two spans joined end to end meet only at their
// join.
#include <cmath>
#include <cstring>

#include "splinekit/internal/intersect.h"

namespace splinekit {

bool may_cross_itself(const TRVbsp_curve *cv, bool *may, BSrc *rc) {
  *may = false;
  const int n = static_cast<int>(cv->num_poles);
  ScratchArray<double, 300> pts(3 * static_cast<std::int64_t>(n));
  if (!pts.ok()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  for (int i = 0; i < n; ++i) cartesian_pole(cv, i, &pts[3 * i]);
  TRVboolean hit = FALSE;
  if (!BSls_slfint(rc, n, pts.data(), &hit)) return false;
  if (!hit && !BSendptinbx(rc, cv, &hit)) return false;
  *may = hit != 0;
  return true;
}

TRVbsp_curve *new_piece() {
  auto *cv = static_cast<TRVbsp_curve *>(BSdbgalloc(static_cast<int>(sizeof(TRVbsp_curve))));
  if (cv) std::memset(cv, 0, sizeof *cv);
  return cv;
}

void free_piece(TRVbsp_curve *cv) {
  if (!cv) return;
  BSrc own = 0;
  if (cv->weights) cv->rational = 1;  // free whatever arrays the split gave it
  BSfreecv(&own, cv);
}

namespace {

// Whether every point of x lies before the end of x, and every point of y
// after the start of y, along one direction d: the legs of both control
// polygons (the hodographs' poles) all make a clear positive product with d,
// so both pieces advance along d throughout. Then a piece ending where the
// other begins meets it only there. The directions tried are the legs and
// the sums of two legs (the bisector of the two outermost legs, when the legs
// lie within a half plane).
bool advance_together(const BezierPiece &x, const BezierPiece &y) {
  double leg[2 * BS_MAX_SPAN_ORDER][3];
  int m = 0;
  for (const BezierPiece *piece : {&x, &y}) {
    int own = 0;
    for (int i = 0; i + 1 < piece->n; ++i) {
      double *v = leg[m];
      sub3(piece->p[i + 1], piece->p[i], v);
      const double len = norm3(v);
      if (!(len > 0.0) || !std::isfinite(len)) continue;
      for (int c = 0; c < 3; ++c) v[c] /= len;
      ++m;
      ++own;
    }
    if (own == 0) return false;
  }
  constexpr double kClear = 1e-3;  // least cosine between a leg and d
  for (int i = 0; i < m; ++i)
    for (int j = i; j < m; ++j) {
      double d[3];
      for (int c = 0; c < 3; ++c) d[c] = leg[i][c] + leg[j][c];
      const double len = norm3(d);
      if (!(len > 0.0)) continue;
      bool all = true;
      for (int l = 0; all && l < m; ++l) all = dot3(leg[l], d) > kClear * len;
      if (all) return true;
    }
  return false;
}

// Whether x and y stay farther than gap apart, halving the larger piece
// down to depth levels where one test does not decide.
bool pieces_apart(const BezierPiece &x, const BezierPiece &y, double gap, int depth) {
  if (hulls_apart(x, y, gap)) return true;
  if (depth == 0) return false;
  BezierPiece a, b;
  if (polygon_length(x) >= polygon_length(y)) {
    halve(x, &a, &b);
    return pieces_apart(a, y, gap, depth - 1) && pieces_apart(b, y, gap, depth - 1);
  }
  halve(y, &a, &b);
  return pieces_apart(x, a, gap, depth - 1) && pieces_apart(x, b, gap, depth - 1);
}

// x ends where y begins: whether they meet nowhere else. Where they do not
// advance together along one direction, each is halved: the halves at the
// join are tried again, and every other pair of halves must lie apart.
bool joined_apart(const BezierPiece &x, const BezierPiece &y, double gap, int depth) {
  if (advance_together(x, y)) return true;
  if (depth == 0) return false;
  BezierPiece x1, x2, y1, y2;
  halve(x, &x1, &x2);
  halve(y, &y1, &y2);
  return joined_apart(x2, y1, gap, depth - 1) && pieces_apart(x1, y1, gap, 2) && pieces_apart(x2, y2, gap, 2) &&
         pieces_apart(x1, y2, gap, 2);
}

bool load_piece(const TRVbsp_curve *cv, BezierPiece *x) {
  if (cv->rational || cv->num_poles != cv->order || cv->order < 2 || cv->order > BS_MAX_SPAN_ORDER || !cv->poles)
    return false;
  x->n = cv->order;
  for (int i = 0; i < x->n; ++i) {
    for (int c = 0; c < 3; ++c) {
      x->p[i][c] = x->h[i][c] = cv->poles[3 * i + c];
      if (!std::isfinite(x->p[i][c])) return false;
    }
    x->h[i][3] = 1.0;
  }
  return true;
}

}  // namespace

bool clearly_not_collinear(const TRVbsp_curve *cv) {
  const int n = static_cast<int>(cv->num_poles);
  if (cv->rational || n < 3 || n > BS_MAX_SPAN_ORDER || !cv->poles) return false;
  const double *p = cv->poles;
  const double dist_tol = splinekit::dist_tol();
  // No two poles within dist_tol of each other (the fit then takes every
  // pole as it is).
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (!(dist3_sq(p + 3 * i, p + 3 * j) > 4.0 * dist_tol * dist_tol)) return false;
  // A triangle of poles whose least altitude exceeds 4 dist_tol: no line
  // passes within dist_tol of all three corners (a triangle inside a strip
  // is no wider than the strip).
  const int triples[3][3] = {{0, 1, n - 1}, {0, n - 2, n - 1}, {0, n / 2, n - 1}};
  for (const auto &t : triples) {
    const double *a = p + 3 * t[0], *b = p + 3 * t[1], *c = p + 3 * t[2];
    if (t[1] == t[0] || t[1] == t[2]) continue;
    double ab[3], ac[3], bc[3], x[3];
    sub3(b, a, ab);
    sub3(c, a, ac);
    sub3(c, b, bc);
    cross3(ab, ac, x);
    const double longest = std::sqrt(std::fmax(dot3(ab, ab), std::fmax(dot3(ac, ac), dot3(bc, bc))));
    if (norm3(x) > 4.0 * dist_tol * longest) return true;
  }
  return false;
}

bool meet_only_at_join(const TRVbsp_curve *a, const TRVbsp_curve *b) {
  BezierPiece x, y;
  if (!load_piece(a, &x) || !load_piece(b, &y)) return false;
  if (!(dist3_sq(x.p[x.n - 1], y.p[0]) < dist_sqtol())) return false;
  return joined_apart(x, y, 10.0 * dist_tol(), 3);
}

}  // namespace splinekit
