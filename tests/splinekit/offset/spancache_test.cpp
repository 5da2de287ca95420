// The offset's span cache: points and two derivatives of every span against
// the library's curve evaluation, on spans asked for out of order (the cache
// keeps three), for orders 2 to 10, rational or not, flat or with heights. A
// non-rational curve of degree 2 to 6 and the same curve as a rational one
// with unit weights must give the same values bit for bit; spans of degree 2
// to 9, rational or not, must give on their fixed-degree paths (powers up to
// degree 6) the values of the general path forced, bit for bit. The closest-point steps (local_foot) find the foot of a point moved
// off the curve along its normal.
#include <cmath>
#include <random>
#include <vector>

#include "splinekit.h"
#include "splinekit/internal/offset.h"

namespace {

struct SpanCacheCurve {
  std::vector<double> p, k, w;
  TRVbsp_curve cv{};
  // order k, n poles at random places, knots with one double knot, heights 0
  // when flat, weights when rational (all 1 when unit_weights).
  SpanCacheCurve(int order, int n, bool rational, bool unit_weights, bool flat, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), wt(0.5, 2.0);
    for (int i = 0; i < n; ++i) {
      const double wi = rational && !unit_weights ? wt(gen) : 1.0;
      const double xyz[3] = {i + 0.3 * u(gen), u(gen), flat ? 0.0 : u(gen)};
      for (double c : xyz) p.push_back(c * wi);
      w.push_back(wi);
    }
    k.assign(order, 0.0);
    double t = 0.0;
    for (int i = order; i < n; ++i) {
      t += i == order + 2 ? 0.0 : 0.5 + 0.5 * (u(gen) + 1.0);
      k.push_back(t);
    }
    k.insert(k.end(), order, t + 1.0);
    cv.order = static_cast<TRVshort>(order);
    cv.num_poles = n;
    cv.num_knots = static_cast<TRVlong>(k.size());
    cv.poles = p.data();
    cv.knots = k.data();
    cv.rational = rational ? 1 : 0;
    cv.weights = rational ? w.data() : nullptr;
  }
};

// Non-empty spans of cv, visited out of order.
std::vector<int> spancache_spans(const TRVbsp_curve &cv) {
  std::vector<int> s;
  for (int i = cv.order - 1; i < cv.num_poles; ++i)
    if (cv.knots[i + 1] > cv.knots[i]) s.push_back(i);
  std::vector<int> order;
  for (size_t i = 0; i < s.size(); i += 2) order.push_back(s[i]);
  for (size_t i = s.size(); i-- > 0;)
    if (i % 2) order.push_back(s[i]);
  return order;
}

TEST(OffsetSpanCache, SpansAgreeWithCurveEvaluation) {
  // Inside the spans: at a knot the curve evaluation takes the left span.
  const double fractions[] = {0.13, 0.5, 0.87};
  for (int order = 2; order <= 10; ++order)
    for (int rational = 0; rational < 2; ++rational)
      for (int flat = 0; flat < 2; ++flat) {
        SpanCacheCurve c(order, order + 7, rational != 0, false, flat != 0, 40u + order);
        splinekit::off::SpanCache cache(&c.cv);
        for (int s : spancache_spans(c.cv))
          for (double f : fractions) {
            const double t = c.k[s] + f * (c.k[s + 1] - c.k[s]);
            double got[3][3], want[3][3];
            cache.eval(s, t, got);
            BSrc rc = 0;
            BScveval(&c.cv, t, 2, want, &rc);
            ASSERT_EQ(rc, 0);
            for (int r = 0; r < 3; ++r)
              for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[r][i], want[r][i], 1e-9 * (1.0 + std::fabs(want[r][i])))
                    << "order " << order << " rational " << rational << " flat " << flat << " span "
                    << s << " t " << t << " derivative " << r << " coordinate " << i;
          }
      }
}

TEST(OffsetSpanCache, FixedDegreePathMatchesGeneralPathExactly) {
  for (int order = 3; order <= 7; ++order)
    for (int flat = 0; flat < 2; ++flat) {
      SpanCacheCurve plain(order, order + 6, false, false, flat != 0, 70u + order);
      SpanCacheCurve unit(order, order + 6, true, true, flat != 0, 70u + order);
      splinekit::off::SpanCache a(&plain.cv), b(&unit.cv);
      for (int s : spancache_spans(plain.cv))
        for (double f : {0.0, 0.21, 0.64, 1.0}) {
          const double t = plain.k[s] + f * (plain.k[s + 1] - plain.k[s]);
          double x[3][3], y[3][3];
          a.eval(s, t, x);
          b.eval(s, t, y);
          for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 3; ++i)
              EXPECT_EQ(x[r][i], y[r][i]) << "order " << order << " flat " << flat << " span " << s
                                          << " t " << t << " derivative " << r << " coordinate " << i;
        }
    }
}

TEST(OffsetSpanCache, FixedDegreePathsMatchGeneralPathExactly) {
  // Spans of degree 2 to 9, rational (random weights) or not, flat or not:
  // values and closest-point steps of the fixed-degree paths against the
  // general conversion, bit for bit.
  for (int order = 3; order <= 10; ++order)
    for (int kind = 0; kind < 4; ++kind) {
      const bool rational = kind >= 2, flat = kind % 2 != 0;
      SpanCacheCurve c(order, order + 6, rational, false, flat, 110u + order + 7u * kind);
      splinekit::off::SpanCache fixed(&c.cv), general(&c.cv, false);
      for (int s : spancache_spans(c.cv))
        for (double f : {0.0, 0.21, 0.64, 1.0, 1.07}) {
          const double t = c.k[s] + f * (c.k[s + 1] - c.k[s]);
          double x[3][3], y[3][3];
          fixed.eval(s, t, x);
          general.eval(s, t, y);
          for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 3; ++i)
              EXPECT_EQ(x[r][i], y[r][i]) << "order " << order << " rational " << rational << " flat " << flat << " span " << s
                                          << " t " << t << " derivative " << r << " coordinate " << i;
          const double target[3] = {x[0][0] + 0.01 * x[1][1], x[0][1] - 0.01 * x[1][0], 0.0};
          const int first = order - 1, last = static_cast<int>(c.cv.num_poles) - 1;
          const double t_lo = c.k[std::max(s - 1, first)], t_hi = c.k[std::min(s + 2, last + 1)];
          double ta = 0.0, tb = 0.0, fa[3], fb[3], da = 0.0, db = 0.0, ua[3], ub[3];
          const bool oka = splinekit::off::local_foot(fixed, target, t, t_lo, t_hi, 1e-12, &ta, fa, &da, ua, s);
          const bool okb = splinekit::off::local_foot(general, target, t, t_lo, t_hi, 1e-12, &tb, fb, &db, ub, s);
          ASSERT_EQ(oka, okb) << "order " << order << " rational " << rational << " span " << s << " t " << t;
          if (!oka) continue;
          EXPECT_EQ(ta, tb) << "order " << order << " rational " << rational << " span " << s << " t " << t;
          EXPECT_EQ(da, db) << "order " << order << " rational " << rational << " span " << s << " t " << t;
          for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(fa[i], fb[i]) << "order " << order << " rational " << rational << " span " << s << " t " << t;
            EXPECT_EQ(ua[i], ub[i]) << "order " << order << " rational " << rational << " span " << s << " t " << t;
          }
        }
    }
}

TEST(OffsetSpanCache, LocalFootFindsTheNormalFoot) {
  for (int order = 2; order <= 7; ++order)
    for (int rational = 0; rational < 2; ++rational) {
      SpanCacheCurve c(order, order + 5, rational != 0, false, true, 90u + order);
      splinekit::off::SpanCache cache(&c.cv);
      for (int s : spancache_spans(c.cv)) {
        const double u = c.k[s] + 0.4 * (c.k[s + 1] - c.k[s]);
        double ev[3][3];
        BSrc rc = 0;
        BScveval(&c.cv, u, 1, ev, &rc);
        ASSERT_EQ(rc, 0);
        const double len = std::hypot(ev[1][0], ev[1][1]);
        const double off = 1e-4;
        const double target[3] = {ev[0][0] + off * ev[1][1] / len, ev[0][1] - off * ev[1][0] / len, 0.0};
        const int first = order - 1, last = static_cast<int>(c.cv.num_poles) - 1;
        const double t_lo = c.k[std::max(s - 1, first)], t_hi = c.k[std::min(s + 2, last + 1)];
        double t = 0.0, foot[3], dsq = 0.0;
        // A straight piece (order 2) has its foot exactly there; a curved one
        // near it, at the distance moved.
        ASSERT_TRUE(splinekit::off::local_foot(cache, target, u + 0.01 * (c.k[s + 1] - c.k[s]), t_lo,
                                               t_hi, 1e-12, &t, foot, &dsq, nullptr, s))
            << "order " << order << " rational " << rational << " span " << s;
        EXPECT_NEAR(t, u, 1e-6) << "order " << order << " span " << s;
        EXPECT_NEAR(std::sqrt(dsq), off, 1e-9) << "order " << order << " span " << s;
      }
    }
}

}  // namespace
