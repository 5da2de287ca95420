// Cholesky factorisation of a large symmetric positive definite matrix on
// the engine's threads.
#pragma once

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
int tiled_cholesky(int n, double* a, int lda, int threads);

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
