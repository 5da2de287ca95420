/*
 * Grids the samples of a point dataset onto a new lattice or an existing structured dataset, and
 * cross-validates the same settings by predicting samples from the others. Both uses start in
 * prepare_run, which checks the settings, brings the samples into one frame and reads their
 * values. A run then hands the engine one GriddingJob a field, built by fill_job, and the engine's
 * progress calls find their way back through a thread-local context. Gridding goes in the order
 * prepare, run, commit: PointGriddingRun owns the new grid and fields until CommitPointGridding
 * passes them to a dataset, and that call refuses a run that did not complete. Validation stops
 * after its run and keeps residual data, which the report turns into text.
 */
#include "gridding/interp/point_gridding.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "model/extents.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/sys/memory.h"

namespace gs = gridding_status;

namespace {

// An extent at or below this counts as zero. The code pairs it with a test against 1e-9 of the
// longest extent, so that rounding noise on a level set of samples does not pass for a real axis.
constexpr double kFlat = 1e-30;
// Samples the default search box holds around a typical sample.
constexpr int kSearchSamples = 32;
// Nodes along the longest side of the default lattice.
constexpr int kDefaultNodes = 50;
// The largest global fit of the default method.
constexpr int kDefaultGlobalSamples = 4000;
// Percent of a field's nodes between two progress reports.
constexpr float kProgressInterval = 0.5f;

bool is_value_field(const Field* f) { return f && !(f->flags & (kFieldCoordinate | kFieldConstant)); }

// Compares addresses, not names: a field of the same name in another dataset does not count as
// held.
bool dataset_holds(const Dataset* ds, const Field* f) {
  for (int i = 0; i < ds->nfields; ++i)
    if (ds->fields[i] == f) return true;
  return false;
}

// Compares without regard to case. The loop stops at the first end of either text, so the last
// comparison is true only when both ended together: "Depth" against "depth2" ends with a
// terminator against '2'. The casts matter because tolower is undefined for negative char values.
bool same_text(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// `more` carries names this run has already chosen but not yet added to the dataset, so that two
// new fields cannot take the same one.
bool field_name_taken(const Dataset* ds, const std::vector<std::string>& more, const std::string& name) {
  for (int i = 0; i < ds->nfields; ++i)
    if (ds->fields[i] && same_text(ds->fields[i]->name, name.c_str())) return true;
  for (const std::string& m : more)
    if (same_text(m.c_str(), name.c_str())) return true;
  return false;
}

// Null unless the dataset and its grid both say they are structured, which is what the cast relies
// on. prepare_run uses the null twice: as "no frame" while collecting samples, then as the reason
// to refuse the target.
StructuredGrid* structured_grid_of(const Dataset* ds) {
  if (!ds || ds->type != kGridStructured || !ds->grid || ds->grid->type != kGridStructured) return nullptr;
  return static_cast<StructuredGrid*>(ds->grid);
}

std::string quoted(const char* name) { return std::string("\"") + (name ? name : "") + "\""; }

// A number as the reports show it.
std::string number_text(double v) {
  // Six significant digits: 1234567 reads 1.23457e+06, and 0.25 stays 0.25.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Sample i's place (node i of the point dataset's grid) in working
// coordinates with the unit names, as the Probe reads and shows a place
// (every digit a place far from the origin needs): "(1776.5 ft, 800 ft,
// -40 ft)".
std::string place_text(const Dataset* points, int i) {
  // Shows the origin when there is no grid to ask. The index is not checked here, so callers must
  // pass one within the samples.
  double p[3] = {0.0, 0.0, 0.0};
  if (points && points->grid) VMgrid_node_place(points->grid, static_cast<std::uint64_t>(i), p);
  char x[kPointTextSize] = "", y[kPointTextSize] = "", z[kPointTextSize] = "";
  std::string design;
  GetActiveDesignFile(design);
  VMformat_point(x, y, z, p, design.c_str(), nullptr);
  return std::string("(") + x + ", " + y + ", " + z + ")";
}

// The engine's progress calls carry no context: the run that reports
// through them is the one of the calling thread. A field's count is its
// nodes (or samples) and, before them, the units its fit takes.
struct ProgressContext {
  // Borrowed from the caller for the length of the run. Without it, or with an empty `count`, both
  // report functions do nothing.
  const PointGriddingProgress* progress = nullptr;
  long before = 0;  // units of the fields done before
  long of_fit = 0;  // units of a field's fit
  long of_field = 0;  // units of a field: its fit's and its nodes (or samples)
  long total = 0;
  // Engine calls heard in the present field; the run loops set it back to 0 before each job.
  long calls = 0;
  // The percent one engine call stands for. It must equal the progress_interval that fill_job
  // gives the job, or the shown share drifts from the real one.
  float interval = kProgressInterval;
};
// Set just before the loop over fields and cleared after it. A callback on a thread that runs no
// gridding of its own finds null here and reports nothing.
thread_local ProgressContext* t_progress = nullptr;

void report_engine_progress() {
  ProgressContext* c = t_progress;
  if (!c || !c->progress || !c->progress->count) return;
  ++c->calls;
  const double share = std::min(1.0, static_cast<double>(c->calls) * c->interval / 100.0);
  c->progress->count(c->before + c->of_fit + static_cast<long>(share * static_cast<double>(c->of_field - c->of_fit)),
                     c->total);
}

// `done` is a fraction of the fit, 1.0 at its end. It covers just the first of_fit units, so the
// count reaches before + of_fit where report_engine_progress takes over.
void report_fit_progress(double done) {
  ProgressContext* c = t_progress;
  if (!c || !c->progress || !c->progress->count) return;
  c->progress->count(c->before + static_cast<long>(std::min(1.0, done) * static_cast<double>(c->of_fit)), c->total);
}

// The units of a field's fit beside its `units` of nodes (or samples): a
// global Multiquadric or spline fit factors a system of the samples (n^3/3
// multiplications) before any node (n kernel values of some 30
// multiplications each) is evaluated; every other fit is as quick as a few
// nodes.
long fit_units(const PointGriddingSettings& st, int samples, std::uint64_t units) {
  // For 3000 samples and 100000 nodes under method 2, the fit costs 3000^3 / 3 = 9e9 and the nodes
  // 30 * 3000 * 100000 = 9e9. The ratio is 1, so the fit gets 100000 units, as many as the nodes.
  if (st.fit != PointFit::kGlobal || !(st.method == 2 || st.method == 4 || st.method == 5) || samples < 2) return 0;
  const double n = samples, fit = n * n * n / 3.0, nodes = 30.0 * n * static_cast<double>(units);
  // At most 999 units of the fit to one of the nodes.
  return static_cast<long>(std::min(fit / nodes, 999.0) * static_cast<double>(units));
}

}  // namespace

// Samples ------------------------------------------------------------------------------

void PointWorkingScale(double out[3]) {
  // Gives the factors that turn working units into storage units, x and y sharing one. A unit that
  // is zero, negative or not finite becomes 1, so that multiplying by the result cannot wipe out
  // or spoil a length.
  const WorkingUnits& u = VMworking_units();
  const double s[3] = {u.xy_storage_units, u.xy_storage_units, u.z_storage_units};
  for (int a = 0; a < 3; ++a) out[a] = s[a] > 0.0 && std::isfinite(s[a]) ? s[a] : 1.0;
}

// Returns a copy with just the ranges scaled: at 0.3048 storage units to a working unit, a range
// of 100 becomes 30.48. The caller's model stays in working units for the reports. The second loop
// bound keeps an oversized count inside the structures array.
geostat::VariogramModel ModelInStorageUnits(const geostat::VariogramModel& model) {
  double scale[3];
  PointWorkingScale(scale);
  geostat::VariogramModel m = model;
  for (int i = 0; i < m.count && i < geostat::kMaxStructures; ++i) {
    m.structures[i].range_major *= scale[0];
    m.structures[i].range_minor *= scale[1];
    m.structures[i].range_vertical *= scale[2];
  }
  return m;
}

// Shortens the name, not the suffix, to keep the result within a field name's size. Two long names
// that differ near their end can therefore give one variance name, so prepare_run tests the result
// as well when it adds to an existing dataset.
std::string variance_name(const std::string& name) {
  const std::string tail = kVarianceSuffix;
  return name.substr(0, std::max<std::size_t>(0, kFieldNameSize - 1 - tail.size())) + tail;
}

// Fills `out` with places relative to out->base and with their box. The base is the target's frame
// if one is given, else the point grid's own origin, else one chosen from the samples. An empty
// dataset succeeds with no samples; false means the wrong kind of dataset, or nodes counted but
// not present.
bool CollectPointSamples(const Dataset* points, PointSamples* out, const Grid* frame) {
  *out = PointSamples{};
  if (!points || points->type != kGridPoints || !points->grid || points->grid->type != kGridPoints) return false;
  const auto* g = static_cast<const PointGrid*>(points->grid);
  const int n = std::max(0, g->node_count);
  if (n > 0 && !g->nodes) return false;
  if (frame) {
    // Samples and target nodes must be measured from the same point, or distances between them
    // would be off by the difference of their frames.
    for (int a = 0; a < 3; ++a) out->base[a] = frame->origin[a] + frame->shift[a];
  } else if (g->origin[0] != 0.0 || g->origin[1] != 0.0 || g->origin[2] != 0.0) {
    std::copy(g->origin, g->origin + 3, out->base);
  } else if (n > 0) {
    // A frame of the samples' own: the storage origin near them, else the
    // low corner of their places, so that a lattice made for them keeps its
    // spacing wherever they lie.
    double low[3], high[3];
    // A first pass for the low and high corners, needed before a base can be chosen; the second
    // pass below then measures every sample from that base.
    for (int i = 0; i < n; ++i) {
      const double p[3] = {g->nodes[3 * i], g->nodes[3 * i + 1], g->nodes[3 * i + 2]};
      double q[3];
      VMgrid_place(g, p, q);
      for (int a = 0; a < 3; ++a) {
        // Sample 0 sets both corners, which have no value before it.
        low[a] = i == 0 ? q[a] : std::min(low[a], q[a]);
        high[a] = i == 0 ? q[a] : std::max(high[a], q[a]);
      }
    }
    VMplace_origin_for(low, high, out->base);
  }
  out->x.resize(static_cast<std::size_t>(n));
  out->y.resize(static_cast<std::size_t>(n));
  out->z.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Nodes are stored as x, y, z in turn, so sample i starts at 3 * i. Index i stays the same in
    // x, y, z and in the values read later, which lets messages name a sample by its index.
    const double p[3] = {g->nodes[3 * i], g->nodes[3 * i + 1], g->nodes[3 * i + 2]};
    double q[3];
    VMgrid_place_from(g, out->base, p, q);
    out->x[static_cast<std::size_t>(i)] = q[0];
    out->y[static_cast<std::size_t>(i)] = q[1];
    out->z[static_cast<std::size_t>(i)] = q[2];
  }
  VMpoints_box(n, out->x.data(), out->y.data(), out->z.data(), out->box);
  // With no samples there is no box to measure; zeros make each extent 0, and the default
  // functions then treat each axis as flat.
  if (n == 0) std::fill(out->box, out->box + 6, 0.0);
  return true;
}

// Defaults -------------------------------------------------------------------------------

void DefaultLatticeCounts(const double box[6], int counts[3]) {
  // Shares out nodes in proportion to the extents, one on a flat axis. Extents 1000, 500 and 0
  // give 49 + 1 = 50, then 24.5 rounded to 25 + 1 = 26, then 1.
  double longest = 0.0;
  for (int a = 0; a < 3; ++a) longest = std::max(longest, box[2 * a + 1] - box[2 * a]);
  for (int a = 0; a < 3; ++a) {
    const double e = box[2 * a + 1] - box[2 * a];
    // Written as negated comparisons so that a NaN extent also lands on the flat side.
    if (!(longest > kFlat) || !(e > longest * 1e-9)) {
      counts[a] = 1;
      continue;
    }
    // An axis that has any real extent keeps both its ends: 1 beside a longest of 1000 rounds to 0
    // intervals, and the lower limit makes that 2 nodes.
    counts[a] = std::max(2, static_cast<int>(std::lround((kDefaultNodes - 1) * e / longest)) + 1);
  }
}

namespace {

// Rounds up to three significant digits, for an edge the dialog shows.
double round_up_3(double v) {
  // Zero, negative and non-finite values go back unchanged, as the logarithm below needs a
  // positive finite number.
  if (!(v > 0.0) || !std::isfinite(v)) return v;
  // For 1234 the scale is 10, and 123.4 rounds up to 124, giving 1240. The 1e-9 keeps a value that
  // already has three digits, such as 1230, from being pushed to 1240 by rounding error in the
  // division.
  const double scale = std::pow(10.0, std::floor(std::log10(v)) - 2);
  return std::ceil(v / scale - 1e-9) * scale;
}

}  // namespace

// Picks full edge lengths for a local fit's box, sized so that a box centred on a typical sample
// holds about kSearchSamples of them. It measures in fractions of each extent, so the edges keep
// the proportions of the sample box.
void DefaultSearchSize(const PointSamples& s, double search[3]) {
  double extent[3];
  int active = 0;
  double longest = 0.0;
  for (int a = 0; a < 3; ++a) {
    extent[a] = s.box[2 * a + 1] - s.box[2 * a];
    longest = std::max(longest, extent[a]);
  }
  for (int a = 0; a < 3; ++a) {
    // From here on an extent of exactly 0 marks a flat axis, which the distance loop skips and the
    // last loop fills in.
    if (!(extent[a] > longest * 1e-9) || !(extent[a] > kFlat)) extent[a] = 0.0;
    if (extent[a] > 0.0) ++active;
  }
  const int n = s.size();
  double h = 1.0;  // half the box's edge, as a fraction of each extent
  // With 32 samples or fewer h stays 1: half an edge is then the whole extent, and a box centred
  // anywhere among the samples reaches them all. The test also guarantees that the 32nd entry
  // exists below.
  if (active > 0 && n > kSearchSamples) {
    // The distance, in fractions of the extents (the largest over the
    // axes), of the 32nd sample nearest to a sample; the median over
    // samples spread through the set.
    const int centres = std::clamp(static_cast<int>(2e7 / n), 16, 200);
    // The number of centres falls as n grows, to hold the distances computed near 2e7: 200 centres
    // up to 100000 samples, 20 for a million, and no fewer than 16 asked for. With 1000 samples
    // the step is 5; with 50 it is 1 and each sample is a centre.
    const int step = std::max(1, n / centres);
    std::vector<double> d(static_cast<std::size_t>(n)), nth;
    for (int c = 0; c < n && static_cast<int>(nth.size()) < centres; c += step) {
      for (int i = 0; i < n; ++i) {
        // Taking the largest over the axes matches the shape of a box: a sample lies within half
        // edges of h times the extents exactly when this value is at most h.
        double far = 0.0;
        const double dx[3] = {s.x[i] - s.x[c], s.y[i] - s.y[c], s.z[i] - s.z[c]};
        for (int a = 0; a < 3; ++a)
          if (extent[a] > 0.0) far = std::max(far, std::fabs(dx[a]) / extent[a]);
        d[static_cast<std::size_t>(i)] = far;
      }
      // Puts the 32nd smallest distance in its place without a full sort. The centre itself counts
      // as the first, at distance 0. The reordering does no harm, as `d` is filled afresh for the
      // next centre.
      std::nth_element(d.begin(), d.begin() + (kSearchSamples - 1), d.end());
      nth.push_back(d[kSearchSamples - 1]);
    }
    // The median, so that a few isolated samples do not stretch the box for all the others; for an
    // even number it is the upper of the middle two.
    std::nth_element(nth.begin(), nth.begin() + static_cast<std::ptrdiff_t>(nth.size() / 2), nth.end());
    h = std::min(1.0, nth[nth.size() / 2]);
  }
  double largest = 0.0;
  for (int a = 0; a < 3; ++a) {
    // Twice the half edge: h = 0.1 on an extent of 123.4 gives 24.68, rounded up to 24.7. Rounding
    // up means the box does not lose samples it was sized to hold.
    search[a] = extent[a] > 0.0 ? round_up_3(2.0 * h * extent[a]) : 0.0;
    largest = std::max(largest, search[a]);
  }
  // A flat axis: every sample lies at one level; any edge takes them all.
  for (int a = 0; a < 3; ++a)
    if (search[a] == 0.0) search[a] = largest > 0.0 ? largest : 1.0;
}

// 4000 samples still get a global fit, 4001 a local one. At the limit the system of method 2 takes
// 4000 * 4000 * 8 bytes, 128 million, by the sum in system_bytes.
void DefaultMethodAndFit(int count, int* method, PointFit* fit) {
  *method = 2;
  *fit = count <= kDefaultGlobalSamples ? PointFit::kGlobal : PointFit::kLocal;
}

// The lattice ------------------------------------------------------------------------------

LatticePlan PlanLattice(const double sample_box[6], const PointGriddingSettings& st) {
  // Settles each axis by itself from the sample box, the margin and either a spacing or a count.
  // It refuses nothing: unusable settings fall back to something workable, and prepare_run judges
  // the node total afterwards.
  LatticePlan plan;
  // Percent of an axis's extent, added at both ends. Negative or non-finite margins count as 0.
  const double margin = std::isfinite(st.margin) ? std::max(0.0, st.margin) : 0.0;
  double longest = 0.0;
  for (int a = 0; a < 3; ++a) longest = std::max(longest, sample_box[2 * a + 1] - sample_box[2 * a]);
  for (int a = 0; a < 3; ++a) {
    const double e = sample_box[2 * a + 1] - sample_box[2 * a];
    double lo = sample_box[2 * a], hi = sample_box[2 * a + 1];
    // A flat axis gets a single node at the samples' level. The margin is not applied, being a
    // share of an extent that is as good as nothing.
    if (!(e > kFlat) || !(e > longest * 1e-9)) {
      plan.counts[a] = 1;
      plan.spacing[a] = 0.0;
      plan.box[2 * a] = plan.box[2 * a + 1] = static_cast<float>(lo);
      continue;
    }
    lo -= e * margin / 100.0;
    hi += e * margin / 100.0;
    // A given spacing is kept exactly and the high end moves out to fit. From 0 to 100 at a
    // spacing of 30 takes 4 steps, so 5 nodes ending at 120. The 1e-9 stops a division that should
    // come out whole from gaining a step. A spacing that is not positive and finite falls through
    // to the counts.
    if (st.by_spacing[a] && st.spacing[a] > 0.0 && std::isfinite(st.spacing[a])) {
      const double steps = std::ceil((hi - lo) / st.spacing[a] - 1e-9);
      // The cap comes before the cast because a tiny spacing could ask for more steps than an int
      // holds.
      plan.counts[a] = static_cast<int>(std::min(steps, 2.0e9) + 1);
      plan.spacing[a] = st.spacing[a];
      hi = lo + (plan.counts[a] - 1) * st.spacing[a];
    } else {
      // A given count keeps the box and lets the spacing follow: 11 nodes from 0 to 100 are 10
      // apart. A single node takes the whole span as its spacing, which avoids dividing by zero.
      plan.counts[a] = std::max(1, st.counts[a]);
      plan.spacing[a] = plan.counts[a] > 1 ? (hi - lo) / (plan.counts[a] - 1) : hi - lo;
    }
    // The box is held in single precision, which is the reason the samples are measured from a
    // nearby base: around 5000000 neighbouring floats lie 0.5 apart, too coarse for a fine
    // lattice.
    plan.box[2 * a] = static_cast<float>(lo);
    plan.box[2 * a + 1] = static_cast<float>(hi);
  }
  return plan;
}

namespace {

bool global_kernel(const PointGriddingSettings& st) {
  return st.fit == PointFit::kGlobal && (st.method == 2 || st.method == 4 || st.method == 5);
}

// Bytes of the square matrix of doubles that a global fit solves, or 0 where no such system covers
// all the samples. Methods other than 2 add four rows and columns: 1000 samples under method 4
// take 1004 * 1004 * 8 = 8064128 bytes.
std::uint64_t system_bytes(const PointGriddingSettings& st, int samples) {
  if (VMis_kriging(st.method))
    return st.kriging.neighbourhood.global ? geostat::GlobalKrigingBytes(samples) : 0;
  if (!global_kernel(st)) return 0;
  const std::uint64_t m = static_cast<std::uint64_t>(samples) + (st.method == 2 ? 0 : 4);
  return m * m * 8;
}

// The new fields' values (kriging makes two a field: the estimate and its
// variance); a new lattice's coordinates are three axes of a few nodes
// each, and its coordinate fields read them.
std::uint64_t values_bytes(const PointGriddingSettings& st, std::uint64_t nodes) {
  // A million nodes, two fields and kriging come to 1000000 * 8 * 2 * 2 = 32 million bytes.
  return nodes * 8 * static_cast<std::uint64_t>(st.fields.size()) * (VMis_kriging(st.method) ? 2 : 1);
}

}  // namespace

// The same two sums that prepare_run holds against the memory budget, so a figure shown beforehand
// agrees with the later decision.
std::uint64_t PointGriddingBytes(const PointGriddingSettings& st, std::uint64_t nodes, int samples) {
  return values_bytes(st, nodes) + system_bytes(st, samples);
}

// Prepared runs -------------------------------------------------------------------------------

struct PointGriddingRun {
  // A copy, but the datasets and fields it points to are borrowed: they must stay alive until the
  // run is committed or dropped.
  PointGriddingSettings settings;
  PointSamples samples;
  std::vector<std::vector<double>> values;  // per field, the samples' values
  // Kriging has two entries a field, the estimate's name and then the variance's, in step with
  // `made`. A validation leaves it empty.
  std::vector<std::string> names;           // per field, the new field's name
  LatticePlan plan;
  StructuredGrid* grid = nullptr;           // the new lattice's grid (owned until committed)
  // Not owned through this pointer. It stays null when a validation is set on a new lattice, since
  // no grid is made then.
  StructuredGrid* target_grid = nullptr;    // the nodes gridded (the new grid or the target's)
  double target_box[6] = {0, 0, 0, 0, 0, 0};
  std::uint64_t nodes = 0;
  std::vector<Field*> made;                 // the new fields (owned until committed)
  // True once every field has been gridded; CommitPointGridding takes nothing less.
  bool completed = false;
  // The engine's refusal: its status, the field and the sample it named.
  int failed_status = kStatusSuccess;
  // Index into settings.fields, -1 until a job fails.
  int failed_field = -1;
  // Counted from 1, with 0 for no sample named.
  int refused_point = 0;
  // Kriging: the settings with the model's ranges in storage units (the
  // samples' units), and the engine's detail of a failure.
  geostat::KrigingSettings kriging;
  geostat::KrigingFailure kriging_failure;

  // Frees whatever was not handed over. The commit clears `made` and `grid` as it passes them on,
  // so nothing is freed twice, and an existing target's grid is left alone because it is held in
  // target_grid alone.
  ~PointGriddingRun() {
    for (Field* f : made) VMfree_field(f);
    if (grid) VMfree_grid(grid);
  }
};

// Stands after the struct's definition because deleting needs the complete type, destructor
// included.
void PointGriddingRunDeleter::operator()(PointGriddingRun* run) const { delete run; }

namespace {

// What gridding and cross-validation both check and collect. `allocate`:
// make the new grid and fields too.
int prepare_run(const PointGriddingSettings& st, PointGriddingRun& run, bool allocate, std::string* reason) {
  // Lets each check below return its status and set the user's text in one statement; callers that
  // pass no `reason` get the status alone.
  auto refuse = [&](int status, std::string why) {
    if (reason) *reason = std::move(why);
    return status;
  };
  // The order below matters: settings first, then samples, target and names, then the memory
  // budget, and only after that the large allocations. A refusal may leave `run` half filled; its
  // owner drops it and the destructor clears up.
  run.settings = st;
  const Dataset* src = st.source;
  if (!src || src->type != kGridPoints) return refuse(kStatusBadArgument, "Choose a point dataset to grid.");
  if (st.fields.empty()) return refuse(kStatusBadArgument, "Choose the value fields to grid.");
  for (const Field* f : st.fields)
    if (!is_value_field(f) || !dataset_holds(src, f))
      return refuse(kStatusBadArgument, "Only the value fields of " + quoted(src->name) + " can be gridded.");
  // Tested before the method number is used to look anything up or to derive the kriging kind.
  if (st.method < 0 || st.method >= kAllMethodCount) return refuse(kStatusBadArgument, "Choose a method.");
  const bool kriging = VMis_kriging(st.method);
  if (kriging) {
    // The neighbourhood is the kriging's own: global, or moving with its
    // search ellipsoid.
    if (st.fit == PointFit::kLocal)
      return refuse(kStatusBadArgument, "Kriging searches its own neighbourhood: choose a global or a moving one.");
    std::string why;
    if (st.kriging.model.count < 1)
      return refuse(geostat::status::kBadModel, "Give a variogram model: fit one in Analysis > Variogram, or type it.");
    if (geostat::ValidateModel(st.kriging.model, &why) != geostat::status::kSuccess)
      return refuse(geostat::status::kBadModel, "The variogram model cannot be used: " + why);
    // The limits below concern a moving neighbourhood; a global one takes all samples and leaves
    // them unread.
    const geostat::Neighbourhood& nb = st.kriging.neighbourhood;
    if (!nb.global) {
      if (nb.max_samples < 1 || nb.min_samples < 1 || nb.min_samples > nb.max_samples)
        return refuse(geostat::status::kBadNeighbourhood,
                      "A moving neighbourhood takes at most N samples and at least M, with 1 <= M <= N (here N " +
                          std::to_string(nb.max_samples) + ", M " + std::to_string(nb.min_samples) + ").");
      if (nb.max_per_octant < 0)
        return refuse(geostat::status::kBadNeighbourhood, "The most samples an octant takes is 0 (no limit) or more.");
      if (!(nb.radius >= 0.0) || !std::isfinite(nb.radius))
        return refuse(geostat::status::kBadNeighbourhood, "The search radius is 0 (no limit) or more.");
    }
    if (st.method == kSimpleKriging && !std::isfinite(st.kriging.mean))
      return refuse(kStatusBadArgument, "Give simple kriging's mean.");
    // run.kriging is the engine's copy in storage units, while st.kriging keeps the units the user
    // typed, which descriptions and reports print.
    run.kriging = st.kriging;
    // Relies on the kriging methods being numbered in the same order as KrigingKind, starting at
    // kSimpleKriging. A kind added to one list must go in the same position in the other.
    run.kriging.kind = static_cast<geostat::KrigingKind>(st.method - kSimpleKriging);
    run.kriging.model = ModelInStorageUnits(st.kriging.model);
    // A radius of 0 means no limit and needs no scaling; any other takes the horizontal factor.
    if (run.kriging.neighbourhood.radius > 0.0) {
      double scale[3];
      PointWorkingScale(scale);
      run.kriging.neighbourhood.radius *= scale[0];
    }
  }
  // The samples in the target's frame: a new lattice takes theirs.
  const Grid* frame = st.target == PointTarget::kNewLattice ? nullptr : structured_grid_of(st.target_dataset);
  if (!CollectPointSamples(src, &run.samples, frame))
    return refuse(kStatusBadArgument, "Choose a point dataset to grid.");
  const int n = run.samples.size();
  if (n < 1) return refuse(gs::kNoPoints, "The dataset " + quoted(src->name) + " has no points.");
  // These global fits need at least two samples, so the case is refused here before any memory is
  // set aside.
  if (n == 1 && st.fit == PointFit::kGlobal && (st.method == 2 || st.method == 4 || st.method == 5))
    return refuse(gs::kOnePointSpline, "The dataset " + quoted(src->name) + " has a single point.");
  if (st.fit == PointFit::kLocal)
    for (double e : st.search)
      if (!(e > 0.0) || !std::isfinite(e)) return refuse(kStatusBadArgument, "Give the search box's edges.");
  if (st.axis_scaling == AxisScaling::kFactors)
    for (double f : st.factors)
      if (!(f > 0.0) || !std::isfinite(f)) return refuse(kStatusBadArgument, "Give axis scaling factors above 0.");

  // The target.
  if (st.target == PointTarget::kNewLattice) {
    if (st.fit == PointFit::kZoned)
      return refuse(kStatusBadArgument, "A fit per zone needs a structured dataset with a zone field as target.");
    // The lattice is planned relative to the samples' base. A box given by the user is in full
    // places, so the base is taken off, i / 2 picking the axis: entry 3, the high y, loses
    // base[1]. The samples' own box is relative already.
    double lattice_box[6];
    for (int i = 0; i < 6; ++i)
      lattice_box[i] = st.box_given ? st.box[i] - run.samples.base[i / 2] : run.samples.box[i];
    for (int a = 0; a < 3; ++a)
      if (st.box_given && !(lattice_box[2 * a] <= lattice_box[2 * a + 1] && std::isfinite(lattice_box[2 * a]) &&
                            std::isfinite(lattice_box[2 * a + 1])))
        return refuse(kStatusBadArgument, "Give a lattice box whose minima do not exceed its maxima.");
    run.plan = PlanLattice(lattice_box, st);
    run.nodes = run.plan.nodes();
    // Checked before the total is narrowed to an int for the new fields, so kMaxLatticeNodes must
    // stay within an int's range.
    if (run.nodes > kMaxLatticeNodes)
      return refuse(kStatusNoMemory, "The lattice would have " + std::to_string(run.plan.counts[0]) + " x " +
                                         std::to_string(run.plan.counts[1]) + " x " +
                                         std::to_string(run.plan.counts[2]) + " nodes; a grid holds at most " +
                                         std::to_string(kMaxLatticeNodes) + " nodes.");
    for (int i = 0; i < 6; ++i) run.target_box[i] = run.plan.box[i];
  } else {
    StructuredGrid* g = structured_grid_of(st.target_dataset);
    if (!g) return refuse(28259, "Choose a structured dataset for the new field.");
    run.target_grid = g;
    // A negative count becomes 0 and is refused below as a target without nodes.
    run.nodes = static_cast<std::uint64_t>(std::max(0, g->node_count));
    float box[6];
    VMtransform_box(g->box, g->matrix, box);
    for (int i = 0; i < 6; ++i) run.target_box[i] = box[i];
    if (st.fit == PointFit::kZoned) {
      // The zones are those of the target, so the field must belong to the target dataset and not
      // to the source.
      const Field* z = st.zone_field;
      if (!z || !dataset_holds(st.target_dataset, z) || !is_value_field(z))
        return refuse(kStatusBadArgument, "Choose the zone field of " + quoted(st.target_dataset->name) + ".");
    }
  }
  if (run.nodes < 1) return refuse(gs::kNoNodes, "The target has no nodes.");

  // Names.
  if (allocate) {
    // Names are settled just for gridding; a validation creates nothing and can run with the name
    // left blank.
    if (st.target == PointTarget::kNewLattice) {
      Workspace* ws = nullptr;
      int code = 0;
      if (VMget_workspace(&ws, &code) != kStatusSuccess || !ws) return refuse(kStatusNoWorkspace, "");
      if (st.name.empty()) return refuse(kStatusBadArgument, "Give the new dataset a name.");
      if (VMdataset_name_taken_any_case(ws, st.name.c_str()))
        return refuse(kStatusNameExists, "Choose another name for the new dataset.");
      // The new dataset starts without fields, so the source's names can be taken over as they
      // are.
      for (const Field* f : st.fields) {
        run.names.emplace_back(f->name);
        if (kriging) run.names.push_back(variance_name(f->name));
      }
    } else {
      const Dataset* t = st.target_dataset;
      if (st.fields.size() == 1) {
        // Cut to a field name's size before the test, so that the name compared is the name that
        // will be stored.
        std::string name = st.name.substr(0, kFieldNameSize - 1);
        if (name.empty()) return refuse(kStatusBadArgument, "Give the new field a name.");
        if (field_name_taken(t, {}, name))
          return refuse(kStatusBadArgument, "The dataset " + quoted(t->name) + " has a field named " +
                                                quoted(name.c_str()) + " already.");
        run.names.push_back(name);
        if (kriging) {
          // run.names already holds the estimate's name here, so the variance is tested against
          // that as well as against the dataset.
          const std::string variance = variance_name(name);
          if (field_name_taken(t, run.names, variance))
            return refuse(kStatusBadArgument, "The dataset " + quoted(t->name) + " has a field named " +
                                                  quoted(variance.c_str()) + " already.");
          run.names.push_back(variance);
        }
      } else {
        // Each takes its source's name, made free with "_2", "_3", ...
        for (const Field* f : st.fields) {
          // If "Grade" and "Grade_2" are taken, this arrives at "Grade_3". Under kriging a number
          // is accepted when both the name and its variance name are free, so the pair keeps the
          // same number.
          std::string name = f->name;
          for (int k = 2; field_name_taken(t, run.names, name) ||
                          (kriging && field_name_taken(t, run.names, variance_name(name)));
               ++k) {
            // Each try starts again from the source's name, which keeps tails from piling up as
            // "_2_3", and shortens it to leave room for the tail.
            const std::string tail = "_" + std::to_string(k);
            name = std::string(f->name).substr(0, kFieldNameSize - 1 - tail.size()) + tail;
          }
          run.names.push_back(name);
          if (kriging) run.names.push_back(variance_name(name));
        }
      }
    }
  }

  // The budget: the new fields, then the fit's system with them.
  const std::uint64_t budget = quandor::sys::memory_budget();
  // A validation writes no new fields, so its budget covers the system alone.
  const std::uint64_t values = allocate ? values_bytes(st, run.nodes) : 0;
  // The values are tested by themselves first, so that the message blames the lattice's size when
  // that alone is too much and the fit only when the system tips the balance.
  if (values > budget) return refuse(kStatusNoMemory, quandor::sys::memory_budget_refusal(values));
  const std::uint64_t system = system_bytes(st, n);
  if (values + system > budget)
    return refuse(kStatusNoMemory,
                  "The global fit through " + std::to_string(n) + " samples needs " + quandor::sys::byte_text(system) +
                      " for its system of equations" +
                      (values ? ", with the new values (" + quandor::sys::byte_text(values) + ")" : std::string()) +
                      " more than the memory budget of " + quandor::sys::byte_text(budget) + " (" +
                      quandor::sys::kMemoryBudgetVariable +
                      ", by default half of the physical memory). A fit per node over the samples near it needs "
                      "far less.");

  // The samples' values, as doubles.
  try {
    for (const Field* f : st.fields) {
      std::vector<double> v(static_cast<std::size_t>(n));
      // get_value reads a field of whatever number type as a double, in the same order as the
      // sample places.
      for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = f->get_value(f, static_cast<std::size_t>(i));
      run.values.push_back(std::move(v));
    }
  } catch (const std::bad_alloc&) {
    return refuse(kStatusNoMemory, "");
  }
  // A validation is complete at this point, with samples, values and a target box but no grid or
  // fields.
  if (!allocate) return kStatusSuccess;

  // What the run writes into.
  if (st.target == PointTarget::kNewLattice) {
    const unsigned dims[3] = {static_cast<unsigned>(run.plan.counts[0]), static_cast<unsigned>(run.plan.counts[1]),
                              static_cast<unsigned>(run.plan.counts[2])};
    const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
    if (VMcreate_grid(&run.grid, run.plan.box, dims, methods) != kStatusSuccess || !run.grid)
      return refuse(kStatusNoMemory, "");
    // The lattice's box is relative to the samples' base, so the grid must carry that base as its
    // origin; without it the lattice would lie away from its samples.
    std::copy(run.samples.base, run.samples.base + 3, run.grid->origin);
    run.target_grid = run.grid;
  }
  const char* method_name = VMmethod_name(st.method);
  const std::size_t per_field = kriging ? 2 : 1;
  // Under kriging, even entries are estimates and odd ones variances: entry 3 is the variance of
  // source field 1.
  for (std::size_t i = 0; i < st.fields.size() * per_field; ++i) {
    Field* f = nullptr;
    // The fields must be 64-bit floats because RunPointGridding passes their arrays to the engine
    // as double pointers.
    if (VMcreate_field_unset(&f, run.target_grid, 0, kNumberFloat64, 1, static_cast<int>(run.nodes)) !=
            kStatusSuccess ||
        !f)
      return refuse(kStatusNoMemory, "");
    // Stored at once, so that a refusal further down still has the field freed with the run.
    run.made.push_back(f);
    const Field* from = st.fields[i / per_field];
    const bool variance = kriging && i % 2 == 1;
    VMset_field_name(f, run.names[i].c_str());
    // A variance is in the square of the values' unit: no unit is given.
    if (!variance) VMset_field_units(f, from->units);
    std::string description = std::string(variance ? "kriging variance of " : "") + from->name + " of " +
                              (src->name ? src->name : "") + " gridded by " + method_name +
                              (kriging ? " with the variogram " + geostat::FormatModel(st.kriging.model) : "") +
                              (st.log_values ? " (base-10 logarithms)" : "");
    if (VMset_field_description(f, description.c_str()) != kStatusSuccess) return refuse(kStatusNoMemory, "");
  }
  return kStatusSuccess;
}

// The engine's job of field `index`, on the given arrays.
void fill_job(const PointGriddingRun& run, double* x, double* y, double* z, double* v, double* results,
              GriddingJob& job) {
  const PointGriddingSettings& st = run.settings;
  // Starting from a blank job leaves what is not set here, such as the callbacks and the variances
  // array, at its default for the caller to fill in. The job holds bare pointers, so the arrays
  // and the run must outlive it.
  job = GriddingJob{};
  job.method = st.method;
  job.power = st.power;
  // param_a has two uses: the smoothing for method 2, the background distance for methods 1 and 3.
  if (st.method == 2) job.param_a = st.smoothing;
  if (st.method == 1 || st.method == 3) {
    job.param_a = st.background_distance;
    job.param_b = st.background_value;
  }
  job.log_values = st.log_values ? 1 : 0;
  job.local_fit = st.fit == PointFit::kLocal ? 1 : 0;
  for (int a = 0; a < 3; ++a) job.search_size[a] = st.search[a];
  job.zoned = st.fit == PointFit::kZoned ? 1 : 0;
  job.zone_field = job.zoned ? st.zone_field : nullptr;
  job.no_data_value = st.empty_value;
  job.axis_scaling = static_cast<std::int32_t>(st.axis_scaling);
  // Factors left over in the settings are ignored unless scaling by factors is chosen; 1.0 leaves
  // an axis as it is.
  for (int a = 0; a < 3; ++a) job.axis_factor[a] = st.axis_scaling == AxisScaling::kFactors ? st.factors[a] : 1.0;
  job.clamp_low = st.clamp_low ? 1 : 0;
  job.clamp_high = st.clamp_high ? 1 : 0;
  job.low_limit = st.low_limit;
  job.high_limit = st.high_limit;
  job.point_count = run.samples.size();
  job.point_x = x, job.point_y = y, job.point_z = z, job.point_value = v;
  for (int i = 0; i < 6; ++i) job.target_box[i] = run.target_box[i];
  // Kind 1 describes the lattice by its box and counts alone, so a validation can use it without a
  // grid; kind 2 points to an existing grid.
  if (st.target == PointTarget::kNewLattice) {
    job.target_kind = 1;
    job.nx = run.plan.counts[0], job.ny = run.plan.counts[1], job.nz = run.plan.counts[2];
  } else {
    job.target_kind = 2;
    job.target_grid = run.target_grid;
    job.nx = static_cast<std::int32_t>(run.target_grid->dims[0]);
    job.ny = static_cast<std::int32_t>(run.target_grid->dims[1]);
    job.nz = static_cast<std::int32_t>(run.target_grid->dims[2]);
  }
  job.results = results;
  job.thread_count = st.threads;
  job.progress_interval = kProgressInterval;
  if (VMis_kriging(st.method)) {
    job.kriging = &run.kriging;
    // The moving neighbourhood is the kriging's own search.
    job.local_fit = 0;
  }
}

// Copies for one field. The engine takes writable pointers, so fresh copies keep the run's samples
// as collected for the next field and for messages. The copies can run out of memory, which the
// run loops catch.
void copy_arrays(const PointGriddingRun& run, int index, PointGriddingJobArrays& a) {
  a.x = run.samples.x;
  a.y = run.samples.y;
  a.z = run.samples.z;
  a.v = run.values[static_cast<std::size_t>(index)];
}

// Why the engine refused, with the sample or size: for the user.
std::string engine_reason(const PointGriddingRun& run) {
  // Turns the stored status, field and sample into a sentence, or an empty text when there is
  // nothing to add to the status.
  const PointSamples& s = run.samples;
  const int field = std::max(0, run.failed_field);
  const char* name = run.settings.fields[static_cast<std::size_t>(field)]->name;
  // The three excluded statuses arise for every method and are left to the switch below.
  if (VMis_kriging(run.settings.method) && run.failed_status != gs::kNonFinitePoint &&
      run.failed_status != gs::kNoMemory && run.failed_status != gs::kAborted) {
    // The kriging engine's words, with the places of the samples it names.
    const geostat::KrigingFailure& f = run.kriging_failure;
    std::string why = f.reason;
    // Indices count from 0 here and from 1 in the text; a negative one is taken as no sample
    // named. The search for "ample" matches "Sample" and "sample" alike, so a reason that already
    // names one does not get a second mention.
    const int a = f.sample_a, b = f.sample_b;
    if (run.failed_status == geostat::status::kCoincidentSamples && a >= 0 && b >= 0 && a < s.size() && b < s.size())
      why = "Samples " + std::to_string(std::min(a, b) + 1) + " and " + std::to_string(std::max(a, b) + 1) +
            " lie at the same place " + place_text(run.settings.source, a) +
            "; a global neighbourhood cannot take both. Remove one, or choose a moving neighbourhood.";
    else if (a >= 0 && a < s.size() && why.find("ample") == std::string::npos)
      why += (why.empty() ? "" : " ") + std::string("Sample ") + std::to_string(a + 1) + " at " + place_text(run.settings.source, a) +
             ".";
    if (run.failed_status == geostat::status::kGaussianSingular &&
        why.find("nugget") == std::string::npos)
      why += (why.empty() ? "" : " ") + std::string("Add a small nugget to the Gaussian model.");
    return why;
  }
  switch (run.failed_status) {
    case gs::kNonFinitePoint: {
      // The engine counts from 1: a refused point of 1 is index 0, and 0 gives -1, which the range
      // test turns into no text.
      const int i = run.refused_point - 1;
      if (i < 0 || i >= s.size()) return "";
      const double v = run.values[static_cast<std::size_t>(field)][static_cast<std::size_t>(i)];
      return "Sample " + std::to_string(i + 1) + " at " + place_text(run.settings.source, i) + ": " + name + " is " +
             number_text(v) + ".";
    }
    case gs::kSingular: {
      // Two samples at one place make the system singular.
      std::vector<int> order(static_cast<std::size_t>(s.size()));
      // Sorts indices rather than samples, by x, then y, then z, so that equal places become
      // neighbours. One pass over adjacent pairs then finds a duplicate without comparing every
      // pair, and the indices still give the sample numbers to show.
      for (int i = 0; i < s.size(); ++i) order[static_cast<std::size_t>(i)] = i;
      std::sort(order.begin(), order.end(), [&](int a, int b) {
        return s.x[a] != s.x[b] ? s.x[a] < s.x[b] : s.y[a] != s.y[b] ? s.y[a] < s.y[b] : s.z[a] < s.z[b];
      });
      for (std::size_t k = 1; k < order.size(); ++k) {
        const int a = order[k - 1], b = order[k];
        if (s.x[a] == s.x[b] && s.y[a] == s.y[b] && s.z[a] == s.z[b])
          return "Samples " + std::to_string(std::min(a, b) + 1) + " and " + std::to_string(std::max(a, b) + 1) +
                 " lie at the same place " + place_text(run.settings.source, a) + ".";
      }
      return "The system of the global fit through " + std::to_string(s.size()) +
             " samples has no solution; a fit per node over the samples near it may.";
    }
    case gs::kCoincident:
      return "Every sample lies at " + place_text(run.settings.source, 0) + ".";
    case gs::kOnePointSpline:
      return "The dataset has a single point.";
    case gs::kNoMemory:
      return "The fit needs more than the memory budget of " + quandor::sys::byte_text(quandor::sys::memory_budget()) +
             " (" + quandor::sys::kMemoryBudgetVariable + ").";
    default:
      return "";
  }
}

}  // namespace

// `out` is emptied first and filled on success alone, so a refused preparation leaves it null with
// the text in `reason`. The name, budget and allocation steps all happen here, before any
// gridding.
int PreparePointGridding(const PointGriddingSettings& settings, PointGriddingRunPtr* out, std::string* reason) {
  out->reset();
  if (reason) reason->clear();
  PointGriddingRunPtr run(new (std::nothrow) PointGriddingRun);
  if (!run) return kStatusNoMemory;
  const int status = prepare_run(settings, *run, true, reason);
  if (status == kStatusSuccess) *out = std::move(run);
  return status;
}

// Builds the job of one field for a caller that will run it itself. Results go to arrays.results,
// not to the run's new field, and no callbacks or variances are set. The job points into `arrays`,
// which must neither be resized nor go away while the job is in use.
void PointGriddingJob(const PointGriddingRun& run, int index, PointGriddingJobArrays& arrays, GriddingJob& job) {
  copy_arrays(run, index, arrays);
  arrays.results.assign(static_cast<std::size_t>(run.nodes), 0.0);
  fill_job(run, arrays.x.data(), arrays.y.data(), arrays.z.data(), arrays.v.data(), arrays.results.data(), job);
}

std::uint64_t PointGriddingNodeCount(const PointGriddingRun& run) { return run.nodes; }

// Grids the fields one after another and stops at the first failure. Fields already filled then
// stay in the run, but `completed` remains false and they cannot be committed.
int RunPointGridding(PointGriddingRun& run, const PointGriddingProgress& progress) {
  run.failed_status = kStatusSuccess;
  const int fields = static_cast<int>(run.settings.fields.size());
  ProgressContext context;
  context.progress = &progress;
  // For 3000 samples and 100000 nodes under a global method 2, a field counts 100000 units of fit
  // and 100000 of nodes; three fields make a total of 600000.
  context.of_fit = fit_units(run.settings, run.samples.size(), run.nodes);
  context.of_field = context.of_fit + static_cast<long>(run.nodes);
  context.total = context.of_field * fields;
  t_progress = &context;
  int status = kStatusSuccess;
  // Kriging makes two fields of each: the estimate, then its variance.
  const std::size_t per_field = VMis_kriging(run.settings.method) ? 2 : 1;
  for (int i = 0; i < fields && status == kStatusSuccess; ++i) {
    // The estimate's position in `made` and `names`: source field 2 is at 2, or at 4 under kriging
    // with its variance at 5.
    const std::size_t made = static_cast<std::size_t>(i) * per_field;
    if (progress.field) progress.field(run.names[made], i + 1, fields);
    if (progress.count) progress.count(context.before, context.total);
    PointGriddingJobArrays arrays;
    try {
      copy_arrays(run, i, arrays);
    } catch (const std::bad_alloc&) {
      status = kStatusNoMemory;
      break;
    }
    GriddingJob job;
    // The engine writes straight into the new field's values, so no second array of the lattice's
    // size is needed.
    fill_job(run, arrays.x.data(), arrays.y.data(), arrays.z.data(), arrays.v.data(),
             static_cast<double*>(run.made[made]->values), job);
    if (per_field == 2) {
      job.variances = static_cast<double*>(run.made[made + 1]->values);
      job.kriging_failure = &run.kriging_failure;
    }
    job.progress = report_engine_progress;
    job.fit_progress = report_fit_progress;
    job.report_progress = 1;
    // Without this, the second field would start from the share the first one ended on.
    context.calls = 0;
    status = VMgrid_scattered_data(&job);
    if (status != kStatusSuccess) {
      run.failed_status = status;
      run.failed_field = i;
      run.refused_point = job.refused_point;
    }
    // Moves on by a whole field whatever number of calls came in, so rounding in the shares does
    // not add up from field to field.
    context.before += context.of_field;
  }
  // The context is a local variable; left in place, the pointer would dangle once this function
  // returns.
  t_progress = nullptr;
  run.completed = status == kStatusSuccess;
  return status;
}

std::string PointGriddingRefusal(const PointGriddingRun& run) {
  return run.failed_status == kStatusSuccess ? std::string() : engine_reason(run);
}

// Counted from 1. It is 0 unless the engine refused a non-finite sample, the one failure whose
// sample number is kept in refused_point.
int PointGriddingRefusedSample(const PointGriddingRun& run) {
  return run.failed_status == gs::kNonFinitePoint ? run.refused_point : 0;
}

// Takes the run by value, so whichever way this returns, the run ends here and its destructor
// frees what was not passed on.
int CommitPointGridding(PointGriddingRunPtr run, Dataset** made) {
  if (made) *made = nullptr;
  if (!run || !run->completed) return kStatusBadArgument;
  const PointGriddingSettings& st = run->settings;
  const int nf = static_cast<int>(run->made.size());
  // Ranges are computed once the values are final and before a dataset shows the fields.
  for (Field* f : run->made) VMupdate_field_range(f);
  int ignored = 0;
  if (st.target == PointTarget::kNewLattice) {
    std::string description;
    for (const Field* f : st.fields) description += (description.empty() ? "" : ", ") + std::string(f->name);
    description += std::string(" gridded from ") + (st.source->name ? st.source->name : "");
    Dataset* nd = nullptr;
    const int code =
        VMcreate_dataset(&nd, st.name.c_str(), description.c_str(), kGridStructured, run->grid, nf + 9, 1);
    if (code != kStatusSuccess || !nd) return code == kStatusNameExists ? code : kStatusNoMemory;
    // Given up after the dataset exists and not before: on the failed return above, the grid still
    // belongs to the run and is freed with it.
    run->grid = nullptr;  // the dataset's now
    for (int i = 0; i < nf; ++i) nd->fields[i] = run->made[static_cast<std::size_t>(i)];
    // Keeps the run's destructor from freeing fields that the dataset now points to.
    run->made.clear();
    // The coordinate fields go in from slot nf, after the gridded ones, so that slot 0 is still
    // the first gridded field when it is made current below.
    if (VMadd_coordinate_fields_at(nd, nf) != kStatusSuccess) {
      VMfree_dataset(nd);
      return kStatusNoMemory;
    }
    nd->volume_file[0] = '\0';
    nd->flags |= kDatasetDerived;
    nd->current_field = nd->fields[0];
    VMset_current_dataset(nd, &ignored);
    VMupdate_workspace_extents();
    if (made) *made = nd;
    return kStatusSuccess;
  }
  Dataset* t = st.target_dataset;
  // The larger array is made before the dataset is touched, so running out of memory leaves the
  // target as it was. It comes from malloc to match the std::free that releases the array.
  auto** slots = static_cast<Field**>(std::malloc(sizeof(Field*) * static_cast<std::size_t>(t->nfields + nf)));
  if (!slots) return kStatusNoMemory;
  // Old fields keep their positions and the new ones follow them.
  for (int i = 0; i < t->nfields; ++i) slots[i] = t->fields[i];
  for (int i = 0; i < nf; ++i) {
    Field* f = run->made[static_cast<std::size_t>(i)];
    f->flags |= kFieldChanged;
    slots[t->nfields + i] = f;
  }
  std::free(t->fields);
  t->fields = slots;
  // Must come before `made` is cleared, as it reads the first new field from there.
  t->current_field = run->made.front();
  // Raised after the larger array is in place, so the count does not exceed what `fields` holds;
  // the copying above also needs the old count.
  t->nfields += nf;
  run->made.clear();
  t->flags |= kDatasetDerived;
  VMset_current_dataset(t, &ignored);
  if (made) *made = t;
  return kStatusSuccess;
}

// Cross-validation ------------------------------------------------------------------------

struct PointValidation {
  // Prepared without allocation, so it holds samples and values but no grid, new fields or names.
  PointGriddingRun run;
  std::vector<FieldValidation> results;
};

void PointValidationDeleter::operator()(PointValidation* v) const { delete v; }

std::string PointValidationRefusal(const PointValidation& validation) { return PointGriddingRefusal(validation.run); }
int PointValidationRefusedSample(const PointValidation& validation) {
  return PointGriddingRefusedSample(validation.run);
}

// Follows PreparePointGridding but asks prepare_run not to allocate, so no dataset name is
// required and the budget leaves out new values.
int PreparePointValidation(const PointGriddingSettings& settings, PointValidationPtr* out, std::string* reason) {
  out->reset();
  if (reason) reason->clear();
  PointValidationPtr v(new (std::nothrow) PointValidation);
  if (!v) return kStatusNoMemory;
  const int status = prepare_run(settings, v->run, false, reason);
  if (status == kStatusSuccess) *out = std::move(v);
  return status;
}

// Runs the engine's cross-validation field by field. A field's result is added once it has
// succeeded, so after a failure the results of the earlier fields can still be read.
int RunPointValidation(PointValidation& validation, const PointGriddingProgress& progress) {
  PointGriddingRun& run = validation.run;
  run.failed_status = kStatusSuccess;
  validation.results.clear();
  const int fields = static_cast<int>(run.settings.fields.size());
  const int n = run.samples.size();
  ProgressContext context;
  context.progress = &progress;
  // Here the units are samples, not nodes. With 900 samples under a global method 2 the ratio is
  // 10, giving 9000 units of fit and 9900 a field.
  context.of_fit = fit_units(run.settings, n, static_cast<std::uint64_t>(n));
  context.of_field = context.of_fit + n;
  context.total = context.of_field * fields;
  t_progress = &context;
  int status = kStatusSuccess;
  for (int i = 0; i < fields && status == kStatusSuccess; ++i) {
    // Taken from the source field because run.names is empty in a validation.
    const char* name = run.settings.fields[static_cast<std::size_t>(i)]->name;
    if (progress.field) progress.field(name, i + 1, fields);
    if (progress.count) progress.count(context.before, context.total);
    FieldValidation fv;
    fv.field = name;
    PointGriddingJobArrays arrays;
    try {
      copy_arrays(run, i, arrays);
      fv.observed.assign(static_cast<std::size_t>(n), 0.0);
      fv.predicted.assign(static_cast<std::size_t>(n), 0.0);
      if (VMis_kriging(run.settings.method))
        fv.variance.assign(static_cast<std::size_t>(n), std::numeric_limits<double>::quiet_NaN());
    } catch (const std::bad_alloc&) {
      status = kStatusNoMemory;
      break;
    }
    GriddingJob job;
    // The target's box and diagonal count; no node is evaluated.
    fill_job(run, arrays.x.data(), arrays.y.data(), arrays.z.data(), arrays.v.data(), nullptr, job);
    job.progress = report_engine_progress;
    job.fit_progress = report_fit_progress;
    job.report_progress = 1;
    context.calls = 0;
    if (VMis_kriging(run.settings.method)) job.kriging_failure = &run.kriging_failure;
    // Points into the vectors of `fv`, so these must keep their size until the engine returns;
    // `fv` is moved into the results after that.
    CrossValidation cv{};
    cv.predicted = fv.predicted.data();
    cv.observed = fv.observed.data();
    // Null outside kriging, where the vector was left empty. Under kriging it starts as NaN, so a
    // sample the engine leaves unset is seen as having no variance.
    cv.variance = fv.variance.empty() ? nullptr : fv.variance.data();
    status = VMcross_validate(&job, &cv);
    if (status != kStatusSuccess) {
      run.failed_status = status;
      run.failed_field = i;
      run.refused_point = job.refused_point;
      break;
    }
    fv.from_factorisation = cv.from_factorisation;
    fv.refitted = cv.refitted;
    validation.results.push_back(std::move(fv));
    context.before += context.of_field;
  }
  t_progress = nullptr;
  return status;
}

// The reference lasts as long as the validation, and its contents are replaced by the next
// RunPointValidation.
const std::vector<FieldValidation>& PointValidationResults(const PointValidation& validation) {
  return validation.results;
}

// Sums up value minus prediction over the samples that could be predicted. Residuals 3, -4 and NaN
// give a mean of -0.5, an RMS of sqrt(12.5), about 3.54, a largest of 4 at index 1, and one sample
// unpredicted.
ResidualSummary SummariseResiduals(const FieldValidation& v) {
  ResidualSummary s;
  double sum = 0.0, squares = 0.0;
  for (std::size_t i = 0; i < v.predicted.size(); ++i) {
    const double r = v.observed[i] - v.predicted[i];
    if (!std::isfinite(r)) {
      ++s.unpredicted;
      continue;
    }
    ++s.predicted;
    sum += r;
    squares += r * r;
    // The negative index lets the first finite residual in even when it is 0, so a perfect
    // prediction still names a sample. Equal residuals keep the earlier one.
    if (s.largest_at < 0 || std::fabs(r) > s.largest) {
      s.largest = std::fabs(r);
      s.largest_at = static_cast<int>(i);
    }
  }
  if (s.predicted > 0) {
    s.mean = sum / s.predicted;
    s.rms = std::sqrt(squares / s.predicted);
  }
  // Kriging: residual^2 / variance, near 1 where the model fits.
  double standardised = 0.0;
  // A residual of 2 with variance 4 adds 1, and one of -3 with variance 3 adds 3, for a mean of 2.
  // Samples with a zero, negative or NaN variance are left out, since the quotient would mean
  // nothing.
  int with_variance = 0;
  for (std::size_t i = 0; i < v.variance.size() && i < v.predicted.size(); ++i) {
    const double r = v.observed[i] - v.predicted[i];
    if (!std::isfinite(r) || !(v.variance[i] > 0.0)) continue;
    standardised += r * r / v.variance[i];
    ++with_variance;
  }
  if (with_variance > 0) s.mean_standardised_squared = standardised / with_variance;
  return s;
}

// Writes one section a field: the settings, how the predictions were made, the summary, then the
// `worst` samples with the largest residuals. It reads stored results and runs nothing.
std::string PointValidationReport(const PointValidation& validation, int worst) {
  const PointGriddingRun& run = validation.run;
  const PointGriddingSettings& st = run.settings;
  const PointSamples& s = run.samples;
  std::string fit = st.fit == PointFit::kGlobal  ? "global fit"
                    : st.fit == PointFit::kLocal ? "fit per node over a search box of " + number_text(st.search[0]) +
                                                       " x " + number_text(st.search[1]) + " x " +
                                                       number_text(st.search[2]) + " storage units"
                                                 : std::string("fit per zone of ") +
                                                       (st.zone_field ? st.zone_field->name : "");
  std::string method = VMmethod_name(st.method);
  if (st.method == 1) method += ", power " + number_text(st.power);
  if (st.method == 2) method += ", smoothing " + number_text(st.smoothing);
  if (VMis_kriging(st.method)) {
    // Kriging replaces the fit text made above with its neighbourhood. The figures come from the
    // settings as given, so ranges and radius appear in working units.
    const geostat::Neighbourhood& nb = st.kriging.neighbourhood;
    if (st.method == kSimpleKriging) method += " with the mean " + number_text(st.kriging.mean);
    method += ", variogram " + geostat::FormatModel(st.kriging.model);
    fit = nb.global ? "global neighbourhood"
                    : "moving neighbourhood of at most " + std::to_string(nb.max_samples) + " and at least " +
                          std::to_string(nb.min_samples) + " samples" +
                          (nb.max_per_octant > 0 ? ", at most " + std::to_string(nb.max_per_octant) + " an octant"
                                                 : std::string()) +
                          (nb.radius > 0.0 ? ", search radius " + number_text(nb.radius) : std::string());
  }
  std::string text;
  for (const FieldValidation& v : validation.results) {
    const ResidualSummary sum = SummariseResiduals(v);
    text += "Cross-validation of " + quoted(v.field.c_str()) + " of " + quoted(st.source->name) + ": " +
            std::to_string(s.size()) + " samples, " + method + ", " + fit +
            (st.log_values ? ", values as base-10 logarithms" : "") + ".\n";
    text += "Each sample left out in turn and predicted from the others";
    if (v.from_factorisation > 0 && v.refitted == 0) text += " (one factorisation for all of them)";
    else if (v.from_factorisation > 0)
      text += " (" + std::to_string(v.from_factorisation) + " from one factorisation, " + std::to_string(v.refitted) +
              " refitted)";
    text += ".\n";
    // Leaves before the statistics, which have no residual behind them in this case.
    if (sum.predicted == 0) {
      text += "No sample could be predicted from the others.\n\n";
      continue;
    }
    text += "Residuals (value - prediction): mean " + number_text(sum.mean) + ", RMS " + number_text(sum.rms) +
            ", largest " + number_text(sum.largest) + " at sample " + std::to_string(sum.largest_at + 1) + ".\n";
    // Finite for kriging results with at least one usable variance; otherwise the sentence is left
    // out.
    if (std::isfinite(sum.mean_standardised_squared))
      text += "Mean error " + number_text(sum.mean) + ", RMS error " + number_text(sum.rms) +
              ", mean standardised squared error (residual^2 / kriging variance, near 1 where the model fits) " +
              number_text(sum.mean_standardised_squared) + ".\n";
    if (sum.unpredicted > 0)
      text += std::to_string(sum.unpredicted) + (sum.unpredicted == 1 ? " sample has" : " samples have") +
              " no other sample to be predicted from (in its search box or zone).\n";
    std::vector<int> order;
    // Non-finite residuals are kept out because the sort below needs a consistent order, which
    // comparisons with NaN do not give.
    for (std::size_t i = 0; i < v.predicted.size(); ++i)
      if (std::isfinite(v.observed[i] - v.predicted[i])) order.push_back(static_cast<int>(i));
    // A negative `worst` shows none, and one above the number of predicted samples shows them all.
    const std::size_t shown = std::min(order.size(), static_cast<std::size_t>(std::max(worst, 0)));
    // Orders just the first `shown` entries, largest absolute residual first, which is all the
    // list needs.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(), [&](int a, int b) {
      return std::fabs(v.observed[a] - v.predicted[a]) > std::fabs(v.observed[b] - v.predicted[b]);
    });
    if (shown > 0) text += "Samples worst predicted:\n";
    for (std::size_t k = 0; k < shown; ++k) {
      const int i = order[k];
      char line[256];
      // A line that does not fit the buffer is cut short, not overrun. The variance is added to
      // the text separately and is outside that limit.
      std::snprintf(line, sizeof line, "  sample %d at %s: value %s, predicted %s, residual %s", i + 1,
                    place_text(st.source, i).c_str(), number_text(v.observed[i]).c_str(),
                    number_text(v.predicted[i]).c_str(), number_text(v.observed[i] - v.predicted[i]).c_str());
      text += line;
      if (static_cast<std::size_t>(i) < v.variance.size() && std::isfinite(v.variance[static_cast<std::size_t>(i)]))
        text += ", kriging variance " + number_text(v.variance[static_cast<std::size_t>(i)]);
      text += "\n";
    }
    text += "\n";
  }
  return text;
}
