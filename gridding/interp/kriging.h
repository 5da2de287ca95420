// Kriging: simple, ordinary and universal (linear drift in x, y, z) kriging
// with a variogram model (variogram.h), in a global neighbourhood (one
// system over every sample, factorised once) or a moving one (per node the
// samples of a search ellipsoid aligned with the model's anisotropy), with
// the kriging variance, and leave-one-out cross-validation.
//
// The answers are gstat's `krige` and `krige.cv`:
// - simple kriging with the mean given is gstat's krige(z ~ 1, beta = mean),
//   ordinary kriging krige(z ~ 1), universal kriging krige(z ~ x + y + z);
// - the kriging system is written in covariances C(d) = total sill -
//   semivariance(d) (variogram.h); a node at a sample's place takes the
//   sample's value with variance 0;
// - a moving neighbourhood takes the max_samples samples nearest to the node
//   in the metric of the model's first structure (for an isotropic model the
//   Euclidean nearest, as gstat's nmax) within the search radius, at most
//   max_per_octant of them from each octant of the ellipsoid's axes when
//   that is given; a node with fewer than min_samples takes the empty value,
//   its estimate and its variance alike.
//
// Threads: the prepared system is immutable and shared; each thread
// evaluates nodes with a KrigingWorkspace of its own. Answers do not
// depend on the thread count.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gridding/interp/variogram.h"

namespace geostat {

enum class KrigingKind : int { kSimple = 0, kOrdinary = 1, kUniversal = 2 };

struct Neighbourhood {
  bool global = true;
  // Moving neighbourhood: the search radius along the major axis of the
  // model's first structure (the minor and vertical radii in that
  // structure's proportions; distance units); <= 0: no limit.
  double radius = 0.0;
  int max_samples = 32;    // N
  int min_samples = 1;     // M
  int max_per_octant = 0;  // K; 0: no limit
};

struct KrigingSettings {
  KrigingKind kind = KrigingKind::kOrdinary;
  double mean = 0.0;  // simple kriging's mean
  VariogramModel model;
  Neighbourhood neighbourhood;
};

// Why a preparation, an estimate or a cross-validation failed, for the user.
struct KrigingFailure {
  int status = status::kSuccess;
  // Samples concerned (from 0, the caller's numbering; -1: none): the two
  // samples at one place of kCoincidentSamples, the sample of
  // kNonFiniteSample.
  int sample_a = -1, sample_b = -1;
  // The text that names the reason (English, the engine's words).
  std::string reason;
  // A node's system that could not be solved: its place (as the node was
  // given), for a caller that shows places in its own units.
  bool at_node = false;
  double node[3] = {0.0, 0.0, 0.0};
};

// Checks the settings and samples, copies the samples and prepares the
// system: a search tree for a moving neighbourhood; for a global one the
// covariance matrix of every sample factorised (Cholesky, on `threads`
// threads, 0: one per processor), and its weights for the estimates.
// `abort` (may be null) is read during the work: kAborted as soon as it is
// nonzero. Statuses: kSuccess, kNoSamples, kNonFiniteSample, kBadModel,
// kBadNeighbourhood, kCoincidentSamples (global; names both), kGaussianSingular,
// kSingular, kTooFewForDrift (universal kriging: fewer than 4 samples, or
// all of them in one plane, under a global neighbourhood), kNoMemory (the
// global system beyond the memory budget), kAborted.
class KrigingSystem;
struct KrigingSystemDeleter {
  void operator()(KrigingSystem* s) const;
};
using KrigingSystemPtr = std::unique_ptr<KrigingSystem, KrigingSystemDeleter>;
int PrepareKriging(const KrigingSettings& settings, const SampleView& samples, int threads,
                   const std::atomic<int>* abort, KrigingSystemPtr* out, KrigingFailure* failure);

// Bytes a global neighbourhood over n samples needs (its matrix).
std::uint64_t GlobalKrigingBytes(int samples);

// A thread's scratch for one system.
class KrigingWorkspace;
struct KrigingWorkspaceDeleter {
  void operator()(KrigingWorkspace* w) const;
};
using KrigingWorkspacePtr = std::unique_ptr<KrigingWorkspace, KrigingWorkspaceDeleter>;
KrigingWorkspacePtr MakeKrigingWorkspace(const KrigingSystem& system);

// Estimates and variances at `count` nodes (positions x, y, z interleaved);
// a node with fewer than min_samples samples in its search gets
// `empty_value` in both. kSuccess, or the failure of a node's system
// (kSingular, kGaussianSingular, kTooFewForDrift; *failure names the node's
// place).
int KrigeNodes(const KrigingSystem& system, KrigingWorkspace& workspace, int count, const double* xyz,
               double empty_value, double* estimate, double* variance, KrigingFailure* failure);

// Every node of a list on `threads` threads (0: one per processor), in
// blocks; progress(done, total) is called on the calling thread between
// blocks and `abort` read there (kAborted).
int KrigePoints(const KrigingSystem& system, std::int64_t count, const double* xyz, double empty_value,
                double* estimate, double* variance, int threads,
                const std::function<void(std::int64_t done, std::int64_t total)>& progress,
                const std::atomic<int>* abort, KrigingFailure* failure);

// The samples of a prepared system and its settings.
const KrigingSettings& KrigingSystemSettings(const KrigingSystem& system);
int KrigingSampleCount(const KrigingSystem& system);

// Leave-one-out cross-validation ----------------------------------------------

// Per sample (the caller's numbering) the value predicted from the others
// and its kriging variance (NaN where there is none: a moving neighbourhood
// with fewer than min_samples others). Global neighbourhood: every residual
// from the one factorisation (Dubrule 1983): for the system K of the
// samples (with the drift's rows), residual_k = (K^-1 b)_k / (K^-1)_kk and
// variance_k = 1 / (K^-1)_kk. Moving: each sample's own neighbourhood
// (itself left out) solved again.
struct LeaveOneOut {
  std::vector<double> observed, predicted, variance;
  int from_factorisation = 0;
  int resolved = 0;
};
int KrigingLeaveOneOut(const KrigingSystem& system, int threads,
                       const std::function<void(std::int64_t done, std::int64_t total)>& progress,
                       const std::atomic<int>* abort, LeaveOneOut* out, KrigingFailure* failure);

// The figures of a cross-validation: residual = observed - predicted.
struct CrossValidationSummary {
  int predicted = 0, unpredicted = 0;
  double mean_error = 0.0;
  double rms_error = 0.0;
  // Mean of residual^2 / variance over the samples with a positive
  // variance: near 1 where the model fits.
  double mean_standardised_squared_error = 0.0;
  // The samples (from 0) worst predicted, largest absolute residual first.
  std::vector<int> worst;
};
CrossValidationSummary SummariseLeaveOneOut(const LeaveOneOut& loo, int worst_count);

}  // namespace geostat
