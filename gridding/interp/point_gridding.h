// Gridding the value fields of a point dataset: its samples, the target
// (a new regular lattice over the samples' box, or the nodes of an existing
// structured dataset), the defaults that suit the samples, the memory the
// target needs, the engine's runs and what they make, and the
// cross-validation of the same jobs with its report.
//
// A run has three steps so that the work can go to another thread while
// the user-interface thread waits: PreparePointGridding (user-interface
// thread: reads the model, makes the new grid and the result fields, not
// yet in the workspace, and checks the budget), RunPointGridding (any one
// thread: the engine writes into the new fields; it reads the target's grid
// and zone field, which nothing may change meanwhile) and
// CommitPointGridding or DiscardPointGridding (user-interface thread). A
// run that fails or is stopped makes nothing. Cross-validation is the same
// with PreparePointValidation, RunPointValidation and
// PointValidationReport.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gridding/interp/gridding.h"
#include "gridding/interp/kriging.h"

struct Grid;
struct Dataset;
struct Field;
struct StructuredGrid;

// The variance field's name: the estimate's name and this.
inline constexpr const char* kVarianceSuffix = "_variance";

enum class PointFit : int { kGlobal = 0, kLocal = 1, kZoned = 2 };
enum class PointTarget : int { kNewLattice = 0, kNewField = 1 };
// GriddingJob::axis_scaling: none, automatic (every axis as long as the
// first that is not flat), or the factors given.
enum class AxisScaling : int { kNone = 0, kAutomatic = 1, kFactors = 2 };

struct PointGriddingSettings {
  // The source: a point dataset and the value fields to grid.
  Dataset* source = nullptr;
  std::vector<Field*> fields;
  // The method (a row of the method table) and its parameters: the power
  // of "Metric", the smoothing of "Multiquadric" (a fraction of the target's
  // diagonal, at most 1), the background distance (a fraction of the
  // diagonal) and value of "Metric" and "Shepard".
  int method = 2;
  double power = 2.0;
  double smoothing = 0.0;
  double background_distance = 0.0;
  double background_value = 0.0;
  PointFit fit = PointFit::kGlobal;
  // Local fit: the search box's edges along x, y, z (storage units).
  double search[3] = {0.0, 0.0, 0.0};
  // Zoned fit: an integer field of the target dataset.
  Field* zone_field = nullptr;
  bool log_values = false;
  bool clamp_low = false, clamp_high = false;
  double low_limit = 0.0, high_limit = 0.0;
  AxisScaling axis_scaling = AxisScaling::kNone;
  double factors[3] = {1.0, 1.0, 1.0};
  // The value of nodes the method leaves without a value (no sample in the
  // search box or zone); NaN leaves them out of the field's range.
  double empty_value = std::numeric_limits<double>::quiet_NaN();
  // Threads (0: one per processor).
  int threads = 0;
  // Kriging methods (kSimpleKriging, kOrdinaryKriging, kUniversalKriging):
  // the variogram model (ranges and search radius in working units), the
  // neighbourhood and simple kriging's mean; the
  // kind follows `method` (fit is kGlobal or kZoned: the neighbourhood says
  // global or moving). Each field gridded makes two: the estimate and its
  // kriging variance, named as the estimate with kVarianceSuffix.
  geostat::KrigingSettings kriging;

  PointTarget target = PointTarget::kNewLattice;
  // New lattice: the samples' box widened on each side by `margin` percent
  // of its extent, and per axis (x, y, z) a node count or, with
  // by_spacing, a spacing (storage units) that fixes the count and moves the
  // box's upper end to the last node.
  double margin = 0.0;
  // The lattice's box (x min, x max, y min, y max, z min, z max, storage
  // units) when box_given; else the samples' box.
  bool box_given = false;
  double box[6] = {0, 0, 0, 0, 0, 0};
  int counts[3] = {1, 1, 1};
  double spacing[3] = {0.0, 0.0, 0.0};
  bool by_spacing[3] = {false, false, false};
  // New field: the structured dataset that takes it.
  Dataset* target_dataset = nullptr;
  // The new dataset's name, or the new field's (with several fields each
  // takes its source's name).
  std::string name;
};

// The samples of a point dataset: positions in storage coordinates (the
// point grid's node coordinates through its place, model/placement.h)
// less `base`, the storage point the gridding works from, so that samples
// at map coordinates keep small numbers. Without `frame` it is the point
// dataset's origin (or, when it has none, the origin a grid spanning the
// samples takes), and a new lattice takes it as its origin; given `frame`
// (the grid of the nodes gridded), it is that grid's origin and shift,
// where its nodes stand through its matrix alone. One value array per
// field. False when the dataset is no point dataset.
struct PointSamples {
  std::vector<double> x, y, z;
  double box[6] = {0, 0, 0, 0, 0, 0};  // xmin, xmax, ymin, ymax, zmin, zmax
  double base[3] = {0, 0, 0};
  int size() const { return static_cast<int>(x.size()); }
};
bool CollectPointSamples(const Dataset* points, PointSamples* out, const Grid* frame = nullptr);

// Storage units per working unit along x, y and z: lengths the user gives
// (the search box, a variogram's ranges) are working units.
void PointWorkingScale(double out[3]);
// A variogram model with its ranges in working units (as the variogram
// dialog, the workspace and the user give it) turned into the samples'
// storage units: the major and minor ranges by the horizontal scale, the
// vertical one by the vertical scale (exact where the two scales agree or
// the structure neither dips nor rakes).
geostat::VariogramModel ModelInStorageUnits(const geostat::VariogramModel& model);
// The name of an estimate's variance field: the name (cut to leave room)
// and kVarianceSuffix.
std::string variance_name(const std::string& name);

// Defaults that suit the samples: a lattice of about 50 nodes along the
// longest side of the box (counts in proportion, a flat axis 1 node), and
// search box edges in proportion to the box's extents that hold about 32
// samples around a typical sample (the median over up to 200 samples).
void DefaultLatticeCounts(const double box[6], int counts[3]);
void DefaultSearchSize(const PointSamples& samples, double search[3]);
// The method and fit that suit `count` samples: a global "Multiquadric"
// while its system stays small (4000 samples), else a local fit.
void DefaultMethodAndFit(int count, int* method, PointFit* fit);

// The lattice the settings give over a box of samples: its box (single
// precision, as the grid keeps it), node counts and spacings.
struct LatticePlan {
  float box[6] = {0, 0, 0, 0, 0, 0};
  int counts[3] = {1, 1, 1};
  double spacing[3] = {0.0, 0.0, 0.0};
  std::uint64_t nodes() const {
    return static_cast<std::uint64_t>(counts[0]) * static_cast<std::uint64_t>(counts[1]) *
           static_cast<std::uint64_t>(counts[2]);
  }
};
LatticePlan PlanLattice(const double sample_box[6], const PointGriddingSettings& settings);
// The largest node count of a new lattice (the model's grids count their
// nodes in 32 bits).
inline constexpr std::uint64_t kMaxLatticeNodes = 2147483647;

// Bytes the run needs: the new fields' values (8 a node and field) and, for
// a global "Multiquadric" or spline fit, its system of samples x samples
// (which the engine allocates per field, one at a time).
std::uint64_t PointGriddingBytes(const PointGriddingSettings& settings, std::uint64_t nodes, int samples);

// One prepared run.
struct PointGriddingRun;
struct PointGriddingRunDeleter {
  void operator()(PointGriddingRun* run) const;
};
using PointGriddingRunPtr = std::unique_ptr<PointGriddingRun, PointGriddingRunDeleter>;

// What the work reports while it runs (any thread): the field being done
// (its name and number from 1 of `fields`) and the work done of all, in
// units of a node (or sample): a global Multiquadric or spline fit counts
// the units its factorisation takes before its nodes, and moves the count
// while it factors.
struct PointGriddingProgress {
  std::function<void(const std::string& field, int number, int fields)> field;
  std::function<void(long done, long total)> count;
};

// Checks the settings against the model and the budget and makes what the
// run writes into. kStatusSuccess, or a refusal with *reason for the user
// (which sample, which size): no samples or fields, a field that is no
// value field of the source, a target that is not a structured dataset, a
// name that is empty or taken, a lattice beyond kMaxLatticeNodes, a run
// beyond the memory budget (kStatusNoMemory).
int PreparePointGridding(const PointGriddingSettings& settings, PointGriddingRunPtr* out, std::string* reason);
// Runs the engine for every field; kStatusSuccess, the engine's first
// failure or 28435 when stopped. PointGriddingRefusal then says why for the
// user, naming the sample or size (user-interface thread: it shows places
// in working units).
int RunPointGridding(PointGriddingRun& run, const PointGriddingProgress& progress);
std::string PointGriddingRefusal(const PointGriddingRun& run);
// The sample (from 1) the engine refused as not finite, 0 for none.
int PointGriddingRefusedSample(const PointGriddingRun& run);
// Puts what a successful run made into the workspace: the new dataset
// (current, derived and unsaved, in the dataset box) or the new fields of
// the target dataset (the dataset marked derived and unsaved, made current).
// kStatusSuccess or kStatusNoMemory (nothing is put in).
int CommitPointGridding(PointGriddingRunPtr run, Dataset** made);

// Engine jobs exactly as a run makes them, for tests that compare: the job
// of field `index` of a prepared run, on the caller's copies of its arrays
// (x, y, z, values, and results for the run's node count).
struct PointGriddingJobArrays {
  std::vector<double> x, y, z, v, results;
};
void PointGriddingJob(const PointGriddingRun& run, int index, PointGriddingJobArrays& arrays, GriddingJob& job);
std::uint64_t PointGriddingNodeCount(const PointGriddingRun& run);

// Cross-validation --------------------------------------------------------------

// The residuals of one field: per sample the value as fitted (logarithm
// with log_values), the prediction from the others and the residual
// (value - prediction), NaN where there is none.
struct FieldValidation {
  std::string field;
  std::vector<double> observed, predicted;
  // Kriging methods: the kriging variance of each prediction (NaN where
  // none); empty for the other methods.
  std::vector<double> variance;
  int from_factorisation = 0;
  int refitted = 0;
};
struct PointValidation;
struct PointValidationDeleter {
  void operator()(PointValidation* v) const;
};
using PointValidationPtr = std::unique_ptr<PointValidation, PointValidationDeleter>;

int PreparePointValidation(const PointGriddingSettings& settings, PointValidationPtr* out, std::string* reason);
int RunPointValidation(PointValidation& validation, const PointGriddingProgress& progress);
std::string PointValidationRefusal(const PointValidation& validation);
int PointValidationRefusedSample(const PointValidation& validation);
const std::vector<FieldValidation>& PointValidationResults(const PointValidation& validation);

// Summary of one field's residuals.
struct ResidualSummary {
  int predicted = 0;     // samples with a prediction
  int unpredicted = 0;   // samples without one
  double mean = 0.0, rms = 0.0;
  double largest = 0.0;  // the largest absolute residual
  int largest_at = -1;   // its sample (from 0)
  // Kriging: the mean of residual^2 / variance (samples with a positive
  // variance; NaN without variances).
  double mean_standardised_squared = std::numeric_limits<double>::quiet_NaN();
};
ResidualSummary SummariseResiduals(const FieldValidation& v);
// The report-log text of a cross-validation: per field the method and fit,
// the summary and the `worst` samples worst predicted, each by number (from
// 1, as the point file lists them) and place (working coordinates).
std::string PointValidationReport(const PointValidation& validation, int worst = 10);
