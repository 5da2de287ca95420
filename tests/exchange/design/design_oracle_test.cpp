// The DGN and DXF components against GDAL (ogr2ogr, ogrinfo) and ezdxf, run
// as programs through tests/exchange/design/design_oracle.py: files GDAL
// writes read as ogrinfo prints them, the element kinds GDAL does not write
// (from the script's own writer) as ogrinfo confirms them, our files as
// ogrinfo and ezdxf read them, ezdxf's drawings as ezdxf reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/design/dgn/dgn_format.h"
#include "exchange/design/dxf/dxf_codec.h"
#include "exchange/design/translator.h"
#include "tests/exchange/design/design_test_support.h"

namespace {

using design_test::Lines;
using design_test::Words;

// The shell's && makes the status zero when ogr2ogr runs and the system Python can import ezdxf;
// either one failing makes it non-zero, and SetUp then skips the test.
bool OracleToolsPresent() {
  int status = 0;
  design_test::Run("ogr2ogr --version >/dev/null 2>&1 && /usr/bin/python3 -c 'import ezdxf' 2>/dev/null", &status);
  return status == 0;
}

// One feature as design_oracle.py prints it.
struct OgrFeature {
  // The geometry kind as printed, such as "LINESTRING" or "POLYGON".
  std::string kind;
  std::vector<std::string> fields;  // DGN: type, level, colour index; DXF: layer, subclasses, 0
  std::string pen, brush;
  std::vector<double> coords;
};

// Runs the script on a file and turns each "F" line into a feature. Standard error is thrown away
// and other lines are passed over, so a run that fails gives an empty list. Callers therefore
// assert the number of features before they index into it.
std::vector<OgrFeature> Ogr(const std::string& path) {
  std::vector<OgrFeature> features;
  for (const std::string& line : Lines(design_test::Run(design_test::Oracle() + "ogr '" + path + "' 2>/dev/null"))) {
    const auto w = Words(line);
    if (w.size() < 8 || w[0] != "F") continue;
    OgrFeature f;
    f.kind = w[1];
    f.fields = {w[2], w[3], w[4]};
    f.pen = w[5];
    f.brush = w[6];
    // The word before the coordinates counts numbers, not points: a 3-D line of two points says 6.
    // The second bound in the loop keeps a count larger than the line from reading past its words.
    const std::size_t n = std::strtoul(w[7].c_str(), nullptr, 10);
    for (std::size_t i = 0; i < n && 8 + i < w.size(); ++i) f.coords.push_back(std::strtod(w[8 + i].c_str(), nullptr));
    features.push_back(std::move(f));
  }
  return features;
}

// The colour word holds red in its low byte, so 0x020000FF gives "ff0000"; the top byte is left
// out. The result has the form of the script's pen and brush fields, which lets the tests compare
// text. Six digits and the terminator fit the eight bytes.
std::string Hex(ColorWord word) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
  return buf;
}

// Flattened points with consecutive repeats removed.
std::vector<double> Flatten(const std::vector<DesignPoint>& points) {
  std::vector<double> out;
  for (const DesignPoint& p : points) {
    // The comparison is exact and looks at the last point kept. This drops the joint that two
    // parts of a chain share, but keeps a ring's closing point, because that repeats the first
    // point and not the one before it.
    if (out.size() >= 3 && out[out.size() - 3] == p.x && out[out.size() - 2] == p.y && out.back() == p.z) continue;
    out.insert(out.end(), {p.x, p.y, p.z});
  }
  return out;
}

// The same reduction as Flatten for numbers that already lie in a row. It steps in threes and
// leaves out an incomplete last point, so it suits 3-D coordinates and not the pairs printed for a
// 2-D file.
std::vector<double> Dedup(const std::vector<double>& c) {
  std::vector<double> out;
  for (std::size_t i = 0; i + 2 < c.size(); i += 3) {
    if (out.size() >= 3 && out[out.size() - 3] == c[i] && out[out.size() - 2] == c[i + 1] && out.back() == c[i + 2])
      continue;
    out.insert(out.end(), {c[i], c[i + 1], c[i + 2]});
  }
  return out;
}

// Collects the points of an element, going down into the components of a complex one in their
// order. Ellipses, cones and splines add no points here, so the tests check those from their own
// geometry. Joints between components come out twice until Flatten removes them.
std::vector<DesignPoint> ElementPoints(const TranslatorElement& e) {
  std::vector<DesignPoint> pts;
  if (const auto* l = std::get_if<DesignPointList>(&e.geometry)) pts = l->points;
  if (const auto* l = std::get_if<DesignLine>(&e.geometry)) pts = {l->start, l->end};
  if (const auto* c = std::get_if<DesignComplex>(&e.geometry))
    for (const auto& part : c->components) {
      const auto more = ElementPoints(part);
      pts.insert(pts.end(), more.begin(), more.end());
    }
  return pts;
}

// GTEST_SKIP in SetUp keeps the test body from running, so the bodies can count on both tools.
// GoogleTest builds a new fixture object for each test, so the cache scope and the scratch
// directory are not carried from one test to the next.
class DesignOracle : public testing::Test {
 protected:
  void SetUp() override {
    if (!OracleToolsPresent()) GTEST_SKIP() << "ogr2ogr or python3-ezdxf is not installed";
  }
  design_test::CacheScope cache_;
  design_test::ScratchDir dir_;
};

// ------------------------------------------------------------------ DGN read

TEST_F(DesignOracle, DgnFilesOfOgr2ogrReadAsOgrinfoPrintsThem) {
  // The geometry text is quoted because it contains the commas that otherwise separate columns.
  // The rows are written in the order of the types array below, which is matched to them by
  // position.
  std::string csv = "WKT,Level,ColorIndex\n";
  csv += "\"LINESTRING Z (0 0 0,1.5 2.25 3)\",1,3\n";
  csv += "\"LINESTRING Z (0 0 1,1 0 1,2 1 1,3 1 2)\",2,4\n";
  csv += "\"POLYGON Z ((0 0 0,4 0 0,4 4 1,0 4 1,0 0 0))\",3,5\n";
  // These two rows have 250 and 181 points and are expected back as the complex types 12 and 14,
  // while the short rows stay simple elements.
  std::string long_string = "\"LINESTRING Z (", long_ring = "\"POLYGON Z ((";
  for (int i = 0; i < 250; ++i) long_string += (i ? "," : "") + std::to_string(i * 0.5) + " " + std::to_string(std::sin(i * 0.1)) + " 2";
  for (int i = 0; i < 180; ++i)
    long_ring += (i ? "," : "") + std::to_string(10 * std::cos(i * 2 * M_PI / 180)) + " " +
                 std::to_string(10 * std::sin(i * 2 * M_PI / 180)) + " 0";
  long_string += ")\",17,200\n";
  // The ring is closed with the very text std::to_string gives for i = 0, where 10 cos 0 is
  // "10.000000" and 10 sin 0 is "0.000000". The first and last points are thus equal to the digit.
  long_ring += ",10.000000 0.000000 0))\",63,9\n";
  csv += long_string + long_ring;
  const std::string source = dir_.File("src.csv");
  design_test::WriteText(source, csv);
  struct Options {
    const char* name;
    const char* dsco;
    const char* master;
    double origin[3];
  } options[] = {{"default", "", "", {0, 0, 0}},
                 {"units and origin",
                  "-dsco MASTER_UNIT_NAME=ft -dsco SUB_UNIT_NAME=in -dsco SUB_UNITS_PER_MASTER_UNIT=12 "
                  "-dsco UOR_PER_SUB_UNIT=1000 -dsco ORIGIN=1000,2000,50",
                  "ft", {1000, 2000, 50}}};
  for (const Options& o : options) {
    const std::string path = dir_.File(std::string("gdal_") + (o.master[0] ? "units" : "plain") + ".dgn");
    int status = 0;
    design_test::Run("ogr2ogr -f DGN -dsco 3D=YES " + std::string(o.dsco) + " '" + path + "' '" + source +
                         "' >/dev/null 2>&1",
                     &status);
    // The converter's messages are discarded, so the file's existence is what shows that it wrote
    // something before both readers are run on it.
    ASSERT_TRUE(design_test::Exists(path)) << o.name;
    const auto features = Ogr(path);
    const auto r = design_test::ReadDesign(kDesignKindDgn, path);
    ASSERT_EQ(r.read, 0) << r.error;
    ASSERT_EQ(features.size(), 5u) << o.name;
    ASSERT_EQ(r.elements.size(), features.size()) << o.name;
    if (o.master[0]) {
      // Just the first two characters of the unit name are compared, which is the whole of "ft".
      EXPECT_EQ(std::string(r.header.master_unit).substr(0, 2), o.master);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.header.origin[k], o.origin[k], 1e-9);
      EXPECT_EQ(r.header.subunits_per_master, 12);
      EXPECT_EQ(r.header.uor_per_subunit, 1000);
    }
    const int types[] = {4, 4, 6, 12, 14};
    for (std::size_t i = 0; i < features.size(); ++i) {
      const OgrFeature& f = features[i];
      const TranslatorElement& e = r.elements[i];
      EXPECT_EQ(std::to_string(e.type), f.fields[0]) << o.name << " " << i;
      // The line above compares us with ogrinfo; this one pins the type itself, so the test also
      // notices when a row is no longer stored as the kind it was put there to cover.
      EXPECT_EQ(e.type, types[i]);
      EXPECT_EQ(std::to_string(e.level), f.fields[1]) << i;
      EXPECT_EQ(Hex(e.color), f.pen) << i;
      const std::vector<double> ours = Flatten(ElementPoints(e));
      const std::vector<double> theirs = Dedup(f.coords);
      ASSERT_EQ(ours.size(), theirs.size()) << o.name << " " << i;
      // Neither side is compared with the CSV numbers: both read the coordinates stored in the
      // same file, so the six decimals of std::to_string do not matter to the tolerance.
      for (std::size_t k = 0; k < ours.size(); ++k) EXPECT_NEAR(ours[k], theirs[k], 1e-9) << i << " " << k;
    }
  }
}

TEST_F(DesignOracle, TwoDimensionalDgnFilesReadWithZeroHeights) {
  const std::string source = dir_.File("flat.csv");
  design_test::WriteText(source,
                         "WKT,Level,ColorIndex\n\"LINESTRING (0.5 0.25,1 1,2 0)\",3,1\n"
                         "\"POLYGON ((0 0,1 0,1 1,0 0))\",4,2\n");
  const std::string path = dir_.File("flat.dgn");
  // Without the 3D=YES option of the test above, ogr2ogr writes a 2-D file, which the header's
  // dimension confirms below.
  design_test::Run("ogr2ogr -f DGN '" + path + "' '" + source + "' >/dev/null 2>&1");
  const auto features = Ogr(path);
  const auto r = design_test::ReadDesign(kDesignKindDgn, path);
  ASSERT_EQ(r.read, 0) << r.error;
  EXPECT_EQ(r.header.dimension, 2);
  ASSERT_EQ(features.size(), 2u);
  ASSERT_EQ(r.elements.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::to_string(r.elements[i].level), features[i].fields[1]);
    const auto pts = ElementPoints(r.elements[i]);
    // ogrinfo prints two coordinates a point for a 2-D file.
    ASSERT_EQ(pts.size() * 2, features[i].coords.size()) << i;
    // Point k of ours stands at 2k and 2k + 1 in the printed numbers. They are used as printed,
    // since Dedup would group them in threes.
    for (std::size_t k = 0; k < pts.size(); ++k) {
      EXPECT_NEAR(pts[k].x, features[i].coords[2 * k], 1e-9);
      EXPECT_NEAR(pts[k].y, features[i].coords[2 * k + 1], 1e-9);
      EXPECT_EQ(pts[k].z, 0.0);
    }
  }
}

TEST_F(DesignOracle, ArcsEllipsesConesAndSplinesOfTheFixtureWriter) {
  const std::string path = dir_.File("fixture.dgn");
  // The script writes the file and prints one line per element: the type in word 1, the level in
  // word 2, the colour index in word 3 and the element's values from word 4 on.
  const auto expected = Lines(design_test::Run(design_test::Oracle() + "dgn-fixture '" + path + "'"));
  ASSERT_EQ(expected.size(), 12u);
  const auto r = design_test::ReadDesign(kDesignKindDgn, path);
  ASSERT_EQ(r.read, 0) << r.error;
  ASSERT_EQ(r.elements.size(), expected.size());
  const auto features = Ogr(path);
  // ogrinfo shows no feature for a cone and shows a B-spline curve by its
  // pole element (type 21): the other eleven match in order.
  ASSERT_EQ(features.size(), 11u);
  // Counts features apart from elements. It moves on after the cone has been dealt with, so from
  // the cone onwards f is one behind i.
  std::size_t f = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto w = Words(expected[i]);
    const TranslatorElement& e = r.elements[i];
    ASSERT_EQ(std::to_string(e.type), w[1]) << expected[i];
    EXPECT_EQ(std::to_string(e.level), w[2]) << expected[i];
    // Words that are not numbers become 0 and still take a place, so positions in v follow
    // positions in the line. For a spline, "order 4" fills v[0] and v[1], and the first pole
    // starts at v[2].
    const std::vector<double> v = [&] {
      std::vector<double> out;
      for (std::size_t k = 4; k < w.size(); ++k) out.push_back(std::strtod(w[k].c_str(), nullptr));
      return out;
    }();
    if (e.type == 23) {
      const auto& c = std::get<DesignCone>(e.geometry);
      EXPECT_NEAR(c.centre[0].z, v[2], 1e-9);
      EXPECT_NEAR(c.radius[0], v[3], 1e-9);
      EXPECT_NEAR(c.centre[1].z, v[6], 1e-9);
      EXPECT_NEAR(c.radius[1], v[7], 1e-9);
      EXPECT_NEAR(c.normal.z, 1.0, 1e-9);
      EXPECT_TRUE(c.solid);
      continue;  // no feature
    }
    const OgrFeature& of = features[f++];
    EXPECT_EQ(of.fields[1], w[2]) << expected[i];
    EXPECT_EQ(of.fields[2], w[3]) << expected[i];
    EXPECT_EQ(Hex(e.color), of.pen) << expected[i];
    // The values are the centre in v[0] to v[2], the two radii, the rotation in degrees, the start
    // angle and the sweep.
    if (e.type == 15 || e.type == 16) {
      const auto& arc = std::get<DesignEllipse>(e.geometry);
      EXPECT_NEAR(arc.centre.x, v[0], 1e-9);
      EXPECT_NEAR(arc.centre.y, v[1], 1e-9);
      EXPECT_NEAR(arc.centre.z, v[2], 1e-9);
      EXPECT_NEAR(arc.primary, v[3], 1e-9);
      EXPECT_NEAR(arc.secondary, v[4], 1e-9);
      EXPECT_NEAR(arc.start_angle, v[6], 1e-9);
      EXPECT_NEAR(arc.sweep_angle, v[7], 1e-9);
      // The rotation turns both axes: 30 degrees gives axis_u (0.866, 0.5) and an axis_v whose x
      // is -0.5. Checking axis_v.x as well catches a second axis that points the wrong way.
      const double rotation = v[5] * M_PI / 180;
      EXPECT_NEAR(arc.axis_u.x, std::cos(rotation), 1e-9);
      EXPECT_NEAR(arc.axis_u.y, std::sin(rotation), 1e-9);
      EXPECT_NEAR(arc.axis_v.x, -std::sin(rotation), 1e-9);
      if (v[5] != 0.0) continue;  // GDAL strokes arcs without their 3-D rotation
      // Our samples lie on GDAL's stroked points within one unit of resolution.
      const std::size_t n = of.coords.size() / 3;
      ASSERT_GE(n, 2u);
      for (std::size_t k = 0; k < n; ++k) {
        // Spreads n samples evenly over the sweep with both ends included: five samples of a 360
        // degree sweep fall at 0, 90, 180, 270 and 360. The assertion above keeps n - 1 from being
        // zero.
        const DesignPoint p = design_test::EllipseAt(arc, arc.start_angle + arc.sweep_angle * k / (n - 1));
        EXPECT_NEAR(p.x, of.coords[3 * k], 1e-4) << expected[i] << " " << k;
        EXPECT_NEAR(p.y, of.coords[3 * k + 1], 1e-4);
        EXPECT_NEAR(p.z, of.coords[3 * k + 2], 1e-4);
      }
    } else if (e.type == 27) {
      const auto& s = std::get<DesignSpline>(e.geometry);
      EXPECT_EQ(s.order, 4);
      EXPECT_EQ(of.fields[0], "21");
      const std::vector<double> poles = Flatten(s.poles);
      ASSERT_EQ(poles.size(), of.coords.size());
      for (std::size_t k = 0; k < poles.size(); ++k) {
        EXPECT_NEAR(poles[k], of.coords[k], 1e-9);
        EXPECT_NEAR(poles[k], v[k + 2], 1e-9);  // "order 4" precedes the poles
      }
    } else if (e.type == 12 || e.type == 14 || e.type == 19) {
      const auto& parts = std::get<DesignComplex>(e.geometry).components;
      // The component types start at word 5, so a line of eight words describes three components.
      const std::size_t count = w.size() - 5;
      ASSERT_EQ(parts.size(), count) << expected[i];
      for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(std::to_string(parts[k].type), w[5 + k]);
      if (e.type == 12) {
        // Line, arc, five-point string: ogrinfo's chain starts with the line
        // and ends with the string; between lie points of the arc.
        const auto& arc = std::get<DesignEllipse>(parts[1].geometry);
        const auto& c = of.coords;
        // Seven points are the two of the line and the five of the string, the least the chain can
        // have if the arc adds none of its own.
        ASSERT_GE(c.size(), 3u * 7);
        EXPECT_NEAR(c[3], 1.0, 1e-9);
        EXPECT_NEAR(c[c.size() - 3], 7.0, 1e-9);
        // Starts at the third point and leaves out the last five, which are 15 numbers. With 20
        // points, c has 60 numbers and k runs from 6 to 42, so points 2 to 14 are held to the
        // arc's radius.
        for (std::size_t k = 6; k + 15 < c.size(); k += 3)
          EXPECT_NEAR(std::hypot(c[k] - arc.centre.x, c[k + 1] - arc.centre.y), arc.primary, 1e-4);
      }
    } else {
      const std::vector<double> ours = Flatten(ElementPoints(e));
      if (e.type == 11) continue;  // GDAL strokes curves; the points are checked below
      ASSERT_EQ(ours.size(), Dedup(of.coords).size()) << expected[i];
      for (std::size_t k = 0; k < ours.size(); ++k) EXPECT_NEAR(ours[k], of.coords[k], 1e-9);
    }
    // Here the points are compared with the numbers the script printed, so that our reader and
    // GDAL agreeing with each other is not enough.
    if (e.type == 3 || e.type == 4 || e.type == 6 || e.type == 11) {
      const std::vector<double> ours = Flatten(ElementPoints(e));
      for (std::size_t k = 0; k < ours.size(); ++k) EXPECT_NEAR(ours[k], v[k], 1e-9) << expected[i];
    }
  }
}

// ------------------------------------------------------------------ DGN write

TEST_F(DesignOracle, OgrinfoReadsEveryDgnWeWrite) {
  std::vector<TranslatorElement> in;
  in.push_back(design_test::LineString({{1.23456, -2.5, 3.00004}, {4, 5, 6}, {-7.77777, 8, 9}}, 5, 0x020000FF));
  in.push_back(design_test::Triangle({0, 0, 0}, {10, 0, 0}, {10, 10, 1}, 7, 0x0200FF00, true));
  in.push_back(design_test::Triangle({0, 0, 0}, {10, 0, 0}, {10, 10, 1}, 63, 0x02FF0000, false));
  std::vector<DesignPoint> long_string, long_ring;
  for (int i = 0; i < 345; ++i) long_string.push_back({i * 0.37, std::cos(i * 0.05) * 20 - 30, i * 0.011});
  // The last angle is 221 * 0.0283 = 6.254, a little short of a full turn of 6.283, so the ring's
  // last point differs from its first. The closing point has to come from the writer.
  for (int i = 0; i < 222; ++i) long_ring.push_back({40 + 5 * std::cos(i * 0.0283), 5 * std::sin(i * 0.0283), 2});
  in.push_back(design_test::LineString(long_string, 12, 0x02808080));
  TranslatorElement ring = design_test::LineString(long_ring, 33, 0x0200FFFF);
  // LineString gives an open string; the closure and the shape code are set by hand so that this
  // one is written as a ring, expected back as type 14.
  std::get<DesignPointList>(ring.geometry).closure = 1;
  ring.shape_code = 13;
  in.push_back(ring);
  const std::string path = dir_.File("ours.dgn");
  const auto w = design_test::WriteDesign(kDesignKindDgn, path, in);
  ASSERT_EQ(w.close, 1) << w.error;
  const auto features = Ogr(path);
  ASSERT_EQ(features.size(), in.size());
  const char* kinds[] = {"LINESTRING", "POLYGON", "POLYGON", "MULTILINESTRING", "POLYGON"};
  const int types[] = {4, 6, 6, 12, 14};
  const dgn::Palette palette = dgn::DefaultPalette();
  // Starting values beyond any coordinate used here, so the first point replaces both the low and
  // the high of each axis.
  double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
  for (std::size_t i = 0; i < in.size(); ++i) {
    const OgrFeature& f = features[i];
    EXPECT_EQ(f.kind, kinds[i]) << i;
    EXPECT_EQ(f.fields[0], std::to_string(types[i])) << i;
    EXPECT_EQ(f.fields[1], std::to_string(in[i].level)) << i;
    // The pen is the palette colour of the index written, the nearest to ours.
    const int index = std::atoi(f.fields[2].c_str());
    const auto& rgb = palette[static_cast<std::size_t>(index)];
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(f.pen, hex) << i;
    // The first three colours are pure red, green and blue and must come back exactly. Grey and
    // yellow are held just to the palette entry of the index written.
    if (i < 3) {
      EXPECT_EQ(f.pen, Hex(in[i].color)) << i;
    }
    // The second element is the one triangle made with fill, so it alone has a brush.
    EXPECT_EQ(f.brush, i == 1 ? "00ff00" : "-") << i;
    std::vector<DesignPoint> pts = std::get<DesignPointList>(in[i].geometry).points;
    // The long ring was given without its closing point, but a polygon is printed with it, so it
    // is added before the counts are compared.
    if (i == 4) pts.push_back(pts.front());
    const std::vector<double> ours = Flatten(pts);
    const std::vector<double> theirs = Dedup(f.coords);
    ASSERT_EQ(ours.size(), theirs.size()) << i;
    for (std::size_t k = 0; k < ours.size(); ++k) {
      // Some inputs have more decimals than a grid of 1e-4 can hold. If 1.23456 comes back as
      // 1.2346, the difference is 0.00004 and lies within the half step allowed here.
      EXPECT_NEAR(ours[k], theirs[k], 0.5e-4 + 1e-12) << i << " " << k;  // one unit of resolution
      low[k % 3] = std::min(low[k % 3], ours[k]);
      high[k % 3] = std::max(high[k % 3], ours[k]);
    }
  }
  // The file's extent (the union of the element ranges) holds every point.
  const auto e = Words(design_test::Run(design_test::Oracle() + "extent '" + path + "'"));
  ASSERT_EQ(e.size(), 4u);
  EXPECT_LE(std::strtod(e[0].c_str(), nullptr), low[0] + 1e-4);
  EXPECT_LE(std::strtod(e[1].c_str(), nullptr), low[1] + 1e-4);
  EXPECT_GE(std::strtod(e[2].c_str(), nullptr), high[0] - 1e-4);
  EXPECT_GE(std::strtod(e[3].c_str(), nullptr), high[1] - 1e-4);
}

TEST_F(DesignOracle, ASeedOfOgr2ogrKeepsItsElementsUnderOurs) {
  const std::string source = dir_.File("seed.csv");
  design_test::WriteText(source, "WKT,Level,ColorIndex\n\"LINESTRING Z (0 0 0,1 1 1)\",4,3\n\"POLYGON Z ((0 0 0,1 0 0,1 1 0,0 0 0))\",5,4\n");
  const std::string target = dir_.File("target.dgn");
  design_test::Run("ogr2ogr -f DGN -dsco 3D=YES -dsco MASTER_UNIT_NAME=ft -dsco ORIGIN=10,20,0 '" + target + "' '" +
                   source + "' >/dev/null 2>&1");
  ASSERT_EQ(Ogr(target).size(), 2u);
  std::vector<TranslatorElement> in{design_test::LineString({{5, 6, 7}, {8, 9, 10}}, 9, 0x02FFFF00)};
  // The target is both the seed and the file to write, so the seed's elements have to survive the
  // replacement of the file they came from. Levels 4 and 5 must stay in front and ours, 9, must
  // follow.
  const auto w = design_test::WriteDesign(kDesignKindDgn, target, in, target.c_str());
  ASSERT_EQ(w.close, 1) << w.error;
  const auto features = Ogr(target);
  ASSERT_EQ(features.size(), 3u);
  EXPECT_EQ(features[0].fields[1], "4");
  EXPECT_EQ(features[1].fields[1], "5");
  EXPECT_EQ(features[2].fields[1], "9");
  ASSERT_EQ(features[2].coords.size(), 6u);
  EXPECT_NEAR(features[2].coords[0], 5.0, 1e-9);  // relative to the seed's origin
  EXPECT_NEAR(features[2].coords[5], 10.0, 1e-9);
}

// ------------------------------------------------------------------ DXF

TEST_F(DesignOracle, EzdxfDrawingsReadToEzdxfsOwnValues) {
  // The script writes the drawings and prints a FILE line for each, followed by an E line per
  // entity: type, layer, colour index and then the values.
  const auto lines = Lines(design_test::Run(design_test::Oracle() + "ezdxf-fixtures '" + dir_.path() + "'"));
  std::string file;
  std::vector<std::vector<std::string>> entities;
  int files = 0;
  // Compares the entities gathered so far with the file they belong to. A failed ASSERT leaves
  // just this lambda, so the remaining files are still checked. The count is raised before the
  // first assertion and so includes files that fail.
  const auto check = [&]() {
    if (file.empty()) return;
    ++files;
    const auto r = design_test::ReadDesign(kDesignKindDxf, file);
    ASSERT_EQ(r.read, 0) << r.error;
    ASSERT_EQ(r.elements.size(), entities.size()) << file;
    EXPECT_DOUBLE_EQ(r.header.origin[0], 1.5);
    EXPECT_DOUBLE_EQ(r.header.origin[1], -2.0);
    for (std::size_t i = 0; i < entities.size(); ++i) {
      const auto& w = entities[i];
      const TranslatorElement& e = r.elements[i];
      std::vector<double> v;
      for (std::size_t k = 4; k < w.size(); ++k) v.push_back(std::strtod(w[k].c_str(), nullptr));
      const int aci = std::atoi(w[3].c_str());
      // Indices 1 to 255 name a colour. In DXF, 0 and 256 mean by block and by layer, so there is
      // no colour of the entity's own to compare.
      if (aci >= 1 && aci <= 255) {
        EXPECT_EQ(e.color, dxf::AciWord(aci)) << file << " " << w[1];
      }
      if (w[2] == "12") {
        EXPECT_EQ(e.level, 12);
      }
      const std::string& t = w[1];
      if (t == "LINE") {
        const auto& l = std::get<DesignLine>(e.geometry);
        const double got[6] = {l.start.x, l.start.y, l.start.z, l.end.x, l.end.y, l.end.z};
        for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(got[k], v[static_cast<std::size_t>(k)]);
        if (w[2] == "12") {
          EXPECT_EQ(e.color, dxf::AciWord(5));  // BYLAYER
        }
      } else if (t == "CIRCLE" || t == "ARC") {
        const auto& a = std::get<DesignEllipse>(e.geometry);
        EXPECT_DOUBLE_EQ(a.centre.x, v[0]);
        EXPECT_DOUBLE_EQ(a.centre.z, v[2]);
        EXPECT_DOUBLE_EQ(a.primary, v[3]);
        if (t == "ARC") {
          EXPECT_DOUBLE_EQ(a.start_angle, v[4]);
          // The element stores a sweep where the drawing stores an end angle, so the end is
          // rebuilt as start plus sweep.
          EXPECT_DOUBLE_EQ(a.start_angle + a.sweep_angle, v[5]);
        }
      } else if (t == "ELLIPSE") {
        // ezdxf gives the centre, the major axis as a vector in v[3] to v[5], the ratio of minor
        // to major in v[6] and the end parameters in radians in v[7] and v[8]. The element splits
        // the vector into a length and a unit direction.
        const auto& a = std::get<DesignEllipse>(e.geometry);
        EXPECT_DOUBLE_EQ(a.centre.z, v[2]);
        EXPECT_NEAR(a.primary * a.axis_u.x, v[3], 1e-12);
        EXPECT_NEAR(a.primary * a.axis_u.y, v[4], 1e-12);
        EXPECT_NEAR(a.secondary / a.primary, v[6], 1e-12);
        if (e.type == 16) {
          EXPECT_NEAR(a.start_angle, v[7] * 180 / M_PI, 1e-9);
          EXPECT_NEAR(a.sweep_angle, (v[8] - v[7]) * 180 / M_PI, 1e-9);
        }
        // A point at a parameter is ezdxf's: centre + cos t major + sin t minor.
        const DesignPoint p = design_test::EllipseAt(a, 57.0);
        const double t57 = 57.0 * M_PI / 180;
        // The minor axis is the major axis turned by 90 degrees and scaled by the ratio: a major
        // axis of (2, 0) with ratio 0.5 gives (0, 1). At 57 degrees sine and cosine both count, so
        // an error in either axis shows.
        const double minor[2] = {-v[4] * v[6], v[3] * v[6]};
        EXPECT_NEAR(p.x, v[0] + std::cos(t57) * v[3] + std::sin(t57) * minor[0], 1e-12);
        EXPECT_NEAR(p.y, v[1] + std::cos(t57) * v[4] + std::sin(t57) * minor[1], 1e-12);
      } else if (t == "3DFACE") {
        const auto& c = std::get<DesignComplex>(e.geometry);
        const auto& pts = std::get<DesignPointList>(c.components[0].geometry).points;
        // Stops one short because the last point repeats the first corner, which ezdxf does not
        // list again.
        for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
          EXPECT_DOUBLE_EQ(pts[k].x, v[3 * k]);
          EXPECT_DOUBLE_EQ(pts[k].z, v[3 * k + 2]);
        }
      } else if (t == "POLYLINE") {
        const auto pts = ElementPoints(e);
        const bool closed = v[0] != 0;
        EXPECT_EQ(e.type, closed ? 14 : 4);
        // v holds the closed flag and then three numbers a vertex: four vertices make 13 numbers,
        // and k runs from 0 to 3. Since v sets the limit, a closing point in pts is not compared.
        for (std::size_t k = 0; 3 * k + 3 < v.size(); ++k) {
          EXPECT_DOUBLE_EQ(pts[k].x, v[1 + 3 * k]);
          EXPECT_DOUBLE_EQ(pts[k].y, v[2 + 3 * k]);
          EXPECT_DOUBLE_EQ(pts[k].z, v[3 + 3 * k]);
        }
      } else if (t == "LWPOLYLINE") {
        // closed, then x y bulge per vertex, then the elevation.
        const bool closed = v[0] != 0;
        const double elevation = v.back();
        // Takes off the closed flag and the elevation, then divides by the three numbers of a
        // vertex: 14 values mean four vertices.
        const std::size_t n = (v.size() - 2) / 3;
        std::vector<DesignPoint> ends;
        if (const auto* c = std::get_if<DesignComplex>(&e.geometry)) {
          for (const auto& part : c->components) {
            // A segment with a bulge is read as an arc, which has no list of points, so both its
            // ends are worked out from its angles. The vertices are then looked for among all the
            // ends, whatever the order or direction of the parts.
            if (const auto* a = std::get_if<DesignEllipse>(&part.geometry)) {
              ends.push_back(design_test::EllipseAt(*a, a->start_angle));
              ends.push_back(design_test::EllipseAt(*a, a->start_angle + a->sweep_angle));
            } else {
              for (const auto& p : std::get<DesignPointList>(part.geometry).points) ends.push_back(p);
            }
          }
        } else {
          ends = std::get<DesignPointList>(e.geometry).points;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const bool found = std::any_of(ends.begin(), ends.end(), [&](const DesignPoint& p) {
            return std::fabs(p.x - v[1 + 3 * k]) < 1e-12 && std::fabs(p.y - v[2 + 3 * k]) < 1e-12 &&
                   std::fabs(p.z - elevation) < 1e-12;
          });
          EXPECT_TRUE(found) << file << " vertex " << k;
        }
        EXPECT_EQ(e.type, closed ? 14 : 4);
      } else if (t == "SPLINE") {
        const auto& s = std::get<DesignSpline>(e.geometry);
        // A spline's order is its degree plus one, and ezdxf gives the degree: 3 becomes 4. The
        // poles follow it, so the y of pole k is at 2 + 3k.
        EXPECT_EQ(s.order, static_cast<int>(v[0]) + 1);
        ASSERT_EQ(s.poles.size() * 3, v.size() - 1);
        for (std::size_t k = 0; k < s.poles.size(); ++k) EXPECT_DOUBLE_EQ(s.poles[k].y, v[2 + 3 * k]);
      }
    }
  };
  for (const std::string& line : lines) {
    const auto w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "FILE") {
      // The previous file has to be checked before its name and entities are overwritten. At the
      // first FILE line there is none yet, and check returns at once.
      check();
      file = w[1];
      entities.clear();
    } else if (w[0] == "E") {
      entities.push_back(w);
    }
  }
  // No FILE line follows the last drawing, so it is checked here. The count below also fails the
  // test when the script printed nothing, which would otherwise pass without a comparison.
  check();
  EXPECT_EQ(files, 2);
}

TEST_F(DesignOracle, EzdxfAndOgrinfoReadEveryDxfWeWrite) {
  std::vector<TranslatorElement> in;
  // The same triangle is written twice, with and without fill: the filled one must become a 3DFACE
  // and the other a closed POLYLINE.
  in.push_back(design_test::Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 2.5}, 3, 0x020000FF, true));
  in.push_back(design_test::Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 2.5}, 3, 0x020000FF, false));
  // The second point mixes 1e-7 with -5e6, so a writer with a fixed number of decimals or too few
  // digits would lose one of them.
  in.push_back(design_test::LineString({{0.1, 0.2, 0.3}, {1e-7, -5e6, 7}, {3, 3, 3}}, 12, 0x0200FF00));
  const std::string path = dir_.File("ours.dxf");
  ASSERT_EQ(design_test::WriteDesign(kDesignKindDxf, path, in).close, 1);
  const auto lines = Lines(design_test::Run(design_test::Oracle() + "ezdxf-read '" + path + "' 2>/dev/null"));
  std::vector<std::vector<std::string>> e;
  for (const auto& l : lines)
    if (l.rfind("E ", 0) == 0) e.push_back(Words(l));
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0][1], "3DFACE");
  EXPECT_EQ(e[0][2], "3");
  EXPECT_EQ(e[0][3], "1");  // red
  EXPECT_EQ(e[1][1], "POLYLINE");
  EXPECT_EQ(e[1][4], "1");  // closed
  EXPECT_EQ(e[2][1], "POLYLINE");
  EXPECT_EQ(e[2][2], "12");
  EXPECT_EQ(e[2][3], "3");  // green
  EXPECT_EQ(e[2][4], "0");
  // The closed flag is word 4 and the points start at word 5, so the second point's x and y are
  // words 8 and 9. The 3DFACE has no flag: its corners start at word 4, and the third corner's z
  // is word 12.
  EXPECT_DOUBLE_EQ(std::strtod(e[2][8].c_str(), nullptr), 1e-7);
  EXPECT_DOUBLE_EQ(std::strtod(e[2][9].c_str(), nullptr), -5e6);
  EXPECT_DOUBLE_EQ(std::strtod(e[0][12].c_str(), nullptr), 2.5);  // third corner's z
  const auto features = Ogr(path);
  ASSERT_EQ(features.size(), 3u);
  EXPECT_EQ(features[0].fields[0], "3");
  EXPECT_EQ(features[2].fields[0], "12");
  EXPECT_EQ(features[2].kind, "LINESTRING");
  ASSERT_EQ(features[2].coords.size(), 9u);
  EXPECT_DOUBLE_EQ(features[2].coords[4], -5e6);
}

TEST_F(DesignOracle, ColourIndicesAreEzdxfs) {
  const auto w = Words(design_test::Run(design_test::Oracle() + "aci"));
  // There is one word for each index from 1 to 255, so index i is found at i - 1. Index 0 is not a
  // colour and is not listed.
  ASSERT_EQ(w.size(), 255u);
  for (int i = 1; i <= 255; ++i) {
    const auto c = dxf::AciColor(i);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d,%d,%d", c[0], c[1], c[2]);
    EXPECT_EQ(w[static_cast<std::size_t>(i - 1)], buf) << i;
  }
}

}  // namespace
