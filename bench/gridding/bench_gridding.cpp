// Gridding speed side by side with the peers, in one run on the same BLAS:
//  (a) 10^5 random points onto a 512 x 512 lattice, inverse distance power 2
//      over the points within R (about 30 of them): our local fit with a
//      search box of edge 2R against
//      gdal_grid -a invdist:power=2:radius1=R:radius2=R (its figure includes
//      starting the program and reading the points from CSV; the run with a
//      1 x 1 output shows that fixed part);
//  (b) thin-plate and multiquadric global fits on 10^4 points evaluated on a
//      256 x 256 lattice against scipy's RBFInterpolator (timed inside
//      Python, fit plus evaluation), with the split between the fit (kernel
//      matrix and solve) and the evaluation on both sides, the largest
//      difference relative to the value range and our condition estimate.
//      Our split is taken at the first progress call, which comes when the
//      first node has been evaluated.
// Every figure is one run (wall time); the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gridding/interp/gridding.h"

namespace {

// Wall seconds of each timed run, keyed by a label. The benchmarks write the labels and main looks
// them up by the same text, so changing a label in one place silently drops its line from the
// report.
std::map<std::string, double> g_seconds;
std::map<std::string, std::string> g_notes;
// Scratch folder for all input and output files. main sets it before any benchmark runs, because
// the cloud builders write into it on their first call.
std::string g_dir;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Samples as parallel arrays: entry i of x, y, z and v belongs to one point, so all four must grow
// together.
struct Cloud {
  std::vector<double> x, y, z, v;
};

// (a) ------------------------------------------------------------------------------

constexpr int kIdwPoints = 100000;
constexpr int kIdwSide = 512;
// 10^5 points on 512^2: 0.381 per unit area; pi R^2 * 0.381 = 30.
const double kRadius = std::sqrt(30.0 / (kIdwPoints / double(kIdwSide) / kIdwSide * M_PI));

// The static local is built on the first call only, so the points and the two files gdal_grid
// reads are made once. Callers fetch the cloud before they start their clock, which keeps this
// work out of the figures.
const Cloud& idw_cloud() {
  static const Cloud c = [] {
    Cloud c;
    // A fixed seed gives both programs, and repeated runs, the same points.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, kIdwSide);
    for (int i = 0; i < kIdwPoints; ++i) {
      const double x = u(rng), y = u(rng);
      c.x.push_back(x), c.y.push_back(y), c.z.push_back(0.0);
      c.v.push_back(std::sin(x / 40.0) * std::cos(y / 25.0) * 100.0 + x * 0.1);
    }
    std::ofstream csv(g_dir + "/pts.csv");
    csv << "x,y,z\n";
    // "%.17g" brings every double back unchanged when it is read, so gdal_grid gets our exact
    // numbers. One number takes at most 24 characters, so a row needs at most 72 plus two commas,
    // a newline and the terminator: 76 of the 96 bytes.
    char line[96];
    for (int i = 0; i < kIdwPoints; ++i) {
      std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", c.x[i], c.y[i], c.v[i]);
      csv << line;
    }
    // The virtual layer turns the CSV columns into 3D points. The sample value travels as the z
    // coordinate, which is what gdal_grid interpolates. The layer name "pts" has to match the file
    // name pts.csv and the "-l pts" in run_gdal.
    std::ofstream vrt(g_dir + "/pts.vrt");
    vrt << "<OGRVRTDataSource><OGRVRTLayer name=\"pts\"><SrcDataSource>" << g_dir
        << "/pts.csv</SrcDataSource><GeometryType>wkbPoint25D</GeometryType>"
           "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\" z=\"z\"/></OGRVRTLayer></OGRVRTDataSource>\n";
    return c;
  }();
  return c;
}

// Our lattice, kept for the comparison in the gdal_grid benchmark, row by row with x running
// fastest. Each run replaces it, so after both registered runs it holds the single-thread result.
std::vector<double> g_idw_ours;

// The benchmark argument is the thread count handed to the engine; 0 asks for its default. Only
// the gridding call is timed, not the copying of points or the filling of the job.
void BM_LocalIdw_Ours(benchmark::State& state) {
  const Cloud& c = idw_cloud();
  const int threads = static_cast<int>(state.range(0));
  std::vector<double> results(static_cast<std::size_t>(kIdwSide) * kIdwSide);
  for (auto _ : state) {
    // The job takes pointers to mutable arrays while the shared cloud is const, so each iteration
    // works on its own copy, made before the clock starts.
    Cloud copy = c;
    GriddingJob job{};
    job.method = 1;
    job.power = 2.0;
    job.local_fit = 1;
    // R is about 5.0, so the edge is about 10.0. The square holds about 100 * 0.381 = 38 points on
    // average against 30 in gdal_grid's circle, so our side weighs somewhat more points per node.
    // All samples lie at z = 0, as do the nodes, so the third edge excludes nothing.
    job.search_size[0] = job.search_size[1] = job.search_size[2] = 2 * kRadius;
    job.no_data_value = -9999.0;
    job.axis_scaling = 0;
    job.point_count = kIdwPoints;
    job.point_x = copy.x.data(), job.point_y = copy.y.data(), job.point_z = copy.z.data();
    job.point_value = copy.v.data();
    job.target_kind = 1;
    job.nx = job.ny = kIdwSide, job.nz = 1;
    // Nodes at the pixel centres of a 512 x 512 raster over [0, 512]^2.
    const double box[6] = {0.5, kIdwSide - 0.5, 0.5, kIdwSide - 0.5, 0, 0};
    std::copy(box, box + 6, job.target_box);
    job.results = results.data();
    job.thread_count = threads;
    const double t0 = now();
    if (VMgrid_scattered_data(&job) != 28433) state.SkipWithError("gridding failed");
    const double t = now() - t0;
    state.SetIterationTime(t);
    g_seconds[threads == 1 ? "idw ours 1 thread" : "idw ours default threads"] = t;
  }
  g_idw_ours = results;
}

// Runs gdal_grid once and returns its wall seconds, or -1 when the command exits with an error.
// `size` is the raster's width and height separated by a blank. Every call writes the same
// out.bin, so a later run replaces the earlier raster.
double run_gdal(const std::string& size) {
  std::ostringstream cmd;
  // Seventeen digits pass the radius on without rounding; the stream's default of six would give
  // gdal_grid a slightly different circle.
  cmd.precision(17);
  cmd << "gdal_grid -q -a invdist:power=2.0:smoothing=0.0:radius1=" << kRadius << ":radius2=" << kRadius
      << ":nodata=-9999 -txe 0 " << kIdwSide << " -tye 0 " << kIdwSide << " -outsize " << size
      << " -ot Float64 -of ENVI -l pts '" << g_dir << "/pts.vrt' '" << g_dir << "/out.bin' >/dev/null 2>&1";
  const double t0 = now();
  const int rc = std::system(cmd.str().c_str());
  return rc == 0 ? now() - t0 : -1.0;
}

void BM_LocalIdw_GdalGrid(benchmark::State& state) {
  // Called for its side effect: the CSV and the layer file must exist even when a filter leaves
  // out our own benchmark.
  idw_cloud();
  const std::string size = std::to_string(kIdwSide) + " " + std::to_string(kIdwSide);
  for (auto _ : state) {
    const double t = run_gdal(size);
    if (t < 0) state.SkipWithError("gdal_grid failed");
    // A failed run returns -1, so the time reported to the library is kept positive.
    state.SetIterationTime(std::max(t, 1e-9));
    g_seconds["idw gdal_grid"] = t;
  }
  // Agreement with ours where both have a value (rows flipped).
  std::vector<double> theirs(static_cast<std::size_t>(kIdwSide) * kIdwSide);
  // ENVI output is a bare array of values with its header in a separate file, so it can be read
  // straight into doubles. This must happen before the 1 x 1 run overwrites out.bin.
  std::ifstream in(g_dir + "/out.bin", std::ios::binary);
  in.read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size() * 8));
  double worst = 0.0;
  if (!g_idw_ours.empty())
    for (int r = 0; r < kIdwSide; ++r)
      for (int c = 0; c < kIdwSide; ++c) {
        // gdal_grid's first row is the one with the largest y, ours the one with the smallest: its
        // row 0 is compared with our row 511, its row 511 with our row 0.
        const double a = g_idw_ours[static_cast<std::size_t>(kIdwSide - 1 - r) * kIdwSide + c];
        const double b = theirs[static_cast<std::size_t>(r) * kIdwSide + c];
        if (a != -9999.0 && b != -9999.0) worst = std::max(worst, std::fabs(a - b));
      }
  g_notes["idw"] = "largest difference to gdal_grid where both have a value (box vs circle differ): " +
                   std::to_string(worst);
}

void BM_LocalIdw_GdalGridFixedCost(benchmark::State& state) {
  idw_cloud();
  for (auto _ : state) {
    const double t = run_gdal("1 1");
    if (t < 0) state.SkipWithError("gdal_grid failed");
    state.SetIterationTime(std::max(t, 1e-9));
    g_seconds["idw gdal_grid 1x1 (start-up and reading)"] = t;
  }
}

// (b) ------------------------------------------------------------------------------

constexpr int kRbfPoints = 10000;
constexpr int kRbfSide = 256;
constexpr double kMqParam = 0.05;  // c = 0.05 of the diagonal

// Builds the points once, like idw_cloud, and writes the same numbers for the Python script as raw
// doubles in the order x, y, z, v: 32 bytes a point, 320,000 bytes in all.
const Cloud& rbf_cloud() {
  static const Cloud c = [] {
    Cloud c;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> raw;
    for (int i = 0; i < kRbfPoints; ++i) {
      const double x = u(rng), y = u(rng), z = u(rng);
      const double v = std::sin(3 * x) * std::cos(2 * y) + z * z - 0.5 * x * y;
      c.x.push_back(x), c.y.push_back(y), c.z.push_back(z), c.v.push_back(v);
      raw.insert(raw.end(), {x, y, z, v});
    }
    std::ofstream f(g_dir + "/rbf.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 8));
    return c;
  }();
  return c;
}

// Results and condition estimates are keyed by the job's method number, 4 for thin-plate and 2 for
// multiquadric, so that the scipy benchmark can find the matching run.
std::map<int, std::vector<double>> g_rbf_ours;
std::map<int, double> g_rcond;
std::map<std::string, double> g_split;  // "<label> fit" and "<label> evaluation"

// Time of the first progress call of the current run; a negative value means none has come yet.
// BM_Rbf_Ours resets it before each run, otherwise the split would use an earlier run's time.
double g_first_progress = -1.0;
// The engine may call this many times; only the first call is recorded, since that one marks the
// end of the fit.
void note_first_progress() {
  if (g_first_progress < 0) g_first_progress = now();
}

void BM_Rbf_Ours(benchmark::State& state) {
  const Cloud& c = rbf_cloud();
  const int method = static_cast<int>(state.range(0));
  std::vector<double> results(static_cast<std::size_t>(kRbfSide) * kRbfSide);
  for (auto _ : state) {
    Cloud copy = c;
    GriddingJob job{};
    job.method = method;
    job.param_a = method == 2 ? kMqParam : 0.0;
    job.axis_scaling = 0;
    job.point_count = kRbfPoints;
    job.point_x = copy.x.data(), job.point_y = copy.y.data(), job.point_z = copy.z.data();
    job.point_value = copy.v.data();
    job.target_kind = 1;
    job.nx = job.ny = kRbfSide, job.nz = 1;
    // The z range is a single value, so the lattice is one flat slice through the middle of the
    // unit cube of samples.
    const double box[6] = {0, 1, 0, 1, 0.5, 0.5};
    std::copy(box, box + 6, job.target_box);
    job.results = results.data();
    job.thread_count = 0;
    job.progress = note_first_progress;
    job.report_progress = 1;
    job.progress_interval = 0.001f;
    g_first_progress = -1.0;
    const double t0 = now();
    if (VMgrid_scattered_data(&job) != 28433) state.SkipWithError("gridding failed");
    const double t = now() - t0;
    state.SetIterationTime(t);
    const std::string label = method == 4 ? "thin-plate ours" : "multiquadric ours";
    g_seconds[label] = t;
    // The two parts add up to the total. With a start at 100 s, a first progress call at 103 s and
    // 5 s in all, the fit is 3 s and the evaluation 100 + 5 - 103 = 2 s.
    g_split[label + " fit"] = g_first_progress - t0;
    g_split[label + " evaluation"] = t0 + t - g_first_progress;
    g_rcond[method] = VMlast_kernel_rcond();
  }
  g_rbf_ours[method] = results;
}

void BM_Rbf_Scipy(benchmark::State& state) {
  rbf_cloud();
  const int method = static_cast<int>(state.range(0));
  // The box diagonal of the target (unit square at one z) is sqrt(2).
  const double c = kMqParam * std::sqrt(2.0);
  std::ostringstream cmd;
  cmd.precision(17);
  // After the kernel and epsilon comes the polynomial degree: 1 adds a linear part for thin-plate,
  // -1 leaves the polynomial out for the multiquadric. Lattice size, slice height and output file
  // follow.
  cmd << "/usr/bin/python3 '" << QUANDOR_SOURCE_DIR << "/bench/gridding/rbf_bench.py' '" << g_dir << "/rbf.bin' "
      << (method == 4 ? "thin_plate_spline" : "multiquadric") << ' ' << (method == 4 ? 1.0 : 1.0 / c) << ' '
      << (method == 4 ? 1 : -1) << ' ' << kRbfSide << ' ' << kRbfSide << " 0.5 '" << g_dir << "/rbf_out.bin'";
  for (auto _ : state) {
    FILE* p = popen(cmd.str().c_str(), "r");
    double t = -1, fit = -1, evaluation = -1;
    // The script must print total, fit and evaluation seconds; fewer than three numbers counts as
    // a failed run.
    if (!p || std::fscanf(p, "%lf %lf %lf", &t, &fit, &evaluation) != 3) t = -1;
    if (p) pclose(p);
    if (t < 0) state.SkipWithError("scipy failed");
    state.SetIterationTime(std::max(t, 1e-9));
    const std::string label = method == 4 ? "thin-plate scipy" : "multiquadric scipy";
    g_seconds[label] = t;
    g_split[label + " fit"] = fit;
    g_split[label + " evaluation"] = evaluation;
  }
  std::vector<double> theirs(static_cast<std::size_t>(kRbfSide) * kRbfSide);
  std::ifstream in(g_dir + "/rbf_out.bin", std::ios::binary);
  in.read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size() * 8));
  const std::vector<double>& ours = g_rbf_ours[method];
  // The range comes from scipy's values and turns the largest difference into a relative one: a
  // difference of 2e-12 over a range of 2 is reported as 1e-12.
  double lo = 1e300, hi = -1e300, worst = 0.0;
  for (double v : theirs) lo = std::min(lo, v), hi = std::max(hi, v);
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) worst = std::max(worst, std::fabs(ours[i] - theirs[i]));
  char note[200];
  std::snprintf(note, sizeof note, "largest difference %.3g of the value range (goal 1e-12); condition estimate rcond %.3g",
                worst / (hi - lo), g_rcond[method]);
  g_notes[method == 4 ? "thin-plate" : "multiquadric"] = note;
}

}  // namespace

// Registration order matters here. Ours runs before the peer that compares against it, and the
// full gdal_grid run comes before the 1 x 1 run that reuses its output file.
BENCHMARK(BM_LocalIdw_Ours)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalIdw_GdalGrid)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalIdw_GdalGridFixedCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rbf_Ours)->Arg(4)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rbf_Scipy)->Arg(4)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array, not a
  // pointer to a literal.
  char pattern[] = "/tmp/bench_gridding_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  g_dir = pattern;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Peer time over our time, so 6 s against 1.5 s prints 4.00x. The count checks come first
  // because operator[] would insert a zero for a benchmark that a filter left out.
  auto ratio = [](const char* label, const char* peer, const char* ours) {
    if (g_seconds.count(peer) && g_seconds.count(ours) && g_seconds[ours] > 0)
      std::printf("%-48s %8.2fx  (%.3f s vs %.3f s)\n", label, g_seconds[peer] / g_seconds[ours], g_seconds[peer],
                  g_seconds[ours]);
  };
  std::printf("\nspeed-up over the peer (goal >= 2x; thin-plate >= 5x with values unchanged to 1e-12), %u processors:\n",
              std::thread::hardware_concurrency());
  ratio("local invdist vs gdal_grid, default threads", "idw gdal_grid", "idw ours default threads");
  ratio("local invdist vs gdal_grid, one thread", "idw gdal_grid", "idw ours 1 thread");
  ratio("thin-plate vs scipy RBFInterpolator", "thin-plate scipy", "thin-plate ours");
  ratio("multiquadric vs scipy RBFInterpolator", "multiquadric scipy", "multiquadric ours");
  // Checking the fit entries is enough, since each benchmark stores its evaluation time together
  // with its fit time.
  auto split = [](const char* label, const std::string& ours, const std::string& peer) {
    if (!g_split.count(ours + " fit") || !g_split.count(peer + " fit")) return;
    std::printf("%-48s fit %7.3f s vs %7.3f s (%5.2fx), evaluation %7.3f s vs %7.3f s (%5.2fx)\n", label,
                g_split[ours + " fit"], g_split[peer + " fit"], g_split[peer + " fit"] / g_split[ours + " fit"],
                g_split[ours + " evaluation"], g_split[peer + " evaluation"],
                g_split[peer + " evaluation"] / g_split[ours + " evaluation"]);
  };
  std::printf("split, ours vs scipy:\n");
  split("thin-plate", "thin-plate ours", "thin-plate scipy");
  split("multiquadric", "multiquadric ours", "multiquadric scipy");
  if (g_seconds.count("idw gdal_grid 1x1 (start-up and reading)"))
    std::printf("gdal_grid fixed part (1x1 output): %.3f s\n", g_seconds["idw gdal_grid 1x1 (start-up and reading)"]);
  for (const auto& [k, v] : g_notes) std::printf("%s: %s\n", k.c_str(), v.c_str());
  // Removed last, once every benchmark that reads or writes the folder has finished.
  std::system(("rm -rf '" + g_dir + "'").c_str());
  return 0;
}
