// Working units without and with a coordinate system.
#include <cmath>
#include <cstring>
#include <string>

#include "model/status_codes.h"
#include "units_fixture.h"

namespace {

// Formats one value and checks the returned length on the way: it counts the terminator, so "12.5"
// returns 5.
std::string number(float v, int void_value = 0, int check = 0) {
  char text[kNumberTextSize];
  const int n = VMformat_number(v, text, void_value, check);
  EXPECT_EQ(n, static_cast<int>(std::strlen(text)) + 1);
  return text;
}

TEST_F(UnitsTest, ResetValues) {
  const WorkingUnits& u = VMworking_units();
  EXPECT_EQ(u.xy_unit_name, "ft");
  EXPECT_EQ(u.z_unit_name, "ft");
  EXPECT_EQ(u.xy_storage_units, 100.0f);
  // W[0] carries the 100 storage units per foot, while S[10] holds the inverse, 0.01, for z.
  EXPECT_EQ(u.W[0], 100.0f);
  EXPECT_EQ(u.S[10], 0.01f);
  EXPECT_EQ(u.transform_handle, -1);
  int code = 0;
  EXPECT_EQ(VMcheck_coordinate_system("", &code), kStatusNoCoordSys);
}

TEST_F(UnitsTest, FormatNumber) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {{12.5f, "12.5"}, {3.0f, "3"}, {-0.25f, "-0.25"}, {0.0f, "0"}, {100.0f, "100"}, {-7.125f, "-7.125"},
               // floats print as the decimal they hold, not their binary tail
               {64.4f, "64.4"}, {1935.8f, "1935.8"}, {0.1f, "0.1"}, {-2.3f, "-2.3"}};
  for (const Case& c : cases) EXPECT_EQ(number(c.value), c.text) << c.value;
  // The void value prints as VOID only when the check flag is set; with the flag at 0 the same
  // number prints as itself.
  EXPECT_EQ(number(-999.0f, -999, 1), "VOID");
  EXPECT_EQ(number(-999.0f, -999, 0), "-999");
  // The widest float still fits the buffer, cut but terminated.
  EXPECT_LT(number(3.4e38f).size(), static_cast<std::size_t>(kNumberTextSize));
}

TEST_F(UnitsTest, FormatPointAfterReset) {
  const float p[3] = {250, -100, 0};
  char x[kPointTextSize], y[kPointTextSize], z[kPointTextSize];
  int code = 0;
  // Each coordinate is divided by 100 storage units per foot, so 250 becomes 2.5, and the unit
  // name is appended.
  EXPECT_EQ(VMformat_point(x, y, z, p, "", &code), kStatusSuccess);
  EXPECT_STREQ(x, "2.5 ft");
  EXPECT_STREQ(y, "-1 ft");
  EXPECT_STREQ(z, "0 ft");
}

TEST_F(UnitsTest, ParsePointIgnoresUnitWithoutSystem) {
  float p[3] = {7, 8, 9};
  int code = 0;
  // The word m is skipped, not converted: 2.5 * 100 gives 250. Converting metres to feet first
  // would give about 820.
  EXPECT_EQ(VMparse_point("2.5 m", nullptr, nullptr, p, "", &code), kStatusSuccess);
  EXPECT_FLOAT_EQ(p[0], 250.0f);
  EXPECT_EQ(p[1], 8.0f);  // null text: unchanged
  EXPECT_EQ(p[2], 9.0f);
  // A text without a number is refused and leaves the coordinate alone.
  EXPECT_EQ(VMparse_point("east", nullptr, nullptr, p, "", &code), kStatusBadArgument);
  EXPECT_FLOAT_EQ(p[0], 250.0f);
}

TEST_F(UnitsTest, ParseLongUserTextIsBounded) {
  // A very long value and unit word: read without overrunning any buffer.
  const std::string text = "1" + std::string(5000, '0') + " " + std::string(5000, 'u');
  float p[3] = {0, 0, 0};
  int code = 0;
  // A one with 5000 zeros is beyond the range of a double. It is read as infinity and still counts
  // as a number, so the call succeeds.
  EXPECT_EQ(VMparse_point(text.c_str(), text.c_str(), text.c_str(), p, "", &code), kStatusSuccess);
  EXPECT_TRUE(std::isinf(p[0]));
}

TEST_F(UnitsTest, FormatParseRoundTripWithOrigin) {
  // This is a reference to the shared setting, so the assignments below take effect at once for
  // the conversions. TearDown resets them.
  WorkingUnits& u = VMworking_units();
  // Scales of 8 and 2 divide without rounding in binary, which lets the round trip through text be
  // compared closely.
  u.xy_storage_units = 8.0f;
  u.z_storage_units = 2.0f;
  u.origin[0] = 1000.0f;
  u.origin[1] = -50.0f;
  u.origin[2] = 3.0f;
  u.xy_unit_name = "m";
  u.z_unit_name = "dm";
  for (float x : {0.0f, 16.0f, -1234.5f}) {
    const float p[3] = {x, x / 2, x * 4};
    char t[3][kPointTextSize];
    int code = 0;
    ASSERT_EQ(VMformat_point(t[0], t[1], t[2], p, "", &code), kStatusSuccess);
    float q[3] = {};
    ASSERT_EQ(VMparse_point(t[0], t[1], t[2], q, "", &code), kStatusSuccess);
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(q[a], p[a]) << t[a];
    double w[3];
    ASSERT_EQ(VMstorage_to_working_via_text(p, w), 0);
    // Working is storage / scale + origin: x = 16 gives 16 / 8 + 1000 = 1002.
    EXPECT_DOUBLE_EQ(w[0], x / 8.0 + 1000.0);
  }
  // The matrix from parsing unit points.
  float W[16];
  int code = 0;
  ASSERT_EQ(VMworking_to_storage_matrix(W, "", &code), kStatusSuccess);
  EXPECT_FLOAT_EQ(W[0], 8.0f);
  EXPECT_FLOAT_EQ(W[5], 8.0f);
  EXPECT_FLOAT_EQ(W[10], 2.0f);
  // The offsets sit at indices 3, 7 and 11 and equal minus origin times scale: -1000 * 8, 50 * 8
  // and -3 * 2.
  EXPECT_FLOAT_EQ(W[3], -8000.0f);
  EXPECT_FLOAT_EQ(W[7], 400.0f);
  EXPECT_FLOAT_EQ(W[11], -6.0f);
}

TEST_F(UnitsTest, NumericConversionsAreInverse) {
  WorkingUnits& u = VMworking_units();
  u.origin[0] = 12.0f;
  const double w[6] = {1, 2, 3, -4.5, 6.25, 1e3};
  double s[6], back[6];
  int code = 0;
  // The count is in points, not numbers: 2 covers all six values.
  ASSERT_EQ(VMworking_to_storage_points(w, 2, s, &code), kStatusSuccess);
  // The origin is taken off before scaling, so 1 becomes -1100.
  EXPECT_DOUBLE_EQ(s[0], (1 - 12) * 100.0);
  ASSERT_EQ(VMstorage_to_working_points(s, 2, back, &code), kStatusSuccess);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], w[i], 1e-9);
  float z = 0;
  // The z helpers convert a single height. The z origin is still 0 here, so 2.5 becomes 250.
  EXPECT_EQ(VMworking_z_to_storage(2.5, &z), 0);
  EXPECT_FLOAT_EQ(z, 250.0f);
  double wz = 0;
  EXPECT_EQ(VMstorage_z_to_working(250.0f, &wz), 0);
  EXPECT_DOUBLE_EQ(wz, 2.5);
}

TEST_F(UnitsTest, VolumeAndMatricesWithoutSystem) {
  double v = 0;
  int code = 0;
  VMunit_volume_factor(&v, "", &code);
  // The factor is 100 * 100 * 100 storage units for one cubic foot.
  EXPECT_EQ(v, 1000000.0);
  char text[kPointTextSize];
  // The text is filled even though the call returns an error: 3e6 / 1e6 is 3. A caller may show it
  // after a bad-argument status.
  EXPECT_EQ(VMformat_volume(3e6, text, &code), kStatusBadArgument);  // no system: the number, code 28034
  EXPECT_STREQ(text, "3");
  double A[16], B[16];
  EXPECT_EQ(VMget_storage_matrices(A, B, &code), kStatusSuccess);
  // Without a system the first matrix scales z by 100 and the second undoes that with 0.01, while
  // the x entry of the first stays 1.
  EXPECT_EQ(A[10], 100.0);
  EXPECT_EQ(B[10], 0.01);
  EXPECT_EQ(A[0], 1.0);
  double fx = 0, fz = 0;
  EXPECT_EQ(VMget_unit_factors("", &fx, &fz, &code), kStatusSuccess);
  EXPECT_EQ(fx, 1.0);
}

TEST_F(UnitsTest, WorkspaceFileNames) {
  // The extension is compared without regard to case and must come last, after a dot, which is why
  // a .bak suffix or a bare "qux" does not match.
  EXPECT_EQ(IsWorkspaceFileName("/data/site.QUX"), 1);
  EXPECT_EQ(IsWorkspaceFileName("site.qux"), 1);
  EXPECT_EQ(IsWorkspaceFileName("site.qux.bak"), 0);
  EXPECT_EQ(IsWorkspaceFileName("qux"), 0);
  EXPECT_EQ(IsWorkspaceFileName(nullptr), 0);
  std::string dir;
  GetExeDirectory(dir);
  EXPECT_FALSE(dir.empty());
  // The folder comes without a trailing slash, so a caller has to add the separator before a file
  // name.
  EXPECT_NE(dir.back(), '/');
}

TEST_F(UnitsTest, UnitNamesWithoutSystem) {
  std::string xy, z;
  int code = 0;
  VMworking_units().z_unit_name = "m";
  EXPECT_EQ(VMget_unit_names(xy, z, &code), kStatusSuccess);
  EXPECT_EQ(xy, "ft");
  EXPECT_EQ(z, "m");
  char t[kUnitNameSize];
  VMget_z_unit_name(t);
  EXPECT_STREQ(t, "m");
}

// --- with a coordinate system -------------------------------------------

// Northing on the central meridian of a transverse Mercator zone: the
// meridian arc of WGS84 times the scale factor 0.9996 (series to e^6).
double utm_northing_on_meridian(double lat_deg) {
  const double a = 6378137.0, f = 1 / 298.257223563;
  const double e2 = f * (2 - f), e4 = e2 * e2, e6 = e4 * e2;
  const double p = lat_deg * M_PI / 180.0;
  // Computed here without PROJ, so it checks the transform independently. At 45 degrees it gives
  // about 4982950.4 m.
  const double m = a * ((1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * p - (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024) * std::sin(2 * p) +
                        (15 * e4 / 256 + 45 * e6 / 1024) * std::sin(4 * p) - (35 * e6 / 3072) * std::sin(6 * p));
  return 0.9996 * m;
}

TEST_F(UnitsTest, GeographicWorkingUnitsOverUtmStorage) {
  const std::string file = write_file("utm.csf",
                                      "coordinate_system 1\n"
                                      "working_crs EPSG:4326   # degrees\n"
                                      "storage_crs EPSG:32632\n"
                                      "storage_origin 500000 5000000 0\n"
                                      "storage_scale 100 100 100\n"
                                      "xy_unit deg\n"
                                      "z_unit m\n"
                                      "decimals 7\n");
  ASSERT_EQ(VMload_coordinate_system(file.c_str()), 0);
  int code = 0;
  EXPECT_EQ(VMcheck_coordinate_system("", &code), kStatusSuccess);

  float p[3] = {};
  // The texts are read as degrees, projected to UTM metres, moved by the storage origin and
  // multiplied by 100. The height skips the projection change: 12 m becomes 1200.
  ASSERT_EQ(VMparse_point("9", "45", "12", p, "", &code), kStatusSuccess);
  EXPECT_NEAR(p[0], 0.0, 1.0);  // on the central meridian: easting 500000
  // The northing lies about 17050 m below the origin, near -1704960 storage units. Floats of that
  // size are 0.125 apart, well within the tolerance of 2.
  EXPECT_NEAR(p[1], (utm_northing_on_meridian(45.0) - 5000000.0) * 100.0, 2.0);  // within 2 cm
  EXPECT_FLOAT_EQ(p[2], 1200.0f);

  std::string xv, xu, yv, yu, zv, zu;
  ASSERT_EQ(VMformat_point_parts(xv, xu, yv, yu, zv, zu, p, "", &code), kStatusSuccess);
  EXPECT_NEAR(std::stod(xv), 9.0, 1e-6);
  EXPECT_NEAR(std::stod(yv), 45.0, 1e-6);
  // The decimals setting also applies to the height, not only to the angles.
  EXPECT_EQ(zv, "12.0000000");
  EXPECT_EQ(xu, "deg");
  EXPECT_EQ(zu, "m");

  // A unit word applies to that text only; the units are restored after.
  ASSERT_EQ(VMparse_point("9", "45", "1200 cm", p, "", &code), kStatusSuccess);
  // 1200 cm is 12 m, the same 1200 storage units as before.
  EXPECT_FLOAT_EQ(p[2], 1200.0f);
  std::string xy, z;
  VMget_unit_names(xy, z, &code);
  EXPECT_EQ(z, "m");
  // With a system loaded an unknown unit word is an error, unlike the case without one, where the
  // word is ignored.
  EXPECT_EQ(VMparse_point("9", "45", "1 parsec-ish", p, "", &code), kStatusBadArgument);
  EXPECT_EQ(VMparse_point("nine", "45", "0", p, "", &code), kStatusBadArgument);

  VMunload_coordinate_system();
  EXPECT_EQ(VMcheck_coordinate_system("", &code), kStatusNoCoordSys);
}

TEST_F(UnitsTest, ProjectedSystemMatrixVolumeAndFeet) {
  const std::string file = write_file("local.csf",
                                      "coordinate_system 1\n"
                                      "storage_crs EPSG:32632\n"
                                      "storage_origin 400 500 -100\n"
                                      "storage_scale 10 10 20\n"
                                      "xy_unit m\n"
                                      "z_unit ft\n"
                                      "decimals 3\n");
  ASSERT_EQ(VMload_coordinate_system(file.c_str()), 0);
  float W[16];
  int code = 0;
  ASSERT_EQ(VMworking_to_storage_matrix(W, "", &code), kStatusSuccess);
  EXPECT_FLOAT_EQ(W[0], 10.0f);
  EXPECT_FLOAT_EQ(W[5], 10.0f);
  // The file's z unit is feet but its scale counts per metre, so one foot is 0.3048 * 20 = 6.096
  // units.
  EXPECT_NEAR(W[10], 0.3048 * 20.0, 1e-4);  // one foot of z in storage units
  EXPECT_FLOAT_EQ(W[3], -4000.0f);
  // The origin is in metres even though z is shown in feet: 100 * 20 is 2000, with no 0.3048 in
  // it.
  EXPECT_FLOAT_EQ(W[11], 2000.0f);

  double v = 0;
  VMunit_volume_factor(&v, "", &code);
  EXPECT_EQ(code, kStatusSuccess);
  // The factor does not follow the display units: z is shown in feet, yet the result is 2000 units
  // per cubic metre.
  EXPECT_NEAR(v, 10.0 * 10.0 * 20.0, 1e-6);  // one cubic component unit (metre)

  char text[kPointTextSize];
  EXPECT_EQ(VMformat_volume(10.0 * 10.0 * 20.0 * 8.0, text, &code), kStatusSuccess);  // 8 m^2*m
  // The formatted text does use them: 8 cubic metres become 8 / 0.3048, about 26.247 m^2*ft.
  EXPECT_NEAR(std::stod(text), 8.0 / 0.3048, 1e-3);
  EXPECT_NE(std::strstr(text, "m^2*ft"), nullptr);

  // A round trip of a storage point through the texts a user sees.
  const float p[3] = {12345.0f, -678.0f, 40.0f};
  double w[3];
  ASSERT_EQ(VMstorage_to_working_via_text(p, w), 0);
  EXPECT_NEAR(w[0], 400.0 + 1234.5, 1e-3);
  EXPECT_NEAR(w[1], 500.0 - 67.8, 1e-3);
  // 40 / 20 - 100 is -98 m, shown as about -321.52 ft.
  EXPECT_NEAR(w[2], (40.0 / 20.0 - 100.0) / 0.3048, 1e-3);

  double A[16], B[16];
  EXPECT_EQ(VMget_storage_matrices(A, B, &code), kStatusSuccess);
  // With a system loaded the first matrix has the storage scale on its diagonal and the second
  // carries the storage origin in its offset entries.
  EXPECT_EQ(A[0], 10.0);
  EXPECT_EQ(B[3], 400.0);
}

TEST_F(UnitsTest, FailedLoadLeavesNoSystem) {
  // The loader returns 1 on failure and 0 on success, not one of the kStatus codes.
  EXPECT_EQ(VMload_coordinate_system(write_file("bad.csf", "not a system\n").c_str()), 1);
  int code = 0;
  EXPECT_EQ(VMcheck_coordinate_system("", &code), kStatusNoCoordSys);
  // Both handles must be back at -1, because a half-finished load would otherwise leave one of
  // them in use.
  EXPECT_EQ(VMworking_units().transform_handle, -1);
  EXPECT_EQ(VMworking_units().format_handle, -1);
  EXPECT_EQ(VMload_coordinate_system((dir_ / "missing.csf").c_str()), 1);
  // A good load after a failed one, then a replacement by another.
  const std::string good = write_file("g.csf", "coordinate_system 1\nxy_unit ft\n");
  EXPECT_EQ(VMload_coordinate_system(good.c_str()), 0);
  // Loading over a loaded system needs no unload by the caller.
  EXPECT_EQ(VMload_coordinate_system(good.c_str()), 0);
  std::string xy, z;
  EXPECT_EQ(VMget_unit_names(xy, z, &code), kStatusSuccess);
  EXPECT_EQ(xy, "ft");
  // The file names no z unit, and the loaded system then uses metres, not the feet of the reset
  // state.
  EXPECT_EQ(z, "m");
}

}  // namespace
