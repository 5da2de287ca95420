/*
 * Computes a bent grid from formulas, wraps it in a dataset with ten fields and makes that the
 * current one. VMmake_test_dataset first sees to it that a workspace exists, then has
 * VMbuild_test_dataset fill the coordinates, create the dataset around the grid and add the fields
 * in table order. Ownership of the grid passes on when the dataset is created: a failure up to
 * then frees the grid, a later one frees the dataset.
 */
#include "model/test_dataset.h"

#include <cmath>

#include "model/extents.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/workspace.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

// The module's running name: its last character advances before each use.
char g_test_name[] = "Test Dataset 0";

double xy_plus_zz(double x, double y, double z) { return x * y + z * z; }
double xyz(double x, double y, double z) { return x * y * z; }
double one_minus_radius(double x, double y, double z) { return 1.0 - std::sqrt(x * x + y * y + z * z); }

}  // namespace

int VMbuild_test_dataset(Dataset** out, int a, int b, int c) {
  *out = nullptr;
  // The formulas divide by each dimension minus one.
  if (a < 2 || b < 2 || c < 2) return kStatusBadArgument;
  const float box[6] = {-1, 1, -1, 1, -1, 1};
  const unsigned dims[3] = {static_cast<unsigned>(a), static_cast<unsigned>(b), static_cast<unsigned>(c)};
  const int methods[3] = {kIndexIJK, kIndexIJK, kIndexIJK};
  StructuredGrid* grid = nullptr;
  int code = VMcreate_grid(&grid, box, dims, methods);
  if (code != kStatusSuccess) return code == kStatusNoMemory ? code : kStatusBadArgument;

  // Starts at the box the grid was created with and only widens, so the final box covers at least
  // -1 to 1 on each axis.
  float bounds[6] = {-1, 1, -1, 1, -1, 1};
  std::size_t n = 0;
  // Nodes are stored with k fastest, so n equals (i * b + j) * a + k. With a = 3 and b = 4, node i
  // = 1, j = 2, k = 1 is number 19.
  for (int i = 0; i < c; ++i)
    for (int j = 0; j < b; ++j)
      for (int k = 0; k < a; ++k, ++n) {
        const double u = static_cast<double>(i) / (c - 1);
        const double v = static_cast<double>(j) / (b - 1);
        const double w = static_cast<double>(k) / (a - 1);
        // The angle runs from -45 to 45 degrees over j and the radius from 1 to 3 over k. The -2
        // shifts x back: at angle 0 it runs from -1 to 1. The height factor varies with k; at w =
        // 0.5 it is 0.75, so z spans -0.75 to 0.75.
        const double angle = (90.0 * v - 45.0) * kDegree;
        const double p[3] = {std::cos(angle) * (2 * w + 1) - 2, std::sin(angle) * (2 * w + 1),
                             (std::sin(9.42477796076938 * w) * 0.25 + 1) * (2 * u - 1)};
        for (int axis = 0; axis < 3; ++axis) {
          const auto f = static_cast<float>(p[axis]);
          grid->coords[axis][n] = f;
          if (f < bounds[2 * axis])
            bounds[2 * axis] = f;
          else if (f > bounds[2 * axis + 1])
            bounds[2 * axis + 1] = f;
        }
      }
  for (int e = 0; e < 6; ++e) grid->box[e] = bounds[e];

  // The array size counts the terminator, so -2 reaches the digit. The first dataset is named
  // "Test Dataset 1", and a failed creation uses up a digit too.
  ++g_test_name[sizeof g_test_name - 2];
  Dataset* ds = nullptr;
  code = VMcreate_dataset(&ds, g_test_name, "Test if it works", kGridStructured, grid, 10, 1);
  if (code != kStatusSuccess) {
    VMfree_grid(grid);
    return code == kStatusNoMemory ? code : kStatusBadArgument;
  }

  static const struct {
    const char* name;
    std::uint32_t flags;
    int number_type;
    double (*function)(double, double, double);
  } kSlots[10] = {
      {"X field", coordinate_flags(kCoordX), kNumberFloat32, nullptr},
      {"Y field", coordinate_flags(kCoordY), kNumberFloat32, nullptr},
      {"Z field", coordinate_flags(kCoordZ), kNumberFloat32, nullptr},
      {"I field", coordinate_flags(kCoordI), kNumberFloat32, nullptr},
      {"J field", coordinate_flags(kCoordJ), kNumberFloat32, nullptr},
      {"K field", coordinate_flags(kCoordK), kNumberFloat32, nullptr},
      {"x*y+z*z", 0, kNumberFloat32, xy_plus_zz},
      {"x*y*z", 0, kNumberFloat32, xyz},
      {"1-sqrt(x^2+x^2+z^2)", 0, kNumberFloat32, one_minus_radius},
      {"Symbolic", kFieldSymbol, kNumberInt8, nullptr},
  };
  // The table index is also the field's slot in the dataset. Rows without a function get no values
  // here, except row 9, so the symbolic row must stay last.
  for (int s = 0; s < 10; ++s) {
    Field* f = nullptr;
    if (VMcreate_field(&f, grid, kSlots[s].flags, kSlots[s].number_type, 1, grid->node_count) != kStatusSuccess) {
      VMfree_dataset(ds);  // frees the grid with it
      return kStatusBadArgument;
    }
    ds->fields[s] = f;
    VMset_field_name(f, kSlots[s].name);
    if (kSlots[s].function) {
      VMfill_field_from_function(grid, f, kSlots[s].function);
    } else if (s == 9) {
      // Same node order as the coordinates; values cycle through 0 to 9, for example i = 4, j = 5,
      // k = 3 gives 2.
      std::size_t node = 0;
      for (int i = 0; i < c; ++i)
        for (int j = 0; j < b; ++j)
          for (int k = 0; k < a; ++k, ++node) f->set_int(f, node, (i + j + k) % 10);
    }
    VMupdate_field_range(f);
  }
  *out = ds;
  return kStatusSuccess;
}

int VMmake_test_dataset(int a, int b, int c) {
  Workspace* ws = nullptr;
  int code = kStatusSuccess;
  if (VMget_workspace(&ws, &code) != kStatusSuccess) {
    code = VMcreate_workspace(&ws, kDefaultWorkspaceName);
    if (code != kStatusSuccess) {
      ShowMessage(code, 0, 0, nullptr);
      return code;
    }
    VMset_workspace(ws, &code);
  }
  Dataset* ds = nullptr;
  code = VMbuild_test_dataset(&ds, a, b, c);
  if (code != kStatusSuccess) {
    ShowMessage(code, 0, 0, nullptr);
    return code;
  }
  // Handedness is judged from the finished coordinates, and the flag is set or cleared to match.
  auto* grid = static_cast<StructuredGrid*>(ds->grid);
  if (VMgrid_is_left_handed(grid))
    grid->flags |= kGridLeftHanded;
  else
    grid->flags &= ~static_cast<std::uint32_t>(kGridLeftHanded);
  if (!ds->current_field) ds->current_field = ds->fields[ds->nfields - 1];
  VMset_current_dataset(ds, &code);
  VMupdate_workspace_extents();
  return kStatusSuccess;
}
