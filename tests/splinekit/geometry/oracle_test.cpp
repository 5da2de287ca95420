// Against peers: the point/line/plane classification against Eigen's
// eigen-decomposition of the scatter matrix, and the roots of random Bezier
// polynomials against GSL's companion-matrix solver.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_poly.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "../eval/eval_fixture.h"

namespace {

using ClassifyOracle = EvalTest;
using BezierRootsOracle = EvalTest;

// Checks two numerical routines against results worked out independently. The classification tests
// build noisy point sets with random_set, pass them to BSlsqptlnpl through classify and to Eigen
// through reference, then compare directions up to sign and fitting errors by value. The root
// tests give BSbzur1pls and GSL the same polynomial, one in Bezier and the other in power form, so
// the basis conversions here are part of what has to hold. Generators have fixed seeds, and random
// cases whose root count depends on rounding are skipped, not compared.
struct Fit {
  // Start values that the assertions never expect, so an output the call leaves unwritten shows up
  // as a mismatch.
  BSrc rc = 9;
  int code = -5;
  double pt[3] = {0, 0, 0}, vec[3] = {0, 0, 0}, err = -1;
};

// Takes x, y, z triples, so the count is size / 3, and passes no weights. The return code is
// handed back unchecked; the caller has to look at rc.
Fit classify(const std::vector<double> &pts, int option) {
  Fit f;
  BSlsqptlnpl(static_cast<int>(pts.size() / 3), pts.data(), nullptr, option, &f.code, f.pt,
              f.vec, &f.err, &f.rc);
  return f;
}

// Eigen's view of a point set: mean and eigenvectors of the scatter matrix,
// by increasing eigenvalue.
struct Reference {
  Eigen::Vector3d mean;
  // Column 0 has the least spread and serves as a plane's normal; column 2 has the most and serves
  // as a line's direction.
  Eigen::Matrix3d vectors;
};

Reference reference(const std::vector<double> &pts) {
  const int n = static_cast<int>(pts.size() / 3);
  // Views the caller's numbers without copying. RowMajor is essential: the data runs x, y, z per
  // point, and Eigen's default column order would mix coordinates of different points.
  Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>> m(pts.data(), n, 3);
  Reference r;
  r.mean = m.colwise().mean().transpose();
  // Without subtracting the mean, the product below would measure spread about the origin and its
  // eigenvectors would lean towards the set's offset.
  const Eigen::MatrixXd centred = m.rowwise() - r.mean.transpose();
  // The 3x3 product is not divided by n, since scaling a matrix leaves its eigenvectors unchanged.
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(centred.transpose() * centred);
  r.vectors = solver.eigenvectors();
  return r;
}

// Compares directions only up to sign, because an eigenvector's sign is arbitrary. The cosine
// falls by about half the squared angle, so a tol of 1e-12 still admits roughly 1.4e-6 radians.
void expect_parallel(const double *v, const Eigen::Vector3d &e, double tol) {
  const Eigen::Vector3d got(v[0], v[1], v[2]);
  EXPECT_NEAR(got.norm(), 1, 1e-12);
  EXPECT_NEAR(std::fabs(got.dot(e.normalized())), 1, tol) << got.transpose() << " vs " << e.transpose();
}

// Scatters n points about a random origin along dims orthonormal directions (0 a point, 1 a line,
// 2 a plane), then shifts each coordinate by at most noise.
std::vector<double> random_set(std::mt19937 &gen, int n, int dims, double noise) {
  std::uniform_real_distribution<double> spread(-3, 3), jitter(-noise, noise), unit(-1, 1);
  Eigen::Vector3d origin(spread(gen), spread(gen), spread(gen));
  Eigen::Vector3d a(unit(gen), unit(gen), unit(gen)), b(unit(gen), unit(gen), unit(gen));
  a.normalize();
  // Removes the part of b along a, so that the two spreads are independent and the plane is
  // spanned at right angles.
  b = (b - b.dot(a) * a).normalized();
  std::vector<double> pts;
  for (int i = 0; i < n; ++i) {
    Eigen::Vector3d p = origin;
    if (dims >= 1) p += spread(gen) * a;
    if (dims >= 2) p += spread(gen) * b;
    for (int c = 0; c < 3; ++c) pts.push_back(p[c] + jitter(gen));
  }
  return pts;
}

TEST_F(ClassifyOracle, PointsLinesAndPlanesAgainstEigen) {
  std::mt19937 gen(29);
  for (int round = 0; round < 40; ++round) {
    const int n = round % 2 ? 20 : 50;  // both sides of the in-place limit
    // Near a point.
    const Fit p = classify(random_set(gen, n, 0, 1e-7), 3);
    EXPECT_EQ(p.code, 1);

    // Near a line, within and beyond the tolerance.
    const std::vector<double> thin = random_set(gen, n, 1, 1e-8);
    const Fit l = classify(thin, 2);
    ASSERT_EQ(l.rc, 0);
    EXPECT_EQ(l.code, 2);
    expect_parallel(l.vec, reference(thin).vectors.col(2), 1e-12);
    // Noise of 1e-3 is beyond the tolerance, so the code becomes 4, yet vec and err must still
    // describe the best line.
    const std::vector<double> thick = random_set(gen, n, 1, 1e-3);
    const Fit t = classify(thick, 2);
    EXPECT_EQ(t.code, 4);
    const Reference rt = reference(thick);
    expect_parallel(t.vec, rt.vectors.col(2), 1e-9);
    double largest = 0;
    for (int i = 0; i < n; ++i) {
      const Eigen::Vector3d d = Eigen::Vector3d(&thick[3 * i]) - rt.mean;
      // With a unit direction, the cross product's length is the distance from the line: d = (3,
      // 4, 0) against (1, 0, 0) gives (0, 0, -4), squared 16, distance 4. The root is taken once,
      // after the maximum is known.
      largest = std::max(largest, d.cross(rt.vectors.col(2)).squaredNorm());
    }
    EXPECT_NEAR(t.err, std::sqrt(largest), 1e-9);

    // Near a plane.
    const std::vector<double> flat = random_set(gen, n, 2, 1e-8);
    const Fit f = classify(flat, 3);
    EXPECT_EQ(f.code, 3);
    expect_parallel(f.vec, reference(flat).vectors.col(0), 1e-12);
    const std::vector<double> slab = random_set(gen, n, 2, 1e-3);
    const Reference rs = reference(slab);
    // Both options must find the same plane and differ only in err.
    for (int option : {3, 4}) {
      const Fit s = classify(slab, option);
      EXPECT_EQ(s.code, 4);
      expect_parallel(s.vec, rs.vectors.col(0), 1e-9);
      double above = 0, below = 0;
      for (int i = 0; i < n; ++i) {
        const double d = (Eigen::Vector3d(&slab[3 * i]) - rs.mean).dot(rs.vectors.col(0));
        above = std::max(above, d);
        below = std::max(below, -d);
      }
      // Option 3 reports the larger one-sided distance, option 4 the full width: 0.0008 above and
      // 0.0006 below give 0.0008 and 0.0014. Flipping the eigenvector swaps the two sides and
      // changes neither result.
      EXPECT_NEAR(s.err, option == 3 ? std::max(above, below) : above + below, 1e-9);
    }
  }
}

TEST_F(ClassifyOracle, SquareBothWays) {
  const Fit ccw = classify({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 3);
  const Fit cw = classify({0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0}, 3);
  EXPECT_EQ(ccw.code, 3);
  EXPECT_EQ(cw.code, 3);
  const Reference r = reference({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  expect_parallel(ccw.vec, r.vectors.col(0), 1e-15);
  // The second square lists the same corners in reverse, so its normal must be the exact opposite.
  // Adding 0.0 turns a negated zero into plain zero.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(ccw.vec[c], -cw.vec[c] + 0.0);
}

// Power coefficients in t of the Bezier polynomial with coefficients b.
std::vector<double> bezier_to_power(const std::vector<double> &b) {
  const int n = static_cast<int>(b.size()) - 1;
  std::vector<double> p(n + 1, 0.0);
  // Multiplies before dividing, so every intermediate value is itself a binomial coefficient:
  // choose(4, 2) goes 1, 3, 6.
  auto choose = [](int a, int k) {
    double c = 1;
    for (int i = 1; i <= k; ++i) c = c * (a - k + i) / i;
    return c;
  };
  // For b = {0, 1, 0} only i = 1 contributes: k = 0 adds 2 to p[1] and k = 1 subtracts 2 from
  // p[2], giving 2t - 2t^2.
  for (int i = 0; i <= n; ++i)           // B_i = C(n, i) t^i (1 - t)^(n - i)
    for (int k = 0; k <= n - i; ++k)     // (1 - t)^(n-i) = sum C(n - i, k) (-t)^k
      p[i + k] += b[i] * choose(n, i) * choose(n - i, k) * ((k % 2) ? -1 : 1);
  return p;
}

TEST_F(BezierRootsOracle, RandomPolynomialsAgainstGsl) {
  std::mt19937 gen(13);
  std::uniform_real_distribution<double> coef(-1, 1), ends(-5, 5);
  int compared = 0, roots_seen = 0;
  for (int round = 0; round < 300; ++round) {
    // Degrees run from 2 to 12.
    const int n = 2 + round % 11;
    std::vector<double> b(n + 1);
    for (double &v : b) v = coef(gen);
    double a = ends(gen), e = ends(gen);
    if (std::fabs(e - a) < 0.5) continue;
    // The coefficients stay as they are: they belong to t in [0, 1], which is mapped to [a, e]
    // only after this swap.
    if (e < a) std::swap(a, e);
    // GSL: roots of the power form in t, real ones inside (0, 1).
    std::vector<double> p = bezier_to_power(b), z(2 * n);
    gsl_poly_complex_workspace *w = gsl_poly_complex_workspace_alloc(n + 1);
    ASSERT_EQ(gsl_poly_complex_solve(p.data(), n + 1, w, z.data()), GSL_SUCCESS);
    gsl_poly_complex_workspace_free(w);
    std::vector<double> want;
    bool ambiguous = false;
    // Sorts GSL's roots into wanted, ambiguous and ignored. With a = -1 and e = 3, the root 0.25 +
    // 0i becomes 0. A root such as 0.4 + 0.0005i is ambiguous, because a nearly double root may be
    // counted twice or not at all.
    for (int i = 0; i < n; ++i) {
      const double re = z[2 * i], im = z[2 * i + 1];
      if (std::fabs(im) < 1e-9 && re > 1e-6 && re < 1 - 1e-6) want.push_back(a + (e - a) * re);
      else if (std::fabs(im) < 1e-3 && re > -1e-3 && re < 1 + 1e-3) ambiguous = true;
      if (std::fabs(im) < 1e-9 && (std::fabs(re) <= 1e-6 || std::fabs(re - 1) <= 1e-6)) ambiguous = true;
    }
    std::sort(want.begin(), want.end());
    for (size_t i = 1; i < want.size(); ++i)
      if (want[i] - want[i - 1] < 1e-3) ambiguous = true;
    if (ambiguous) continue;
    BSrc rc = 9;
    int num = -9;
    std::vector<double> sol(n, 0.0);
    const double ab[2] = {a, e};
    BSbzur1pls(n, b.data(), ab, 1e-12, &num, sol.data(), &rc);
    ASSERT_EQ(rc, 0) << "round " << round;
    ASSERT_EQ(num, static_cast<int>(want.size())) << "round " << round;
    // Compares by index, so the routine has to return its roots in ascending order. The tolerance
    // grows with the interval length.
    for (int i = 0; i < num; ++i) EXPECT_NEAR(sol[i], want[i], 1e-8 * (e - a)) << "round " << round;
    ++compared;
    roots_seen += num;
  }
  // Guards against a test that passes because nearly every round was skipped or had no roots.
  EXPECT_GT(compared, 200);
  EXPECT_GT(roots_seen, 200);
}

TEST_F(BezierRootsOracle, SpecialRoots) {
  // (t - 1/2)^3 (triple root on the first split point), roots at both ends,
  // a root at t = 1/4 (a split point of the second level).
  struct Case {
    std::vector<double> power;  // in t on [0, 1]
    // Expected roots in [0, 1], ascending and repeated by multiplicity; the second polynomial's
    // root at -0.3 must not be reported.
    std::vector<double> roots;
  } cases[] = {
      {{-0.125, 0.75, -1.5, 1}, {0.5, 0.5, 0.5}},
      {{0, -0.3, -0.7, 1}, {0, 1}},               // t (t - 1) (t + 0.3)
      {{-0.1, 1.0, -2.9, 2}, {0.2, 0.25, 1}},     // 2 (t - 0.25)(t - 0.2)(t - 1)
  };
  for (const Case &c : cases) {
    // Bezier coefficients from the power form (inverse of bezier_to_power).
    const int n = static_cast<int>(c.power.size()) - 1;
    std::vector<double> b(n + 1, 0.0);
    auto choose = [](int a, int k) {
      double r = 1;
      for (int i = 1; i <= k; ++i) r = r * (a - k + i) / i;
      return r;
    };
    // The power form t, taken as a cubic, gives b = {0, 1/3, 2/3, 1}.
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= i; ++j) b[i] += c.power[j] * choose(i, j) / choose(n, j);
    BSrc rc = 9;
    int num = -9;
    std::vector<double> sol(n, 0.0);
    const double ab[2] = {0, 1};
    BSbzur1pls(n, b.data(), ab, 1e-10, &num, sol.data(), &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(num, static_cast<int>(c.roots.size()));
    // The tolerance is loose because a triple root is badly conditioned: an error of 1e-12 in the
    // value moves it by the cube root, 1e-4.
    for (int i = 0; i < num; ++i) EXPECT_NEAR(sol[i], c.roots[i], 1e-4);
    // GSL agrees on the real roots of the power form.
    std::vector<double> z(2 * n);
    gsl_poly_complex_workspace *w = gsl_poly_complex_workspace_alloc(n + 1);
    ASSERT_EQ(gsl_poly_complex_solve(c.power.data(), n + 1, w, z.data()), GSL_SUCCESS);
    gsl_poly_complex_workspace_free(w);
    for (int i = 0; i < num; ++i) {
      double best = 1;
      // Measures distance in the complex plane, since rounding can split GSL's triple root into a
      // cluster with small imaginary parts.
      for (int k = 0; k < n; ++k) best = std::min(best, std::hypot(z[2 * k] - sol[i], z[2 * k + 1]));
      EXPECT_LT(best, 1e-4);
    }
  }
}

}  // namespace
