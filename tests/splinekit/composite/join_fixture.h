// Shared pieces of the tests of the joins of a curve chain's offset pieces:
// the output curves and table of one call, curves built from Cartesian
// poles, and the checks every row of a join table makes (inputs unchanged,
// consecutive outputs meeting).
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/splinekit/offset/offset_fixture.h"

#include "bs_offset.h"

// The output curves and table of one join call, freed at the end. The table
// holds one entry made by the caller before the call (index 0).
struct JoinCallOut {
  TRVbsp_curve *cv[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  int table[8];
  double dist[8];
  int tab_inx = 1;
  JoinCallOut() {
    for (int i = 0; i < 8; ++i) {
      table[i] = 999;
      dist[i] = -1.0;
    }
    table[0] = 0;
    dist[0] = 1.0;
  }
  JoinCallOut(const JoinCallOut &) = delete;
  JoinCallOut &operator=(const JoinCallOut &) = delete;
  ~JoinCallOut() {
    BSrc rc = 0;
    for (auto *c : cv)
      if (c) BSfreecv(&rc, c);
  }
  int count() const {
    int n = 0;
    for (auto *c : cv) n += c != nullptr;
    return n;
  }
  // The non-null outputs in slot order.
  std::vector<TRVbsp_curve *> made() const {
    std::vector<TRVbsp_curve *> v;
    for (auto *c : cv)
      if (c) v.push_back(c);
    return v;
  }
};

using JoinPt = std::array<double, 3>;

inline JoinPt join_start(const TRVbsp_curve *cv) { return off_point(*cv, off_range_lo(*cv)); }
inline JoinPt join_end(const TRVbsp_curve *cv) { return off_point(*cv, off_range_hi(*cv)); }
inline double join_gap(const JoinPt &a, const JoinPt &b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}
// Stored poles, knots and weights of a record, for "input unchanged".
inline std::vector<double> join_record(const TRVbsp_curve &cv) {
  std::vector<double> v(cv.poles, cv.poles + 3 * cv.num_poles);
  v.insert(v.end(), cv.knots, cv.knots + cv.num_knots);
  if (cv.rational) v.insert(v.end(), cv.weights, cv.weights + cv.num_poles);
  v.push_back(cv.order);
  v.push_back(static_cast<double>(cv.num_poles));
  return v;
}
inline std::vector<double> join_poles(const TRVbsp_curve &cv) {
  return std::vector<double>(cv.poles, cv.poles + 3 * cv.num_poles);
}
inline std::vector<double> join_knots(const TRVbsp_curve &cv) {
  return std::vector<double>(cv.knots, cv.knots + cv.num_knots);
}

// A 2-pole line with knots 0, 0, 1, 1.
inline std::shared_ptr<Curve> join_line(double x0, double y0, double z0, double x1, double y1,
                                        double z1) {
  return std::make_shared<Curve>(2, std::vector<double>{0, 0, 1, 1},
                                 std::vector<double>{x0, y0, z0, x1, y1, z1});
}
// A circular arc of radius r about (cx, cy) at height z from angle a0 to a1
// (radians, |a1 - a0| below pi): one rational quadratic span.
inline std::shared_ptr<Curve> join_arc(double cx, double cy, double z, double r, double a0,
                                       double a1) {
  const double h = 0.5 * (a1 - a0), m = 0.5 * (a0 + a1);
  const double w = std::cos(h), rm = r / w;
  return std::make_shared<Curve>(
      3, std::vector<double>{0, 0, 0, 1, 1, 1},
      std::vector<double>{cx + r * std::cos(a0), cy + r * std::sin(a0), z, cx + rm * std::cos(m),
                          cy + rm * std::sin(m), z, cx + r * std::cos(a1), cy + r * std::sin(a1),
                          z},
      std::vector<double>{1.0, w, 1.0});
}

// Largest distance from (cx, cy) minus r over samples of cv (xy only).
inline double join_circle_error(const TRVbsp_curve *cv, double cx, double cy, double r) {
  double worst = 0.0;
  const double a = off_range_lo(*cv), b = off_range_hi(*cv);
  for (int i = 0; i <= 64; ++i) {
    const auto p = off_point(*cv, a + (b - a) * i / 64.0);
    worst = std::max(worst, std::fabs(std::hypot(p[0] - cx, p[1] - cy) - r));
  }
  return worst;
}

// Two value lists of one length, equal within tol entry by entry.
inline ::testing::AssertionResult join_close(const std::vector<double> &got,
                                             const std::vector<double> &want, double tol = 1e-12) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " values, " << want.size() << " expected";
  for (size_t i = 0; i < got.size(); ++i)
    if (!(std::fabs(got[i] - want[i]) <= tol))
      return ::testing::AssertionFailure()
             << "value " << i << ": " << got[i] << " expected " << want[i];
  return ::testing::AssertionSuccess();
}

// An entry code standing for "the corner code BSofk3arc returned" (-64..-61).
constexpr int kJoinAnyCorner = 1000;

// The entries a call added from index `first` on: tab_inx advanced by their
// number, the caller's entry 0 kept, nothing written past them.
inline void join_expect_entries(const JoinCallOut &o, int first,
                                const std::vector<std::pair<int, double>> &entries) {
  EXPECT_EQ(o.tab_inx, first + static_cast<int>(entries.size()));
  EXPECT_EQ(o.table[0], 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first == kJoinAnyCorner) {
      EXPECT_GE(o.table[first + i], -64) << i;
      EXPECT_LE(o.table[first + i], -61) << i;
    } else {
      EXPECT_EQ(o.table[first + i], entries[i].first) << i;
    }
    EXPECT_EQ(o.dist[first + i], entries[i].second) << i;
  }
  if (o.tab_inx >= 0 && o.tab_inx < 8) {
    EXPECT_EQ(o.table[o.tab_inx], 999) << "nothing written past the new entries";
  }
}
