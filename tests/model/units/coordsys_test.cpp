// The CSO functions directly: status words, PROJ transforms, units.
#include <clocale>
#include <cmath>
#include <string>

#include "platform/coordsys/coordsys.h"
#include "tests/support/decimal_comma.h"
#include "units_fixture.h"

namespace {

// Starts the CSO system after the base fixture has cleared the units, and shuts it down before the
// base cleans up, so the two teardown steps run in the reverse order of setup.
class CoordsysTest : public UnitsTest {
 protected:
  void SetUp() override {
    UnitsTest::SetUp();
    int status = 0;
    CSOinit_system(&status);
    ASSERT_EQ(status, kCsoSuccess);
  }
  void TearDown() override {
    int status = 0;
    CSOexit_system(&status);
    UnitsTest::TearDown();
  }
  // Writes the text to a new file (cs0.csf, cs1.csf and so on, within one test) and loads it. The
  // handle starts at 99, which is neither a failure value nor a likely real handle, so the -1 seen
  // after a refused load must have been written by CSOload.
  int load(int kind, const std::string& text, int* status) {
    int handle = 99;
    CSOload(kind, write_file("cs" + std::to_string(files_++) + ".csf", text).c_str(), nullptr, 1, &handle, status);
    return handle;
  }
  int files_ = 0;
};

// Degrees on the component side, metres on the storage side. No storage scale or origin is given,
// so storage numbers are plain UTM metres.
const char* const kUtm =
    "coordinate_system 1\nworking_crs EPSG:4326\nstorage_crs EPSG:32632\nxy_unit deg\ndecimals 8\n";

TEST_F(CoordsysTest, GeographicToUtmKnownPoint) {
  int status = 0;
  const int h = load(kCsoTransform, kUtm, &status);
  ASSERT_EQ(status, kCsoSuccess);
  // Lon 9 E, lat 45 N lies on zone 32's central meridian: easting 500000 and
  // the published northing 4982950.400 m.
  double p[6] = {9.0, 45.0, 0.0, 9.0, 0.0, 0.0};
  // A stride of 0 means tightly packed points, three doubles each, so p[3] and p[4] are the
  // longitude and latitude of the second point.
  CSOtransform_points(h, -1, -1, 0, 2, kCsoComponent, kCsoStorage, p, &status);
  ASSERT_EQ(status, kCsoSuccess);
  EXPECT_NEAR(p[0], 500000.0, 1e-3);
  EXPECT_NEAR(p[1], 4982950.400, 1e-3);
  EXPECT_NEAR(p[3], 500000.0, 1e-3);  // on the equator
  EXPECT_NEAR(p[4], 0.0, 1e-3);
  // The same array goes back in place. A tolerance of 1e-9 degrees is about a tenth of a
  // millimetre on the ground.
  CSOtransform_points(h, -1, -1, 0, 2, kCsoStorage, kCsoComponent, p, &status);
  ASSERT_EQ(status, kCsoSuccess);
  EXPECT_NEAR(p[0], 9.0, 1e-9);
  EXPECT_NEAR(p[1], 45.0, 1e-9);

  // Planar distance in degrees between two storage points one degree of
  // longitude apart on the equator.
  double a[3] = {9.0, 0.0, 0.0}, b[3] = {10.0, 0.0, 0.0};
  CSOtransform_points(h, -1, -1, 0, 1, kCsoComponent, kCsoStorage, a, &status);
  CSOtransform_points(h, -1, -1, 0, 1, kCsoComponent, kCsoStorage, b, &status);
  double d = 0;
  // The inputs are storage metres, yet the result is 1.0: the distance is measured after
  // converting back to the component side, in degrees.
  CSOplanar_distance(h, a, b, &d, &status);
  EXPECT_EQ(status, kCsoSuccess);
  EXPECT_NEAR(d, 1.0, 1e-9);
}

TEST_F(CoordsysTest, StridedPointsAndPlanarDistanceInMetres) {
  int status = 0;
  const int h = load(kCsoTransform, "coordinate_system 1\nstorage_crs EPSG:32632\nstorage_scale 100 100 1\n", &status);
  ASSERT_EQ(status, kCsoSuccess);
  const double a[3] = {0, 0, 0}, b[3] = {300, 400, 7};
  double d = 0;
  // Dividing by the scale gives differences of 3 and 4, hence 5. The z difference of 7 must not
  // count.
  CSOplanar_distance(h, a, b, &d, &status);
  EXPECT_DOUBLE_EQ(d, 5.0);
  // With a stride of 4 the points start at indices 0 and 4, and the -1 entries at 3 and 7 lie
  // between them.
  double four[8] = {1, 2, 3, -1, 4, 5, 6, -1};
  CSOtransform_points(h, -1, -1, 4, 2, kCsoComponent, kCsoStorage, four, &status);
  EXPECT_EQ(four[0], 100.0);
  EXPECT_EQ(four[3], -1.0);  // padding untouched
  // The z scale is 1, so 6 stays 6 while x grows from 1 to 100.
  EXPECT_EQ(four[6], 6.0);
}

// A definition file's numbers have a decimal point under any LC_NUMERIC.
TEST_F(CoordsysTest, DefinitionNumbersReadTheSameUnderADecimalCommaLocale) {
  int status = 0;
  int h = 0;
  {
    // The locale lasts only for this block, so the load runs under it and the transform and checks
    // below do not.
    quandor::test::DecimalCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no German locale is installed";
    h = load(kCsoTransform, "coordinate_system 1\nstorage_crs EPSG:32632\nstorage_scale 2.5 2.5 1\n", &status);
  }
  ASSERT_EQ(status, kCsoSuccess);
  double p[3] = {4, 0, 0};
  CSOtransform_points(h, -1, -1, 0, 1, kCsoComponent, kCsoStorage, p, &status);
  ASSERT_EQ(status, kCsoSuccess);
  // 4 * 2.5 is 10. A reader that followed the locale would stop at the point, take the scale as 2
  // and give 8.
  EXPECT_EQ(p[0], 10.0);
}

TEST_F(CoordsysTest, UnitsFormatAndParse) {
  int status = 0;
  const int f = load(kCsoFormatter, "coordinate_system 1\nxy_unit us-ft\nz_unit m\ndecimals 4\n", &status);
  ASSERT_EQ(status, kCsoSuccess);
  char text[64];
  // Values are passed in metres and 1200/3937 m is exactly one US survey foot, so the text is 1
  // with the four decimals the file asks for.
  CSOufs_format_value_string(f, kCsoUnitHorizontal, 1200.0 / 3937.0, text, sizeof text, &status);
  EXPECT_EQ(status, kCsoSuccess);
  EXPECT_STREQ(text, "1.0000");
  double v = 0;
  // Parsing runs the other way, from 2 survey feet to about 0.6096 m. The y kind shares the unit
  // set by xy_unit.
  CSOufs_parse_value_string(f, kCsoUnitY, "2", &v, &status);
  EXPECT_EQ(status, kCsoSuccess);
  EXPECT_NEAR(v, 2 * 1200.0 / 3937.0, 1e-12);
  // Anything left over after the number makes the whole text invalid.
  CSOufs_parse_value_string(f, kCsoUnitY, "2 x", &v, &status);
  EXPECT_EQ(status, kCsoBadValue);
  CSOufs_set_unit(f, kCsoUnitVertical, "ft", &status);
  EXPECT_EQ(status, kCsoSuccess);
  CSOufs_get_unit(f, kCsoUnitVertical, text, sizeof text, &status);
  EXPECT_STREQ(text, "ft");
  CSOufs_set_unit(f, kCsoUnitVertical, "deg", &status);  // not a length
  EXPECT_EQ(status, kCsoBadValue);
  CSOufs_set_unit(f, kCsoUnitVertical, "furlongs-of-nowhere", &status);
  EXPECT_EQ(status, kCsoBadValue);
  // A small caller buffer gets a cut, terminated text.
  char tiny[4];
  // The two refused units above left feet in place: 123456 m is about 405039 ft, cut to three
  // characters plus the terminator.
  CSOufs_format_value_string(f, kCsoUnitVertical, 123456.0, tiny, sizeof tiny, &status);
  EXPECT_STREQ(tiny, "405");
  // The volume unit is not stored in the file but built from the other two: horizontal unit
  // squared times the current vertical unit, including the later change to ft.
  CSOufs_get_unit(f, kCsoUnitVolume, text, sizeof text, &status);
  EXPECT_STREQ(text, "us-ft^2*ft");
}

TEST_F(CoordsysTest, BadHandlesFilesAndKinds) {
  int status = 0, handle = 3;
  double p[3] = {};
  CSOtransform_points(42, -1, -1, 0, 1, kCsoComponent, kCsoStorage, p, &status);
  EXPECT_EQ(status, kCsoBadHandle);
  // No transform has been loaded in this test, so 3 is as unknown as 42 above.
  CSOdelete(kCsoTransform, &handle, &status);
  EXPECT_EQ(status, kCsoBadHandle);
  const char* bad[] = {
      "",
      "coordinate_system 2\n",
      "coordinate_system 1\nstorage_scale 1 0 1\n",
      "coordinate_system 1\nstorage_scale 1 nan 1\n",
      "coordinate_system 1\nstorage_origin 1 2\n",
      "coordinate_system 1\nmystery 1\n",
      "coordinate_system 1\ndecimals 99\n",
      "coordinate_system 1\nxy_unit nothing-known\n",
      "coordinate_system 1\nz_unit deg\n",
      "coordinate_system 1\nstorage_crs EPSG:999999999\n",
      "coordinate_system 1\nstorage_crs EPSG:32632\nxy_unit deg\n",  // angular unit on a metric CRS
  };
  for (const char* text : bad) {
    const int h = load(kCsoTransform, text, &status);
    // Success words have the low bit set. Testing that bit accepts whichever failure word fits the
    // fault, since these files fail for different reasons.
    EXPECT_FALSE(status & 1) << text;
    EXPECT_EQ(h, -1) << text;
  }
  // An oversized file is refused before it is read.
  std::string big = "coordinate_system 1\n" + std::string(100000, '#');
  EXPECT_EQ(load(kCsoTransform, big, &status), -1);
  EXPECT_EQ(status, kCsoBadFile);
  // The transform object is not a formatter.
  const int h = load(kCsoTransform, "coordinate_system 1\n", &status);
  char text[16];
  // A valid handle is not enough: it must belong to an object of the kind the function works on.
  CSOufs_get_unit(h, kCsoUnitVertical, text, sizeof text, &status);
  EXPECT_EQ(status, kCsoBadHandle);
  CSOdelete(kCsoTransform, const_cast<int*>(&h), &status);
  EXPECT_EQ(status, kCsoSuccess);
}

TEST_F(CoordsysTest, NothingWorksBeforeStart) {
  int status = 0;
  // Undoes the start made by SetUp.
  CSOexit_system(&status);
  int handle = 5;
  CSOload(kCsoTransform, write_file("x.csf", "coordinate_system 1\n").c_str(), nullptr, 1, &handle, &status);
  EXPECT_EQ(status, kCsoNotStarted);
  // A refused load overwrites the caller's handle, so a stale 5 cannot be used by mistake.
  EXPECT_EQ(handle, -1);
  // TearDown shuts the system down again, so it has to be running when the test ends.
  CSOinit_system(&status);
}

}  // namespace

TEST_F(CoordsysTest, PlanarDistancesInDisplayUnitsAndUnitConversion) {
  int status = 0;
  // 100 storage units per metre across, 10 up; shown in feet across and
  // metres up.
  const int f = load(kCsoFormatter, "coordinate_system 1\nstorage_scale 100 100 10\nxy_unit ft\nz_unit m\n", &status);
  ASSERT_EQ(status, kCsoSuccess);
  // Each expected factor is storage units per displayed unit. One foot across is 0.3048 m * 100 =
  // 30.48 units, so the 2.0 passed below gives 60.96; one metre up is 10 units.
  const struct {
    int kind;
    double expect;
  } cases[] = {{kCsoUnitHorizontal, 100 * 0.3048}, {kCsoUnitY, 100 * 0.3048}, {kCsoUnitVertical, 10.0}, {1, 10.0}};
  for (const auto& c : cases) {
    double d = 0;
    CSOcs_convert_planar_distance(f, c.kind, 2.0, &d, &status);
    EXPECT_EQ(status, kCsoSuccess) << c.kind;
    EXPECT_NEAR(d, 2.0 * c.expect, 1e-9) << c.kind;
  }
  double d = 0;
  // A volume has no planar distance, so this is a bad argument although the handle is good.
  CSOcs_convert_planar_distance(f, kCsoUnitVolume, 1.0, &d, &status);
  EXPECT_EQ(status, kCsoBadArgument);
  CSOcs_convert_planar_distance(f + 50, kCsoUnitHorizontal, 1.0, &d, &status);
  EXPECT_EQ(status, kCsoBadHandle);

  double v = 0;
  CSOconvert_unit("m", "ft", 0.3048, &v, &status);
  EXPECT_EQ(status, kCsoSuccess);
  EXPECT_NEAR(v, 1.0, 1e-12);
  // Long and short unit names are both understood: 1500 metre is 1.5 km.
  CSOconvert_unit("metre", "km", 1500, &v, &status);
  EXPECT_NEAR(v, 1.5, 1e-12);
  for (const auto& bad : {std::pair<const char*, const char*>{"m", "deg"}, {"m", "parsec-ish"}, {"", "m"}}) {
    status = 0;
    CSOconvert_unit(bad.first, bad.second, 1.0, &v, &status);
    EXPECT_EQ(status & 1, 0) << bad.first << " " << bad.second;
  }
  CSOconvert_unit("m", nullptr, 1.0, &v, &status);
  EXPECT_EQ(status, kCsoBadArgument);
}
