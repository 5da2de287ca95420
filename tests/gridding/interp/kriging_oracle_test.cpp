// Variograms, kriging and its cross-validation against R's gstat: the
// experimental variogram (`variogram`), the weighted least-squares fit
// (`fit.variogram`, fit.method 7), the estimates and variances (`krige`)
// and the leave-one-out residuals (`krige.cv`, nfold = n).
//
// How our settings map onto gstat's:
// - a model "NUGGET; TYPE SILL MAJOR MINOR VERTICAL AZIMUTH DIP RAKE" is
//   vgm(SILL, "Sph"|"Exp"|"Gau", MAJOR, nugget = NUGGET,
//       anis = c(AZIMUTH, DIP, RAKE, MINOR / MAJOR, VERTICAL / MAJOR)),
//   nested structures through add.to; a pure nugget is vgm(NUGGET, "Nug", 0);
// - simple kriging with mean m is krige(v ~ 1, beta = m), ordinary kriging
//   krige(v ~ 1), universal kriging krige(v ~ x + y + z);
// - a moving neighbourhood of N samples with an isotropic model is nmax = N;
// - a lag width w and L lags are width = w, cutoff = w L;
// - a direction of azimuth a and tolerance t on samples in a horizontal
//   plane is alpha = a, tol.hor = t. In 3-D gstat tests the horizontal angle
//   (alpha +- tol.hor) and the vertical one (beta +- tol.ver) apart, where
//   our direction is a cone of half-angle t about (azimuth, dip): the two
//   agree on flat samples, which is where they are compared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gridding/interp/kriging.h"
#include "gridding/interp/variogram.h"

namespace kriging_oracle {

using namespace geostat;

// Seventeen significant digits identify a double uniquely, so R reads back the very number used on
// our side. The longest such text, with sign, point and exponent, is 24 characters and fits the
// buffer.
std::string fmt(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// Four parallel arrays of one length. The view only borrows their pointers, so it is valid while
// this object lives and its vectors are not resized.
struct Samples {
  std::vector<double> x, y, z, v;
  int size() const { return static_cast<int>(x.size()); }
  SampleView view() const {
    SampleView s;
    s.count = size(), s.x = x.data(), s.y = y.data(), s.z = z.data(), s.v = v.data();
    return s;
  }
};

// The same seed gives the same samples on each call. Flat samples skip the draw for z, which
// shifts the later draws, so they are not the 3-D samples with z set to 0. The trend alters only
// the values, never the places: it adds up to 1 along x and up to 1 along z.
Samples make_samples(int n, unsigned seed, bool flat, bool trend = true) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.3);
  Samples s;
  for (int i = 0; i < n; ++i) {
    const double x = 100 * u(rng), y = 80 * u(rng), z = flat ? 0.0 : 20 * u(rng);
    s.x.push_back(x), s.y.push_back(y), s.z.push_back(z);
    s.v.push_back(std::sin(x / 15) + std::cos(y / 20) + (trend ? 0.05 * z + 0.01 * x : 0.0) + noise(rng));
  }
  return s;
}

// gstat's model for ours.
std::string gstat_model(const VariogramModel& m) {
  // Indexed by the number of the StructureType, so the order here has to follow that enumeration.
  static const char* names[3] = {"Sph", "Exp", "Gau"};
  if (m.count == 0) return "m <- vgm(" + fmt(m.nugget) + ", \"Nug\", 0)\n";
  std::string r;
  for (int i = 0; i < m.count; ++i) {
    const VariogramStructure& s = m.structures[i];
    // gstat takes angles in [0, 360).
    auto angle = [](double a) { return fmt(std::fmod(std::fmod(a, 360.0) + 360.0, 360.0)); };
    // The angle helper needs both calls of fmod: -30 stays -30 after the first, becomes 330 with
    // the addition, and the second leaves it. An angle of 0 becomes 360 with the addition, and the
    // second call takes it back to 0.
    r += "m <- vgm(" + fmt(s.sill) + ", \"" + names[static_cast<int>(s.type)] + "\", " + fmt(s.range_major) +
         ", anis = c(" + angle(s.azimuth) + ", " + angle(s.dip) + ", " + angle(s.rake) + ", " +
         fmt(s.range_minor / s.range_major) + ", " + fmt(s.range_vertical / s.range_major) + ")";
    // The nugget belongs to the whole model, so only the first structure carries it. Each later
    // line passes m back through add.to, which keeps gstat's rows in the order of our structures,
    // after the nugget's row.
    if (i == 0 && m.nugget > 0) r += ", nugget = " + fmt(m.nugget);
    if (i > 0) r += ", add.to = m";
    r += ")\n";
  }
  return r;
}

// Gives each test a directory of its own. A test writes samples.csv first, then hands run_r a
// program that finds those samples in the data frame d; the script and R's error output land in
// the same directory.
class GstatTest : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable array
  // and not a pointer to a literal.
  void SetUp() override {
    char pattern[] = "/tmp/kriging_oracle_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Runs after a failed assertion too, since ASSERT only leaves the test body, so the tables and
  // scripts do not pile up.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // The header supplies the column names that the R formulas use. A second call with the same name
  // overwrites the table, so each case must write its samples before it calls run_r.
  void write_table(const std::string& name, const Samples& s) const {
    std::ofstream f(path(name));
    f << "x,y,z,v\n";
    for (int i = 0; i < s.size(); ++i) f << fmt(s.x[i]) << "," << fmt(s.y[i]) << "," << fmt(s.z[i]) << "," << fmt(s.v[i]) << "\n";
  }
  // Runs the R program; its standard output's numbers, one a line.
  std::vector<double> run_r(const std::string& program) const {
    {
      // The inner block ends the stream's life, which flushes and closes the script before Rscript
      // opens it.
      std::ofstream f(path("run.R"));
      f << "suppressPackageStartupMessages({library(sp); library(gstat)})\n"
        << "options(digits = 17)\n"
        << "d <- read.csv('" << path("samples.csv") << "')\n"
        << program;
    }
    // Error output goes to a file, so warnings cannot mix with the numbers read from the pipe. The
    // text is fetched from there when the run fails.
    const std::string cmd = "Rscript '" + path("run.R") + "' 2>" + path("r.err");
    FILE* p = popen(cmd.c_str(), "r");
    std::vector<double> out;
    if (!p) return out;
    // The program may print nothing but numbers: strtod turns any other line into 0. The callers
    // check how many numbers came back, which reveals extra or missing lines.
    char line[256];
    while (std::fgets(line, sizeof line, p)) out.push_back(std::strtod(line, nullptr));
    // ADD_FAILURE records the failure without leaving the function. The empty result then trips
    // the caller's check on the size, so no half-written output is compared.
    if (pclose(p) != 0) {
      std::ifstream e(path("r.err"));
      std::stringstream ss;
      ss << e.rdbuf();
      ADD_FAILURE() << "Rscript failed: " << ss.str();
      return {};
    }
    return out;
  }
  std::string dir_;
};

struct KrigeCase {
  const char* name;
  const char* model;
  KrigingKind kind;
  int nmax;  // 0: global
  bool flat;
};

// The cases with a limited neighbourhood all have equal ranges on the three axes. Our search
// measures distance in the model's ellipsoid, while nmax counts the nearest samples by plain
// distance, so the two choose the same samples only for isotropic models.
const KrigeCase kCases[] = {
    {"spherical with nugget, ordinary, global", "0.1; sph 1 40 40 40 0 0 0", KrigingKind::kOrdinary, 0, false},
    {"exponential, 3-D anisotropy, ordinary, global", "0.05; exp 0.8 30 15 8 30 20 10", KrigingKind::kOrdinary, 0,
     false},
    {"Gaussian with nugget, simple, global", "0.02; gau 1 25 25 25 0 0 0", KrigingKind::kSimple, 0, false},
    {"nested of one anisotropy, universal, global", "0.05; sph 0.5 20 10 5 45 0 0; exp 0.7 60 30 15 45 0 0",
     KrigingKind::kUniversal, 0, false},
    {"nested of two anisotropies, ordinary, global", "0.1; sph 0.6 30 30 10 0 0 0; exp 0.4 50 20 20 60 -15 30",
     KrigingKind::kOrdinary, 0, false},
    {"Gaussian turned, 3-D anisotropy, universal, global", "0.03; gau 0.9 35 20 10 120 -30 45",
     KrigingKind::kUniversal, 0, false},
    {"pure nugget, ordinary, global", "0.7", KrigingKind::kOrdinary, 0, false},
    {"spherical, ordinary, 12 nearest", "0.1; sph 1 40 40 40 0 0 0", KrigingKind::kOrdinary, 12, false},
    {"exponential, simple, 10 nearest", "0.05; exp 1.2 25 25 25 0 0 0", KrigingKind::kSimple, 10, false},
    {"nested, universal, 16 nearest", "0.02; sph 0.4 15 15 15 0 0 0; gau 0.6 40 40 40 0 0 0",
     KrigingKind::kUniversal, 16, false},
    {"exponential, ordinary, 8 nearest, flat samples", "0.1; exp 1 20 20 20 0 0 0", KrigingKind::kOrdinary, 8,
     true},
};

// Builds the last part of an R program. It expects m from gstat_model and, for "krige", the nodes
// in nd. Both variants print every estimate first and then every variance, so with n results the
// variance of item i is number n + i.
std::string krige_call(const KrigeCase& c, double mean, const std::string& what) {
  std::string formula = c.kind == KrigingKind::kUniversal ? "v ~ x + y + z" : "v ~ 1";
  // Flat samples are located by x and y alone. Their z is 0 throughout, and a drift term in it
  // would be a column of zeros that makes the system singular.
  std::string loc = c.flat ? "~x + y" : "~x + y + z";
  if (c.kind == KrigingKind::kUniversal && c.flat) formula = "v ~ x + y";
  std::string extra;
  if (c.nmax > 0) extra += ", nmax = " + std::to_string(c.nmax);
  if (c.kind == KrigingKind::kSimple) extra += ", beta = " + fmt(mean);
  if (what == "krige")
    return "r <- krige(" + formula + ", " + loc + ", d, newdata = nd, model = m" + extra +
           ", debug.level = 0)\ncat(sprintf('%.17g\\n', c(r$var1.pred, r$var1.var)), sep = '')\n";
  // As many folds as samples means that each fold leaves out exactly one.
  return "r <- krige.cv(" + formula + ", " + loc + ", d, model = m, nfold = nrow(d)" + extra +
         ", verbose = FALSE, debug.level = 0)\ncat(sprintf('%.17g\\n', c(r$var1.pred, r$var1.var)), sep = '')\n";
}

TEST_F(GstatTest, KrigingEstimatesAndVariancesMatchKrige) {
  for (const KrigeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Samples s = make_samples(70, 7, c.flat);
    write_table("samples.csv", s);
    // Nodes: random, one at a sample's place, a few outside the samples' box.
    std::mt19937 rng(11);
    // Reaches a tenth of the box beyond each side: x runs from -10 to 110, y from -8 to 88 and z
    // from -2 to 22. The estimates are therefore compared in extrapolation as well.
    std::uniform_real_distribution<double> u(-0.1, 1.1);
    std::vector<double> xyz;
    for (int i = 0; i < 40; ++i) xyz.insert(xyz.end(), {100 * u(rng), 80 * u(rng), c.flat ? 0.0 : 20 * u(rng)});
    xyz.insert(xyz.end(), {s.x[5], s.y[5], s.z[5]});
    // The 40 random nodes and the one at a sample make 123 coordinates, hence 41 nodes.
    const int nodes = static_cast<int>(xyz.size() / 3);
    {
      std::ofstream f(path("nodes.csv"));
      f << "x,y,z\n";
      for (int i = 0; i < nodes; ++i) f << fmt(xyz[3 * i]) << "," << fmt(xyz[3 * i + 1]) << "," << fmt(xyz[3 * i + 2]) << "\n";
    }
    KrigingSettings settings;
    ASSERT_EQ(ParseModel(c.model, &settings.model, nullptr), status::kSuccess);
    settings.kind = c.kind;
    // Must equal the mean given to krige_call below, which hands it to gstat as beta for simple
    // kriging.
    settings.mean = 0.9;
    settings.neighbourhood.global = c.nmax == 0;
    settings.neighbourhood.max_samples = c.nmax;
    // Universal kriging estimates a constant and one slope per axis, 4 coefficients in space and 3
    // in the plane. The least number asked for is one more than that.
    settings.neighbourhood.min_samples = c.kind == KrigingKind::kUniversal ? (c.flat ? 4 : 5) : 1;
    KrigingSystemPtr system;
    KrigingFailure failure;
    ASSERT_EQ(PrepareKriging(settings, s.view(), 2, nullptr, &system, &failure), status::kSuccess) << failure.reason;
    std::vector<double> est(nodes), var(nodes);
    // NAN is the value for nodes that cannot be estimated. It fails every EXPECT_NEAR, so such a
    // node cannot pass unnoticed.
    ASSERT_EQ(KrigePoints(*system, nodes, xyz.data(), NAN, est.data(), var.data(), 2, nullptr, nullptr, &failure),
              status::kSuccess)
        << failure.reason;
    const std::vector<double> r =
        run_r(gstat_model(settings.model) + "nd <- read.csv('" + path("nodes.csv") + "')\n" + krige_call(c, 0.9, "krige"));
    ASSERT_EQ(static_cast<int>(r.size()), 2 * nodes);
    double lo = s.v[0], hi = s.v[0];
    for (double v : s.v) lo = std::min(lo, v), hi = std::max(hi, v);
    // Estimates are judged against the spread of the sample values and variances against the total
    // sill, so the tolerances follow the scale of each quantity.
    const double sill = settings.model.total_sill();
    for (int i = 0; i < nodes; ++i) {
      EXPECT_NEAR(est[i], r[i], 1e-9 * (hi - lo)) << "node " << i;
      EXPECT_NEAR(var[i], r[nodes + i], 1e-9 * sill) << "node " << i;
    }
    // The node at sample 6's place takes its value, with no variance.
    EXPECT_NEAR(est[nodes - 1], s.v[5], 1e-9 * (hi - lo));
    // Holds with a nugget as well, because the semivariance at distance 0 is 0 and the nugget only
    // appears away from it.
    EXPECT_NEAR(var[nodes - 1], 0.0, 1e-9 * sill);

    // Leave-one-out against krige.cv.
    LeaveOneOut loo;
    // Uses the system prepared above for the nodes, so the samples and the model are not set up
    // again.
    ASSERT_EQ(KrigingLeaveOneOut(*system, 2, nullptr, nullptr, &loo, &failure), status::kSuccess) << failure.reason;
    const std::vector<double> cv = run_r(gstat_model(settings.model) + krige_call(c, 0.9, "cv"));
    ASSERT_EQ(static_cast<int>(cv.size()), 2 * s.size());
    for (int i = 0; i < s.size(); ++i) {
      EXPECT_NEAR(loo.predicted[i], cv[i], 1e-9 * (hi - lo)) << "sample " << i;
      EXPECT_NEAR(loo.variance[i], cv[s.size() + i], 1e-9 * sill) << "sample " << i;
    }
    // With a global neighbourhood all 70 predictions are counted as coming from the factorisation.
    // With a moving one none are.
    EXPECT_EQ(c.nmax == 0 ? s.size() : 0, loo.from_factorisation);
  }
}

TEST_F(GstatTest, ExperimentalVariogramMatchesVariogram) {
  // An empty list of directions asks for the omnidirectional variogram, which still yields one row
  // of lags, at index 0.
  struct Case {
    const char* name;
    bool flat;
    double width;
    int lags;
    std::vector<VariogramDirection> dirs;
  };
  const Case cases[] = {
      {"omnidirectional, 3-D", false, 7.5, 10, {}},
      {"omnidirectional, flat", true, 5.0, 14, {}},
      {"three directions, flat", true, 8.0, 8, {{0, 0, 22.5, 0}, {45, 0, 22.5, 0}, {120, 0, 30, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Samples s = make_samples(150, 3, c.flat);
    write_table("samples.csv", s);
    ExperimentalSettings es;
    es.lag_width = c.width;
    es.lag_count = c.lags;
    es.direction_count = static_cast<int>(c.dirs.size());
    for (std::size_t k = 0; k < c.dirs.size(); ++k) es.directions[k] = c.dirs[k];
    ExperimentalVariogram ev;
    ASSERT_EQ(ComputeExperimentalVariogram(s.view(), es, &ev, nullptr, 3), status::kSuccess);
    const std::string loc = c.flat ? "~x + y" : "~x + y + z";
    std::string call = "v <- variogram(v ~ 1, " + loc + ", d, width = " + fmt(c.width) + ", cutoff = " +
                       fmt(c.width * c.lags);
    // The comparison after the directional branch reads only one row of lags, so this number is
    // asserted to be 1 there.
    const int dirs = std::max<int>(1, static_cast<int>(c.dirs.size()));
    if (!c.dirs.empty()) {
      call += ", alpha = c(";
      for (std::size_t k = 0; k < c.dirs.size(); ++k) call += (k ? ", " : "") + fmt(c.dirs[k].azimuth);
      call += "), tol.hor = " + fmt(c.dirs[0].tolerance);
    }
    // The first number is the count of rows, and the columns follow one after another. With 8 rows
    // the pair counts are numbers 1 to 8, the distances 9 to 16 and the semivariances 17 to 24,
    // counting from 0.
    call += ")\ncat(sprintf('%.17g\\n', c(nrow(v), v$np, v$dist, v$gamma, v$dir.hor)), sep = '')\n";
    if (c.dirs.size() == 3) {
      // gstat takes one tolerance for every direction: one call per direction.
      std::vector<double> all;
      std::vector<double> counts, dist, gamma, dir;
      for (std::size_t k = 0; k < 3; ++k) {
        const std::string one = "v <- variogram(v ~ 1, " + loc + ", d, width = " + fmt(c.width) +
                                ", cutoff = " + fmt(c.width * c.lags) + ", alpha = " + fmt(c.dirs[k].azimuth) +
                                ", tol.hor = " + fmt(c.dirs[k].tolerance) +
                                ")\ncat(sprintf('%.17g\\n', c(nrow(v), v$np, v$dist, v$gamma)), sep = '')\n";
        const std::vector<double> r = run_r(one);
        ASSERT_FALSE(r.empty());
        const int rows = static_cast<int>(r[0]);
        // One row count and three columns; the omnidirectional call below prints a fourth, the
        // direction, and so expects 4 times the rows.
        ASSERT_EQ(static_cast<int>(r.size()), 1 + 3 * rows);
        std::int64_t ours = 0;
        // gstat returns no row for a lag without pairs while we keep an empty one, so only our
        // filled lags are counted.
        for (const Lag& l : ev.lags[k]) ours += l.pairs > 0 ? 1 : 0;
        EXPECT_EQ(ours, rows);
        for (int i = 0; i < rows; ++i) {
          // Rows are matched to lags by distance, since skipped lags would shift a plain index.
          // The mean distance of a lag lies inside that lag: with a width of 8, a mean of 19 gives
          // 2.375 and so lag 2.
          const int lag = static_cast<int>(r[1 + rows + i] / c.width);
          ASSERT_LT(lag, c.lags);
          const Lag& l = ev.lags[k][static_cast<std::size_t>(lag)];
          EXPECT_EQ(l.pairs, static_cast<std::int64_t>(r[1 + i]));
          EXPECT_NEAR(l.distance, r[1 + rows + i], 1e-12 * c.width * c.lags);
          EXPECT_NEAR(l.gamma, r[1 + 2 * rows + i], 1e-12 * std::fabs(r[1 + 2 * rows + i]) + 1e-15);
        }
      }
      continue;
    }
    const std::vector<double> r = run_r(call);
    ASSERT_FALSE(r.empty());
    const int rows = static_cast<int>(r[0]);
    ASSERT_EQ(static_cast<int>(r.size()), 1 + 4 * rows);
    ASSERT_EQ(dirs, 1);
    std::int64_t ours = 0;
    for (const Lag& l : ev.lags[0]) ours += l.pairs > 0 ? 1 : 0;
    EXPECT_EQ(ours, rows);
    for (int i = 0; i < rows; ++i) {
      // The same matching as for the directions: with a width of 7.5, a mean distance of 26 gives
      // 3.47 and so lag 3.
      const int lag = static_cast<int>(r[1 + rows + i] / c.width);
      ASSERT_LT(lag, c.lags);
      const Lag& l = ev.lags[0][static_cast<std::size_t>(lag)];
      EXPECT_EQ(l.pairs, static_cast<std::int64_t>(r[1 + i]));
      EXPECT_NEAR(l.distance, r[1 + rows + i], 1e-12 * c.width * c.lags);
      // Relative to gstat's value, with a tiny absolute part so that the bound does not vanish
      // when that value is 0.
      EXPECT_NEAR(l.gamma, r[1 + 2 * rows + i], 1e-12 * std::fabs(r[1 + 2 * rows + i]) + 1e-15);
    }
  }
}

TEST_F(GstatTest, FitMatchesFitVariogram) {
  struct Case {
    const char* name;
    const char* start;
  };
  const Case cases[] = {
      {"spherical with nugget", "0.05; sph 0.8 30 30 30 0 0 0"},
      {"exponential with nugget", "0.1; exp 0.5 10 10 10 0 0 0"},
      {"Gaussian with nugget", "0.1; gau 0.7 20 20 20 0 0 0"},
      {"nested spherical and exponential", "0.05; sph 0.3 10 10 10 0 0 0; exp 0.5 40 40 40 0 0 0"},
  };
  // Drawn without the trend, because a drift would keep the semivariance rising with distance and
  // leave the sills poorly determined.
  const Samples s = make_samples(300, 5, false, false);
  write_table("samples.csv", s);
  ExperimentalSettings es;
  es.lag_width = 5.0;
  // 14 lags of 5 reach 70. The R program below repeats the width and this cutoff as literals, so
  // they have to change together.
  es.lag_count = 14;
  ExperimentalVariogram ev;
  ASSERT_EQ(ComputeExperimentalVariogram(s.view(), es, &ev, nullptr), status::kSuccess);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VariogramModel start;
    ASSERT_EQ(ParseModel(c.start, &start, nullptr), status::kSuccess);
    FitResult fit;
    std::string reason;
    ASSERT_EQ(FitVariogram(ev, start, FitFreedom{}, &fit, &reason), status::kSuccess) << reason;
    // gstat's fit from the same start; its model's numbers in our order.
    std::string out = "cat(sprintf('%.17g\\n', c(f$psill[1]";
    // R counts from 1 and row 1 is the nugget, so structure i stands in row i + 2. This relies on
    // each start having a positive nugget: gstat_model leaves a zero one out, and the rows would
    // then move up.
    for (int i = 0; i < start.count; ++i)
      out += ", f$psill[" + std::to_string(i + 2) + "], f$range[" + std::to_string(i + 2) + "]";
    out += ")), sep = '')\n";
    const std::vector<double> r = run_r(gstat_model(start) + "v <- variogram(v ~ 1, ~x + y + z, d, width = 5, cutoff = 70)\n" +
                                        "f <- fit.variogram(v, m, fit.method = 7)\n" + out);
    ASSERT_EQ(static_cast<int>(r.size()), 1 + 2 * start.count);
    // Copying the start keeps the structure types and angles, which the R program does not print.
    VariogramModel theirs = start;
    theirs.nugget = r[0];
    for (int i = 0; i < start.count; ++i) {
      VariogramStructure& st = theirs.structures[i];
      st.sill = r[1 + 2 * i];
      // The starts are isotropic, so gstat's single range serves all three axes.
      st.range_major = st.range_minor = st.range_vertical = r[2 + 2 * i];
    }
    // Both fits are scored by our own function on our own lags, which makes the two sums
    // comparable.
    const double their_sse = WeightedSse(ev, theirs);
    bool close = true;
    // Allows 1% of gstat's value. For values near 0 the floor takes over: with a total sill of 1
    // and a nugget of 0, a difference of up to 0.00001 still counts as close.
    auto near = [&](double a, double b) {
      if (std::fabs(a - b) > 0.01 * std::max(std::fabs(b), 1e-3 * theirs.total_sill())) close = false;
    };
    near(fit.model.nugget, theirs.nugget);
    for (int i = 0; i < start.count; ++i) {
      near(fit.model.structures[i].sill, theirs.structures[i].sill);
      near(fit.model.structures[i].range_major, theirs.structures[i].range_major);
    }
    // A nonlinear fit may stop at different parameters that describe the lags equally well.
    // Parameters that differ are therefore accepted when our weighted sum is no larger than
    // gstat's.
    EXPECT_TRUE(close || fit.weighted_sse <= their_sse * (1 + 1e-9))
        << "ours " << FormatModel(fit.model) << " (" << fit.weighted_sse << "), gstat's " << FormatModel(theirs)
        << " (" << their_sse << ")";
  }
}

}  // namespace kriging_oracle
