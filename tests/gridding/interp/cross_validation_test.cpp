// Leave-one-out cross-validation against refitting: every prediction equals
// what a gridding run of the other points gives at the point left out, for
// the one-factorisation path of the global kernel fits (to 1e-9 of the
// residual) and for the refitted fits (exactly); culling, logarithms and
// limits, zones, refusals and Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gridding/interp/gridding.h"
#include "interp_support.h"
#include "platform/sys/abort_flag.h"

// The BLAS's thread count, where the BLAS is OpenBLAS.
extern "C" void openblas_set_num_threads(int count) __attribute__((weak));
extern "C" int openblas_get_num_threads() __attribute__((weak));

namespace cross_validation_test {

using interp_test::Job;
using interp_test::Points;
using interp_test::random_points;
using interp_test::ZoneGrid;
namespace gs = gridding_status;

double wavy(double x, double y, double z) { return std::sin(3 * x) * std::cos(2 * y) + z * z - 0.5 * x * y; }

using Configure = std::function<void(GriddingJob&)>;

struct Validated {
  int status = 0;
  std::vector<double> predicted, observed;
  CrossValidation cv{};
};

Validated cross_validate(const Points& p, int method, const Configure& configure) {
  Job j(p, method);
  j.node_list({0.5, 0.5, 0.5});
  configure(j.job);
  Validated out;
  out.predicted.assign(static_cast<std::size_t>(p.size()), -1.0);
  out.observed.assign(static_cast<std::size_t>(p.size()), -1.0);
  out.cv.predicted = out.predicted.data();
  out.cv.observed = out.observed.data();
  j.job.point_count = j.pts.size();
  j.job.point_x = j.pts.x.data();
  j.job.point_y = j.pts.y.data();
  j.job.point_z = j.pts.z.data();
  j.job.point_value = j.pts.v.data();
  j.job.node_xyz = j.nodes.data();
  j.job.results = j.results.data();
  out.status = VMcross_validate(&j.job, &out.cv);
  return out;
}

// What a gridding run of every point but k gives at point k (NaN when the
// run refuses the others).
double refit(const Points& p, int k, int method, const Configure& configure) {
  Points others;
  for (int i = 0; i < p.size(); ++i)
    if (i != k) others.add(p.x[i], p.y[i], p.z[i], p.v[i]);
  Job j(others, method);
  configure(j.job);
  j.node_list({p.x[k], p.y[k], p.z[k]});
  const int st = j.run();
  return st == gs::kSuccess ? j.results[0] : std::numeric_limits<double>::quiet_NaN();
}

// The largest difference between cross-validation and refitting over every
// point, relative to the refitted residual (observed minus prediction) or,
// for a point predicted better than the rest, to the residuals' root mean
// square: a prediction matches to the last few bits of the value, which
// for a point predicted to 1e-6 is 1e-9 of its residual.
double worst_relative(const Points& p, int method, const Configure& configure, Validated* seen = nullptr) {
  Validated v = cross_validate(p, method, configure);
  EXPECT_EQ(v.status, gs::kSuccess);
  std::vector<double> refitted(static_cast<std::size_t>(p.size()));
  double sum = 0.0;
  int count = 0;
  for (int k = 0; k < p.size(); ++k) {
    const double r = refitted[static_cast<std::size_t>(k)] = refit(p, k, method, configure);
    const double a = v.predicted[static_cast<std::size_t>(k)];
    EXPECT_EQ(std::isnan(r), std::isnan(a)) << "point " << k << ": " << a << " vs " << r;
    if (std::isnan(r)) continue;
    const double residual = v.observed[static_cast<std::size_t>(k)] - r;
    sum += residual * residual;
    ++count;
  }
  const double rms = count ? std::sqrt(sum / count) : 0.0;
  double worst = 0.0;
  for (int k = 0; k < p.size(); ++k) {
    const double r = refitted[static_cast<std::size_t>(k)], a = v.predicted[static_cast<std::size_t>(k)];
    if (std::isnan(r) || std::isnan(a)) continue;
    const double residual = v.observed[static_cast<std::size_t>(k)] - r;
    worst = std::max(worst, std::fabs(a - r) / std::max({std::fabs(residual), rms, 1e-300}));
  }
  if (seen) *seen = v;
  return worst;
}

const Configure kPlain = [](GriddingJob&) {};

TEST(CrossValidationKernels, OneFactorisationMatchesRefitting) {
  struct Case {
    std::string name;
    int method;
    int points;
    unsigned seed;
    Configure configure;
  };
  const std::vector<Case> cases = {
      {"multiquadric, plain distance", 2, 60, 1, kPlain},
      {"multiquadric, smoothing 0.1", 2, 90, 2, [](GriddingJob& j) { j.param_a = 0.1; }},
      {"multiquadric, 250 points", 2, 250, 3, [](GriddingJob& j) { j.param_a = 0.05; }},
      {"multiquadric, six points (whole inverse)", 2, 6, 4, kPlain},
      {"thin-plate spline", 4, 70, 5, kPlain},
      {"thin-plate spline, 240 points", 4, 240, 6, kPlain},
      {"volume spline", 5, 80, 7, kPlain},
      {"volume spline, nine points (whole inverse)", 5, 9, 8, kPlain},
      {"thin-plate, automatic axis scaling and limits", 4, 60, 9,
       [](GriddingJob& j) {
         j.axis_scaling = 1;
         j.target_box[5] = 0.2;
         j.clamp_low = 1, j.low_limit = -0.2;
       }},
  };
  for (const Case& c : cases) {
    const Points p = random_points(c.points, c.seed, wavy, c.name.find("axis") != std::string::npos ? 0.2 : 1.0);
    Validated v;
    const double worst = worst_relative(p, c.method, c.configure, &v);
    EXPECT_LT(worst, 1e-9) << c.name;
    EXPECT_EQ(v.cv.from_factorisation, c.points) << c.name;
    EXPECT_EQ(v.cv.refitted, 0) << c.name;
  }
}

TEST(CrossValidationKernels, SplinesOnAPlaneAndAPointOffIt) {
  // Samples of a horizon: the spline fits in the plane.
  Points plane = random_points(50, 21, wavy);
  for (double& z : plane.z) z = 0.5;
  EXPECT_LT(worst_relative(plane, 4, kPlain), 1e-9);
  // One point off the plane: without it the others are flat again and
  // their fit has another polynomial part, so that point is refitted. Its
  // diagonal of the inverse is zero up to round-off, whose sign the BLAS's
  // own threads decide: the others' residuals come from the factorisation
  // whatever that sign is.
  plane.add(0.5, 0.5, 0.9, 1.0);
  const int saved = openblas_get_num_threads ? openblas_get_num_threads() : 0;
  for (const int blas_threads : {1, 2, 3, 4}) {
    if (openblas_set_num_threads) openblas_set_num_threads(blas_threads);
    Validated v;
    EXPECT_LT(worst_relative(plane, 5, kPlain, &v), 1e-9) << blas_threads << " BLAS threads";
    EXPECT_EQ(v.cv.refitted, 1);
    EXPECT_EQ(v.cv.from_factorisation, plane.size() - 1);
  }
  if (saved > 0) openblas_set_num_threads(saved);
}

TEST(CrossValidationRefits, EveryOtherFitEqualsARunOfTheOthers) {
  struct Case {
    std::string name;
    int method;
    Configure configure;
  };
  const auto local = [](double edge) {
    return [edge](GriddingJob& j) {
      j.local_fit = 1;
      j.search_size[0] = j.search_size[1] = j.search_size[2] = edge;
      j.no_data_value = std::numeric_limits<double>::quiet_NaN();
    };
  };
  const std::vector<Case> cases = {
      {"Constant", 0, kPlain},
      {"Metric, power 3, background", 1,
       [](GriddingJob& j) {
         j.power = 3.0;
         j.param_a = 0.5, j.param_b = 0.25;
       }},
      {"Shepard", 3, kPlain},
      {"Shepard, logarithms and an upper limit", 3,
       [](GriddingJob& j) {
         j.log_values = 1;
         j.clamp_high = 1, j.high_limit = 2.5;
       }},
      {"local Metric", 1, local(0.35)},
      {"local Multiquadric", 2, local(0.45)},
      {"local thin-plate, some points alone", 4, local(0.2)},
      {"local Volume Spline on four threads", 5,
       [&](GriddingJob& j) {
         local(0.4)(j);
         j.thread_count = 4;
       }},
  };
  Points p = random_points(120, 31, [](double x, double y, double z) { return 1.5 + wavy(x, y, z); });
  for (double& v : p.v) v *= 10.0;  // above 1, where logarithms are taken
  for (const Case& c : cases) {
    Validated v = cross_validate(p, c.method, c.configure);
    ASSERT_EQ(v.status, gs::kSuccess) << c.name;
    int predicted = 0;
    for (int k = 0; k < p.size(); ++k) {
      const double r = refit(p, k, c.method, c.configure);
      const double a = v.predicted[static_cast<std::size_t>(k)];
      if (std::isnan(r)) {
        EXPECT_TRUE(std::isnan(a)) << c.name << " point " << k;
        continue;
      }
      ++predicted;
      // The same fit through the same points in the same order.
      EXPECT_NEAR(a, r, 1e-12 * std::max(1.0, std::fabs(r))) << c.name << " point " << k;
    }
    EXPECT_GT(predicted, p.size() / 2) << c.name;
    EXPECT_EQ(v.cv.refitted, p.size()) << c.name;
  }
}

TEST(CrossValidationZones, EachPointIsPredictedFromTheOthersOfItsZone) {
  // Zone 1 where x < 0.5, zone 2 beyond; the points keep away from x = 0.5
  // so that the nearest zone node is on their side, and zone 3 has a single
  // point, which has nothing to be predicted from.
  ZoneGrid zones(5, 5, 5, [](unsigned c, unsigned, unsigned) { return c < 2 ? 1 : c == 4 ? 3 : 2; });
  Points p;
  const Points raw = random_points(200, 41, wavy);
  for (int i = 0; i < raw.size(); ++i)
    if (raw.x[i] < 0.35 || (raw.x[i] > 0.65 && raw.x[i] < 0.8)) p.add(raw.x[i], raw.y[i], raw.z[i], raw.v[i]);
  p.add(0.98, 0.5, 0.5, 7.0);
  for (int method : {2, 4, 1}) {
    const Configure zoned = [&](GriddingJob& j) {
      j.zoned = 1;
      j.zone_field = zones.field;
      j.no_data_value = -123.0;
    };
    Validated v = cross_validate(p, method, [&](GriddingJob& j) {
      zoned(j);
      j.target_kind = 1;
      j.nx = j.ny = j.nz = 5;
    });
    ASSERT_EQ(v.status, gs::kSuccess) << method;
    for (int k = 0; k < p.size(); ++k) {
      const int zone = p.x[k] < 0.5 ? 1 : p.x[k] > 0.9 ? 3 : 2;
      Points same;
      int at = -1;
      for (int i = 0; i < p.size(); ++i) {
        const int zi = p.x[i] < 0.5 ? 1 : p.x[i] > 0.9 ? 3 : 2;
        if (zi != zone) continue;
        if (i == k) at = same.size();
        same.add(p.x[i], p.y[i], p.z[i], p.v[i]);
      }
      const double a = v.predicted[static_cast<std::size_t>(k)];
      if (same.size() == 1) {
        EXPECT_TRUE(std::isnan(a)) << method << " point " << k;
        continue;
      }
      const double r = refit(same, at, method, kPlain);
      const double residual = p.v[k] - r;
      EXPECT_LE(std::fabs(a - r), 1e-9 * std::max(std::fabs(residual), 1e-12)) << method << " point " << k;
    }
  }
}

TEST(CrossValidationEdges, CulledPointsRefusalsAndStop) {
  const Points p = random_points(40, 51, wavy);
  {
    // Points outside the target box are culled: no prediction, no value.
    Validated v = cross_validate(p, 3, [](GriddingJob& j) {
      j.cull_to_box = 1;
      j.target_box[1] = 0.5;
    });
    ASSERT_EQ(v.status, gs::kSuccess);
    for (int k = 0; k < p.size(); ++k) {
      EXPECT_EQ(std::isnan(v.observed[static_cast<std::size_t>(k)]), p.x[k] > 0.5) << k;
      if (p.x[k] > 0.5) EXPECT_TRUE(std::isnan(v.predicted[static_cast<std::size_t>(k)])) << k;
    }
  }
  {
    Points bad = p;
    bad.v[7] = std::numeric_limits<double>::infinity();
    Job j(bad, 2);
    std::vector<double> predicted(static_cast<std::size_t>(bad.size()));
    CrossValidation cv{predicted.data(), nullptr, 0, 0, nullptr};
    j.node_list({0.5, 0.5, 0.5});
    j.job.point_count = bad.size();
    j.job.point_x = j.pts.x.data(), j.job.point_y = j.pts.y.data(), j.job.point_z = j.pts.z.data();
    j.job.point_value = j.pts.v.data();
    j.job.node_xyz = j.nodes.data();
    EXPECT_EQ(VMcross_validate(&j.job, &cv), gs::kNonFinitePoint);
    EXPECT_EQ(j.job.refused_point, 8);
  }
  {
    Points twins = p;
    twins.add(p.x[3], p.y[3], p.z[3], 5.0);
    EXPECT_EQ(cross_validate(twins, 2, kPlain).status, gs::kSingular);
  }
  for (int method : {2, 3}) {
    // Stop at the first progress call: the run ends with 28435.
    static int calls;
    calls = 0;
    g_abortRequested = 0;
    Validated v = cross_validate(p, method, [](GriddingJob& j) {
      j.report_progress = 1;
      j.progress_interval = 5.0f;
      j.progress = [] {
        if (++calls == 1) g_abortRequested = 1;
      };
    });
    EXPECT_EQ(v.status, gs::kAborted) << method;
    EXPECT_EQ(calls, 1) << method;
    g_abortRequested = 0;
  }
}

// The one factorisation of a large global fit reports how far it is and
// hears Stop (before any residual is known), and following it changes no
// residual.
TEST(CrossValidationEdges, TheFactorisationReportsAndHearsStop) {
  const Points p = random_points(1300, 53, wavy);
  static int calls, calls_after_stop;
  static double last, stop_at;
  for (int method : {2, 5}) {
    SCOPED_TRACE(method);
    const Validated plain = cross_validate(p, method, kPlain);
    ASSERT_EQ(plain.status, gs::kSuccess);
    for (double stop : {2.0, 0.5}) {
      calls = calls_after_stop = 0;
      last = -1.0;
      stop_at = stop;
      g_abortRequested = 0;
      const Validated v = cross_validate(p, method, [](GriddingJob& j) {
        j.report_progress = 1;
        j.progress = [] {};
        j.fit_progress = [](double done) {
          if (g_abortRequested.load()) ++calls_after_stop;
          ++calls;
          last = done;
          if (done >= stop_at) g_abortRequested = 1;
        };
      });
      EXPECT_EQ(calls_after_stop, 0);
      if (stop > 1.0) {
        ASSERT_EQ(v.status, gs::kSuccess);
        EXPECT_GT(calls, 20);
        EXPECT_EQ(std::memcmp(v.predicted.data(), plain.predicted.data(), plain.predicted.size() * sizeof(double)), 0);
      } else {
        EXPECT_EQ(v.status, gs::kAborted);
        EXPECT_LT(last, 0.9);
        for (double d : v.predicted) EXPECT_TRUE(std::isnan(d));
      }
      g_abortRequested = 0;
    }
  }
}

}  // namespace cross_validation_test
