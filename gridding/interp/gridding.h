// Scattered-point interpolation: values known at scattered source points are
// computed at target nodes (a regular lattice, the nodes of a structured
// grid, or a list of positions) by one of six methods, fitted globally, per
// node over the points near it (local fit through a bucket grid) or per zone.
//
// A caller fills a GriddingJob and calls VMgrid_scattered_data. The engine
// rewrites the caller's point arrays in place (transform, culling, scaling,
// logarithm), writes one double per node into results and frees everything it
// allocated itself on every path out. Status codes: 28433 success, else the
// first failure (see the codes below).
//
// Threads: thread_count 1 evaluates every node on the calling thread; 0 uses
// one thread per processor, n uses n. The workers compute the nodes in
// chunks of 256 into a ring of a few chunks per thread, and the calling
// thread takes the chunks in node order for the bookkeeping (results,
// statistics, progress calls, the abort flag, the first failure), so
// results, statistics, status and the sequence of progress calls do not
// depend on the thread count. Progress is only ever called on the calling
// thread.
//
// Input: source points whose coordinates or values are not finite numbers
// are refused (kNonFinitePoint) before anything is fitted; a target box
// that is not finite is refused with kBadTarget.
//
// Memory: the results of every node (node_count doubles, the caller's
// array; for a node list also its positions) and the evaluation scratch are
// checked against the memory budget (quandor::sys::memory_budget(),
// QUANDOR_MEMORY_BUDGET) before anything is prepared: a target beyond it
// is refused with kNoMemory. The kernel systems are checked against the
// same budget by the methods (model/matrix.h, DenseSolveMemoryBudget).
#pragma once

#include <cstdint>

struct Field;
struct StructuredGrid;
namespace geostat {
struct KrigingSettings;
struct KrigingFailure;
}  // namespace geostat
namespace gridding_detail {
struct KrigingRun;
}  // namespace gridding_detail

namespace gridding_status {
inline constexpr int kSuccess = 28433;
inline constexpr int kNoPoints = 28077;         // no source points
inline constexpr int kNoNodes = 28079;          // the target has no nodes
inline constexpr int kNoPointsInBox = 28080;    // none left after culling
inline constexpr int kCoincident = 28070;       // all points at one position
inline constexpr int kNoMemory = 28094;         // memory, or a size beyond 32 bits
inline constexpr int kBadTarget = 28066;        // unknown target kind, unusable zone grid
inline constexpr int kSingular = 28062;         // a linear system could not be solved
inline constexpr int kAborted = 28435;          // the user stopped the run
inline constexpr int kMisfit = 28058;           // misfit check: largest misfit above 1 %
inline constexpr int kOnePointSpline = 28048;   // one point for a global Multiquadric or spline fit
// A source point's coordinate or value is NaN or infinite (also after the
// point transform); GriddingJob::refused_point names it (%1 of the text).
inline constexpr int kNonFinitePoint = 28710;
}  // namespace gridding_status

struct GriddingJob;

// Follows a long fit (a Multiquadric or spline system of many points, whose
// factorisation is the longest stage of a global fit) on the thread that
// runs it: report(context, done) is called with the share of the fit done
// (0 to 1) as it goes on; false stops the fit, whose prepare then returns
// kAborted having freed what it took. report null: not followed.
struct FitMonitor {
  bool (*report)(void* context, double done);
  void* context;
};

// The working record of a method: a common head, then the method's own tail.
struct MethodState {
  std::int32_t method;
  std::int32_t count;
  const double* x;
  const double* y;
  const double* z;
  const double* values;
  // Coefficients (multiquadric, splines; null for the others), owned.
  double* coefficients;
  // Inverse distance.
  double power;
  const double* idw_values;
  std::int32_t mode;
  double inv_radius;
  double weight_base;
  double background;
  double value_base;
  // Multiquadric: squared smoothing radius.
  double r2;
  // Threads that may build a kernel matrix (set by the engine; 0 or 1: the
  // calling thread). The matrix is the same for any count.
  std::int32_t threads;
  // Set by the engine on the state of a run that reports progress; cleared
  // on the copies that other threads prepare.
  FitMonitor monitor;
};

struct InterpolationMethod {
  int (*init)(MethodState* state, GriddingJob* job);
  int (*prepare)(MethodState* state, int count, const double* x, const double* y, const double* z,
                 const double* values);
  double (*evaluate)(const MethodState* state, const double point[3]);
  void (*release)(MethodState* state);
};

inline constexpr int kMethodCount = 6;
extern const InterpolationMethod kInterpolationMethods[kMethodCount];
extern const char* const kInterpolationMethodNames[kMethodCount];

// The kriging methods beside the six of the table (kriging.h): the job's
// `kriging` gives the variogram model, the neighbourhood and simple
// kriging's mean; the kind follows the method. Every node gets an estimate
// (results) and a kriging variance (variances).
inline constexpr int kSimpleKriging = 6;
inline constexpr int kOrdinaryKriging = 7;
inline constexpr int kUniversalKriging = 8;
inline constexpr int kAllMethodCount = 9;
extern const char* const kKrigingMethodNames[3];
inline bool VMis_kriging(int method) { return method >= kSimpleKriging && method <= kUniversalKriging; }
// The name of any method, 0 .. kAllMethodCount - 1 ("" for another number).
const char* VMmethod_name(int method);

struct BucketEntry {
  std::int32_t index;
  BucketEntry* next;
};

struct BucketGrid {
  BucketEntry** cells;
  std::int32_t nx, ny, nz;
  double origin[3];
  double width[3];
  BucketEntry* entries;
  std::int32_t capacity;
  std::int32_t used;
  std::int32_t max_ix, max_iy, max_iz;
  std::int32_t stride_x;
  double far_corner[3];
  double inv_width[3];
};

struct BucketGridDescriptor {
  std::int32_t capacity;
  std::int32_t cells[3];
  double origin[3];
  double width[3];
};

struct ZoneGroup {
  std::int32_t zone_id;
  std::int32_t count;
  std::int32_t fill;
  MethodState* state;
  double* x;
  double* y;
  double* z;
  double* values;
};

struct GriddingJob {
  std::int32_t method;
  double param_a;
  double param_b;
  double power;
  std::int32_t log_values;
  std::int32_t cull_to_box;
  std::int32_t local_fit;
  double search_size[3];
  std::int32_t zoned;
  const Field* zone_field;
  double no_data_value;
  std::int32_t axis_scaling;
  double axis_factor[3];
  std::int32_t clamp_low, clamp_high;
  double low_limit, high_limit;
  std::int32_t point_count;
  double* point_x;
  double* point_y;
  double* point_z;
  double* point_value;
  std::int32_t transform_points;
  float point_matrix[16];
  std::int32_t target_kind;
  std::int32_t nx, ny, nz;
  std::int32_t node_count;
  double target_box[6];
  const StructuredGrid* target_grid;
  const double* node_xyz;
  std::int32_t keep_statistics;
  void (*progress)();
  std::int32_t report_progress;
  float progress_interval;
  float progress_step;
  std::int32_t check_misfit;
  std::int32_t values_are_logs;
  double* results;
  double result_min, result_max, result_sum;
  double misfit_min, misfit_max, misfit_mean;
  std::int32_t prepared;
  MethodState* state;
  MethodState* current_state;
  double point_box[6];
  double point_diagonal;
  double scaled_box[6];
  double target_diagonal;
  double spacing[3];
  float progress_threshold;
  std::int32_t target_identity;
  BucketGrid* buckets;
  double half_search[3];
  double half_search_cells[3];
  std::int32_t neighbour_capacity, capacity_step;
  double* neighbour_x;
  double* neighbour_y;
  double* neighbour_z;
  double* neighbour_value;
  std::int32_t* point_zone;
  std::int32_t node_zone;
  std::int32_t cached_zone_id, cached_zone_index;
  std::int32_t zone_count;
  ZoneGroup* zones;
  // Threads that evaluate the nodes: 1 the calling thread only, 0 one per
  // processor, n exactly n (the calling thread is one of them).
  std::int32_t thread_count;
  // Engine: the number (from 1, in the caller's order) of the source point
  // refused with kNonFinitePoint; 0 otherwise.
  std::int32_t refused_point;
  // Optional (null: none), point_count entries from the caller: filled with
  // the caller's number (from 0) of every point the preparation keeps, in
  // the order of the prepared arrays (culling moves them with the points).
  std::int32_t* point_origin;
  // Optional (null: none), with report_progress: called on the calling
  // thread while a global fit builds and factors its system (before any
  // node is evaluated), with the share of the fit done (0 to 1). With
  // report_progress set and progress or fit_progress given, the abort flag
  // is read during the fit too (between its stages and tile tasks), and a
  // stop ends the run with kAborted; so does a local or zoned run's fit.
  void (*fit_progress)(double done);
  // Kriging methods: the settings (null for the other methods). The model
  // is in the units of the points as given (before axis scaling: kriging
  // undoes it, the model's own anisotropy takes its place); with
  // log_values the logarithms are kriged and the variance is theirs.
  const geostat::KrigingSettings* kriging;
  // Kriging: the kriging variance of every node (node_count entries, the
  // caller's; null: not kept). A node with too few samples in its search
  // gets no_data_value in both arrays; limits clamp the estimate only.
  double* variances;
  // Kriging, optional (null: none): filled with a failure's detail, the
  // samples it names in the caller's numbering (from 0).
  geostat::KrigingFailure* kriging_failure;
  // Engine: the prepared kriging systems (one, or one per zone).
  gridding_detail::KrigingRun* kriging_run;
};

inline constexpr std::int32_t kNoZoneCached = 87654321;

int VMgrid_scattered_data(GriddingJob* job);
int VMprepare_gridding(GriddingJob* job);
int VMevaluate_grid_node(GriddingJob* job, int a, int b, int c, const double point[3], double* out);
int VMlocal_interpolate(GriddingJob* job, const double point[3], double* out);
int VMevaluate_zoned(GriddingJob* job, const double point[3], double* out);

void VMaxis_scale_factors(const double box[6], double* fx, double* fy, double* fz);
void VMpoints_box(int count, const double* x, const double* y, const double* z, double box[6]);
void VMlog10_values(int count, double* values, double* low, double* high);
void VMcull_points_to_box(const double box[6], int* count, double* x, double* y, double* z, double* values);

int VMbuild_bucket_grid(GriddingJob* job);
int VMcreate_bucket_grid(BucketGrid** out, const BucketGridDescriptor* descriptor);
void VMbucket_insert(BucketGrid* grid, double x, double y, double z, int index);
void VMfree_bucket_grid(BucketGrid** slot);
// Cells per axis of a bucket grid over n points: the integer part of
// min(n, 1000000)^0.3333, plus 1.
int VMbucket_cells_per_axis(int point_count);

int VMassign_point_zones(GriddingJob* job);
int VMnearest_zone_node(const BucketGrid* grid, int ix, int iy, int iz, const Field* zone_field, const double point[3],
                        std::int32_t* out);
int VMgroup_points_by_zone(GriddingJob* job);
int VMprepare_zones(GriddingJob* job);

int VMcheck_gridding_misfit(GriddingJob* job);
int VMcount_coincident_points(const GriddingJob* job);

// Cross-validation --------------------------------------------------------------
//
// Every source point is left out in turn and its value predicted from the
// others, by the job's method, fit and options exactly as a gridding run of
// the others would predict it at the point's place (limits included): the
// global fit through the other points, the local fit through the other
// points of its search box, or the fit of the other points of its zone
// (the zone of the zone-grid node nearest to it). Global Multiquadric and
// spline fits need no refitting: one factorisation of the system of every
// point gives every residual (Rippa's formula); every other fit is refitted
// once a point, on the job's threads. The target is used as in a run (the
// box of the axis scaling and of culling, the scaled diagonal of the method
// parameters); no node is evaluated and nothing is written to results.
//
// Progress: with report_progress and progress set, progress is called on
// the calling thread whenever another progress_interval percent of the
// points is done, and g_abortRequested then stops the run (kAborted). The
// one factorisation of a global Multiquadric or spline fit reports through
// fit_progress and hears the abort flag as a run's fit does.
struct CrossValidation {
  // Caller, point_count entries each, in the caller's order of the points;
  // observed may be null. predicted: the value of each point predicted from
  // the others, NaN for a point left without a prediction (culled, no other
  // point in its search box or zone, a global fit of one other point by
  // Multiquadric or a spline). observed: the value as fitted (the base-10
  // logarithm with log_values), NaN for a culled point.
  double* predicted;
  double* observed;
  // Engine: points whose prediction came from the one factorisation, and
  // points refitted.
  std::int32_t from_factorisation;
  std::int32_t refitted;
  // Caller, optional (null: not kept): kriging methods' variance of each
  // prediction, NaN where there is none.
  double* variance;
};
// kSuccess or the first failure (the statuses of VMgrid_scattered_data);
// the point arrays are rewritten as a run rewrites them.
int VMcross_validate(GriddingJob* job, CrossValidation* out);

// Methods ---------------------------------------------------------------------

int VMconstant_init(MethodState* state, GriddingJob* job);
int VMconstant_prepare(MethodState* state, int count, const double* x, const double* y, const double* z,
                       const double* values);
double VMconstant_evaluate(const MethodState* state, const double point[3]);
void VMconstant_release(MethodState* state);

int VMinvdist_init(MethodState* state, GriddingJob* job);
int VMinvdist_prepare(MethodState* state, int count, const double* x, const double* y, const double* z,
                      const double* values);
double VMinvdist_evaluate(const MethodState* state, const double point[3]);
void VMinvdist_release(MethodState* state);

int VMmultiquadric_init(MethodState* state, GriddingJob* job);
int VMmultiquadric_prepare(MethodState* state, int count, const double* x, const double* y, const double* z,
                           const double* values);
double VMmultiquadric_evaluate(const MethodState* state, const double point[3]);
void VMmultiquadric_release(MethodState* state);

int VMspline_init(MethodState* state, GriddingJob* job);
int VMspline_prepare(MethodState* state, int count, const double* x, const double* y, const double* z,
                     const double* values);
double VMspline_evaluate(const MethodState* state, const double point[3]);
void VMspline_release(MethodState* state);

double VMthinplate_basis(const double p[3], const double q[3]);
double VMvolume_spline_basis(const double p[3], const double q[3]);
double VMmultiquadric_basis(const double p[3], const double q[3], double r2);
// Reciprocal condition estimate (1-norm) of the calling thread's last kernel
// system: of the projected block when the projected Cholesky solve was
// used (systems of 200 points and more), else of the full system.
double VMlast_kernel_rcond();
