// Shared set-up of the dataset-operation tests: grids with chosen index
// methods and coordinates from a function, fields from a function of the
// node indices, and the memory budget set for one test.
#pragma once

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "model/field.h"
#include "model/grid.h"
#include "tests/model/core/model_fixture.h"

namespace ops_test {

// Writes coordinate `a` of node (i, j, k) through the array's strides.
inline void set_coord(StructuredGrid* g, int a, unsigned i, unsigned j, unsigned k, float v) {
  const long long off = (long long)i * g->strides[a][0] + (long long)j * g->strides[a][1] + (long long)k * g->strides[a][2];
  std::memcpy(reinterpret_cast<char*>(g->coords[a]) + off, &v, sizeof v);
}

// A grid of d0 x d1 x d2 nodes with the given methods; every coordinate
// array element holds fn(axis, i, j, k) (evaluated at every node, so arrays
// that do not vary along an index must get a fn that ignores it).
inline StructuredGrid* method_grid(unsigned d0, unsigned d1, unsigned d2, const int methods[3],
                                   const std::function<float(int, unsigned, unsigned, unsigned)>& fn) {
  const float box[6] = {0, 1, 0, 1, 0, 1};
  const unsigned dims[3] = {d0, d1, d2};
  StructuredGrid* g = nullptr;
  EXPECT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
  if (!g) return nullptr;
  for (unsigned i = 0; i < d2; ++i)
    for (unsigned j = 0; j < d1; ++j)
      for (unsigned k = 0; k < d0; ++k)
        for (int a = 0; a < 3; ++a) set_coord(g, a, i, j, k, fn(a, i, j, k));
  VMgrid_coordinate_box(g->box, g);
  return g;
}

// A field of `type` whose node (i, j, k) holds fn(i, j, k), through the accessors.
inline Field* index_field(StructuredGrid* g, int type, const std::function<double(unsigned, unsigned, unsigned)>& fn,
                          const char* name = "value", std::uint32_t flags = 0) {
  Field* f = nullptr;
  EXPECT_EQ(VMcreate_field(&f, g, flags, type, 1, g->node_count), kStatusSuccess);
  if (!f) return nullptr;
  VMset_field_name(f, name);
  std::size_t n = 0;
  for (unsigned i = 0; i < g->dims[2]; ++i)
    for (unsigned j = 0; j < g->dims[1]; ++j)
      for (unsigned k = 0; k < g->dims[0]; ++k) f->set_value(f, n++, fn(i, j, k));
  VMupdate_field_range(f);
  return f;
}

// A dataset over `g` holding `fields` followed by the nine coordinate fields.
inline Dataset* dataset_with(const char* name, StructuredGrid* g, std::initializer_list<Field*> fields) {
  Dataset* ds = nullptr;
  EXPECT_EQ(VMcreate_dataset(&ds, name, "source description", kGridStructured, g, int(fields.size()) + 9, 0),
            kStatusSuccess);
  int s = 0;
  for (Field* f : fields) ds->fields[s++] = f;
  EXPECT_EQ(VMadd_coordinate_fields_at(ds, s), kStatusSuccess);
  return ds;
}

// Sets the memory budget for the life of the object.
struct BudgetOverride {
  explicit BudgetOverride(const char* bytes) { ::setenv("QUANDOR_MEMORY_BUDGET", bytes, 1); }
  ~BudgetOverride() { ::unsetenv("QUANDOR_MEMORY_BUDGET"); }
};

}  // namespace ops_test
