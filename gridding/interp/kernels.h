// The radial kernels of the interpolation methods over whole point arrays:
// the value at one position (a weighted sum over every point) and one row
// of a kernel matrix. They are the inner loops of the global fits (10^4
// points make 10^8 kernel values for the matrix and as many per 10^4 nodes
// evaluated), so they work four points at a time with their own logarithm,
// and a processor with AVX2 runs them eight wide.
//
// The arithmetic of each point is the same on every processor: the squared
// distance in the order dx*dx + dy*dy + dz*dz, no fused multiply-add, and
// sums in a fixed order of eight partial sums, so results do not depend on
// the processor or on the thread that computes them. The logarithm follows
// fdlibm's method and is within one unit in the last place of the exact
// value; every other operation is correctly rounded.
#pragma once

namespace gridding_detail {

enum class KernelKind : int {
  kThinPlate = 0,     // 0.5 s ln s (r^2 ln r), 0 at s = 0
  kVolume = 1,        // s sqrt(s) (r^3)
  kMultiquadric = 2,  // sqrt(s + r2)
};

// Sum over i < n of c[i] * kernel(|p - point i|^2).
double kernel_sum(KernelKind kind, int n, const double* x, const double* y, const double* z, const double* c,
                  const double p[3], double r2);
// out[j] = kernel(|p - point j|^2) for j < n.
void kernel_row(KernelKind kind, int n, const double* x, const double* y, const double* z, const double p[3],
                double r2, double* out);
// Natural logarithm of n positive finite values (the kernels' own).
void kernel_log(int n, const double* in, double* out);

}  // namespace gridding_detail
