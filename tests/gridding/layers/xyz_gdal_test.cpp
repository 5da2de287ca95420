// X y z text grids against GDAL's XYZ driver: gdal_translate turns the same
// fixtures into an ASCII grid, whose size, cell positions and values (ours
// stored x value factor, truncated) must agree with the grid we read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gridding/layers/layers_test_util.h"

using namespace layertest;

namespace {

struct AsciiGrid {
  int columns = 0, rows = 0;
  double xll = 0, yll = 0, dx = 0, dy = 0;
  std::vector<double> values;  // top row first
};

bool read_ascii_grid(const std::string& path, AsciiGrid& out) {
  std::ifstream in(path);
  std::string key;
  for (int i = 0; i < 6 && in >> key; ++i) {
    double v = 0;
    in >> v;
    if (key == "ncols") out.columns = static_cast<int>(v);
    else if (key == "nrows") out.rows = static_cast<int>(v);
    else if (key == "xllcorner") out.xll = v;
    else if (key == "yllcorner") out.yll = v;
    else if (key == "dx" || key == "cellsize") out.dx = v;
    if (key == "dy" || key == "cellsize") out.dy = v;
  }
  double v = 0;
  while (in >> v) out.values.push_back(v);
  return out.columns > 0 && out.rows > 0 && out.values.size() == static_cast<size_t>(out.columns * out.rows);
}

// A 5 x 4 lattice of irregular values, listed four ways.
std::string fixture(bool by_rows, bool y_down) {
  std::ostringstream text;
  text.precision(10);
  const int columns = 5, rows = 4;
  auto value = [](int c, int r) { return 100.0 + 12.345 * c - 7.0625 * r + 0.001 * ((c * 7 + r * 3) % 5); };
  auto y_of = [&](int k) { return y_down ? 5000.0 - 25.0 * k : 5000.0 - 25.0 * (rows - 1) + 25.0 * k; };
  auto r_of = [&](int k) { return y_down ? k : rows - 1 - k; };
  if (by_rows) {
    for (int k = 0; k < rows; ++k)
      for (int c = 0; c < columns; ++c) text << 300.0 + 10.0 * c << ' ' << y_of(k) << ' ' << value(c, r_of(k)) << '\n';
  } else {
    for (int c = 0; c < columns; ++c)
      for (int k = 0; k < rows; ++k) text << 300.0 + 10.0 * c << ' ' << y_of(k) << ' ' << value(c, r_of(k)) << '\n';
  }
  return text.str();
}

class XyzGdalTest : public LayersTest {};

TEST_F(XyzGdalTest, SameGridAsGdal) {
  for (bool by_rows : {true, false})
    for (bool y_down : {true, false})
      for (int precision : {2, 3}) {
        const std::string xyz = write_text("f.xyz", fixture(by_rows, y_down));
        const std::string asc = file("f.asc");
        const std::string command = "gdal_translate -q -ot Float64 -of AAIGrid '" + xyz + "' '" + asc + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        AsciiGrid gdal;
        ASSERT_TRUE(read_ascii_grid(asc, gdal));
        GridHeader* g = nullptr;
        int st = 0;
        VMread_xyz_grid(xyz.c_str(), precision, &g, &st);
        ASSERT_EQ(st, 28433);
        EXPECT_EQ(g->columns, gdal.columns);
        EXPECT_EQ(g->rows, gdal.rows);
        const int factor = g->app_packet.value_factor();
        EXPECT_EQ(factor, precision == 2 ? 100 : 1000);
        for (int r = 0; r < g->rows; ++r)
          for (int c = 0; c < g->columns; ++c) {
            // GDAL's cell centres: the corner plus half a cell.
            double x = 0, y = 0;
            GRcell_to_world(g, c, r, &x, &y, nullptr);
            EXPECT_NEAR(x, gdal.xll + (c + 0.5) * gdal.dx, 1e-9);
            EXPECT_NEAR(y, gdal.yll + (gdal.rows - r - 0.5) * gdal.dy, 1e-9);
            double v = 0;
            int32_t gs = 0;
            GRget_value(g, r, c, &v, &gs);
            // GDAL keeps the values as 32-bit floats: within one stored unit.
            const double expected = gdal.values[static_cast<size_t>(r * gdal.columns + c)] * factor;
            EXPECT_EQ(v, std::trunc(v));
            EXPECT_NEAR(v, expected, 1.0) << by_rows << y_down << " " << r << " " << c;
          }
        GRfree(g, nullptr);
      }
}

}  // namespace
