// What the engine's sources share beyond gridding.h: the steps of a run
// that the cross-validation runs too, the workers' own copies of a job, the
// local fit with one point left out, and the leave-one-out residuals of
// the global kernel fits.
#pragma once

#include <cstdint>

#include "gridding/interp/gridding.h"

namespace gridding_detail {

// Clears the engine's work fields of a job, as every run starts.
void clear_work(GriddingJob* job);
// Frees everything the engine allocated for a job (every path out of a run).
void release_job(GriddingJob* job);
// The preparation up to the fit: validation, the point transform, the
// finite check, culling, logarithms, axis scaling, the boxes, the method's
// init and the points' zones. The fit itself (global prepare, bucket grid
// or zone groups) is left to the caller.
int prepare_points(GriddingJob* job);

// A worker's own copy of a job: shared read-only input, its own local-fit
// state, neighbour arrays and zone cache.
struct Worker {
  GriddingJob job{};
  bool ok = false;
};
bool make_worker(const GriddingJob* job, Worker* w);
void drop_worker(Worker* w);

// The local fit at p over the points in the search box around it, leaving
// out point `exclude` (-1: none); *taken receives the number of points used
// (0: *out is the job's no_data_value).
int local_interpolate(GriddingJob* job, const double p[3], int exclude, double* out, int* taken);

// Leave-one-out residuals of a global fit by Multiquadric (2) or a spline
// (4, 5) through `count` points, from one factorisation (Rippa's formula:
// the residual of point k left out is c_k / (A^-1)_kk for the system A c =
// f of all points): residuals[k] = values[k] minus the value at point k of
// the fit through the others. `initialised` is the method's state after
// init. A spline point whose removal leaves the others in a space of
// fewer dimensions (the only point off a plane) gets refit[k] = 1 and no
// residual: the fit without it has another polynomial part. kSuccess,
// kNoMemory (the system is beyond the memory budget) or kSingular.
int kernel_leave_one_out(const MethodState* initialised, int count, const double* x, const double* y, const double* z,
                         const double* values, double* residuals, std::uint8_t* refit);

}  // namespace gridding_detail
