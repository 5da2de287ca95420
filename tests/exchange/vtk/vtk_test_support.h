// Datasets of every kind the VTK files take, with fields of several number
// types, empty nodes and NaN, near and at map coordinates; and the peer
// (tests/exchange/vtk/vtk_oracle.py, VTK itself) run as a program.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/vtk/vtk_dataset.h"
#include "exchange/vtk/vtk_file.h"
#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "tests/exchange/design/design_test_support.h"
#include "tests/model/core/model_fixture.h"

namespace vtk_test {

// The peer runs as a program, as the design files' peers do.
using design_test::Run;

inline std::string Oracle() { return std::string("/usr/bin/python3 ") + QUANDOR_SOURCE_DIR + "/tests/exchange/vtk/vtk_oracle.py "; }

inline bool PeerPresent() {
  int status = 0;
  Run("/usr/bin/python3 -c 'import vtk, numpy' >/dev/null 2>&1", &status);
  return status == 0;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A folder of its own for a test's files, removed afterwards.
struct TempDir {
  std::string path;
  TempDir() {
    char pattern[] = "/tmp/vtk_test_XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Fields on a grid of n nodes: "porosity" Float32 (a NaN at node 1, the
// void value -999 at node 2), "facies" Int16 with void -1 at nodes 0 and
// 3, "gradient" Float64 of order 2, "code" UInt8, each filled from the
// node number.
inline void AddFields(Dataset* ds, int first_slot) {
  Grid* g = ds->grid;
  const int n = g->node_count;
  struct Spec {
    const char* name;
    int type, order;
  } specs[] = {{"porosity", kNumberFloat32, 1}, {"facies", kNumberInt16, 1}, {"gradient", kNumberFloat64, 2}, {"code", kNumberUInt8, 1}};
  for (int s = 0; s < 4; ++s) {
    Field* f = nullptr;
    ASSERT_EQ(VMcreate_field(&f, g, 0, specs[s].type, specs[s].order, n), kStatusSuccess);
    VMset_field_name(f, specs[s].name);
    for (int i = 0; i < n * specs[s].order; ++i) {
      double v = 0;
      switch (s) {
        case 0: v = std::sin(0.7 * i) * 25.0 + 0.125; break;
        case 1: v = (i * 37) % 200 - 100; break;
        case 2: v = i % 2 ? -i * 1e-7 + 1e5 : i * 0.1; break;
        case 3: v = (i * 11) % 256; break;
      }
      f->set_value(f, static_cast<std::size_t>(i), v);
    }
    if (s == 0) {
      f->set_value(f, 1, std::numeric_limits<double>::quiet_NaN());
      f->set_value(f, 2, -999.0);
      f->void_value = -999.0;
      f->flags |= kFieldVoid;
    }
    if (s == 1) {
      f->void_value = -1.0;
      f->flags |= kFieldVoid;
      f->set_value(f, 0, -1.0);
      f->set_value(f, 3, -1.0);
    }
    VMupdate_field_range(f);
    ds->fields[first_slot + s] = f;
  }
  ds->current_field = ds->fields[first_slot];
}

inline constexpr double kFar[3] = {512345.25, 6123456.5, -1234.0};

// The kinds of dataset the tests write.
enum class Kind { kImage, kFarImage, kTurnedImage, kCurvilinear, kPoints, kSurface, kMesh };

inline const char* KindName(Kind k) {
  switch (k) {
    case Kind::kImage: return "image";
    case Kind::kFarImage: return "far_image";
    case Kind::kTurnedImage: return "turned_image";
    case Kind::kCurvilinear: return "curvilinear";
    case Kind::kPoints: return "points";
    case Kind::kSurface: return "surface";
    case Kind::kMesh: return "mesh";
  }
  return "";
}

inline Dataset* MakeDataset(Kind kind) {
  Dataset* ds = nullptr;
  const unsigned dims[3] = {5, 4, 3};
  if (kind == Kind::kImage || kind == Kind::kFarImage || kind == Kind::kTurnedImage || kind == Kind::kCurvilinear ||
      kind == Kind::kMesh) {
    const float box[6] = {0, 40, 0, 30, 0, 10};
    const int m = kind == Kind::kCurvilinear ? kIndexIJK : kIndexDelta;
    const int methods[3] = {m, m, m};
    StructuredGrid* g = nullptr;
    EXPECT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
    if (kind == Kind::kCurvilinear) {
      for (int n = 0; n < g->node_count; ++n) {
        const int i = n % 5, j = (n / 5) % 4, k = n / 20;
        g->coords[0][n] = 10.0f * i + 0.5f * j;
        g->coords[1][n] = 10.0f * j + 0.25f * k * i;
        g->coords[2][n] = 5.0f * k + 0.125f * i * j;
      }
    }
    if (kind != Kind::kImage) std::copy(kFar, kFar + 3, g->origin);
    if (kind == Kind::kTurnedImage) {
      const double c = std::cos(0.5), s = std::sin(0.5);
      const double m[16] = {c, -s, 0, 100, s, c, 0, -50, 0, 0, 1, 3, 0, 0, 0, 1};
      VMgrid_set_matrix(g, m);
    }
    VMcompute_combined_matrix(g);
    EXPECT_EQ(VMcreate_dataset(&ds, KindName(kind), nullptr, kGridStructured, g, 13, 0), kStatusSuccess);
    AddFields(ds, 0);
    EXPECT_EQ(VMadd_coordinate_fields_at(ds, 4), kStatusSuccess);
    if (kind == Kind::kMesh) {
      Dataset* mesh = nullptr;
      EXPECT_EQ(VMgrid_dataset_to_fem(&mesh, ds), kStatusSuccess);
      VMfree_dataset(ds);
      mesh->current_field = mesh->fields[0];
      return mesh;
    }
    return ds;
  }
  if (kind == Kind::kPoints) {
    const float box[6] = {0, 90, 0, 80, 0, 7};
    PointGrid* g = nullptr;
    EXPECT_EQ(VMcreate_point_grid(&g, box, 9), kStatusSuccess);
    for (int n = 0; n < 9; ++n) {
      g->nodes[3 * n] = 10.0f * n + 0.375f;
      g->nodes[3 * n + 1] = 80.0f - 9.0f * n;
      g->nodes[3 * n + 2] = 0.75f * (n % 3);
    }
    std::copy(kFar, kFar + 3, g->origin);
    VMcompute_combined_matrix(g);
    EXPECT_EQ(VMcreate_dataset(&ds, "points", nullptr, kGridPoints, g, 10, 0), kStatusSuccess);
    AddFields(ds, 0);
    EXPECT_EQ(VMadd_coordinate_fields_at(ds, 4), kStatusSuccess);
    return ds;
  }
  // A surface of two triangles over four nodes.
  const float box[6] = {0, 1, 0, 1, 0, 0.5f};
  SurfaceGrid* g = nullptr;
  EXPECT_EQ(VMcreate_surface_grid(&g, box, 2, 4), kStatusSuccess);
  const float xyz[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0.5f, 0, 1, 0.25f};
  std::memcpy(g->nodes, xyz, sizeof xyz);
  const int tri[6] = {0, 1, 2, 0, 2, 3};
  std::memcpy(g->triangles, tri, sizeof tri);
  VMcompute_combined_matrix(g);
  EXPECT_EQ(VMcreate_dataset(&ds, "surface", nullptr, kGridSurface, g, 10, 0), kStatusSuccess);
  AddFields(ds, 0);
  EXPECT_EQ(VMadd_coordinate_fields_at(ds, 4), kStatusSuccess);
  return ds;
}

// Where node n stands in working units (the places users see and VTK
// files hold).
inline void WorkingPlace(const Grid* g, std::uint64_t n, double w[3]) {
  double p[3];
  VMgrid_node_place(g, n, p);
  EXPECT_EQ(VMstorage_to_working_point(p, w), 0);
}

// The size of a dataset, in storage units, and in working units (each
// axis by its own units).
inline double WorkingSize(const Dataset* ds) {
  double box[6], low[3], high[3];
  VMgrid_storage_box(ds->grid, box);
  const double a[3] = {box[0], box[2], box[4]}, b[3] = {box[1], box[3], box[5]};
  VMstorage_to_working_point(a, low);
  VMstorage_to_working_point(b, high);
  return std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 1e-300});
}

inline double DatasetSize(const Dataset* ds) {
  double box[6];
  VMgrid_storage_box(ds->grid, box);
  return std::max({box[1] - box[0], box[3] - box[2], box[5] - box[4], 1.0});
}

// Whether a value is empty in the field (its void value, or NaN).
inline bool Empty(const Field* f, double v) { return std::isnan(v) || ((f->flags & kFieldVoid) && v == f->void_value); }

}  // namespace vtk_test
