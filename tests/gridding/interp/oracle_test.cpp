// The interpolation methods against outside implementations: scipy's
// RBFInterpolator for the kernel methods (global and local fits) and
// gdal_grid for inverse distance (global and local fits) and the moving
// average.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gridding/interp/gridding.h"
#include "interp_support.h"

namespace {

using interp_test::Job;
using interp_test::Points;
using interp_test::random_points;
namespace gs = gridding_status;

// Gives each test its own scratch directory, so fixed file names such as rbf.txt cannot collide
// between tests running at the same time. Files written through path() vanish in TearDown.
class OracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing X characters in place, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/gridding_oracle_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Runs rbf_oracle.py on its input file "rbf.txt": one value per node.
  std::vector<double> scipy_values() const;
  std::string dir_;
};

// Seventeen significant digits let a double survive the trip through text unchanged, so the
// outside program works on the same inputs as the job.
std::string fmt(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// Turns each line into one value. strtod also accepts "nan", which is how a node without a fit
// reaches the caller; a line holding no number would count as 0.
std::vector<double> read_lines(FILE* f) {
  std::vector<double> out;
  char line[128];
  while (std::fgets(line, sizeof line, f)) out.push_back(std::strtod(line, nullptr));
  return out;
}

// Returns an empty vector when the pipe cannot be opened or the script exits with an error, so
// callers must compare sizes before indexing. The output is read before pclose, which closes the
// stream and yields the exit status.
std::vector<double> OracleTest::scipy_values() const {
  const std::string cmd = "/usr/bin/python3 '" + std::string(QUANDOR_SOURCE_DIR) +
                          "/tests/gridding/interp/rbf_oracle.py' '" + path("rbf.txt") + "' 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return {};
  std::vector<double> values = read_lines(f);
  if (pclose(f) != 0) return {};
  return values;
}

// scipy ----------------------------------------------------------------------------

struct RbfCase {
  const char* name;
  int method;
  double param_a;
  const char* kernel;
  // Degree of the polynomial added to the kernel sum; in scipy -1 means none and 1 means constant
  // plus linear terms.
  int degree;
  double search;  // local box edge, 0 for a global fit
};

TEST_F(OracleTest, KernelMethodsMatchScipyRbfInterpolator) {
  const Points pts = random_points(
      250, 41, [](double x, double y, double z) { return std::sin(3 * x) * std::cos(2 * y) + z * z - 0.5 * x * y; });
  const Points probe = random_points(80, 42, [](double, double, double) { return 0.0; });
  std::vector<double> nodes;
  for (int i = 0; i < probe.size(); ++i) nodes.insert(nodes.end(), {probe.x[i], probe.y[i], probe.z[i]});
  const double diagonal = std::sqrt(3.0);
  const RbfCase cases[] = {
      {"thin plate", 4, 0.0, "thin_plate_spline", 1, 0.0},
      {"volume spline", 5, 0.0, "cubic", 1, 0.0},
      {"multiquadric c > 0", 2, 0.3, "multiquadric", -1, 0.0},
      {"multiquadric c = 0", 2, 0.0, "linear", -1, 0.0},
      {"local thin plate", 4, 0.0, "thin_plate_spline", 1, 0.5},
      {"local volume spline", 5, 0.0, "cubic", 1, 0.5},
      {"local multiquadric", 2, 0.05, "multiquadric", -1, 0.5},
  };
  // The spread of the data values feeds the tolerance below, so that nodes whose expected value is
  // close to zero still get a sensible margin.
  double lo = 1e300, hi = -1e300;
  for (double v : pts.v) lo = std::min(lo, v), hi = std::max(hi, v);
  const double range = hi - lo;
  for (const RbfCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job j(pts, c.method);
    j.job.param_a = c.param_a;
    // The job takes the full box edge, while the script is handed half of it: 0.5 here becomes
    // 0.25 in the file, and 0 stays 0 for a global fit.
    if (c.search > 0) {
      j.job.local_fit = 1;
      j.job.search_size[0] = j.job.search_size[1] = j.job.search_size[2] = c.search;
    }
    j.node_list(nodes);
    ASSERT_EQ(j.run(), gs::kSuccess);
    // The job's c is a fraction of the diagonal, capped at 1, whereas scipy scales the distance by
    // epsilon. With epsilon = 1/cc, sqrt(1 + (r/cc)^2) equals sqrt(cc^2 + r^2)/cc, and the
    // constant factor is absorbed by the weights. For c = 0.3, cc is about 0.52 and epsilon about
    // 1.92. At c = 0 the kernel reduces to r, hence "linear" with epsilon 1.
    const double cc = std::min(c.param_a, 1.0) * diagonal;
    {
      // The enclosing block closes and flushes the stream before the script opens the file. The
      // layout is a settings line, the point count, x y z v rows, the node count and x y z rows.
      std::ofstream in(path("rbf.txt"));
      in << c.kernel << ' ' << fmt(cc > 0 ? 1.0 / cc : 1.0) << ' ' << c.degree << ' ' << c.search / 2 << '\n'
         << pts.size() << '\n';
      for (int i = 0; i < pts.size(); ++i)
        in << fmt(pts.x[i]) << ' ' << fmt(pts.y[i]) << ' ' << fmt(pts.z[i]) << ' ' << fmt(pts.v[i]) << '\n';
      in << probe.size() << '\n';
      for (int i = 0; i < probe.size(); ++i) in << fmt(probe.x[i]) << ' ' << fmt(probe.y[i]) << ' ' << fmt(probe.z[i]) << '\n';
    }
    const std::vector<double> expected = scipy_values();
    // Also stops the test when the script failed, since scipy_values() then returns nothing.
    ASSERT_EQ(expected.size(), j.results.size());
    int compared = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (std::isnan(expected[i])) continue;  // a local box with fewer than 5 points
      ++compared;
      EXPECT_NEAR(j.results[i], expected[i], 1e-8 * (std::fabs(expected[i]) + range)) << i;
    }
    // Guards against a hollow pass: if more than half of the 80 nodes were not really compared,
    // skipping NaN would hide it.
    EXPECT_GT(compared, 40);
  }
}

// An orthonormal frame of the plane z = 0.3 x + 0.7 y + 0.1: e1 along
// (1, 0, 0.3), e2 the in-plane direction orthogonal to it.
struct TiltedFrame {
  double origin[3] = {0.0, 0.0, 0.1};
  double e1[3], e2[3];
  TiltedFrame() {
    // The length of (1, 0, 0.3), as 1 + 0.3^2 = 1.09.
    const double a = std::sqrt(1.09);
    e1[0] = 1 / a, e1[1] = 0, e1[2] = 0.3 / a;
    // One step in y raises the plane by 0.7, so w lies in it. Removing the part along e1 leaves
    // about (-0.193, 1, 0.642), which is then normalised. The dot product needs only the z term
    // because w[0] and e1[1] are zero.
    double w[3] = {0, 1, 0.7};
    const double d = w[2] * e1[2];
    for (int k = 0; k < 3; ++k) w[k] -= d * e1[k];
    const double b = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    for (int k = 0; k < 3; ++k) e2[k] = w[k] / b;
  }
};

// Points on a plane or a line: our three-dimensional job against scipy's fit
// of the same points as two- or one-dimensional data (coordinates in the
// plane or along the line), which has no polynomial terms across the set.
TEST_F(OracleTest, FlatPointSetsMatchScipysLowerDimensionalFits) {
  // One flat set: place() maps in-set coordinates to space and frame() maps them back. Both are
  // plain function pointers, so the lambdas cannot capture and the tilted plane builds its frame
  // inside each call.
  struct Flat {
    const char* what;
    int dims;
    // Position of in-set coordinates (u, v) and the in-set coordinates
    // scipy sees (an orthonormal frame of the set, so distances agree).
    void (*place)(double u, double v, double* p);
    void (*frame)(const double* p, double* uv);
  };
  const Flat sets[] = {
      {"horizontal plane", 2, [](double u, double v, double* p) { p[0] = u, p[1] = v, p[2] = 0.5; },
       [](const double* p, double* uv) { uv[0] = p[0], uv[1] = p[1]; }},
      {"tilted plane", 2,
       [](double u, double v, double* p) {
         const TiltedFrame f;
         for (int k = 0; k < 3; ++k) p[k] = f.origin[k] + u * f.e1[k] + v * f.e2[k];
       },
       [](const double* p, double* uv) {
         const TiltedFrame f;
         // The offset from the origin is u*e1 + v*e2, so dotting it with the orthonormal e1 and e2
         // gives back u and v.
         const double q[3] = {p[0] - f.origin[0], p[1] - f.origin[1], p[2] - f.origin[2]};
         uv[0] = q[0] * f.e1[0] + q[1] * f.e1[1] + q[2] * f.e1[2];
         uv[1] = q[0] * f.e2[0] + q[1] * f.e2[1] + q[2] * f.e2[2];
       }},
      {"line", 1,
       [](double u, double, double* p) {
         // The direction (1, 2, -1) has length sqrt(6), so u measures true distance along the
         // line. In frame() the projection returns u * (1 + 4 + 1) / 6 = u.
         const double s = 1 / std::sqrt(6.0);
         p[0] = 0.2 + u * s, p[1] = 0.1 + 2 * u * s, p[2] = 0.4 - u * s;
       },
       [](const double* p, double* uv) {
         const double s = 1 / std::sqrt(6.0);
         uv[0] = ((p[0] - 0.2) + 2 * (p[1] - 0.1) - (p[2] - 0.4)) * s;
         uv[1] = 0.0;
       }},
  };
  struct Kernel {
    int method;
    const char* name;
  };
  const Kernel kernels[] = {{4, "thin_plate_spline"}, {5, "cubic"}};
  for (const Flat& set : sets)
    for (int n : {60, 300})  // the full and the projected solve
      for (const Kernel& k : kernels) {
        SCOPED_TRACE(std::string(set.what) + " " + k.name + " n " + std::to_string(n));
        const Points raw = random_points(n, 71, [](double, double, double) { return 0.0; });
        Points pts;
        for (int i = 0; i < n; ++i) {
          double p[3], uv[2];
          set.place(raw.x[i], raw.y[i], p);
          set.frame(p, uv);  // the value is a function of the position in the set
          pts.add(p[0], p[1], p[2], std::sin(5 * uv[0]) * std::cos(3 * uv[1]) + uv[0] * uv[1]);
        }
        const Points probe = random_points(60, 72, [](double, double, double) { return 0.0; });
        std::vector<double> nodes;
        for (int i = 0; i < probe.size(); ++i) {
          double p[3];
          set.place(probe.x[i], probe.y[i], p);
          nodes.insert(nodes.end(), {p[0], p[1], p[2]});
        }
        Job j(pts, k.method);
        j.node_list(nodes);
        ASSERT_EQ(j.run(), gs::kSuccess);
        {
          // The fifth field tells the script how many coordinates count. Rows keep three columns,
          // padded with zeros. The other fields are epsilon 1, degree 1 and search 0, a global
          // fit.
          std::ofstream in(path("rbf.txt"));
          in << k.name << " 1 1 0 " << set.dims << '\n' << n << '\n';
          for (int i = 0; i < n; ++i) {
            const double p[3] = {pts.x[i], pts.y[i], pts.z[i]};
            double uv[2];
            set.frame(p, uv);
            in << fmt(uv[0]) << ' ' << fmt(uv[1]) << " 0 " << fmt(pts.v[i]) << '\n';
          }
          in << probe.size() << '\n';
          for (int i = 0; i < probe.size(); ++i) {
            double uv[2];
            // Nodes are stored flat, three doubles apiece, so node i starts at 3 * i.
            set.frame(&nodes[3 * static_cast<std::size_t>(i)], uv);
            in << fmt(uv[0]) << ' ' << fmt(uv[1]) << " 0\n";
          }
        }
        const std::vector<double> expected = scipy_values();
        ASSERT_EQ(expected.size(), j.results.size());
        double lo = 1e300, hi = -1e300;
        for (double v : pts.v) lo = std::min(lo, v), hi = std::max(hi, v);
        for (std::size_t i = 0; i < expected.size(); ++i)
          EXPECT_NEAR(j.results[i], expected[i], 1e-9 * (hi - lo)) << i;
      }
}

// gdal_grid -------------------------------------------------------------------------

struct Raster {
  double xmin, xmax, ymin, ymax;
  int nx, ny;
  // Pixel centres, rows from the top (ymax) down as gdal_grid writes them.
  std::vector<double> centres() const {
    std::vector<double> out;
    // For the extent 0..10 by 0..8 with 20 by 16 pixels both steps are 0.5, and the first centre
    // is (0.25, 7.75).
    const double dx = (xmax - xmin) / nx, dy = (ymax - ymin) / ny;
    for (int r = 0; r < ny; ++r)
      for (int c = 0; c < nx; ++c) out.insert(out.end(), {xmin + (c + 0.5) * dx, ymax - (r + 0.5) * dy, 0.0});
    return out;
  }
};

// Adds the gdal_grid side. write_points() must run before gdal_grid(), which reads the pts.vrt it
// leaves in the scratch directory.
class GdalGridTest : public OracleTest {
 protected:
  void write_points(const Points& p) {
    // The column called z carries the data value v, not the point's height, because gdal_grid
    // interpolates the Z of the geometry.
    std::ofstream csv(path("pts.csv"));
    csv << "x,y,z\n";
    for (int i = 0; i < p.size(); ++i) csv << fmt(p.x[i]) << ',' << fmt(p.y[i]) << ',' << fmt(p.v[i]) << '\n';
    std::ofstream vrt(path("pts.vrt"));
    vrt << "<OGRVRTDataSource><OGRVRTLayer name=\"pts\"><SrcDataSource>" << path("pts.csv")
        << "</SrcDataSource><GeometryType>wkbPoint25D</GeometryType>"
           "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\" z=\"z\"/></OGRVRTLayer></OGRVRTDataSource>\n";
  }
  std::vector<double> gdal_grid(const std::string& algorithm, const Raster& r) {
    const std::string out = path("out.bin");
    // Removes the raster of the previous case, so a failed run cannot pass off old values as its
    // own.
    std::remove(out.c_str());
    std::ostringstream cmd;
    cmd.precision(17);
    // Turns off threads and the vector code, whose single precision would be too coarse for the
    // 1e-10 tolerance. ENVI output is a bare array of doubles with a separate header, so it can be
    // read straight into the vector.
    cmd << "GDAL_NUM_THREADS=1 gdal_grid --config GDAL_USE_AVX NO --config GDAL_USE_SSE NO -q -a " << algorithm
        << " -txe " << r.xmin << ' ' << r.xmax << " -tye " << r.ymin << ' ' << r.ymax << " -outsize " << r.nx << ' '
        << r.ny << " -ot Float64 -of ENVI -l pts '" << path("pts.vrt") << "' '" << out << "' >/dev/null 2>&1";
    // A non-fatal check, since the fatal ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(std::system(cmd.str().c_str()), 0) << cmd.str();
    std::vector<double> values(static_cast<std::size_t>(r.nx) * r.ny);
    std::ifstream in(out, std::ios::binary);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
    EXPECT_TRUE(in.good());
    return values;
  }
};

struct IdwCase {
  const char* name;
  int method;
  double power;
  double search;  // box edge for a local fit, 0 for global
  std::string algorithm;
};

// Where the reference reports no data, ours must hold exactly the same marker. The final count
// requires real values at more than half of the nodes, at least 51 of 100.
void compare(const std::vector<double>& ours, const std::vector<double>& theirs, double nodata) {
  ASSERT_EQ(ours.size(), theirs.size());
  int compared = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (theirs[i] == nodata) {
      EXPECT_EQ(ours[i], nodata) << i;
      continue;
    }
    ++compared;
    EXPECT_NEAR(ours[i], theirs[i], 1e-10 * (1.0 + std::fabs(theirs[i]))) << i;
  }
  EXPECT_GT(compared, static_cast<int>(ours.size()) / 2);
}

TEST_F(GdalGridTest, GlobalInverseDistanceMatchesInvdist) {
  Points pts = random_points(70, 51, [](double x, double y, double) { return 3 * x - y * y + 0.5; });
  // Stretches the cloud over the raster and flattens it to z = 0, so the job's three-dimensional
  // distances equal gdal_grid's planar ones. The values were computed before the stretch and stay
  // as they were.
  for (int i = 0; i < pts.size(); ++i) pts.x[i] *= 10, pts.y[i] *= 8, pts.z[i] = 0.0;
  write_points(pts);
  const Raster r{0, 10, 0, 8, 20, 16};
  // The Shepard case gives the job power 7 but gdal_grid power 1, so it passes only if method 3
  // ignores the job's power.
  const IdwCase cases[] = {
      {"Metric power 2", 1, 2.0, 0, "invdist:power=2.0:smoothing=0.0"},
      {"Metric power 3", 1, 3.0, 0, "invdist:power=3.0:smoothing=0.0"},
      {"Shepard", 3, 7.0, 0, "invdist:power=1.0:smoothing=0.0"},
  };
  for (const IdwCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job j(pts, c.method);
    j.job.power = c.power;
    j.job.target_box[1] = 10, j.job.target_box[3] = 8, j.job.target_box[5] = 0;
    j.node_list(r.centres());
    ASSERT_EQ(j.run(), gs::kSuccess);
    // No pixel is expected to hold -1e300, so all of them go through the numeric comparison.
    compare(j.results, gdal_grid(c.algorithm, r), -1e300);
  }
}

TEST_F(GdalGridTest, LocalFitsMatchRadiusAlgorithms) {
  // Points on the integer lattice; pixel centres sit 0.3 past a lattice
  // line, so a box of half edge 1.2 and a circle of radius 1.2 both hold
  // exactly the four surrounding points (the nearest outside lies 1.33 away).
  std::mt19937 rng(61);
  std::uniform_real_distribution<double> u(-5.0, 5.0);
  Points pts;
  // Each row lacks one point, and the gap moves by two columns (modulo 11) from row to row, so no
  // cell loses more than one corner. Pixels therefore see three or four points.
  for (int y = 0; y <= 10; ++y)
    for (int x = 0; x <= 10; ++x)
      if ((x * 7 + y * 3) % 11 != 0) pts.add(x, y, 0.0, u(rng));  // some holes: fewer points in places
  write_points(pts);
  // Pixels are 1 wide, which puts the centres at 0.3, 1.3 and so on up to 9.3 in both directions.
  const Raster r{-0.2, 9.8, -0.2, 9.8, 10, 10};
  const double nodata = -9999.0;
  // The box edge 2.4 is twice the radius 1.2. max_points=1000 exceeds the number of points, so it
  // never limits the search. With power 0 all weights are 1, which turns inverse distance into a
  // plain average.
  const IdwCase cases[] = {
      {"Metric local = invdistnn", 1, 2.0, 2.4, "invdistnn:power=2.0:smoothing=0.0:radius=1.2:max_points=1000:nodata=-9999"},
      {"Metric local = invdist with radius", 1, 2.0, 2.4,
       "invdist:power=2.0:smoothing=0.0:radius1=1.2:radius2=1.2:nodata=-9999"},
      {"Metric power 0 local = average", 1, 0.0, 2.4, "average:radius1=1.2:radius2=1.2:nodata=-9999"},
  };
  for (const IdwCase& c : cases) {
    SCOPED_TRACE(c.name);
    Job j(pts, c.method);
    j.job.power = c.power;
    j.job.local_fit = 1;
    j.job.search_size[0] = j.job.search_size[1] = j.job.search_size[2] = c.search;
    // Must equal the nodata given in the algorithm strings, because compare() tests the marker for
    // exact equality.
    j.job.no_data_value = nodata;
    j.job.target_box[1] = 10, j.job.target_box[3] = 10, j.job.target_box[5] = 0;
    j.node_list(r.centres());
    ASSERT_EQ(j.run(), gs::kSuccess);
    compare(j.results, gdal_grid(c.algorithm, r), nodata);
  }
}

}  // namespace
