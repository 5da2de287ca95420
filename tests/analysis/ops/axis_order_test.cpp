// Axis order and direction: the relabel table, the enable masks, reversals
// and permutations of coordinate arrays, of the whole grid and of field
// values, with values moved as raw elements of their number type.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "analysis/ops/axis_order.h"
#include "tests/analysis/ops/ops_fixture.h"

namespace {

using namespace ops_test;

// Drives the axis-order operations on small grids whose node values spell out their own indices,
// such as 100 i + 10 j + k, so a misplaced value shows where it came from. Storage runs with k
// fastest: axis 0 is k, axis 1 is j and axis 2 is i. An orientation word holds the current row in
// its low bits and one reversal bit per axis from bit 3 up. Geometry and field values keep
// separate orientations and are reordered by separate calls. Tests that change the grid's row
// return it to row 0 before freeing it.
class AxisOrderEngineTest : public ModelTest {};

// Takes the raw storage, not the accessor results, so two snapshots agree only if each element
// came back bit for bit in its place.
std::vector<unsigned char> bytes_of(const Field* f) {
  const auto* p = static_cast<const unsigned char*>(f->values);
  return std::vector<unsigned char>(p, p + f->value_bytes);
}

// The length follows from the axis's current index method, so it covers what the array holds and
// not the grid's node count.
std::vector<float> coords_of(const StructuredGrid* g, int a) {
  const std::size_t n = VMaxis_array_length(g, a, g->methods[a]);
  return std::vector<float>(g->coords[a], g->coords[a] + n);
}

TEST_F(AxisOrderEngineTest, RelabelTableFollowsTheRows) {
  EXPECT_EQ(AxisRelabelTable[3][kIndexI], kIndexJ);
  EXPECT_EQ(AxisRelabelTable[3][kIndexIJ], kIndexJK);
  EXPECT_EQ(AxisRelabelTable[3][kIndexIJK], kIndexJKI);
  EXPECT_EQ(AxisRelabelTable[1][kIndexKJ], kIndexJK);
  EXPECT_EQ(AxisRelabelTable[5][kIndexIK], kIndexKI);
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(AxisRelabelTable[r][kIndexDelta], kIndexDelta);
    for (int m = 0; m < 16; ++m) {
      EXPECT_EQ(AxisRelabelTable[InverseAxisRow(r)][AxisRelabelTable[r][m]], m) << r << " " << m;
      EXPECT_EQ(AxisRelabelTable[0][m], m);
    }
    for (int a = 0; a < 3; ++a)
      EXPECT_EQ(AxisPermutationTable[InverseAxisRow(r)][AxisPermutationTable[r][a]], a);
  }
}

// Bit r of rows allows row r, and bit a of reversals allows reversing storage axis a. For a single
// coordinate only the indices its array varies along count: IJ gives rows 0x5, that is 0 and 2,
// and reversals 0x6, axes 1 (j) and 2 (i). For the whole grid a DELTA axis must stay where it is,
// so DELTA x leaves rows 0 and 2, the ones that do not move K.
TEST_F(AxisOrderEngineTest, EnableMasksByIndexMethod) {
  struct Case {
    int methods[3];
    int object;
    unsigned rows, reversals;
  } cases[] = {
      {{kIndexDelta, kIndexJ, kIndexI}, kAxisObjectX, 0x1, 0},
      {{kIndexK, kIndexJ, kIndexI}, kAxisObjectZ, 0x1, 0x4},
      {{kIndexK, kIndexJ, kIndexI}, kAxisObjectY, 0x1, 0x2},
      {{kIndexK, kIndexJ, kIndexI}, kAxisObjectX, 0x1, 0x1},
      {{kIndexIJ, kIndexJ, kIndexI}, kAxisObjectX, 0x5, 0x6},
      {{kIndexJI, kIndexJ, kIndexI}, kAxisObjectX, 0x5, 0x6},
      {{kIndexKI, kIndexJ, kIndexI}, kAxisObjectX, 0x21, 0x5},
      {{kIndexJK, kIndexJ, kIndexI}, kAxisObjectX, 0x3, 0x3},
      {{kIndexKJI, kIndexJ, kIndexI}, kAxisObjectX, 0x3F, 0x7},
      {{kIndexIJK, kIndexIJK, kIndexIJK}, kAxisObjectGrid, 0x3F, 0},
      {{kIndexDelta, kIndexIJK, kIndexIJK}, kAxisObjectGrid, 0x5, 0},   // DELTA x: rows 0, 2
      {{kIndexIJK, kIndexDelta, kIndexIJK}, kAxisObjectGrid, 0x21, 0},  // DELTA y: rows 0, 5
      {{kIndexIJK, kIndexIJK, kIndexDelta}, kAxisObjectGrid, 0x3, 0},   // DELTA z: rows 0, 1
      {{kIndexDelta, kIndexIJK, kIndexDelta}, kAxisObjectGrid, 0x1, 0},
      {{kIndexDelta, kIndexDelta, kIndexDelta}, kAxisObjectGrid, 0x1, 0},
  };
  for (const Case& c : cases) {
    StructuredGrid* g = make_grid(4, 3, 2);
    for (int a = 0; a < 3; ++a) VMset_coord_index_method(g, a, c.methods[a]);
    const AxisEnableMasks m = GeometryEnableMasks(g, c.object);
    EXPECT_EQ(m.rows, c.rows) << c.methods[0] << " object " << c.object;
    EXPECT_EQ(m.reversals, c.reversals) << c.methods[0] << " object " << c.object;
    for (int a = 0; a < 3; ++a) VMset_coord_index_method(g, a, kIndexDelta);  // back to the allocated layout
    VMfree_grid(g);
  }
}

// All counts exceed one and the node values differ, so reversing along any axis must change the
// array. The inequality checks rely on this to catch a reversal that sets its bit but moves
// nothing.
TEST_F(AxisOrderEngineTest, ReversingTwiceRestoresOrderAndBit) {
  const int curv[3] = {kIndexIJK, kIndexIJK, kIndexIJK};
  StructuredGrid* g = method_grid(4, 3, 2, curv, [](int a, unsigned i, unsigned j, unsigned k) {
    return float(a * 1000 + 100 * i + 10 * j + k);
  });
  Field* f = index_field(g, kNumberFloat32, [](unsigned i, unsigned j, unsigned k) { return 100.0 * i + 10 * j + k; });
  const auto before = coords_of(g, 1);
  const auto values = bytes_of(f);
  for (int k = 0; k < 3; ++k) {
    ReverseGeometryAxis(g, kAxisObjectY, k);
    // Axes 0, 1 and 2 set bits 3, 4 and 5, so the word reads 8, 16 or 32; the three bits below
    // hold the row number, 0 to 5.
    EXPECT_EQ(g->orientation[kAxisObjectY], 1u << (3 + k));
    EXPECT_NE(coords_of(g, 1), before);
    ReverseGeometryAxis(g, kAxisObjectY, k);
    EXPECT_EQ(g->orientation[kAxisObjectY], 0);
    EXPECT_EQ(coords_of(g, 1), before);
    ReverseValueAxis(f, k);
    EXPECT_EQ(f->orientation, 1u << (3 + k));
    EXPECT_NE(bytes_of(f), values);
    ReverseValueAxis(f, k);
    EXPECT_EQ(f->orientation, 0);
    EXPECT_EQ(bytes_of(f), values);
  }
  // Reversing axis 0 of the values mirrors k: node (i, j, k) gets (i, j, 3 - k).
  ReverseValueAxis(f, 0);
  // Element 0 held 0 and now holds 3. Element 5 is k = 1, j = 1, i = 0: it held 11 and now holds
  // 10 + (3 - 1) = 12.
  EXPECT_EQ(f->get_value(f, 0), 3.0);
  EXPECT_EQ(f->get_value(f, 4 + 1), 10.0 + 2);
  EXPECT_TRUE(f->flags & kFieldChanged);
  // Still set although the coordinates are back in their first order: undoing a reversal does not
  // clear the flag.
  EXPECT_TRUE(g->flags & kGridTransformChanged);
  VMfree_field(f);
  VMfree_grid(g);
}

// The methods give one array over all nodes, one over a plane and one along a line, so each row
// has to relabel and reorder arrays of different shapes.
TEST_F(AxisOrderEngineTest, AnyRowThenRowZeroRestoresCountsMethodsAndValues) {
  const int curv[3] = {kIndexIJK, kIndexJI, kIndexK};
  for (int r = 0; r < 6; ++r) {
    StructuredGrid* g = method_grid(4, 3, 2, curv, [](int a, unsigned i, unsigned j, unsigned k) {
      return float(a == 0 ? 100 * i + 10 * j + k : a == 1 ? 10 * i + j : k);
    });
    Field* f = index_field(g, kNumberInt32, [](unsigned i, unsigned j, unsigned k) { return 100.0 * i + 10 * j + k; });
    const auto values = bytes_of(f);
    // Values alone: a reversal, a row (which undoes the reversal first), row 0.
    ReverseValueAxis(f, 1);
    ASSERT_EQ(ChooseValueRow(f, r), kStatusSuccess);
    // The reversal of axis 1 had set bit 4, worth 16. Reading exactly r shows that choosing a row
    // dropped it: 3, for instance, and not 19.
    EXPECT_EQ(f->orientation, r);
    ASSERT_EQ(ChooseValueRow(f, 0), kStatusSuccess);
    EXPECT_EQ(bytes_of(f), values) << "row " << r;
    // Geometry and values together: the values follow the permuted counts
    // and go back while those counts hold, then the geometry goes back.
    ChooseGeometryRow(g, kAxisObjectGrid, r);
    EXPECT_EQ(g->orientation[kAxisObjectGrid], r);
    ASSERT_EQ(ChooseValueRow(f, r), kStatusSuccess);
    ASSERT_EQ(ChooseValueRow(f, 0), kStatusSuccess);
    ChooseGeometryRow(g, kAxisObjectGrid, 0);
    EXPECT_EQ(g->dims[0], 4u);
    EXPECT_EQ(g->dims[1], 3u);
    EXPECT_EQ(g->dims[2], 2u);
    // JI and IJ span the same indices but order the array differently, so the method itself must
    // return, not just the set of its indices.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(g->methods[a], curv[a]) << "row " << r;
    EXPECT_EQ(bytes_of(f), values) << "row " << r;
    VMfree_field(f);
    VMfree_grid(g);
  }
}

TEST_F(AxisOrderEngineTest, ValuesFollowTheGridWhicheverWasReorderedFirst) {
  // Every grid row after every earlier value row: the value of loaded node
  // (n0, n1, n2) ends on the node whose index along axis row[t] is n_t; then
  // the grid goes back first and the values after it, to the bytes loaded.
  for (int s = 0; s < 6; ++s)
    for (int r = 0; r < 6; ++r) {
      // The counts all differ, so a stride taken from the wrong axis lands on the wrong node, and
      // each index is below 10, so no two nodes share a value.
      StructuredGrid* g = make_grid(5, 4, 6, nullptr, kIndexIJK);
      Field* f = index_field(g, kNumberInt32, [](unsigned i, unsigned j, unsigned k) { return 100.0 * i + 10 * j + k; });
      const auto loaded = bytes_of(f);
      ASSERT_EQ(ChooseValueRow(f, s), kStatusSuccess);
      ChooseGeometryRow(g, kAxisObjectGrid, r);
      // The values still stand in row s while the grid is in row r, so this call must go from one
      // row to another and cannot assume the loaded order.
      ASSERT_EQ(ChooseValueRow(f, r), kStatusSuccess);
      const int* p = AxisPermutationTable[r];
      int wrong = 0;
      for (unsigned n2 = 0; n2 < 6; ++n2)
        for (unsigned n1 = 0; n1 < 4; ++n1)
          for (unsigned n0 = 0; n0 < 5; ++n0) {
            const unsigned n[3] = {n0, n1, n2};
            unsigned m[3];
            for (int t = 0; t < 3; ++t) m[p[t]] = n[t];
            // Row 1 swaps the first two axes, so the counts become 4, 5, 6. Loaded node (3, 2, 1)
            // then has m = (2, 3, 1) and sits at 2 + 4 * (3 + 5 * 1) = 34, where 123 is expected.
            const std::size_t at = m[0] + g->dims[0] * (m[1] + std::size_t(g->dims[1]) * m[2]);
            if (f->get_value(f, at) != 100.0 * n2 + 10 * n1 + n0) ++wrong;
          }
      EXPECT_EQ(wrong, 0) << "value row " << s << ", grid row " << r;
      ChooseGeometryRow(g, kAxisObjectGrid, 0);
      ASSERT_EQ(ChooseValueRow(f, 0), kStatusSuccess);
      EXPECT_EQ(bytes_of(f), loaded) << "value row " << s << ", grid row " << r;
      // A reversal walks the counts the values are stored with, not the
      // grid's: values as loaded under a reordered grid, axis 0 reversed.
      ChooseGeometryRow(g, kAxisObjectGrid, r);
      // Runs of 5 must be mirrored even when the grid's first count is now 4 or 6. Element 71 is
      // (1, 2, 3): it held 321 and has to hold 323.
      ReverseValueAxis(f, 0);
      wrong = 0;
      for (unsigned n2 = 0; n2 < 6; ++n2)
        for (unsigned n1 = 0; n1 < 4; ++n1)
          for (unsigned n0 = 0; n0 < 5; ++n0)
            if (f->get_value(f, n0 + 5 * (n1 + 4 * n2)) != 100.0 * n2 + 10 * n1 + (4 - n0)) ++wrong;
      EXPECT_EQ(wrong, 0) << "reversal under grid row " << r;
      ChooseGeometryRow(g, kAxisObjectGrid, 0);
      VMfree_field(f);
      VMfree_grid(g);
    }
}

TEST_F(AxisOrderEngineTest, WholeGridRowOneThenValueRowOneTransposes) {
  StructuredGrid* g = make_grid(4, 3, 2, nullptr, kIndexIJK);
  Field* f = index_field(g, kNumberFloat32, [](unsigned i, unsigned j, unsigned k) { return 100.0 * i + 10 * j + k; });
  PermuteGeometryAxes(g, kAxisObjectGrid, 1);
  EXPECT_EQ(g->dims[0], 3u);
  EXPECT_EQ(g->dims[1], 4u);
  EXPECT_EQ(g->dims[2], 2u);
  // Each plane size is the product of the other two counts, now 3, 4 and 2: 4 * 2 = 8 across axis
  // 0 and 3 * 4 = 12 across axis 2.
  EXPECT_EQ(g->plane_sizes[0], 8);
  EXPECT_EQ(g->plane_sizes[2], 12);
  EXPECT_EQ(g->methods[0], kIndexIKJ);
  ASSERT_EQ(PermuteValueAxes(f, 1), kStatusSuccess);
  // The value of node (a, b, c) (a fastest) is now at node (b, a, c).
  for (unsigned c = 0; c < 2; ++c)
    for (unsigned b = 0; b < 3; ++b)
      for (unsigned a = 0; a < 4; ++a) EXPECT_EQ(f->get_value(f, b + 3 * (a + 4 * c)), 100.0 * c + 10 * b + a);
  VMfree_field(f);
  PermuteGeometryAxes(g, kAxisObjectGrid, 0);
  VMfree_grid(g);
}

TEST_F(AxisOrderEngineTest, ScaledIntegerValuesKeepTheirBits) {
  StructuredGrid* g = make_grid(5, 4, 3);
  Field* f = index_field(g, kNumberInt16, [](unsigned i, unsigned j, unsigned k) { return -7000.0 * i + 300 * j + k; });
  f->flags |= kFieldMult;
  f->multiplier = 0.37;
  // Bound after the multiplier is set, so the accessors now scale. Moving values through them
  // would convert each integer to a scaled double and back, where rounding could alter it.
  VMbind_field_accessors(f);
  const auto raw = bytes_of(f);
  const auto* in = static_cast<const std::int16_t*>(f->values);
  std::vector<std::int16_t> expected(in, in + 60);
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 4; ++j)
      for (unsigned k = 0; k < 5; ++k) expected[(4 - k) + 5 * (j + 4 * i)] = in[k + 5 * (j + 4 * i)];
  ReverseValueAxis(f, 0);
  EXPECT_EQ(std::memcmp(f->values, expected.data(), 120), 0);
  // Starts from the reversed state and steps from row to row without passing through row 0, so
  // leftovers of any earlier step would show in the final bytes.
  for (int r : {3, 4, 5, 0}) ASSERT_EQ(ChooseValueRow(f, r), kStatusSuccess);
  EXPECT_EQ(bytes_of(f), raw);
  VMfree_field(f);
  VMfree_grid(g);
}

// The 512 doubles need 4096 bytes, above the 1K budget. The field is made before the budget is
// lowered, so only the permutation meets the limit. With three equal counts the shape cannot
// reveal a partial change, hence the checks on orientation and bytes.
TEST_F(AxisOrderEngineTest, AValueBufferOverTheBudgetChangesNothing) {
  StructuredGrid* g = make_grid(8, 8, 8);
  Field* f = index_field(g, kNumberFloat64, [](unsigned i, unsigned j, unsigned k) { return i + 8.0 * j + 64.0 * k; });
  const auto values = bytes_of(f);
  {
    BudgetOverride budget("1K");
    EXPECT_EQ(PermuteValueAxes(f, 3), kStatusNoMemory);
  }
  EXPECT_EQ(f->orientation, 0);
  EXPECT_EQ(bytes_of(f), values);
  // The same call goes through once the override is gone, so the refusal left the field usable.
  EXPECT_EQ(PermuteValueAxes(f, 3), kStatusSuccess);
  EXPECT_EQ(f->orientation, 3);
  VMfree_field(f);
  VMfree_grid(g);
}

}  // namespace
