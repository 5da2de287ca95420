// The reference list of attached design files (slots, freeing, extents),
// the reader options of a file entry, the element geometry against closed
// forms, and the conversion of elements into reference geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "exchange/design/reference/reference_convert.h"
#include "exchange/design/reference/reference_geometry.h"
#include "exchange/design/reference/reference_list.h"
#include "exchange/design/reference/reference_spline.h"
#include "model/status_codes.h"
#include "platform/sys/fail_inject.h"
#include "tests/exchange/design/design_test_support.h"
#include "tests/exchange/design/reference/curve_distance.h"
#include "tests/support/fail_loop.h"

namespace {

// Elements are built in memory, or read from two fixture drawings, and converted into a group
// whose vertices, counts and boxes are compared with values worked out independently. Conversion
// scales the positions but leaves the boxes in file units; the group scale is applied later, when
// the extents of the list are computed. Points of arcs and cones are evaluated through a
// replaceable table of functions, which some tests swap to make single evaluations fail and
// teardown puts back. List tests use either a local list they free themselves or the global one,
// which teardown frees.
constexpr double kPi = std::numbers::pi;

// The colour and weight are set to distinct values so that the scale test can see them arrive: the
// colour unchanged, and weight 2 as a line width of 3.
TranslatorElement refgeo_line(DesignPoint a, DesignPoint b) {
  TranslatorElement e;
  e.type = kElementLine;
  e.geometry = DesignLine{a, b};
  e.color = 0x020000FF;
  e.weight = 2;
  return e;
}

// Point i is (x0 + i, 2i, 0.5), so four points end at (3, 6, 0.5). The offset x0 lets a chain test
// recognise this part among its neighbours.
TranslatorElement refgeo_string(int n, double x0 = 0) {
  TranslatorElement e;
  e.type = kElementLineString;
  DesignPointList l;
  for (int i = 0; i < n; ++i) l.points.push_back({x0 + i, 2.0 * i, 0.5});
  e.geometry = l;
  return e;
}

// The secondary radius is half the primary one, so the result is an ellipse, 4 by 2 for r = 4.
// Tests that need a true circle set the secondary radius afterwards.
DesignEllipse refgeo_circle(double r, double start = 0, double sweep = 360) {
  DesignEllipse c;
  c.centre = {10, 20, 3};
  c.primary = r;
  c.secondary = r / 2;
  c.start_angle = start;
  c.sweep_angle = sweep;
  return c;
}

// Ellipses and arcs carry the same geometry; the type number alone decides which way the element
// is converted.
TranslatorElement refgeo_ellipse(int type, const DesignEllipse& g) {
  TranslatorElement e;
  e.type = static_cast<std::uint8_t>(type);
  e.geometry = g;
  return e;
}

// Radius 2 at z 0 narrows to 1 at z 4. The different radii let a test tell the two ends apart, and
// the solid flag decides whether caps are made.
TranslatorElement refgeo_cone(bool solid) {
  TranslatorElement e;
  e.type = kElementCone;
  DesignCone c;
  c.centre[0] = {0, 0, 0};
  c.centre[1] = {0, 0, 4};
  c.radius[0] = 2;
  c.radius[1] = 1;
  c.solid = solid;
  e.geometry = c;
  return e;
}

// Strips and fans of a cone alternate a normal and a position, so step 2 from slot 1 picks the
// positions. Line strips and polygons hold positions alone and use the defaults.
std::vector<DesignPoint> refgeo_positions(const CadReferenceElement& el, int step = 1, int first = 0) {
  std::vector<DesignPoint> out;
  for (int k = first; k < el.slot_count; k += step)
    out.push_back({el.vertices[3 * k], el.vertices[3 * k + 1], el.vertices[3 * k + 2]});
  return out;
}

class RefGeoTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The function table outlives a test, so a replacement left in it would make later conversions
    // fail. Restoring it here also covers tests that end early on a fatal assertion.
    design_geometry() = DesignGeometryFunctions{};
    FreeCadReferenceList(&g_cadReferenceList);
  }
  CadElementGroup group;
};

// ---- the list ------------------------------------------------------------------

TEST_F(RefGeoTest, SlotsAreAddedWithDefaultsAndDroppedAgain) {
  CadReferenceList* list = nullptr;
  ASSERT_EQ(AddCadReferenceSlot(&list), kStatusSuccess);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->state, kCadListSlots);
  EXPECT_EQ(list->file_count, 1);
  ASSERT_EQ(list->edit.option_records.size(), 1u);
  for (int f = 0; f < kCadFlagCount; ++f) EXPECT_EQ(list->edit.option_records[0].flags[f], 1);
  // Four words of 16 bits cover the 64 levels, so a new slot selects all of them.
  for (int w = 0; w < 4; ++w) EXPECT_EQ(list->edit.option_records[0].level_mask[w], 0xFFFF);
  list->files[0].path = "first";
  // The second slot makes the arrays grow; the path set before must survive that, and the new
  // group must start empty.
  ASSERT_EQ(AddCadReferenceSlot(&list), kStatusSuccess);
  EXPECT_EQ(list->file_count, 2);
  EXPECT_EQ(list->files[0].path, "first");
  EXPECT_EQ(list->groups[1].element_count, 0);
  DropNewestCadReferenceSlot(list);
  EXPECT_EQ(list->file_count, 1);
  EXPECT_EQ(list->files[0].path, "first");
  FreeCadReferenceList(&list);
  EXPECT_EQ(list, nullptr);
}

TEST_F(RefGeoTest, AFailedSlotFreesTheList) {
  CadReferenceList* list = nullptr;
  ASSERT_EQ(AddCadReferenceSlot(&list), kStatusSuccess);
  {
    // Armed for this scope only, the plan makes the first allocation in the second call fail. The
    // whole list is then given up, including the good first slot, and the caller's pointer becomes
    // null.
    quandor::sys::fail::Armed plan(quandor::sys::fail::Plan::alloc(1));
    EXPECT_EQ(AddCadReferenceSlot(&list), kStatusNoMemory);
  }
  EXPECT_EQ(list, nullptr);
}

TEST_F(RefGeoTest, ReplaceKeepsOnlyTheNewestSlot) {
  CadReferenceList* list = nullptr;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(AddCadReferenceSlot(&list), kStatusSuccess);
    // Slot i carries its number in the path, in a flag and in a string of i + 2 points. After the
    // call slot 0 must show file2, flag 2 and 4 points, which proves that the file entry and its
    // group move together.
    list->files[i].path = "file" + std::to_string(i);
    list->files[i].flags[kCadCones] = i;
    ASSERT_EQ(ConvertDesignElement(refgeo_string(i + 2), 1.0, 0, list->groups[i]), kStatusSuccess);
  }
  KeepOnlyNewestCadReferenceSlot(list);
  ASSERT_EQ(list->file_count, 1);
  EXPECT_EQ(list->files[0].path, "file2");
  EXPECT_EQ(list->files[0].flags[kCadCones], 2);
  ASSERT_EQ(list->groups[0].element_count, 1);
  EXPECT_EQ(list->groups[0].elements[0].slot_count, 4);
  FreeCadReferenceList(&list);
}

TEST_F(RefGeoTest, ExtentsTakeTheRealGroupScale) {
  // Case table: group scale, element box (file units) -> list extents.
  struct Case {
    double scale;
    double box[6];
    double want[6];
  } cases[] = {
      {0.5, {2, 4, 6, 8, 10, 12}, {1, 2, 3, 4, 5, 6}},  // 0.5 is not 0: no point at the origin
      {2.54, {1, 1, 1, 2, 2, 2}, {2.54, 2.54, 2.54, 5.08, 5.08, 5.08}},
      {1.0, {-1, -2, -3, 1, 2, 3}, {-1, -2, -3, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
    CadElementGroup& g = g_cadReferenceList->groups[0];
    // Reserving makes room but does not count the element, so the test fills the box and raises
    // the count itself.
    ASSERT_EQ(ReserveReferenceElement(g, 1), kStatusSuccess);
    std::copy(c.box, c.box + 6, g.elements[0].box);
    g.element_count = 1;
    g.scale = c.scale;
    float out[6] = {};
    // Having elements is not enough: the query answers 0 until the extents have been computed.
    EXPECT_EQ(GetCadReferenceExtents(out), 0);  // not computed yet
    ASSERT_EQ(ComputeCadReferenceExtents(g_cadReferenceList), kStatusSuccess);
    EXPECT_EQ(g_cadReferenceList->state, kCadListExtents);
    ASSERT_EQ(GetCadReferenceExtents(out), 1);
    // The element box is multiplied by the group scale: 0.5 turns 2 to 12 into 1 to 6. The
    // tolerance is needed because the results are floats and 2.54 has no exact binary form.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], c.want[i], 1e-5) << c.scale << " " << i;
    // After the workspace New command nothing is offered.
    FreeCadReferenceGeometry();
    // Dropping the geometry puts the list back in the state it had before the extents were
    // computed, but keeps its file entries, so the slot is still there without extents to offer.
    EXPECT_EQ(g_cadReferenceList->state, kCadListSlots);
    EXPECT_EQ(g_cadReferenceList->file_count, 1);
    // When there is nothing to report the output array is left alone, so a caller must look at the
    // result before using the box.
    float untouched[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(GetCadReferenceExtents(untouched), 0);
    EXPECT_EQ(untouched[0], 7);
    FreeCadReferenceList(&g_cadReferenceList);
  }
  float none[6];
  EXPECT_EQ(GetCadReferenceExtents(none), 0);  // no list
  EXPECT_EQ(FreeCadReferenceGeometry(), kStatusSuccess);  // nothing to do
}

TEST_F(RefGeoTest, ExtentsMergeGroupsAndSkipEmptyOnes) {
  ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
  ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
  // The second group stays empty on purpose. If it took part in the merge, its unset box could
  // distort the result.
  ASSERT_EQ(AddCadReferenceSlot(&g_cadReferenceList), kStatusSuccess);
  ASSERT_EQ(ConvertDesignElement(refgeo_line({0, 0, 0}, {1, 1, 1}), 1.0, 0, g_cadReferenceList->groups[0]),
            kStatusSuccess);
  ASSERT_EQ(ConvertDesignElement(refgeo_line({5, -2, 0}, {6, 0, 0}), 1.0, 0, g_cadReferenceList->groups[2]),
            kStatusSuccess);
  g_cadReferenceList->groups[2].scale = 2.0;
  ComputeCadReferenceExtents(g_cadReferenceList);
  float out[6];
  ASSERT_EQ(GetCadReferenceExtents(out), 1);
  // The last group's box, (5, -2, 0) to (6, 0, 0), doubles to (10, -4, 0) to (12, 0, 0). Merged
  // with the unit box of the first group this gives (0, -4, 0) to (12, 1, 1).
  const float want[6] = {0, -4, 0, 12, 1, 1};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], want[i]) << i;
}

// ---- reader options --------------------------------------------------------------

TEST_F(RefGeoTest, EachFlagSelectsItsElementTypes) {
  struct Case {
    int flag;
    std::uint32_t types;
  } cases[] = {
      {kCadLines, 1u << 3},
      {kCadLineStrings, (1u << 4) | (1u << 12)},
      {kCadShapes, (1u << 6) | (1u << 14) | (1u << 19)},
      {kCadCurves, (1u << 11) | (1u << 27)},
      {kCadEllipses, 1u << 15},
      {kCadArcs, 1u << 16},
      {kCadCones, 1u << 23},
      {kCadFill, 0},
  };
  std::uint32_t all = 0;
  for (const Case& c : cases) {
    CadFileEntry e;
    // A new entry has all its flags set, so they are cleared first to see what one flag selects by
    // itself. Bit n of the result stands for element type n.
    for (int& f : e.flags) f = 0;
    e.flags[c.flag] = 1;
    const DesignReadOptions o = BuildDesignReadOptions(e);
    EXPECT_EQ(o.element_types, c.types) << c.flag;
    all |= c.types;
  }
  // The types of the single flags together must equal what an untouched entry selects, so no type
  // is selected that lacks a flag. The fill flag adds none, as it concerns drawing and not
  // reading.
  EXPECT_EQ(BuildDesignReadOptions(CadFileEntry{}).element_types, all);
  CadFileEntry e;
  e.level_mask[0] = 0x0005;  // levels 1 and 3
  // Level n is bit (n - 1) mod 16 of word (n - 1) / 16: bit 15 of word 3 is 3 x 16 + 15 + 1 = 64.
  // Level 17, checked below, is bit 0 of word 1, which keeps its default of all ones.
  e.level_mask[3] = 0x8000;  // level 64
  const DesignReadOptions o = BuildDesignReadOptions(e);
  EXPECT_TRUE(o.SelectsLevel(1));
  EXPECT_FALSE(o.SelectsLevel(2));
  EXPECT_TRUE(o.SelectsLevel(3));
  EXPECT_TRUE(o.SelectsLevel(64));
  EXPECT_TRUE(o.SelectsLevel(17));
}

// ---- geometry against closed forms --------------------------------------------------

TEST_F(RefGeoTest, EllipseAndArcPointsAndBoxesMatchTheirClosedForms) {
  DesignEllipse e = refgeo_circle(4);
  // Rotated 30 degrees about z.
  const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
  e.axis_u = {c, s, 0};
  e.axis_v = {-s, c, 0};
  for (double a : {0.0, 45.0, 90.0, 200.0, 360.0}) {
    DesignPoint p;
    // This function takes an angle in degrees, while the arc function further down takes a
    // fraction of the sweep. Both return 0 when a point was produced.
    ASSERT_EQ(DesignEllipsePoint(e, a, &p), 0);
    const double r = a * kPi / 180;
    EXPECT_NEAR(p.x, 10 + 4 * std::cos(r) * c - 2 * std::sin(r) * s, 1e-12);
    EXPECT_NEAR(p.y, 20 + 4 * std::cos(r) * s + 2 * std::sin(r) * c, 1e-12);
    EXPECT_NEAR(p.z, 3, 1e-12);
  }
  double box[6];
  ASSERT_EQ(DesignEllipseBox(e, box), 0);
  // Along a fixed axis the ellipse is a cosine whose amplitude is the root of the squared parts of
  // its two axes. At 30 degrees this gives sqrt(12 + 1), about 3.606, in x and sqrt(4 + 3), about
  // 2.646, in y.
  const double hx = std::sqrt(16 * c * c + 4 * s * s), hy = std::sqrt(16 * s * s + 4 * c * c);
  EXPECT_NEAR(box[0], 10 - hx, 1e-12);
  EXPECT_NEAR(box[3], 10 + hx, 1e-12);
  EXPECT_NEAR(box[1], 20 - hy, 1e-12);
  EXPECT_NEAR(box[4], 20 + hy, 1e-12);
  // Every sampled point of the ellipse lies in its box, and the box is
  // touched: the extreme is met by a dense sample.
  double seen = -1e9;
  for (int k = 0; k < 3600; ++k) {
    DesignPoint p;
    DesignEllipsePoint(e, k * 0.1, &p);
    EXPECT_GE(p.x, box[0] - 1e-9);
    EXPECT_LE(p.x, box[3] + 1e-9);
    seen = std::max(seen, p.x);
  }
  // At steps of 0.1 degrees a sample lies within 0.05 degrees of the extreme, where the curve has
  // dropped by little more than 1e-6, well inside the tolerance. A box that was merely large
  // enough would pass the loop but fail here.
  EXPECT_NEAR(seen, box[3], 1e-4);

  // A quarter arc of a circle from 0 to 90 degrees: box [c, c + r] in x and y.
  DesignEllipse arc = refgeo_circle(2, 0, 90);
  arc.secondary = 2;
  ASSERT_EQ(DesignArcBox(arc, box), 0);
  const double want[6] = {10, 20, 3, 12, 22, 3};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], want[i], 1e-12) << i;
  DesignPoint mid;
  // Half of the 90 degree sweep is 45 degrees, so the point is 2 cos 45 = sqrt(2) from the centre
  // in x, and the same in y.
  ASSERT_EQ(DesignArcPoint(arc, 0.5, &mid), 0);
  EXPECT_NEAR(mid.x, 10 + std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(mid.y, 20 + std::sqrt(2.0), 1e-12);
  // A clockwise half arc from 90 down to -90 passes through 0 degrees.
  DesignEllipse cw = refgeo_circle(2, 90, -180);
  cw.secondary = 2;
  // Both ends of this arc have x = 10, so the maximum of 12 comes solely from passing 0 degrees. A
  // box taken from the end points would be flat in x.
  ASSERT_EQ(DesignArcBox(cw, box), 0);
  EXPECT_NEAR(box[0], 10, 1e-12);
  EXPECT_NEAR(box[3], 12, 1e-12);
  EXPECT_NEAR(box[1], 18, 1e-12);
  EXPECT_NEAR(box[4], 22, 1e-12);
}

TEST_F(RefGeoTest, ConePointsAndNormalsMatchTheirClosedForms) {
  const DesignCone cone = std::get<DesignCone>(refgeo_cone(true).geometry);
  // Radius 2 at z 0, 1 at z 4: the side's slope gives the normal
  // (4, 0, 1) / sqrt(17) at angle 0.
  for (double a : {0.0, kPi / 3, kPi}) {
    for (double d : {0.0, 2.0, 4.0}) {
      DesignPoint p, n;
      // The distance runs along the axis from the first end and the angle is in radians. The
      // normal depends on the angle but not on the distance, because the side is straight.
      ASSERT_EQ(DesignConePoint(cone, d, a, &p, &n), 0);
      // The radius shrinks by 1 over a height of 4, so halfway up, at distance 2, it is 1.5.
      const double r = 2 - d / 4;
      EXPECT_NEAR(p.x, r * std::cos(a), 1e-12);
      EXPECT_NEAR(p.y, r * std::sin(a), 1e-12);
      EXPECT_NEAR(p.z, d, 1e-12);
      EXPECT_NEAR(n.x, 4 / std::sqrt(17.0) * std::cos(a), 1e-12);
      EXPECT_NEAR(n.y, 4 / std::sqrt(17.0) * std::sin(a), 1e-12);
      EXPECT_NEAR(n.z, 1 / std::sqrt(17.0), 1e-12);
    }
  }
  double box[6];
  ASSERT_EQ(DesignConeBox(cone, box), 0);
  const double want[6] = {-2, -2, 0, 2, 2, 4};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], want[i], 1e-12);
  DesignCone flat = cone;
  // With both centres in one place there is no axis direction, so the evaluation has to report a
  // failure instead of dividing by a zero length. The zero vector given to the normalising
  // function below is refused in the same way.
  flat.centre[1] = flat.centre[0];
  DesignPoint p, n;
  EXPECT_NE(DesignConePoint(flat, 0, 0, &p, &n), 0);  // no axis: cannot be evaluated
  DesignPoint u;
  ASSERT_EQ(DesignNormalise(&u, 3, 0, 4), 0);
  EXPECT_DOUBLE_EQ(u.x, 0.6);
  EXPECT_DOUBLE_EQ(u.z, 0.8);
  EXPECT_NE(DesignNormalise(&u, 0, 0, 0), 0);
  DesignPoint a, b;
  ASSERT_EQ(DesignLineEnds(DesignLine{{1, 2, 3}, {4, 5, 6}}, &a, &b), 0);
  EXPECT_EQ(b.z, 6);
  // The ends are not ordered on any shared axis direction, so the box has to sort each coordinate:
  // x from 1 to 4, y from 2 to 5, z from -6 to 3.
  ASSERT_EQ(DesignLineBox(DesignLine{{4, 2, 3}, {1, 5, -6}}, box), 0);
  const double lb[6] = {1, 2, -6, 4, 5, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], lb[i]);
}

// ---- conversion ----------------------------------------------------------------------

TEST_F(RefGeoTest, SlotTableOfTheConverters) {
  DesignEllipse full = refgeo_circle(3);
  DesignEllipse quarter = refgeo_circle(3, 0, 90);
  TranslatorElement chain;
  chain.type = kElementComplexChain;
  DesignComplex parts;
  // In the chain the line gives 2 points, the quarter arc 100 and the string 5, together 107. The
  // same arc converted alone takes 90 / 6 + 1 = 16 points, as the table below shows.
  parts.components = {refgeo_line({0, 0, 0}, {1, 0, 0}), refgeo_ellipse(kElementArc, quarter), refgeo_string(5)};
  chain.geometry = parts;
  TranslatorElement shape = chain;
  shape.type = kElementComplexShape;
  TranslatorElement spline;
  spline.type = kElementSplineCurve;
  DesignSpline sp;
  sp.poles = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
  sp.order = 2;  // a polyline: drawn through its poles
  spline.geometry = sp;
  TranslatorElement open_shape = refgeo_string(5);
  open_shape.type = kElementShape;
  // The same ring with its first point repeated already has 6 points and must stay at 6, whereas
  // the open one of 5 gains a closing point.
  TranslatorElement closed_shape = open_shape;
  auto& ring = std::get<DesignPointList>(closed_shape.geometry).points;
  ring.push_back(ring.front());
  struct Case {
    const char* what;
    TranslatorElement element;
    int fill;
    // One entry for each element expected. The cone's side has 61 angles x 2 ends x 2 slots, a
    // normal and a position, making 244; a cap has a centre pair and 61 rim pairs, making 124. A
    // full ellipse has 360 / 6 + 1 = 61 points.
    std::vector<int> slots;
    std::vector<int> primitives;
  } cases[] = {
      {"line", refgeo_line({0, 0, 0}, {1, 2, 3}), 0, {2}, {kCadLineStrip}},
      {"line string of 7", refgeo_string(7), 0, {7}, {kCadLineStrip}},
      {"ellipse", refgeo_ellipse(kElementEllipse, full), 0, {61}, {kCadLineStrip}},
      {"filled ellipse", refgeo_ellipse(kElementEllipse, full), 1, {61}, {kCadPolygon}},
      {"arc", refgeo_ellipse(kElementArc, quarter), 0, {16}, {kCadLineStrip}},
      {"chain of line, arc, 5-point string", chain, 0, {107}, {kCadLineStrip}},
      {"complex shape", shape, 0, {107}, {kCadPolygon}},
      {"B-spline curve of order 2", spline, 0, {4}, {kCadLineStrip}},
      {"cone with caps", refgeo_cone(true), 0, {244, 124, 124}, {kCadTriangleStrip, kCadTriangleFan, kCadTriangleFan}},
      {"cone without caps", refgeo_cone(false), 0, {244}, {kCadTriangleStrip}},
      {"shape (6) of 5 points, closed again", open_shape, 0, {6}, {kCadLineStrip}},
      {"shape (6) that repeats its first point", closed_shape, 1, {6}, {kCadLineStrip}},
      {"curve (11) is not converted", [] { auto e = refgeo_string(5); e.type = kElementCurve; return e; }(), 0, {}, {}},
      {"solid (19) is not converted", [&] { auto e = chain; e.type = kElementSolidHeader; return e; }(), 0, {}, {}},
      {"text (17) is not converted", [] { auto e = refgeo_string(5); e.type = kElementText; return e; }(), 0, {}, {}},
  };
  for (const Case& c : cases) {
    CadElementGroup g;
    ASSERT_EQ(ConvertDesignElement(c.element, 1.0, c.fill, g), kStatusSuccess) << c.what;
    // Types that are not converted still return success and simply add no element, which the empty
    // lists stand for. A caller therefore cannot tell from the status alone whether something was
    // added.
    ASSERT_EQ(g.element_count, static_cast<int>(c.slots.size())) << c.what;
    for (std::size_t i = 0; i < c.slots.size(); ++i) {
      EXPECT_EQ(g.elements[i].slot_count, c.slots[i]) << c.what << " " << i;
      EXPECT_EQ(g.elements[i].primitive, c.primitives[i]) << c.what << " " << i;
    }
  }
}

// The largest distance between the arc of a circle and the chords drawn
// for it, against the closed form: a chord of a 6-degree step lies at most
// r (1 - cos 3 degrees) inside the circle.
TEST_F(RefGeoTest, ArcsAreDrawnAtLeastAsFinelyAsEllipses) {
  // For radius 3 the allowed sag is 3 x (1 - cos 3 degrees), about 0.0041.
  const double r = 3, limit = r * (1 - std::cos(3 * kPi / 180));
  struct Case {
    double start, sweep;
  } cases[] = {{0, 220}, {30, -220}, {10, 90}, {0, 359}, {45, 5}, {0, 0.5}, {200, 360}, {0, 725}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " sweep " << c.sweep);
    DesignEllipse arc = refgeo_circle(r, c.start, c.sweep);
    arc.secondary = r;
    CadElementGroup g;
    ASSERT_EQ(ConvertDesignElement(refgeo_ellipse(kElementArc, arc), 1.0, 0, g), kStatusSuccess);
    ASSERT_EQ(g.element_count, 1);
    const auto pts = refgeo_positions(g.elements[0]);
    ASSERT_GE(pts.size(), 2u);
    // Both ends exact.
    for (const auto& [p, degrees] : {std::pair{pts.front(), c.start}, std::pair{pts.back(), c.start + c.sweep}}) {
      // The last point is compared with the angle start + sweep, so a tessellation that stops one
      // step early or rounds the sweep to whole steps fails.
      EXPECT_NEAR(p.x, arc.centre.x + r * std::cos(degrees * kPi / 180), 1e-12);
      EXPECT_NEAR(p.y, arc.centre.y + r * std::sin(degrees * kPi / 180), 1e-12);
    }
    // Every chord: its middle lies at most the 6-degree sag inside the
    // circle, and it spans no more than 6 degrees.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      // The middle of a chord is its point nearest the centre, so the radius minus its distance
      // from the centre is the largest gap between chord and arc.
      const double mx = (pts[i].x + pts[i + 1].x) / 2 - arc.centre.x, my = (pts[i].y + pts[i + 1].y) / 2 - arc.centre.y;
      EXPECT_LE(r - std::hypot(mx, my), limit + 1e-12) << "chord " << i;
      const double chord = std::hypot(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y);
      // A chord spanning 6 degrees has length 2r sin 3 degrees, about 0.314 for radius 3.
      EXPECT_LE(chord, 2 * r * std::sin(3 * kPi / 180) + 1e-12) << "chord " << i;
    }
  }
}

TEST_F(RefGeoTest, EllipseEndsMeetAndTheChainKeepsItsOrder) {
  CadElementGroup g;
  ASSERT_EQ(ConvertDesignElement(refgeo_ellipse(kElementEllipse, refgeo_circle(3)), 1.0, 0, g), kStatusSuccess);
  const auto ring = refgeo_positions(g.elements[0]);
  ASSERT_EQ(ring.size(), 61u);
  // The comparison is exact, not within a tolerance: the outline has to close on the very same
  // point, without a gap from rounding.
  EXPECT_EQ(ring.front().x, ring.back().x);
  EXPECT_EQ(ring.front().y, ring.back().y);
  EXPECT_DOUBLE_EQ(ring.front().x, 13);

  DesignEllipse quarter = refgeo_circle(3, 0, 90);
  TranslatorElement chain;
  chain.type = kElementComplexChain;
  DesignComplex parts;
  parts.components = {refgeo_line({-5, 0, 0}, {-4, 0, 0}), refgeo_ellipse(kElementArc, quarter), refgeo_string(5, 100)};
  chain.geometry = parts;
  // The group already holds the ellipse, so the chain is added after it as element 1. A chain
  // becomes one element, whatever the number of its parts.
  ASSERT_EQ(ConvertDesignElement(chain, 1.0, 0, g), kStatusSuccess);
  const auto pts = refgeo_positions(g.elements[1]);
  ASSERT_EQ(pts.size(), 107u);
  EXPECT_EQ(pts[0].x, -5);
  EXPECT_EQ(pts[1].x, -4);
  // The line fills slots 0 and 1, the arc the next 100 and the string slots 102 to 106. The parts
  // lie far apart in x, so a swapped order would show at these borders.
  EXPECT_DOUBLE_EQ(pts[2].x, 13);  // the arc's start
  EXPECT_EQ(pts[102].x, 100);      // the string's first point
  EXPECT_EQ(pts[106].x, 104);
}

TEST_F(RefGeoTest, AShapeIsDrawnAsItsClosedOutline) {
  TranslatorElement shape = refgeo_string(4);
  shape.type = kElementShape;
  shape.color = 0x02123456;
  shape.weight = 3;
  CadElementGroup g;
  ASSERT_EQ(ConvertDesignElement(shape, 2.0, 1, g), kStatusSuccess);
  ASSERT_EQ(g.element_count, 1);
  // Four points with scale 2: point i is at (2i, 4i, 1), and a fifth slot repeats the first point
  // to close the outline.
  const auto pts = refgeo_positions(g.elements[0]);
  ASSERT_EQ(pts.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pts[i].x, 2.0 * i);
    EXPECT_EQ(pts[i].y, 4.0 * i);
    EXPECT_EQ(pts[i].z, 1.0);
  }
  EXPECT_EQ(pts[4].x, pts[0].x);
  EXPECT_EQ(pts[4].y, pts[0].y);
  EXPECT_EQ(g.elements[0].color, 0x02123456);
  // The line width is the weight plus one, so weight 3 is drawn 4 wide and weight 0 would still be
  // visible. It does not follow the scale.
  EXPECT_EQ(g.elements[0].line_width, 4.0);
  // The scaled vertices reach (6, 12, 1), but the box stays at (3, 6, 0.5). The extents apply the
  // group scale to the box, so it must not contain a scale already.
  const double box[6] = {0, 0, 0.5, 3, 6, 0.5};  // file units
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g.elements[0].box[i], box[i]);
}

TEST_F(RefGeoTest, ScaleTwoDoublesPositionsAndKeepsBoxesInFileUnits) {
  for (const TranslatorElement& e :
       {refgeo_line({1, 2, 3}, {4, 5, 6}), refgeo_string(4), refgeo_ellipse(kElementEllipse, refgeo_circle(3)),
        refgeo_ellipse(kElementArc, refgeo_circle(3, 10, 100)), refgeo_cone(true)}) {
    CadElementGroup one, two;
    ASSERT_EQ(ConvertDesignElement(e, 1.0, 0, one), kStatusSuccess);
    ASSERT_EQ(ConvertDesignElement(e, 2.0, 0, two), kStatusSuccess);
    ASSERT_EQ(one.element_count, two.element_count);
    for (int i = 0; i < one.element_count; ++i) {
      const CadReferenceElement &a = one.elements[i], &b = two.elements[i];
      // The number of points does not depend on the scale, which allows a comparison slot by slot.
      ASSERT_EQ(a.slot_count, b.slot_count);
      const bool pairs = a.primitive == kCadTriangleStrip || a.primitive == kCadTriangleFan;
      for (int k = 0; k < a.slot_count; ++k)
        for (int j = 0; j < 3; ++j) {
          // In strips and fans the even slots are normals, which must keep their length of one;
          // only the odd slots are positions and double.
          const double f = pairs && k % 2 == 0 ? 1.0 : 2.0;  // normals are not scaled
          EXPECT_DOUBLE_EQ(b.vertices[3 * k + j], f * a.vertices[3 * k + j]);
        }
      for (int j = 0; j < 6; ++j) EXPECT_EQ(a.box[j], b.box[j]);
      EXPECT_EQ(a.color, e.color);
      EXPECT_EQ(a.line_width, e.weight + 1.0);
    }
  }
}

TEST_F(RefGeoTest, ConeCapsShareTheSideRimPoints) {
  CadElementGroup g;
  ASSERT_EQ(ConvertDesignElement(refgeo_cone(true), 1.0, 0, g), kStatusSuccess);
  ASSERT_EQ(g.element_count, 3);
  // The strip's 122 positions alternate between the ends: index 2k is on the first end and 2k + 1
  // on the second, both at angle k.
  const auto side = refgeo_positions(g.elements[0], 2, 1);  // positions of the strip
  const auto cap0 = refgeo_positions(g.elements[1], 2, 1);
  const auto cap1 = refgeo_positions(g.elements[2], 2, 1);
  ASSERT_EQ(side.size(), 122u);
  // The centre and 61 rim points. Rim point k is therefore at index k + 1 in the cap.
  ASSERT_EQ(cap0.size(), 62u);
  EXPECT_EQ(cap0[0].z, 0);  // the first end's centre
  EXPECT_EQ(cap1[0].z, 4);
  for (int k = 0; k < 61; ++k) {
    // Exact equality, since cap and side must share their rim points; even a rounding difference
    // could leave a visible crack along the edge.
    EXPECT_EQ(cap0[k + 1].x, side[2 * k].x);
    EXPECT_EQ(cap0[k + 1].y, side[2 * k].y);
    EXPECT_EQ(cap1[k + 1].x, side[2 * k + 1].x);
    EXPECT_EQ(cap1[k + 1].z, side[2 * k + 1].z);
  }
  // Cap normals point out of the cone: down at end 0, up at end 1.
  EXPECT_DOUBLE_EQ(g.elements[1].vertices[2], -1.0);
  EXPECT_DOUBLE_EQ(g.elements[2].vertices[2], 1.0);
}

// ---- curves -----------------------------------------------------------------------

std::string refgeo_fixture(const char* name) {
  return std::string(QUANDOR_SOURCE_DIR) + "/tests/exchange/design/data/" + name;
}

// The one element a fixture drawing holds, as its reader gives it.
TranslatorElement refgeo_read_one(int kind, const char* name) {
  // The scope object is created before the read and lives until the function returns. The fixture
  // of this suite sets up no component cache of its own.
  design_test::CacheScope cache;
  const auto r = design_test::ReadDesign(kind, refgeo_fixture(name));
  EXPECT_EQ(r.read, 0) << name << ": " << r.error;
  EXPECT_EQ(r.elements.size(), 1u) << name;
  // With nothing read, a default element is returned, so the caller goes on after the reported
  // failure instead of indexing an empty vector.
  return r.elements.empty() ? TranslatorElement{} : r.elements[0];
}

// Knots and weights are optional: left empty, the spline is passed on without them, and the
// converter has to supply its own spacing and treat the curve as non-rational.
TranslatorElement refgeo_spline(std::vector<DesignPoint> poles, int order, std::vector<double> knots = {},
                                std::vector<double> weights = {}, bool closed = false) {
  TranslatorElement e;
  e.type = kElementSplineCurve;
  DesignSpline s;
  s.poles = std::move(poles);
  s.order = order;
  s.knots = std::move(knots);
  s.weights = std::move(weights);
  s.closed = closed;
  e.geometry = s;
  return e;
}

// Here the curve is given by the points it passes through, with no poles set. Tangents left at
// their default count as not given.
TranslatorElement refgeo_fit(std::vector<DesignPoint> fit, bool closed = false, DesignPoint start = {},
                             DesignPoint end = {}) {
  TranslatorElement e;
  e.type = kElementSplineCurve;
  DesignSpline s;
  s.fit_points = std::move(fit);
  s.closed = closed;
  s.start_tangent = start;
  s.end_tangent = end;
  e.geometry = s;
  return e;
}

// Points of a curve in closed form at `count` + 1 even parameters of [0, 1].
std::vector<DesignPoint> refgeo_sample(const std::function<DesignPoint(double)>& at, int count = 1500) {
  std::vector<DesignPoint> out;
  for (int i = 0; i <= count; ++i) out.push_back(at(static_cast<double>(i) / count));
  return out;
}

// The Bezier curve of its poles (Bernstein form).
DesignPoint refgeo_bezier(const std::vector<DesignPoint>& p, double t) {
  const int n = static_cast<int>(p.size()) - 1;
  DesignPoint q{0, 0, 0};
  double binomial = 1.0;
  for (int i = 0; i <= n; ++i) {
    // At the ends the powers of zero with exponent zero are 1, so t = 0 gives exactly the first
    // pole and t = 1 the last.
    const double b = binomial * std::pow(t, i) * std::pow(1 - t, n - i);
    q.x += b * p[i].x, q.y += b * p[i].y, q.z += b * p[i].z;
    // Steps from one binomial coefficient to the next without factorials: for four poles the
    // values are 1, 3, 3, 1. The multiplication comes before the division, so these stay whole.
    binomial = binomial * (n - i) / (i + 1);
  }
  return q;
}

// The closed uniform cubic B-spline of its poles: span i blends poles i to
// i + 3 (cyclically).
DesignPoint refgeo_uniform_loop(const std::vector<DesignPoint>& p, double u) {
  const int n = static_cast<int>(p.size());
  const double x = u * n;
  // At u = 1 the product equals n, which would be a span too far. Clamping makes it the end of the
  // last span instead, at t = 1, which is the same point as the start of span 0, so the sampled
  // loop closes.
  const int i = std::min(static_cast<int>(x), n - 1);
  const double t = x - i;
  const double b[4] = {(1 - t) * (1 - t) * (1 - t) / 6, (3 * t * t * t - 6 * t * t + 4) / 6,
                       (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6, t * t * t / 6};
  DesignPoint q{0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    // Indices wrap round: with 5 poles the last span blends poles 4, 0, 1 and 2.
    const DesignPoint& c = p[(i + j) % n];
    q.x += b[j] * c.x, q.y += b[j] * c.y, q.z += b[j] * c.z;
  }
  return q;
}

TEST_F(RefGeoTest, CurvesAreDrawnWithinTheirChordHeightOfTheCurve) {
  const std::vector<DesignPoint> cubic = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
  const std::vector<DesignPoint> loop = {{0, 0, 0}, {10, 0, 0}, {12, 9, 0}, {5, 14, 1}, {-2, 8, 0}};
  std::vector<DesignPoint> wide;  // a Bezier of order 20, beyond the tessellation
  for (int i = 0; i < 20; ++i) wide.push_back({10 * std::cos(0.3 * i), 10 * std::sin(0.3 * i), 0.1 * i});
  TranslatorElement chain;
  chain.type = kElementComplexChain;
  DesignComplex parts;
  // The line ends where the cubic begins, and its two points are what the skip count of 2 removes
  // before the comparison.
  parts.components = {refgeo_line({-3, 0, 0}, {0, 0, 0}), refgeo_spline(cubic, 4)};
  chain.geometry = parts;
  // With weights 1, sqrt(1/2), 1 the quadratic is an exact quarter circle. Its parameter runs
  // differently from this angle, which does not matter, because the test compares distances
  // between shapes and not points at equal parameters.
  const auto circle = [](double t) {
    return DesignPoint{5 * std::cos(t * kPi / 2), 5 * std::sin(t * kPi / 2), 0};
  };
  struct Case {
    const char* what;
    TranslatorElement element;
    std::function<DesignPoint(double)> curve;
    double size;     // the diagonal of the poles' box
    int skip;        // points of the element before the curve's
    double allowed;  // how far the polyline may stray, relative to the size
  } cases[] = {
      {"cubic of a DXF drawing (knots 0 0 0 0 1 1 1 1)", refgeo_read_one(kDesignKindDxf, "spline_cubic.dxf"),
       [&](double t) { return refgeo_bezier(cubic, t); }, std::sqrt(200.0), 0, 1.5 * kDesignCurveChordHeight},
      {"cubic of a DGN drawing (no knot element)", refgeo_read_one(kDesignKindDgn, "bspline_curve.dgn"),
       [&](double t) { return refgeo_bezier(cubic, t); }, std::sqrt(200.0), 0, 1.5 * kDesignCurveChordHeight},
      {"cubic on knots 2 2 2 2 5 5 5 5", refgeo_spline(cubic, 4, {2, 2, 2, 2, 5, 5, 5, 5}),
       [&](double t) { return refgeo_bezier(cubic, t); }, std::sqrt(200.0), 0, 1.5 * kDesignCurveChordHeight},
      {"cubic after a line in a complex chain", chain, [&](double t) { return refgeo_bezier(cubic, t); },
       std::sqrt(200.0), 2, 1.5 * kDesignCurveChordHeight},
      {"rational quarter circle", refgeo_spline({{5, 0, 0}, {5, 5, 0}, {0, 5, 0}}, 3, {}, {1, std::sqrt(0.5), 1}),
       circle, std::sqrt(50.0), 0, 1.5 * kDesignCurveChordHeight},
      {"closed uniform cubic (periodic)", refgeo_spline(loop, 4, {}, {}, true),
       [&](double u) { return refgeo_uniform_loop(loop, u); }, std::hypot(14.0, 14.0, 1.0), 0,
       1.5 * kDesignCurveChordHeight},
      {"Bezier of order 20, sampled evenly", refgeo_spline(wide, 20), [&](double t) { return refgeo_bezier(wide, t); },
       0.0, 0, 1e-3},
  };
  for (Case& c : cases) {
    CadElementGroup g;
    ASSERT_EQ(ConvertDesignElement(c.element, 1.0, 0, g), kStatusSuccess) << c.what;
    ASSERT_EQ(g.element_count, 1) << c.what;
    EXPECT_EQ(g.elements[0].primitive, kCadLineStrip) << c.what;
    auto drawn = curve_test::Positions(g.elements[0]);
    drawn.erase(drawn.begin(), drawn.begin() + c.skip);
    const auto curve = refgeo_sample(c.curve);
    // A size of 0 in the table means that the diagonal is taken from the sampled curve, as for the
    // order 20 case. The tolerances are relative to this size.
    const double size = c.size > 0 ? c.size : curve_test::Diagonal(curve);
    // Every point drawn lies on the curve; the polyline keeps to the curve
    // and covers all of it.
    for (const DesignPoint& p : drawn) EXPECT_LE(curve_test::ToPolyline(p, curve), 1e-5 * size) << c.what;
    // Measured both ways on purpose. From the drawing to the curve finds chords that stray; from
    // the curve to the drawing finds a stretch that was left out, which the first direction would
    // not notice.
    EXPECT_LE(curve_test::Distance(drawn, curve), c.allowed * size) << c.what;
    EXPECT_LE(curve_test::Distance(curve, drawn), c.allowed * size) << c.what;
  }
}

TEST_F(RefGeoTest, FitPointsAreDrawnThroughLikeCadProgramsDrawThem) {
  const std::vector<DesignPoint> fit = {{0, 0, 0}, {3, 4, 0}, {7, 3, 1}, {10, 8, 0}, {14, 2, 0}};
  // Gives the positions of the single element made, or an empty list when the input is no curve,
  // so both outcomes can be checked without touching a missing element.
  auto drawn = [](const TranslatorElement& e) {
    CadElementGroup g;
    EXPECT_EQ(ConvertDesignElement(e, 1.0, 0, g), kStatusSuccess);
    EXPECT_LE(g.element_count, 1);
    return g.element_count == 1 ? curve_test::Positions(g.elements[0]) : std::vector<DesignPoint>{};
  };
  auto unit = [](DesignPoint a, DesignPoint b) {
    const double l = std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
    return DesignPoint{(b.x - a.x) / l, (b.y - a.y) / l, (b.z - a.z) / l};
  };
  auto dot = [](DesignPoint a, DesignPoint b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  // Through every fit point, which are points of the polyline.
  const auto natural = drawn(refgeo_fit(fit));
  // More than 10 points for 5 fit points, so the drawing cannot be just the fit points joined by
  // straight lines.
  ASSERT_GT(natural.size(), 2 * fit.size());
  for (const DesignPoint& f : fit) {
    double nearest = 1e300;
    for (const DesignPoint& p : natural) nearest = std::min(nearest, std::hypot(p.x - f.x, p.y - f.y, p.z - f.z));
    EXPECT_LT(nearest, 1e-9);
  }
  // A repeated fit point changes nothing.
  auto doubled = fit;
  // The copy goes in directly before its original, making a span of zero length. The equal number
  // of points shows that the span is dropped and not divided by.
  doubled.insert(doubled.begin() + 2, fit[2]);
  EXPECT_EQ(drawn(refgeo_fit(doubled)).size(), natural.size());
  // The box holds the curve, which swings beyond the fit points' own box.
  CadElementGroup g;
  ASSERT_EQ(ConvertDesignElement(refgeo_fit(fit), 1.0, 0, g), kStatusSuccess);
  for (const DesignPoint& p : natural) {
    EXPECT_GE(p.x, g.elements[0].box[0] - 1e-9);
    EXPECT_LE(p.y, g.elements[0].box[4] + 1e-9);
    EXPECT_GE(p.z, g.elements[0].box[2] - 1e-9);
  }
  // End tangents, when given, set the directions the curve leaves and
  // arrives in.
  const auto tangents = drawn(refgeo_fit(fit, false, {0, 2, 0}, {1, 0, 0}));
  ASSERT_GT(tangents.size(), 3u);
  // The first chord is compared, not the true tangent, so a small angle is allowed: a cosine of
  // 0.999 is about 2.6 degrees.
  EXPECT_GT(dot(unit(tangents[0], tangents[1]), {0, 1, 0}), 0.999);
  EXPECT_GT(dot(unit(tangents[tangents.size() - 2], tangents.back()), {1, 0, 0}), 0.999);
  // Two fit points, or points on a line: the straight segment.
  for (const auto& line : {std::vector<DesignPoint>{{1, 1, 1}, {4, 5, 1}},
                           std::vector<DesignPoint>{{1, 1, 1}, {2.5, 3, 1}, {3, 3 + 2.0 / 3, 1}, {4, 5, 1}}}) {
    const auto pts = drawn(refgeo_fit(line));
    ASSERT_GE(pts.size(), 2u);
    // The distance is to the segment and not to the endless line, so overshooting an end fails as
    // well. The second list has unevenly spaced points on the same line: x = 3 gives y = 1 + 2 x 4
    // / 3 = 3 + 2 / 3.
    for (const DesignPoint& p : pts) EXPECT_LT(curve_test::PointSegment(p, line.front(), line.back()), 1e-9);
    EXPECT_EQ(pts.front().x, 1);
    EXPECT_EQ(pts.back().y, 5);
  }
  // A closed one comes back to its first point running on smoothly.
  const auto loop = drawn(refgeo_fit({{0, 0, 0}, {10, 0, 0}, {12, 8, 0}, {3, 10, 0}}, true));
  ASSERT_GT(loop.size(), 8u);
  EXPECT_NEAR(loop.back().x, 0, 1e-9);
  EXPECT_NEAR(loop.back().y, 0, 1e-9);
  // The last chord and the first one must point nearly the same way, within about 8 degrees, so
  // the seam shows no corner.
  EXPECT_GT(dot(unit(loop[loop.size() - 2], loop.back()), unit(loop[0], loop[1])), 0.99);
  // One point, even repeated, is no curve.
  EXPECT_TRUE(drawn(refgeo_fit({{1, 2, 3}, {1, 2, 3}})).empty());
}

TEST_F(RefGeoTest, ACurveIsDrawnWithNoMorePointsThanItsFileCanJustify) {
  // Many poles that each turn the curve sharply; and a curve so far from
  // the origin for its size (as a damaged file may put it) that doubles
  // cannot tell its chord heights apart.
  std::vector<DesignPoint> zigzag;
  // The poles jump 1000 in x at each step while y changes between 0 and 10 every second pole, so
  // nearly every span needs fine division.
  for (int i = 0; i < 2000; ++i) zigzag.push_back({i % 2 ? 1000.0 : 0.0, (i / 2) % 2 * 10.0, 0});
  // Near 1.27e28 neighbouring doubles are about 2e12 apart, far more than the curve's width of
  // 10000. Refining until the chord height is small enough could therefore go on without ever
  // getting there.
  const std::vector<DesignPoint> far = {{9087.86, -1.27305e28, 0}, {9087.86, -1.27305e28, 0},
                                        {19087.9, -1.27305e28, 0}, {19087.9, -1.27305e28, 0}};
  for (const auto& poles : {zigzag, far}) {
    std::vector<DesignPoint> points;
    ASSERT_EQ(DesignSplinePoints(std::get<DesignSpline>(refgeo_spline(poles, 4).geometry), &points),
              kDesignCurveDone);
    EXPECT_GE(points.size(), 2u);
    // The limit grows with the poles: 4096 + 16 x 4 = 4160 points for the distant curve and 36096
    // for the zigzag of 2000 poles.
    EXPECT_LE(points.size(), 4096u + 16u * poles.size());
  }
}

// A failed evaluation at one parameter of an arc: the arc of 120 degrees
// keeps 20 of its 21 points; in a chain, the slot count is what was filled.
int refgeo_failing_at_half(const DesignEllipse& e, double t, DesignPoint* p) {
  // The middle of an arc alone (0.5) and one point just past the middle
  // of an arc in a chain (50 / 99).
  if (std::fabs(t - 0.5) < 1e-9 || (t > 0.5 && t < 0.51)) return 1;
  // All other parameters go to the real function, so the remaining points are correct and just the
  // count changes.
  return DesignArcPoint(e, t, p);
}

TEST_F(RefGeoTest, FailedArcPointsAreLeftOutAndNotCounted) {
  design_geometry().arc_point = refgeo_failing_at_half;
  CadElementGroup g;
  ASSERT_EQ(ConvertDesignElement(refgeo_ellipse(kElementArc, refgeo_circle(3, 0, 120)), 1.0, 0, g), kStatusSuccess);
  // 120 / 6 + 1 = 21 points are planned, and point 10 lies at exactly 0.5, which is the one that
  // fails.
  EXPECT_EQ(g.elements[0].slot_count, 20);
  TranslatorElement chain;
  chain.type = kElementComplexChain;
  DesignComplex parts;
  parts.components = {refgeo_line({0, 0, 0}, {1, 0, 0}), refgeo_ellipse(kElementArc, refgeo_circle(3, 0, 90)),
                      refgeo_string(5)};
  chain.geometry = parts;
  ASSERT_EQ(ConvertDesignElement(chain, 1.0, 0, g), kStatusSuccess);
  // In the chain the arc's 100 points lie at k / 99. None is at 0.5, and 50 / 99 = 0.505 is the
  // only one in the failing range, so 2 + 99 + 5 slots remain.
  EXPECT_EQ(g.elements[1].slot_count, 106);  // 107 reserved, one arc point failed
  // Every counted slot holds a point of the chain (none left at zero).
  const auto pts = refgeo_positions(g.elements[1]);
  EXPECT_EQ(pts.back().x, 4);
}

// Cone points fail for every angle past pi: the caps take the rim points
// that were evaluated; a cone with fewer than two is skipped.
int refgeo_cone_half(const DesignCone& c, double d, double a, DesignPoint* p, DesignPoint* n) {
  // The small margin lets the angle pi itself through in spite of rounding. At 6 degrees a step,
  // the angles 0 to 180 give 31 successes.
  if (a > kPi + 1e-9) return 1;
  return DesignConePoint(c, d, a, p, n);
}
int refgeo_cone_one(const DesignCone& c, double d, double a, DesignPoint* p, DesignPoint* n) {
  if (a > 1e-9) return 1;
  return DesignConePoint(c, d, a, p, n);
}

TEST_F(RefGeoTest, ConeCapsUseTheRimPointsEvaluated) {
  design_geometry().cone_point = refgeo_cone_half;
  CadElementGroup g;
  ASSERT_EQ(ConvertDesignElement(refgeo_cone(true), 1.0, 0, g), kStatusSuccess);
  ASSERT_EQ(g.element_count, 3);
  // Each of the 31 angles gives two ends with a normal and a position, 124 slots. A cap has its
  // centre pair and 31 rim pairs, 64 slots.
  EXPECT_EQ(g.elements[0].slot_count, 4 * 31);
  EXPECT_EQ(g.elements[1].slot_count, 2 + 2 * 31);
  const auto side = refgeo_positions(g.elements[0], 2, 1);
  const auto cap0 = refgeo_positions(g.elements[1], 2, 1);
  for (int k = 0; k < 31; ++k) EXPECT_EQ(cap0[k + 1].y, side[2 * k].y) << k;
  // The sine is not negative up to pi, so a negative y could only come from a slot of the failed
  // half.
  for (const DesignPoint& p : cap0) EXPECT_GE(p.y, -1e-12);  // nothing from the failed half

  design_geometry().cone_point = refgeo_cone_one;
  CadElementGroup h;
  ASSERT_EQ(ConvertDesignElement(refgeo_cone(true), 1.0, 0, h), kStatusSuccess);
  // With only angle 0 evaluated there is a single rim position at each end, too little for a
  // surface. The side and both caps are left out, and the call still returns success.
  EXPECT_EQ(h.element_count, 0);
}

TEST_F(RefGeoTest, TheElementArrayGrowsInStepsOf500) {
  CadElementGroup g;
  for (int i = 0; i < 600; ++i) ASSERT_EQ(ConvertDesignElement(refgeo_string(2), 1.0, 0, g), kStatusSuccess);
  EXPECT_EQ(g.element_count, 600);
  // The first 500 places are used up by element 501, which adds another 500.
  EXPECT_EQ(g.capacity, 1000);
}

TEST_F(RefGeoTest, RunningOutOfMemoryKeepsWhatWasConverted) {
  const std::vector<TranslatorElement> elements = {
      refgeo_line({0, 0, 0}, {1, 1, 1}), refgeo_string(5), refgeo_ellipse(kElementEllipse, refgeo_circle(2)),
      refgeo_cone(true), refgeo_spline({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}, 4),
      refgeo_fit({{0, 0, 0}, {3, 4, 0}, {7, 3, 1}})};
  failtest::fail_each(
      "conversion", failtest::nth_alloc(),
      [&] {
        // A new group for each attempt, so that leftovers of a failed one do not change which
        // allocation is hit next.
        CadElementGroup g;
        for (const TranslatorElement& e : elements) {
          const int before = g.element_count;
          const int st = ConvertDesignElement(e, 1.0, 0, g);
          if (st != kStatusSuccess) {
            EXPECT_EQ(st, kStatusNoMemory);
            // A cone adds three elements, so a failure at its last cap can leave the side and the
            // first cap counted. Callers have to accept such a partly converted element after
            // running out of memory.
            EXPECT_LE(g.element_count, before + 2);  // a cone's side may stand before its caps
            return false;
          }
        }
        // Line, string, ellipse, spline and fitted curve give one element each and the cone gives
        // three, so a run without failure ends with 8.
        EXPECT_EQ(g.element_count, 8);
        return true;
      });
}

}  // namespace
