// Kriging against gstat (R) and against refitting:
//   moving neighbourhood: ordinary kriging of 100,000 random samples
//     (spherical model with a nugget, isotropic, the 32 nearest samples a
//     node) onto a 200 x 200 x 100 lattice over their box. One thread: ours
//     on a slab of two planes of the lattice (80,000 nodes), gstat's krige
//     (nmax = 32, one thread as it always runs) on 10,000 nodes of the
//     lattice; both as milliseconds of processor time per 10,000 nodes, and
//     the largest difference of the estimates at gstat's nodes. All
//     processors: ours on the whole lattice (elapsed time), with the peak
//     memory of the run.
//   global neighbourhood with leave-one-out of 5,000 samples: ours from one
//     factorisation, against refitting the other 4,999 samples for each
//     sample left out (timed on 10 samples and scaled to all 5,000; their
//     predictions compared with ours).
// The ratios come at the end.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gridding/interp/gridding.h"
#include "gridding/interp/kriging.h"

namespace {

constexpr int kSamples = 100000;
constexpr int kLattice[3] = {200, 200, 100};
constexpr double kBox[6] = {0, 2000, 0, 2000, 0, 200};
constexpr int kNeighbours = 32;
constexpr const char* kModel = "0.1; sph 0.9 300 300 300 0 0 0";
constexpr int kGstatNodes = 10000;
constexpr int kGlobalSamples = 5000;
constexpr int kTimedRefits = 10;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
// The calling thread's processor time: a one-thread run is the calling
// thread's work alone (the BLAS library's idle threads are not counted).
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct Cloud {
  std::vector<double> x, y, z, v;
};

Cloud make_cloud(int n, unsigned seed) {
  Cloud c;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.2);
  for (int i = 0; i < n; ++i) {
    const double x = kBox[1] * u(rng), y = kBox[3] * u(rng), z = kBox[5] * u(rng);
    c.x.push_back(x), c.y.push_back(y), c.z.push_back(z);
    c.v.push_back(std::sin(x / 250) + std::cos(y / 300) + z / 200 + noise(rng));
  }
  return c;
}

geostat::KrigingSettings moving_settings() {
  geostat::KrigingSettings k;
  geostat::ParseModel(kModel, &k.model, nullptr);
  k.kind = geostat::KrigingKind::kOrdinary;
  k.neighbourhood.global = false;
  k.neighbourhood.max_samples = kNeighbours;
  k.neighbourhood.min_samples = 1;
  return k;
}

// The engine's job of the cloud onto a node list or the lattice.
struct Run {
  Cloud c;
  geostat::KrigingSettings k;
  std::vector<double> results, variances;
  GriddingJob job{};
  Run(const Cloud& cloud, const geostat::KrigingSettings& settings, int threads) : c(cloud), k(settings) {
    job.method = kOrdinaryKriging;
    job.kriging = &k;
    job.no_data_value = std::nan("");
    for (int i = 0; i < 6; ++i) job.target_box[i] = kBox[i];
    job.point_count = static_cast<int>(c.x.size());
    job.point_x = c.x.data(), job.point_y = c.y.data(), job.point_z = c.z.data(), job.point_value = c.v.data();
    job.thread_count = threads;
  }
  int nodes(const std::vector<double>& xyz) {
    job.target_kind = 3;
    job.node_count = static_cast<int>(xyz.size() / 3);
    job.node_xyz = xyz.data();
    return go(static_cast<std::size_t>(job.node_count));
  }
  int lattice() {
    job.target_kind = 1;
    job.nx = kLattice[0], job.ny = kLattice[1], job.nz = kLattice[2];
    return go(static_cast<std::size_t>(kLattice[0]) * kLattice[1] * kLattice[2]);
  }
  int go(std::size_t n) {
    results.assign(n, 0.0);
    variances.assign(n, 0.0);
    job.results = results.data();
    job.variances = variances.data();
    return VMgrid_scattered_data(&job);
  }
};

// Node (i, j, k) of the lattice.
void lattice_node(int i, int j, int k, double* p) {
  p[0] = kBox[0] + (kBox[1] - kBox[0]) * i / (kLattice[0] - 1);
  p[1] = kBox[2] + (kBox[3] - kBox[2]) * j / (kLattice[1] - 1);
  p[2] = kBox[4] + (kBox[5] - kBox[4]) * k / (kLattice[2] - 1);
}

}  // namespace

// With the argument "slab" only ours on the slab is timed.
int main(int argc, char** argv) {
  const bool slab_only = argc > 1 && std::string(argv[1]) == "slab";
  char pattern[] = "/tmp/bench_kriging_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const Cloud cloud = make_cloud(kSamples, 5);
  const geostat::KrigingSettings k = moving_settings();

  // Ours, one thread, on two planes of the lattice.
  std::vector<double> slab;
  for (int kz : {40, 41})
    for (int j = 0; j < kLattice[1]; ++j)
      for (int i = 0; i < kLattice[0]; ++i) {
        double p[3];
        lattice_node(i, j, kz, p);
        slab.insert(slab.end(), p, p + 3);
      }
  const int slab_nodes = static_cast<int>(slab.size() / 3);
  double ours_ms = 0.0;
  {
    Run r(cloud, k, 1);
    const double t0 = thread_seconds();
    if (r.nodes(slab) != 28433) {
      std::printf("kriging failed\n");
      return 1;
    }
    ours_ms = (thread_seconds() - t0) * 1e3 * 10000.0 / slab_nodes;
  }
  if (slab_only) {
    std::printf("moving ours 1 thread %.1f ms\n", ours_ms);
    return 0;
  }

  // gstat on 10,000 nodes of plane 40 (its first 50 rows), and ours there.
  std::vector<double> gnodes(slab.begin(), slab.begin() + 3 * kGstatNodes);
  double gstat_ms = -1.0, worst = 0.0;
  {
    std::ofstream s(dir + "/samples.csv");
    s << "x,y,z,v\n";
    char line[160];
    for (int i = 0; i < kSamples; ++i) {
      std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g\n", cloud.x[i], cloud.y[i], cloud.z[i], cloud.v[i]);
      s << line;
    }
    std::ofstream n(dir + "/nodes.csv");
    n << "x,y,z\n";
    for (int i = 0; i < kGstatNodes; ++i) {
      std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", gnodes[3 * i], gnodes[3 * i + 1], gnodes[3 * i + 2]);
      n << line;
    }
    s.close();
    n.close();
    std::ofstream r(dir + "/run.R");
    r << "suppressPackageStartupMessages({library(sp); library(gstat)})\n"
      << "d <- read.csv('" << dir << "/samples.csv')\nnd <- read.csv('" << dir << "/nodes.csv')\n"
      << "m <- vgm(0.9, 'Sph', 300, nugget = 0.1)\n"
      << "t0 <- proc.time()\n"
      << "k <- krige(v ~ 1, ~x + y + z, d, newdata = nd, model = m, nmax = " << kNeighbours
      << ", debug.level = 0)\n"
      << "t <- proc.time() - t0\n"
      << "cat(sprintf('%.6f\\n', (t[['user.self']] + t[['sys.self']]) * 1000))\n"
      << "cat(sprintf('%.17g\\n', k$var1.pred), sep = '')\n";
    r.close();
    const std::string cmd = "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 Rscript '" + dir + "/run.R' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::vector<double> out;
    char buf[128];
    while (p && std::fgets(buf, sizeof buf, p)) out.push_back(std::strtod(buf, nullptr));
    const int closed = p ? pclose(p) : -1;
    if (closed != 0 || static_cast<int>(out.size()) != kGstatNodes + 1)
      std::printf("gstat: exit status %d, %zu numbers\n", closed, out.size());
    if (closed == 0 && static_cast<int>(out.size()) == kGstatNodes + 1) {
      gstat_ms = out[0] * 10000.0 / kGstatNodes;
      Run ours(cloud, k, 0);
      ours.nodes(gnodes);
      for (int i = 0; i < kGstatNodes; ++i) worst = std::max(worst, std::fabs(ours.results[i] - out[1 + i]));
    }
  }

  // Ours on every processor, the whole lattice.
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  double all_ms = 0.0, memory = 0.0;
  {
    Run r(cloud, k, 0);
    const double t0 = wall_seconds();
    if (r.lattice() != 28433) {
      std::printf("kriging failed\n");
      return 1;
    }
    all_ms = (wall_seconds() - t0) * 1e3;
    memory = peak_mb();
  }

  // Global neighbourhood: leave-one-out of 5,000 samples.
  const Cloud small = make_cloud(kGlobalSamples, 9);
  geostat::KrigingSettings g = k;
  g.neighbourhood.global = true;
  double loo_ms = 0.0, refit_ms = 0.0, refit_worst = 0.0;
  geostat::LeaveOneOut loo;
  {
    geostat::SampleView view;
    view.count = kGlobalSamples, view.x = small.x.data(), view.y = small.y.data(), view.z = small.z.data();
    view.v = small.v.data();
    const double t0 = cpu_seconds();
    geostat::KrigingSystemPtr sys;
    if (geostat::PrepareKriging(g, view, 1, nullptr, &sys, nullptr) != 28433 ||
        geostat::KrigingLeaveOneOut(*sys, 1, nullptr, nullptr, &loo, nullptr) != 28433) {
      std::printf("leave-one-out failed\n");
      return 1;
    }
    loo_ms = (cpu_seconds() - t0) * 1e3;
  }
  {
    double spent = 0.0;
    for (int t = 0; t < kTimedRefits; ++t) {
      const int leave = t * kGlobalSamples / kTimedRefits + 3;
      Cloud c;
      for (int i = 0; i < kGlobalSamples; ++i)
        if (i != leave) c.x.push_back(small.x[i]), c.y.push_back(small.y[i]), c.z.push_back(small.z[i]),
                        c.v.push_back(small.v[i]);
      geostat::SampleView view;
      view.count = kGlobalSamples - 1, view.x = c.x.data(), view.y = c.y.data(), view.z = c.z.data(),
      view.v = c.v.data();
      const double p[3] = {small.x[leave], small.y[leave], small.z[leave]};
      double e = 0.0, v = 0.0;
      const double t0 = cpu_seconds();
      geostat::KrigingSystemPtr sys;
      if (geostat::PrepareKriging(g, view, 1, nullptr, &sys, nullptr) != 28433) return 1;
      auto w = geostat::MakeKrigingWorkspace(*sys);
      geostat::KrigeNodes(*sys, *w, 1, p, 0.0, &e, &v, nullptr);
      spent += cpu_seconds() - t0;
      refit_worst = std::max(refit_worst, std::fabs(e - loo.predicted[leave]));
    }
    refit_ms = spent * 1e3 * kGlobalSamples / kTimedRefits;
  }

  std::printf("moving OK %d samples, %d nearest, per 10000 nodes, one thread:\n", kSamples, kNeighbours);
  std::printf("moving ours 1 thread %.1f ms\n", ours_ms);
  if (gstat_ms >= 0)
    std::printf("moving gstat krige %.1f ms (largest difference of the estimates %.3g)\n", gstat_ms, worst);
  else
    std::printf("moving gstat krige: not run (R or gstat missing)\n");
  const double lattice_nodes = static_cast<double>(kLattice[0]) * kLattice[1] * kLattice[2];
  std::printf("lattice %dx%dx%d ours %d threads %.1f ms (peak memory %.0f MB)\n", kLattice[0], kLattice[1],
              kLattice[2], threads, all_ms, memory);
  if (gstat_ms >= 0) std::printf("lattice gstat krige estimated %.1f ms\n", gstat_ms * lattice_nodes / 10000.0);
  std::printf("loo global %d samples ours one factorisation %.1f ms\n", kGlobalSamples, loo_ms);
  std::printf("loo global %d samples refit per sample %.1f ms (scaled from %d; largest difference %.3g)\n",
              kGlobalSamples, refit_ms, kTimedRefits, refit_worst);
  if (gstat_ms >= 0) std::printf("ratio moving one thread: %.1f\n", gstat_ms / ours_ms);
  std::printf("ratio loo: %.1f\n", refit_ms / loo_ms);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
