// Leave-one-out cross-validation of a gridding job (VMcross_validate in
// gridding.h): the global kernel fits through one factorisation, every
// other fit by refitting without each point in turn, on the job's threads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "gridding/interp/engine_internal.h"
#include "gridding/interp/gridding.h"
#include "gridding/interp/parallel.h"
#include "gridding/interp/tiled_cholesky.h"
#include "platform/sys/abort_flag.h"

namespace gs = gridding_status;

namespace {

constexpr double kNoPrediction = std::numeric_limits<double>::quiet_NaN();

bool is_kernel_method(int method) { return method == 2 || method == 4 || method == 5; }

double within_limits(const GriddingJob* job, double v) {
  if (std::isnan(v)) return v;
  if (job->clamp_low && v < job->low_limit) v = job->low_limit;
  if (job->clamp_high && v > job->high_limit) v = job->high_limit;
  return v;
}

// The progress calls of a run over `total` points, as the node evaluation
// makes them: every progress_interval percent, then the abort flag.
class PointProgress {
 public:
  PointProgress(GriddingJob* job, int total) : job_(job) {
    step_ = total > 0 ? 100.0f / static_cast<float>(total) : 100.0f;
    threshold_ = job->progress_interval;
  }
  // `points` more are done; false when the user stopped the run.
  bool advance(int points) {
    if (!job_->report_progress || !job_->progress) return true;
    running_ += step_ * static_cast<float>(points);
    while (threshold_ <= running_ + 0.5f) {
      threshold_ += job_->progress_interval > 0.0f ? job_->progress_interval : 100.0f;
      job_->progress();
      if (g_abortRequested.load()) return false;
    }
    return true;
  }

 private:
  GriddingJob* job_;
  float step_ = 0.0f;
  float threshold_ = 0.0f;
  float running_ = 0.0f;
};

// Runs body(item, thread) for every item in [0, count) on `threads` threads
// (thread 0 is the calling thread), items handed out in blocks. After each
// of its blocks the calling thread passes the items finished since its last
// report to `report`, whose false (the user stopped) ends the run as soon as
// the blocks under way are done; so does a body's failure status, which is
// returned (the first one seen).
template <class Body, class Report>
int run_items(int threads, int count, Body body, Report report) {
  if (count <= 0) return gs::kSuccess;
  const int grain = std::max(1, std::min(64, count / std::max(1, threads * 8)));
  threads = std::max(1, std::min(threads, (count + grain - 1) / grain));
  std::atomic<int> next{0}, finished{0};
  std::atomic<bool> stop{false};
  std::atomic<int> failure{gs::kSuccess};
  auto take = [&](int t) -> bool {
    const int first = next.fetch_add(grain);
    if (first >= count || stop.load()) return false;
    const int end = std::min(count, first + grain);
    for (int i = first; i < end; ++i) {
      const int st = body(i, t);
      if (st != gs::kSuccess) {
        int expected = gs::kSuccess;
        failure.compare_exchange_strong(expected, st);
        stop = true;
        break;
      }
    }
    finished.fetch_add(end - first);
    return true;
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) {
    try {
      pool.emplace_back([&, t] {
        while (take(t)) {
        }
      });
    } catch (...) {
      break;
    }
  }
  int reported = 0;
  bool stopped = false;
  while (take(0)) {
    const int now = finished.load();
    if (!report(now - reported)) {
      stop = true;
      stopped = true;
    }
    reported = now;
  }
  for (auto& th : pool) th.join();
  if (failure.load() != gs::kSuccess) return failure.load();
  if (stopped) return gs::kAborted;
  if (!report(finished.load() - reported)) return gs::kAborted;
  return gs::kSuccess;
}

// The points of one fit (all of them, or one zone's) in the prepared
// arrays' numbering.
struct FitGroup {
  std::vector<int> members;
  std::vector<double> x, y, z, v;
  void fill(const GriddingJob* job) {
    const std::size_t m = members.size();
    x.resize(m), y.resize(m), z.resize(m), v.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
      const int i = members[k];
      x[k] = job->point_x[i], y[k] = job->point_y[i], z[k] = job->point_z[i], v[k] = job->point_value[i];
    }
  }
};

// Per-thread arrays of the other points of a group.
struct RefitScratch {
  std::vector<double> x, y, z, v;
};

// The value at member k predicted from the other members, as a run would
// give it at k's place: a global fit refuses one point for Multiquadric and
// the splines and none at all; a zone of one other point gives its value.
int refit_without(const GriddingJob* job, const FitGroup& g, int k, bool zoned, RefitScratch& scratch, double* out) {
  const int m = static_cast<int>(g.members.size());
  const int others = m - 1;
  *out = kNoPrediction;
  if (others < 1) return gs::kSuccess;
  if (!zoned && others == 1 && is_kernel_method(job->method)) return gs::kSuccess;
  if (zoned && others == 1) {
    *out = g.v[k == 0 ? 1 : 0];
    return gs::kSuccess;
  }
  try {
    scratch.x.resize(static_cast<std::size_t>(others));
    scratch.y.resize(static_cast<std::size_t>(others));
    scratch.z.resize(static_cast<std::size_t>(others));
    scratch.v.resize(static_cast<std::size_t>(others));
  } catch (const std::bad_alloc&) {
    return gs::kNoMemory;
  }
  for (int i = 0, o = 0; i < m; ++i) {
    if (i == k) continue;
    scratch.x[o] = g.x[i], scratch.y[o] = g.y[i], scratch.z[o] = g.z[i], scratch.v[o] = g.v[i];
    ++o;
  }
  MethodState state = *job->state;
  state.coefficients = nullptr;
  state.threads = 1;
  state.monitor = FitMonitor{};  // on the refitting threads: progress is the calling thread's
  const InterpolationMethod& method = kInterpolationMethods[job->method];
  const int st = method.prepare(&state, others, scratch.x.data(), scratch.y.data(), scratch.z.data(), scratch.v.data());
  if (st != gs::kSuccess) return st;
  const double p[3] = {g.x[k], g.y[k], g.z[k]};
  *out = method.evaluate(&state, p);
  method.release(&state);
  return gs::kSuccess;
}

struct CvRun {
  GriddingJob* job;
  int threads;
  std::vector<double>* predicted;  // prepared numbering
  PointProgress* progress;
  int from_factorisation = 0;
  int refitted = 0;
  std::vector<double>* variance = nullptr;  // kriging: prepared numbering
};

// Every member of a group left out in turn.
int validate_group(CvRun& run, FitGroup& g, bool zoned) {
  GriddingJob* job = run.job;
  const int m = static_cast<int>(g.members.size());
  g.fill(job);
  std::vector<std::uint8_t> refit(static_cast<std::size_t>(m), 1);
  const int fewest_others = job->method == 2 ? 2 : 4;
  if (is_kernel_method(job->method) && m - 1 >= fewest_others) {
    std::vector<double> residuals(static_cast<std::size_t>(m));
    const int st = gridding_detail::kernel_leave_one_out(job->state, m, g.x.data(), g.y.data(), g.z.data(),
                                                         g.v.data(), residuals.data(), refit.data());
    if (st != gs::kSuccess) return st;
    int done = 0;
    for (int k = 0; k < m; ++k)
      if (!refit[k]) {
        (*run.predicted)[g.members[k]] = within_limits(job, g.v[k] - residuals[k]);
        ++done;
      }
    run.from_factorisation += done;
    if (!run.progress->advance(done)) return gs::kAborted;
  }
  std::vector<int> todo;
  for (int k = 0; k < m; ++k)
    if (refit[k]) todo.push_back(k);
  run.refitted += static_cast<int>(todo.size());
  std::vector<RefitScratch> scratch(static_cast<std::size_t>(run.threads));
  const gridding_detail::SingleThreadedBlas one_blas_thread;  // the refits share the processors
  return run_items(
      run.threads, static_cast<int>(todo.size()),
      [&](int item, int t) {
        const int k = todo[static_cast<std::size_t>(item)];
        double v = kNoPrediction;
        const int st = refit_without(job, g, k, zoned, scratch[static_cast<std::size_t>(t)], &v);
        (*run.predicted)[g.members[k]] = within_limits(job, v);
        return st;
      },
      [&](int done) { return run.progress->advance(done); });
}

// Every point left out of its own local fit.
int validate_local(CvRun& run) {
  GriddingJob* job = run.job;
  job->current_state = job->state;
  int st = VMbuild_bucket_grid(job);
  if (st != gs::kSuccess) return st;
  std::vector<gridding_detail::Worker> workers(static_cast<std::size_t>(run.threads));
  for (auto& w : workers)
    if (!gridding_detail::make_worker(job, &w)) {
      for (auto& d : workers) gridding_detail::drop_worker(&d);
      return gs::kNoMemory;
    }
  run.refitted = job->point_count;
  const gridding_detail::SingleThreadedBlas one_blas_thread;  // the refits share the processors
  st = run_items(
      run.threads, job->point_count,
      [&](int k, int t) {
        gridding_detail::Worker& w = workers[static_cast<std::size_t>(t)];
        if (job->zoned) w.job.node_zone = job->point_zone[k];
        const double p[3] = {job->point_x[k], job->point_y[k], job->point_z[k]};
        double v = 0.0;
        int taken = 0;
        const int status = gridding_detail::local_interpolate(&w.job, p, k, &v, &taken);
        (*run.predicted)[static_cast<std::size_t>(k)] = taken == 0 ? kNoPrediction : within_limits(job, v);
        return status;
      },
      [&](int done) { return run.progress->advance(done); });
  for (auto& w : workers) gridding_detail::drop_worker(&w);
  return st;
}

// Kriging: every point left out of its group's system (one, or one per
// zone): the global neighbourhood from the one factorisation, the moving one
// by solving each point's own neighbourhood again.
int validate_kriging(CvRun& run) {
  GriddingJob* job = run.job;
  int st = gridding_detail::prepare_kriging(job);
  if (st != gs::kSuccess) return st;
  for (const gridding_detail::KrigingGroup& g : job->kriging_run->groups) {
    geostat::LeaveOneOut loo;
    std::int64_t reported = 0;
    geostat::KrigingFailure local;
    geostat::KrigingFailure* failure = job->kriging_failure ? job->kriging_failure : &local;
    st = geostat::KrigingLeaveOneOut(
        *g.system, run.threads,
        [&](std::int64_t done, std::int64_t) {
          run.progress->advance(static_cast<int>(done - reported));
          reported = done;
        },
        &g_abortRequested, &loo, failure);
    if (st != gs::kSuccess) {
      if (failure->sample_a >= 0) failure->sample_a = gridding_detail::kriging_sample_origin(job, g, failure->sample_a);
      if (failure->sample_b >= 0) failure->sample_b = gridding_detail::kriging_sample_origin(job, g, failure->sample_b);
      return st;
    }
    if (g_abortRequested.load()) return gs::kAborted;
    for (std::size_t k = 0; k < g.members.size(); ++k) {
      const int i = g.members[k];
      (*run.predicted)[static_cast<std::size_t>(i)] = within_limits(job, loo.predicted[k]);
      (*run.variance)[static_cast<std::size_t>(i)] = loo.variance[k];
    }
    run.from_factorisation += loo.from_factorisation;
    run.refitted += loo.resolved;
  }
  return gs::kSuccess;
}

}  // namespace

int VMcross_validate(GriddingJob* job, CrossValidation* out) {
  out->from_factorisation = out->refitted = 0;
  const int count0 = job->point_count;
  for (int i = 0; i < count0; ++i) {
    out->predicted[i] = kNoPrediction;
    if (out->observed) out->observed[i] = kNoPrediction;
    if (out->variance) out->variance[i] = kNoPrediction;
  }
  gridding_detail::clear_work(job);
  std::vector<std::int32_t> origin;
  std::vector<double> predicted, variance;
  try {
    origin.resize(static_cast<std::size_t>(std::max(count0, 1)));
  } catch (const std::bad_alloc&) {
    return gs::kNoMemory;
  }
  job->point_origin = origin.data();
  int status = gridding_detail::prepare_points(job);
  job->point_origin = nullptr;
  const int n = job->point_count;
  if (status == gs::kSuccess) {
    try {
      predicted.assign(static_cast<std::size_t>(n), kNoPrediction);
      variance.assign(static_cast<std::size_t>(n), kNoPrediction);
    } catch (const std::bad_alloc&) {
      status = gs::kNoMemory;
    }
  }
  if (status == gs::kSuccess) {
    PointProgress progress(job, n);
    CvRun run{job, gridding_detail::resolve_threads(job->thread_count), &predicted, &progress};
    run.variance = &variance;
    if (VMis_kriging(job->method)) {
      status = validate_kriging(run);
    } else if (job->local_fit) {
      status = validate_local(run);
    } else if (job->zoned) {
      // The zones' points, each zone in the order of its first point.
      std::map<std::int32_t, int> index_of;
      std::vector<FitGroup> groups;
      for (int i = 0; i < n; ++i) {
        const auto [at, added] = index_of.emplace(job->point_zone[i], static_cast<int>(groups.size()));
        if (added) groups.emplace_back();
        groups[static_cast<std::size_t>(at->second)].members.push_back(i);
      }
      for (FitGroup& g : groups) {
        status = validate_group(run, g, true);
        if (status != gs::kSuccess) break;
      }
    } else {
      FitGroup all;
      all.members.resize(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) all.members[static_cast<std::size_t>(i)] = i;
      status = validate_group(run, all, false);
    }
    out->from_factorisation = run.from_factorisation;
    out->refitted = run.refitted;
  }
  if (status == gs::kSuccess) {
    for (int i = 0; i < n; ++i) {
      const int o = origin[static_cast<std::size_t>(i)];
      out->predicted[o] = predicted[static_cast<std::size_t>(i)];
      if (out->variance) out->variance[o] = variance[static_cast<std::size_t>(i)];
      if (out->observed) out->observed[o] = job->point_value[i];
    }
  }
  gridding_detail::release_job(job);
  return status;
}
