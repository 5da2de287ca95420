// Sub-volume extraction against a naive index oracle: every node of the
// block compared with the source node it came from, on grids of unequal
// counts (a k/i swap cannot pass), and the refusals that leave the
// workspace as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/ops/extract.h"
#include "tests/analysis/ops/ops_fixture.h"

namespace {

using namespace ops_test;

// Extracts index blocks from small source datasets and compares the result with the source node by
// node. Each test makes a workspace first, builds a grid and its fields, wraps them in a dataset
// and calls ExtractSubVolume, which on success makes the new dataset the workspace's current one;
// the tests pick it up from there. The two coordinate functions supply bent and straight grids,
// and expect_block recomputes each source index independently of the code under test. Refused
// calls are judged by the workspace: its dataset count and current dataset must stay as they were.
class ExtractSubVolumeTest : public ModelTest {
 protected:
  // The indices carry unequal weights, so swapping two of them changes a coordinate. Node (1, 2,
  // 3) lies at x = 3 + 0.2 + 0.01 = 3.21, y = 20.9 and z = 102.
  static float curvy(int a, unsigned i, unsigned j, unsigned k) {
    return float(a == 0 ? k + 0.1 * j + 0.01 * i : a == 1 ? 10 * j + 0.3 * k : 100 * i + 0.7 * j + 0.2 * k);
  }
  static float straight(int a, unsigned i, unsigned j, unsigned k) {
    return float(a == 0 ? 1.5 * k * k : a == 1 ? 3.0 * j + 7 : -2.0 * i);
  }

  // Every node of the extracted dataset equals its source node.
  static void expect_block(const Dataset* src, const Dataset* out, const SubVolumeRequest& r) {
    const auto* g = static_cast<const StructuredGrid*>(src->grid);
    const auto* ng = static_cast<const StructuredGrid*>(out->grid);
    // Bounds are inclusive, so 1 to 3 makes three nodes. These are fatal checks because the loops
    // below index the source by the block's counts.
    ASSERT_EQ(ng->dims[0], unsigned(r.last1 - r.first1 + 1));
    ASSERT_EQ(ng->dims[1], unsigned(r.last2 - r.first2 + 1));
    ASSERT_EQ(ng->dims[2], unsigned(r.last3 - r.first3 + 1));
    for (int a = 0; a < 3; ++a) EXPECT_EQ(ng->methods[a], g->methods[a]);
    const Field* sf = src->fields[0];
    const Field* nf = out->fields[0];
    ASSERT_EQ(nf->number_type, kNumberFloat32);
    std::size_t n = 0;
    for (unsigned i = 0; i < ng->dims[2]; ++i)
      for (unsigned j = 0; j < ng->dims[1]; ++j)
        for (unsigned k = 0; k < ng->dims[0]; ++k, ++n) {
          const unsigned si = i + r.first3, sj = j + r.first2, sk = k + r.first1;
          // Compared exactly, with no tolerance: coordinates have to be copied, not interpolated
          // or recomputed.
          for (int a = 0; a < 3; ++a)
            ASSERT_EQ(VMgrid_coordinate(ng, a, i, j, k), VMgrid_coordinate(g, a, si, sj, sk))
                << "axis " << a << " node " << i << "," << j << "," << k;
          // Built from the source's counts, while n runs through the block's own storage. With a 5
          // x 4 x 3 source and first indices 1, 0, 1, block element 0 comes from 1 + 5 * (0 + 4 *
          // 1) = 21.
          const std::size_t sn = sk + g->dims[0] * (sj + std::size_t(g->dims[1]) * si);
          ASSERT_EQ(nf->get_value(nf, n), float(sf->get_value(sf, sn)));
        }
  }
};

TEST_F(ExtractSubVolumeTest, BlocksMatchTheIndexOracleOnRectilinearAndCurvilinearGrids) {
  make_workspace();
  const int rect[3] = {kIndexK, kIndexJ, kIndexI};
  const int curv[3] = {kIndexIJK, kIndexIJK, kIndexIJK};
  struct Case {
    const int* methods;
    float (*fn)(int, unsigned, unsigned, unsigned);
    SubVolumeRequest r;
  } cases[] = {
      {rect, straight, {"r1", "d", 1, 3, 0, 2, 1, 2}},
      {curv, curvy, {"c1", "d", 1, 3, 0, 2, 1, 2}},
      {curv, curvy, {"c2", "d", 0, 4, 0, 3, 0, 2}},  // the whole grid
      {curv, curvy, {"c3", "d", 2, 2, 1, 1, 0, 2}},  // single-node axes
      {rect, straight, {"r2", "d", 4, 4, 3, 3, 2, 2}},
  };
  int n = 0;
  for (const Case& c : cases) {
    StructuredGrid* g = method_grid(5, 4, 3, c.methods, c.fn);
    Field* f = index_field(g, kNumberFloat32, [](unsigned i, unsigned j, unsigned k) { return 100.0 * i + 10 * j + k; });
    // The counter gives each source its own name, because all cases share one workspace and a name
    // already taken there is refused.
    Dataset* src = dataset_with(("src" + std::to_string(n++)).c_str(), g, {f});
    int status = 0;
    ASSERT_EQ(ExtractSubVolume(src, c.r, &status), kStatusSuccess);
    EXPECT_EQ(status, kStatusSuccess);
    Dataset* out = nullptr;
    int code = 0;
    VMget_current_dataset(&out, &code);
    ASSERT_NE(out, src);
    EXPECT_STREQ(out->name, c.r.name);
    EXPECT_TRUE(out->flags & kDatasetDerived);
    EXPECT_STREQ(out->volume_file, "");
    // The one value field and the nine coordinate fields.
    EXPECT_EQ(out->nfields, 10);
    EXPECT_EQ(out->current_field, out->fields[0]);
    EXPECT_STREQ(out->fields[0]->name, "value");
    EXPECT_TRUE(out->fields[1]->flags & kFieldCoordinate);
    expect_block(src, out, c.r);
    const auto* ng = static_cast<const StructuredGrid*>(out->grid);
    float box[6];
    // The stored box must be that of the block, not one inherited from the source: for r1, x
    // covers k = 1 to 3 and so runs from 1.5 to 13.5.
    VMgrid_coordinate_box(box, ng);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(ng->box[b], box[b]);
  }
}

// Covers three conversions to float: plain integers, integers with a multiplier and a void
// sentinel, and floats whose sentinel is not exactly representable as a float. The block is 3 x 2
// x 2, so element 5 is node (0, 1, 2) and element 6 is node (1, 0, 0).
TEST_F(ExtractSubVolumeTest, IntegerAndScaledFieldsArriveAsFloatsAndVoidsStayVoid) {
  make_workspace();
  const int curv[3] = {kIndexIJK, kIndexIJK, kIndexIJK};
  StructuredGrid* g = method_grid(5, 4, 3, curv, curvy);
  Field* plain = index_field(g, kNumberInt16, [](unsigned i, unsigned j, unsigned k) { return -300.0 * i + 7 * j + k; },
                             "int16");
  Field* scaled = index_field(g, kNumberInt16, [](unsigned, unsigned, unsigned) { return 0.0; }, "scaled");
  // Raw values 3 i + k, multiplier 0.5; node (0, 0, 0) holds the void sentinel.
  scaled->flags |= kFieldMult | kFieldVoid;
  scaled->multiplier = 0.5;
  scaled->void_value = -999;
  VMbind_field_accessors(scaled);
  auto* raw = static_cast<std::int16_t*>(scaled->values);
  // A plane of constant i has 5 * 4 = 20 nodes, so n / 20 is i and n % 5 is k. Writing the array
  // directly keeps the multiplier out of the stored integers.
  for (int n = 0; n < g->node_count; ++n) raw[n] = std::int16_t(3 * (n / 20) + n % 5);
  raw[0] = -999;
  Field* voided = index_field(g, kNumberFloat32, [](unsigned i, unsigned, unsigned) { return i == 1 ? -1e30 : 4.0; },
                              "voided", kFieldVoid);
  voided->void_value = -1e30;
  Dataset* src = dataset_with("src", g, {plain, scaled, voided});
  const SubVolumeRequest r{"out", nullptr, 0, 2, 0, 1, 0, 1};
  ASSERT_EQ(ExtractSubVolume(src, r), kStatusSuccess);
  Dataset* out = nullptr;
  int code = 0;
  VMget_current_dataset(&out, &code);
  const Field* p = out->fields[0];
  const Field* s = out->fields[1];
  const Field* v = out->fields[2];
  EXPECT_EQ(p->number_type, kNumberFloat32);
  EXPECT_FALSE(p->flags & kFieldVoid);
  EXPECT_EQ(p->get_value(p, 1), 1.0);
  EXPECT_EQ(p->get_value(p, 5), 7.0 + 2);  // node (0, 1, 2)
  // The multiplier is already applied to the copied values; a flag left set would scale them
  // twice.
  EXPECT_FALSE(s->flags & kFieldMult);
  EXPECT_TRUE(s->flags & kFieldVoid);
  EXPECT_EQ(s->void_value, -999.0);
  EXPECT_EQ(s->get_value(s, 0), -999.0);  // the sentinel, not -499.5
  EXPECT_EQ(s->get_value(s, 2), 1.0);     // raw 2 times 0.5
  EXPECT_EQ(s->get_value(s, 6 + 1), 1.5 + 0.5);  // node (1, 0, 1): raw 3 + 1
  EXPECT_TRUE(v->flags & kFieldVoid);
  // The sentinel has to be rounded just as the stored values are. The double -1e30 differs from
  // its nearest float, so keeping it would stop void nodes from comparing equal to it.
  EXPECT_EQ(v->void_value, float(-1e30));
  EXPECT_EQ(v->get_value(v, 6), float(-1e30));
  EXPECT_EQ(v->get_value(v, 0), 4.0);
}

// A constant field stores one value per component, not one per node, so extraction has to expand
// it. It is placed before the ramp to show that the fields keep their order too.
TEST_F(ExtractSubVolumeTest, ConstantFieldsArriveWithTheirValueAtEveryNode) {
  make_workspace();
  StructuredGrid* g = make_grid(5, 4, 3);
  Field* ramp = index_field(g, kNumberFloat32, [](unsigned i, unsigned j, unsigned k) { return 100.0 * i + 10 * j + k; });
  // A constant of two components, (7.5, -2).
  Field* constant = nullptr;
  ASSERT_EQ(VMcreate_field(&constant, g, kFieldConstant, kNumberFloat64, 2, g->node_count), kStatusSuccess);
  VMset_field_name(constant, "flat");
  static_cast<double*>(constant->values)[0] = 7.5;  // a constant's accessor writes nothing
  static_cast<double*>(constant->values)[1] = -2.0;
  ASSERT_EQ(constant->get_value(constant, 1), -2.0);
  Dataset* src = dataset_with("src", g, {constant, ramp});
  ASSERT_EQ(ExtractSubVolume(src, {"out", nullptr, 1, 3, 0, 1, 1, 2}), kStatusSuccess);
  Dataset* out = nullptr;
  int code = 0;
  VMget_current_dataset(&out, &code);
  ASSERT_EQ(out->nfields, 2 + 9);
  const Field* c = out->fields[0];
  EXPECT_STREQ(c->name, "flat");
  EXPECT_EQ(c->order, 2);
  // Two components on each of 3 * 2 * 2 nodes make 24 elements, interleaved by node: element 2n is
  // the first component of node n and 2n + 1 the second.
  ASSERT_EQ(VMfield_element_count(c), 2u * 3 * 2 * 2);
  for (std::size_t n = 0; n < 12; ++n) {
    EXPECT_EQ(c->get_value(c, 2 * n), 7.5) << n;
    EXPECT_EQ(c->get_value(c, 2 * n + 1), -2.0) << n;
  }
  EXPECT_STREQ(out->fields[1]->name, "value");
  EXPECT_EQ(out->fields[1]->get_value(out->fields[1], 0), 100.0 + 1);  // node (1, 0, 1)
  EXPECT_TRUE(out->fields[2]->flags & kFieldCoordinate);
}

// With no other field to choose, the first coordinate field has to become the current one.
TEST_F(ExtractSubVolumeTest, ASourceWithOnlyCoordinateFieldsGivesOnlyCoordinateFields) {
  make_workspace();
  StructuredGrid* g = make_grid(5, 4, 3);
  Dataset* src = dataset_with("coords", g, {});
  ASSERT_EQ(ExtractSubVolume(src, {"out", nullptr, 1, 2, 1, 2, 1, 2}), kStatusSuccess);
  Dataset* out = nullptr;
  int code = 0;
  VMget_current_dataset(&out, &code);
  ASSERT_EQ(out->nfields, 9);
  for (int s = 0; s < 9; ++s) EXPECT_TRUE(out->fields[s]->flags & kFieldCoordinate);
  EXPECT_EQ(out->current_field, out->fields[0]);
  EXPECT_STREQ(out->fields[0]->name, "X field");
}

// Each request breaks one rule only. Since last indices are inclusive, 5 on an axis of 5 nodes is
// already one too far, and the request with the taken name has valid bounds, so nothing but the
// name can refuse it.
TEST_F(ExtractSubVolumeTest, RefusedRequestsMakeNothing) {
  Workspace* ws = make_workspace();
  StructuredGrid* g = make_grid(5, 4, 3);
  Field* f = index_field(g, kNumberFloat32, [](unsigned, unsigned, unsigned) { return 1.0; });
  Dataset* src = dataset_with("src", g, {f});
  struct Case {
    SubVolumeRequest r;
    int expected;
  } cases[] = {
      {{"a", nullptr, 2, 1, 0, 1, 0, 1}, kStatusBadArgument},   // inverted
      {{"a", nullptr, 0, 5, 0, 1, 0, 1}, kStatusBadArgument},   // past dims[0]
      {{"a", nullptr, 0, 1, 0, 4, 0, 1}, kStatusBadArgument},   // past dims[1]
      {{"a", nullptr, 0, 1, 0, 1, 0, 3}, kStatusBadArgument},   // past dims[2]
      {{"a", nullptr, -1, 1, 0, 1, 0, 1}, kStatusBadArgument},  // negative
      {{"src", nullptr, 0, 1, 0, 1, 0, 1}, kStatusNameExists},  // the name is taken
  };
  for (const Case& c : cases) {
    int status = 0;
    EXPECT_EQ(ExtractSubVolume(src, c.r, &status), c.expected);
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(ws->ndatasets, 1);
    EXPECT_EQ(ws->current, src);
  }
  EXPECT_EQ(ExtractSubVolume(nullptr, {"a", nullptr, 0, 1, 0, 1, 0, 1}), kStatusBadArgument);
}

// The source is built before the budget is lowered, so only the extraction meets the limit.
TEST_F(ExtractSubVolumeTest, ABlockOverTheMemoryBudgetAllocatesNothing) {
  Workspace* ws = make_workspace();
  StructuredGrid* g = make_grid(5, 4, 3);
  Dataset* src = dataset_with("src", g, {index_field(g, kNumberFloat32, [](unsigned, unsigned, unsigned) { return 1.0; })});
  {
    BudgetOverride budget("200");  // 60 nodes of coordinates alone are 240 bytes
    EXPECT_EQ(ExtractSubVolume(src, {"big", nullptr, 0, 4, 0, 3, 0, 2}), kStatusNoMemory);
    EXPECT_EQ(ws->ndatasets, 1);
  }
  // Reusing the name also shows that the refused attempt did not leave it registered, since a
  // taken name would be refused again.
  EXPECT_EQ(ExtractSubVolume(src, {"big", nullptr, 0, 4, 0, 3, 0, 2}), kStatusSuccess);
  EXPECT_EQ(ws->ndatasets, 2);
}

}  // namespace
