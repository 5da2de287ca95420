// Leave-one-out cross-validation of 2,000 random samples by a global
// multiquadric (smoothing 0.05 of the diagonal) on one thread:
//   ours: VMcross_validate, every residual from one factorisation;
//   refit: the engine refitting the other 1,999 samples for each sample
//     left out (VMgrid_scattered_data with a node at the sample);
//   scipy: RBFInterpolator refitting the others for each sample (it has no
//     leave-one-out of its own), kernel "multiquadric" without a
//     polynomial, which is our kernel up to a constant factor.
// A refit costs the same for every sample: both refits are timed on 25
// samples spread through the set and the time is scaled to all 2,000 (the
// report says so). Their predictions are compared with ours (largest
// difference relative to the residuals' root mean square). Times are
// milliseconds of processor time (of the Python process for scipy, its
// BLAS on one thread); the ratios come at the end.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gridding/interp/gridding.h"

namespace {

constexpr int kSamples = 2000;
constexpr int kTimedRefits = 25;
constexpr double kSmoothing = 0.05;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Cloud {
  std::vector<double> x, y, z, v;
};

Cloud make_cloud() {
  Cloud c;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < kSamples; ++i) {
    const double x = u(rng), y = u(rng), z = u(rng);
    c.x.push_back(x), c.y.push_back(y), c.z.push_back(z);
    c.v.push_back(std::sin(3 * x) * std::cos(2 * y) + z * z - 0.5 * x * y);
  }
  return c;
}

void fill_job(GriddingJob& job, Cloud& c) {
  job = GriddingJob{};
  job.method = 2;
  job.param_a = kSmoothing;
  job.axis_scaling = 0;
  for (int a = 0; a < 3; ++a) job.target_box[2 * a] = 0.0, job.target_box[2 * a + 1] = 1.0;
  job.point_count = static_cast<int>(c.x.size());
  job.point_x = c.x.data(), job.point_y = c.y.data(), job.point_z = c.z.data(), job.point_value = c.v.data();
  job.thread_count = 1;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/bench_cross_validation_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const Cloud cloud = make_cloud();

  // Ours: one factorisation.
  std::vector<double> predicted(kSamples), observed(kSamples);
  double ours_ms = 0.0;
  {
    Cloud c = cloud;
    GriddingJob job;
    fill_job(job, c);
    const double node[3] = {0.5, 0.5, 0.5};
    job.target_kind = 3;
    job.node_count = 1;
    job.node_xyz = node;
    CrossValidation cv{predicted.data(), observed.data(), 0, 0};
    const double t0 = cpu_seconds();
    const int st = VMcross_validate(&job, &cv);
    ours_ms = (cpu_seconds() - t0) * 1e3;
    if (st != 28433 || cv.from_factorisation != kSamples) {
      std::printf("cross-validation failed: %d (%d from the factorisation)\n", st, cv.from_factorisation);
      return 1;
    }
  }
  double rms = 0.0;
  for (int i = 0; i < kSamples; ++i) rms += (observed[i] - predicted[i]) * (observed[i] - predicted[i]);
  rms = std::sqrt(rms / kSamples);

  // The samples whose refits are timed.
  std::vector<int> timed;
  for (int k = 0; k < kTimedRefits; ++k) timed.push_back(k * kSamples / kTimedRefits + 7);

  // Refitting with the engine.
  double refit_ms = 0.0, refit_worst = 0.0;
  {
    double spent = 0.0;
    for (int k : timed) {
      Cloud c;
      for (int i = 0; i < kSamples; ++i)
        if (i != k) c.x.push_back(cloud.x[i]), c.y.push_back(cloud.y[i]), c.z.push_back(cloud.z[i]),
                    c.v.push_back(cloud.v[i]);
      GriddingJob job;
      fill_job(job, c);
      const double node[3] = {cloud.x[k], cloud.y[k], cloud.z[k]};
      double result = 0.0;
      job.target_kind = 3;
      job.node_count = 1;
      job.node_xyz = node;
      job.results = &result;
      const double t0 = cpu_seconds();
      if (VMgrid_scattered_data(&job) != 28433) {
        std::printf("refit failed\n");
        return 1;
      }
      spent += cpu_seconds() - t0;
      refit_worst = std::max(refit_worst, std::fabs(result - predicted[k]) / rms);
    }
    refit_ms = spent * 1e3 * kSamples / kTimedRefits;
  }

  // scipy's RBFInterpolator, refitting.
  double scipy_ms = -1.0, scipy_worst = 0.0;
  {
    std::vector<double> raw;
    for (int i = 0; i < kSamples; ++i) raw.insert(raw.end(), {cloud.x[i], cloud.y[i], cloud.z[i], cloud.v[i]});
    std::ofstream(dir + "/pts.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 8));
    std::vector<std::int32_t> indices(timed.begin(), timed.end());
    std::ofstream(dir + "/left_out.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(indices.data()), static_cast<std::streamsize>(indices.size() * 4));
    // Our kernel sqrt(r^2 + c^2) with c = 0.05 of the unit cube's diagonal
    // is c times scipy's sqrt(1 + (r / c)^2): epsilon 1 / c.
    const double c = kSmoothing * std::sqrt(3.0);
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 /usr/bin/python3 -W ignore '%s/bench/gridding/rbf_bench.py' "
                  "loo '%s/pts.bin' multiquadric %.17g -1 '%s/left_out.bin' '%s/loo.bin'",
                  QUANDOR_SOURCE_DIR, dir.c_str(), 1.0 / c, dir.c_str(), dir.c_str());
    FILE* p = popen(cmd, "r");
    double seconds = -1.0;
    if (p && std::fscanf(p, "%lf", &seconds) != 1) seconds = -1.0;
    if (p) pclose(p);
    if (seconds > 0) {
      scipy_ms = seconds * 1e3 * kSamples / kTimedRefits;
      std::vector<double> theirs(timed.size());
      std::ifstream(dir + "/loo.bin", std::ios::binary)
          .read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size() * 8));
      for (std::size_t n = 0; n < timed.size(); ++n)
        scipy_worst = std::max(scipy_worst, std::fabs(theirs[n] - predicted[timed[n]]) / rms);
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());

  std::printf("leave-one-out, %d samples, global multiquadric, one thread (processor ms)\n", kSamples);
  std::printf("loo ours one factorisation %12.1f\n", ours_ms);
  std::printf("loo ours refit per sample  %12.1f   (%d of %d refits timed, scaled)\n", refit_ms, kTimedRefits,
              kSamples);
  if (scipy_ms > 0)
    std::printf("loo scipy refit per sample %12.1f   (%d of %d refits timed, scaled)\n", scipy_ms,
                kTimedRefits, kSamples);
  else
    std::printf("loo scipy: not run (python3 with scipy missing)\n");
  std::printf("residuals' RMS %.3g; largest difference to refitting %.2g of it, to scipy %.2g of it\n", rms,
              refit_worst, scipy_worst);
  std::printf("speed-up: %.0fx over refitting, %.0fx over scipy's refits\n", refit_ms / ours_ms,
              scipy_ms > 0 ? scipy_ms / ours_ms : 0.0);
  return 0;
}
