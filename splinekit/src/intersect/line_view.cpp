// Curves that lie along one straight line, seen along it (declared in
// splinekit/internal/line_view.h): the runs of the curve's motion along the
// line from the signs of x' span by span, the one-way pieces between the
// places where it turns back by more than dist_tol, the test that two
// curves lie along one line, and the stretches two such curves share.
#include "splinekit/internal/line_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "splinekit/internal/curveutil.h"

namespace splinekit {

namespace {

double binomialLineView(int n, int r) {
  double b = 1.0;
  for (int i = 1; i <= r; ++i) b = b * (n - r + i) / i;
  return b;
}

int sign_ofLineView(double v) { return (v > 0.0) - (v < 0.0); }

// Sign changes of the coefficients, zeros passed over; the signs of the
// first and the last non-zero coefficient (0 when all are 0): the signs
// of the polynomial just after the start and just before the end.
int variationsLineView(const double *g, int m, int *first, int *last) {
  int n = 0, prev = 0;
  *first = 0;
  for (int i = 0; i < m; ++i) {
    const int s = sign_ofLineView(g[i]);
    if (s == 0) continue;
    if (prev == 0)
      *first = s;
    else if (s != prev)
      ++n;
    prev = s;
  }
  *last = prev;
  return n;
}

double bernstein_atLineView(const double *g, int m, double u) {
  double b[2 * BS_MAX_SPAN_ORDER];
  std::copy(g, g + m, b);
  for (int r = 1; r < m; ++r)
    for (int i = 0; i + r < m; ++i) b[i] = (1.0 - u) * b[i] + u * b[i + 1];
  return b[0];
}

// x at u in [0, 1] of a Bezier span of N coordinates xs along the line and
// weights ws (de Casteljau's steps on both, x the quotient); with unit
// weights (every weight exactly 1) the weights' steps give 1 exactly
// ((1 - u) + u rounds to 1 for u in [0, 1]) and are left out. With N fixed
// the loops unroll; the steps are the same in the same order for every N.
template <int N>
double bezier_x(const double *xs, const double *ws, bool unit, double u) {
  double x[N], w[N];
  std::copy(xs, xs + N, x);
  if (unit) {
    for (int r = 1; r < N; ++r)
      for (int i = 0; i + r < N; ++i) x[i] = (1.0 - u) * x[i] + u * x[i + 1];
    return x[0];
  }
  std::copy(ws, ws + N, w);
  for (int r = 1; r < N; ++r)
    for (int i = 0; i + r < N; ++i) {
      x[i] = (1.0 - u) * x[i] + u * x[i + 1];
      w[i] = (1.0 - u) * w[i] + u * w[i + 1];
    }
  return x[0] / w[0];
}

using BezierX = double (*)(const double *, const double *, bool, double);

template <int... N>
constexpr std::array<BezierX, sizeof...(N)> bezier_x_table(std::integer_sequence<int, N...>) {
  return {&bezier_x<N + 1>...};
}

// bezier_x for 1 to BS_MAX_SPAN_ORDER coordinates, by their number - 1.
constexpr auto kBezierX = bezier_x_table(std::make_integer_sequence<int, BS_MAX_SPAN_ORDER>());

}  // namespace

void LineView::build(const TRVbsp_curve *cv, double knot_tol, const double *origin, const double *dir) {
  const int k = cv->order, p = k - 1;
  const double dist_tol = splinekit::dist_tol();
  double xlo = 0.0, xhi = 0.0;
  for (TRVlong i = 0; i < cv->num_poles; ++i) {
    double q[3], v[3];
    splinekit::cartesian_pole(cv, i, q);
    splinekit::sub3(q, origin, v);
    const double x = splinekit::dot3(v, dir);
    xlo = std::min(xlo, x);
    xhi = std::max(xhi, x);
  }
  // Coefficients of x' below rounding of the coordinates count as 0, and
  // a span whose poles keep within still_tol along the line stands still.
  const double length = xhi - xlo, zero = 1e-12 * length, still_tol = std::max(zero, 1e-3 * dist_tol);
  double prev_end[3] = {0.0, 0.0, 0.0};
  for (TRVlong j = k - 1; j < cv->num_poles; ++j) {
    const double t0 = cv->knots[j], t1 = cv->knots[j + 1];
    if (!(t1 - t0 >= knot_tol) || splinekit::knot_copies(t0, t1)) continue;
    double q[BS_MAX_SPAN_ORDER][4], cart[BS_MAX_SPAN_ORDER][3], xc[BS_MAX_SPAN_ORDER];
    splinekit::curves::span_bezier(cv, static_cast<int>(j), 4, q);
    Span sp;
    sp.t0 = t0;
    sp.t1 = t1;
    sp.n = k;
    double lo = 0.0, hi = 0.0, wmax = 0.0;
    sp.unit = true;
    for (int i = 0; i < k; ++i) {
      double v[3];
      for (int c = 0; c < 3; ++c) cart[i][c] = q[i][c] / q[i][3];
      splinekit::sub3(cart[i], origin, v);
      xc[i] = splinekit::dot3(v, dir);
      sp.w[i] = q[i][3];
      sp.x[i] = q[i][3] * xc[i];
      sp.unit = sp.unit && q[i][3] == 1.0;
      lo = i == 0 ? xc[i] : std::min(lo, xc[i]);
      hi = i == 0 ? xc[i] : std::max(hi, xc[i]);
      wmax = std::max(wmax, q[i][3]);
      for (int c = 0; c < 3; ++c) {
        sp.box_lo[c] = i == 0 ? cart[i][c] : std::min(sp.box_lo[c], cart[i][c]);
        sp.box_hi[c] = i == 0 ? cart[i][c] : std::max(sp.box_hi[c], cart[i][c]);
      }
    }
    const bool jump = !spans_.empty() && splinekit::dist3(prev_end, cart[0]) > dist_tol;
    splinekit::copy3(cart[k - 1], prev_end);
    sp.still = !(hi - lo > still_tol);
    sp.jump = jump;
    constexpr double eps = std::numeric_limits<double>::epsilon();
    sp.wiggle = hi - lo;
    sp.x_first = xc[0];
    sp.x_last = xc[k - 1];
    sp.seam = spans_.empty() ? 0.0 : (1.0 + 4.0 * eps) * std::fabs(sp.x_first - spans_.back().x_last);
    spans_.push_back(sp);
    first_of_span_ = true;
    after_jump_ = jump;
    if (sp.still) {
      add_run(t0, t1, 0);
      continue;
    }
    // x' in Bernstein form over the span: the legs of the polygon along
    // the line, or for a rational span the numerator X'W - XW' of degree
    // 2p - 1 (positive factors left out).
    // mags: the sums of the magnitudes making each coefficient, for a
    // rational span (the difference of two doubles has the sign of their
    // difference: a plain span's coefficients have their signs exactly).
    double g[2 * BS_MAX_SPAN_ORDER], mags[2 * BS_MAX_SPAN_ORDER];
    int m = 0;
    double tau = zero, gabs = 0.0, wmin = sp.w[0];  // gabs: the largest of mags (of |g| for a plain span)
    if (!cv->rational) {
      m = p;
      for (int i = 0; i < p; ++i) g[i] = xc[i + 1] - xc[i];
    } else {
      m = 2 * p;
      const double *w = sp.w;
      for (int r = 0; r < m; ++r) {
        double sum = 0.0, mag = 0.0;
        for (int i = std::max(0, r - p); i <= std::min(p - 1, r); ++i) {
          const int l = r - i;
          const double c = binomialLineView(p - 1, i) * binomialLineView(p, l);
          sum += c * (w[i + 1] * w[l] * (xc[i + 1] - xc[l]) - w[i] * w[l] * (xc[i] - xc[l]));
          mag += c * (w[i + 1] * w[l] * std::fabs(xc[i + 1] - xc[l]) + w[i] * w[l] * std::fabs(xc[i] - xc[l]));
        }
        g[r] = sum / binomialLineView(2 * p - 1, r);
        mags[r] = mag / binomialLineView(2 * p - 1, r);
        gabs = std::max(gabs, mags[r]);
      }
      tau *= wmax * wmax;
      for (int i = 0; i < k; ++i) wmin = std::min(wmin, w[i]);
    }
    // Whether every coefficient has one sign beyond its rounding (or is
    // exactly 0 where it cannot be off): then x' keeps that sign over the
    // whole span and x moves one way without any wiggle.
    int common = 0;
    bool one_sign = true, moves = false;
    double dropped = 0.0;  // the largest coefficient taken for 0
    for (int i = 0; i < m; ++i) {
      const double size = std::fabs(g[i]);
      const int si = sign_ofLineView(g[i]);
      if (!cv->rational) {
        gabs = std::max(gabs, size);
        if (si != 0) {
          one_sign = one_sign && (common == 0 || si == common);
          common = si;
        }
      } else if (!(mags[i] == 0.0 && si == 0)) {
        one_sign = one_sign && size > 64.0 * eps * mags[i] && (common == 0 || si == common);
        common = si;
      }
      if (!(size > tau)) {
        dropped = std::max(dropped, size);
        g[i] = 0.0;
      }
      moves = moves || g[i] != 0.0;
    }
    one_sign = one_sign && common != 0;
    // x' is p times the Bernstein sum of g (over W^2 for a rational span):
    // against the sign of a run it reaches at most the coefficients' error,
    // from their rounding (relative to the differences they are made of),
    // the halvings of sign_runs (48 at most) and the root's place, taken as
    // 2^-44 of their magnitudes (four times their sum), and those dropped.
    if (moves) {
      const double bound = p * (dropped + 0x1p-44 * gabs) / (wmin * wmin);
      spans_.back().wiggle = one_sign ? 0.0 : std::min(spans_.back().wiggle, bound);
    }
    if (!moves) {
      spans_.back().still = true;
      add_run(t0, t1, 0);
      continue;
    }
    sign_runs(g, m, 0.0, 1.0, kDepth, t0, t1);
  }
}

double LineView::x_at(double t, bool from_left) const {
  auto it = from_left ? std::lower_bound(spans_.begin(), spans_.end(), t,
                                         [](const Span &s, double v) { return s.t0 < v; })
                      : std::upper_bound(spans_.begin(), spans_.end(), t,
                                         [](double v, const Span &s) { return v < s.t0; });
  return span_x(it == spans_.begin() ? spans_.front() : *(it - 1), t);
}

double LineView::span_x(const Span &sp, double t) {
  const double u = std::clamp((t - sp.t0) / (sp.t1 - sp.t0), 0.0, 1.0);
  return kBezierX[sp.n - 1](sp.x, sp.w, sp.unit, u);
}

double LineView::start_name(double t) const {
  auto it = std::lower_bound(spans_.begin(), spans_.end(), t, [](const Span &s, double v) { return s.t0 < v; });
  if (it == spans_.end() || it->t0 != t || !it->jump) return t;
  return std::nextafter(t, std::numeric_limits<double>::infinity());
}

void LineView::piece_facts(double t0, double t1, int sign, PieceMemo *memo) const {
  memo->t0 = t0;
  memo->t1 = t1;
  memo->sign = sign;
  memo->x0 = x_at(t0);
  memo->x1 = x_at(t1);
  // Over [t0, t1] x moves with sign wherever a run says so; within a span
  // it may go back by its wiggle, across a seam by the seam, and each
  // evaluation is off by its rounding at most.
  memo->one_way = sign != 0;
  auto run = std::partition_point(runs_.begin(), runs_.end(), [&](const LineRun &r) { return r.t1 <= t0; });
  for (; memo->one_way && run != runs_.end() && run->t0 < t1; ++run)
    memo->one_way = run->sign == sign || run->sign == 0;
  // The rounding of x evaluated on a span, against x of its Cartesian
  // poles: de Casteljau's steps of x and w with weights in [0, 1] and the
  // quotient, and the rounding of the weighted coordinates (each Cartesian
  // x at most |x w| / w within rounding), with room. With unit weights x
  // is the de Casteljau value itself: the roundings of 1 - u, of the two
  // products and of their sum add at most three half eps of the largest
  // |x| a step (the step being a convex one), over n - 1 steps, so that
  // 2n + 2 eps of it bound the error with room.
  constexpr double eps = std::numeric_limits<double>::epsilon();
  double slack = 0.0, err = 0.0;
  auto sp = std::upper_bound(spans_.begin(), spans_.end(), t0, [](double t, const Span &s) { return t < s.t0; });
  if (sp != spans_.begin()) --sp;
  for (; sp != spans_.end() && (sp->t0 < t1 || sp == spans_.begin()); ++sp) {
    slack += sp->wiggle + (sp->t0 > t0 ? sp->seam : 0.0);
    double xw = 0.0, wmin = sp->w[0];
    for (int i = 0; i < sp->n; ++i) {
      xw = std::max(xw, std::fabs(sp->x[i]));
      wmin = std::min(wmin, sp->w[i]);
    }
    err = std::max(err, sp->unit ? (2 * sp->n + 2) * eps * xw : (4 * sp->n + 8) * eps * 2.5 * xw / wmin);
  }
  memo->slack = slack + 2.0 * err;
  memo->one_way = memo->one_way && std::isfinite(memo->slack) && std::isfinite(memo->x0) && std::isfinite(memo->x1);
}

double LineView::param_at(double t0, double t1, int sign, double v, PieceMemo *memo) const {
  PieceMemo own;
  if (!memo) memo = &own;
  if (memo == &own || !(memo->t0 == t0 && memo->t1 == t1 && memo->sign == sign)) piece_facts(t0, t1, sign, memo);
  // Once one span starts at or before a and the next one after b, x_at
  // takes that span for every parameter from a to b: it is kept, with the
  // a and b it was found for. Either way x_of(t) is x_at(t), a function of
  // t alone.
  const Span *held = nullptr;
  double held_a = 0.0, held_b = 0.0;
  auto hold = [&](double a, double b) {
    auto it = std::upper_bound(spans_.begin(), spans_.end(), a, [](double x, const Span &s) { return x < s.t0; });
    if (it != spans_.begin() && (it == spans_.end() || it->t0 > b)) {
      held = &*(it - 1);
      held_a = a;
      held_b = b;
    }
  };
  // Until one is held, x_at's span for t is the one kept from the last
  // evaluation while t lies between its start and the next span's (the
  // first and last spans reaching on beyond the range), else found anew:
  // the span x_at takes, without its search at every step.
  const Span *last = nullptr;
  double last_lo = 0.0, last_hi = 0.0;
  auto x_any = [&](double t) {
    if (!(last && t >= last_lo && t < last_hi)) {
      auto it = std::upper_bound(spans_.begin(), spans_.end(), t, [](double x, const Span &s) { return x < s.t0; });
      if (it != spans_.begin()) --it;
      last = &*it;
      last_lo = it == spans_.begin() ? -std::numeric_limits<double>::infinity() : it->t0;
      last_hi = it + 1 == spans_.end() ? std::numeric_limits<double>::infinity() : (it + 1)->t0;
    }
    return span_x(*last, t);
  };
  // Every parameter the searches below evaluate lies in [held_a, held_b];
  // the ends they leave (x_end) may not.
  auto x_of = [&](double t) { return held ? span_x(*held, t) : x_any(t); };
  auto x_end = [&](double t) { return held && t >= held_a && t <= held_b ? span_x(*held, t) : x_at(t); };
  // f(t) = sign (x(t) - v) as evaluated: the bisection takes a = t where
  // f < 0, else b = t. Where x moves one way, f at every t <= s exceeds
  // f(s) by at most slack: f(s) < -slack proves f < 0 up to s (lo), and
  // f(s) > slack proves f >= 0 from s on (hi).
  double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
  if (memo->one_way) {
    const double slack = memo->slack;
    // The bracket: the ends and the hints proven on either side of v.
    double l = t0, h = t1, fl = sign * (memo->x0 - v), fh = sign * (memo->x1 - v);
    bool has_l = fl < -slack, has_h = fh > slack;
    for (int i = 0; i < std::min(memo->hints, 2); ++i) {
      const double t = memo->hint_t[i], f = sign * (memo->hint_x[i] - v);
      if (!(t > t0 && t < t1)) continue;
      if (f < -slack && (!has_l || t > l)) {
        l = t;
        fl = f;
        has_l = true;
      } else if (f > slack && (!has_h || t < h)) {
        h = t;
        fh = f;
        has_h = true;
      }
    }
    if (has_l && has_h && l < h) {
      // Every parameter evaluated from here on lies in [l, h].
      hold(l, h);
      int side = 0;
      for (int step = 0; step < 24; ++step) {
        // Regula falsi, the end that stays kept twice halved (Illinois).
        double c = l + (h - l) * (fl / (fl - fh));
        if (!(c > l && c < h)) c = 0.5 * (l + h);
        if (!(c > l && c < h)) break;
        const double fc = sign * (x_of(c) - v);
        if (fc < -slack) {
          l = c;
          fl = fc;
          if (side < 0) fh *= 0.5;
          side = -1;
        } else if (fc > slack) {
          h = c;
          fh = fc;
          if (side > 0) fl *= 0.5;
          side = 1;
        } else {
          // Within the bound of the root: step out from c to either side
          // by the width the bound takes at the slope across the bracket.
          const double slope = (fh - fl) / (h - l), first = slope > 0.0 ? 1.5 * slack / slope : 0.0;
          double d = first;
          for (int out = 0; out < 4 && c - d > l; ++out, d *= 4.0) {
            const double f = sign * (x_of(c - d) - v);
            if (f < -slack) {
              l = c - d;
              break;
            }
          }
          d = first;
          for (int out = 0; out < 4 && c + d < h; ++out, d *= 4.0) {
            const double f = sign * (x_of(c + d) - v);
            if (f > slack) {
              h = c + d;
              break;
            }
          }
          break;
        }
      }
      lo = l;
      hi = h;
    }
  }
  double a = t0, b = t1, xa = 0.0, xb = 0.0;
  bool xa_known = false, xb_known = false;
  for (;;) {
    const double mid = 0.5 * (a + b);
    if (!(mid > a && mid < b)) break;
    if (mid <= lo) {
      a = mid;
      xa_known = false;
      continue;
    }
    if (mid >= hi) {
      b = mid;
      xb_known = false;
      continue;
    }
    {
      const double xm = x_of(mid);
      if (sign * (xm - v) < 0.0) {
        a = mid;
        xa = xm;
        xa_known = true;
      } else {
        b = mid;
        xb = xm;
        xb_known = true;
      }
    }
    if (!held) hold(a, b);
  }
  if (!xa_known) xa = a == t0 ? memo->x0 : x_end(a);
  if (!xb_known) xb = b == t1 ? memo->x1 : x_end(b);
  const bool at_a = std::fabs(xa - v) <= std::fabs(xb - v);
  memo->found_x = at_a ? xa : xb;
  return at_a ? a : b;
}

std::vector<std::pair<double, double>> LineView::still_stretches() const {
  std::vector<std::pair<double, double>> out;
  const double tol = splinekit::dist_tol();
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  bool open = false;
  for (const Span &sp : spans_) {
    if (!sp.still) {
      open = false;
      continue;
    }
    double nlo[3], nhi[3];
    for (int c = 0; c < 3; ++c) {
      nlo[c] = open ? std::min(lo[c], sp.box_lo[c]) : sp.box_lo[c];
      nhi[c] = open ? std::max(hi[c], sp.box_hi[c]) : sp.box_hi[c];
    }
    if (open && splinekit::dist3(nlo, nhi) <= tol && out.back().second == sp.t0) {
      out.back().second = sp.t1;
      splinekit::copy3(nlo, lo);
      splinekit::copy3(nhi, hi);
      continue;
    }
    open = splinekit::dist3(sp.box_lo, sp.box_hi) <= tol;
    if (!open) continue;
    out.push_back({sp.t0, sp.t1});
    splinekit::copy3(sp.box_lo, lo);
    splinekit::copy3(sp.box_hi, hi);
  }
  return out;
}

// The runs of the polynomial g (m Bernstein coefficients over [u0, u1] of
// the span [t0, t1]): no sign change in the coefficients gives one run;
// one sign change one root, found by bisection; more are halved, and a
// piece too short to halve further turns once when its end signs differ.
void LineView::sign_runs(const double *g, int m, double u0, double u1, int depth, double t0, double t1) {
  int first = 0, last = 0;
  const int var = variationsLineView(g, m, &first, &last);
  auto at = [&](double u) { return u <= 0.0 ? t0 : u >= 1.0 ? t1 : t0 + u * (t1 - t0); };
  if (var == 0) {
    add_run(at(u0), at(u1), first);
    return;
  }
  if (var == 1) {
    double a = 0.0, b = 1.0;
    for (;;) {
      const double mid = 0.5 * (a + b);
      if (!(mid > a && mid < b)) break;
      const int s = sign_ofLineView(bernstein_atLineView(g, m, mid));
      if (s == 0) {
        a = b = mid;
        break;
      }
      (s == first ? a : b) = mid;
    }
    const double root = u0 + 0.5 * (a + b) * (u1 - u0);
    add_run(at(u0), at(root), first);
    add_run(at(root), at(u1), last);
    return;
  }
  const double mid = 0.5 * (u0 + u1);
  if (depth == 0 || !(mid > u0 && mid < u1)) {
    add_run(at(u0), at(mid), first);
    add_run(at(mid), at(u1), var % 2 == 1 ? last : first);
    return;
  }
  double left[2 * BS_MAX_SPAN_ORDER], right[2 * BS_MAX_SPAN_ORDER], b[2 * BS_MAX_SPAN_ORDER];
  std::copy(g, g + m, b);
  for (int r = 0; r < m; ++r) {
    left[r] = b[0];
    right[m - 1 - r] = b[m - 1 - r];
    for (int i = 0; i + r + 1 < m; ++i) b[i] = 0.5 * (b[i] + b[i + 1]);
  }
  sign_runs(left, m, u0, mid, depth - 1, t0, t1);
  sign_runs(right, m, mid, u1, depth - 1, t0, t1);
}

// Appends a run, joined to the last one when it keeps its sign and no
// jump of the curve lies between them.
void LineView::add_run(double t0, double t1, int sign) {
  const bool jump = first_of_span_ && after_jump_;
  first_of_span_ = false;
  if (!runs_.empty() && runs_.back().sign == sign && !jump) {
    runs_.back().t1 = t1;
    return;
  }
  runs_.push_back({t0, t1, sign, jump});
}

// ---- one-way pieces ------------------------------------------------------------------------------

std::vector<LineStretch> line_stretches(const LineView &view, double tol) {
  std::vector<LineStretch> out;
  const std::vector<LineRun> &runs = view.runs();
  std::vector<double> t, x;
  size_t r = 0;
  while (r < runs.size()) {
    // The runs r .. e - 1 follow each other without a jump: the places
    // where the motion changes (its turns and the ends of its still runs)
    // and x there.
    size_t e = r + 1;
    while (e < runs.size() && !runs[e].after_jump) ++e;
    t.assign(1, runs[r].t0);
    x.assign(1, view.x_at(runs[r].t0));
    for (size_t i = r; i < e; ++i) {
      t.push_back(runs[i].t1);
      x.push_back(view.x_at(runs[i].t1, i + 1 == e));
    }
    r = e;
    // A turn is taken where the curve has come back by more than tol from
    // the farthest point reached since the last turn; until the curve has
    // moved by more than tol its way is open.
    const size_t m = t.size();
    size_t start = 0, ext = 0, lo = 0, hi = 0;
    int dir = 0;
    auto emit = [&](size_t from, size_t to, int sign) {
      LineStretch s{t[from], t[to], sign, x[from], x[to], x[from], x[from]};
      for (size_t i = from; i <= to; ++i) {
        s.lo = std::min(s.lo, x[i]);
        s.hi = std::max(s.hi, x[i]);
      }
      if (s.t1 > s.t0) out.push_back(s);
    };
    for (size_t k = 1; k < m; ++k) {
      if (dir == 0) {
        if (x[k] > x[hi]) hi = k;
        if (x[k] < x[lo]) lo = k;
        if (x[hi] - x[lo] > tol) {
          dir = hi > lo ? 1 : -1;
          ext = dir > 0 ? hi : lo;
        }
      } else if (dir * (x[k] - x[ext]) >= 0.0) {
        ext = k;
      } else if (dir * (x[ext] - x[k]) > tol) {
        emit(start, ext, dir);
        start = ext;
        dir = -dir;
        ext = k;
      }
    }
    emit(start, m - 1, dir != 0 ? dir : (x[m - 1] >= x[start] ? 1 : -1));
  }
  return out;
}

// ---- two curves along one line ------------------------------------------------------------------

bool common_line(const TRVbsp_curve *a, const TRVbsp_curve *b, double *origin, double *dir, double *spread,
                 BSrc *rc, double band) {
  const double tol = dist_tol();
  // A line through two poles of a curve far apart: its first and its last,
  // or its first and the one farthest from it; of a, or of b where a keeps
  // within 10 dist_tol of its first pole.
  double p[3], q[3], len_sq = 0.0;
  const double far_sq = 100.0 * tol * tol;
  for (const TRVbsp_curve *cv : {a, b}) {
    cartesian_pole(cv, 0, p);
    cartesian_pole(cv, cv->num_poles - 1, q);
    len_sq = dist3_sq(p, q);
    if (len_sq > far_sq) break;
    for (TRVlong i = 1; i < cv->num_poles; ++i) {
      double r[3];
      cartesian_pole(cv, i, r);
      const double d = dist3_sq(p, r);
      if (d > len_sq) {
        len_sq = d;
        copy3(r, q);
      }
    }
    if (len_sq > far_sq) break;
  }
  if (!(len_sq > far_sq)) return false;
  // A quick look on that line: a pole farther from it than two bands (the
  // line through p and q strays from one fitted through all poles by a band
  // at p and at q, more so beyond them) lies along no common line.
  double e[3];
  sub3(q, p, e);
  const double len = std::sqrt(len_sq);
  for (double &c : e) c /= len;
  const double reach = 2.0 * band * tol;
  for (const TRVbsp_curve *cv : {a, b})
    for (TRVlong i = 0; i < cv->num_poles; ++i) {
      double r[3], v[3], c[3];
      cartesian_pole(cv, i, r);
      sub3(r, p, v);
      const double s = dot3(v, e) / len;
      cross3(v, e, c);
      const double allowed = reach * (std::fabs(s) + std::fabs(1.0 - s));
      if (!(dot3(c, c) <= allowed * allowed)) return false;
    }
  // The line fitted through the poles of both.
  const TRVlong na = a->num_poles, nb = b->num_poles;
  std::vector<double> pts(static_cast<size_t>(3 * (na + nb)));
  for (TRVlong i = 0; i < na; ++i) cartesian_pole(a, i, &pts[static_cast<size_t>(3 * i)]);
  for (TRVlong i = 0; i < nb; ++i) cartesian_pole(b, i, &pts[static_cast<size_t>(3 * (na + i))]);
  // The largest distances of the poles of a and of b from a line.
  auto bands = [&](const double *pt, const double *vec, double *most) {
    most[0] = most[1] = 0.0;
    for (TRVlong i = 0; i < na + nb; ++i) {
      double v[3], c[3];
      sub3(&pts[static_cast<size_t>(3 * i)], pt, v);
      cross3(v, vec, c);
      double &m = most[i < na ? 0 : 1];
      m = std::max(m, dot3(c, c));
    }
    most[0] = std::sqrt(most[0]);
    most[1] = std::sqrt(most[1]);
  };
  int code = 0;
  double pt[3], vec[3], err = 0.0, most[2] = {0.0, 0.0};
  BSlsqptlnpl(static_cast<int>(na + nb), pts.data(), nullptr, 2, &code, pt, vec, &err, rc);
  if (*rc != 0) return false;
  if (code == 2) bands(pt, vec, most);
  if (code != 2 || !(most[0] + most[1] <= tol)) {
    // Poles farther from the line than that: the axis of least squares
    // through their mean (the scatter matrix's leading eigenvector, by
    // power steps from the direction of p to q; the poles lie along one
    // line, so that one eigenvalue stands far above the others).
    double mean[3] = {0.0, 0.0, 0.0};
    for (TRVlong i = 0; i < na + nb; ++i)
      for (int c = 0; c < 3; ++c) mean[c] += pts[static_cast<size_t>(3 * i + c)];
    for (double &c : mean) c /= static_cast<double>(na + nb);
    double m[3][3] = {};
    for (TRVlong i = 0; i < na + nb; ++i) {
      double v[3];
      sub3(&pts[static_cast<size_t>(3 * i)], mean, v);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] += v[r] * v[c];
    }
    copy3(e, vec);
    for (int it = 0; it < 64; ++it) {
      double next[3];
      for (int r = 0; r < 3; ++r) next[r] = dot3(m[r], vec);
      const double n = norm3(next);
      if (!(n > 0.0) || !std::isfinite(n)) return false;
      for (double &c : next) c /= n;
      double change[3];
      sub3(next, vec, change);
      copy3(next, vec);
      if (!(dot3(change, change) > 1e-30)) break;
    }
    copy3(mean, pt);
    bands(pt, vec, most);
    if (!(std::max(most[0], most[1]) <= band * tol)) return false;
  }
  copy3(pt, origin);
  copy3(vec, dir);
  *spread = most[0] + most[1];
  return true;
}

// ---- offsets from the line -------------------------------------------------------------------------

LineOffsets::LineOffsets(const TRVbsp_curve *cv, const double *origin, const double *dir) {
  copy3(origin, o_);
  copy3(dir, d_);
  for (TRVlong j = cv->order - 1; j < cv->num_poles; ++j) {
    if (!(cv->knots[j + 1] > cv->knots[j])) continue;
    spans_.emplace_back();
    span_piece(cv, static_cast<int>(j), &spans_.back());
    for (int i = 0; i < spans_.back().n; ++i) {
      double v[3];
      sub3(spans_.back().p[i], o_, v);
      rounding_ = std::max(rounding_, norm3(v));
    }
  }
  rounding_ *= 32.0 * std::numeric_limits<double>::epsilon();
}

void LineOffsets::at(double t, double *off) const {
  off[0] = off[1] = off[2] = 0.0;
  if (spans_.empty()) return;
  auto it = std::upper_bound(spans_.begin(), spans_.end(), t, [](double v, const BezierPiece &sp) { return v < sp.t0; });
  double p[3], x = 0.0;
  part_point(it == spans_.begin() ? spans_.front() : *(it - 1), t, p);
  offset(p, off, &x);
}

double LineOffsets::spread(double s, double t, const double *drift, double x_ref) const {
  if (spans_.empty()) return 0.0;
  double lo[3], hi[3];
  bool any = false;
  auto it = std::upper_bound(spans_.begin(), spans_.end(), s, [](double v, const BezierPiece &sp) { return v < sp.t1; });
  if (it == spans_.end()) --it;
  for (bool first = true; it != spans_.end() && (first || it->t0 < t); ++it, first = false) {
    BezierPiece part;
    part_piece(*it, s, t, &part);
    for (int i = 0; i < part.n; ++i) {
      double off[3], x = 0.0;
      offset(part.p[i], off, &x);
      for (int c = 0; c < 3; ++c) {
        const double f = off[c] - drift[c] * (x - x_ref);
        lo[c] = any ? std::min(lo[c], f) : f;
        hi[c] = any ? std::max(hi[c], f) : f;
      }
      any = true;
    }
  }
  double diag[3];
  sub3(hi, lo, diag);
  return norm3(diag);
}

void LineOffsets::offset(const double *p, double *off, double *x) const {
  double v[3];
  sub3(p, o_, v);
  *x = dot3(v, d_);
  for (int c = 0; c < 3; ++c) off[c] = v[c] - *x * d_[c];
}

namespace {

// The parameter of a one-way piece at which x reaches v; v beyond the x of
// either end gives that end.
double stretch_param(const LineView &view, const LineStretch &s, double v, LineView::PieceMemo *memo = nullptr) {
  if (s.sign * (v - s.x0) <= 0.0) return s.t0;
  if (s.sign * (v - s.x1) >= 0.0) return s.t1;
  return view.param_at(s.t0, s.t1, s.sign, v, memo);
}

// The point of the curve at parameter t of one of its one-way pieces, on
// that piece's side: at the piece's start, which may follow a break where
// the curve jumps, the point of the piece after the break (BScveval takes
// the knot value itself for the end of the piece before it).
bool stretch_point(const TRVbsp_curve *cv, const LineStretch &s, double t, double *p, BSrc *rc) {
  curve_point(cv, t == s.t0 ? std::nextafter(t, s.t1) : t, p, rc);
  return *rc == 0;
}

// The search of near_parts (see line_view.h): the parts of [lo, hi] in
// ascending x, following parts of one kind joined, each with the least
// distance met at a middle and the x there. A part is in where the bound
// keeps within dist_tol, out where the distance exceeds dist_tol by more
// than 1e-9 of it, and at the margin between (where the distance is flat
// about dist_tol, so that the rounding of the offsets decides on which side
// of it a point falls). The halving ends where the offsets' spread keeps
// within half that margin, or within their rounding. The drift the spread
// is taken about is measured over parts no shorter than a millionth of
// dist_tol; a shorter part keeps that of the part it was halved from: the
// offsets' difference over a part a few rounding steps of x long is their
// rounding, and taken for a slope it made the spread of every such part
// exceed the margin, so that where the distance crosses dist_tol at a small
// slope the halving went on down to single rounding steps there and spent
// the search's budget, leaving the rest of the line to its middle.
enum class Near { kOut, kMargin, kIn };

struct NearLeaf {
  double x0, x1;
  Near kind;
  double gap, xm;
};

class NearRuns {
 public:
  NearRuns(const LineView &va, const LineView &vb, const LineOffsets &oa, const LineOffsets &ob,
           const LineStretch &pa, const LineStretch &pb)
      : va_(va),
        vb_(vb),
        oa_(oa),
        ob_(ob),
        pa_(pa),
        pb_(pb),
        tol_(dist_tol()),
        margin_(tol_ * (1.0 + 1e-9)),
        settled_(std::max(0.5 * (margin_ - tol_), oa.rounding() + ob.rounding())),
        shortest_(1e-6 * tol_) {}

  void run(double lo, double hi, std::vector<NearLeaf> *out) {
    budget_ = kBudget;
    Ends ends;
    ends.u0 = param(va_, pa_, &ma_, lo, 0.0, 0.0, false, 0.0, 0.0, false, &ends.xu0, &ends.ku0);
    ends.u1 = param(va_, pa_, &ma_, hi, 0.0, 0.0, false, 0.0, 0.0, false, &ends.xu1, &ends.ku1);
    ends.v0 = param(vb_, pb_, &mb_, lo, 0.0, 0.0, false, 0.0, 0.0, false, &ends.xv0, &ends.kv0);
    ends.v1 = param(vb_, pb_, &mb_, hi, 0.0, 0.0, false, 0.0, 0.0, false, &ends.xv1, &ends.kv1);
    oa_.at(ends.u0, ends.fa0);
    oa_.at(ends.u1, ends.fa1);
    ob_.at(ends.v0, ends.fb0);
    ob_.at(ends.v1, ends.fb1);
    const double none[3] = {0.0, 0.0, 0.0};
    visit(lo, hi, ends, none, 0, out);
  }

 private:
  static constexpr int kBudget = 4000, kDepth = 80;

  // The parameters of both pieces and their offsets at the two ends of a
  // part of the line.
  struct Ends {
    double u0, u1, v0, v1;
    double fa0[3], fa1[3], fb0[3], fb1[3];
    // x at u0, u1 (on pa) and v0, v1 (on pb) as param_at evaluated it, where
    // known (a piece's own end is not given).
    double xu0, xu1, xv0, xv1;
    bool ku0 = false, ku1 = false, kv0 = false, kv1 = false;
  };

  // stretch_param on piece s (its view, memo) for x, the parameters at the
  // part's two ends with x there given to it as hints where known; whether
  // x at the parameter found is known, and x there.
  static double param(const LineView &view, const LineStretch &s, LineView::PieceMemo *memo, double x, double t0,
                      double x0, bool k0, double t1, double x1, bool k1, double *found_x, bool *found) {
    *found = false;
    if (s.sign * (x - s.x0) <= 0.0) return s.t0;
    if (s.sign * (x - s.x1) >= 0.0) return s.t1;
    memo->hints = 0;
    if (k0) {
      memo->hint_t[memo->hints] = t0;
      memo->hint_x[memo->hints++] = x0;
    }
    if (k1) {
      memo->hint_t[memo->hints] = t1;
      memo->hint_x[memo->hints++] = x1;
    }
    const double t = view.param_at(s.t0, s.t1, s.sign, x, memo);
    memo->hints = 0;
    *found_x = memo->found_x;
    *found = true;
    return t;
  }

  void visit(double x0, double x1, const Ends &e, const double *outer, int depth, std::vector<NearLeaf> *out) {
    const double xm = 0.5 * (x0 + x1);
    Ends left = e, right = e;
    left.u1 = right.u0 = param(va_, pa_, &ma_, xm, e.u0, e.xu0, e.ku0, e.u1, e.xu1, e.ku1, &left.xu1, &left.ku1);
    left.v1 = right.v0 = param(vb_, pb_, &mb_, xm, e.v0, e.xv0, e.kv0, e.v1, e.xv1, e.kv1, &left.xv1, &left.kv1);
    right.xu0 = left.xu1;
    right.ku0 = left.ku1;
    right.xv0 = left.xv1;
    right.kv0 = left.kv1;
    oa_.at(left.u1, left.fa1);
    ob_.at(left.v1, left.fb1);
    copy3(left.fa1, right.fa0);
    copy3(left.fb1, right.fb0);
    double diff[3];
    sub3(left.fa1, left.fb1, diff);
    const double gap = norm3(diff);
    // The offsets' spread about the drift the two pieces share across the
    // part (the mean slope of their offsets along the line), which the
    // distance, their difference at one x, does not see.
    double drift[3];
    copy3(outer, drift);
    if (x1 - x0 > shortest_)
      for (int c = 0; c < 3; ++c) drift[c] = 0.5 * ((e.fa1[c] - e.fa0[c]) + (e.fb1[c] - e.fb0[c])) / (x1 - x0);
    const double spread = oa_.spread(std::min(e.u0, e.u1), std::max(e.u0, e.u1), drift, xm) +
                          ob_.spread(std::min(e.v0, e.v1), std::max(e.v0, e.v1), drift, xm);
    --budget_;
    Near kind = Near::kOut;
    bool leaf = true;
    if (gap + spread <= tol_) {
      kind = Near::kIn;
    } else if (gap - spread > margin_) {
      kind = Near::kOut;
    } else if (spread <= settled_ || !(xm > x0 && xm < x1)) {
      kind = gap + spread <= margin_ ? Near::kMargin : Near::kOut;
    } else if (depth >= kDepth || budget_ <= 0) {
      kind = gap <= tol_ ? Near::kIn : Near::kOut;
    } else {
      leaf = false;
    }
    if (leaf) {
      if (!out->empty() && out->back().kind == kind && out->back().x1 == x0) {
        NearLeaf &last = out->back();
        last.x1 = x1;
        if (gap < last.gap) {
          last.gap = gap;
          last.xm = xm;
        }
      } else {
        out->push_back({x0, x1, kind, gap, xm});
      }
      return;
    }
    visit(x0, xm, left, drift, depth + 1, out);
    visit(xm, x1, right, drift, depth + 1, out);
  }

  const LineView &va_, &vb_;
  const LineOffsets &oa_, &ob_;
  const LineStretch &pa_, &pb_;
  const double tol_, margin_, settled_, shortest_;
  int budget_ = 0;
  LineView::PieceMemo ma_, mb_;  // of pa and pb
};

}  // namespace

void near_parts(const LineView &va, const LineOffsets &oa, const LineStretch &pa, const LineView &vb,
                const LineOffsets &ob, const LineStretch &pb, double lo, double hi, std::vector<NearPart> *out) {
  std::vector<NearLeaf> leaves;
  NearRuns(va, vb, oa, ob, pa, pb).run(lo, hi, &leaves);
  out->clear();
  // Each run of parts in, joined across the margin between them; the margin
  // neither starts nor ends a part.
  for (size_t i = 0; i < leaves.size();) {
    if (leaves[i].kind != Near::kIn) {
      ++i;
      continue;
    }
    size_t last = i;
    const NearLeaf *best = &leaves[i];
    for (size_t e = i + 1; e < leaves.size() && leaves[e].kind != Near::kOut; ++e)
      if (leaves[e].kind == Near::kIn) {
        last = e;
        if (leaves[e].gap < best->gap) best = &leaves[e];
      }
    out->push_back({leaves[i].x0, leaves[last].x1, best->xm});
    i = last + 1;
  }
}

bool line_meetings(const TRVbsp_curve *a, const TRVbsp_curve *b, const double *origin, const double *dir,
                   double spread, bool turning_only, RawStore *store, bool *done, BSrc *rc) {
  *done = false;
  const double tol = dist_tol(), dist_sqtol = splinekit::dist_sqtol();
  // Every span that is not empty counts, however short in parameter: a
  // span short in parameter may be long in space. (Copies of one knot a few
  // rounding steps apart hold no span: the curve jumps there.)
  const double least = std::numeric_limits<double>::min();
  LineView va, vb;
  va.build(a, least, origin, dir);
  vb.build(b, least, origin, dir);
  const std::vector<LineStretch> sa = line_stretches(va, tol), sb = line_stretches(vb, tol);
  if (turning_only && sa.size() <= 1 && sb.size() <= 1) return true;
  *done = true;
  // Curves that stray from the line by more than dist_tol between them are
  // met where their offsets from it come within dist_tol of each other.
  const bool straying = !(spread <= tol);
  std::optional<LineOffsets> oa, ob;
  if (straying) {
    oa.emplace(a, origin, dir);
    ob.emplace(b, origin, dir);
  }
  std::vector<NearPart> parts;
  // The pieces meet where pa reaches x and pb reaches y (pb's parameter
  // taken where the two differ): a point where the curves come within
  // dist_tol.
  auto touch = [&](const LineStretch &pa, const LineStretch &pb, double x, double y) {
    double u = stretch_param(va, pa, std::clamp(x, pa.lo, pa.hi));
    double v = stretch_param(vb, pb, std::clamp(y, pb.lo, pb.hi));
    double p[3], q[3];
    if (!stretch_point(a, pa, u, p, rc) || !stretch_point(b, pb, v, q, rc)) return false;
    if (!(dist3_sq(p, q) < dist_sqtol)) return true;
    TRVpoint pt[1];
    midpoint(p, q, pt[0]);
    store->add_span_pair(1, pt, &u, &v, false, rc);
    return *rc == 0;
  };
  // The stretch of pa and pb over [lo, hi] of the line as an overlap.
  auto overlap = [&](const LineStretch &pa, const LineStretch &pb, double lo, double hi) {
    // From where a enters the stretch to where a leaves it.
    const double from = pa.sign > 0 ? lo : hi, to = pa.sign > 0 ? hi : lo;
    double u[2] = {stretch_param(va, pa, from), stretch_param(va, pa, to)};
    double v[2] = {stretch_param(vb, pb, from), stretch_param(vb, pb, to)};
    if (!(u[1] > u[0]) || !(v[1] != v[0])) return true;
    TRVpoint ends[2];
    for (int i = 0; i < 2; ++i) {
      double p[3], q[3];
      if (!stretch_point(a, pa, u[i], p, rc) || !stretch_point(b, pb, v[i], q, rc)) return false;
      midpoint(p, q, ends[i]);
    }
    store->add_span_pair(2, ends, u, v, true, rc);
    return *rc == 0;
  };
  for (const LineStretch &pa : sa)
    for (const LineStretch &pb : sb) {
      const double lo = std::max(pa.lo, pb.lo), hi = std::min(pa.hi, pb.hi);
      if (!(hi - lo >= -tol)) continue;
      if (!(hi - lo > tol)) {
        // The pieces touch: where the curves come closest about the middle
        // of what they share (or of the gap between them).
        const double mid = 0.5 * (lo + hi);
        if (!touch(pa, pb, mid, mid)) return false;
        continue;
      }
      if (!straying) {
        if (!overlap(pa, pb, lo, hi)) return false;
        continue;
      }
      // Each stretch along which the offsets keep within dist_tol: an
      // overlap when it is longer than dist_tol, else a point where they
      // come closest.
      near_parts(va, *oa, pa, vb, *ob, pb, lo, hi, &parts);
      for (const NearPart &part : parts) {
        if (part.x1 - part.x0 > tol) {
          if (!overlap(pa, pb, part.x0, part.x1)) return false;
        } else if (!touch(pa, pb, part.closest, part.closest)) {
          return false;
        }
      }
    }
  return true;
}

}  // namespace splinekit
