// Cholesky factorisation of a large symmetric positive definite matrix on
// the engine's threads.
#pragma once

#include <functional>

namespace gridding_detail {

// A = L L^T for the n x n matrix `a` (column-major, leading dimension lda,
// lower triangle; the upper one is not touched), in tiles of 256 spread
// over `threads` threads by their dependences: each tile task (factor,
// triangular solve, update) calls the BLAS on one thread, and a thread
// takes the next ready task as soon as it is free. A busy machine then
// slows the factorisation only by the share of the processors it takes,
// while the BLAS's own threads wait for the slowest of them at every step
// (a factorisation of order 6000 took four times as long that way on a
// loaded machine). Returns 0, or as LAPACK's dpotrf the order of the
// leading minor that is not positive definite. The factor does not depend
// on `threads` (one thread runs the same tile tasks in the same order per
// tile); matrices of up to two tiles go to LAPACK's dpotrf whole.
//
// The BLAS runs single-threaded during the call (OpenBLAS's thread count is
// set to 1 and restored after): no other thread of the process should call
// the BLAS meanwhile.
//
// `hear` (may be empty) follows a long factorisation: it is called on the
// calling thread only, between tile tasks, with the share of the work done
// (0 to 1, by multiplications) each time another thousandth is done, and
// with 1 once the factor is whole (also when other threads did the last
// tasks); when
// it returns false the threads stop after the tasks under way and the
// result is kFactorStopped (the matrix is then partly factored). The
// factor does not depend on it.
inline constexpr int kFactorStopped = -1;
using FactorHearing = std::function<bool(double done)>;
int tiled_cholesky(int n, double* a, int lda, int threads, const FactorHearing& hear = {});

// The inverse of the lower triangular factor L (order n, column-major,
// leading dimension lda, lower triangle) in place, as LAPACK's dtrtri
// gives it. Up to kWholeInverseOrder it is dtrtri's whole (a fraction of a
// second); above, block column by block column from the last (LAPACK's
// blocked method: one triangular multiply and one triangular solve of the
// BLAS each, blocks of 64), with `hear` told the share done after each, as
// tiled_cholesky tells it. Returns 0, the position (from 1) of a zero
// diagonal, or kFactorStopped.
inline constexpr int kWholeInverseOrder = 2048;
int triangular_inverse(int n, double* a, int lda, const FactorHearing& hear = {});

// The BLAS single-threaded for one scope (OpenBLAS's thread count set to 1
// and restored): for many small systems solved side by side on the
// engine's own threads, whose BLAS threads would only take turns.
class SingleThreadedBlas {
 public:
  SingleThreadedBlas();
  ~SingleThreadedBlas();
  SingleThreadedBlas(const SingleThreadedBlas&) = delete;
  SingleThreadedBlas& operator=(const SingleThreadedBlas&) = delete;

 private:
  int saved_ = 0;
};

}  // namespace gridding_detail
