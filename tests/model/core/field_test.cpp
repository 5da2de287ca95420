/*
 * Checks how fields are created, read, written, scanned for their range, copied and freed. Access
 * goes through function pointers held in the field, and the flags and number type given at
 * creation decide what they do: read a typed array, scale it by a multiplier, cycle through
 * constant components or compute a coordinate from the grid. Scaled fields get their multiplier
 * after creation, and changes to a grid's matrix need the combined matrix computed anew before
 * data coordinates are read. Fields that refer to a grid are freed before it.
 */
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

#include "model_fixture.h"

namespace {

using FieldTest = ModelTest;

// Makes a field without a grid. The array holds order x count values, by default one component for
// each of four elements.
Field* make_field(int type, int count = 4, std::uint32_t flags = 0, int order = 1) {
  Field* f = nullptr;
  EXPECT_EQ(VMcreate_field(&f, nullptr, flags, type, order, count), kStatusSuccess);
  return f;
}

// One write and what both readers must return for it. The two results differ where the conversion
// to int drops a fraction or wraps.
struct TypeCase {
  int type;
  double stored;       // what set_value writes
  double read_value;   // get_value afterwards
  int read_int;        // get_int afterwards
};

class NumberTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(NumberTypeTest, PlainAccessorsRoundTrip) {
  const TypeCase c = GetParam();
  Field* f = make_field(c.type);
  f->set_value(f, 2, c.stored);
  EXPECT_DOUBLE_EQ(f->get_value(f, 2), c.read_value);
  EXPECT_EQ(f->get_int(f, 2), c.read_int);
  // Writes back the int that was read, so this round trip must be exact even where the first one
  // was not.
  f->set_int(f, 1, c.read_int);
  EXPECT_EQ(f->get_int(f, 1), c.read_int);
  VMfree_field(f);
}

// The values 200 and -56 share the byte 0xC8, so the first two rows tell unsigned from signed
// reading. As an int, 4000000000 wraps to 4000000000 - 2^32 = -294967296. In the last row the
// saturated value ends in the byte 0xFF, which reads as -1.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, NumberTypeTest,
    ::testing::Values(TypeCase{kNumberUInt8, 200, 200, 200},  // unsigned: read unsigned by both readers
                      TypeCase{kNumberInt8, -56, -56, -56},
                      TypeCase{kNumberUInt16, 60000, 60000, 60000},
                      TypeCase{kNumberInt16, -1234, -1234, -1234},
                      TypeCase{kNumberInt32, 2.9, 2, 2},     // truncation toward zero
                      TypeCase{kNumberInt32, -2.9, -2, -2},
                      TypeCase{kNumberUInt32, 4000000000.0, 4000000000.0, static_cast<int>(4000000000u)},
                      TypeCase{kNumberFloat32, 1.5, 1.5, 1}, TypeCase{kNumberFloat64, -7.25, -7.25, -7},
                      TypeCase{kNumberInt8, 1e300, -1, -1}));  // saturates, then keeps the low bits

TEST_F(FieldTest, ScaledShort) {
  Field* f = make_field(kNumberInt16, 2, kFieldMult);
  // A read multiplies the stored number and a write divides by the multiplier: 10 is stored as 10
  // / 0.5 = 20, and the int 3 as 6.
  f->multiplier = 0.5;
  f->set_value(f, 0, 10.0);
  EXPECT_EQ(static_cast<const std::int16_t*>(f->values)[0], 20);
  EXPECT_DOUBLE_EQ(f->get_value(f, 0), 10.0);
  EXPECT_EQ(f->get_int(f, 0), 10);
  f->set_int(f, 1, 3);
  EXPECT_EQ(static_cast<const std::int16_t*>(f->values)[1], 6);
  VMfree_field(f);
}

TEST_F(FieldTest, ScaledUnsignedByteReadsUnsigned) {
  Field* f = make_field(kNumberUInt8, 1, kFieldMult);
  f->multiplier = 2.0;
  // Written past the accessors to fix the stored byte. Read as signed it would be -56 and give
  // -112 instead of 400.
  static_cast<std::uint8_t*>(f->values)[0] = 200;
  EXPECT_DOUBLE_EQ(f->get_value(f, 0), 400.0);
  EXPECT_EQ(f->get_int(f, 0), 400);
  VMfree_field(f);
}

TEST_F(FieldTest, ConstantFieldCyclesAndIgnoresWrites) {
  Field* f = nullptr;
  // The type 99 is accepted because a constant field stores doubles whatever type is asked for.
  // Only the three components are allocated, not 3 x 1000 values.
  ASSERT_EQ(VMcreate_field(&f, nullptr, kFieldConstant, 99, 3, 1000), kStatusSuccess);
  EXPECT_EQ(f->value_bytes, 3 * sizeof(double));
  auto* v = static_cast<double*>(f->values);
  v[0] = 1.5;
  v[1] = 2.5;
  v[2] = -3.5;
  const double expect[6] = {1.5, 2.5, -3.5, 1.5, 2.5, -3.5};
  // Element e reads component e modulo 3, so the sequence starts again at 3.
  for (int e = 0; e < 6; ++e) EXPECT_DOUBLE_EQ(f->get_value(f, e), expect[e]);
  EXPECT_EQ(f->get_int(f, 2), -3);
  // One write would change the value for a whole series of elements, so both setters leave a
  // constant field as it is.
  f->set_value(f, 0, 100.0);
  f->set_int(f, 1, 100);
  EXPECT_DOUBLE_EQ(f->get_value(f, 0), 1.5);
  EXPECT_DOUBLE_EQ(f->get_value(f, 1), 2.5);
  double lo, hi;
  VMfield_range(f, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, -3.5);
  EXPECT_DOUBLE_EQ(hi, 2.5);
  VMfree_field(f);
}

TEST_F(FieldTest, IndexCoordinateOnStructuredGrid) {
  StructuredGrid* g = make_grid(4, 3, 2);
  Field* j = nullptr;
  ASSERT_EQ(VMcreate_field(&j, g, coordinate_flags(kCoordJ), kNumberFloat32, 1, g->node_count), kStatusSuccess);
  // Node 11 is 0 x 12 + 2 x 4 + 3, so j is 2; node 12 starts the next slow layer, where j is 0
  // again.
  EXPECT_EQ(j->get_int(j, 11), 2);
  EXPECT_EQ(j->get_int(j, 12), 0);
  // The values are computed from the node number, so nothing is stored.
  EXPECT_EQ(j->value_bytes, 0u);
  double lo, hi;
  VMfield_range(j, &lo, &hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 2.0);
  VMfree_field(j);
  VMfree_grid(g);
}

TEST_F(FieldTest, CoordinateWithoutGridReadsZeroAndLosesKind) {
  Field* f = nullptr;
  ASSERT_EQ(VMcreate_field(&f, nullptr, coordinate_flags(kCoordX), kNumberFloat32, 1, 8), kStatusSuccess);
  // Without a grid there is nothing to compute from: the kind is cleared, while the coordinate
  // flag stays set and reads give zero.
  EXPECT_EQ(coordinate_kind(f->flags), 0);
  EXPECT_TRUE(f->flags & kFieldCoordinate);
  for (int e = 0; e < 8; ++e) {
    EXPECT_EQ(f->get_value(f, e), 0.0);
    EXPECT_EQ(f->get_int(f, e), 0);
  }
  VMfree_field(f);
}

TEST_F(FieldTest, NegativeMultiplierGivesOrderedRange) {
  Field* f = make_field(kNumberFloat32, 3, kFieldMult);
  f->multiplier = -2.0;
  auto* v = static_cast<float*>(f->values);
  v[0] = 1;
  v[1] = 5;
  v[2] = 3;
  double lo, hi;
  // The stored range 1 to 5 scales to -2 and -10, so the ends have to change places to keep low
  // below high.
  VMfield_range(f, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, -10.0);
  EXPECT_DOUBLE_EQ(hi, -2.0);
  VMfree_field(f);
}

TEST_F(FieldTest, RangeScansStoredType) {
  Field* f = make_field(kNumberUInt8, 4);
  // Taken as signed, 250 would be -6 and become the low end.
  const std::uint8_t raw[4] = {7, 250, 0, 100};
  std::memcpy(f->values, raw, 4);
  VMupdate_field_range(f);
  EXPECT_EQ(f->low, 0.0);
  EXPECT_EQ(f->high, 250.0);
  VMfree_field(f);
}

// Values that are not finite numbers have no place in a range: the ends
// are those of the finite values wherever the others stand, and a field
// without a finite value has the empty range 0 to 0.
TEST_F(FieldTest, RangeLeavesOutValuesThatAreNotFiniteNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<double> values;
    double low, high;
  } cases[] = {
      {"NaN first", {nan, 0.0, 86.6025, 12.5}, 0.0, 86.6025},
      {"NaN inside", {3.0, nan, -1.0, nan, 2.0}, -1.0, 3.0},
      {"NaN last", {3.0, 4.0, nan}, 3.0, 4.0},
      {"infinities", {inf, 2.0, -inf, -5.0, 7.0}, -5.0, 7.0},
      {"one finite value", {nan, inf, 4.0, -inf, nan}, 4.0, 4.0},
      {"no finite value", {nan, nan, inf, -inf}, 0.0, 0.0},
      {"every value NaN", {nan, nan, nan}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.values.size());
    for (int type : {kNumberFloat32, kNumberFloat64}) {
      SCOPED_TRACE(type);
      Field* f = make_field(type, n);
      for (int e = 0; e < n; ++e) f->set_value(f, e, c.values[e]);
      VMupdate_field_range(f);
      // A float field rounds what it is given: 86.6025 has no exact float, so the expected end is
      // rounded the same way before the exact comparison.
      auto kept = [type](double v) { return type == kNumberFloat32 ? static_cast<double>(static_cast<float>(v)) : v; };
      EXPECT_EQ(f->low, kept(c.low));
      EXPECT_EQ(f->high, kept(c.high));
      VMfree_field(f);
    }
    // A constant field holds its components as doubles.
    Field* k = nullptr;
    ASSERT_EQ(VMcreate_field(&k, nullptr, kFieldConstant, kNumberFloat64, n, 50), kStatusSuccess);
    // Copied straight into the array, since a constant field ignores its setters. The n values are
    // its components.
    std::memcpy(k->values, c.values.data(), c.values.size() * sizeof(double));
    // Starts outside the empty range, so that 0 to 0 has to be written by the call.
    double lo = -1, hi = -1;
    VMfield_range(k, &lo, &hi);
    EXPECT_EQ(lo, c.low);
    EXPECT_EQ(hi, c.high);
    VMfree_field(k);
    // A scaled field: the finite ends, scaled.
    Field* m = make_field(kNumberFloat64, n, kFieldMult);
    m->multiplier = -2.0;
    // Stored raw, because set_value would divide by the multiplier first.
    std::memcpy(m->values, c.values.data(), c.values.size() * sizeof(double));
    VMfield_range(m, &lo, &hi);
    // The negative multiplier swaps the ends. For the empty range this gives -0.0, which compares
    // equal to 0.
    EXPECT_EQ(lo, -2.0 * c.high);
    EXPECT_EQ(hi, -2.0 * c.low);
    VMfree_field(m);
  }
}

TEST_F(FieldTest, CreationRefusals) {
  Field* f = nullptr;
  EXPECT_EQ(VMcreate_field(&f, nullptr, 0, kNumberFloat32, 0, 4), kStatusBadArgument);
  EXPECT_EQ(VMcreate_field(&f, nullptr, 0, 7, 1, 4), kStatusBadArgument);
  EXPECT_EQ(VMcreate_field(&f, nullptr, 0, kNumberFloat32, 1, -1), kStatusBadArgument);
  EXPECT_EQ(f, nullptr);
  // Type 7 is refused above but accepted here and for the coordinate field below, as neither
  // stores an array of that type.
  ASSERT_EQ(VMcreate_field(&f, nullptr, kFieldConstant, 7, 1, 4), kStatusSuccess);
  VMfree_field(f);
  ASSERT_EQ(VMcreate_field(&f, nullptr, coordinate_flags(kCoordX), 7, 1, 4), kStatusSuccess);
  VMfree_field(f);
}

TEST_F(FieldTest, OversizedFieldIsRefusedNotWrapped) {
  Field* f = nullptr;
  // 65536 x 65537 elements wrap to 65536 in 32 bits.
  EXPECT_EQ(VMcreate_field(&f, nullptr, 0, kNumberUInt8, 65536, 65537), kStatusNoMemory);
  // The element count, about 2^62, still fits in 64 bits, but 8 bytes for each do not. The size
  // check has to cover the multiplication by the value size too.
  EXPECT_EQ(VMcreate_field(&f, nullptr, 0, kNumberFloat64, INT_MAX, INT_MAX), kStatusNoMemory);
  EXPECT_EQ(f, nullptr);
}

TEST_F(FieldTest, EmbeddedRecords) {
  StructuredGrid* g = make_grid(2, 2, 2);
  // With the embedded flag the record belongs to the caller and is filled in place, so the call
  // gets its address and not that of a pointer.
  Field own{};
  // An embedded field is accepted as a coordinate field only; one with stored values is refused.
  EXPECT_EQ(VMcreate_field(&own, g, kFieldEmbedded, kNumberFloat32, 1, 8), kStatusBadArgument);
  ASSERT_EQ(VMcreate_field(&own, g, kFieldEmbedded | coordinate_flags(kCoordZ), kNumberFloat32, 1, 8), kStatusSuccess);
  EXPECT_FLOAT_EQ(static_cast<float>(own.get_value(&own, 7)), 1.0f);
  VMset_field_description(&own, "embedded");
  VMfree_field(&own);  // frees the description only
  EXPECT_EQ(own.description, nullptr);
  VMfree_grid(g);
}

TEST_F(FieldTest, CopyKeepsGridAndOwnsItsBlocks) {
  StructuredGrid* g = make_grid(2, 2, 2);
  Field* f = nullptr;
  ASSERT_EQ(VMcreate_field(&f, g, 0, kNumberFloat64, 2, 8), kStatusSuccess);
  for (int e = 0; e < 16; ++e) f->set_value(f, e, e * 0.5);
  VMset_field_name(f, "a name that is too long for twenty");
  // The name is cut to 19 characters, which leaves room for the terminating zero.
  EXPECT_EQ(std::strlen(f->name), 19u);
  VMset_field_description(f, "described");
  Field* c = nullptr;
  ASSERT_EQ(VMcopy_field(&c, f), kStatusSuccess);
  // The grid is shared, while values and description are separate blocks.
  EXPECT_EQ(c->grid, static_cast<Grid*>(g));
  EXPECT_NE(c->values, f->values);
  EXPECT_NE(c->description, f->description);
  EXPECT_STREQ(c->description, "described");
  // The copy must keep 3 x 0.5 = 1.5 here, and it must still be readable after the original is
  // freed.
  f->set_value(f, 3, 99.0);
  EXPECT_DOUBLE_EQ(c->get_value(c, 3), 1.5);
  VMfree_field(f);
  EXPECT_DOUBLE_EQ(c->get_value(c, 15), 7.5);
  VMfree_field(c);
  VMfree_grid(g);
}

TEST_F(FieldTest, DataCoordinatesGoThroughCombinedMatrix) {
  StructuredGrid* g = make_grid(3, 3, 3);
  g->matrix[0] = 2.0f;   // x scaled by 2
  g->matrix[11] = 5.0f;  // z moved by 5
  // Needed after the matrix is changed, because the data coordinates are read through the combined
  // matrix. Node x = 1 then reads 2 x 1 / 100 = 0.02.
  VMcompute_combined_matrix(g);  // S after reset divides by 100
  Field* dx = nullptr;
  Field* dz = nullptr;
  ASSERT_EQ(VMcreate_field(&dx, g, coordinate_flags(kCoordDataX), kNumberFloat32, 1, g->node_count), kStatusSuccess);
  ASSERT_EQ(VMcreate_field(&dz, g, coordinate_flags(kCoordDataZ), kNumberFloat32, 1, g->node_count), kStatusSuccess);
  float p[3];
  for (int n = 0; n < g->node_count; ++n) {
    VMgrid_node_position(g, n, p);
    EXPECT_NEAR(dx->get_value(dx, n), 2.0 * p[0] / 100.0, 1e-6);
    EXPECT_NEAR(dz->get_value(dz, n), (p[2] + 5.0) / 100.0, 1e-6);
  }
  double lo, hi;
  VMfield_range(dx, &lo, &hi);
  EXPECT_NEAR(lo, -0.02, 1e-7);
  EXPECT_NEAR(hi, 0.02, 1e-7);
  VMfree_field(dx);
  VMfree_field(dz);
  VMfree_grid(g);
}

// A lattice 1 ft apart at 1e7 ft (100 storage units a foot): the X, Y and
// Z data fields and their ranges read where the nodes stand, to the last
// digit, as the Probe does; the float matrix S would read 9999999.78.
TEST_F(FieldTest, DataCoordinatesFarFromTheOriginAreExact) {
  make_workspace();
  const float box[6] = {0, 400, 0, 300, 0, 200};
  StructuredGrid* g = make_grid(5, 4, 3, box);
  // The origin is in storage units, so 1e9 / 100 gives the start 1e7 used below.
  g->origin[0] = 1e9, g->origin[1] = 2e9, g->origin[2] = -1e8;
  VMcompute_combined_matrix(g);
  Dataset* ds = make_grid_dataset("far", g);
  const double start[3] = {1e7, 2e7, -1e6};
  for (int axis = 0; axis < 3; ++axis) {
    Field* f = ds->fields[3 + axis];  // the X, Y and Z data fields follow the x, y and z fields
    ASSERT_EQ(coordinate_kind(f->flags), kCoordDataX + axis);
    for (int n = 0; n < g->node_count; ++n) {
      float p[3];
      VMgrid_node_position(g, n, p);
      // Compared exactly on purpose, as a tolerance could hide the rounding of a float matrix.
      EXPECT_EQ(f->get_value(f, n), start[axis] + p[axis] / 100.0) << axis << " " << n;
    }
    double lo = 0.0, hi = 0.0;
    ASSERT_EQ(VMfield_range(f, &lo, &hi), kStatusSuccess);
    EXPECT_EQ(lo, start[axis]) << axis;
    // The last x node stands 400 / 100 = 4 beyond the start, so the range ends at 10000004.
    EXPECT_EQ(hi, start[axis] + box[2 * axis + 1] / 100.0) << axis;
  }
}

}  // namespace
