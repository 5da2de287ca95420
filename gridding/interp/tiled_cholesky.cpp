// A right-looking tiled Cholesky factorisation with dynamic scheduling.
// Tile (i, j), i >= j, has received `level` of its j updates; its tasks:
//   factor(k)        dpotrf of tile (k, k), once level(k, k) = k;
//   solve(i, k)      tile (i, k) := tile (i, k) L(k, k)^-T, once level(i, k)
//                    = k and factor(k) is done;
//   update(i, j, k)  tile (i, j) -= tile (i, k) tile (j, k)^T (dsyrk on the
//                    diagonal), once solve(i, k) and solve(j, k) are done and
//                    level(i, j) = k.
// Each finished task makes ready the tasks for which it met the last
// condition, under one lock; the factor tasks go to the front of the queue,
// since everything after them waits for them.
#include "gridding/interp/tiled_cholesky.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info);
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
// OpenBLAS's thread count, where the BLAS is OpenBLAS.
void openblas_set_num_threads(int count) __attribute__((weak));
int openblas_get_num_threads() __attribute__((weak));
}

namespace gridding_detail {
namespace {

constexpr int kTile = 256;

enum class TaskKind { kFactor, kSolve, kUpdate };
struct Task {
  TaskKind kind;
  int i, j, k;
};

}  // namespace

SingleThreadedBlas::SingleThreadedBlas() {
  if (openblas_get_num_threads && openblas_set_num_threads) {
    saved_ = openblas_get_num_threads();
    openblas_set_num_threads(1);
  }
}

SingleThreadedBlas::~SingleThreadedBlas() {
  if (saved_ > 0) openblas_set_num_threads(saved_);
}

int tiled_cholesky(int n, double* a, int lda, int threads, const FactorHearing& hear) {
  const char lower = 'L';
  int info = 0;
  // Above two tiles the factor is always made tile by tile, on one thread
  // too: each tile receives its updates in the same order whatever the
  // number of threads, so the factor (and every value of a fit) is the
  // same for any count, which the BLAS's own factorisation does not give.
  if (n <= 2 * kTile) {
    if (hear && !hear(0.0)) return kFactorStopped;
    dpotrf_(&lower, &n, a, &lda, &info);
    if (info == 0 && hear && !hear(1.0)) return kFactorStopped;
    return info;
  }
  threads = std::max(threads, 1);
  const int tiles = (n + kTile - 1) / kTile;
  const std::size_t tt = static_cast<std::size_t>(tiles);
  auto size_of = [&](int t) { return std::min(kTile, n - t * kTile); };
  auto tile = [&](int i, int j) {
    return a + static_cast<std::size_t>(j) * kTile * static_cast<std::size_t>(lda) + static_cast<std::size_t>(i) * kTile;
  };
  std::vector<int> level(tt * tt, 0);
  std::vector<char> solved(tt * tt, 0), factored(tt, 0);
  std::deque<Task> ready;
  long long remaining = 0;
  for (int k = 0; k < tiles; ++k) {
    remaining += 1 + (tiles - k - 1);
    for (int j = k + 1; j < tiles; ++j) remaining += tiles - j;
  }
  // The multiplications of each task, for the share of the work done.
  auto work_of = [&](const Task& t) {
    const double d = size_of(t.k);
    if (t.kind == TaskKind::kFactor) return d * d * d / 3.0;
    if (t.kind == TaskKind::kSolve) return static_cast<double>(size_of(t.i)) * d * d;
    const double m = size_of(t.i);
    return t.i == t.j ? m * m * d : 2.0 * m * size_of(t.j) * d;
  };
  double total_work = 0.0, done_work = 0.0, heard_work = 0.0;
  if (hear) {
    for (int k = 0; k < tiles; ++k) {
      total_work += work_of({TaskKind::kFactor, k, k, k});
      for (int i = k + 1; i < tiles; ++i) {
        total_work += work_of({TaskKind::kSolve, i, k, k});
        for (int j = k + 1; j <= i; ++j) total_work += work_of({TaskKind::kUpdate, i, j, k});
      }
    }
  }
  const double hear_step = total_work / 1000.0;
  std::mutex mutex;
  std::condition_variable changed;
  int failed = 0;
  ready.push_back({TaskKind::kFactor, 0, 0, 0});

  auto run_task = [&](const Task& t) {
    const char right = 'R', trans = 'T', plain = 'N';
    const double one = 1.0, minus_one = -1.0;
    int result = 0;
    if (t.kind == TaskKind::kFactor) {
      const int d = size_of(t.k);
      dpotrf_(&lower, &d, tile(t.k, t.k), &lda, &result);
      if (result != 0) result += t.k * kTile;
    } else if (t.kind == TaskKind::kSolve) {
      const int m = size_of(t.i), d = size_of(t.k);
      dtrsm_(&right, &lower, &trans, &plain, &m, &d, &one, tile(t.k, t.k), &lda, tile(t.i, t.k), &lda);
    } else {
      const int m = size_of(t.i), c = size_of(t.j), d = size_of(t.k);
      if (t.i == t.j)
        dsyrk_(&lower, &plain, &m, &d, &minus_one, tile(t.i, t.k), &lda, &one, tile(t.i, t.i), &lda);
      else
        dgemm_(&plain, &trans, &m, &c, &d, &minus_one, tile(t.i, t.k), &lda, tile(t.j, t.k), &lda, &one,
               tile(t.i, t.j), &lda);
    }
    return result;
  };
  // Under the lock: what the finished task makes ready.
  auto finish = [&](const Task& t) {
    const int k = t.k;
    if (t.kind == TaskKind::kFactor) {
      factored[static_cast<std::size_t>(k)] = 1;
      for (int i = k + 1; i < tiles; ++i)
        if (level[static_cast<std::size_t>(i) * tt + static_cast<std::size_t>(k)] == k)
          ready.push_back({TaskKind::kSolve, i, k, k});
    } else if (t.kind == TaskKind::kSolve) {
      solved[static_cast<std::size_t>(t.i) * tt + static_cast<std::size_t>(k)] = 1;
      for (int j = k + 1; j < tiles; ++j) {
        if (!solved[static_cast<std::size_t>(j) * tt + static_cast<std::size_t>(k)]) continue;
        const int r = std::max(t.i, j), c = std::min(t.i, j);
        if (level[static_cast<std::size_t>(r) * tt + static_cast<std::size_t>(c)] == k)
          ready.push_back({TaskKind::kUpdate, r, c, k});
      }
    } else {
      const int r = t.i, c = t.j, next = k + 1;
      level[static_cast<std::size_t>(r) * tt + static_cast<std::size_t>(c)] = next;
      if (c == next) {
        if (r == c)
          ready.push_front({TaskKind::kFactor, c, c, c});
        else if (factored[static_cast<std::size_t>(c)])
          ready.push_back({TaskKind::kSolve, r, c, c});
      } else if (solved[static_cast<std::size_t>(r) * tt + static_cast<std::size_t>(next)] &&
                 solved[static_cast<std::size_t>(c) * tt + static_cast<std::size_t>(next)]) {
        ready.push_back({TaskKind::kUpdate, r, c, next});
      }
    }
  };
  // The calling thread (`caller`) also tells `hear` how far the work is,
  // whenever another thousandth of it is done, and stops every thread when
  // told to.
  auto worker = [&](bool caller) {
    std::unique_lock<std::mutex> lock(mutex);
    const bool hearing = caller && static_cast<bool>(hear);
    for (;;) {
      changed.wait(lock, [&] {
        return !ready.empty() || remaining == 0 || failed != 0 || (hearing && done_work - heard_work >= hear_step);
      });
      if (remaining == 0 || failed != 0) return;
      if (hearing && done_work - heard_work >= hear_step) {
        heard_work = done_work;
        const double share = std::min(1.0, done_work / total_work);
        lock.unlock();
        const bool go_on = hear(share);
        lock.lock();
        if (!go_on) {
          if (failed == 0) failed = kFactorStopped;
          changed.notify_all();
          return;
        }
        continue;
      }
      const Task t = ready.front();
      ready.pop_front();
      lock.unlock();
      const int result = run_task(t);
      lock.lock();
      --remaining;
      if (hear) done_work += work_of(t);
      if (result != 0) failed = result;
      else finish(t);
      changed.notify_all();
    }
  };
  SingleThreadedBlas single;
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(worker, false);
    } catch (...) {
      break;
    }
  }
  worker(true);
  for (auto& th : pool) th.join();
  // The calling thread hears only between its own tasks: when the others
  // did the last ones, the end is told here, so that a follower's share
  // reaches the whole.
  if (failed == 0 && hear && heard_work < total_work && !hear(1.0)) failed = kFactorStopped;
  return failed;
}

int triangular_inverse(int n, double* a, int lda, const FactorHearing& hear) {
  const char lower = 'L', left = 'L', right = 'R', plain = 'N', non_unit = 'N';
  int info = 0;
  if (hear && !hear(0.0)) return kFactorStopped;
  if (n <= kWholeInverseOrder) {
    dtrtri_(&lower, &non_unit, &n, a, &lda, &info);
    if (info == 0 && hear && !hear(1.0)) return kFactorStopped;
    return info;
  }
  auto at = [&](int i, int j) {
    return a + static_cast<std::size_t>(j) * static_cast<std::size_t>(lda) + static_cast<std::size_t>(i);
  };
  for (int i = 0; i < n; ++i)
    if (*at(i, i) == 0.0) return i + 1;
  constexpr int kBlock = 64;
  const double one = 1.0, minus_one = -1.0;
  // Multiplications of the columns from j on (the trailing triangle's
  // products), for the share done.
  auto work_from = [&](int j) {
    const double m = n - j;
    return m * m * m / 6.0;
  };
  const double total = work_from(0);
  for (int j = (n - 1) / kBlock * kBlock; j >= 0; j -= kBlock) {
    const int jb = std::min(kBlock, n - j);
    if (j + jb < n) {
      // Rows j+jb..n-1 of the block column: the inverse below times the
      // block, then the solve with the block's diagonal triangle.
      const int m = n - j - jb;
      dtrmm_(&left, &lower, &plain, &non_unit, &m, &jb, &one, at(j + jb, j + jb), &lda, at(j + jb, j), &lda);
      dtrsm_(&right, &lower, &plain, &non_unit, &m, &jb, &minus_one, at(j, j), &lda, at(j + jb, j), &lda);
    }
    dtrtri_(&lower, &non_unit, &jb, at(j, j), &lda, &info);
    if (info != 0) return info + j;
    if (hear && !hear(std::min(1.0, work_from(j) / total))) return kFactorStopped;
  }
  return 0;
}

}  // namespace gridding_detail
