// Helpers of the layer tests: planar surface grids (which bilinear sampling
// reproduces exactly), a workspace with working units of 1 storage unit,
// grid files written through the grid library and x y z text files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "gridding/gridlib/gridlib.h"
#include "gridding/layers/layers.h"
#include "model/grid.h"
#include "model/working_units.h"
#include "model/workspace.h"

namespace layertest {

// z = a + b x + c y over a grid of rows x columns cells, origin (100, 200),
// column spacing 2, row spacing 4 (row r lies at y = 200 - 4 r), stored
// with value factor 100.
struct Plane {
  double a = 10, b = 0.5, c = 0.25;
  double at(double x, double y) const { return a + b * x + c * y; }
};

inline constexpr double kOriginX = 100, kOriginY = 200, kDx = 2, kDy = 4;

inline GridHeader* plane_grid(const Plane& p, int rows, int columns, int factor = 100) {
  GridCreateParams params{};
  params.data_type = 4;
  params.rows = rows;
  params.columns = columns;
  params.value_factor = factor;
  std::snprintf(params.units, sizeof params.units, "m");
  params.column_spacing = kDx;
  params.row_spacing = kDy;
  params.origin_x = kOriginX;
  params.origin_y = kOriginY;
  params.axis_angle = 90.0;
  params.scan_order = 4;
  GridHeader* g = GRcreate(&params, nullptr);
  int32_t st = 0;
  GRset_transform(g, &st);
  GRset_units(g, factor, "m", &st);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const double x = kOriginX + c * kDx, y = kOriginY - r * kDy;
      GRput_value(g, r, c, p.at(x, y) * factor, &st);
    }
  GRminmax(g, &st);
  GRupdate_world_matrix(g, &st);
  return g;
}

inline GridHeader* flat_grid(double value, int rows, int columns) {
  Plane p;
  p.a = value;
  p.b = 0;
  p.c = 0;
  return plane_grid(p, rows, columns);
}

// A fresh current workspace, z storage units 1, and a temporary folder.
class LayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VMreset_working_units();
    VMworking_units().z_storage_units = 1.0f;
    VMworking_units().xy_storage_units = 1.0f;
    Workspace* ws = nullptr;
    VMcreate_workspace(&ws, "layers");
    VMset_workspace(ws, nullptr);
    std::string tmpl = (std::filesystem::temp_directory_path() / "layers.XXXXXX").string();
    folder_ = mkdtemp(tmpl.data());
  }
  void TearDown() override {
    VMset_workspace(nullptr, nullptr);
    VMreset_working_units();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }
  std::string write_text(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }
  // Writes the grid as a grid raster file.
  std::string write_grid(const GridHeader* g, const std::string& name) const {
    const std::string path = file(name);
    GridHeader* out = GRnew();
    int32_t st = 0;
    EXPECT_EQ(GRopen_scanline_output(g, path.c_str(), out, &st), 0);
    const int64_t n = int64_t{g->rows} * g->columns;
    auto* src = const_cast<GridHeader*>(g);
    for (int64_t i = 0; i < n; ++i) out->access.put_at(out, i, src->access.get_at(src, i));
    GRfree(out, &st);
    return path;
  }
  std::string folder_;
};

// A geometry list of `count` layers; kinds and grids set by the caller
// (matrices through set_grid).
inline GridLayerList* geometry_list(int count) {
  GridLayerList* list = nullptr;
  EXPECT_EQ(VMnew_grid_layer_list(kGeometryList, count, &list), 28433);
  // Dataset names must be unique within the workspace.
  static int counter = 0;
  std::snprintf(list->name, sizeof list->name, counter == 0 ? "vol" : "vol%d", counter);
  ++counter;
  return list;
}

inline void set_grid(GridLayerList* list, int i, GridHeader* g) {
  list->grids[i] = g;
  ASSERT_EQ(VMset_layer_transforms(list, i), 28433);
}

// A node's storage coordinate: its grid coordinate at the grid's origin.
inline double coord(const Dataset* ds, int axis, int level, int row, int column) {
  return ds->grid->origin[axis] +
         VMgrid_coordinate(static_cast<const StructuredGrid*>(ds->grid), axis, level, row, column);
}

}  // namespace layertest
