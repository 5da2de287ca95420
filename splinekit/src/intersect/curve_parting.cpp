// Whether two curves part between two of their meetings, a meeting taken to
// the exact crossing there, and the closest approach of branches that pass
// each other with the stretch over which they stay close
// (splinekit/internal/intersect.h).
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "splinekit/internal/intersect.h"
#include "splinekit/internal/roots.h"

namespace splinekit {

namespace {

// Distance from p to the curve near parameter t: Newton's iteration on the
// foot condition C'(t) . (C(t) - p) = 0 from t, held in the curve's range,
// each step halved until it brings the curve closer to p (at a corner of
// the curve, where the foot is the corner, full steps would swing across
// it), so that the distance returned is the local least one; -1 where the
// foot lies beyond an end of the range (unless ends_are_ends: the curve
// ends there, and the end is the nearest point). With ends_are_ends, a
// starting distance of at most enough is returned as it stands: the
// iteration only brings the curve closer, so the local least distance lies
// within it too. With settle too, the iteration stops as soon as the
// distance comes to at most enough (callers that only ask whether the local
// least distance exceeds enough: it does not, and the iteration would only
// bring it lower); *foot is then where it stopped.
// Points come from eval_span: BScveval's own path, without its checks of
// the record where cv is one Bezier span.
double distance_near(const TRVbsp_curve *cv, const double *p, double t, bool ends_are_ends, BSrc *rc,
                     double enough = -1.0, double s = HUGE_VAL, double e = -HUGE_VAL, double *foot = nullptr,
                     bool settle = false) {
  if (s > e) {
    s = range_start(cv);
    e = range_end(cv);
  }
  double c[3][3];
  eval_span(cv, t, 2, c, rc);
  if (*rc != 0) return 0.0;
  double best = dist3_sq(c[0], p);
  if (foot) *foot = t;
  if (enough >= 0.0 && ends_are_ends && !(std::sqrt(best) > enough)) return std::sqrt(best);
  for (int it = 0; it < 40 && best > 0.0; ++it) {
    const double d[3] = {c[0][0] - p[0], c[0][1] - p[1], c[0][2] - p[2]};
    const double g = dot3(c[1], d), h1 = dot3(c[1], c[1]), h = h1 + dot3(c[2], d);
    if (!(h1 > 0.0)) break;
    double step = -g / (h > 0.0 ? h : h1);
    bool moved = false;
    for (int half = 0; half < 30 && !moved; ++half, step *= 0.5) {
      const double next = std::clamp(t + step, s, e);
      if (!(next != t)) break;
      double q[3][3];
      eval_span(cv, next, 2, q, rc);
      if (*rc != 0) return 0.0;
      const double dq = dist3_sq(q[0], p);
      if (dq < best) {
        best = dq;
        t = next;
        for (int r = 0; r < 3; ++r) copy3(q[r], c[r]);
        moved = true;
      }
    }
    if (settle && enough >= 0.0 && ends_are_ends && !(std::sqrt(best) > enough)) {
      if (foot) *foot = t;
      return std::sqrt(best);
    }
    if (!moved || !(std::fabs(step) > 1e-15 * (e - s))) break;
  }
  // Held at an end of the range where the curve would come closer beyond
  // it: the foot lies on what follows (a neighbouring span), unknown here.
  if (foot) *foot = t;
  const double g = dot3(c[1], c[0]) - dot3(c[1], p);
  if (!ends_are_ends && ((t == s && g > 0.0) || (t == e && g < 0.0))) return -1.0;
  return std::sqrt(best);
}

// A place of the walk to the closest approach: a(u) with two derivatives,
// the foot b(v) of a(u) on b with two derivatives, and the offset a(u) -
// b(v).
struct ApproachPlace {
  double u = 0.0, v = 0.0;
  double ca[3][3], cb[3][3], d[3];
  bool v_held = false;
  bool bent = true;  // ca[2] holds a's second derivative (else 0)
  double gap_sq() const { return dot3(d, d); }
  // Half the derivative of the squared distance along a: negative where a
  // comes closer to b going up.
  double slope() const { return dot3(d, ca[1]); }
  // Its derivative (with the foot moving along b as u does), and the speed
  // of the foot along b per unit of u.
  double curvature(double *foot_speed) const {
    const double ab = dot3(ca[1], cb[1]);
    const double h = dot3(cb[1], cb[1]) - dot3(d, cb[2]);
    *foot_speed = !v_held && h > 0.0 ? ab / h : 0.0;
    return dot3(ca[1], ca[1]) + dot3(d, ca[2]) - *foot_speed * ab;
  }
};

// a(u) and its foot on b, by Newton's iteration on (b(v) - a(u)) . b'(v)
// from v held to [v_lo, v_hi] until the steps fall to rounding. known: a
// place of the same a and b found before (it may be x), whose rows serve
// where its parameters are u or v.
bool approach_place(const TRVbsp_curve *a, const TRVbsp_curve *b, double v_lo, double v_hi, double u, double v,
                    ApproachPlace *x, BSrc *rc, bool bend_of_a = true, const ApproachPlace *known = nullptr) {
  if (known && same_par(known->u, u) && known->bent == bend_of_a) {
    if (x != known) std::memcpy(x->ca, known->ca, sizeof x->ca);
  } else {
    eval_span(a, u, bend_of_a ? 2 : 1, x->ca, rc);
    if (*rc != 0) return false;
    if (!bend_of_a) x->ca[2][0] = x->ca[2][1] = x->ca[2][2] = 0.0;
  }
  x->u = u;
  x->bent = bend_of_a;
  const bool foot_known = known && same_par(known->v, v);
  // Steps below a few rounding steps of the range, or no smaller than the
  // one before once they are small, are rounding: the foot is there.
  const double least = 4.0 * DBL_EPSILON * std::max({std::fabs(v_lo), std::fabs(v_hi), v_hi - v_lo});
  double last = HUGE_VAL;
  for (int it = 0;; ++it) {
    if (it == 0 && foot_known) {
      if (x != known) std::memcpy(x->cb, known->cb, sizeof x->cb);
    } else {
      eval_span(b, v, 2, x->cb, rc);
      if (*rc != 0) return false;
    }
    if (it == 24) break;
    double off[3];
    sub3(x->cb[0], x->ca[0], off);
    const double g = dot3(x->cb[1], off), h1 = dot3(x->cb[1], x->cb[1]), h = h1 + dot3(x->cb[2], off);
    if (!(h1 > 0.0)) break;
    const double next = std::clamp(v - g / (h > 0.0 ? h : h1), v_lo, v_hi);
    if (!(next != v)) break;
    const double step = std::fabs(next - v);
    const bool small = !(step > least) || (step < 1e6 * least && !(step < 0.5 * last));
    last = step;
    v = next;
    if (small) {
      eval_span(b, v, 2, x->cb, rc);
      if (*rc != 0) return false;
      break;
    }
  }
  x->v = v;
  sub3(x->ca[0], x->cb[0], x->d);
  // Held where the foot would lie beyond the range: b comes closer past it.
  const double g = -dot3(x->cb[1], x->d);
  x->v_held = (v == v_lo && g > 0.0) || (v == v_hi && g < 0.0);
  return true;
}

}  // namespace

bool curves_part(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                 BSrc *rc, bool ends_are_ends) {
  const double tol = dist_tol();
  const double u = 0.5 * (u0 + u1), v = 0.5 * (v0 + v1);
  double p[3], q[3];
  curve_point(a, u, p, rc);
  if (*rc != 0) return false;
  if (distance_near(b, p, v, ends_are_ends, rc) > tol && *rc == 0) return true;
  if (*rc != 0) return false;
  curve_point(b, v, q, rc);
  if (*rc != 0) return false;
  return distance_near(a, q, u, ends_are_ends, rc) > tol && *rc == 0;
}

bool stretches_part(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                    BSrc *rc) {
  constexpr int kSamples = 3;
  const double tol = dist_tol();
  for (int side = 0; side < 2; ++side) {
    const TRVbsp_curve *from = side == 0 ? a : b, *onto = side == 0 ? b : a;
    const double s0 = side == 0 ? u0 : v0, s1 = side == 0 ? u1 : v1;
    const double t0 = side == 0 ? v0 : u0, t1 = side == 0 ? v1 : u1;
    for (int i = 1; i <= kSamples; ++i) {
      const double f = static_cast<double>(i) / (kSamples + 1);
      double p[3];
      curve_point(from, s0 + f * (s1 - s0), p, rc);
      if (*rc != 0) return false;
      const double d = distance_near(onto, p, t0 + f * (t1 - t0), true, rc, tol, HUGE_VAL, -HUGE_VAL, nullptr, true);
      if (*rc != 0) return false;
      if (d > tol) return true;
    }
  }
  return false;
}

double StretchGauge::distance(const double *p, BSrc *rc, bool settle) {
  constexpr double kSpread = 1.0 / kMarks;
  const double tol = dist_tol();
  double next = foot;
  double d = distance_near(onto, p, foot, true, rc, tol, lo, hi, &next, settle);
  if (*rc != 0) return 0.0;
  foot = next;
  if (!(d > tol)) return d;
  if (!marked) {
    for (int i = 0; i <= kMarks; ++i) {
      curve_point(onto, lo + (hi - lo) * i * kSpread, &marks[3 * i], rc);
      if (*rc != 0) return 0.0;
    }
    marked = true;
  }
  int near = 0;
  for (int i = 1; i <= kMarks; ++i)
    if (dist3_sq(&marks[3 * i], p) < dist3_sq(&marks[3 * near], p)) near = i;
  const double from_mark =
      distance_near(onto, p, lo + (hi - lo) * near * kSpread, true, rc, tol, lo, hi, &next, settle);
  if (*rc != 0) return 0.0;
  if (from_mark < d) {
    d = from_mark;
    foot = next;
  }
  // Where onto turns back between the nearest mark and a neighbour (a hook
  // shorter than the marks' spacing, near a cusp), the iteration from the
  // nearest mark stops at the hook's local least distance: the foot is
  // sought from each neighbour too.
  for (const int i : {near - 1, near + 1}) {
    if (!(d > tol) || i < 0 || i > kMarks) continue;
    const double from_side = distance_near(onto, p, lo + (hi - lo) * i * kSpread, true, rc, tol, lo, hi, &next, settle);
    if (*rc != 0) return 0.0;
    if (from_side < d) {
      d = from_side;
      foot = next;
    }
  }
  // Beside a fold of onto, whose legs both pass near p, the nearest mark
  // may lie on the leg whose local least distance is not the least: every
  // mark nearer p than both its neighbours is tried.
  for (int i = 0; i <= kMarks && d > tol; ++i) {
    if (i == near) continue;
    const double di = dist3_sq(&marks[3 * i], p);
    if ((i > 0 && dist3_sq(&marks[3 * (i - 1)], p) < di) || (i < kMarks && dist3_sq(&marks[3 * (i + 1)], p) < di))
      continue;
    const double from_here = distance_near(onto, p, lo + (hi - lo) * i * kSpread, true, rc, tol, lo, hi, &next, settle);
    if (*rc != 0) return 0.0;
    if (from_here < d) {
      d = from_here;
      foot = next;
    }
  }
  // A fold's tip whose legs lie apart, or any turn sharper than the marks
  // resolve: the distance from a mark may fall towards the turn (or the
  // range's end) while the least one lies between that mark and the next.
  // From every mark nearer p than both its neighbours, the iteration
  // starts again where p projects onto the chords on either side of it.
  for (int i = 0; i <= kMarks && d > tol; ++i) {
    const double di = dist3_sq(&marks[3 * i], p);
    if ((i > 0 && dist3_sq(&marks[3 * (i - 1)], p) < di) || (i < kMarks && dist3_sq(&marks[3 * (i + 1)], p) < di))
      continue;
    for (int j = std::max(i - 1, 0); j < std::min(i + 1, kMarks) && d > tol; ++j) {
      const double *m0 = &marks[3 * j], *m1 = &marks[3 * (j + 1)];
      double chord[3], off[3];
      sub3(m1, m0, chord);
      sub3(p, m0, off);
      const double len_sq = dot3(chord, chord);
      if (!(len_sq > 0.0)) continue;
      const double share = dot3(off, chord) / len_sq;
      if (!(share > 0.0 && share < 1.0)) continue;
      const double from_chord =
          distance_near(onto, p, lo + (hi - lo) * (j + share) * kSpread, true, rc, tol, lo, hi, &next, settle);
      if (*rc != 0) return 0.0;
      if (from_chord < d) {
        d = from_chord;
        foot = next;
      }
    }
  }
  return d;
}

int bulge_beyond(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                 double *at, BSrc *rc) {
  constexpr int kDepth = 8;
  constexpr double kFar = 64.0;
  const double tol = dist_tol();
  BezierPiece pa, pb, sa, sb;
  if (!(u0 != u1) || !(v0 != v1) || !load_bezier(a, &pa) || !load_bezier(b, &pb) || pa.n != pb.n) return 0;
  part_piece(pa, std::min(u0, u1), std::max(u0, u1), &sa);
  part_piece(pb, std::min(v0, v1), std::max(v0, v1), &sb);
  const int n = sa.n;
  // Matching poles: both stretches run from their first parameter.
  auto flip = [n](BezierPiece *x) {
    for (int i = 0; i < n / 2; ++i) {
      std::swap(x->h[i], x->h[n - 1 - i]);
      std::swap(x->p[i], x->p[n - 1 - i]);
    }
  };
  if (u0 > u1) flip(&sa);
  if (v0 > v1) flip(&sb);
  const double ratio = sa.h[0][3] / sb.h[0][3];
  double root = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!(std::fabs(sa.h[i][3] - ratio * sb.h[i][3]) <= 1e-9 * sa.h[i][3])) return 0;
    root = std::max(root, dist3_sq(sa.p[i], sb.p[i]));
  }
  // Poles far from their match: the stretches run at other paces (a bulge
  // of a few dist_tol has poles a few dist_tol off), and the bound says
  // nothing.
  if (!(root <= kFar * kFar * tol * tol)) return 0;
  StretchGauge onto_b(b, v0, v1), onto_a(a, u0, u1);
  // The part of the stretches over the share [f0, f1] of their lengths.
  auto search = [&](auto &&self, const BezierPiece &x, const BezierPiece &y, double f0, double f1,
                    int depth) -> int {
    double bound = 0.0;
    for (int i = 0; i < n; ++i) bound = std::max(bound, dist3_sq(x.p[i], y.p[i]));
    if (!(bound > tol * tol)) return 0;
    const double f = 0.5 * (f0 + f1);
    const double s = u0 + f * (u1 - u0), t = v0 + f * (v1 - v0);
    double p[3], q[3];
    curve_point(a, s, p, rc);
    if (*rc == 0) curve_point(b, t, q, rc);
    if (*rc != 0) return 0;
    // Measured only where the points at one share lie apart.
    if (dist3_sq(p, q) > tol * tol) {
      // (Each gauge's foot is set before it measures, so each measure
      // may settle as soon as it comes within tol.)
      onto_b.foot = t;
      if (onto_b.distance(p, rc, true) > tol && *rc == 0) {
        *at = s;
        return 1;
      }
      onto_a.foot = s;
      if (*rc == 0 && onto_a.distance(q, rc, true) > tol && *rc == 0) {
        *at = t;
        return 2;
      }
      if (*rc != 0) return 0;
    }
    if (depth == kDepth) return 0;
    BezierPiece xl, xr, yl, yr;
    halve(x, &xl, &xr);
    halve(y, &yl, &yr);
    const int left = self(self, xl, yl, f0, f, depth + 1);
    if (left != 0 || *rc != 0) return left;
    return self(self, xr, yr, f, f1, depth + 1);
  };
  return search(search, sa, sb, 0.0, 1.0, 0);
}

namespace {

// The parameter between s0 and s1 where curve cv lies farthest along
// toward: golden sections (a fold's tip between two samples on its legs).
double fold_tip(const TRVbsp_curve *cv, double s0, double s1, const double *toward, BSrc *rc) {
  // The tip is where the negated distance along toward is least.
  auto behind = [&](double s) {
    double p[3];
    curve_point(cv, s, p, rc);
    return *rc != 0 ? -0.0 : -dot3(p, toward);
  };
  const GoldenBracket gb =
      golden_least(behind, s0, s1, 60, [&](double x1, double x2) { return *rc == 0 && x2 > x1; });
  return gb.f1 < gb.f2 ? gb.x1 : gb.x2;
}

}  // namespace

int tips_beyond(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1, double *at,
                BSrc *rc, int samples) {
  const double tol = dist_tol();
  for (int side = 0; side < 2; ++side) {
    const TRVbsp_curve *from = side == 0 ? a : b, *onto = side == 0 ? b : a;
    const double s0 = side == 0 ? u0 : v0, s1 = side == 0 ? u1 : v1;
    const double lo = std::min(side == 0 ? v0 : u0, side == 0 ? v1 : u1);
    const double hi = std::max(side == 0 ? v0 : u0, side == 0 ? v1 : u1);
    StretchGauge gauge(onto, lo, hi);
    // The last three samples' points: the stretch turns back between the
    // first and the last of them where the chords before and after the
    // middle one point apart.
    double pts[3][3] = {};
    for (int i = 0; i <= samples; ++i) {
      copy3(pts[1], pts[0]);
      copy3(pts[2], pts[1]);
      curve_point(from, s0 + (s1 - s0) * i / samples, pts[2], rc);
      if (*rc != 0) return 0;
      if (i < 2) continue;
      double in[3], out[3], toward[3];
      sub3(pts[1], pts[0], in);
      sub3(pts[2], pts[1], out);
      if (!(dot3(in, out) < 0.0)) continue;
      sub3(in, out, toward);
      const double tip = fold_tip(from, s0 + (s1 - s0) * (i - 2) / samples, s0 + (s1 - s0) * i / samples, toward, rc);
      double p[3];
      if (*rc == 0) curve_point(from, tip, p, rc);
      if (*rc != 0) return 0;
      gauge.foot = lo;
      const double d = gauge.distance(p, rc);
      if (*rc != 0) return 0;
      if (d > tol) {
        if (at) *at = tip;
        return side + 1;
      }
    }
  }
  return 0;
}

int stretch_beyond(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                   double *at, BSrc *rc, int samples) {
  const int kSamples = samples;
  const double tol = dist_tol();
  for (int side = 0; side < 2; ++side) {
    const TRVbsp_curve *from = side == 0 ? a : b;
    const double s0 = side == 0 ? u0 : v0, s1 = side == 0 ? u1 : v1;
    StretchGauge gauge(side == 0 ? b : a, side == 0 ? v0 : u0, side == 0 ? v1 : u1);
    auto gap = [&](double s) {
      double p[3];
      curve_point(from, s, p, rc);
      return *rc != 0 ? 0.0 : gauge.distance(p, rc);
    };
    int worst = 0;
    double most = -1.0, last = s0;
    for (int i = 0; i <= kSamples; ++i) {
      const double s = s0 + (s1 - s0) * i / kSamples;
      const double d = gap(s);
      if (*rc != 0) return 0;
      if (d > most) {
        most = d;
        worst = i;
        last = s;
      }
    }
    // A narrow bulge between the samples: the largest distance about the
    // largest sample, by golden sections.
    double x = s0 + (s1 - s0) * std::max(worst - 1, 0) / kSamples;
    double y = s0 + (s1 - s0) * std::min(worst + 1, kSamples) / kSamples;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int it = 0; it < 24 && !(most > tol); ++it) {
      const double x1 = y - g * (y - x), x2 = x + g * (y - x);
      const double d1 = gap(x1), d2 = gap(x2);
      if (*rc != 0) return 0;
      if (d1 > most) most = d1, last = x1;
      if (d2 > most) most = d2, last = x2;
      if (d1 > d2)
        y = x2;
      else
        x = x1;
    }
    if (most > tol) {
      if (at) *at = last;
      return side + 1;
    }
  }
  double far = 0.0;
  const int tip = tips_beyond(a, u0, u1, b, v0, v1, &far, rc, kSamples);
  if (*rc != 0) return 0;
  if (tip != 0) {
    if (at) *at = far;
    return tip;
  }
  const int bulge = bulge_beyond(a, u0, u1, b, v0, v1, &far, rc);
  if (bulge != 0 && at) *at = far;
  return bulge;
}

double polish_crossing(const TRVbsp_curve *b1, const TRVbsp_curve *b2, double *u, double *v, double *pt, BSrc *rc,
                       const double (*rows_a)[3], const double (*rows_b)[3]) {
  const double s1 = range_start(b1), e1 = range_end(b1);
  const double s2 = range_start(b2), e2 = range_end(b2);
  double c1[2][3], c2[2][3];
  if (rows_a) {
    std::memcpy(c1, rows_a, sizeof c1);
  } else {
    eval_span(b1, *u, 1, c1, rc);
    if (*rc != 0) return 0.0;
  }
  if (rows_b) {
    std::memcpy(c2, rows_b, sizeof c2);
  } else {
    eval_span(b2, *v, 1, c2, rc);
    if (*rc != 0) return 0.0;
  }
  double best = dist3_sq(c1[0], c2[0]);
  for (int it = 0; it < 8 && best > 0.0; ++it) {
    const double d[3] = {c2[0][0] - c1[0][0], c2[0][1] - c1[0][1], c2[0][2] - c1[0][2]};
    const double a11 = dot3(c1[1], c1[1]), a22 = dot3(c2[1], c2[1]);
    const double a12 = -dot3(c1[1], c2[1]);
    const double r1 = dot3(c1[1], d), r2 = -dot3(c2[1], d);
    const double det = a11 * a22 - a12 * a12;
    if (!(det > 0.0)) break;
    const double nu = std::clamp(*u + (r1 * a22 - a12 * r2) / det, s1, e1);
    const double nv = std::clamp(*v + (a11 * r2 - a12 * r1) / det, s2, e2);
    // (A parameter the step left as it was keeps its rows.)
    double q1[2][3], q2[2][3];
    if (same_par(nu, *u)) {
      std::memcpy(q1, c1, sizeof q1);
    } else {
      eval_span(b1, nu, 1, q1, rc);
      if (*rc != 0) return 0.0;
    }
    if (same_par(nv, *v)) {
      std::memcpy(q2, c2, sizeof q2);
    } else {
      eval_span(b2, nv, 1, q2, rc);
      if (*rc != 0) return 0.0;
    }
    const double dq = dist3_sq(q1[0], q2[0]);
    if (!(dq < best)) break;
    best = dq;
    *u = nu;
    *v = nv;
    for (int r = 0; r < 2; ++r) {
      copy3(q1[r], c1[r]);
      copy3(q2[r], c2[r]);
    }
  }
  midpoint(c1[0], c2[0], pt);
  return best;
}

namespace {
thread_local NearApproaches *open_approaches = nullptr;
}  // namespace

NearApproaches::NearApproaches(double start, double end) : start_(start), end_(end), outer_(open_approaches) {
  open_approaches = this;
}

NearApproaches::~NearApproaches() { open_approaches = outer_; }

NearApproaches *NearApproaches::open() { return open_approaches; }

void NearApproaches::record(double u, double v) {
  const std::array<double, 2> pair{std::min(u, v), std::max(u, v)};
  const double same = 1e-12 * std::max({std::fabs(start_), std::fabs(end_), end_ - start_});
  for (const auto &f : found_)
    if (std::fabs(f[0] - pair[0]) <= same && std::fabs(f[1] - pair[1]) <= same) return;
  found_.push_back(pair);
}

bool approach_slope(const TRVbsp_curve *a, const TRVbsp_curve *b, double v_lo, double v_hi, double u, double *v,
                    double *slope, double *gap, BSrc *rc, double w_lo, double w_hi) {
  ApproachPlace at;
  double start = *v;
  if (w_lo < w_hi) {
    if (!approach_place(a, b, w_lo, w_hi, u, start, &at, rc, false)) return false;
    start = at.v;
  }
  if (!(w_lo < w_hi) || at.v == w_lo || at.v == w_hi) {
    if (!approach_place(a, b, v_lo, v_hi, u, start, &at, rc, false, w_lo < w_hi ? &at : nullptr)) return false;
  } else {
    at.v_held = false;
  }
  *v = at.v;
  *slope = at.slope();
  *gap = std::sqrt(at.gap_sq());
  return true;
}

bool closest_approach(const TRVbsp_curve *a, double u_lo, double u_hi, const TRVbsp_curve *b, double v_lo,
                      double v_hi, double u, double v, double meet, Approach *out, BSrc *rc, double resolution,
                      bool inside) {
  const double meet_sq = meet * meet;
  const double least = 4.0 * DBL_EPSILON * std::max({std::fabs(u_lo), std::fabs(u_hi), u_hi - u_lo});
  const double enough = std::max(least, resolution);  // the bracket's width that ends the walk
  ApproachPlace at;
  // lo and hi bracket the place once the walk has passed it (the slope
  // below at lo, above at hi); until then only the side walked from is
  // known.
  double lo = u_lo, hi = u_hi;
  bool bracketed = inside;
  bool resolved = false;  // the walk came to within the resolution asked
  auto done = [&](const ApproachPlace &x, bool meets) {
    out->u = x.u;
    out->v = x.v;
    out->gap = std::sqrt(x.gap_sq());
    out->u_held = x.u == u_lo || x.u == u_hi;
    out->v_held = x.v_held;
    out->meets = meets;
    // A least distance along a: held at an end of its range, or where the
    // line between the points stands square to a's tangent (to the sixth
    // digit; a walk that stopped where the foot changed branch does not).
    out->least = !meets && (out->u_held || (resolution > 0.0 && resolved) ||
                            std::fabs(x.slope()) <= 1e-6 * std::sqrt(x.gap_sq() * dot3(x.ca[1], x.ca[1])));
    return true;
  };
  if (!approach_place(a, b, v_lo, v_hi, std::clamp(u, u_lo, u_hi), v, &at, rc)) return false;
  double last_step = 0.0;
  for (int it = 0; it < 100; ++it) {
    // Points closer than the rounding of their parameters moves the curves
    // by cannot be told from a crossing.
    const double rounding = 4.0 * DBL_EPSILON *
                            (std::fabs(at.u) * std::sqrt(dot3(at.ca[1], at.ca[1])) +
                             std::fabs(at.v) * std::sqrt(dot3(at.cb[1], at.cb[1])));
    if (at.gap_sq() < std::max(meet_sq, rounding * rounding)) return done(at, true);
    const double g = at.slope();
    if (g == 0.0) return done(at, false);
    if (g < 0.0) {
      lo = at.u;
    } else {
      hi = at.u;
    }
    const double down = g < 0.0 ? 1.0 : -1.0;
    if ((down > 0.0 && at.u == u_hi) || (down < 0.0 && at.u == u_lo)) return done(at, false);
    if (bracketed && !(hi - lo > enough)) {
      resolved = true;
      return done(at, false);
    }
    double foot_speed = 0.0;
    const double gp = at.curvature(&foot_speed);
    double step = gp > 0.0 ? -g / gp : down * std::max(2.0 * std::fabs(last_step), 1e3 * least);
    if (!bracketed && std::fabs(last_step) > 0.0 && !(gp > 0.0)) step = down * 2.0 * std::fabs(last_step);
    double next = at.u + step;
    if (!(next > lo && next < hi)) next = bracketed ? 0.5 * (lo + hi) : std::clamp(next, u_lo, u_hi);
    if (!(next != at.u)) return done(at, false);
    // A Newton step within the resolution: the place is there.
    if (gp > 0.0 && !(std::fabs(next - at.u) > enough) && resolution > 0.0) {
      resolved = true;
      return done(at, false);
    }
    // The trial place; a foot that leaves its branch (moving far from where
    // the foot's speed would take it, or farther from a than before while
    // still downhill) halves the step.
    ApproachPlace trial;
    for (int half = 0;; ++half) {
      if (!approach_place(a, b, v_lo, v_hi, next, at.v, &trial, rc, true, &at)) return false;
      const double expect = foot_speed * (next - at.u);
      // (A foot that comes to an end of its range, or leaves one, stops or
      // starts there.)
      const bool at_end = trial.v == v_lo || trial.v == v_hi || at.v == v_lo || at.v == v_hi;
      const bool jumped = !at_end && std::fabs(trial.v - at.v - expect) > 0.5 * std::fabs(expect) + 1e3 * least &&
                          std::fabs(trial.v - at.v) > 1e-3 * (v_hi - v_lo);
      const bool uphill = trial.slope() * g > 0.0 && trial.gap_sq() > at.gap_sq();
      if ((!jumped && !uphill) || half == 30) break;
      next = at.u + 0.5 * (next - at.u);
      if (!(next != at.u)) return done(at, false);
    }
    last_step = next - at.u;
    if (trial.slope() * g < 0.0) {
      // Passed: the place lies between the two.
      bracketed = true;
      if (g < 0.0) {
        hi = std::min(hi, next);
      } else {
        lo = std::max(lo, next);
      }
    }
    at = trial;
  }
  return done(at, false);
}

bool approach_stretch(const TRVbsp_curve *a, double u_lo, double u_hi, const TRVbsp_curve *b, double v_lo,
                      double v_hi, double u, double v, double tol, std::vector<std::array<double, 2>> *places,
                      double *least_gap, bool *closes, BSrc *rc) {
  const double tol_sq = tol * tol;
  places->clear();
  *closes = false;
  ApproachPlace start;
  if (!approach_place(a, b, v_lo, v_hi, u, v, &start, rc)) return false;
  places->push_back({start.u, start.v});
  *least_gap = std::sqrt(start.gap_sq());
  if (!(start.gap_sq() <= tol_sq)) return true;
  std::vector<std::array<double, 2>> back;
  for (int dir = -1; dir <= 1; dir += 2) {
    // The walk along a (swapped: along b, the foot on a), going up its
    // parameter where up is set.
    bool swapped = false, up = dir > 0;
    ApproachPlace at = start;
    double step = 1e-6 * (u_hi - u_lo);
    double walked = 0.0;  // the length of parameter walked so far
    // Once the walk has stepped past the stretch's end, the end lies
    // between the last place within tol and that step.
    bool past = false, ended = false;
    std::array<double, 2> beyond{0.0, 0.0};  // the place past it nearest to its end
    std::vector<std::array<double, 2>> &out = dir < 0 ? back : *places;
    for (int it = 0; it < 1000; ++it) {
      const TRVbsp_curve *p = swapped ? b : a, *q = swapped ? a : b;
      const double p_lo = swapped ? v_lo : u_lo, p_hi = swapped ? v_hi : u_hi;
      const double q_lo = swapped ? u_lo : v_lo, q_hi = swapped ? u_hi : v_hi;
      const double least = 1e-12 * std::max({std::fabs(p_lo), std::fabs(p_hi), p_hi - p_lo});
      if (past && !(step > 1e-3 * walked && step > least)) break;
      double foot_speed = 0.0;
      at.curvature(&foot_speed);
      // Where the foot runs ahead, the walk goes on along the other branch;
      // so it does, once, at an end of the range (an end of the curve
      // passing the other branch), the foot then held at that end.
      const bool at_end = (!up && at.u == p_lo) || (up && at.u == p_hi);
      if (at_end && (ended || !(foot_speed != 0.0))) break;
      if (at_end || (!past && std::fabs(foot_speed) > 2.0)) {
        ended = ended || at_end;
        ApproachPlace other;
        if (!approach_place(q, p, p_lo, p_hi, at.v, at.u, &other, rc)) return false;
        up = (up == (foot_speed > 0.0));
        step = std::max(step * std::fabs(foot_speed), 1e-6 * (q_hi - q_lo));
        swapped = !swapped;
        at = other;
        continue;
      }
      const double next = std::clamp(at.u + (up ? step : -step), p_lo, p_hi);
      ApproachPlace trial;
      if (!approach_place(p, q, q_lo, q_hi, next, at.v, &trial, rc, true, &at)) return false;
      const double expect = foot_speed * (next - at.u);
      const bool foot_end = trial.v == q_lo || trial.v == q_hi || at.v == q_lo || at.v == q_hi;
      const bool jumped = !foot_end && std::fabs(trial.v - at.v - expect) > 0.25 * std::fabs(expect) + least &&
                          std::fabs(trial.v - at.v) > 1e-9 * (q_hi - q_lo);
      if (jumped && step > least) {
        step *= 0.5;
        continue;
      }
      if (!(trial.gap_sq() <= tol_sq)) {
        past = true;
        beyond = swapped ? std::array<double, 2>{trial.v, trial.u} : std::array<double, 2>{trial.u, trial.v};
        step *= 0.5;
        continue;
      }
      walked += std::fabs(next - at.u) + std::fabs(trial.v - at.v);
      at = trial;
      *least_gap = std::min(*least_gap, std::sqrt(at.gap_sq()));
      // One curve whose two places come together (the curve between them
      // stays within tol of both): the walk has run up a fold's legs to its
      // tip.
      if (a == b && std::fabs(at.u - at.v) < 1e-2 * (p_hi - p_lo)) {
        double mid[3];
        curve_point(a, 0.5 * (at.u + at.v), mid, rc);
        if (*rc != 0) return false;
        if (dist3_sq(mid, at.ca[0]) <= tol_sq && dist3_sq(mid, at.cb[0]) <= tol_sq) {
          *closes = true;
          break;
        }
      }
      out.push_back(swapped ? std::array<double, 2>{at.v, at.u} : std::array<double, 2>{at.u, at.v});
      if (!past) step *= 2.0;
    }
    // The stretch ends between its last place and the one past it.
    if (past) out.push_back(beyond);
  }
  places->insert(places->begin(), back.rbegin(), back.rend());
  return true;
}

}  // namespace splinekit
