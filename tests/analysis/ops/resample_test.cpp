// Resampling: the counts and source positions of every mode, the clamps,
// one-node axes, the block weight, the coordinate samplers against a
// per-node oracle on a curvilinear grid, and the build with its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/ops/resample.h"
#include "tests/analysis/ops/ops_fixture.h"

namespace {

using namespace ops_test;

// Builds small grids whose node values are simple functions of the index, resamples them and
// compares the counts, source positions, values and coordinates with hand-worked numbers or with a
// second computation. Settings get a source, then a mode and factors; UpdateResampleCounts turns
// these into counts, and BuildResampledDataset makes a new dataset that the tests read back as the
// workspace's current one. Some tests fill a local settings object, others use the shared one
// behind ResampleState(), which the fixture resets before and after each test so that no source
// grid carries over.
class ResampleEngineTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    ResampleState().reset();
  }
  // Runs in the reverse order of SetUp: the shared settings hold a pointer to a source grid, so
  // they are cleared before the base class tears the model down.
  void TearDown() override {
    ResampleState().reset();
    ModelTest::TearDown();
  }

  // Mixes the indices on every axis, so the grid needs a coordinate stored for each node. The
  // squared terms make a blend of two nodes differ from the formula between them. Example: a = 0,
  // i = 1, j = 2, k = 3 gives 3 + 1 + 0.01 = 4.01.
  static float curvy(int a, unsigned i, unsigned j, unsigned k) {
    return float(a == 0 ? k + 0.25 * j * j + 0.01 * i : a == 1 ? 10 * j + 0.3 * k * k : 100 * i + 0.7 * j + 0.2 * k);
  }

  // Settings over a source of counts (d0, d1, d2) in `mode` with `factor` on every axis.
  static ResampleSettings settings_for(StructuredGrid* g, int mode, int f0, int f1, int f2) {
    // Works on a local object and sets the source grid directly, so neither a dataset nor the
    // shared settings are needed. The counts call comes last because it reads the grid, mode and
    // factors; it also clamps the factors in place, which the clamp test reads back.
    ResampleSettings st;
    st.sourceGrid = g;
    st.mode = std::uint8_t(mode);
    st.factor[0] = f0;
    st.factor[1] = f1;
    st.factor[2] = f2;
    UpdateResampleCounts(st);
    return st;
  }
};

// With 10 source nodes, every 3rd node gives 0, 3, 6, 9; blocks of 3 give three full blocks and
// leave node 9 out; one inserted node per interval gives 9 * 2 + 1 = 19; a node count is taken as
// it stands.
TEST_F(ResampleEngineTest, CountsAndSourcePositionsFollowTheModeTable) {
  StructuredGrid* g = make_grid(10, 10, 10);
  struct Case {
    int mode, factor, count;
    // The lower source node of each new node, and the remainder that says how far it lies towards
    // the next one. For 7 nodes out of 10, M is 6: node 3 gives 27 / 6 = 4 remainder 3, halfway
    // between source nodes 4 and 5.
    std::vector<int> s, a;
  } cases[] = {
      {kResampleEveryNth, 3, 4, {0, 3, 6, 9}, {0, 0, 0, 0}},
      {kResampleBlockAverage, 3, 3, {0, 3, 6}, {0, 0, 0}},
      {kResampleInsertNodes, 1, 19, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9},
       {0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0}},
      {kResampleNodeCount, 4, 4, {0, 3, 6, 9}, {0, 0, 0, 0}},
      {kResampleNodeCount, 7, 7, {0, 1, 3, 4, 6, 7, 9}, {0, 3, 0, 3, 0, 3, 0}},
  };
  for (const Case& c : cases) {
    ResampleSettings st = settings_for(g, c.mode, c.factor, c.factor, c.factor);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(st.newCount[a], c.count) << "mode " << c.mode;
    const ResampleAxisSteps steps = ResampleSourcePositions(st, 1);
    EXPECT_EQ(steps.s, c.s) << "mode " << c.mode;
    EXPECT_EQ(steps.a, c.a) << "mode " << c.mode;
    for (std::size_t n = 0; n < steps.s.size(); ++n) {  // s = floor(n L / M), a = n L mod M
      // The first two modes step by whole source nodes, so their remainders are 0 and the interval
      // formula below does not describe them.
      if (c.mode < 2) continue;
      // The 9 is the number of source intervals, one less than the 10 nodes.
      EXPECT_EQ(steps.s[n], int(n * 9 / steps.M));
      EXPECT_EQ(steps.a[n], int(n * 9 % steps.M));
    }
  }
  // No workspace was made here, so the test frees the grid itself.
  VMfree_grid(g);
}

// For 10 nodes the table gives these limits: a step of 1 to 9, so that both end nodes can remain;
// a block of 1 to 5, so that two blocks fit; no fewer than 0 inserted nodes; and a node count of
// at least 2.
TEST_F(ResampleEngineTest, FactorsAreClampedAndDisabledAxesKeepTheirNodes) {
  StructuredGrid* g = make_grid(10, 10, 10);
  struct Case {
    int mode, factor, clamped, count;
  } cases[] = {
      {kResampleEveryNth, 50, 9, 2},   {kResampleEveryNth, 0, 1, 10},  {kResampleBlockAverage, 50, 5, 2},
      {kResampleBlockAverage, -2, 1, 10}, {kResampleInsertNodes, -3, 0, 10}, {kResampleNodeCount, 1, 2, 2},
      {kResampleNodeCount, 0, 2, 2},
  };
  for (const Case& c : cases) {
    ResampleSettings st = settings_for(g, c.mode, c.factor, c.factor, c.factor);
    EXPECT_EQ(st.factor[0], c.clamped) << "mode " << c.mode << " factor " << c.factor;
    EXPECT_EQ(st.newCount[0], c.count) << "mode " << c.mode << " factor " << c.factor;
  }
  for (int mode = 0; mode < 4; ++mode) {
    // A factor of 3 would change a 10-node axis in each mode (to 4, 3, 37 or 3 nodes), so the 10
    // on axis 1 can come only from its cleared enabled flag. The factors are written after the
    // mode, which replaces whatever the mode call left in them.
    ResampleSettings st;
    st.sourceGrid = g;
    SetResampleMode(st, mode);
    st.factor[0] = st.factor[1] = st.factor[2] = 3;
    st.enabled[1] = 0;
    UpdateResampleCounts(st);
    EXPECT_EQ(st.newCount[1], 10) << "mode " << mode;
    EXPECT_NE(st.newCount[0], 10) << "mode " << mode;
  }
  VMfree_grid(g);
}

// One node has no interval to divide, so the count must stay 1 even in the node-count mode, whose
// lower limit of 2 applies on longer axes. The middle axis has 6 nodes, so the grid as a whole is
// still resampled.
TEST_F(ResampleEngineTest, AnAxisWithOneSourceNodeKeepsOneNodeInEveryMode) {
  StructuredGrid* g = make_grid(1, 6, 1);
  for (int mode = 0; mode < 4; ++mode)
    for (int f : {0, 1, 2, 5}) {
      ResampleSettings st = settings_for(g, mode, f, 2, f);
      EXPECT_EQ(st.newCount[0], 1) << "mode " << mode << " factor " << f;
      EXPECT_EQ(st.newCount[2], 1) << "mode " << mode << " factor " << f;
      const ResampleAxisSteps steps = ResampleSourcePositions(st, 0);
      // Stops the test before element 0 is read from an empty list.
      ASSERT_EQ(steps.s.size(), 1u);
      EXPECT_EQ(steps.s[0], 0);
      EXPECT_EQ(steps.a[0], 0);
    }
  VMfree_grid(g);
}

TEST_F(ResampleEngineTest, TheBlockWeightBelongsToModeOneOnly) {
  StructuredGrid* g = make_grid(300, 300, 300);
  // In this mode the factors are node counts. Dividing by their product would give 1 / 27,000,000,
  // so a weight of exactly 1 shows that they stay out of it.
  ResampleSettings st = settings_for(g, kResampleNodeCount, 300, 300, 300);
  EXPECT_EQ(st.blockWeight, 1.0);
  // The weight is the reciprocal of the nodes in one block: 2 * 3 * 4 = 24.
  st = settings_for(g, kResampleBlockAverage, 2, 3, 4);
  EXPECT_DOUBLE_EQ(st.blockWeight, 1.0 / 24);
  VMfree_grid(g);
}

// Node k holds k squared, so each mean can be worked by hand. Blocks of 3 cover nodes 0 to 8, and
// the 81 at node 9 enters no mean.
TEST_F(ResampleEngineTest, BlockMeansAndMidpointsOnAFieldOfTenNodes) {
  Workspace* ws = make_workspace();
  StructuredGrid* g = make_grid(10, 1, 1);
  Field* f = index_field(g, kNumberFloat32, [](unsigned, unsigned, unsigned k) { return double(k * k); });
  Dataset* src = dataset_with("ten", g, {f});
  ResampleSettings& st = ResampleState();
  ASSERT_TRUE(SetResampleSource(st, src));
  // Mode and factor are set with no counts call after them; the 3 nodes found below show that the
  // build brings the counts up to date itself.
  st.mode = kResampleBlockAverage;
  st.factor[0] = 3;
  ASSERT_EQ(BuildResampledDataset("means", st), kStatusSuccess);
  const Field* m = ws->current->fields[0];
  ASSERT_EQ(m->count, 3);
  EXPECT_FLOAT_EQ(m->get_value(m, 0), (0 + 1 + 4) / 3.0f);
  EXPECT_FLOAT_EQ(m->get_value(m, 1), (9 + 16 + 25) / 3.0f);
  EXPECT_FLOAT_EQ(m->get_value(m, 2), (36 + 49 + 64) / 3.0f);
  // The first build made its result the current dataset, so the source is named again for the
  // second.
  ASSERT_TRUE(SetResampleSource(st, src));
  st.mode = kResampleInsertNodes;
  st.factor[0] = 1;
  ASSERT_EQ(BuildResampledDataset("mid", st), kStatusSuccess);
  const Field* h = ws->current->fields[0];
  ASSERT_EQ(h->count, 19);
  for (int n = 0; n < 19; ++n) {
    // Integer division picks the neighbours: n = 3 gives nodes 1 and 2 and the value (1 + 4) / 2 =
    // 2.5. For an even n both are the same node, whose value comes through unchanged.
    const double k0 = n / 2, k1 = (n + 1) / 2;
    EXPECT_FLOAT_EQ(h->get_value(h, n), float((k0 * k0 + k1 * k1) / 2)) << n;
  }
}

// A void node spoils a sample only if it has a weight in it. In the insert mode new nodes 3, 4 and
// 5 use source node 2 and become void, while new node 2 lies exactly on source node 1 and keeps
// its 10. Blocks of 2 leave out the seventh node, so the last mean is (10 + 40) / 2 = 25.
TEST_F(ResampleEngineTest, ASampleThatTouchesAVoidNodeIsVoid) {
  // 10, 10, void, 10, 10, 40, 40 along one axis (void -999), as 32-bit
  // floats and as scaled 16-bit integers.
  constexpr double V = -999.0;
  const double source[7] = {10, 10, V, 10, 10, 40, 40};
  struct Case {
    int mode, factor;
    std::vector<double> expected;
  } cases[] = {
      {kResampleEveryNth, 2, {10, V, 10, 40}},
      {kResampleBlockAverage, 2, {10, V, 25}},
      {kResampleInsertNodes, 1, {10, 10, 10, V, V, V, 10, 10, 10, 25, 40, 40, 40}},
      {kResampleNodeCount, 4, {10, V, 10, 40}},
  };
  for (int type : {kNumberFloat32, kNumberInt16}) {
    Workspace* ws = make_workspace();
    StructuredGrid* g = make_grid(7, 1, 1);
    Field* f = index_field(g, type, [&](unsigned, unsigned, unsigned k) { return source[k]; }, "value", kFieldVoid);
    f->void_value = V;
    if (type == kNumberInt16) {  // raw values doubled, read through a multiplier of 0.5
      f->flags |= kFieldMult;
      f->multiplier = 0.5;
      // The void value is kept in raw units like the stored numbers: -1998 raw reads as -999
      // through the multiplier.
      f->void_value = 2 * V;
      // Bound again after the flags and multiplier change, so that reads go through the scaling.
      // The next line then writes the raw array directly, for instance 80 for a value of 40.
      VMbind_field_accessors(f);
      for (int k = 0; k < 7; ++k) static_cast<std::int16_t*>(f->values)[k] = std::int16_t(2 * source[k]);
    }
    Dataset* src = dataset_with("voids", g, {f});
    int made = 0;
    for (const Case& c : cases) {
      ResampleSettings& st = ResampleState();
      ASSERT_TRUE(SetResampleSource(st, src));
      SetResampleMode(st, c.mode);
      st.factor[0] = c.factor;
      // Each result needs a new name, because a build under a name already in the workspace is
      // refused.
      const std::string name = "out" + std::to_string(made++);
      ASSERT_EQ(BuildResampledDataset(name.c_str(), st), kStatusSuccess);
      const Field* r = ws->current->fields[0];
      EXPECT_TRUE(r->flags & kFieldVoid);
      ASSERT_EQ(r->count, int(c.expected.size())) << "mode " << c.mode;
      for (int n = 0; n < r->count; ++n)
        EXPECT_DOUBLE_EQ(r->get_value(r, std::size_t(n)), c.expected[std::size_t(n)])
            << "type " << type << " mode " << c.mode << " node " << n;
    }
    reset();
  }
}

TEST_F(ResampleEngineTest, CurvilinearCoordinatesMatchAPerNodeOracle) {
  make_workspace();
  const int curv[3] = {kIndexIJK, kIndexIJK, kIndexIJK};
  const int rect[3] = {kIndexK, kIndexJ, kIndexI};
  // The first grid stores each coordinate for all three indices, the second lets each axis depend
  // on its own index alone. The build has to sample both layouts and keep the layout of its
  // source.
  for (const int* methods : {curv, rect}) {
    StructuredGrid* g = method_grid(7, 5, 4, methods, methods == curv ? curvy : [](int a, unsigned i, unsigned j,
                                                                                     unsigned k) {
      // Uneven steps along x and falling values along z, so neither even spacing nor a rising axis
      // can be taken for granted.
      return float(a == 0 ? k * k * 0.5 : a == 1 ? 3.0 * j : -1.0 * i * i);
    });
    Dataset* src = dataset_with(methods == curv ? "curv" : "rect", g, {});
    for (int mode = 0; mode < 4; ++mode) {
      ResampleSettings st;
      ASSERT_TRUE(SetResampleSource(st, src));
      st.mode = std::uint8_t(mode);
      // One row per mode. The block row must stay 2, 2, 2, because the oracle below sums two nodes
      // per axis and divides by 8. The node counts 11, 4 and 6 over 7, 5 and 4 nodes refine two
      // axes and coarsen one.
      const int factors[4][3] = {{2, 3, 2}, {2, 2, 2}, {2, 1, 3}, {11, 4, 6}};
      std::copy(factors[mode], factors[mode] + 3, st.factor);
      // Needed before the oracle runs, since its position function reads the new counts from these
      // settings.
      UpdateResampleCounts(st);
      const std::string name = std::string(src->name) + std::to_string(mode);
      ASSERT_EQ(BuildResampledDataset(name.c_str(), st), kStatusSuccess);
      Dataset* out = nullptr;
      int code = 0;
      VMget_current_dataset(&out, &code);
      const auto* ng = static_cast<const StructuredGrid*>(out->grid);
      for (int a = 0; a < 3; ++a) EXPECT_EQ(ng->methods[a], g->methods[a]);
      // The oracle: each new node's source position as a real number, then
      // the mean over the block (mode 1) or trilinear interpolation.
      auto pos = [&](int axis, int n) {
        // In the first two modes this is the step's or block's first source node. Otherwise the
        // ends of both axes meet: with 7 source and 11 new nodes, node 1 lies at 6 / 10 = 0.6. The
        // test for N == 1 avoids 0 / 0.
        const double S = g->dims[axis], N = st.newCount[axis];
        if (mode < 2) return double(n * st.factor[axis]);
        return N == 1 ? 0.0 : n * (S - 1) / (N - 1);
      };
      for (unsigned i = 0; i < ng->dims[2]; ++i)
        for (unsigned j = 0; j < ng->dims[1]; ++j)
          for (unsigned k = 0; k < ng->dims[0]; ++k)
            for (int a = 0; a < 3; ++a) {
              // Axis 0 runs with k and axis 2 with i, while VMgrid_coordinate takes i first; hence
              // the reversed subscripts in the calls below.
              const double p[3] = {pos(0, k), pos(1, j), pos(2, i)};
              double expected = 0;
              if (mode == 1) {
                for (int d2 = 0; d2 < 2; ++d2)
                  for (int d1 = 0; d1 < 2; ++d1)
                    for (int d0 = 0; d0 < 2; ++d0)
                      expected += VMgrid_coordinate(g, a, unsigned(p[2]) + d2, unsigned(p[1]) + d1, unsigned(p[0]) + d0);
                expected /= 8;
              } else {
                int lo[3];
                double t[3];
                for (int d = 0; d < 3; ++d) {
                  // The small addition keeps a position that rounding left just under a whole
                  // number from dropping to the node before. The fraction can then be slightly
                  // negative, and the next lines set it to 0.
                  lo[d] = std::min(int(std::floor(p[d] + 1e-9)), int(g->dims[d]) - 1);
                  t[d] = p[d] - lo[d];
                  if (t[d] < 1e-9) t[d] = 0;
                }
                for (int c = 0; c < 8; ++c) {
                  // The bits of c choose the lower or upper node on each axis, with bit 0 for axis
                  // 0.
                  const int o[3] = {c & 1, (c >> 1) & 1, (c >> 2) & 1};
                  double w = 1;
                  for (int d = 0; d < 3; ++d) w *= o[d] ? t[d] : 1 - t[d];
                  // More than a shortcut: on the last source node the fraction is 0 and the upper
                  // corner would lie outside the grid, for example index 7 on a 7-node axis.
                  if (w == 0) continue;
                  expected += w * VMgrid_coordinate(g, a, lo[2] + o[2], lo[1] + o[1], lo[0] + o[0]);
                }
              }
              ASSERT_NEAR(VMgrid_coordinate(ng, a, i, j, k), expected, 1e-4 * (1 + std::fabs(expected)))
                  << "mode " << mode << " axis " << a << " node " << i << "," << j << "," << k;
            }
    }
  }
}

TEST_F(ResampleEngineTest, ConstantAndCoordinateFieldsAreKeptAndTypedFieldsMatchTheFloatPath) {
  Workspace* ws = make_workspace();
  StructuredGrid* g = make_grid(9, 7, 5);
  auto fn = [](unsigned i, unsigned j, unsigned k) { return 3.0 * i - 2.0 * j + 0.5 * k * k; };
  Field* flt = index_field(g, kNumberFloat32, fn, "float");
  Field* dbl = index_field(g, kNumberFloat64, fn, "double");
  Field* cst = nullptr;
  // A constant field keeps one value for the whole grid, so only element 0 is written; reading
  // node 7 of the result must still give 42.5.
  ASSERT_EQ(VMcreate_field(&cst, g, kFieldConstant, kNumberFloat64, 1, g->node_count), kStatusSuccess);
  VMset_field_name(cst, "const");
  static_cast<double*>(cst->values)[0] = 42.5;
  Dataset* src = dataset_with("src", g, {flt, dbl, cst});
  ResampleSettings& st = ResampleState();
  for (int mode = 0; mode < 4; ++mode) {
    ASSERT_TRUE(SetResampleSource(st, src));
    SetResampleMode(st, mode);
    // In mode 3 these are node counts, 13 from 9 and 4 from 7, so one axis grows while another
    // shrinks.
    st.factor[0] = mode == 3 ? 13 : 2;
    st.factor[1] = mode == 3 ? 4 : 3;
    st.factor[2] = 2;
    UpdateResampleCounts(st);
    const std::string name = "out" + std::to_string(mode);
    ASSERT_EQ(BuildResampledDataset(name.c_str(), st), kStatusSuccess);
    Dataset* out = ws->current;
    ASSERT_EQ(out->nfields, src->nfields);
    EXPECT_TRUE(out->flags & kDatasetDerived);
    EXPECT_STREQ(out->description, "source description");
    const Field* a = out->fields[0];
    const Field* b = out->fields[1];
    const Field* c = out->fields[2];
    EXPECT_EQ(b->number_type, kNumberFloat64);
    EXPECT_TRUE(c->flags & kFieldConstant);
    EXPECT_EQ(c->get_value(c, 7), 42.5);
    // The three fields given to the dataset come first; those from index 3 on are its coordinate
    // fields.
    for (int s = 3; s < out->nfields; ++s) {
      EXPECT_TRUE(out->fields[s]->flags & kFieldCoordinate);
      EXPECT_STREQ(out->fields[s]->name, src->fields[s]->name);
    }
    // The same function was stored in both precisions, so the two results may differ by float
    // rounding but not by more.
    for (int n = 0; n < a->count; ++n) ASSERT_NEAR(a->get_value(a, n), b->get_value(b, n), 1e-4) << mode;
  }
}

TEST_F(ResampleEngineTest, RefusalsLeaveTheWorkspaceAsItWas) {
  Workspace* ws = make_workspace();
  StructuredGrid* g = make_grid(6, 6, 6);
  Dataset* src = dataset_with("src", g, {index_field(g, kNumberFloat32, [](unsigned, unsigned, unsigned) { return 1.0; })});
  ResampleSettings& st = ResampleState();
  ASSERT_TRUE(SetResampleSource(st, src));
  // The dataset count is checked after each refusal, because a build that fails must not leave a
  // half-made dataset behind.
  EXPECT_EQ(BuildResampledDataset("src", st), kStatusNameExists);  // the model's own refusal
  EXPECT_EQ(ws->ndatasets, 1);
  {
    // The inner block ends the small budget before the later builds, which have to succeed.
    BudgetOverride budget("500");
    EXPECT_EQ(BuildResampledDataset("big", st), kStatusNoMemory);
    EXPECT_EQ(ws->ndatasets, 1);
  }
  // A dataset without a structured grid clears the source: no earlier grid is used.
  PointGrid* pg = nullptr;
  const float box[6] = {0, 1, 0, 1, 0, 1};
  ASSERT_EQ(VMcreate_point_grid(&pg, box, 3), kStatusSuccess);
  Dataset* pts = nullptr;
  ASSERT_EQ(VMcreate_dataset(&pts, "points", nullptr, kGridPoints, pg, 0, 0), kStatusSuccess);
  EXPECT_FALSE(SetResampleSource(st, pts));
  EXPECT_EQ(st.sourceGrid, nullptr);
  // Refused for want of a source grid; the same name succeeds below once the source is set again,
  // so the failed call has not taken it.
  EXPECT_EQ(BuildResampledDataset("later", st), kStatusBadArgument);
  EXPECT_EQ(ws->ndatasets, 2);
  EXPECT_TRUE(SetResampleSource(st, src));
  EXPECT_EQ(BuildResampledDataset("later", st), kStatusSuccess);
  EXPECT_EQ(ws->ndatasets, 3);
}

}  // namespace

// The plain float path (raw arrays, rows blended once and kept, the range
// taken as the values are written) gives exactly what the samplers give
// through the accessors, value for value, and the range the model's scan
// gives; up and down, one axis at a time and all together; with the wider
// registers and without.
TEST_F(ResampleEngineTest, ThePlainFloatPathEqualsTheSamplersExactly) {
  // Both fields hold the same numbers but are read in different ways, so one build runs both paths
  // on the same positions.
  Workspace* ws = make_workspace();
  StructuredGrid* g = make_grid(11, 9, 7);
  auto fn = [](unsigned i, unsigned j, unsigned k) { return std::sin(1.7 * i + 0.3 * j * j) * 100.0 + 7.0 * k; };
  Field* plain = index_field(g, kNumberFloat32, fn, "plain");
  Field* scaled = index_field(g, kNumberFloat32, fn, "scaled");
  scaled->flags |= kFieldMult;  // a multiplier of 1: read through the accessor, the same values
  scaled->multiplier = 1.0;
  VMbind_field_accessors(scaled);
  Dataset* src = dataset_with("src", g, {plain, scaled});
  ResampleSettings& st = ResampleState();
  // Each row serves both modes, as inserted nodes or as node counts. In mode 3 the last row equals
  // the source's own counts, so each new node falls on a source node.
  const int factors[][3] = {{23, 4, 2}, {5, 17, 13}, {2, 2, 2}, {11, 9, 7}};
  int made = 0;
  for (const bool wide : {true, false})
  for (int mode = 2; mode < 4; ++mode)
    for (const auto& f : factors) {
      SCOPED_TRACE(wide ? "wider registers where there are some" : "the plain registers");
      quandor::analysis::ops::testing::set_resample_wide_registers(wide);
      ASSERT_TRUE(SetResampleSource(st, src));
      SetResampleMode(st, mode);
      for (int a = 0; a < 3; ++a) st.factor[a] = f[a];
      UpdateResampleCounts(st);
      const std::string name = "exact" + std::to_string(made++);
      ASSERT_EQ(BuildResampledDataset(name.c_str(), st), kStatusSuccess);
      const Field* a = ws->current->fields[0];
      const Field* b = ws->current->fields[1];
      for (int n = 0; n < a->count; ++n)
        ASSERT_EQ(a->get_value(a, n), b->get_value(b, n)) << "mode " << mode << " node " << n;
      // The stored range was gathered while the values were written; the scan reads them afresh,
      // and the two must agree exactly.
      double low = 0, high = 0;
      VMfield_range(a, &low, &high);
      EXPECT_EQ(a->low, low);
      EXPECT_EQ(a->high, high);
    }
  // The switch is not part of the settings that the fixture resets, so it is turned on again here.
  quandor::analysis::ops::testing::set_resample_wide_registers(true);
}
