// Volumes from stacked surface grids against closed forms: planar surfaces,
// which bilinear sampling and block means reproduce exactly, give node
// positions that follow from the lattice rules alone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/gridding/layers/layers_test_util.h"

using namespace layertest;

namespace {

// The tests stack surface grids into a volume through build() and compare the node coordinates
// with values that follow from the plane formula and the sampling parameters. Horizontal positions
// are checked against expected row and column positions, and elevations against the plane at the
// position each node reports. Other tests cover void cells, levels defined relative to earlier
// ones, unit scaling, refused lists and the sampling functions called directly. Each list is freed
// after its build, while the datasets stay in the workspace.
class VolumeTest : public LayersTest {
 protected:
  // Builds and returns the current dataset, or null with the status.
  Dataset* build(GridLayerList* list, const LayerSamplingParams& params, int* status) {
    VMbuild_volume_from_grids(list, &params, status);
    // A refused build leaves an earlier dataset current, so asking for the current one would hand
    // back the wrong volume.
    if (*status != 28433) return nullptr;
    Dataset* ds = nullptr;
    VMget_current_dataset(&ds, nullptr);
    return ds;
  }
};

// The leading 0 turns resampling off and the rest then has no effect: a grid of 5 rows and 4
// columns keeps all 20 nodes and is not cut to 3 x 3.
constexpr LayerSamplingParams kOff{0, 2, 1, 1, 3, 3};

// Every node of level `level` lies on the plane (x, y from the node).
void expect_on_plane(const Dataset* ds, int level, const Plane& p) {
  // Since x and y come from the node itself, this shows only that z fits the position. A lattice
  // in the wrong place would pass, so tests that care about the lattice check x and y as well.
  auto* g = static_cast<const StructuredGrid*>(ds->grid);
  for (unsigned j = 0; j < g->dims[1]; ++j)
    for (unsigned c = 0; c < g->dims[0]; ++c) {
      const double x = coord(ds, 0, level, j, c), y = coord(ds, 1, level, j, c);
      EXPECT_NEAR(coord(ds, 2, level, j, c), p.at(x, y), 1e-3) << level << " " << j << " " << c;
    }
}

// The four layers use one kind each, and levels 2 and 3 build on earlier results: level 2 is level
// 0 plus 3, and level 3 is 500 + 7 = 507.
TEST_F(VolumeTest, ResampleOffGivesOneNodePerCellOnEveryKind) {
  Plane base;           // kind 0
  Plane thick{3, 0, 0};  // kind 2: thickness 3 on level 0
  GridLayerList* list = geometry_list(4);
  list->kinds[0] = 0;
  set_grid(list, 0, plane_grid(base, 5, 4));
  list->kinds[1] = 1;  // flat level at 500, lattice of the first grid
  list->layer_values[1] = 500;
  list->kinds[2] = 2;
  list->reference_levels[2] = 0;
  set_grid(list, 2, plane_grid(thick, 5, 4));
  list->kinds[3] = 3;  // 7 above level 1
  list->reference_levels[3] = 1;
  list->layer_values[3] = 7;
  int st = 0;
  Dataset* ds = build(list, kOff, &st);
  ASSERT_EQ(st, 28433);
  auto* g = static_cast<StructuredGrid*>(ds->grid);
  // The dimensions are ordered columns, rows, levels, the reverse of the rows-first arguments of
  // the grid helpers.
  EXPECT_EQ(g->dims[0], 4u);
  EXPECT_EQ(g->dims[1], 5u);
  EXPECT_EQ(g->dims[2], 4u);
  EXPECT_EQ(g->methods[2], kIndexIJK);
  for (unsigned c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(coord(ds, 0, 0, 0, c), kOriginX + c * kDx);
  for (unsigned j = 0; j < 5; ++j) EXPECT_FLOAT_EQ(coord(ds, 1, 0, j, 0), kOriginY - j * kDy);
  expect_on_plane(ds, 0, base);
  for (unsigned j = 0; j < 5; ++j)
    for (unsigned c = 0; c < 4; ++c) {
      const double z0 = coord(ds, 2, 0, j, c);
      EXPECT_FLOAT_EQ(coord(ds, 2, 1, j, c), 500);
      EXPECT_NEAR(coord(ds, 2, 2, j, c), z0 + 3, 1e-3);
      EXPECT_FLOAT_EQ(coord(ds, 2, 3, j, c), 507);
    }
  // The box: x and y of the lattice corners, z the range written.
  EXPECT_FLOAT_EQ(g->box[0], kOriginX);
  // Four columns span three intervals, so the box ends at 100 + 3 * 2 = 106. Five rows reach down
  // to 200 - 4 * 4 = 184, which is the low end of y.
  EXPECT_FLOAT_EQ(g->box[1], kOriginX + 3 * kDx);
  EXPECT_FLOAT_EQ(g->box[2], kOriginY - 4 * kDy);
  EXPECT_FLOAT_EQ(g->box[5], 507);
  EXPECT_EQ(ds->flags & kDatasetDerived, kDatasetDerived);
  EXPECT_EQ(ds->nfields, 9);
  VMfree_grid_layer_list(&list);
  // Freeing also clears the caller's pointer.
  EXPECT_EQ(list, nullptr);
}

// The grids are square and the same setting goes to both directions, so `rows` serves for the
// columns too.
struct ModeCase {
  int mode, given, value, grid_rows;
  std::vector<double> rows;  // expected source row positions of the output rows
};

TEST_F(VolumeTest, SamplingModesFollowTheLatticeRules) {
  // In mode 1 a block of 2 averages rows 0 and 1, then 2 and 3, giving 0.5 and 2.5; the fifth row
  // fills no block and is left out. In mode 2, output j of n lies at j * (NR - 1) / (n - 1), so 7
  // outputs from 5 rows are 4 / 6 of a row apart.
  const std::vector<ModeCase> cases = {
      {0, 1, 2, 5, {0, 2, 4}},
      {0, 1, 10, 5, {0, 4}},            // step cut to NR - 1
      {0, 0, 3, 5, {0, 1, 2, 3, 4}},    // no value: step 1
      {1, 1, 2, 5, {0.5, 2.5}},         // block means
      {1, 1, 10, 5, {0.5, 2.5}},        // block cut to NR / 2
      {2, 1, 0, 5, {0, 4}},             // counts 0-2 give 2
      {2, 1, 1, 5, {0, 4}},
      {2, 1, 2, 5, {0, 4}},
      {2, 1, 3, 5, {0, 2, 4}},
      {2, 1, 7, 5, {0, 4.0 / 6, 8.0 / 6, 2, 16.0 / 6, 20.0 / 6, 4}},  // first interval interpolated
      {2, 0, 9, 5, {0, 1, 2, 3, 4}},    // no value: NR outputs
  };
  const Plane p;
  for (const ModeCase& k : cases) {
    GridLayerList* list = geometry_list(1);
    list->kinds[0] = 0;
    set_grid(list, 0, plane_grid(p, k.grid_rows, k.grid_rows));
    const LayerSamplingParams params{1, k.mode, k.given, k.given, k.value, k.value};
    int st = 0;
    Dataset* ds = build(list, params, &st);
    ASSERT_EQ(st, 28433) << k.mode << " " << k.value;
    auto* g = static_cast<StructuredGrid*>(ds->grid);
    // This has to stop the test on a mismatch, because the loop below indexes the nodes by the
    // expected count.
    ASSERT_EQ(g->dims[1], k.rows.size()) << k.mode << " " << k.value;
    ASSERT_EQ(g->dims[0], k.rows.size());
    for (size_t j = 0; j < k.rows.size(); ++j) {
      EXPECT_NEAR(coord(ds, 1, 0, static_cast<int>(j), 0), kOriginY - k.rows[j] * kDy, 1e-3) << k.mode << " " << j;
      EXPECT_NEAR(coord(ds, 0, 0, 0, static_cast<int>(j)), kOriginX + k.rows[j] * kDx, 1e-3) << k.mode << " " << j;
    }
    // The mean of a linear surface over a block equals its value at the mean position, so block
    // means lie on the plane as well.
    expect_on_plane(ds, 0, p);
    VMfree_grid_layer_list(&list);
  }
}

TEST_F(VolumeTest, TwoLevelsInBothOrders) {
  for (int ascending : {0, 1}) {
    const Plane p;
    GridLayerList* list = geometry_list(2);
    list->two_levels = 1;
    list->ascending = ascending;
    list->kinds[0] = 0;
    set_grid(list, 0, plane_grid(p, 3, 3));
    list->kinds[1] = 1;
    list->layer_values[1] = 900;
    int st = 0;
    Dataset* ds = build(list, kOff, &st);
    ASSERT_EQ(st, 28433);
    auto* g = static_cast<StructuredGrid*>(ds->grid);
    // Each layer gives a pair of levels, so two layers make four.
    ASSERT_EQ(g->dims[2], 4u);
    // The second level of a pair lies 2 higher in z in both orders, though this list sets no such
    // distance. Ascending, it follows its surface in the level order (0 then 1); otherwise it
    // comes before it (1 then 0).
    const int primary0 = ascending ? 0 : 1, secondary0 = 1 - primary0;
    const int primary1 = ascending ? 2 : 3, secondary1 = ascending ? 3 : 2;
    expect_on_plane(ds, primary0, p);
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(coord(ds, 2, secondary0, j, c), coord(ds, 2, primary0, j, c) + 2, 1e-4);
        EXPECT_FLOAT_EQ(coord(ds, 2, primary1, j, c), 900);
        EXPECT_FLOAT_EQ(coord(ds, 2, secondary1, j, c), 902);
      }
    VMfree_grid_layer_list(&list);
  }
}

TEST_F(VolumeTest, VoidCellsTakeTheVoidLevelOrKeepTheReference) {
  const Plane p;
  GridLayerList* list = geometry_list(2);
  list->kinds[0] = 0;
  GridHeader* surface = plane_grid(p, 3, 3);
  int32_t gs = 0;
  // The marker is stored as it is, without the value factor of 100 that the helper applies to real
  // elevations.
  GRput_value(surface, 1, 1, -2147483648.0, &gs);  // the void marker
  set_grid(list, 0, surface);
  list->void_levels[0] = -50;
  list->kinds[1] = 2;
  list->reference_levels[1] = 0;
  GridHeader* thickness = flat_grid(4, 3, 3);
  GRput_value(thickness, 0, 2, -2147483648.0, &gs);
  set_grid(list, 1, thickness);
  int st = 0;
  Dataset* ds = build(list, kOff, &st);
  ASSERT_EQ(st, 28433);
  EXPECT_NEAR(coord(ds, 2, 0, 1, 1), -50, 1e-4);
  // The thickness is added to the substituted level, -50 + 4 = -46, so the void does not spread
  // upward.
  EXPECT_NEAR(coord(ds, 2, 1, 1, 1), -46, 1e-4);
  // A void thickness keeps the reference elevation.
  EXPECT_NEAR(coord(ds, 2, 1, 0, 2), coord(ds, 2, 0, 0, 2), 1e-4);
  // The substituted elevation counts in the z range of the box like any other.
  EXPECT_FLOAT_EQ(static_cast<StructuredGrid*>(ds->grid)->box[4], -50);
  VMfree_grid_layer_list(&list);
}

TEST_F(VolumeTest, LatticeFromTheFirstLaterGrid) {
  const Plane p;
  GridLayerList* list = geometry_list(2);
  // The first layer is a flat level without a grid, so the 4 x 6 lattice can only come from the
  // second.
  list->kinds[0] = 1;
  list->layer_values[0] = -10;
  list->kinds[1] = 0;
  set_grid(list, 1, plane_grid(p, 4, 6));
  int st = 0;
  Dataset* ds = build(list, kOff, &st);
  ASSERT_EQ(st, 28433);
  auto* g = static_cast<StructuredGrid*>(ds->grid);
  EXPECT_EQ(g->dims[0], 6u);
  EXPECT_EQ(g->dims[1], 4u);
  EXPECT_FLOAT_EQ(coord(ds, 2, 0, 3, 5), -10);
  expect_on_plane(ds, 1, p);
  VMfree_grid_layer_list(&list);
}

TEST_F(VolumeTest, ZScaleOfTheWorkingUnits) {
  // The fixture sets this to 1 and resets the units afterwards, so the change stays within this
  // test. Elevation 12.5 becomes 12.5 * 100 = 1250 in storage units.
  VMworking_units().z_storage_units = 100.0f;
  GridLayerList* list = geometry_list(1);
  list->kinds[0] = 0;
  set_grid(list, 0, flat_grid(12.5, 2, 2));
  int st = 0;
  Dataset* ds = build(list, kOff, &st);
  ASSERT_EQ(st, 28433);
  EXPECT_FLOAT_EQ(coord(ds, 2, 0, 1, 1), 1250);
  VMfree_grid_layer_list(&list);
}

struct RefusalCase {
  const char* what;
  int status;
};

TEST_F(VolumeTest, RefusalsMakeNoDataset) {
  const Plane p;
  const std::vector<RefusalCase> cases = {{"empty", 28046}, {"no grid", 28046}, {"kind 0 without grid", 28055},
                                          {"forward reference", 28137}, {"self reference", 28137},
                                          {"reference beyond the levels", 28137}};
  for (const RefusalCase& k : cases) {
    const std::string what = k.what;
    GridLayerList* list = geometry_list(what == "empty" ? 0 : 2);
    // A list where no layer has a grid gets the same status as an empty one. If some layer has a
    // grid but a layer of kind 0 lacks its own, the status is 28055.
    if (what == "no grid") {
      list->kinds[0] = 1;
      list->kinds[1] = 3;
    } else if (what == "kind 0 without grid") {
      list->kinds[0] = 1;
      set_grid(list, 0, plane_grid(p, 3, 3));
      list->kinds[1] = 0;
    } else if (what != "empty") {
      list->kinds[0] = 3;
      // Layer 0 refers to the layer after it, to itself, or to a level beyond the two in the list.
      // Layer 1 has a valid grid, so the reference is the only reason to refuse.
      list->reference_levels[0] = what == "forward reference" ? 1 : (what == "self reference" ? 0 : 9);
      list->kinds[1] = 0;
      set_grid(list, 1, plane_grid(p, 3, 3));
    }
    Workspace* ws = nullptr;
    VMget_workspace(&ws, nullptr);
    const int before = ws->ndatasets;
    int st = 0;
    VMbuild_volume_from_grids(list, &kOff, &st);
    EXPECT_EQ(st, k.status) << what;
    EXPECT_EQ(ws->ndatasets, before) << what;
    VMfree_grid_layer_list(&list);
  }
}

// With one row, the limits NR - 1 and NR / 2 are both 0, as is the interval to interpolate over.
// Each mode still has to give exactly one row.
TEST_F(VolumeTest, SingleRowLatticeInEveryMode) {
  const Plane p;
  for (int mode : {0, 1, 2}) {
    GridLayerList* list = geometry_list(1);
    list->kinds[0] = 0;
    set_grid(list, 0, plane_grid(p, 1, 4));
    const LayerSamplingParams params{1, mode, 0, 1, 0, 2};
    int st = 0;
    Dataset* ds = build(list, params, &st);
    ASSERT_EQ(st, 28433) << mode;
    EXPECT_EQ(static_cast<StructuredGrid*>(ds->grid)->dims[1], 1u);
    expect_on_plane(ds, 0, p);
    VMfree_grid_layer_list(&list);
  }
}

TEST_F(VolumeTest, WorkspaceIsMadeWhenThereIsNone) {
  VMset_workspace(nullptr, nullptr);
  GridLayerList* list = geometry_list(1);
  list->kinds[0] = 0;
  set_grid(list, 0, flat_grid(1, 2, 2));
  int st = 0;
  VMbuild_volume_from_grids(list, &kOff, &st);
  EXPECT_EQ(st, 28433);
  Workspace* ws = nullptr;
  ASSERT_EQ(VMget_workspace(&ws, nullptr), 28433);
  // A workspace made by the build takes its name from the list.
  EXPECT_STREQ(ws->name, list->name);
  VMfree_grid_layer_list(&list);
}

TEST_F(VolumeTest, SamplersOnTheGridEdge) {
  const Plane p;
  GridHeader* g = plane_grid(p, 3, 3);
  LayerSamplingState s;
  const LayerSamplingParams params{1, 2, 1, 1, 5, 5};
  // Five outputs over three rows make 4 steps across 2 intervals, so positions between rows are
  // counted in quarters.
  VMsetup_layer_sampling(&params, 3, 3, &s);
  double v = 0, x = 0, y = 0;
  int32_t st = 0;
  // Last row and column: no neighbour, the cell itself.
  VMsample_interpolated_value(s, g, 2, 2, 1, 1, &v, nullptr, &st);
  EXPECT_EQ(st, kGrSuccess);
  // The sampler returns the stored value, still multiplied by the factor 100. At (104, 192) the
  // plane gives 10 + 52 + 48 = 110, stored as 11000.
  EXPECT_NEAR(v / 100, p.at(kOriginX + 4, kOriginY - 8), 1e-9);
  // Base index 0 blends with index 1.
  VMsample_interpolated_position(s, g, 0, 0, 2, 1, &x, &y, &st);
  // The arguments 2 and 1 are quarters of a cell, 2 / 4 along the rows and 1 / 4 along the
  // columns, which gives x = 100.5 and y = 198.
  EXPECT_NEAR(x, kOriginX + 0.25 * kDx, 1e-12);
  EXPECT_NEAR(y, kOriginY - 0.5 * kDy, 1e-12);
  // Outside the grid.
  VMsample_cell_value(s, g, 3, 0, 0, 0, &v, nullptr, &st);
  // Rows run from 0 to 2, so row 3 is the first one outside, and it is reported through the
  // status.
  EXPECT_EQ(st, kGrOutOfRange);
  GRfree(g, nullptr);
}

}  // namespace
