// The parameter at which a one-way piece of a curve seen along its line
// reaches a value: LineView::param_at, which takes the halvings where x is
// proven on one side of the value without evaluating it there, gives the
// very double of the plain bisection that evaluates x at every middle, on
// curves near a line (plain and rational, orders 2 to 8, poles in order and
// out of it, so that pieces turn, stand nearly still and step back within
// dist_tol), for values spread over each piece, at its ends and at x of
// points of it; with a memo kept over many calls on one piece and without,
// and with earlier answers given as hints; and over the values of a
// recursive halving of a stretch of the line, as near_parts asks them, so
// that each call starts deep in the halvings the calls before it took.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "splinekit.h"
#include "splinekit/internal/analytic.h"
#include "splinekit/internal/line_view.h"

namespace line_view_param {

// The plain bisection: x evaluated at every middle, the nearer of the last
// two parameters.
double bisect(const splinekit::LineView &view, double t0, double t1, int sign, double v) {
  double a = t0, b = t1;
  for (;;) {
    const double mid = 0.5 * (a + b);
    if (!(mid > a && mid < b)) break;
    (sign * (view.x_at(mid) - v) < 0.0 ? a : b) = mid;
  }
  return std::fabs(view.x_at(a) - v) <= std::fabs(view.x_at(b) - v) ? a : b;
}

struct Curve {
  int order = 4;
  std::vector<double> knots, poles, weights;
  TRVbsp_curve record() {
    TRVbsp_curve cv{};
    cv.order = static_cast<TRVshort>(order);
    cv.num_poles = static_cast<TRVlong>(poles.size() / 3);
    cv.poles = poles.data();
    cv.num_knots = static_cast<TRVlong>(knots.size());
    cv.knots = knots.data();
    cv.rational = !weights.empty();
    cv.weights = weights.empty() ? nullptr : weights.data();
    cv.planar = 1;
    return cv;
  }
};

// Poles along the x axis, across it by up to h; in order along it (with a
// little back and forth) or at random; weights of 1/2 to 2 when rational.
Curve near_line(std::mt19937 *g, bool rational) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Curve c;
  c.order = 2 + static_cast<int>((*g)() % 7);
  const int n = c.order + 1 + static_cast<int>((*g)() % 10);
  const double s = std::pow(10.0, 2.0 * u(*g)), h = 1e-6 * std::pow(10.0, 1.5 * u(*g));
  const bool ordered = (*g)() % 2 == 0;
  for (int j = 0; j < n; ++j) {
    const double w = rational ? std::pow(2.0, u(*g)) : 1.0;
    const double x = ordered ? s * (j + 0.3 * u(*g)) / n : s * u(*g);
    c.poles.insert(c.poles.end(), {w * (x + 3.0 * s), w * h * u(*g), 0.0});
    if (rational) c.weights.push_back(w);
  }
  c.knots.assign(static_cast<size_t>(c.order), 0.0);
  double t = 0.0;
  for (int i = 1; i <= n - c.order; ++i) c.knots.push_back(t += 0.2 + 0.8 * (u(*g) + 1.0));
  c.knots.insert(c.knots.end(), static_cast<size_t>(c.order), t + 1.0);
  return c;
}

TEST(LineViewParam, SameDoubleAsThePlainBisection) {
  std::mt19937 g(20261218);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double origin[3] = {0.0, 0.0, 0.0}, dir[3] = {1.0, 0.0, 0.0};
  for (int k = 0; k < 150; ++k) {
    Curve c = near_line(&g, k % 3 == 2);
    const TRVbsp_curve cv = c.record();
    splinekit::LineView view;
    view.build(&cv, std::numeric_limits<double>::min(), origin, dir);
    for (const splinekit::LineStretch &p : splinekit::line_stretches(view, splinekit::dist_tol())) {
      splinekit::LineView::PieceMemo memo;
      std::vector<double> values = {p.x0, p.x1, p.lo, p.hi};
      for (int i = 0; i < 24; ++i) values.push_back(p.lo + u(g) * (p.hi - p.lo));
      for (int i = 0; i < 8; ++i) values.push_back(view.x_at(p.t0 + u(g) * (p.t1 - p.t0)));
      // Earlier answers with x there, given as hints to later calls.
      std::vector<std::pair<double, double>> found;
      for (double v : values) {
        const double want = bisect(view, p.t0, p.t1, p.sign, v);
        ASSERT_EQ(view.param_at(p.t0, p.t1, p.sign, v, &memo), want)
            << "curve " << k << " piece " << p.t0 << " " << p.t1 << " value " << v;
        found.push_back({want, memo.found_x});
        ASSERT_EQ(view.param_at(p.t0, p.t1, p.sign, v), want) << "curve " << k << " without memo";
        memo.hints = 2;
        for (int h = 0; h < 2; ++h) {
          const auto &f = found[g() % found.size()];
          memo.hint_t[h] = f.first;
          memo.hint_x[h] = f.second;
        }
        ASSERT_EQ(view.param_at(p.t0, p.t1, p.sign, v, &memo), want) << "curve " << k << " with hints";
      }
    }
  }
}

TEST(LineViewParam, HalvingsOfTheLineGiveTheSameDoubleAsThePlainBisection) {
  std::mt19937 g(20261219);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double origin[3] = {0.0, 0.0, 0.0}, dir[3] = {1.0, 0.0, 0.0};
  for (int k = 0; k < 60; ++k) {
    Curve c = near_line(&g, k % 3 == 2);
    const TRVbsp_curve cv = c.record();
    splinekit::LineView view;
    view.build(&cv, std::numeric_limits<double>::min(), origin, dir);
    for (const splinekit::LineStretch &p : splinekit::line_stretches(view, splinekit::dist_tol())) {
      splinekit::LineView::PieceMemo memo;
      // Depth first over [x0, x1] of a part of the piece, each middle with
      // the answers at the part's ends as hints, down to parts a few
      // rounding steps long; one memo for the whole piece.
      struct Part {
        double x0, x1, t0, t1, f0, f1;
        int depth;
      };
      const double a = p.lo + 0.3 * u(g) * (p.hi - p.lo), b = p.hi - 0.3 * u(g) * (p.hi - p.lo);
      const double ta = bisect(view, p.t0, p.t1, p.sign, a), tb = bisect(view, p.t0, p.t1, p.sign, b);
      std::vector<Part> todo = {{a, b, ta, tb, view.x_at(ta), view.x_at(tb), 0}};
      int calls = 0;
      while (!todo.empty() && calls < 200) {
        const Part q = todo.back();
        todo.pop_back();
        const double xm = 0.5 * (q.x0 + q.x1);
        const double want = bisect(view, p.t0, p.t1, p.sign, xm);
        memo.hints = 2;
        memo.hint_t[0] = q.t0;
        memo.hint_x[0] = q.f0;
        memo.hint_t[1] = q.t1;
        memo.hint_x[1] = q.f1;
        ASSERT_EQ(view.param_at(p.t0, p.t1, p.sign, xm, &memo), want)
            << "curve " << k << " piece " << p.t0 << " " << p.t1 << " value " << xm;
        ++calls;
        memo.hints = 0;
        const double fm = memo.found_x;
        if (q.depth >= 60 || !(xm > q.x0 && xm < q.x1)) continue;
        // The right half first, so that the left one is asked next, then
        // a jump back up the line.
        todo.push_back({xm, q.x1, want, q.t1, fm, q.f1, q.depth + 1});
        if (g() % 3 != 0) todo.push_back({q.x0, xm, q.t0, want, q.f0, fm, q.depth + 1});
      }
    }
  }
}

}  // namespace line_view_param
