// The fields of the isosurface benchmarks: 256^3 float nodes, a sphere's
// distance from the centre contoured at 0.7 over [-1, 1]^3, and a gyroid
// contoured at 0 over [0, 4 pi]^3 (bench/display/vtk_iso.py builds the same
// fields for VTK).
#pragma once

#include <cmath>
#include <string>

#include "model/field.h"
#include "model/grid.h"

namespace bench {

inline constexpr unsigned kIsoNodes = 256;

struct IsoField {
  float lo, hi;  // every axis of the box
  double iso;    // the isovalue
  double (*value)(double x, double y, double z);
};

inline IsoField iso_field(const std::string& kind) {
  if (kind == "sphere")
    return {-1.0f, 1.0f, 0.7, [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }};
  return {0.0f, float(4 * M_PI), 0.0, [](double x, double y, double z) {
            return std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) + std::sin(z) * std::cos(x);
          }};
}

// The field's lattice of kIsoNodes^3 nodes over its box and its values as
// single-precision numbers; false when either cannot be made.
inline bool make_iso_volume(const IsoField& f, StructuredGrid** grid, Field** field) {
  const float box[6] = {f.lo, f.hi, f.lo, f.hi, f.lo, f.hi};
  const unsigned dims[3] = {kIsoNodes, kIsoNodes, kIsoNodes};
  const int methods[3] = {0, 0, 0};
  if (VMcreate_grid(grid, box, dims, methods) != 28433) return false;
  if (VMcreate_field(field, *grid, 0, kNumberFloat32, 1, (*grid)->node_count) != 28433) return false;
  VMfill_field_from_function(*grid, *field, f.value);
  return true;
}

}  // namespace bench
