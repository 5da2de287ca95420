// The real roots of high-degree perpendicularity polynomials against mpmath
// at 80 digits (tests/splinekit/analysis/mpmath_roots.py, run through
// /usr/bin/python3): BSpoly3 on the polynomial's double coefficients as
// BSperpr forms them, and BSperpr on the span itself, whose roots are the feet
// of the perpendiculars (the product formed exactly from the span's rows).
// Spans of random rational and non-rational curves of orders 9 to 16, with
// points on and off the curve.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis_fixture.h"

namespace {

struct RootCase {
  int order = 0;
  bool rational = false;
  int nc = 0;
  BSpoly rows{};
  double q[3] = {0, 0, 0};
  std::vector<double> coeffs;  // the perpendicularity polynomial in power form
};

// The perpendicularity polynomial as BSperpr forms it in double precision.
std::vector<double> perpendicularity_polynomial(int nc, const double (*rows)[4], const double *q) {
  const int p = nc - 1;
  std::vector<double> d(3 * nc), n(6 * p), b(3 * p);
  for (int m = 0; m <= p; ++m)
    for (int c = 0; c < 3; ++c) d[3 * m + c] = rows[m][c] - rows[m][3] * q[c];
  for (int k = 0; k < 2 * p; ++k)
    for (int c = 0; c < 3; ++c) {
      double acc = 0.0;
      for (int j = std::max(k - p, 0); j <= std::min(p - 1, k); ++j)
        acc += (j + 1) * (rows[j + 1][c] * rows[k - j][3] - rows[k - j][c] * rows[j + 1][3]);
      n[3 * k + c] = acc;
    }
  for (int l = 0; l <= 3 * p - 1; ++l) {
    double acc = 0.0;
    for (int k = std::max(l - p, 0); k <= std::min(2 * p - 1, l); ++k)
      for (int c = 0; c < 3; ++c) acc += d[3 * (l - k) + c] * n[3 * k + c];
    b[l] = std::fabs(acc) < 1e-15 ? 0.0 : acc;
  }
  return b;
}

std::vector<RootCase> make_cases() {
  std::vector<RootCase> cases;
  // Orders 9 to 14 and the largest, 16 (mpmath needs about a second for each
  // polynomial of degree 44).
  for (int k : {9, 10, 11, 12, 13, 14, 16})
    for (int rat = 0; rat < 2; ++rat) {
      std::mt19937 gen(1000 * k + rat);
      std::uniform_real_distribution<double> coord(0.0, 1.0), wt(0.5, 2.0), uu(0.0, 1.0);
      for (int trial = 0; trial < (k == 16 ? 1 : 2); ++trial) {
        const int n = k + trial % 2;
        std::vector<double> poles(3 * n), w;
        for (double &x : poles) x = coord(gen);
        if (rat)
          for (int i = 0; i < n; ++i) w.push_back(wt(gen));
        Curve c(k, random_knots(gen, k, n, true, 1), poles, w);
        const double t = c.start() + (c.end() - c.start()) * uu(gen);
        int span = k - 1;
        while (span < n - 1 && t >= c.knots[span + 1]) ++span;
        RootCase rc;
        rc.order = k;
        rc.rational = rat != 0;
        int deg_ind = 0;
        BSrc code = 0;
        EXPECT_TRUE(BSspnpow01(&code, &c.cv, &span, &deg_ind, &rc.nc, rc.rows));
        const auto on = eval_point(c.cv, t);
        // Points on the curve (even trials) and near it.
        for (int i = 0; i < 3; ++i) rc.q[i] = on[i] + (trial % 2 ? 0.2 * (coord(gen) - 0.5) : 0.0);
        rc.coeffs = perpendicularity_polynomial(rc.nc, rc.rows, rc.q);
        cases.push_back(rc);
      }
    }
  return cases;
}

std::string hex(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

struct Reference {
  std::vector<double> real, near;
};

// Runs the mpmath script on the lines; empty when python or mpmath is missing.
std::vector<Reference> mpmath_roots(const std::vector<std::string> &lines) {
  char name[] = "/tmp/quandor_roots_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  close(fd);
  {
    std::ofstream out(name);
    for (const auto &l : lines) out << l << '\n';
  }
  const std::string cmd = std::string("/usr/bin/python3 ") + QUANDOR_SOURCE_DIR +
                          "/tests/splinekit/analysis/mpmath_roots.py " + name + " 2>/dev/null";
  std::vector<Reference> refs;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[1 << 16];
    while (std::fgets(buf, sizeof buf, p)) {
      std::istringstream in(buf);
      std::string w;
      Reference r;
      std::vector<double> *to = &r.real;
      while (in >> w) {
        if (w == "R") continue;
        if (w == "|") continue;
        if (w == "A") {
          to = &r.near;
          continue;
        }
        to->push_back(std::strtod(w.c_str(), nullptr));
      }
      refs.push_back(r);
    }
    pclose(p);
  }
  std::remove(name);
  return refs;
}

// Every reference root is found once (within tol) and every root found is a
// reference root or one of the roots that lie within 1e-6 of the real axis.
// Returns a description of the first mismatch, empty when they agree.
std::string compare(std::vector<double> ours, const Reference &ref, double tol, double *worst) {
  std::sort(ours.begin(), ours.end());
  std::vector<bool> used(ours.size(), false);
  for (double r : ref.real) {
    const double rc = std::clamp(r, 0.0, 1.0);
    int best = -1;
    for (size_t i = 0; i < ours.size(); ++i)
      if (!used[i] && (best < 0 || std::fabs(ours[i] - rc) < std::fabs(ours[best] - rc)))
        best = static_cast<int>(i);
    if (best < 0 || std::fabs(ours[best] - rc) > tol) {
      std::ostringstream s;
      s.precision(17);
      s << "root " << r << " missed";
      return s.str();
    }
    *worst = std::max(*worst, std::fabs(ours[best] - rc));
    used[best] = true;
  }
  for (size_t i = 0; i < ours.size(); ++i) {
    if (used[i]) continue;
    bool near = false;
    for (double a : ref.near) near = near || std::fabs(std::clamp(a, 0.0, 1.0) - ours[i]) <= 1e-6;
    if (!near) {
      std::ostringstream s;
      s.precision(17);
      s << "root " << ours[i] << " invented";
      return s.str();
    }
  }
  return {};
}

}  // namespace

TEST_F(AnalysisTest, PerpendicularityRootsMatchMpmath) {
  const auto cases = make_cases();
  std::vector<std::string> lines;
  const double lo = -1e-12, hi = 1.0 + 1e-12;
  for (const auto &c : cases) {
    std::string poly = "poly " + hex(lo) + " " + hex(hi);
    for (double v : c.coeffs) poly += " " + hex(v);
    lines.push_back(poly);
    std::string perp = "perp " + hex(lo) + " " + hex(hi);
    for (double v : c.q) perp += " " + hex(v);
    for (int m = 0; m < c.nc; ++m)
      for (int j = 0; j < 4; ++j) perp += " " + hex(c.rows[m][j]);
    lines.push_back(perp);
  }
  const auto refs = mpmath_roots(lines);
  if (refs.size() != lines.size()) GTEST_SKIP() << "python3 with mpmath is not available";
  double worst_poly = 0.0, worst_perp = 0.0;
  int roots = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto &c = cases[i];
    SCOPED_TRACE("order " + std::to_string(c.order) + (c.rational ? " rational" : "") +
                 " case " + std::to_string(i));
    // BSpoly3 on the double coefficients.
    const TRVshort degree = static_cast<TRVshort>(c.coeffs.size() - 1);
    std::vector<double> zeros(c.coeffs.size());
    TRVshort count = 0;
    BSrc rc = 1;
    const double zero = 0.0, one = 1.0;
    ASSERT_TRUE(BSpoly3(&rc, &degree, c.coeffs.data(), &zero, &one, &count, zeros.data()));
    ASSERT_EQ(rc, BSSUCCESS);
    ASSERT_GE(count, 0);
    zeros.resize(count);
    EXPECT_EQ(compare(zeros, refs[2 * i], 1e-12, &worst_poly), "") << "BSpoly3";
    roots += static_cast<int>(refs[2 * i].real.size());
    // BSperpr on the span: the exact feet.
    const TRVshort nc = static_cast<TRVshort>(c.nc);
    std::vector<double> feet(3 * c.nc);
    rc = 1;
    ASSERT_TRUE(BSperpr(&rc, &nc, c.rows, &zero, &one, c.q, &count, feet.data()));
    ASSERT_EQ(rc, BSSUCCESS);
    ASSERT_GE(count, 0);
    feet.resize(count);
    EXPECT_EQ(compare(feet, refs[2 * i + 1], 1e-11, &worst_perp), "") << "BSperpr";
  }
  EXPECT_GT(roots, 2 * static_cast<int>(cases.size()));
  std::printf("%d polynomials, %d real roots; largest difference to mpmath: BSpoly3 %.2g, "
              "BSperpr %.2g\n",
              static_cast<int>(cases.size()), roots, worst_poly, worst_perp);
}
