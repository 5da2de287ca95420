// What the engine's sources share beyond gridding.h: the steps of a run
// that the cross-validation runs too, the workers' own copies of a job, the
// local fit with one point left out, and the leave-one-out residuals of
// the global kernel fits.
#pragma once

#include <cstdint>

#include <vector>

#include "gridding/interp/gridding.h"
#include "gridding/interp/kriging.h"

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
  geostat::KrigingWorkspacePtr kriging;  // kriging methods: the worker's scratch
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

// The kriging systems of a job: one over every point, or one per zone
// (sorted by zone id), each with its points in the prepared numbering.
struct KrigingGroup {
  std::int32_t zone_id = 0;
  std::vector<int> members;
  geostat::KrigingSystemPtr system;
};
struct KrigingRun {
  std::vector<KrigingGroup> groups;
  // The group of a zone, null for a zone without points.
  const KrigingGroup* group_of_zone(std::int32_t zone) const;
};
// Prepares the kriging systems of a job after prepare_points (kriging
// methods): the points as given (the axis scaling undone), grouped by zone
// when zoned. kSuccess or the failure (job->kriging_failure filled, its
// samples in the caller's numbering when the job keeps point_origin).
int prepare_kriging(GriddingJob* job);
// The sample of a group in the caller's numbering (prepared when the job
// keeps no origin).
int kriging_sample_origin(const GriddingJob* job, const KrigingGroup& group, int index);
// Kriges `count` nodes at positions xyz (as given, 3 each) in zones
// `zones` (read when zoned): estimates clamped to the job's limits into
// values, variances into variances; a node of a zone without points, or
// with too few samples in its search, gets no_data_value in both.
// `workspace` may be null (a scratch of the call's own). kSuccess or the
// first failure (*failure filled, its samples in the caller's numbering;
// *failed_node the chunk's node it came at when given).
int kriging_nodes(GriddingJob* job, geostat::KrigingWorkspace* workspace, int count, const double* xyz,
                  const std::int32_t* zones, double* values, double* variances, geostat::KrigingFailure* failure,
                  int* failed_node = nullptr);

}  // namespace gridding_detail
