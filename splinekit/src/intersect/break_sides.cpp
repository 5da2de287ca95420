// Parameters at the breaks of a curve: inner knots of multiplicity order,
// where the pieces on either side need not meet and the curve may jump.
// BScveval takes the knot value for the end of the piece on its left; the
// start of the piece on its right is named by the next double above the
// knot. A point that an intersection finds on the start of the right piece
// comes back from the span search with the knot value itself, which names
// the other piece; these routines give such a parameter the name of the
// side its point lies on (for a plane, the side whose point lies on the
// plane).
#include <algorithm>
#include <cmath>
#include <limits>

#include "splinekit/internal/intersect.h"

namespace splinekit {

namespace {

// The inner knots of cv within basis_tol times the parameter range (a
// bound of the knot tolerance) of par, [*lo, *hi); false when fewer than
// order of them lie there.
SPLINEKIT_ALWAYS_INLINE bool knots_near(const TRVbsp_curve *cv, double par, const double **lo, const double **hi) {
  const int k = cv->order;
  if (cv->num_poles - k < k || !std::isfinite(par)) return false;
  const double tol = BSparameters[BSTOLBASIS] * (range_end(cv) - range_start(cv));
  if (!(tol >= 0.0)) return false;
  const double *first = cv->knots + k, *last = cv->knots + cv->num_poles;
  *lo = std::lower_bound(first, last, par - tol);
  *hi = std::upper_bound(*lo, last, par + tol);
  return *hi - *lo >= k;
}

// The names of the other side of a break of cv next to par (within
// basis_tol times the parameter range, a bound of the knot tolerance): a
// par that BScveval evaluates on the piece before the break (par at or
// below the knot) gets the next double above the knot, which names the
// start of the piece after it, and a par above the knot gets the knot
// itself, which names the end of the piece before it. Copies a few rounding
// steps apart count as one break, from its first copy to its last (a par
// between them gets both names). The number of names, 0 when no inner knots
// of order copies or more lie there.
int other_side(const TRVbsp_curve *cv, double par, double names[2]) {
  const double *lo = nullptr, *hi = nullptr;
  if (!knots_near(cv, par, &lo, &hi)) return 0;
  int n = 0;
  if (par > *lo) names[n++] = *lo;
  if (par <= hi[-1]) names[n++] = std::nextafter(hi[-1], std::numeric_limits<double>::infinity());
  return n;
}

// The point of cv at par as BScveval gives it; false when it cannot.
bool point_at(const TRVbsp_curve *cv, double par, double *p) {
  double e[1][3];
  BSrc rc = 0;
  BScveval(cv, par, 0, e, &rc);
  if (rc != 0) return false;
  copy3(e[0], p);
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

double dist_at(const TRVbsp_curve *cv, double par, const double *pt) {
  double p[3];
  return point_at(cv, par, p) ? std::sqrt(dist3_sq(p, pt)) : std::numeric_limits<double>::infinity();
}

}  // namespace

namespace {

// Calls name(t) with both names of every distinct knot of cv within the
// window of other_side around par (the knot itself, the end of the piece
// on its left, and the next double above it, the start of the piece on its
// right), when at least order knots lie there. Two breaks closer together
// than the window, and breaks a few rounding steps apart with short spans
// between them, each have their own pair of sides, which the two outer
// names of other_side do not reach.
template <class Name>
void each_knot_side(const TRVbsp_curve *cv, double par, Name name) {
  const double *lo = nullptr, *hi = nullptr;
  if (!knots_near(cv, par, &lo, &hi)) return;
  for (const double *q = lo; q < hi; ++q) {
    if (q > lo && *q == q[-1]) continue;
    name(*q);
    name(std::nextafter(*q, std::numeric_limits<double>::infinity()));
  }
}

// Each par[i] at a break whose gap(i, par[i]) exceeds dist_tol takes the
// name of the break's other side that gives a smaller gap; when neither
// side brings the gap within dist_tol, the side of any knot nearby that
// gives the smallest gap. True when one was taken.
template <class Gap>
bool name_sides_by(const TRVbsp_curve *cv, int n, double *par, Gap gap) {
  bool renamed = false;
  for (int i = 0; i < n; ++i) {
    double names[2];
    const int m = other_side(cv, par[i], names);
    if (m == 0) continue;
    double d = gap(i, par[i]);
    if (d <= dist_tol()) continue;
    double best = par[i];
    for (int j = 0; j < m; ++j) {
      const double dn = gap(i, names[j]);
      if (dn < d) {
        d = dn;
        best = names[j];
      }
    }
    if (d > dist_tol())
      each_knot_side(cv, par[i], [&](double t) {
        const double dn = gap(i, t);
        if (dn < d) {
          d = dn;
          best = t;
        }
      });
    if (best != par[i]) {
      par[i] = best;
      renamed = true;
    }
  }
  return renamed;
}

}  // namespace

bool has_breaks(const TRVbsp_curve *cv) {
  const int k = cv->order;
  if (cv->num_poles - k < k) return false;
  const double window = 2.0 * BSparameters[BSTOLBASIS] * (range_end(cv) - range_start(cv));
  if (!(window >= 0.0)) return false;
  for (long i = k; i + k - 1 < cv->num_poles; ++i)
    if (cv->knots[i + k - 1] - cv->knots[i] <= window) return true;
  return false;
}

bool may_name_breaks(const TRVbsp_curve *cv, int n, const double *par) {
  // The naming looks only at the knots within its window of each parameter
  // (two binary searches): a screen over the whole knot vector would cost
  // more than the naming it saves on a long curve met many times.
  const double *lo = nullptr, *hi = nullptr;
  for (int i = 0; i < n; ++i)
    if (knots_near(cv, par[i], &lo, &hi)) return true;
  return false;
}

bool jumps_near(const TRVbsp_curve *cv, double par, bool full_only) {
  const double *lo = nullptr, *hi = nullptr;
  if (!knots_near(cv, par, &lo, &hi)) return false;
  for (const double *q = lo; q < hi; ++q) {
    if (q > lo && *q == q[-1]) continue;
    if (full_only && (hi - q < cv->order || q[cv->order - 1] != *q)) continue;
    double end[3], start[3];
    if (!point_at(cv, *q, end) || !point_at(cv, std::nextafter(*q, std::numeric_limits<double>::infinity()), start))
      return true;
    if (dist3_sq(end, start) > dist_tol() * dist_tol()) return true;
  }
  return false;
}

bool jumps_between(const TRVbsp_curve *cv, double s, double t) {
  const double lo = std::fmin(s, t), hi = std::fmax(s, t);
  if (jumps_near(cv, lo) || (hi != lo && jumps_near(cv, hi))) return true;
  const double *first = cv->knots + cv->order, *last = cv->knots + cv->num_poles;
  const double *from = std::upper_bound(first, last, lo), *to = std::lower_bound(from, last, hi);
  for (const double *q = from; q < to; ++q)
    if ((q == from || *q != q[-1]) && jumps_near(cv, *q)) return true;
  return false;
}

bool unnamed_at_break(const TRVbsp_curve *cv, double par, const double *pt) {
  double names[2];
  return other_side(cv, par, names) > 0 && dist_at(cv, par, pt) > dist_tol();
}

bool within_a_step(const TRVbsp_curve *cv, double par, const double *pt) {
  const double inf = std::numeric_limits<double>::infinity();
  double p[3], below[3], above[3];
  if (!point_at(cv, par, p) || !point_at(cv, std::nextafter(par, -inf), below) ||
      !point_at(cv, std::nextafter(par, inf), above))
    return false;
  const double step = std::sqrt(std::max(dist3_sq(p, below), dist3_sq(p, above)));
  return std::sqrt(dist3_sq(p, pt)) <= dist_tol() + step;
}

bool name_break_sides(const TRVbsp_curve *cv, int n, const TRVpoint *pts, double *par) {
  return name_sides_by(cv, n, par, [&](int i, double t) { return dist_at(cv, t, pts[i]); });
}

bool name_break_sides_on_plane(const TRVbsp_curve *cv, int n, const double *point, const double *normal,
                               double *par) {
  return name_sides_by(cv, n, par, [&](int, double t) {
    double p[3];
    if (!point_at(cv, t, p)) return std::numeric_limits<double>::infinity();
    return std::fabs((p[0] - point[0]) * normal[0] + (p[1] - point[1]) * normal[1] + (p[2] - point[2]) * normal[2]);
  });
}

void name_break_pair(const TRVbsp_curve *cv, double *a, double *b) {
  double names_a[2], names_b[2];
  const int na = other_side(cv, *a, names_a), nb = other_side(cv, *b, names_b);
  if (na == 0 && nb == 0) return;
  double pa[3], pb[3];
  if (!point_at(cv, *a, pa) || !point_at(cv, *b, pb)) return;
  double best = dist3_sq(pa, pb);
  if (best <= dist_sqtol()) return;
  // One of the two renamed, never both: a pair whose two parameters both
  // moved to the other side would name a new pair of places, not the one
  // found (two names of one break's side give distance 0 and no crossing).
  const struct {
    double *par;
    const double *names;
    int n;
    double other;
    const double *other_point;
  } sides[2] = {{a, names_a, na, *b, pb}, {b, names_b, nb, *a, pa}};
  double *renamed = nullptr, name = 0.0;
  auto consider = [&](double *par, double t, double other, const double *other_point) {
    double q[3];
    if (t == other || t == *par || !point_at(cv, t, q)) return;
    const double d = dist3_sq(q, other_point);
    if (d < best) {
      best = d;
      renamed = par;
      name = t;
    }
  };
  for (const auto &side : sides)
    for (int j = 0; j < side.n; ++j) consider(side.par, side.names[j], side.other, side.other_point);
  // Where another break lies within the window (two breaks closer than the
  // knot tolerance's bound), the outer names are those of the far copies
  // and both may miss: a parameter that names one side of a knot of full
  // multiplicity there (the knot value, or the next double above it) then
  // also tries the other side of that same knot.
  if (best > dist_sqtol())
    for (const auto &side : sides) {
      const double t = *side.par;
      const double *lo = nullptr, *hi = nullptr;
      if (!knots_near(cv, t, &lo, &hi)) continue;
      for (const double *q = lo; q + cv->order <= hi; ++q) {
        if ((q > lo && *q == q[-1]) || q[cv->order - 1] != *q) continue;
        const double above = std::nextafter(*q, std::numeric_limits<double>::infinity());
        if (t == *q) consider(side.par, above, side.other, side.other_point);
        if (t == above) consider(side.par, *q, side.other, side.other_point);
      }
    }
  if (renamed) *renamed = name;
}

}  // namespace splinekit
