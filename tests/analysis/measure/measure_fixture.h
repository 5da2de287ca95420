// Shared set-up of the measurement tests: grids over a box with a field
// from a function, blocks over whole grids, and the fields a test needs.
#pragma once

#include <cmath>
#include <functional>

#include "display/display_record.h"
#include "model/field.h"
#include "model/grid.h"
#include "platform/sys/abort_flag.h"
#include "tests/model/core/model_fixture.h"

namespace measure_test {

// The function a grid's field is filled from (captures allowed).
inline std::function<double(double, double, double)>& field_function() {
  static std::function<double(double, double, double)> f;
  return f;
}
inline double call_field_function(double x, double y, double z) { return field_function()(x, y, z); }

// A float field on `grid` holding fn at every node.
inline Field* function_field(StructuredGrid* grid, std::function<double(double, double, double)> fn,
                             const char* name = "value") {
  Field* f = nullptr;
  EXPECT_EQ(VMcreate_field(&f, grid, 0, kNumberFloat32, 1, grid->node_count), kStatusSuccess);
  VMset_field_name(f, name);
  field_function() = std::move(fn);
  VMfill_field_from_function(grid, f, call_field_function);
  VMupdate_field_range(f);
  return f;
}

// A double field with the given values in node order.
inline Field* value_field(StructuredGrid* grid, const std::vector<double>& values) {
  Field* f = nullptr;
  EXPECT_EQ(VMcreate_field(&f, grid, 0, kNumberFloat64, 1, grid->node_count), kStatusSuccess);
  for (std::size_t n = 0; n < values.size(); ++n) f->set_value(f, n, values[n]);
  VMupdate_field_range(f);
  return f;
}

// A uniform grid of d0 x d1 x d2 nodes (x along the fastest index) over box.
inline StructuredGrid* box_grid(unsigned d0, unsigned d1, unsigned d2, float x0, float x1, float y0, float y1, float z0,
                                float z1) {
  const float box[6] = {x0, x1, y0, y1, z0, z1};
  const unsigned dims[3] = {d0, d1, d2};
  const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
  StructuredGrid* g = nullptr;
  EXPECT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
  return g;
}

inline IndexBlock whole(const StructuredGrid* g) {
  IndexBlock b{};
  VMfull_index_block(&b, g);
  return b;
}

// Owns a grid and its fields for one test.
struct Owned {
  StructuredGrid* grid = nullptr;
  std::vector<Field*> fields;
  ~Owned() {
    for (Field* f : fields) VMfree_field(f);
    VMfree_grid(grid);
  }
  Field* add(Field* f) {
    fields.push_back(f);
    return f;
  }
};

}  // namespace measure_test
