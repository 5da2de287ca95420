// Variogram models, the experimental semivariogram and its weighted
// least-squares fit: the geostatistics under kriging (kriging.h).
//
// Conventions (gstat's `vgm` and `anis`, GSLIB's rotation):
// - A model is a nugget and up to three nested structures, each spherical,
//   exponential or Gaussian with a partial sill. Semivariance at lag h > 0:
//     nugget + sum of sill * g(h'), with h' the structure's scaled distance
//   sph  g = 1.5 h' - 0.5 h'^3 for h' < 1, else 1
//   exp  g = 1 - exp(-h')
//   gau  g = 1 - exp(-h'^2)
//   and 0 at h = 0 (the nugget is a jump at the origin). For exp and gau the
//   range is gstat's scale parameter: the practical range is about 3 range
//   (exp) and 1.73 range (gau).
// - Each structure has ranges along its major, minor and vertical axes,
//   turned by azimuth (degrees clockwise from north, the +y axis), dip
//   (degrees, positive up from the horizontal) and rake (degrees, turning the
//   minor and vertical axes about the major one, counter-clockwise looking
//   along it). The scaled distance of a separation d is |R d| with R GSLIB's
//   rotation whose rows are scaled by 1/range_major, 1/range_minor,
//   1/range_vertical. gstat's anis = c(azimuth, dip, rake, range_minor /
//   range_major, range_vertical / range_major) with range = range_major.
// - Covariance C(d) = total sill - semivariance(d); C(0) = total sill.
//
// The one-line notation (the dialog, the workspace, the command line and the
// report log):
//   NUGGET; TYPE SILL RANGE_MAJOR RANGE_MINOR RANGE_VERTICAL AZIMUTH DIP RAKE[; TYPE ...]
// with TYPE sph, exp or gau, e.g. "0.05; sph 0.8 300 150 30 45 0 0".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace geostat {

// Status codes of the geostatistics (texts in the language bundle; the
// detailed reason of a refusal comes with it as text).
namespace status {
inline constexpr int kSuccess = 28433;
inline constexpr int kAborted = 28435;          // the user stopped the run
inline constexpr int kNoMemory = 28094;         // beyond memory or the memory budget
inline constexpr int kBadModel = 28880;         // no positive sill, a range <= 0, unknown type, bad angle
inline constexpr int kModelText = 28881;        // a model text that cannot be read (names the place)
inline constexpr int kCoincidentSamples = 28882;  // two samples at one place, global neighbourhood
inline constexpr int kGaussianSingular = 28883;   // Gaussian without nugget: singular system
inline constexpr int kTooFewForDrift = 28884;     // too few samples (or all in a plane) for the drift
inline constexpr int kSingular = 28885;           // any other kriging system that cannot be solved
inline constexpr int kNoPairs = 28886;            // experimental variogram: no pair in any lag
inline constexpr int kBadVariogramSettings = 28887;  // lag width <= 0, lag count < 1, bad direction
inline constexpr int kBadNeighbourhood = 28888;      // radius <= 0, max < min, min < 1 ...
inline constexpr int kFitFailed = 28889;             // too few lags with pairs for the free parameters
inline constexpr int kNoSamples = 28077;             // no samples
inline constexpr int kNonFiniteSample = 28710;       // a coordinate or value is not finite
}  // namespace status

enum class StructureType : int { kSpherical = 0, kExponential = 1, kGaussian = 2 };
inline constexpr int kMaxStructures = 3;

// The notation's name of a type ("sph", "exp", "gau").
const char* StructureTypeName(StructureType type);

struct VariogramStructure {
  StructureType type = StructureType::kSpherical;
  double sill = 0.0;
  double range_major = 0.0, range_minor = 0.0, range_vertical = 0.0;
  double azimuth = 0.0, dip = 0.0, rake = 0.0;  // degrees
};

struct VariogramModel {
  double nugget = 0.0;
  int count = 0;  // structures in use, 0..kMaxStructures
  VariogramStructure structures[kMaxStructures];

  double total_sill() const;  // nugget + every structure's sill
};

// Validation: kSuccess, or kBadModel with *reason naming what is wrong
// ("structure 2 has a range of 0 along its minor axis", "the model has no
// positive sill", ...). A negative nugget or sill, a count outside 0..3, a
// number that is not finite are refused too.
int ValidateModel(const VariogramModel& model, std::string* reason);

// The one-line notation. Parse: kSuccess, or kModelText with *reason naming
// the place (the character position from 1 and the word) and what was
// expected; a text that parses is validated too (kBadModel). Format: the
// shortest decimal text of each number that reads back to the same double.
int ParseModel(const std::string& text, VariogramModel* out, std::string* reason);
std::string FormatModel(const VariogramModel& model);
std::string FormatNumber(double value);  // the shortest exact form

// A model prepared for evaluation: rotations and scales of each structure
// worked out once. Cheap to copy; immutable, so threads may share one.
class PreparedModel {
 public:
  PreparedModel() = default;
  explicit PreparedModel(const VariogramModel& model);

  const VariogramModel& model() const { return model_; }
  double total_sill() const { return sill_; }
  // Semivariance and covariance of the separation d = (dx, dy, dz).
  double semivariance(double dx, double dy, double dz) const;
  double covariance(double dx, double dy, double dz) const;
  // Between two points.
  double semivariance(const double a[3], const double b[3]) const;
  double covariance(const double a[3], const double b[3]) const;
  // The first structure's (or, without structures, an isotropic) scaled
  // distance: the metric of a search ellipsoid aligned with the model; the
  // result is in units of that structure's major range.
  double anisotropic_distance(double dx, double dy, double dz) const;
  // The 3 x 3 matrix (row-major) of that metric: distance = |M d|.
  const double* search_metric() const { return search_[0]; }

 private:
  VariogramModel model_{};
  double sill_ = 0.0;
  // Per structure: R scaled by 1 / ranges, row-major.
  double rot_[kMaxStructures][3][3] = {};
  double search_[3][3] = {};
};

// Unit vector of a direction given by azimuth (degrees clockwise from +y)
// and dip (degrees, positive up): (sin az cos dip, cos az cos dip, sin dip).
void DirectionVector(double azimuth, double dip, double out[3]);

// The experimental semivariogram ----------------------------------------------

// One direction of the experimental semivariogram: the pairs whose
// separation makes an angle of at most `tolerance` degrees with the
// direction's axis (either way along it) and lies at most `bandwidth` from
// that axis (bandwidth <= 0: no limit). A tolerance of 90 or more takes
// every pair (omnidirectional).
struct VariogramDirection {
  double azimuth = 0.0, dip = 0.0;  // degrees, as DirectionVector
  double tolerance = 90.0;          // degrees
  double bandwidth = 0.0;           // distance units; <= 0: none
};

struct ExperimentalSettings {
  double lag_width = 0.0;  // > 0
  int lag_count = 0;       // >= 1; pairs at distances >= lag_width * lag_count are left out
  // 0: one omnidirectional variogram; 1..3 directions.
  int direction_count = 0;
  VariogramDirection directions[3];
};

// Lag k holds the pairs at distances in [k w, (k + 1) w) (pairs at one
// place in lag 0), as gstat's `variogram` with width w and cutoff w *
// lag_count bins them: distance is the mean distance of its pairs, gamma
// half the mean squared difference of their values; a lag without pairs
// has pairs 0 and distance, gamma 0.
struct Lag {
  double distance = 0.0;
  double gamma = 0.0;
  std::int64_t pairs = 0;
};
struct ExperimentalVariogram {
  // One entry per direction (one for omnidirectional), each lag_count lags,
  // and the direction it was computed for.
  std::vector<VariogramDirection> directions;
  std::vector<std::vector<Lag>> lags;
};

// n samples (x, y, z, value). Pairs are counted on `threads` threads (0:
// one per processor; the result does not depend on it); `abort` (may be
// null) is read between blocks of samples: when it becomes nonzero the run
// ends with kAborted. kSuccess, kNoSamples (fewer than 2), kNonFiniteSample
// (reason names the sample from 1), kBadVariogramSettings, kNoPairs,
// kAborted.
struct SampleView {
  int count = 0;
  const double* x = nullptr;
  const double* y = nullptr;
  const double* z = nullptr;
  const double* v = nullptr;
};
int ComputeExperimentalVariogram(const SampleView& samples, const ExperimentalSettings& settings,
                                 ExperimentalVariogram* out, std::string* reason, int threads = 0,
                                 const std::atomic<int>* abort = nullptr);

// A good first model for a variogram: one spherical structure, nugget the
// first lag's gamma (at least 0), sill the rest of the mean gamma of the
// second half of the lags, range two thirds of the largest lag distance
// (isotropic, angles 0). Used as the fit's start when the user has none.
VariogramModel InitialModel(const ExperimentalVariogram& variogram);

// The weighted least-squares fit ----------------------------------------------

// Which parameters the fit may change: the nugget, and per structure its
// sill and its ranges (the minor and vertical ranges keep their ratios to
// the major one unless they are free themselves). Angles and types stay.
struct FitFreedom {
  bool nugget = true;
  bool sill[kMaxStructures] = {true, true, true};
  bool range_major[kMaxStructures] = {true, true, true};
  bool range_minor[kMaxStructures] = {false, false, false};     // false: keeps its ratio
  bool range_vertical[kMaxStructures] = {false, false, false};  // false: keeps its ratio
};

struct FitResult {
  VariogramModel model;
  double weighted_sse = 0.0;  // sum N(h) / h^2 (gamma - model)^2 over the lags with pairs
  int iterations = 0;
  bool converged = false;
};

// Fits `start` to the lags with pairs of every direction of `variogram`,
// weights N(h) / h^2 (gstat's fit.method 7), the model evaluated at the lag's
// mean distance along its direction (an omnidirectional variogram along
// azimuth 0, dip 0, as gstat does). Levenberg-Marquardt on the free
// parameters; sills and nugget kept >= 0, ranges > 0. kSuccess, kBadModel
// (start not valid), kFitFailed (fewer lags with pairs than free
// parameters).
int FitVariogram(const ExperimentalVariogram& variogram, const VariogramModel& start, const FitFreedom& freedom,
                 FitResult* out, std::string* reason);
// The weighted sum above for any model.
double WeightedSse(const ExperimentalVariogram& variogram, const VariogramModel& model);

}  // namespace geostat
