// Attribute fields sampled onto a layered volume and zones of a structured
// dataset between surfaces, against values that follow from the rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/field.h"
#include "tests/gridding/layers/layers_test_util.h"

namespace layers_attribute_zones_test {

using namespace layertest;

namespace {

// The tests load a list of layers, hand it to a builder and compare the resulting field, node by
// node, with values worked out by hand. An attribute list goes onto the current dataset, so a
// volume has to be built first, with sampling that yields the same lattice. A zone list goes onto
// a dataset passed as an argument. In both cases the new field is found at index 0, and 28433 is
// the status of success.
constexpr LayerSamplingParams kOff{0, 2, 1, 1, 3, 3};

// The attribute builder takes no dataset argument. It works on the volume that volume() leaves
// current, so volume() has to run before it.
class AttributeTest : public LayersTest {
 protected:
  // A two-level volume of 3 x 4 nodes on flat levels 10 and 20.
  Dataset* volume() {
    GridLayerList* list = geometry_list(2);
    list->kinds[0] = 0;
    set_grid(list, 0, flat_grid(10, 3, 4));
    list->kinds[1] = 0;
    set_grid(list, 1, flat_grid(20, 3, 4));
    int st = 0;
    VMbuild_volume_from_grids(list, &kOff, &st);
    EXPECT_EQ(st, 28433);
    // The list goes before any attribute is built, so the tests also show that the volume stands
    // without its source grids.
    VMfree_grid_layer_list(&list);
    Dataset* ds = nullptr;
    VMget_current_dataset(&ds, nullptr);
    return ds;
  }
  GridLayerList* attribute_list(int count) {
    GridLayerList* list = nullptr;
    EXPECT_EQ(VMnew_grid_layer_list(kAttributeList, count, &list), 28433);
    std::snprintf(list->name, sizeof list->name, "poro");
    std::snprintf(list->units, sizeof list->units, "%%");
    // None of the expected sampled values is -1, so a node holding it can only have been filled.
    list->fill_value = -1;
    return list;
  }
};

// Two layers meet the two levels of the volume, 12 nodes each. Level 0 takes the sampled plane,
// with the fill value at the one void cell.
TEST_F(AttributeTest, MatchingListFillsEveryNodeOnce) {
  Dataset* ds = volume();
  // The volume build has already added fields of its own, so the count is compared with this one
  // and not with zero.
  const int before = ds->nfields;
  GridLayerList* list = attribute_list(2);
  const Plane p;
  list->kinds[0] = 0;
  GridHeader* g = plane_grid(p, 3, 4);
  int32_t gs = 0;
  GRput_value(g, 2, 3, -2147483648.0, &gs);  // void: fill value, unscaled
  set_grid(list, 0, g);
  list->kinds[1] = 3;  // 5 above level 0
  // Kind 3 starts from the elevation of the reference level in the volume, not from the attribute
  // just sampled there. Level 0 lies at 10, so 10 + 5 = 15 is expected at each node of level 1,
  // while the attribute on level 0 starts at 110.
  list->reference_levels[1] = 0;
  list->layer_values[1] = 5;
  int st = 0;
  VMbuild_attribute_field(list, &kOff, &st);
  ASSERT_EQ(st, 28433);
  ASSERT_EQ(ds->nfields, before + 1);
  Field* f = ds->fields[0];
  EXPECT_EQ(ds->current_field, f);
  EXPECT_STREQ(f->name, "poro");
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < 4; ++c) {
      // Columns run fastest, then rows, then levels: row 2, column 3 is node 3 + 4 * 2 = 11, and
      // the node above it is 11 + 12 = 23.
      const size_t n0 = static_cast<size_t>(c + 4 * j);
      const double expected = (j == 2 && c == 3) ? -1 : p.at(kOriginX + c * kDx, kOriginY - j * kDy);
      EXPECT_NEAR(f->get_value(f, n0), expected, 1e-4);
      EXPECT_NEAR(f->get_value(f, n0 + 12), 15, 1e-5);
    }
  double low = 0, high = 0;
  // The range stored in the field has to agree with one computed afresh, fill value and all.
  VMfield_range(f, &low, &high);
  EXPECT_EQ(f->low, low);
  EXPECT_EQ(f->high, high);
  VMfree_grid_layer_list(&list);
}

TEST_F(AttributeTest, ThicknessGridOnAnEarlierLevel) {
  Dataset* ds = volume();
  GridLayerList* list = attribute_list(2);
  list->kinds[0] = 1;
  list->layer_values[0] = 7;
  list->kinds[1] = 2;
  // A reference has to name an earlier level. Layer 1 naming itself is refused with 28137 and adds
  // no field, and the same list works once the reference is 0.
  list->reference_levels[1] = 1;  // not earlier than itself
  set_grid(list, 1, flat_grid(0.5, 3, 4));
  int st = 0;
  const int before = ds->nfields;
  VMbuild_attribute_field(list, &kOff, &st);
  EXPECT_EQ(st, 28137);
  EXPECT_EQ(ds->nfields, before);
  list->reference_levels[1] = 0;
  VMbuild_attribute_field(list, &kOff, &st);
  ASSERT_EQ(st, 28433);
  Field* f = ds->fields[0];
  EXPECT_FLOAT_EQ(f->get_value(f, 0), 7);
  // The thickness is added to the elevation of level 0, giving 10 + 0.5 = 10.5. Adding it to the
  // attribute value 7 of that level would give 7.5.
  EXPECT_FLOAT_EQ(f->get_value(f, 12), 10.5);
  VMfree_grid_layer_list(&list);
}

TEST_F(AttributeTest, RefusalsAddNoField) {
  struct Case {
    const char* what;
    int status;
  };
  const std::vector<Case> cases = {{"too many values", 28034}, {"no grid", 28055}, {"kind 0 without grid", 28055}};
  for (const Case& k : cases) {
    Dataset* ds = volume();
    const std::string what = k.what;
    // The volume has two levels, so a list of three layers is one too many.
    GridLayerList* list = attribute_list(what == "too many values" ? 3 : 2);
    if (what == "too many values") {
      for (int i = 0; i < 3; ++i) list->kinds[i] = 1;
      // Layer 0 gets a grid here although its kind is 1, so that the layer count is the only thing
      // left to refuse.
      set_grid(list, 0, flat_grid(1, 3, 4));
    } else if (what == "no grid") {
      list->kinds[0] = 1;
      list->kinds[1] = 1;
    } else {
      list->kinds[0] = 1;
      // With a grid on layer 0 the list as a whole has one, and the refusal comes from layer 1,
      // whose kind 0 needs a grid of its own.
      set_grid(list, 0, flat_grid(1, 3, 4));
      list->kinds[1] = 0;
    }
    const int before = ds->nfields;
    int st = 0;
    VMbuild_attribute_field(list, &kOff, &st);
    EXPECT_EQ(st, k.status) << what;
    EXPECT_EQ(ds->nfields, before) << what;
    VMfree_grid_layer_list(&list);
  }
}

TEST_F(AttributeTest, ResampledAttributesFollowTheNodesOfTheSameLattice) {
  // Geometry and attribute from planar grids with the same sampling: every
  // node's value is the attribute plane at the node's x and y.
  const Plane geometry, attribute{-3, 0.125, 0.75};
  // The three sets cover interpolation to a given count, block means and steps, each with
  // resampling on. The same params go to both builds, because the attribute nodes have to fall on
  // the geometry nodes.
  for (const LayerSamplingParams& params :
       {LayerSamplingParams{1, 2, 1, 1, 7, 6}, LayerSamplingParams{1, 1, 1, 1, 2, 2},
        LayerSamplingParams{1, 0, 1, 1, 2, 3}}) {
    GridLayerList* volume = geometry_list(1);
    volume->kinds[0] = 0;
    set_grid(volume, 0, plane_grid(geometry, 5, 7));
    int st = 0;
    VMbuild_volume_from_grids(volume, &params, &st);
    ASSERT_EQ(st, 28433);
    VMfree_grid_layer_list(&volume);
    Dataset* ds = nullptr;
    VMget_current_dataset(&ds, nullptr);
    GridLayerList* list = attribute_list(1);
    list->kinds[0] = 0;
    set_grid(list, 0, plane_grid(attribute, 5, 7));
    VMbuild_attribute_field(list, &params, &st);
    ASSERT_EQ(st, 28433) << params.mode;
    const Field* f = ds->fields[0];
    auto* g = static_cast<StructuredGrid*>(ds->grid);
    for (unsigned j = 0; j < g->dims[1]; ++j)
      for (unsigned c = 0; c < g->dims[0]; ++c) {
        // The position is read back from the volume, so the check holds for any lattice the
        // sampling makes. A linear attribute has an exact value at each such point.
        const double x = coord(ds, 0, 0, j, c), y = coord(ds, 1, 0, j, c);
        EXPECT_NEAR(f->get_value(f, c + g->dims[0] * j), attribute.at(x, y), 1e-3) << params.mode << " " << j;
      }
    VMfree_grid_layer_list(&list);
  }
}

TEST_F(AttributeTest, TwoLevelGeometryGetsValuesOnItsFirstHalf) {
  GridLayerList* volume = geometry_list(1);
  // One layer with this flag makes two levels of 2 x 2 nodes, 8 in all, while the attribute list
  // still has one layer.
  volume->two_levels = 1;
  volume->kinds[0] = 0;
  set_grid(volume, 0, flat_grid(10, 2, 2));
  int st = 0;
  VMbuild_volume_from_grids(volume, &kOff, &st);
  ASSERT_EQ(st, 28433);
  VMfree_grid_layer_list(&volume);
  Dataset* ds = nullptr;
  VMget_current_dataset(&ds, nullptr);
  GridLayerList* list = attribute_list(1);
  list->kinds[0] = 0;
  set_grid(list, 0, flat_grid(4, 2, 2));
  VMbuild_attribute_field(list, &kOff, &st);
  ASSERT_EQ(st, 28433);
  const Field* f = ds->fields[0];
  // Nodes 4 to 7 belong to the second level, for which the list has no layer. They read 0 and not
  // the fill value -1.
  for (size_t n = 0; n < 8; ++n) EXPECT_FLOAT_EQ(f->get_value(f, n), n < 4 ? 4 : 0) << n;
  VMfree_grid_layer_list(&list);
}

// ---- zones ----------------------------------------------------------------------

class ZoneTest : public LayersTest {
 protected:
  // A structured dataset of 3 x 3 columns over the surfaces' cells (x 100,
  // 102, 104; y 200, 196, 192) with nodes at z = 0, 5, 10, 15, 20.
  Dataset* target(float x_shift = 0) {
    const float box[6] = {static_cast<float>(kOriginX + x_shift), static_cast<float>(kOriginX + 4 + x_shift),
                          static_cast<float>(kOriginY - 8), static_cast<float>(kOriginY), 0, 20};
    const unsigned dims[3] = {3, 3, 5};
    const int methods[3] = {0, 0, 0};
    // Five nodes over z from 0 to 20 lie 20 / 4 = 5 apart.
    StructuredGrid* g = nullptr;
    VMcreate_grid(&g, box, dims, methods);
    // DELTA y runs upward; turn it round to match the grid rows.
    for (int j = 0; j < 3; ++j) g->coords[1][j] = static_cast<float>(kOriginY - 4 * j);
    Dataset* ds = nullptr;
    EXPECT_EQ(VMcreate_dataset(&ds, "target", nullptr, kGridStructured, g, 0, 0), 28433);
    return ds;
  }
  // For n surfaces there are n + 1 zone numbers, so `numbers` has to be one longer than
  // `elevations`. A list made for no surface still takes one number.
  GridLayerList* zones(const std::vector<double>& elevations, const std::vector<double>& numbers, int ascending) {
    GridLayerList* list = nullptr;
    EXPECT_EQ(VMnew_grid_layer_list(kZoneList, static_cast<int>(elevations.size()), &list), 28433);
    std::snprintf(list->name, sizeof list->name, "zone");
    list->ascending = ascending;
    // No zone number in these tests is negative, so -9 marks a node that fell in no zone.
    list->fill_value = -9;
    for (size_t s = 0; s < elevations.size(); ++s) set_grid(list, static_cast<int>(s), flat_grid(elevations[s], 3, 3));
    for (size_t z = 0; z < numbers.size(); ++z) list->layer_values[z] = numbers[z];
    return list;
  }
  std::vector<double> column(const Field* f, int i, int j) {
    std::vector<double> out;
    // Reads one column from the bottom up. A level has 9 nodes, so i = 1, j = 1, k = 4 is node 1 +
    // 3 * (1 + 12) = 40.
    for (int k = 0; k < 5; ++k) out.push_back(f->get_value(f, static_cast<size_t>(i + 3 * (j + 3 * k))));
    return out;
  }
};

TEST_F(ZoneTest, OneSurfaceTopDown) {
  Dataset* ds = target();
  GridLayerList* list = zones({10}, {0, 1}, 0);
  int st = 0;
  VMbuild_zone_field(ds, list, &st);
  ASSERT_EQ(st, 28433);
  ASSERT_EQ(ds->nfields, 1);
  Field* f = ds->fields[0];
  // Zone numbers are labels, and the field carries the symbol flag to say so.
  EXPECT_TRUE(f->flags & kFieldSymbol);
  // Levels 0, 5 below the surface; 10 on it; 15, 20 above.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(column(f, i, j), (std::vector<double>{1, 1, 1, 0, 0}));
  VMfree_grid_layer_list(&list);
}

TEST_F(ZoneTest, TwoSurfacesInBothOrders) {
  // Top down: 17 then 7; zones 0 above, 1 between, 2 below.
  Dataset* ds = target();
  GridLayerList* list = zones({17, 7}, {0, 1, 2}, 0);
  int st = 0;
  VMbuild_zone_field(ds, list, &st);
  ASSERT_EQ(st, 28433);
  // Nodes at 0 and 5 lie below 7, those at 10 and 15 between the surfaces, and the one at 20 above
  // 17.
  EXPECT_EQ(column(ds->fields[0], 1, 1), (std::vector<double>{2, 2, 1, 1, 0}));
  VMfree_grid_layer_list(&list);
  // Bottom up with the flag set: 7 then 17; zone 0 below, 2 above.
  list = zones({7, 17}, {0, 1, 2}, 1);
  // This adds another field to the same dataset. Index 0 then holds the newest one, so the checks
  // read the right field each time.
  VMbuild_zone_field(ds, list, &st);
  ASSERT_EQ(st, 28433);
  EXPECT_EQ(column(ds->fields[0], 1, 1), (std::vector<double>{0, 0, 1, 1, 2}));
  VMfree_grid_layer_list(&list);
  // Reverse order with the flag unchanged: the inner zone still resolves,
  // nodes beyond the outermost surfaces get the fill value.
  list = zones({7, 17}, {0, 1, 2}, 0);
  VMbuild_zone_field(ds, list, &st);
  ASSERT_EQ(st, 28433);
  // Top down, the surface under the highest zone has to be the first of the list and the one over
  // the lowest zone the last. Here 17 is last and 7 is first, so neither end matches.
  EXPECT_EQ(column(ds->fields[0], 1, 1), (std::vector<double>{-9, -9, 1, 1, -9}));
  VMfree_grid_layer_list(&list);
}

TEST_F(ZoneTest, OutsideColumnsAndEqualElevations) {
  // Shifted by 2 cells: only the first column of nodes lies over the
  // surfaces.
  Dataset* ds = target(4);
  GridLayerList* list = zones({10, 10}, {5, 1, 3}, 0);
  int st = 0;
  VMbuild_zone_field(ds, list, &st);
  ASSERT_EQ(st, 28433);
  Field* f = ds->fields[0];
  // On both surfaces the later one is below and above: its diagonal zone;
  // above both, the later one is below and nothing above: no transition.
  EXPECT_EQ(column(f, 0, 0), (std::vector<double>{3, 3, 3, -9, -9}));
  // These columns lie at x = 106 and beyond, past the last surface node at 104, so no surface is
  // found and all five nodes keep the fill value.
  EXPECT_EQ(column(f, 1, 0), std::vector<double>(5, -9));
  EXPECT_EQ(column(f, 2, 2), std::vector<double>(5, -9));
  VMfree_grid_layer_list(&list);
}

TEST_F(ZoneTest, RangeOfEveryZoneWritten) {
  Dataset* ds = target();
  // The numbers are out of order on purpose: the smallest belongs to the middle zone, so the range
  // cannot be read off the first and last.
  GridLayerList* list = zones({17, 7}, {5, 1, 3}, 0);
  int st = 0;
  VMbuild_zone_field(ds, list, &st);
  ASSERT_EQ(st, 28433);
  Field* f = ds->fields[0];
  EXPECT_EQ(column(f, 1, 1), (std::vector<double>{3, 3, 1, 1, 5}));
  // Each column meets both surfaces, so -9 is not written and does not lower the range.
  EXPECT_EQ(f->low, 1);
  EXPECT_EQ(f->high, 5);
  VMfree_grid_layer_list(&list);
}

TEST_F(ZoneTest, NoSurfaceGivesTheFillValue) {
  Dataset* ds = target();
  // The single zone number 4 goes unused. Without a surface there is nothing to be above or below,
  // yet the build succeeds.
  GridLayerList* list = zones({}, {4}, 0);
  int st = 0;
  VMbuild_zone_field(ds, list, &st);
  ASSERT_EQ(st, 28433);
  EXPECT_EQ(column(ds->fields[0], 2, 2), std::vector<double>(5, -9));
  VMfree_grid_layer_list(&list);
}

TEST_F(ZoneTest, EachSurfaceThroughItsOwnGeometry) {
  Dataset* ds = target();
  GridLayerList* list = zones({17, 7}, {0, 1, 2}, 0);
  // The second surface covers only the last column and has another origin.
  GRfree(list->grids[1], nullptr);
  // The replacement holds 70 with a value factor of 10, which is elevation 7 again. Origin, size
  // and factor all differ from the first surface, so reusing that surface's geometry would give
  // wrong zones.
  GridCreateParams params{};
  params.data_type = 4;
  params.rows = 3;
  params.columns = 1;
  params.value_factor = 10;
  params.column_spacing = kDx;
  params.row_spacing = kDy;
  params.origin_x = kOriginX + 4;
  params.origin_y = kOriginY;
  params.axis_angle = 90;
  GridHeader* g = GRcreate(&params, nullptr);
  GRset_units(g, 10, "m", nullptr);
  int32_t gs = 0;
  GRset_transform(g, &gs);
  for (int r = 0; r < 3; ++r) GRput_value(g, r, 0, 70, &gs);
  GRminmax(g, &gs);
  list->grids[1] = g;
  // The matrices belong to the grid in this slot, so they have to be set again after the grid is
  // exchanged.
  ASSERT_EQ(VMset_layer_transforms(list, 1), 28433);
  int st = 0;
  VMbuild_zone_field(ds, list, &st);
  ASSERT_EQ(st, 28433);
  // Column 2 lies at x = 104, where both surfaces exist, and gives the same zones as two full
  // surfaces.
  EXPECT_EQ(column(ds->fields[0], 2, 1), (std::vector<double>{2, 2, 1, 1, 0}));
  // Where only the upper surface is present, nothing lies below it.
  EXPECT_EQ(column(ds->fields[0], 0, 1), (std::vector<double>{-9, -9, -9, -9, 0}));
  VMfree_grid_layer_list(&list);
}

}  // namespace

}  // namespace layers_attribute_zones_test
