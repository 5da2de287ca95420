// Gridding a point dataset: defaults that suit the samples, the lattice,
// the dataset or field a run makes compared bit for bit with the engine's
// own run of an independently built job, the refusals (with the sample or
// size named; nothing made), Stop, and the cross-validation report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gridding/interp/gridding.h"
#include "gridding/interp/point_gridding.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/sys/abort_flag.h"

namespace point_gridding_test {

namespace gs = gridding_status;

struct Sample {
  float x, y, z;
  float v;
};

// A workspace with a point dataset of the samples (one value field
// "grade", float values as the import makes them).
class PointGriddingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VMreset_working_units();
    VMcreate_workspace(&ws_, "w");
    int code = 0;
    VMset_workspace(ws_, &code);
    g_abortRequested = 0;
  }
  void TearDown() override {
    int code = 0;
    VMset_workspace(nullptr, &code);
    unsetenv("QUANDOR_MEMORY_BUDGET");
    g_abortRequested = 0;
  }

  Dataset* points(const std::vector<Sample>& samples, const char* name = "wells") {
    const int n = static_cast<int>(samples.size());
    float box[6] = {0, 0, 0, 0, 0, 0};
    PointGrid* g = nullptr;
    EXPECT_EQ(VMcreate_point_grid(&g, box, n), kStatusSuccess);
    for (int i = 0; i < n; ++i) {
      g->nodes[3 * i] = samples[i].x;
      g->nodes[3 * i + 1] = samples[i].y;
      g->nodes[3 * i + 2] = samples[i].z;
    }
    Dataset* ds = nullptr;
    EXPECT_EQ(VMcreate_dataset(&ds, name, "", kGridPoints, g, 2, 0), kStatusSuccess);
    for (int k = 0; k < 2; ++k) {
      Field* f = nullptr;
      EXPECT_EQ(VMcreate_field(&f, g, 0, kNumberFloat32, 1, n), kStatusSuccess);
      VMset_field_name(f, k == 0 ? "grade" : "depth");
      for (int i = 0; i < n; ++i) f->set_value(f, static_cast<std::size_t>(i), k == 0 ? samples[i].v : samples[i].z);
      VMupdate_field_range(f);
      ds->fields[k] = f;
    }
    ds->current_field = ds->fields[0];
    return ds;
  }

  // Samples in a 1000 x 800 x 100 box, values from a smooth field.
  static std::vector<Sample> cloud(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<Sample> s;
    for (int i = 0; i < n; ++i) {
      const float x = 1000 * u(rng), y = 800 * u(rng), z = -100 * u(rng);
      s.push_back({x, y, z, static_cast<float>(0.2 + 0.05 * std::sin(x / 300.0) * std::cos(y / 200.0) + z / 2000.0)});
    }
    return s;
  }

  // A structured dataset of one field slot on an evenly spaced lattice.
  static Dataset* structured(const char* name, const float box[6], unsigned d0, unsigned d1, unsigned d2) {
    const unsigned dims[3] = {d0, d1, d2};
    const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
    StructuredGrid* g = nullptr;
    EXPECT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
    Dataset* ds = nullptr;
    EXPECT_EQ(VMcreate_dataset(&ds, name, "", kGridStructured, g, 1, 0), kStatusSuccess);
    return ds;
  }

  static PointGriddingSettings settings_for(Dataset* ds, int fields = 1) {
    PointGriddingSettings st;
    st.source = ds;
    for (int k = 0; k < fields; ++k) st.fields.push_back(ds->fields[k]);
    st.name = "model";
    st.threads = 2;
    return st;
  }

  // Prepare, run and commit; the status of the first step that fails.
  static int grid(const PointGriddingSettings& st, std::string* reason = nullptr, Dataset** made = nullptr,
                  const PointGriddingProgress& progress = {}) {
    PointGriddingRunPtr run;
    int status = PreparePointGridding(st, &run, reason);
    if (status != kStatusSuccess) return status;
    status = RunPointGridding(*run, progress);
    if (status != kStatusSuccess) {
      if (reason) *reason = PointGriddingRefusal(*run);
      return status;
    }
    return CommitPointGridding(std::move(run), made);
  }

  Workspace* ws_ = nullptr;
};

TEST_F(PointGriddingTest, DefaultsSuitTheSamples) {
  const double box[6] = {0, 3500, 0, 1750, -300, 0};
  int counts[3];
  DefaultLatticeCounts(box, counts);
  EXPECT_EQ(counts[0], 50);
  EXPECT_EQ(counts[1], 26);  // 49 / 2 + 1, rounded
  EXPECT_EQ(counts[2], 5);
  const double flat[6] = {0, 100, 0, 100, 7, 7};
  DefaultLatticeCounts(flat, counts);
  EXPECT_EQ(counts[2], 1);

  // About 32 samples in a search box around a typical sample.
  Dataset* ds = points(cloud(3000, 1));
  PointSamples s;
  ASSERT_TRUE(CollectPointSamples(ds, &s));
  double search[3];
  DefaultSearchSize(s, search);
  std::vector<int> held;
  for (int c = 0; c < s.size(); c += 37) {
    int k = 0;
    for (int i = 0; i < s.size(); ++i)
      if (std::fabs(s.x[i] - s.x[c]) <= search[0] / 2 && std::fabs(s.y[i] - s.y[c]) <= search[1] / 2 &&
          std::fabs(s.z[i] - s.z[c]) <= search[2] / 2)
        ++k;
    held.push_back(k);
  }
  std::nth_element(held.begin(), held.begin() + held.size() / 2, held.end());
  EXPECT_GE(held[held.size() / 2], 24);
  EXPECT_LE(held[held.size() / 2], 48);
  // The box keeps the shape of the samples' box.
  EXPECT_NEAR(search[0] / search[1], 1000.0 / 800.0, 0.02);

  int method = -1;
  PointFit fit{};
  DefaultMethodAndFit(3000, &method, &fit);
  EXPECT_EQ(method, 2);
  EXPECT_EQ(fit, PointFit::kGlobal);
  DefaultMethodAndFit(50000, &method, &fit);
  EXPECT_EQ(fit, PointFit::kLocal);
}

TEST_F(PointGriddingTest, TheLatticeTakesMarginsCountsAndSpacings) {
  const double box[6] = {100, 200, 0, 50, -10, -10};
  PointGriddingSettings st;
  st.counts[0] = 11, st.counts[1] = 6, st.counts[2] = 9;
  st.margin = 10;
  LatticePlan p = PlanLattice(box, st);
  EXPECT_FLOAT_EQ(p.box[0], 90.0f);
  EXPECT_FLOAT_EQ(p.box[1], 210.0f);
  EXPECT_FLOAT_EQ(p.box[2], -5.0f);
  EXPECT_FLOAT_EQ(p.box[3], 55.0f);
  EXPECT_EQ(p.counts[2], 1);  // flat: one level at the samples' z
  EXPECT_FLOAT_EQ(p.box[4], -10.0f);
  EXPECT_DOUBLE_EQ(p.spacing[0], 12.0);
  EXPECT_EQ(p.nodes(), 11u * 6u);
  // By spacing: the count that reaches the upper end, which moves to the
  // last node.
  st.margin = 0;
  st.by_spacing[0] = true;
  st.spacing[0] = 30;
  p = PlanLattice(box, st);
  EXPECT_EQ(p.counts[0], 5);  // 100, 130, 160, 190, 220
  EXPECT_FLOAT_EQ(p.box[1], 220.0f);
  EXPECT_DOUBLE_EQ(p.spacing[0], 30.0);
}

// The job a test builds itself from the point dataset, as the engine's
// callers do (the example's program among them): the samples' float box,
// the values as doubles.
static void independent_job(const Dataset* ds, const Field* f, const int counts[3], GriddingJob& job,
                            std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
                            std::vector<double>& v, std::vector<double>& results) {
  const auto* g = static_cast<const PointGrid*>(ds->grid);
  const int n = g->node_count;
  x.resize(n), y.resize(n), z.resize(n), v.resize(n);
  float box[6] = {g->nodes[0], g->nodes[0], g->nodes[1], g->nodes[1], g->nodes[2], g->nodes[2]};
  for (int i = 0; i < n; ++i) {
    x[i] = g->nodes[3 * i], y[i] = g->nodes[3 * i + 1], z[i] = g->nodes[3 * i + 2];
    v[i] = static_cast<const float*>(f->values)[i];
    for (int a = 0; a < 3; ++a) {
      box[2 * a] = std::min(box[2 * a], g->nodes[3 * i + a]);
      box[2 * a + 1] = std::max(box[2 * a + 1], g->nodes[3 * i + a]);
    }
  }
  results.assign(static_cast<std::size_t>(counts[0]) * counts[1] * counts[2], 0.0);
  job = GriddingJob{};
  for (int i = 0; i < 6; ++i) job.target_box[i] = box[i];
  job.target_kind = 1;
  job.nx = counts[0], job.ny = counts[1], job.nz = counts[2];
  job.point_count = n;
  job.point_x = x.data(), job.point_y = y.data(), job.point_z = z.data(), job.point_value = v.data();
  job.results = results.data();
  job.thread_count = 1;
}

TEST_F(PointGriddingTest, ANewLatticeHoldsTheEnginesValuesBitForBit) {
  Dataset* ds = points(cloud(300, 2));
  PointGriddingSettings st = settings_for(ds);
  st.method = 2;
  st.smoothing = 0.02;
  st.axis_scaling = AxisScaling::kFactors;
  st.factors[2] = 5.0;
  st.counts[0] = 21, st.counts[1] = 17, st.counts[2] = 6;
  const int before = ws_->ndatasets;
  Dataset* made = nullptr;
  ASSERT_EQ(grid(st, nullptr, &made), kStatusSuccess);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ws_->ndatasets, before + 1);
  EXPECT_EQ(ws_->current, made);
  EXPECT_STREQ(made->name, "model");
  EXPECT_TRUE(made->flags & kDatasetDerived);
  EXPECT_EQ(made->volume_file[0], '\0');
  EXPECT_EQ(made->nfields, 1 + 9);
  const Field* f = made->fields[0];
  EXPECT_STREQ(f->name, "grade");
  EXPECT_EQ(f->number_type, kNumberFloat64);
  const auto* g = static_cast<const StructuredGrid*>(made->grid);
  EXPECT_EQ(g->dims[0], 21u);
  EXPECT_EQ(g->dims[1], 17u);
  EXPECT_EQ(g->dims[2], 6u);

  GriddingJob job;
  std::vector<double> x, y, z, v, results;
  independent_job(ds, ds->fields[0], st.counts, job, x, y, z, v, results);
  job.method = 2;
  job.param_a = 0.02;
  job.axis_scaling = 2;
  job.axis_factor[0] = job.axis_factor[1] = 1.0, job.axis_factor[2] = 5.0;
  ASSERT_EQ(VMgrid_scattered_data(&job), gs::kSuccess);
  ASSERT_EQ(results.size(), static_cast<std::size_t>(f->count));
  EXPECT_EQ(std::memcmp(results.data(), f->values, results.size() * sizeof(double)), 0);
  EXPECT_DOUBLE_EQ(f->low, *std::min_element(results.begin(), results.end()));
}

TEST_F(PointGriddingTest, ANewFieldOnAStructuredDatasetHoldsTheEnginesValues) {
  Dataset* ds = points(cloud(200, 3));
  // The target: a lattice moved by its matrix.
  const float box[6] = {0, 10, 0, 8, -1, 0};
  Dataset* target = structured("block", box, 9, 7, 3);
  auto* tg = static_cast<StructuredGrid*>(target->grid);
  tg->matrix[0] = tg->matrix[5] = tg->matrix[10] = 100.0f;
  tg->matrix[3] = 20.0f;
  Field* existing = nullptr;
  VMcreate_field(&existing, tg, 0, kNumberFloat32, 1, tg->node_count);
  VMset_field_name(existing, "grade");
  target->fields[0] = existing;
  // Both value fields; "grade" is taken and becomes "grade_2".
  PointGriddingSettings st = settings_for(ds, 2);
  st.method = 1;
  st.power = 3.0;
  st.target = PointTarget::kNewField;
  st.target_dataset = target;
  Dataset* made = nullptr;
  ASSERT_EQ(grid(st, nullptr, &made), kStatusSuccess);
  EXPECT_EQ(made, target);
  ASSERT_EQ(target->nfields, 3);
  EXPECT_STREQ(target->fields[1]->name, "grade_2");
  EXPECT_STREQ(target->fields[2]->name, "depth");
  EXPECT_TRUE(target->flags & kDatasetDerived);
  EXPECT_TRUE(target->fields[1]->flags & kFieldChanged);
  EXPECT_EQ(ws_->current, target);

  for (int k = 0; k < 2; ++k) {
    GriddingJob job;
    std::vector<double> x, y, z, v, results;
    const int counts[3] = {9, 7, 3};
    independent_job(ds, ds->fields[k], counts, job, x, y, z, v, results);
    job.method = 1;
    job.power = 3.0;
    job.target_kind = 2;
    job.target_grid = tg;
    float tb[6];
    VMtransform_box(tg->box, tg->matrix, tb);
    for (int i = 0; i < 6; ++i) job.target_box[i] = tb[i];
    ASSERT_EQ(VMgrid_scattered_data(&job), gs::kSuccess);
    EXPECT_EQ(std::memcmp(results.data(), target->fields[1 + k]->values, results.size() * sizeof(double)), 0) << k;
  }
}

// The same samples at map coordinates (their point dataset's origin far
// out) make the same lattice there, its nodes where the lattice near the
// origin has them plus the origin, with the same values bit for bit; a
// field gridded onto a dataset standing there too.
TEST_F(PointGriddingTest, SamplesAtMapCoordinatesGridAsNearTheOrigin) {
  const std::vector<Sample> samples = cloud(150, 5);
  for (const double far : {0.0, 4.5e6, 1.0e7}) {
    SCOPED_TRACE(far);
    const double origin[3] = {far * 0.11, far, far * 1e-4};
    Dataset* near_ds = points(samples, "near");
    Dataset* far_ds = points(samples, "far");
    std::copy(origin, origin + 3, far_ds->grid->origin);
    PointGriddingSettings st = settings_for(near_ds);
    st.method = 1;
    st.counts[0] = 11, st.counts[1] = 9, st.counts[2] = 4;
    Dataset* near_made = nullptr;
    const std::string tag = std::to_string(static_cast<long long>(far));
    st.name = "near model " + tag;
    std::string why;
    ASSERT_EQ(grid(st, &why, &near_made), kStatusSuccess) << why;
    st.source = far_ds;
    st.fields = {far_ds->fields[0]};
    st.name = "far model " + tag;
    Dataset* far_made = nullptr;
    ASSERT_EQ(grid(st, nullptr, &far_made), kStatusSuccess);
    const Grid* ng = near_made->grid;
    const Grid* fg = far_made->grid;
    ASSERT_EQ(fg->node_count, ng->node_count);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(fg->origin[a], origin[a]) << a;
    double box[6];
    VMgrid_storage_box(ng, box);
    const double size = std::max({box[1] - box[0], box[3] - box[2], box[5] - box[4]});
    for (int i = 0; i < ng->node_count; ++i) {
      double pn[3], pf[3];
      VMgrid_node_place(ng, static_cast<std::uint64_t>(i), pn);
      VMgrid_node_place(fg, static_cast<std::uint64_t>(i), pf);
      for (int a = 0; a < 3; ++a) ASSERT_NEAR(pf[a] - origin[a], pn[a], 1e-6 * size) << i << " " << a;
    }
    EXPECT_EQ(std::memcmp(near_made->fields[0]->values, far_made->fields[0]->values,
                          static_cast<std::size_t>(ng->node_count) * sizeof(double)),
              0);

    // A new field on a block standing beside the samples.
    const float block_box[6] = {0, 1000, 0, 800, -100, 0};
    Dataset* near_block = structured("near block", block_box, 6, 5, 3);
    Dataset* far_block = structured("far block", block_box, 6, 5, 3);
    std::copy(origin, origin + 3, far_block->grid->origin);
    PointGriddingSettings on = settings_for(near_ds);
    on.method = 1;
    on.target = PointTarget::kNewField;
    on.target_dataset = near_block;
    on.name = "grade";
    ASSERT_EQ(grid(on), kStatusSuccess);
    on.source = far_ds;
    on.fields = {far_ds->fields[0]};
    on.target_dataset = far_block;
    ASSERT_EQ(grid(on), kStatusSuccess);
    ASSERT_EQ(far_block->nfields, near_block->nfields);
    const Field* near_field = near_block->fields[near_block->nfields - 1];
    const Field* far_field = far_block->fields[far_block->nfields - 1];
    ASSERT_TRUE(near_field && far_field);
    EXPECT_EQ(std::memcmp(near_field->values, far_field->values,
                          static_cast<std::size_t>(near_block->grid->node_count) * sizeof(double)),
              0);
  }
}

TEST_F(PointGriddingTest, AFitPerZoneOfTheTargetsZoneField) {
  Dataset* ds = points(cloud(150, 7));
  const float box[6] = {0, 1000, 0, 800, -100, 0};
  Dataset* target = structured("layers", box, 8, 6, 4);
  auto* tg = static_cast<StructuredGrid*>(target->grid);
  Field* zones = nullptr;
  VMcreate_field(&zones, tg, 0, kNumberInt32, 1, tg->node_count);
  VMset_field_name(zones, "zone");
  // Two layers: the lower two levels and the upper two.
  for (int n = 0; n < tg->node_count; ++n) zones->set_int(zones, static_cast<std::size_t>(n), n < 8 * 6 * 2 ? 1 : 2);
  target->fields[0] = zones;
  PointGriddingSettings st = settings_for(ds);
  st.method = 5;
  st.fit = PointFit::kZoned;
  st.zone_field = zones;
  st.target = PointTarget::kNewField;
  st.target_dataset = target;
  st.name = "grade by layer";
  ASSERT_EQ(grid(st), kStatusSuccess);
  ASSERT_EQ(target->nfields, 2);

  GriddingJob job;
  std::vector<double> x, y, z, v, results;
  const int counts[3] = {8, 6, 4};
  independent_job(ds, ds->fields[0], counts, job, x, y, z, v, results);
  job.method = 5;
  job.zoned = 1;
  job.zone_field = zones;
  job.no_data_value = std::numeric_limits<double>::quiet_NaN();
  job.target_kind = 2;
  job.target_grid = tg;
  for (int i = 0; i < 6; ++i) job.target_box[i] = box[i];
  ASSERT_EQ(VMgrid_scattered_data(&job), gs::kSuccess);
  EXPECT_EQ(std::memcmp(results.data(), target->fields[1]->values, results.size() * sizeof(double)), 0);
  // A fit per zone needs the target's zone field; a new lattice has none.
  st.target = PointTarget::kNewLattice;
  std::string reason;
  EXPECT_EQ(grid(st, &reason), kStatusBadArgument);
  EXPECT_NE(reason.find("zone field"), std::string::npos);
}

TEST_F(PointGriddingTest, RefusalsNameTheReasonAndMakeNothing) {
  struct Case {
    std::string name;
    std::vector<Sample> samples;
    std::function<void(PointGriddingSettings&)> change;
    int status;
    std::string says;
  };
  std::vector<Sample> good = cloud(60, 4);
  std::vector<Sample> with_inf = good;
  with_inf[6].v = std::numeric_limits<float>::infinity();
  std::vector<Sample> with_twins = good;
  with_twins[9] = with_twins[4];
  with_twins[9].v = 0.5f;
  const std::vector<Case> cases = {
      {"no samples", {}, [](PointGriddingSettings&) {}, gs::kNoPoints, "has no points"},
      {"one sample, global multiquadric", {{1, 2, 3, 0.5f}}, [](PointGriddingSettings&) {}, gs::kOnePointSpline,
       "single point"},
      {"a value that is no number", with_inf, [](PointGriddingSettings&) {}, gs::kNonFinitePoint,
       "Sample 7 at ("},
      {"two samples at one place", with_twins, [](PointGriddingSettings&) {}, gs::kSingular, "Samples 5 and 10"},
      {"a lattice beyond a grid's nodes", good,
       [](PointGriddingSettings& s) {
         s.counts[0] = s.counts[1] = s.counts[2] = 2000;
       },
       kStatusNoMemory, "2000 x 2000 x 2000 nodes"},
      {"values beyond the budget", good,
       [](PointGriddingSettings& s) {
         setenv("QUANDOR_MEMORY_BUDGET", "1M", 1);
         s.counts[0] = s.counts[1] = 100, s.counts[2] = 20;
       },
       kStatusNoMemory, "The new dataset would need 1.53 MiB, more than the memory budget of 1 MiB"},
      {"a system beyond the budget", good,
       [](PointGriddingSettings& s) { setenv("QUANDOR_MEMORY_BUDGET", "20K", 1); }, kStatusNoMemory,
       "The global fit through 60 samples needs 28.1 KiB"},
      {"a name taken", good, [](PointGriddingSettings& s) { s.name = "WELLS"; }, kStatusNameExists,
       "Choose another name for the new dataset."},
  };
  for (const Case& c : cases) {
    VMset_workspace(nullptr, nullptr);
    SetUp();
    Dataset* ds = points(c.samples);
    PointGriddingSettings st = settings_for(ds);
    st.counts[0] = st.counts[1] = 5, st.counts[2] = 3;
    c.change(st);
    const int before = ws_->ndatasets;
    std::string reason;
    EXPECT_EQ(grid(st, &reason), c.status) << c.name;
    EXPECT_NE(reason.find(c.says), std::string::npos) << c.name << ": " << reason;
    EXPECT_EQ(ws_->ndatasets, before) << c.name;
    EXPECT_EQ(ws_->current, ds) << c.name;
    unsetenv("QUANDOR_MEMORY_BUDGET");
  }
}

TEST_F(PointGriddingTest, StopLeavesNothingMade) {
  Dataset* ds = points(cloud(400, 5));
  PointGriddingSettings st = settings_for(ds, 2);
  st.method = 3;
  st.counts[0] = st.counts[1] = 60, st.counts[2] = 20;
  int reports = 0;
  PointGriddingProgress progress;
  long last = -1, total = 0;
  progress.count = [&](long done, long all) {
    EXPECT_GE(done, last);
    last = done;
    total = all;
    // Stopped half-way through the second field.
    if (done > all * 3 / 4) g_abortRequested = 1;
    ++reports;
  };
  const int before = ws_->ndatasets;
  EXPECT_EQ(grid(st, nullptr, nullptr, progress), gs::kAborted);
  EXPECT_GT(reports, 10);
  EXPECT_EQ(total, 2L * 60 * 60 * 20);
  EXPECT_EQ(ws_->ndatasets, before);
  EXPECT_EQ(ws_->current, ds);
}

// A global fit of many samples spends its time factoring: the count moves
// meanwhile, and a stop there makes nothing.
TEST_F(PointGriddingTest, TheCountMovesWhileAGlobalFitFactorsAndStopIsHeardThere) {
  Dataset* ds = points(cloud(1300, 9));
  PointGriddingSettings st = settings_for(ds);
  st.method = 2;
  st.counts[0] = st.counts[1] = 5, st.counts[2] = 3;
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    st.name = stop ? "stopped" : "model";
    long last = -1, total = 0;
    int moves_in_fit = 0;
    PointGriddingProgress progress;
    progress.count = [&](long done, long all) {
      EXPECT_GE(done, last);
      total = all;
      // The 75 nodes are the last 75 units: what comes before is the fit.
      if (done > last && done < all - 75) ++moves_in_fit;
      last = done;
      if (stop && done > all / 2) g_abortRequested = 1;
    };
    const int before = ws_->ndatasets;
    EXPECT_EQ(grid(st, nullptr, nullptr, progress), stop ? gs::kAborted : kStatusSuccess);
    EXPECT_GT(total, 75 * 10);
    // The calling thread tells the count between its own tile tasks: on a
    // busy machine the other thread may take most of the first half of the
    // factor, where the stop falls, so the stopped run asks for fewer moves.
    EXPECT_GT(moves_in_fit, stop ? 3 : 10);
    if (stop) {
      EXPECT_LT(last, total - 75);
      EXPECT_EQ(ws_->ndatasets, before);
    }
    g_abortRequested = 0;
  }
}

TEST_F(PointGriddingTest, CrossValidationReportsTheResidualsAndTheWorstSamples) {
  Dataset* ds = points(cloud(120, 6));
  PointGriddingSettings st = settings_for(ds);
  st.method = 4;
  PointValidationPtr v;
  ASSERT_EQ(PreparePointValidation(st, &v, nullptr), kStatusSuccess);
  ASSERT_EQ(RunPointValidation(*v, {}), kStatusSuccess);
  const FieldValidation& fv = PointValidationResults(*v).at(0);
  EXPECT_EQ(fv.from_factorisation, 120);
  const ResidualSummary sum = SummariseResiduals(fv);
  EXPECT_EQ(sum.predicted, 120);
  double rms = 0.0;
  for (std::size_t i = 0; i < fv.observed.size(); ++i)
    rms += (fv.observed[i] - fv.predicted[i]) * (fv.observed[i] - fv.predicted[i]);
  EXPECT_NEAR(sum.rms, std::sqrt(rms / 120), 1e-15);
  const std::string text = PointValidationReport(*v, 3);
  EXPECT_NE(text.find("Cross-validation of \"grade\" of \"wells\": 120 samples, Thinplate Spline, global fit"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("one factorisation"), std::string::npos);
  EXPECT_NE(text.find("RMS"), std::string::npos);
  EXPECT_NE(text.find("largest"), std::string::npos);
  EXPECT_NE(text.find("  sample " + std::to_string(sum.largest_at + 1) + " at ("), std::string::npos) << text;
  // Three worst samples are listed.
  std::size_t lines = 0;
  for (std::size_t at = text.find("\n  sample "); at != std::string::npos; at = text.find("\n  sample ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 3u);
  // The workspace is as it was.
  EXPECT_EQ(ws_->ndatasets, 1);
}

// Samples at map coordinates (a northing of 4.5e6 ft): the report places
// the worst samples as the Probe shows a place, every digit, not "4.5e+06".
TEST_F(PointGriddingTest, CrossValidationPlacesSamplesAsTheProbeDoes) {
  std::vector<Sample> samples = cloud(80, 8);
  for (Sample& p : samples) p.x = std::round(p.x) + 0.5f;  // places of half a storage unit
  Dataset* ds = points(samples);
  ds->grid->origin[0] = 123400000.0;
  ds->grid->origin[1] = 450000000.0;
  PointGriddingSettings st = settings_for(ds);
  st.method = 3;
  PointValidationPtr v;
  ASSERT_EQ(PreparePointValidation(st, &v, nullptr), kStatusSuccess);
  ASSERT_EQ(RunPointValidation(*v, {}), kStatusSuccess);
  const std::string text = PointValidationReport(*v, 5);
  EXPECT_EQ(text.find("e+06"), std::string::npos) << text;
  int listed = 0;
  for (std::size_t at = text.find("\n  sample "); at != std::string::npos; at = text.find("\n  sample ", at + 1)) {
    const int k = std::stoi(text.substr(at + 10));
    double place[3];
    VMgrid_node_place(ds->grid, static_cast<std::uint64_t>(k - 1), place);
    char x[kPointTextSize], y[kPointTextSize], z[kPointTextSize];
    ASSERT_EQ(VMformat_point(x, y, z, place, "", nullptr), kStatusSuccess);
    const std::string want = "  sample " + std::to_string(k) + " at (" + x + ", " + y + ", " + z + "): ";
    EXPECT_EQ(text.compare(at + 1, want.size(), want), 0) << want << "\n" << text;
    // The half storage unit shows: 0.005 ft.
    EXPECT_NE(std::string(x).find("5 ft"), std::string::npos) << x;
    ++listed;
  }
  EXPECT_EQ(listed, 5);
}

// Kriging makes two fields of each field gridded: the estimate and its
// kriging variance, both as the kriging engine gives them for the lattice's
// nodes with the model's ranges taken in working units (100 storage units
// each by default); a moving neighbourhood leaves nodes with too few
// samples empty in both; a missing or broken model is refused by name.
TEST_F(PointGriddingTest, KrigingMakesTheEstimateAndItsVariance) {
  Dataset* ds = points(cloud(150, 5));
  PointGriddingSettings st = settings_for(ds);
  st.method = kOrdinaryKriging;
  std::string why;
  ASSERT_EQ(geostat::ParseModel("0.00001; sph 0.002 4 3 0.6 30 0 0", &st.kriging.model, &why),
            geostat::status::kSuccess)
      << why;
  st.counts[0] = 9, st.counts[1] = 7, st.counts[2] = 3;
  Dataset* made = nullptr;
  ASSERT_EQ(grid(st, &why, &made), kStatusSuccess) << why;
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->nfields, 2 + 9);
  const Field* estimate = made->fields[0];
  const Field* variance = made->fields[1];
  EXPECT_STREQ(estimate->name, "grade");
  EXPECT_STREQ(variance->name, "grade_variance");
  ASSERT_EQ(estimate->count, 9 * 7 * 3);
  ASSERT_EQ(variance->count, estimate->count);

  // The engine on its own, on the samples and nodes in storage units.
  const geostat::VariogramModel storage = ModelInStorageUnits(st.kriging.model);
  EXPECT_DOUBLE_EQ(storage.structures[0].range_major, 400.0);
  EXPECT_DOUBLE_EQ(storage.structures[0].range_vertical, 60.0);
  PointSamples s;
  ASSERT_TRUE(CollectPointSamples(ds, &s));
  std::vector<double> v;
  for (int i = 0; i < s.size(); ++i) v.push_back(ds->fields[0]->get_value(ds->fields[0], static_cast<std::size_t>(i)));
  geostat::KrigingSettings k = st.kriging;
  k.model = storage;
  const geostat::SampleView view{s.size(), s.x.data(), s.y.data(), s.z.data(), v.data()};
  geostat::KrigingSystemPtr system;
  geostat::KrigingFailure failure;
  ASSERT_EQ(geostat::PrepareKriging(k, view, 1, nullptr, &system, &failure), geostat::status::kSuccess)
      << failure.reason;
  // The lattice's nodes as the engine steps through them, from the samples'
  // base (the new grid's origin), x fastest.
  const auto* g = static_cast<const StructuredGrid*>(made->grid);
  std::vector<double> xyz;
  for (int c = 0; c < 3; ++c)
    for (int b = 0; b < 7; ++b)
      for (int a = 0; a < 9; ++a) {
        const int index[3] = {a, b, c}, count[3] = {9, 7, 3};
        for (int k = 0; k < 3; ++k)
          xyz.push_back(g->box[2 * k] + index[k] * ((static_cast<double>(g->box[2 * k + 1]) - g->box[2 * k]) /
                                                     (count[k] - 1)));
      }
  std::vector<double> e(static_cast<std::size_t>(estimate->count)), var(e.size());
  ASSERT_EQ(geostat::KrigePoints(*system, estimate->count, xyz.data(), std::nan(""), e.data(), var.data(), 1, nullptr,
                                 nullptr, &failure),
            geostat::status::kSuccess);
  for (int i = 0; i < estimate->count; ++i) {
    EXPECT_NEAR(estimate->get_value(estimate, static_cast<std::size_t>(i)), e[i], 1e-9) << i;
    EXPECT_NEAR(variance->get_value(variance, static_cast<std::size_t>(i)), var[i], 1e-12) << i;
    EXPECT_GE(var[i], 0.0);
  }

  // A moving neighbourhood whose radius reaches few samples: nodes with
  // fewer than the least take the empty value in both fields.
  st.name = "moving";
  st.kriging.neighbourhood.global = false;
  st.kriging.neighbourhood.max_samples = 16;
  st.kriging.neighbourhood.min_samples = 12;
  st.kriging.neighbourhood.radius = 3;  // working units: 300 storage units along the major axis
  st.empty_value = -1.0;
  ASSERT_EQ(grid(st, &why, &made), kStatusSuccess) << why;
  int empty = 0;
  for (int i = 0; i < made->fields[0]->count; ++i) {
    const double a = made->fields[0]->get_value(made->fields[0], static_cast<std::size_t>(i));
    const double b = made->fields[1]->get_value(made->fields[1], static_cast<std::size_t>(i));
    EXPECT_EQ(a == -1.0, b == -1.0) << i;
    empty += a == -1.0;
  }
  EXPECT_GT(empty, 0);
  EXPECT_LT(empty, made->fields[0]->count);

  // Refusals: nothing is made.
  const int before = ws_->ndatasets;
  st.name = "refused";
  st.kriging.model = geostat::VariogramModel{};
  EXPECT_EQ(grid(st, &why), geostat::status::kBadModel);
  EXPECT_NE(why.find("Analysis > Variogram"), std::string::npos) << why;
  ASSERT_EQ(geostat::ParseModel("0; sph 1 10 10 10 0 0 0", &st.kriging.model, nullptr), geostat::status::kSuccess);
  st.kriging.model.structures[0].range_minor = 0.0;
  EXPECT_EQ(grid(st, &why), geostat::status::kBadModel);
  EXPECT_NE(why.find("cannot be used"), std::string::npos) << why;
  st.kriging.model.structures[0].range_minor = 10.0;
  st.fit = PointFit::kLocal;
  EXPECT_EQ(grid(st, &why), kStatusBadArgument);
  EXPECT_EQ(ws_->ndatasets, before);
}

// The cross-validation report of kriging: the mean error, RMS error and
// mean standardised squared error of the residuals it lists, and the worst
// samples by number and place, the places of samples at map coordinates
// with every digit (read back within a millionth of a foot).
TEST_F(PointGriddingTest, KrigingCrossValidationReportsItsFiguresAndFullPlaces) {
  Dataset* ds = points(cloud(120, 9), "far wells");
  const double origin[3] = {4.5e7 + 0.37, 1.2e8 + 0.61, -250.0};
  std::copy(origin, origin + 3, ds->grid->origin);
  PointGriddingSettings st = settings_for(ds);
  st.method = kOrdinaryKriging;
  ASSERT_EQ(geostat::ParseModel("0.00001; exp 0.002 3 3 0.5 0 0 0", &st.kriging.model, nullptr),
            geostat::status::kSuccess);
  PointValidationPtr v;
  std::string why;
  ASSERT_EQ(PreparePointValidation(st, &v, &why), kStatusSuccess) << why;
  ASSERT_EQ(RunPointValidation(*v, {}), kStatusSuccess) << PointValidationRefusal(*v);
  const FieldValidation& f = PointValidationResults(*v).at(0);
  ASSERT_EQ(f.variance.size(), 120u);
  double sum = 0.0, squares = 0.0, standardised = 0.0;
  for (std::size_t i = 0; i < 120; ++i) {
    const double r = f.observed[i] - f.predicted[i];
    ASSERT_TRUE(std::isfinite(r) && f.variance[i] > 0.0) << i;
    sum += r, squares += r * r, standardised += r * r / f.variance[i];
  }
  const ResidualSummary summary = SummariseResiduals(f);
  EXPECT_NEAR(summary.mean, sum / 120, 1e-15);
  EXPECT_NEAR(summary.rms, std::sqrt(squares / 120), 1e-15);
  EXPECT_NEAR(summary.mean_standardised_squared, standardised / 120, 1e-12);
  const std::string text = PointValidationReport(*v, 5);
  char figures[256];
  std::snprintf(figures, sizeof figures, "Mean error %.6g, RMS error %.6g, mean standardised squared error",
                summary.mean, summary.rms);
  EXPECT_NE(text.find(figures), std::string::npos) << text;
  // Every worst sample's place, read back.
  const std::vector<Sample> samples = cloud(120, 9);
  int places = 0;
  for (std::size_t at = 0; (at = text.find("  sample ", at)) != std::string::npos; ++at) {
    int number = 0;
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "  sample %d at (%lf ft, %lf ft, %lf ft)", &number, &x, &y, &z), 4)
        << text.substr(at, 120);
    ASSERT_GE(number, 1);
    const Sample& s = samples[static_cast<std::size_t>(number - 1)];
    // 100 storage units a foot.
    EXPECT_NEAR(x, (origin[0] + s.x) / 100.0, 1e-6) << text.substr(at, 120);
    EXPECT_NEAR(y, (origin[1] + s.y) / 100.0, 1e-6) << text.substr(at, 120);
    EXPECT_NEAR(z, (origin[2] + s.z) / 100.0, 1e-6) << text.substr(at, 120);
    ++places;
  }
  EXPECT_EQ(places, 5);
}

}  // namespace point_gridding_test
