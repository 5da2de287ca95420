// The DXF components against hand-written drawings and themselves: entity
// kinds, bulges, object coordinates, layers and colours, header variables,
// the release-12 writer, seeds and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exchange/design/dxf/dxf_codec.h"
#include "exchange/design/translator.h"
#include "tests/exchange/design/design_test_support.h"

namespace {

using design_test::ReadDesign;
using design_test::WriteDesign;

// Joins three bodies into a minimal drawing of HEADER, TABLES and ENTITIES, closed by EOF. The
// bodies are pasted in as they stand, so each must consist of whole code and value line pairs and
// end with a newline; otherwise the ENDSEC that follows would be read as part of it. An empty
// string gives an empty section.
std::string DxfOf(const std::string& header, const std::string& tables, const std::string& entities) {
  return "  0\nSECTION\n  2\nHEADER\n" + header + "  0\nENDSEC\n  0\nSECTION\n  2\nTABLES\n" + tables +
         "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
}

// The name in.dxf is fixed, so a second call with the same directory replaces the first drawing.
// The file stays on disk after the read, and the header test relies on that to open it again by
// path.
design_test::ReadResult ReadDxfText(const design_test::ScratchDir& dir, const std::string& text) {
  const std::string path = dir.File("in.dxf");
  design_test::WriteText(path, text);
  return ReadDesign(kDesignKindDxf, path);
}

TEST(DxfCodecRead, EntityKindsBecomeElements) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string entities =
      "0\nLINE\n8\nA\n62\n1\n10\n1\n20\n2\n30\n3\n11\n4\n21\n5\n31\n6\n"
      "0\nCIRCLE\n8\nA\n10\n1\n20\n1\n30\n0\n40\n2.5\n"
      "0\nARC\n8\nA\n10\n0\n20\n0\n30\n0\n40\n1\n50\n350\n51\n10\n"
      "0\nELLIPSE\n8\nB\n10\n0\n20\n0\n30\n0\n11\n0\n21\n2\n31\n0\n40\n0.5\n41\n0\n42\n6.283185307179586\n"
      "0\n3DFACE\n8\nB\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n13\n1\n23\n1\n33\n0\n"
      "0\nSPLINE\n8\nB\n70\n8\n71\n2\n72\n6\n73\n3\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n"
      "10\n0\n20\n0\n30\n0\n10\n1\n20\n1\n30\n0\n10\n2\n20\n0\n30\n0\n"
      "0\nTEXT\n8\nB\n10\n0\n20\n0\n1\nhello\n";
  // Seven entities go in and six elements come out: TEXT yields no element and does not fail the
  // read.
  const auto r = ReadDxfText(dir, DxfOf("", "", entities));
  ASSERT_EQ(r.open, 0) << r.error;
  ASSERT_EQ(r.elements.size(), 6u);
  // The curve types separate full from partial: the circle and the ellipse running from 0 to 2 pi
  // are both 15, while the arc is 16.
  const int types[] = {3, 15, 16, 15, 14, 27};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r.elements[i].type, types[i]) << i;
  const auto& line = std::get<DesignLine>(r.elements[0].geometry);
  EXPECT_EQ(line.start.z, 3.0);
  EXPECT_EQ(line.end.x, 4.0);
  EXPECT_EQ(r.elements[0].color, 0x020000FF);  // index 1 is red
  const auto& arc = std::get<DesignEllipse>(r.elements[2].geometry);
  EXPECT_DOUBLE_EQ(arc.start_angle, 350.0);
  // The sweep is end minus start, brought into the positive range: 10 - 350 = -340, plus 360 gives
  // 20.
  EXPECT_DOUBLE_EQ(arc.sweep_angle, 20.0);  // across 0 degrees
  const auto& ellipse = std::get<DesignEllipse>(r.elements[3].geometry);
  // The major axis arrives as the vector (0,2), so its length 2 is the primary radius and the
  // ratio 0.5 makes the secondary 1. The unit vectors follow from it: u points along +y, and v is
  // u turned a quarter counter-clockwise, along -x.
  EXPECT_DOUBLE_EQ(ellipse.primary, 2.0);
  EXPECT_DOUBLE_EQ(ellipse.secondary, 1.0);
  EXPECT_NEAR(ellipse.axis_u.y, 1.0, 1e-15);
  EXPECT_NEAR(ellipse.axis_v.x, -1.0, 1e-15);
  const auto& face = std::get<DesignComplex>(r.elements[4].geometry);
  ASSERT_EQ(face.components.size(), 1u);
  EXPECT_EQ(std::get<DesignPointList>(face.components[0].geometry).points.size(), 4u);  // a triangle, closed
  // A face reads back as filled. The writer test uses the same property to tell a 3DFACE from a
  // closed polyline, since both have type 14.
  EXPECT_NE(r.elements[4].fill_color, 0);
  const auto& spline = std::get<DesignSpline>(r.elements[5].geometry);
  // Order is degree plus one, so the stated degree 2 gives 3. The counts must agree as well: 3
  // poles plus order 3 makes the 6 knots.
  EXPECT_EQ(spline.order, 3);
  EXPECT_EQ(spline.poles.size(), 3u);
  EXPECT_EQ(spline.knots.size(), 6u);
  // Layers A and B take levels 1 and 2.
  EXPECT_EQ(r.elements[0].level, 1);
  // Neither name is a number and there is no layer table, so levels are handed out in the order
  // the entities first use the layers.
  EXPECT_EQ(r.elements[3].level, 2);
}

TEST(DxfCodecRead, ASplineOfFitPointsKeepsThemAndItsEndTangents) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  // Degree 2 stated, three fit points, both end tangents; then a closed
  // one without tangents.
  const std::string entities =
      "0\nSPLINE\n8\n0\n70\n8\n71\n2\n74\n3\n12\n1\n22\n0\n32\n0\n13\n0\n23\n-2\n33\n0\n"
      "11\n0\n21\n0\n31\n0\n11\n3\n21\n4\n31\n1\n11\n7\n21\n3\n31\n0\n"
      "0\nSPLINE\n8\n0\n70\n9\n71\n3\n74\n3\n11\n0\n21\n0\n31\n0\n11\n10\n21\n0\n31\n0\n11\n5\n21\n8\n31\n0\n";
  const auto r = ReadDxfText(dir, DxfOf("", "", entities));
  ASSERT_EQ(r.elements.size(), 2u) << r.error;
  const auto& open = std::get<DesignSpline>(r.elements[0].geometry);
  EXPECT_EQ(r.elements[0].type, kElementSplineCurve);
  // With no control points in the entity, poles and knots stay empty; the fit points are kept as
  // data and not turned into a computed curve.
  EXPECT_TRUE(open.poles.empty());
  EXPECT_TRUE(open.knots.empty());
  ASSERT_EQ(open.fit_points.size(), 3u);
  EXPECT_EQ(open.fit_points[1].x, 3);
  EXPECT_EQ(open.fit_points[1].z, 1);
  // The stated degree 2 would give order 3, so this shows that the stated degree is not used for a
  // fit-point spline.
  EXPECT_EQ(open.order, 4);  // a curve through fit points is a cubic
  EXPECT_EQ(open.start_tangent.x, 1);
  EXPECT_EQ(open.end_tangent.y, -2);
  EXPECT_FALSE(open.closed);
  const auto& closed = std::get<DesignSpline>(r.elements[1].geometry);
  // Closedness is bit 1 of the flags: 9 has it set, 8 in the first spline does not. The first fit
  // point is not repeated at the end, so the count stays three.
  EXPECT_TRUE(closed.closed);
  EXPECT_EQ(closed.fit_points.size(), 3u);
  // Absent tangents read as zero vectors.
  EXPECT_EQ(closed.start_tangent.x, 0);
  EXPECT_EQ(closed.end_tangent.y, 0);
}

TEST(DxfCodecRead, BulgesBecomeArcsOfTheirChords) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  // A half circle from (0,0) to (2,0) (bulge 1: counter-clockwise, centre
  // (1,0)), then a straight run to (2,2), closed back to the start.
  const std::string entities =
      "0\nLWPOLYLINE\n8\n0\n90\n3\n70\n1\n38\n5\n10\n0\n20\n0\n42\n1\n10\n2\n20\n0\n10\n2\n20\n2\n";
  // A bulge is the tangent of a quarter of the arc's angle, so bulge 1 means 4 * atan(1) = 180
  // degrees. The chord from (0,0) to (2,0) is then a diameter, which gives radius 1 and centre
  // (1,0).
  const auto r = ReadDxfText(dir, DxfOf("", "", entities));
  ASSERT_EQ(r.elements.size(), 1u) << r.error;
  EXPECT_EQ(r.elements[0].type, 14);
  const auto& parts = std::get<DesignComplex>(r.elements[0].geometry).components;
  // One part is the arc; the two straight segments after it are joined into a single line string
  // instead of becoming a part each.
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_EQ(parts[0].type, 16);
  const auto& arc = std::get<DesignEllipse>(parts[0].geometry);
  EXPECT_NEAR(arc.centre.x, 1.0, 1e-12);
  EXPECT_NEAR(arc.centre.y, 0.0, 1e-12);
  EXPECT_NEAR(arc.centre.z, 5.0, 1e-12);  // the elevation
  EXPECT_NEAR(arc.primary, 1.0, 1e-12);
  EXPECT_NEAR(arc.sweep_angle, 180.0, 1e-9);
  // The ends and the middle are compared as points because the start angle alone means nothing
  // without the arc's axes. The middle point also catches an arc bent to the wrong side, which
  // would have the same ends.
  const DesignPoint start = design_test::EllipseAt(arc, arc.start_angle);
  const DesignPoint end = design_test::EllipseAt(arc, arc.start_angle + arc.sweep_angle);
  const DesignPoint mid = design_test::EllipseAt(arc, arc.start_angle + arc.sweep_angle / 2);
  EXPECT_NEAR(start.x, 0.0, 1e-12);
  EXPECT_NEAR(end.x, 2.0, 1e-12);
  EXPECT_NEAR(mid.y, -1.0, 1e-12);  // counter-clockwise from (0,0) to (2,0) passes below
  const auto& run = std::get<DesignPointList>(parts[1].geometry).points;
  // The points are (2,0), (2,2) and (0,0).
  ASSERT_EQ(run.size(), 3u);
  EXPECT_EQ(run[1].y, 2.0);
  EXPECT_EQ(run[2].x, 0.0);  // the closing segment
}

TEST(DxfCodecRead, ObjectCoordinatesFollowTheExtrusion) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  // A circle whose extrusion is -z: object x is world -x.
  const auto r = ReadDxfText(dir, DxfOf("", "", "0\nCIRCLE\n8\n0\n10\n3\n20\n4\n30\n5\n40\n1\n210\n0\n220\n0\n230\n-1\n"));
  ASSERT_EQ(r.elements.size(), 1u);
  const auto& c = std::get<DesignEllipse>(r.elements[0].geometry);
  // For the normal (0,0,-1) the object x axis is world y crossed with the normal, (-1,0,0), and
  // the object y axis stays (0,1,0). The centre (3,4,5) therefore becomes (-3,4,-5): z changes
  // sign too, since it is measured along the normal.
  EXPECT_NEAR(c.centre.x, -3.0, 1e-12);
  EXPECT_NEAR(c.centre.y, 4.0, 1e-12);
  EXPECT_NEAR(c.centre.z, -5.0, 1e-12);
  EXPECT_NEAR(c.axis_u.x, -1.0, 1e-12);
}

TEST(DxfCodecRead, LayersColoursAndHeader) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string header = "9\n$ACADVER\n1\nAC1032\n9\n$INSBASE\n10\n1.5\n20\n-2\n30\n3\n9\n$INSUNITS\n70\n2\n";
  const std::string tables =
      "0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nwalls\n70\n0\n62\n-3\n0\nLAYER\n2\n7\n62\n5\n0\nENDTAB\n";
  const std::string entities =
      "0\nLINE\n8\nwalls\n10\n0\n20\n0\n11\n1\n21\n1\n"
      "0\nLINE\n8\n7\n62\n256\n10\n0\n20\n0\n11\n1\n21\n1\n"
      "0\nLINE\n8\nroof\n62\n0\n420\n1193046\n10\n0\n20\n0\n11\n1\n21\n1\n"
      "0\nLINE\n8\nwalls\n62\n-30\n10\n0\n20\n0\n11\n1\n21\n1\n";
  const auto r = ReadDxfText(dir, DxfOf(header, tables, entities));
  ASSERT_EQ(r.elements.size(), 4u) << r.error;
  EXPECT_EQ(r.elements[0].level, 1);  // walls: the first free level
  EXPECT_EQ(r.elements[1].level, 7);  // a layer named 7 keeps it
  // The layer roof is missing from the table, so it is given a level on first use: the next free
  // one after walls.
  EXPECT_EQ(r.elements[2].level, 2);
  // This line has no colour of its own and takes the layer's. The minus sign only marks the layer
  // as off, so the index used is 3.
  EXPECT_EQ(r.elements[0].color, dxf::AciWord(3));   // the layer's colour (switched off: -3)
  EXPECT_EQ(r.elements[1].color, dxf::AciWord(5));   // BYLAYER
  // The true colour wins over the index 0 in the same entity. Its bytes are stored in reverse, red
  // lowest, under a top byte of 02: 0x123456 becomes 0x563412 below that byte.
  EXPECT_EQ(r.elements[2].color, 0x02563412);        // true colour 0x123456
  EXPECT_EQ(r.elements[3].color, dxf::AciWord(30));  // a negative index
  EXPECT_DOUBLE_EQ(r.header.origin[0], 1.5);
  EXPECT_DOUBLE_EQ(r.header.origin[1], -2.0);
  EXPECT_EQ(r.header.insunits, 2);
  EXPECT_STREQ(r.header.master_unit, "ft");
  EXPECT_EQ(r.unit_count, 1);
  const std::string path = dir.File("in.dxf");
  DesignFileHeader h;
  double scale = 0.0;
  // The header can also be read by path without opening a reader. The scale is metres per drawing
  // unit, 0.3048 for feet, and a missing file returns 0.
  ASSERT_EQ(ReadDrawingFileHeader(path, &h, &scale), 1);
  EXPECT_DOUBLE_EQ(scale, 0.3048);
  EXPECT_DOUBLE_EQ(h.origin[2], 3.0);
  EXPECT_EQ(ReadDrawingFileHeader(dir.File("none.dxf"), &h, &scale), 0);
}

TEST(DxfCodecRead, DamagedDrawingsAreRefusedWithTheLine) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  // The intact drawing serves twice: cut short as a damaged case, and with altered line ends as
  // one that must still be read. Dropping 10 characters removes the 8 of the EOF pair and the last
  // 2 of ENDSEC, leaving ENDSE.
  const std::string good = DxfOf("", "", "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n");
  struct Case {
    const char* what;
    std::string text;
    // A fragment that must occur somewhere in the error text, so the rest of the wording may
    // change freely.
    const char* message;
  } cases[] = {
      {"empty", "", "SECTION"},
      {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "xxxx", "binary"},
      {"cut off", good.substr(0, good.size() - 10), "cut off"},
      {"bad code", "  0\nSECTION\n  x\nHEADER\n", "line 3"},
      {"odd lines", "  0\nSECTION\n  2\n", "without its value"},
      {"bad number", DxfOf("", "", "0\nLINE\n8\n0\n10\nabc\n"), "not a number"},
      {"infinite", DxfOf("", "", "0\nLINE\n8\n0\n10\ninf\n"), "not a number"},
      {"spline order", DxfOf("", "", "0\nSPLINE\n71\n9\n10\n0\n20\n0\n10\n1\n20\n1\n"), "degree"},
      {"huge degree", DxfOf("", "", "0\nSPLINE\n71\n1e12\n10\n0\n20\n0\n10\n1\n20\n1\n"), "degree"},
  };
  for (const Case& c : cases) {
    const auto r = ReadDxfText(dir, c.text);
    // Every kind of damage gives the same error code, so only the message tells the cases apart.
    EXPECT_EQ(r.open, kDesignErrorFormat) << c.what;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
  }
  // Comments, CR LF line ends, padded codes and unknown entities are fine.
  std::string crlf;
  for (char ch : "999\nmade by hand\n" + good) {
    // Puts a carriage return before each newline, in the leading 999 comment pair as well as in
    // the drawing.
    if (ch == '\n') crlf += '\r';
    if (ch) crlf += ch;
  }
  const auto r = ReadDxfText(dir, crlf);
  EXPECT_EQ(r.open, 0) << r.error;
  EXPECT_EQ(r.elements.size(), 1u);
}

TEST(DxfCodecWrite, ReleaseTwelveEntitiesFromRecords) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string path = dir.File("out.dxf");
  std::vector<TranslatorElement> in;
  // The last argument is the fill. The same triangle goes in filled and unfilled, and the two must
  // come out as different entities: a 3DFACE and a closed polyline.
  in.push_back(design_test::Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 2.5}, 3, 0x020000FF, true));
  in.push_back(design_test::Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 2.5}, 3, 0x020000FF, false));
  in.push_back(design_test::LineString({{0.1, 0.2, 0.3}, {1e-7, -5e6, 7}}, 12, 0x0200FF00));
  in.push_back(design_test::LineString({{1, 1, 1}}, 12, 0x0200FF00));  // one point: passed over
  const auto w = WriteDesign(kDesignKindDxf, path, in);
  ASSERT_EQ(w.close, 1) << w.error;
  const std::string text = design_test::ReadText(path);
  EXPECT_NE(text.find("AC1009"), std::string::npos);
  EXPECT_NE(text.find("3DFACE"), std::string::npos);
  // The end marker is 8 characters long, so finding it at size - 8 proves that nothing follows it.
  EXPECT_EQ(text.rfind("  0\nEOF\n"), text.size() - 8);
  const auto r = ReadDesign(kDesignKindDxf, path);
  ASSERT_EQ(r.open, 0) << r.error;
  // Four records went in. The single-point one is dropped without an error, unlike the refused
  // elements in the last test, which make the close fail.
  ASSERT_EQ(r.elements.size(), 3u);
  EXPECT_EQ(r.elements[0].type, 14);  // the 3DFACE
  EXPECT_NE(r.elements[0].fill_color, 0);
  EXPECT_EQ(r.elements[1].type, 14);  // the closed polyline
  EXPECT_EQ(r.elements[1].fill_color, 0);
  // Two points still come back as a line string, type 4, and not as a LINE, type 3.
  EXPECT_EQ(r.elements[2].type, 4);
  EXPECT_EQ(r.elements[0].level, 3);
  EXPECT_EQ(r.elements[2].level, 12);
  EXPECT_EQ(r.elements[0].color, 0x020000FF);
  EXPECT_EQ(r.elements[2].color, 0x0200FF00);
  const auto& p = std::get<DesignPointList>(r.elements[2].geometry).points;
  ASSERT_EQ(p.size(), 2u);
  // Compared with EXPECT_EQ on purpose: a number format that rounds would pass a tolerance check
  // but fail here.
  EXPECT_EQ(p[1].x, 1e-7);  // shortest exact decimal form
  EXPECT_EQ(p[1].y, -5e6);
}

TEST(DxfCodecWrite, SeedEntitiesAreCopiedAndUnreadableSeedsRefused) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string seed = dir.File("seed.dxf");
  design_test::WriteText(
      seed, DxfOf("9\n$INSBASE\n10\n7\n20\n8\n30\n9\n9\n$INSUNITS\n70\n4\n", "",
                  "0\nLINE\n8\nkeep\n62\n4\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n1\n"
                  "0\nARC\n8\nkeep\n10\n5\n20\n5\n30\n0\n40\n2\n50\n0\n51\n90\n"
                  "0\nELLIPSE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n3\n21\n0\n31\n0\n40\n0.5\n41\n0\n42\n3.14159\n"));
  std::vector<TranslatorElement> in{design_test::LineString({{0, 0, 0}, {2, 2, 2}}, 1, 0x02FFFFFF)};
  const std::string out = dir.File("out.dxf");
  const auto w = WriteDesign(kDesignKindDxf, out, in, seed.c_str());
  ASSERT_EQ(w.close, 1) << w.error;
  const auto r = ReadDesign(kDesignKindDxf, out);
  // The seed's three entities come first, in their own order, followed by the one new line string.
  ASSERT_EQ(r.elements.size(), 4u) << r.error;
  EXPECT_EQ(r.elements[0].type, 3);
  EXPECT_EQ(r.elements[0].color, dxf::AciWord(4));
  EXPECT_EQ(r.elements[1].type, 16);
  const auto& arc = std::get<DesignEllipse>(r.elements[1].geometry);
  EXPECT_DOUBLE_EQ(arc.primary, 2.0);
  EXPECT_DOUBLE_EQ(arc.sweep_angle, 90.0);
  // Release 12 has no ELLIPSE entity, so the curve can only be carried over as points.
  EXPECT_EQ(r.elements[2].type, 4);  // the half ellipse as a polyline
  EXPECT_EQ(r.elements[3].type, 4);
  // Base point and units are taken from the seed's header.
  EXPECT_DOUBLE_EQ(r.header.origin[1], 8.0);
  EXPECT_EQ(r.header.insunits, 4);
  // A seed that cannot be read: refused, target untouched, nothing left.
  design_test::WriteText(out, "old drawing");
  const std::string broken = dir.File("broken.dxf");
  design_test::WriteText(broken, "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\nx\n");
  // One seed exists but has x where a coordinate belongs, the other does not exist. Both must fail
  // at create, before the old target is replaced.
  for (const std::string& s : {broken, dir.File("missing.dxf")}) {
    const auto refused = WriteDesign(kDesignKindDxf, out, in, s.c_str());
    EXPECT_EQ(refused.create, kDesignErrorSeed) << s;
    EXPECT_EQ(design_test::ReadText(out), "old drawing");
  }
  // The three are seed.dxf, out.dxf and broken.dxf; a leftover temporary file would raise the
  // count.
  EXPECT_EQ(dir.Files().size(), 3u);
}

TEST(DxfCodecWrite, DrawingsHaveUnitCountOneAndTheSeedsUnits) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  DesignWriter* w = nullptr;
  ASSERT_EQ(CreateDesignWriter(kDesignKindDxf, 1, &w), kDesignCreated);
  // The count is 0 until a drawing has been created, then 1.
  EXPECT_EQ(w->GetUnitCount(), 0);
  ASSERT_EQ(w->Create(dir.File("a.dxf"), 0, nullptr), 0);
  EXPECT_EQ(w->GetUnitCount(), 1);
  ASSERT_NE(w->GetHeader(), nullptr);
  EXPECT_STREQ(w->GetHeader()->master_unit, "");  // unitless: no unit conversion
  EXPECT_EQ(w->Close(), 1);
  const std::string seed = dir.File("seed.dxf");
  design_test::WriteText(seed, DxfOf("9\n$INSUNITS\n70\n4\n", "", ""));
  // The same writer is used again after Close, and the units must now come from the new seed and
  // not from the unitless first drawing.
  ASSERT_EQ(w->Create(dir.File("b.dxf"), 0, seed.c_str()), 0);
  EXPECT_EQ(w->GetUnitCount(), 1);
  EXPECT_STREQ(w->GetHeader()->master_unit, "mm");
  EXPECT_EQ(w->Close(), 1);
  w->Release();
}

TEST(DxfCodecWrite, RefusedElementsSpoilTheDrawing) {
  design_test::CacheScope cache;
  design_test::ScratchDir dir;
  const std::string out = dir.File("out.dxf");
  TranslatorElement cone;
  cone.type = 23;
  cone.geometry = DesignCone{};
  // Three separate reasons for refusal: a cone, which has no counterpart here, a coordinate that
  // is not finite, and a negative level.
  for (const TranslatorElement& bad : {cone, design_test::LineString({{0, 0, 0}, {INFINITY, 0, 0}}, 1, 0),
                                       design_test::LineString({{0, 0, 0}, {1, 0, 0}}, -1, 0)}) {
    std::vector<TranslatorElement> in{bad};
    const auto w = WriteDesign(kDesignKindDxf, out, in);
    // The bad element is reported at the write, and the close then returns 0 and leaves no target
    // file, so a caller cannot end up with a partial drawing.
    EXPECT_EQ(w.write, kDesignErrorArgument);
    EXPECT_EQ(w.close, 0);
    EXPECT_FALSE(design_test::Exists(out));
  }
  // Checks the whole directory, so temporary files must be gone too.
  EXPECT_TRUE(dir.Files().empty());
}

}  // namespace
