// Variogram models (notation, validation, closed forms), the experimental
// variogram and its fit, kriging (closed forms, refusals, neighbourhoods,
// threads) and its leave-one-out, alone and in the gridding engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gridding/interp/gridding.h"
#include "gridding/interp/kriging.h"
#include "gridding/interp/variogram.h"
#include "interp_support.h"
#include "platform/sys/abort_flag.h"

namespace kriging_test {

using namespace geostat;

// Uses EXPECT because ASSERT may only stand in functions that return void. A text that does not
// parse is reported, and the caller carries on with whatever the parser left in m.
VariogramModel model(const char* text) {
  VariogramModel m;
  std::string reason;
  EXPECT_EQ(ParseModel(text, &m, &reason), status::kSuccess) << text << ": " << reason;
  return m;
}

// add appends to all four arrays, which keeps them the same length. The view borrows their
// pointers, so a later add may leave an earlier view dangling.
struct Samples {
  std::vector<double> x, y, z, v;
  int size() const { return static_cast<int>(x.size()); }
  void add(double px, double py, double pz, double pv) { x.push_back(px), y.push_back(py), z.push_back(pz), v.push_back(pv); }
  SampleView view() const {
    SampleView s;
    s.count = size(), s.x = x.data(), s.y = y.data(), s.z = z.data(), s.v = v.data();
    return s;
  }
};

// Places in the unit cube, with values from a smooth function plus noise between 0 and 0.1. The
// draws follow a fixed order, so a seed always gives the same samples.
Samples random_samples(int n, unsigned seed, double zscale = 1.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Samples s;
  for (int i = 0; i < n; ++i) {
    const double x = u(rng), y = u(rng), z = zscale * u(rng);
    s.add(x, y, z, std::sin(4 * x) + y * y - z + 0.1 * u(rng));
  }
  return s;
}

// An nmax of 0 selects the global neighbourhood. Universal kriging asks for at least 5 samples,
// since a smaller number is refused for a moving neighbourhood.
KrigingSettings settings(const char* text, KrigingKind kind, int nmax = 0) {
  KrigingSettings k;
  k.model = model(text);
  k.kind = kind;
  k.neighbourhood.global = nmax == 0;
  k.neighbourhood.max_samples = nmax;
  k.neighbourhood.min_samples = kind == KrigingKind::kUniversal ? 5 : 1;
  return k;
}

struct Kriged {
  int status = -1;
  KrigingFailure failure;
  std::vector<double> est, var;
};
// Runs preparation and estimation in one go. If preparation fails, est and var stay empty, so a
// test has to assert the status before it indexes them. Nodes with too few samples receive -1.
Kriged krige(const KrigingSettings& k, const Samples& s, const std::vector<double>& xyz, int threads = 1) {
  Kriged out;
  KrigingSystemPtr sys;
  out.status = PrepareKriging(k, s.view(), threads, nullptr, &sys, &out.failure);
  if (out.status != status::kSuccess) return out;
  const int n = static_cast<int>(xyz.size() / 3);
  out.est.resize(n), out.var.resize(n);
  out.status = KrigePoints(*sys, n, xyz.data(), -1.0, out.est.data(), out.var.data(), threads, nullptr, nullptr,
                           &out.failure);
  return out;
}

// The notation ----------------------------------------------------------------------

TEST(VariogramNotation, ReadsAndWritesTheOneLineText) {
  // These texts are already in the form that FormatModel writes, so reading and writing must
  // return them character for character.
  const char* texts[] = {
      "0.05; sph 0.8 300 150 30 45 0 0",
      "1.5",
      "0; exp 1 10 10 10 0 0 0",
      "0.1; sph 0.3 10 5 2 30 -20 15; exp 0.5 40 40 40 0 0 0; gau 1e-05 1234.5678 0.001 7 359.5 90 -90",
  };
  for (const char* t : texts) {
    const VariogramModel m = model(t);
    EXPECT_EQ(FormatModel(m), t);
  }
  // Other spellings read the same: spaces, upper case, a plus sign.
  EXPECT_EQ(FormatModel(model("  0.05 ;SPH  0.8 300 150 +30 45 0 0  ")), "0.05; sph 0.8 300 150 30 45 0 0");
  const VariogramModel m = model("0.05; sph 0.8 300 150 30 45 0 0");
  EXPECT_EQ(m.count, 1);
  EXPECT_EQ(m.structures[0].type, StructureType::kSpherical);
  EXPECT_DOUBLE_EQ(m.structures[0].range_minor, 150);
  EXPECT_DOUBLE_EQ(m.structures[0].azimuth, 45);
  // Every double comes back exactly, in its shortest form.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 2000; ++i) {
    // The shift leaves 53 random bits, which a double holds exactly, and ldexp only moves the
    // exponent. Thus v carries a full-length mantissa with no rounding of its own, the hardest
    // kind to print in few digits.
    const double v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 80) - 60);
    double back = 0.0;
    const std::string text = FormatNumber(v);
    back = std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(back, v) << text;
    // 24 characters are enough for a sign, 17 digits, a point and an exponent such as e-308.
    EXPECT_LE(text.size(), 24u);
  }
  EXPECT_EQ(FormatNumber(0.1), "0.1");
  // The sign of a negative zero is dropped, so a model never shows a nugget or an angle of "-0".
  EXPECT_EQ(FormatNumber(-0.0), "0");
}

TEST(VariogramNotation, NamesThePlaceItCannotRead) {
  struct Case {
    const char* text;
    const char* place;  // in the reason
  };
  // Places count characters from 1, so the x in the fifth case is character 12. "1e999" and "nan"
  // are refused although strtod would accept them, since neither is a finite number.
  const Case cases[] = {
      {"", "character 1 (its end): expected a number for the nugget"},
      {"abc", "character 1 (\"abc\"): expected a number for the nugget"},
      {"0.05; cub 1 2 3 4 0 0 0", "character 7 (\"cub\"): expected a structure type"},
      {"0.05; sph 0.8 300 150 30 45 0", "character 30 (its end): expected a number for the rake of structure 1"},
      {"0.1; sph 1 x 1 1 0 0 0", "character 12 (\"x\"): expected a number for the major range of structure 1"},
      {"0.1; sph 1 1 1 1 0 0 0;", "(its end): expected a structure type"},
      {"0.1 sph 1 1 1 1 0 0 0", "character 5 (\"sph\"): expected \";\""},
      {"0.1; sph 1 1 1 1 0 0 0 7", "character 24 (\"7\"): expected \";\""},
      {"0.1; sph 1 1e999 1 1 0 0 0", "\"1e999\""},
      {"0.1; sph 1 nan 1 1 0 0 0", "\"nan\""},
      {"0; sph 1 1 1 1 0 0 0; sph 1 1 1 1 0 0 0; sph 1 1 1 1 0 0 0; sph 1 1 1 1 0 0 0", "at most 3 structures"},
  };
  for (const Case& c : cases) {
    VariogramModel m;
    std::string reason;
    // kModelText stands for text that does not follow the notation. Text that reads well but
    // describes an impossible model gives kBadModel, as in the next test.
    EXPECT_EQ(ParseModel(c.text, &m, &reason), status::kModelText) << c.text;
    EXPECT_NE(reason.find(c.place), std::string::npos) << c.text << " -> " << reason;
  }
}

TEST(VariogramNotation, RefusesModelsThatAreNotValid) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // A zero sill is only refused when nothing else contributes: a nugget alone makes a valid model,
  // while a nugget of 0 without structures does not.
  const Case cases[] = {
      {"0; sph 0 10 10 10 0 0 0", "no positive sill"},
      {"0", "no positive sill"},
      {"0.1; sph 1 10 0 10 0 0 0", "range of 0 along its minor axis"},
      {"0.1; exp 1 10 10 -2 0 0 0", "range of -2 along its vertical axis"},
      {"0.1; sph 1 10 10 10 0 0 0; gau -1 10 10 10 0 0 0", "Structure 2 has a negative sill"},
      {"-0.1; sph 1 10 10 10 0 0 0", "nugget is negative"},
  };
  for (const Case& c : cases) {
    VariogramModel m;
    std::string reason;
    EXPECT_EQ(ParseModel(c.text, &m, &reason), status::kBadModel) << c.text;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << " -> " << reason;
  }
  VariogramModel m = model("0.1; sph 1 10 10 10 0 0 0");
  // The notation cannot express an unknown type, so it is set after parsing and the model is
  // validated directly.
  m.structures[0].type = static_cast<StructureType>(7);
  std::string reason;
  EXPECT_EQ(ValidateModel(m, &reason), status::kBadModel);
  EXPECT_NE(reason.find("unknown type"), std::string::npos) << reason;
}

// Closed forms -------------------------------------------------------------------------

TEST(VariogramModelTest, EvaluatesTheStructuresAndTheirAnisotropy) {
  // The value of the exponential and Gaussian structures at a distance of one range, for a sill of
  // 1. The range is the plain divisor of the distance, not the distance at which the curve has
  // nearly levelled off.
  const double e1 = 1.0 - std::exp(-1.0);
  struct Case {
    const char* text;
    double d[3];
    double gamma;
  };
  const Case cases[] = {
      {"0.2; sph 1 10 10 10 0 0 0", {0, 0, 0}, 0.0},          // no nugget at 0
      {"0.2; sph 1 10 10 10 0 0 0", {0, 1e-9, 0}, 0.2 + 1.5e-10 - 0.5e-30},
      {"0.2; sph 1 10 10 10 0 0 0", {0, 5, 0}, 0.2 + 0.6875},  // 1.5 h - 0.5 h^3 at 1/2
      {"0.2; sph 1 10 10 10 0 0 0", {30, 0, 0}, 1.2},
      {"0; exp 2 10 10 10 0 0 0", {0, 0, 10}, 2 * e1},
      {"0; gau 2 10 10 10 0 0 0", {6, 8, 0}, 2 * e1},
      // Azimuth 90: the major axis points east (x), the minor one south.
      {"0; sph 1 100 10 1 90 0 0", {100, 0, 0}, 1.0},
      {"0; sph 1 100 10 1 90 0 0", {50, 0, 0}, 0.6875},
      {"0; sph 1 100 10 1 90 0 0", {0, 5, 0}, 0.6875},
      {"0; sph 1 100 10 1 90 0 0", {0, 0, 0.5}, 0.6875},
      // Azimuth 0, dip 90: the major axis points up.
      {"0; exp 1 100 10 1 0 90 0", {0, 0, 100}, e1},
      // Azimuth 0, dip 30: the major axis rises northwards.
      {"0; exp 1 100 10 1 0 30 0", {0, 100 * std::cos(M_PI / 6), 100 * std::sin(M_PI / 6)}, e1},
      // Rake 90 swaps the minor and the vertical axes.
      {"0; exp 1 100 10 1 0 0 90", {10, 0, 0}, 1.0 - std::exp(-10.0)},
      {"0; exp 1 100 10 1 0 0 90", {0, 0, 10}, e1},
  };
  for (const Case& c : cases) {
    const PreparedModel pm(model(c.text));
    // The covariance is the total sill less the semivariance, so at distance 0 it equals the whole
    // sill, nugget included.
    EXPECT_NEAR(pm.semivariance(c.d[0], c.d[1], c.d[2]), c.gamma, 1e-12) << c.text;
    EXPECT_NEAR(pm.covariance(c.d[0], c.d[1], c.d[2]), pm.total_sill() - c.gamma, 1e-12) << c.text;
  }
  const PreparedModel nested(model("0.1; sph 0.3 10 10 10 0 0 0; exp 0.5 40 40 40 0 0 0"));
  // At 20 the spherical structure is past its range of 10 and adds its full 0.3, while the
  // exponential one stands at 20/40 of its range.
  EXPECT_NEAR(nested.semivariance(0, 20, 0), 0.1 + 0.3 + 0.5 * (1 - std::exp(-0.5)), 1e-12);
  EXPECT_DOUBLE_EQ(nested.total_sill(), 0.9);
  // The search metric: the first structure's axes, in units of its major range.
  const PreparedModel aniso(model("0; sph 1 100 10 1 90 0 0"));
  EXPECT_NEAR(aniso.anisotropic_distance(100, 0, 0), 100, 1e-9);
  // Ten units north lie along the minor axis, whose range is 10. That is one full range, hence 100
  // in units of the major one.
  EXPECT_NEAR(aniso.anisotropic_distance(0, 10, 0), 100, 1e-9);
  EXPECT_NEAR(aniso.anisotropic_distance(0, 0, 1), 100, 1e-9);
}

TEST(ExperimentalVariogramTest, BinsPairsByDistanceAndDirection) {
  // Four samples on the x axis and one north of the first.
  Samples s;
  s.add(0, 0, 0, 1);
  s.add(1, 0, 0, 2);
  s.add(2, 0, 0, 4);
  s.add(3, 0, 0, 7);
  s.add(0, 2.5, 0, 3);
  ExperimentalSettings es;
  // Lag l takes distances from l widths up to, but not including, l + 1 widths. A distance of
  // exactly 1 therefore falls in lag 1 and leaves lag 0 empty.
  es.lag_width = 1.0;
  es.lag_count = 3;  // pairs at distances below 3
  ExperimentalVariogram ev;
  ASSERT_EQ(ComputeExperimentalVariogram(s.view(), es, &ev, nullptr, 1), status::kSuccess);
  ASSERT_EQ(ev.lags.size(), 1u);
  // Lag 1: (0,1), (1,2), (2,3) at 1; lag 2: (0,2), (1,3) at 2, (0,4) at 2.5,
  // (1,4) at sqrt(7.25); the rest lie at 3 or more.
  EXPECT_EQ(ev.lags[0][0].pairs, 0);
  EXPECT_EQ(ev.lags[0][1].pairs, 3);
  EXPECT_DOUBLE_EQ(ev.lags[0][1].distance, 1.0);
  // Half the mean squared difference: the values 1, 2, 4, 7 differ by 1, 2 and 3 between
  // neighbours, so the sum is 14 over twice 3 pairs.
  EXPECT_DOUBLE_EQ(ev.lags[0][1].gamma, (1.0 + 4.0 + 9.0) / 6.0);
  EXPECT_EQ(ev.lags[0][2].pairs, 4);
  EXPECT_DOUBLE_EQ(ev.lags[0][2].distance, (2 + 2 + 2.5 + std::sqrt(7.25)) / 4);
  EXPECT_DOUBLE_EQ(ev.lags[0][2].gamma, (9.0 + 25.0 + 4.0 + 1.0) / 8.0);
  // East (azimuth 90, 10 degrees): only the pairs along x; north: (0,4).
  es.direction_count = 2;
  // The four numbers are azimuth, dip, angular tolerance and bandwidth.
  es.directions[0] = {90, 0, 10, 0};
  es.directions[1] = {0, 0, 10, 0};
  ASSERT_EQ(ComputeExperimentalVariogram(s.view(), es, &ev, nullptr, 1), status::kSuccess);
  EXPECT_EQ(ev.lags[0][1].pairs, 3);
  // Only (0,2) and (1,3) remain. The pair (1,4) points about 22 degrees west of north, outside
  // both cones of 10 degrees.
  EXPECT_EQ(ev.lags[0][2].pairs, 2);
  EXPECT_EQ(ev.lags[1][2].pairs, 1);
  EXPECT_DOUBLE_EQ(ev.lags[1][2].gamma, 2.0);
  // A bandwidth of 0.5 about the north axis through a wide cone: (0,4) only.
  es.direction_count = 1;
  es.directions[0] = {0, 0, 89, 0.5};
  ASSERT_EQ(ComputeExperimentalVariogram(s.view(), es, &ev, nullptr, 1), status::kSuccess);
  // The cone of 89 degrees just excludes the pairs along x, which lie at 90. It admits (1,4), but
  // that pair ends 1 unit off the axis, beyond the bandwidth.
  EXPECT_EQ(ev.lags[0][1].pairs + ev.lags[0][2].pairs, 1);
  // Threads do not change the sums.
  const Samples many = random_samples(3000, 9);
  ExperimentalSettings big;
  big.lag_width = 0.05;
  big.lag_count = 20;
  ExperimentalVariogram one, eight;
  ASSERT_EQ(ComputeExperimentalVariogram(many.view(), big, &one, nullptr, 1), status::kSuccess);
  ASSERT_EQ(ComputeExperimentalVariogram(many.view(), big, &eight, nullptr, 8), status::kSuccess);
  for (int l = 0; l < 20; ++l) {
    EXPECT_EQ(one.lags[0][l].pairs, eight.lags[0][l].pairs);
    // Compared for equality, not within a tolerance: the order in which the squares are added must
    // not depend on the number of threads.
    EXPECT_EQ(one.lags[0][l].gamma, eight.lags[0][l].gamma);
    EXPECT_EQ(one.lags[0][l].distance, eight.lags[0][l].distance);
  }
  // Refusals.
  std::string reason;
  es.lag_width = 0;
  EXPECT_EQ(ComputeExperimentalVariogram(s.view(), es, &ev, &reason), status::kBadVariogramSettings);
  es.lag_width = 0.01;
  // A single lag of width 0.01 reaches no pair, since the closest samples are 1 apart.
  es.lag_count = 1;
  es.direction_count = 0;
  EXPECT_EQ(ComputeExperimentalVariogram(s.view(), es, &ev, &reason), status::kNoPairs);
  Samples bad = s;
  bad.v[3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ComputeExperimentalVariogram(bad.view(), big, &ev, &reason), status::kNonFiniteSample);
  // The message counts samples from 1, so index 3 is called Sample 4.
  EXPECT_NE(reason.find("Sample 4"), std::string::npos) << reason;
}

TEST(VariogramFitTest, RecoversAModelFromItsOwnValuesAndHoldsFixedParameters) {
  const VariogramModel truth = model("0.2; sph 0.5 12 12 12 0 0 0; exp 0.8 30 30 30 0 0 0");
  const PreparedModel pm(truth);
  ExperimentalVariogram ev;
  ev.directions.push_back(VariogramDirection{});
  ev.lags.emplace_back();
  // The lags lie exactly on the true curve, from 1.3 to 49.3, so both ranges, 12 and 30, are well
  // covered. The pair counts differ from lag to lag, which gives the weights something to do.
  for (int l = 0; l < 25; ++l) {
    Lag lag;
    lag.distance = 2.0 * l + 1.3;
    lag.gamma = pm.semivariance(0, lag.distance, 0);
    lag.pairs = 100 + 7 * l;
    ev.lags[0].push_back(lag);
  }
  const VariogramModel start = model("0.1; sph 0.3 8 8 8 0 0 0; exp 1 50 50 50 0 0 0");
  FitResult fit;
  std::string reason;
  ASSERT_EQ(FitVariogram(ev, start, FitFreedom{}, &fit, &reason), status::kSuccess) << reason;
  EXPECT_NEAR(fit.model.nugget, 0.2, 1e-5);
  EXPECT_NEAR(fit.model.structures[0].sill, 0.5, 1e-5);
  EXPECT_NEAR(fit.model.structures[0].range_major, 12, 1e-4);
  EXPECT_NEAR(fit.model.structures[1].sill, 0.8, 1e-5);
  EXPECT_NEAR(fit.model.structures[1].range_major, 30, 1e-4);
  // Exact data leave no misfit at the true model, so the remaining sum only shows how closely the
  // fit converged.
  EXPECT_LT(fit.weighted_sse, 1e-12);
  EXPECT_NEAR(WeightedSse(ev, fit.model), fit.weighted_sse, 1e-15);
  // Held: the nugget and the first range keep the start's values.
  FitFreedom held;
  held.nugget = false;
  held.range_major[0] = false;
  ASSERT_EQ(FitVariogram(ev, start, held, &fit, &reason), status::kSuccess) << reason;
  // Equality, because a held parameter must come back untouched by any arithmetic of the fit.
  EXPECT_EQ(fit.model.nugget, 0.1);
  EXPECT_EQ(fit.model.structures[0].range_major, 8);
  // With the nugget held at 0.1 instead of the true 0.2, no choice of the other parameters can
  // follow the curve exactly.
  EXPECT_GT(fit.weighted_sse, 0.0);
  // Minor and vertical ranges keep their ratios to the major one.
  const VariogramModel aniso = model("0.1; sph 1 10 5 2 30 0 0");
  ASSERT_EQ(FitVariogram(ev, aniso, FitFreedom{}, &fit, &reason), status::kSuccess) << reason;
  // The major range alone is fitted and the other two scale with it: 5/10 stays 0.5 and 2/10 stays
  // 0.2.
  EXPECT_NEAR(fit.model.structures[0].range_minor / fit.model.structures[0].range_major, 0.5, 1e-12);
  EXPECT_NEAR(fit.model.structures[0].range_vertical / fit.model.structures[0].range_major, 0.2, 1e-12);
  // Fewer lags with pairs than free parameters.
  ev.lags[0].resize(3);
  // Three lags are left for five free parameters: the nugget, two sills and two ranges.
  EXPECT_EQ(FitVariogram(ev, start, FitFreedom{}, &fit, &reason), status::kFitFailed);
}

TEST(KrigingTest, ClosedFormsOfSimpleAndOrdinaryKriging) {
  const VariogramModel m = model("0.1; exp 1 10 10 10 0 0 0");
  const PreparedModel pm(m);
  // Simple kriging from one sample: m + C(h)/C(0) (z - m), C(0) - C(h)^2/C(0).
  Samples one;
  one.add(0, 0, 0, 5.0);
  KrigingSettings sk = settings("0.1; exp 1 10 10 10 0 0 0", KrigingKind::kSimple);
  sk.mean = 2.0;
  Kriged r = krige(sk, one, {3, 4, 0});
  ASSERT_EQ(r.status, status::kSuccess);
  const double c = pm.covariance(3, 4, 0), c0 = pm.total_sill();
  // The node is 5 away, so the covariance is exp(-0.5), about 0.607, against a total sill of 1.1.
  // The estimate moves about 0.55 of the way from the mean 2 to the sample's 5, to about 3.65.
  EXPECT_NEAR(r.est[0], 2.0 + c / c0 * 3.0, 1e-12);
  EXPECT_NEAR(r.var[0], c0 - c * c / c0, 1e-12);
  // Ordinary kriging between two samples: the midpoint takes their mean.
  Samples two;
  two.add(0, 0, 0, 1.0);
  two.add(4, 0, 0, 3.0);
  r = krige(settings("0.1; exp 1 10 10 10 0 0 0", KrigingKind::kOrdinary), two, {2, 0, 0, 4, 0, 0});
  ASSERT_EQ(r.status, status::kSuccess);
  EXPECT_NEAR(r.est[0], 2.0, 1e-12);
  // sigma^2 = C0 - lambda.c + mu with lambda = 1/2 each.
  const double ch = pm.covariance(2, 0, 0), c4 = pm.covariance(4, 0, 0);
  // By symmetry both weights are 1/2, so either row of the system reads (C(0) + C(4))/2 + mu =
  // C(2). With this sign of mu the variance is C(0) - C(2) - mu.
  const double mu = -(c0 + c4) / 2 + ch;  // from (C lambda + mu 1 = c0)
  EXPECT_NEAR(r.var[0], c0 - ch + (-mu), 1e-12);
  EXPECT_DOUBLE_EQ(r.est[1], 3.0);  // at a sample: its value, no variance
  EXPECT_DOUBLE_EQ(r.var[1], 0.0);
  // Samples beyond each other's range: ordinary kriging far away gives their
  // mean with variance C0 (1 + 1/n).
  Samples apart;
  // The values 0, 1, 4 and 9 have a mean of 3.5. The samples are 100 apart with a range of 10, so
  // neither they nor the node are correlated and all the weights are 1/4.
  for (int i = 0; i < 4; ++i) apart.add(100.0 * i, 0, 0, i * i);
  r = krige(settings("0.5; sph 1 10 10 10 0 0 0", KrigingKind::kOrdinary), apart, {50, 500, 0});
  ASSERT_EQ(r.status, status::kSuccess);
  EXPECT_NEAR(r.est[0], 3.5, 1e-12);
  EXPECT_NEAR(r.var[0], 1.5 * 1.25, 1e-12);
  // Universal kriging reproduces a linear field exactly.
  Samples plane = random_samples(30, 4);
  for (int i = 0; i < plane.size(); ++i) plane.v[i] = 1 + 2 * plane.x[i] - 3 * plane.y[i] + 0.5 * plane.z[i];
  for (int nmax : {0, 10}) {
    r = krige(settings("0.1; gau 1 0.3 0.3 0.3 0 0 0", KrigingKind::kUniversal, nmax), plane, {0.3, 0.6, 0.2, 1.5, -1, 2});
    ASSERT_EQ(r.status, status::kSuccess) << r.failure.reason;
    EXPECT_NEAR(r.est[0], 1 + 0.6 - 1.8 + 0.1, 1e-9);
    // This node lies outside the unit cube of the samples, where the plane has to be extrapolated,
    // so the tolerance is wider.
    EXPECT_NEAR(r.est[1], 1 + 3 + 3 + 1, 1e-8);
  }
}

TEST(KrigingTest, RefusalsNameTheReason) {
  Samples s = random_samples(20, 2);
  // Two samples at one place, global neighbourhood: both named.
  Samples twins = s;
  twins.add(s.x[6], s.y[6], s.z[6], 9.0);
  Kriged r = krige(settings("0.1; sph 1 1 1 1 0 0 0", KrigingKind::kOrdinary), twins, {0.5, 0.5, 0.5});
  EXPECT_EQ(r.status, status::kCoincidentSamples);
  // The indices in the failure count from 0, while the text counts from 1: 6 and 20 here are
  // samples 7 and 21 there.
  EXPECT_EQ(r.failure.sample_a, 6);
  EXPECT_EQ(r.failure.sample_b, 20);
  EXPECT_NE(r.failure.reason.find("Samples 7 and 21"), std::string::npos) << r.failure.reason;
  // Gaussian without a nugget over close samples: say so, suggest a nugget.
  Samples dense;
  // Samples 0.01 apart under a Gaussian range of 5 have nearly equal covariances, so the rows of
  // the matrix can hardly be told apart numerically.
  for (int i = 0; i < 40; ++i) dense.add(0.01 * i, 0.005 * (i % 3), 0, std::sin(0.1 * i));
  r = krige(settings("0; gau 1 5 5 5 0 0 0", KrigingKind::kOrdinary), dense, {0.1, 0, 0});
  EXPECT_EQ(r.status, status::kGaussianSingular);
  EXPECT_NE(r.failure.reason.find("nugget"), std::string::npos) << r.failure.reason;
  // The same with a small nugget solves.
  EXPECT_EQ(krige(settings("0.001; gau 1 5 5 5 0 0 0", KrigingKind::kOrdinary), dense, {0.1, 0, 0}).status,
            status::kSuccess);
  // Too few samples for the drift, or all in a tilted plane.
  Samples three;
  // Three samples cannot determine the four drift coefficients, a constant and three slopes.
  for (int i = 0; i < 3; ++i) three.add(i, i * i, 1.0 * i, i);
  r = krige(settings("0.1; sph 1 1 1 1 0 0 0", KrigingKind::kUniversal), three, {0, 0, 0});
  EXPECT_EQ(r.status, status::kTooFewForDrift);
  EXPECT_NE(r.failure.reason.find("needs at least"), std::string::npos) << r.failure.reason;
  Samples tilted;
  // Twelve samples would be enough in number, but z is always x + y, so one column of the drift is
  // the sum of two others and the slopes have no unique solution.
  for (int i = 0; i < 12; ++i) tilted.add(i % 4, i / 4, (i % 4) + (i / 4), i);
  r = krige(settings("0.1; sph 1 10 10 10 0 0 0", KrigingKind::kUniversal), tilted, {0, 0, 0});
  EXPECT_EQ(r.status, status::kTooFewForDrift);
  EXPECT_NE(r.failure.reason.find("one plane"), std::string::npos) << r.failure.reason;
  // A moving neighbourhood of universal kriging needs 5 samples a node.
  KrigingSettings few = settings("0.1; sph 1 1 1 1 0 0 0", KrigingKind::kUniversal, 10);
  // Overrides the 5 that settings chose for universal kriging, to show that the preparation itself
  // checks the number.
  few.neighbourhood.min_samples = 3;
  EXPECT_EQ(krige(few, s, {0, 0, 0}).status, status::kTooFewForDrift);
  // A model that is not valid, a NaN sample.
  KrigingSettings bad = settings("0.1; sph 1 1 1 1 0 0 0", KrigingKind::kOrdinary);
  // Spoiled after parsing, since the parser would already refuse it. The preparation must validate
  // a model that was put together in code.
  bad.model.structures[0].range_minor = 0;
  r = krige(bad, s, {0, 0, 0});
  EXPECT_EQ(r.status, status::kBadModel);
  EXPECT_NE(r.failure.reason.find("minor axis"), std::string::npos) << r.failure.reason;
  Samples nan = s;
  // An infinite coordinate counts as a bad sample just as a bad value does, and the failure gives
  // its index from 0.
  nan.z[4] = std::numeric_limits<double>::infinity();
  r = krige(settings("0.1; sph 1 1 1 1 0 0 0", KrigingKind::kOrdinary), nan, {0, 0, 0});
  EXPECT_EQ(r.status, status::kNonFiniteSample);
  EXPECT_EQ(r.failure.sample_a, 4);
}

TEST(KrigingTest, MovingNeighbourhoodsSearchTheEllipsoid) {
  const Samples s = random_samples(400, 5);
  // With every sample in the neighbourhood, a moving one is the global one.
  const std::vector<double> xyz = {0.2, 0.3, 0.4, 0.9, 0.1, 0.5, 1.5, 1.5, 1.5};
  for (KrigingKind kind : {KrigingKind::kSimple, KrigingKind::kOrdinary, KrigingKind::kUniversal}) {
    KrigingSettings g = settings("0.05; sph 1 0.5 0.3 0.2 30 10 0", kind);
    g.mean = 0.5;
    KrigingSettings m = g;
    m.neighbourhood.global = false;
    // Allows all 400 samples, so the moving search must lead to the same system as the global one.
    // The results are only compared within 1e-8, because the two may solve that system in
    // different ways.
    m.neighbourhood.max_samples = 400;
    const Kriged a = krige(g, s, xyz), b = krige(m, s, xyz);
    ASSERT_EQ(a.status, status::kSuccess);
    ASSERT_EQ(b.status, status::kSuccess);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(a.est[i], b.est[i], 1e-8);
      EXPECT_NEAR(a.var[i], b.var[i], 1e-8);
    }
  }
  // A radius that holds fewer than the least: the empty value (-1).
  KrigingSettings r = settings("0.05; sph 1 0.5 0.5 0.5 0 0 0", KrigingKind::kOrdinary, 16);
  // The second node, at (3, 3, 3), is more than 3 away from every sample, far beyond this radius.
  r.neighbourhood.radius = 0.2;
  r.neighbourhood.min_samples = 4;
  const Kriged far = krige(r, s, {0.5, 0.5, 0.5, 3, 3, 3});
  ASSERT_EQ(far.status, status::kSuccess);
  EXPECT_NE(far.est[0], -1.0);
  // A node without enough samples is not an error: the run succeeds, and both its estimate and its
  // variance take the empty value.
  EXPECT_EQ(far.est[1], -1.0);
  EXPECT_EQ(far.var[1], -1.0);
  // Octants: eight samples crowd the octant (+, +, +) of the node, one lies in
  // (-, -, -). At most two an octant takes the two nearest of the crowd and
  // the lone one: the estimate is that of a system of those three.
  Samples oct;
  // All three coordinates grow with i, so samples 0 and 1 are the nearest of the crowd.
  for (int i = 0; i < 8; ++i) oct.add(0.1 + 0.01 * i, 0.1 + 0.02 * i, 0.1 + 0.015 * i, i);
  oct.add(-0.5, -0.5, -0.5, 100);
  KrigingSettings o = settings("0.05; sph 1 2 2 2 0 0 0", KrigingKind::kOrdinary, 8);
  o.neighbourhood.max_per_octant = 2;
  Samples three;
  // The expected choice made by hand: the two nearest of the crowd and the lone sample at index 8.
  // Kriging these three globally must give the same answer, although the limit of 8 samples would
  // have allowed more.
  for (int i : {0, 1, 8}) three.add(oct.x[i], oct.y[i], oct.z[i], oct.v[i]);
  const Kriged by_octant = krige(o, oct, {0, 0, 0});
  const Kriged by_hand = krige(settings("0.05; sph 1 2 2 2 0 0 0", KrigingKind::kOrdinary), three, {0, 0, 0});
  ASSERT_EQ(by_octant.status, status::kSuccess);
  EXPECT_NEAR(by_octant.est[0], by_hand.est[0], 1e-12);
  EXPECT_NEAR(by_octant.var[0], by_hand.var[0], 1e-12);
  // An anisotropic ellipsoid prefers samples along its major axis: east.
  Samples cross;
  cross.add(0.3, 0, 0, 1.0);   // east, 0.3
  cross.add(0, 0.1, 0, 50.0);  // north, 0.1 (0.5 in the ellipsoid's metric)
  cross.add(-0.35, 0, 0, 1.0);
  // The ranges are 1 along the east and 0.2 along the north, so the northern sample counts as
  // 0.1/0.2 = 0.5 away. The two nearest are then those at 0.3 and 0.35, both worth 1. Plain
  // distance would have let the 50 in.
  KrigingSettings e = settings("0; sph 1 1 0.2 0.2 90 0 0", KrigingKind::kOrdinary, 2);
  const Kriged east = krige(e, cross, {0, 0, 0});
  ASSERT_EQ(east.status, status::kSuccess);
  EXPECT_NEAR(east.est[0], 1.0, 1e-12);
}

TEST(KrigingTest, AnswersDoNotDependOnTheThreads) {
  const Samples s = random_samples(1200, 6);
  std::vector<double> xyz;
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 1500; ++i) xyz.insert(xyz.end(), {u(rng), u(rng), u(rng)});
  for (int nmax : {0, 24}) {
    KrigingSettings k = settings("0.05; sph 0.6 0.3 0.2 0.1 20 0 0; exp 0.4 0.5 0.5 0.5 0 0 0",
                                 KrigingKind::kOrdinary, nmax);
    if (nmax) k.neighbourhood.max_per_octant = 4;
    const Kriged one = krige(k, s, xyz, 1), many = krige(k, s, xyz, 5);
    ASSERT_EQ(one.status, status::kSuccess);
    ASSERT_EQ(many.status, status::kSuccess);
    // The vectors are compared for equality, so the way nodes are shared among threads must not
    // change even the last bit.
    EXPECT_EQ(one.est, many.est) << nmax;
    EXPECT_EQ(one.var, many.var) << nmax;
  }
}

TEST(KrigingTest, LeaveOneOutIsKrigingWithoutTheSample) {
  const Samples s = random_samples(60, 12);
  for (KrigingKind kind : {KrigingKind::kSimple, KrigingKind::kOrdinary, KrigingKind::kUniversal})
    for (int nmax : {0, 12}) {
      KrigingSettings k = settings("0.05; exp 1 0.3 0.2 0.3 40 0 0", kind, nmax);
      // Matters for simple kriging only, and goes unchanged into the runs without the sample, so
      // both sides use the same known mean.
      k.mean = 0.3;
      KrigingSystemPtr sys;
      KrigingFailure failure;
      ASSERT_EQ(PrepareKriging(k, s.view(), 3, nullptr, &sys, &failure), status::kSuccess);
      LeaveOneOut loo;
      ASSERT_EQ(KrigingLeaveOneOut(*sys, 3, nullptr, nullptr, &loo, &failure), status::kSuccess);
      EXPECT_EQ(loo.from_factorisation, nmax == 0 ? 60 : 0);
      // The first, a middle and the last sample, so that an index shifted at either end would
      // show.
      for (int leave : {0, 17, 59}) {
        Samples others;
        for (int i = 0; i < s.size(); ++i)
          if (i != leave) others.add(s.x[i], s.y[i], s.z[i], s.v[i]);
        // The slow but direct way: a fresh system without the sample, kriged at the place it was
        // taken from.
        const Kriged r = krige(k, others, {s.x[leave], s.y[leave], s.z[leave]});
        ASSERT_EQ(r.status, status::kSuccess);
        EXPECT_NEAR(loo.predicted[leave], r.est[0], 1e-9) << leave;
        EXPECT_NEAR(loo.variance[leave], r.var[0], 1e-9) << leave;
      }
      const CrossValidationSummary sum = SummariseLeaveOneOut(loo, 5);
      EXPECT_EQ(sum.predicted, 60);
      ASSERT_EQ(sum.worst.size(), 5u);
      double rms = 0.0;
      for (int i = 0; i < 60; ++i) rms += std::pow(loo.observed[i] - loo.predicted[i], 2);
      EXPECT_NEAR(sum.rms_error, std::sqrt(rms / 60), 1e-12);
      // The worst list runs from the largest absolute residual downwards.
      EXPECT_GE(std::fabs(loo.observed[sum.worst[0]] - loo.predicted[sum.worst[0]]),
                std::fabs(loo.observed[sum.worst[4]] - loo.predicted[sum.worst[4]]));
      EXPECT_GT(sum.mean_standardised_squared_error, 0.0);
    }
}

// In the gridding engine ---------------------------------------------------------------

struct EngineRun {
  interp_test::Points pts;
  std::vector<double> variances;
  KrigingFailure failure;
  interp_test::Job job;
  KrigingSettings k;
  EngineRun(const interp_test::Points& p, int method, const KrigingSettings& s) : job(p, method), k(s) {
    job.job.kriging = &k;
    job.job.kriging_failure = &failure;
  }
  // Call it after lattice(), because the variance array takes its size from the results. It is
  // filled with -5, which no variance can be, so a node the engine skipped would stand out.
  int run() {
    variances.assign(job.results.size(), -5.0);
    job.job.variances = variances.data();
    return job.run();
  }
};

TEST(KrigingEngineTest, GridsEstimatesAndVariancesWithTheEngineOptions) {
  const interp_test::Points p = interp_test::random_points(
      500, 21, [](double x, double y, double z) { return std::sin(5 * x) + y - z * z; });
  KrigingSettings k = settings("0.02; sph 1 0.4 0.3 0.2 30 0 0", KrigingKind::kOrdinary, 20);
  EngineRun a(p, kOrdinaryKriging, k);
  a.job.lattice(13, 11, 7);
  a.job.job.thread_count = 1;
  ASSERT_EQ(a.run(), gridding_status::kSuccess);
  // The lattice's nodes kriged directly.
  std::vector<double> xyz;
  for (int c = 0; c < 7; ++c)
    for (int b = 0; b < 11; ++b)
      for (int i = 0; i < 13; ++i) xyz.insert(xyz.end(), {i / 12.0, b / 10.0, c / 6.0});
  Samples s;
  for (int i = 0; i < p.size(); ++i) s.add(p.x[i], p.y[i], p.z[i], p.v[i]);
  // Kriges the nodes of the same 13 x 11 x 7 lattice without the engine, listed with x running
  // fastest and z slowest, as the engine stores its results.
  const Kriged direct = krige(k, s, xyz);
  ASSERT_EQ(direct.status, status::kSuccess);
  for (std::size_t n = 0; n < direct.est.size(); ++n) {
    EXPECT_NEAR(a.job.results[n], direct.est[n], 1e-12);
    EXPECT_NEAR(a.variances[n], direct.var[n], 1e-12);
  }
  // Threads, and axis scaling (the model keeps the points' own units).
  EngineRun b(p, kOrdinaryKriging, k);
  b.job.lattice(13, 11, 7);
  b.job.job.thread_count = 4;
  b.job.job.axis_scaling = 2;
  // Stretching x by 3 and shrinking z to a quarter would change every distance the model sees. The
  // results must still agree, as the model is applied in the points' own units.
  b.job.job.axis_factor[0] = 3.0, b.job.job.axis_factor[2] = 0.25;
  ASSERT_EQ(b.run(), gridding_status::kSuccess);
  for (std::size_t n = 0; n < direct.est.size(); ++n) {
    EXPECT_NEAR(b.job.results[n], a.job.results[n], 1e-12);
    EXPECT_NEAR(b.variances[n], a.variances[n], 1e-12);
  }
  EngineRun c(p, kOrdinaryKriging, k);
  c.job.lattice(13, 11, 7);
  c.job.job.thread_count = 3;
  ASSERT_EQ(c.run(), gridding_status::kSuccess);
  // Without scaling, three threads must give exactly the numbers of one.
  EXPECT_EQ(c.job.results, a.job.results);
  EXPECT_EQ(c.variances, a.variances);
  // Limits clamp the estimate, not its variance.
  EngineRun d(p, kOrdinaryKriging, k);
  d.job.lattice(13, 11, 7);
  d.job.job.clamp_low = 1;
  d.job.job.low_limit = 0.5;
  ASSERT_EQ(d.run(), gridding_status::kSuccess);
  for (std::size_t n = 0; n < direct.est.size(); ++n) {
    // The expected value is the unlimited estimate raised to 0.5 where it lies below, while the
    // variance stays that of the unlimited run.
    EXPECT_DOUBLE_EQ(d.job.results[n], std::max(0.5, a.job.results[n]));
    EXPECT_DOUBLE_EQ(d.variances[n], a.variances[n]);
  }
}

TEST(KrigingEngineTest, KrigesEachZoneFromItsOwnSamples) {
  // The first three of the six columns form zone 1 and the others zone 2, which gives each zone
  // two of the four samples.
  interp_test::ZoneGrid zg(6, 5, 4, [](unsigned c, unsigned, unsigned) { return c < 3 ? 1 : 2; });
  interp_test::Points p;
  p.add(0.1, 0.5, 0.5, 1.0);
  p.add(0.2, 0.2, 0.2, 2.0);
  p.add(0.9, 0.5, 0.5, 10.0);
  p.add(0.8, 0.8, 0.1, 20.0);
  EngineRun r(p, kOrdinaryKriging, settings("0; sph 1 0.1 0.1 0.1 0 0 0", KrigingKind::kOrdinary));
  r.job.lattice(6, 5, 4);
  r.job.job.zoned = 1;
  r.job.job.zone_field = zg.field;
  ASSERT_EQ(r.run(), gridding_status::kSuccess);
  // Far from both samples of its zone (beyond the range), a node takes the
  // mean of its zone's samples.
  EXPECT_NEAR(r.job.results[(2 * 5 + 2) * 6 + 0 + 2], 1.5, 1e-12);  // x = 0.4: zone 1
  EXPECT_NEAR(r.job.results[(2 * 5 + 2) * 6 + 3], 15.0, 1e-12);      // x = 0.6: zone 2
}

TEST(KrigingEngineTest, NamesCoincidentSamplesAndStops) {
  interp_test::Points p = interp_test::random_points(50, 4, [](double x, double, double) { return x; });
  p.add(p.x[3], p.y[3], p.z[3], 7.0);
  EngineRun r(p, kOrdinaryKriging, settings("0.1; sph 1 0.5 0.5 0.5 0 0 0", KrigingKind::kOrdinary));
  r.job.lattice(5, 5, 5);
  EXPECT_EQ(r.run(), status::kCoincidentSamples);
  // The copy of sample 3 was appended after 50 points, so it has index 50.
  EXPECT_EQ(r.failure.sample_a, 3);
  EXPECT_EQ(r.failure.sample_b, 50);
  // Culling moves samples: they are named in the caller's numbering still.
  interp_test::Points q;
  q.add(5, 5, 5, 1);  // outside the box: culled
  for (int i = 0; i < 20; ++i) q.add(0.05 * i, 0.5, 0.5, i);
  // Repeats the place of the point with i = 5, which has index 6 because the culled point comes
  // first. After culling the pair would be 5 and 20, but the failure must name 6 and 21.
  q.add(0.25, 0.5, 0.5, 3);
  EngineRun culled(q, kOrdinaryKriging, settings("0.1; sph 1 0.5 0.5 0.5 0 0 0", KrigingKind::kOrdinary));
  culled.job.lattice(5, 5, 5);
  culled.job.job.cull_to_box = 1;
  EXPECT_EQ(culled.run(), status::kCoincidentSamples);
  EXPECT_EQ(culled.failure.sample_a, 6);
  EXPECT_EQ(culled.failure.sample_b, 21);
  // STOP: the abort flag at the first progress call ends the run.
  static int calls;
  // The counter is static so that a lambda without captures can reach it, and is set here so that
  // a repeated run starts from 0.
  calls = 0;
  g_abortRequested = 0;
  const interp_test::Points many = interp_test::random_points(300, 4, [](double x, double, double) { return x; });
  EngineRun s(many, kOrdinaryKriging, settings("0.1; sph 1 0.5 0.5 0.5 0 0 0", KrigingKind::kOrdinary, 16));
  s.job.lattice(40, 40, 10);
  s.job.job.thread_count = 3;
  s.job.job.report_progress = 1;
  s.job.job.progress_interval = 1.0f;
  s.job.job.progress = [] {
    if (++calls == 1) g_abortRequested = 1;
  };
  EXPECT_EQ(s.run(), gridding_status::kAborted);
  // A single call shows that the engine reports no further progress once the flag is raised, even
  // with three threads at work.
  EXPECT_EQ(calls, 1);
  // The flag is global, so it is cleared again to keep it from stopping later runs in the same
  // process.
  g_abortRequested = 0;
}

TEST(KrigingEngineTest, CrossValidatesWithVariances) {
  const interp_test::Points p = interp_test::random_points(
      80, 23, [](double x, double y, double z) { return std::cos(3 * x) + y * z; });
  for (int nmax : {0, 12}) {
    KrigingSettings k = settings("0.02; exp 1 0.3 0.3 0.3 0 0 0", KrigingKind::kOrdinary, nmax);
    interp_test::Job j(p, kOrdinaryKriging);
    j.lattice(3, 3, 3);
    j.job.kriging = &k;
    // The job goes straight to VMcross_validate and not through Job::run, so its point count and
    // arrays are set by hand here.
    j.job.point_count = j.pts.size();
    j.job.point_x = j.pts.x.data(), j.job.point_y = j.pts.y.data(), j.job.point_z = j.pts.z.data();
    j.job.point_value = j.pts.v.data();
    std::vector<double> predicted(80), observed(80), variance(80);
    // The braces zero every field first, so whatever is not set below is 0 or null.
    CrossValidation cv{};
    cv.predicted = predicted.data(), cv.observed = observed.data(), cv.variance = variance.data();
    ASSERT_EQ(VMcross_validate(&j.job, &cv), gridding_status::kSuccess);
    EXPECT_EQ(cv.from_factorisation, nmax == 0 ? 80 : 0);
    Samples s;
    for (int i = 0; i < p.size(); ++i) s.add(p.x[i], p.y[i], p.z[i], p.v[i]);
    KrigingSystemPtr sys;
    // The reference comes from the kriging functions directly, with the same settings and samples.
    // The engine's cross-validation has to return those numbers in the caller's order.
    ASSERT_EQ(PrepareKriging(k, s.view(), 1, nullptr, &sys, nullptr), status::kSuccess);
    LeaveOneOut loo;
    ASSERT_EQ(KrigingLeaveOneOut(*sys, 1, nullptr, nullptr, &loo, nullptr), status::kSuccess);
    for (int i = 0; i < 80; ++i) {
      EXPECT_NEAR(predicted[i], loo.predicted[i], 1e-12);
      EXPECT_NEAR(variance[i], loo.variance[i], 1e-12);
      EXPECT_EQ(observed[i], p.v[i]);
    }
  }
}

}  // namespace kriging_test
