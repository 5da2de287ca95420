// Dense matrix routines on row-major matrices of 64-bit reals.
//
// MAgauss solves A X = B for several right-hand sides at once by Gaussian
// elimination with partial pivoting on the augmented matrix [A | B]. A
// column whose remaining entries are all exactly 0 has no pivot: its
// variable is set to 0 and the status says so (kMaNoPivot); when such a
// system is inconsistent the status is kMaInconsistent and X is not
// computed.
// The test for consistency is exact (a residue of round-off in a row left
// without pivot counts as inconsistent), so nearly singular systems can
// report either status. MAinvmx inverts through MAgauss; MAmulmx multiplies.
//
// Every argument is passed by address, sizes as 16-bit integers; the status
// word comes first and has bit 0 set on success. Failures of MAgauss and
// MAinvmx are appended to the spline library's error log (BSdbgrc) under the
// routine's name; the large work area of MAinvmx comes from the library's
// tracked allocator.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kMaSuccess = 0x08008009;
inline constexpr std::int32_t kMaNoPivot = 0x0801833a;      // solution with unpivoted variables = 0
inline constexpr std::int32_t kMaInconsistent = 0x08018344;  // singular, no solution
inline constexpr std::int32_t kMaNoMemory = 0x08018394;      // work area of MAinvmx

// A (n x n) X (n x m) = B (n x m); work holds n x (n + m) values. A and B are
// not changed. Returns 1 on success (status kMaSuccess or kMaNoPivot), else
// 0 (kMaInconsistent, or kMaNoMemory). Negative sizes give kMaInconsistent.
int MAgauss(std::int32_t* status, const std::int16_t* n, const std::int16_t* m, const double* A, const double* B,
            double* X, double* work);
// X = A^-1 (both n x n). For n up to 10 the work area is local; above it is
// allocated (n x n x 24 bytes) and freed again. Returns 1 on success (the
// status of MAgauss: kMaSuccess or kMaNoPivot), else 0 (kMaInconsistent for
// a singular matrix or a negative size, kMaNoMemory).
int MAinvmx(std::int32_t* status, const std::int16_t* n, const double* A, double* X);
// R (m x p) = A (m x n) B (n x p), sums in 64-bit reals. Always succeeds:
// returns 1, status kMaSuccess.
int MAmulmx(std::int32_t* status, const std::int16_t* m, const std::int16_t* n, const std::int16_t* p, const double* A,
            const double* B, double* R);

// Solves A X = B with B left untouched; 0 on success, -1 on any failure
// (singular system, sizes beyond 16 bits, out of memory).
int SolveDenseSystem(int n, int m, const double* A, const double* B, double* X);
// Inverts a 4x4 single-precision matrix; 0 on success, 1 when it cannot be
// inverted (destination then holds what the solver produced).
int InvertMatrix4(float* destination, const float* source);
