// Zones of a structured dataset between layer surfaces: for every node the
// surfaces directly below and above it pick an entry of the zone transition
// matrix, whose zone number goes into a new symbolic field.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gridding/gridlib/gridlib.h"
#include "gridding/layers/layers.h"
#include "gridding/layers/layers_internal.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/sys/fail_inject.h"

namespace fail = quandor::sys::fail;

using namespace layers_detail;

namespace {

// Marks a below/above pair that has no zone of its own. Pairs that have one are set to 1; a node
// that meets a marked pair keeps the fill value of the list.
constexpr uint8_t kNoZone = 255;
constexpr double kFloatMax = 3.4028234663852886e38;

// Applies a row-major 4x4 matrix to a point and divides by the resulting w. A w of exactly zero is
// taken as 1, which avoids the division by zero.
void transform(const double m[16], double x, double y, double z, double out[3]) {
  double w = m[12] * x + m[13] * y + m[14] * z + m[15];
  if (w == 0.0) w = 1.0;
  for (int r = 0; r < 3; ++r) out[r] = (m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3]) / w;
}

}  // namespace

// Needs n + 1 entries in layer_values for n layers, and matrix pointers that are null or from
// malloc, since the old contents are freed first. Surface s has index s + 1; indices 0 and n + 1
// stand for the space beyond the outermost surfaces, hence the size n + 2. A failed allocation
// leaves the matrix empty.
int VMbuild_zone_matrix(const GridLayerList* list, ZoneMatrix* matrix) {
  VMfree_zone_matrix(matrix);
  const int n = list->layer_count;
  const int size = n + 2;
  const size_t cells = static_cast<size_t>(size) * static_cast<size_t>(size);
  matrix->transitions = static_cast<uint8_t*>(fail::malloc(cells));
  matrix->zones = static_cast<double*>(fail::calloc(cells, sizeof(double)));
  if (!matrix->transitions || !matrix->zones) {
    VMfree_zone_matrix(matrix);
    return kStatusNoMemory;
  }
  matrix->size = size;
  std::memset(matrix->transitions, kNoZone, cells);
  auto set = [&](int below, int above, double zone) {
    matrix->transitions[below * size + above] = 1;
    matrix->zones[below * size + above] = zone;
  };
  // The diagonal serves nodes exactly on a surface and gives them the zone beneath it in either
  // order. Surface 0 has index 1: it takes layer_values[0] when ascending, where zone 0 lies below
  // it, and layer_values[1] otherwise, where zone 0 lies above.
  if (list->ascending) {
    for (int j = 1; j <= n + 1; ++j) set(j, j, list->layer_values[j - 1]);
  } else {
    for (int l = 0; l <= n; ++l) set(l, l, list->layer_values[l]);
  }
  // Indices m and m + 1 enclose zone m. Both orders are set, so the zone is found in either list
  // direction, and also where two neighbouring surfaces cross.
  for (int m = 0; m <= n; ++m) {
    set(m, m + 1, list->layer_values[m]);
    set(m + 1, m, list->layer_values[m]);
  }
  return kStatusSuccess;
}

void VMfree_zone_matrix(ZoneMatrix* matrix) {
  std::free(matrix->transitions);
  std::free(matrix->zones);
  matrix->transitions = nullptr;
  matrix->zones = nullptr;
  matrix->size = 0;
}

void VMassign_zones(const GridLayerList* list, const ZoneMatrix* matrix, StructuredGrid* grid, Field* field) {
  const int nx = static_cast<int>(grid->dims[0]);
  const int ny = static_cast<int>(grid->dims[1]);
  const int nz = static_cast<int>(grid->dims[2]);
  const int n = list->layer_count;
  std::vector<int> present(static_cast<size_t>(n));
  std::vector<double> elevation(static_cast<size_t>(n));
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      // The x and y of level 0 serve the whole column, so each surface is sampled once per column
      // and only z is read per node.
      const double x = node_place(grid, 0, 0, j, i);
      const double y = node_place(grid, 1, 0, j, i);
      bool any = false;
      for (int s = 0; s < n; ++s) {
        present[s] = 0;
        GridHeader* surface = list->grids[s];
        if (!surface || !list->to_grid[s] || !list->to_world[s]) continue;
        // Each surface is located through its own transform.
        double g[3];
        transform(list->to_grid[s], x, y, 0, g);
        double column = 0, row = 0;
        GRworld_to_cell(surface, g[0], g[1], &column, &row, nullptr);
        // The negated tests reject a NaN position as well as a negative one.
        if (!(column >= 0) || !(row >= 0) || column >= surface->columns || row >= surface->rows) continue;
        double value = 0;
        int32_t st = kGrSuccess;
        GRget_value(surface, static_cast<int>(row + 0.5), static_cast<int>(column + 0.5), &value, &st);
        if (st != kGrSuccess) continue;  // void or outside: no part in the search
        double w[3];
        transform(list->to_world[s], g[0], g[1], value, w);
        elevation[s] = w[2];
        present[s] = 1;
        any = true;
      }
      for (int k = 0; k < nz; ++k) {
        const size_t node = static_cast<size_t>(i) + static_cast<size_t>(nx) * (j + static_cast<size_t>(ny) * k);
        double zone = list->fill_value;
        if (any) {
          const double z = node_place(grid, 2, k, j, i);
          int below = -1, above = -1;
          double best_below = -kFloatMax, best_above = kFloatMax;
          for (int s = 0; s < n; ++s) {
            if (!present[s]) continue;
            // Equality counts on both sides, so a surface exactly at z is both below and above and
            // leads to the diagonal. Among equal elevations the last surface wins.
            if (elevation[s] <= z && elevation[s] >= best_below) {
              best_below = elevation[s];
              below = s;
            }
            if (elevation[s] >= z && elevation[s] <= best_above) {
              best_above = elevation[s];
              above = s;
            }
          }
          // Example: ascending, two surfaces at 10 and 20. At z = 15 r is 1 and c is 2, cell 1 * 4
          // + 2 = 6, zone 1; at z = 25 r is 2 and c is 3, zone 2. If a void hides a middle
          // surface, the pair is not adjacent and has no entry.
          const int r = below >= 0 ? below + 1 : (list->ascending ? 0 : n + 1);
          const int c = above >= 0 ? above + 1 : (list->ascending ? n + 1 : 0);
          const int cell = r * matrix->size + c;
          if (matrix->transitions[cell] != kNoZone) zone = matrix->zones[cell];
        }
        field->set_value(field, node, zone);
      }
    }
}

// The new field is freed here on every failure after its creation; once inserted it is left to the
// dataset.
void VMbuild_zone_field(Dataset* dataset, GridLayerList* list, int* status) {
  if (!dataset || !list || !dataset->grid || dataset->grid->type != kGridStructured) {
    *status = kStatusBadArgument;
    return;
  }
  auto* grid = static_cast<StructuredGrid*>(dataset->grid);
  Field* field = nullptr;
  int st = VMcreate_field(&field, grid, 0, kNumberFloat32, 1, grid->node_count);
  if (st != kStatusSuccess) {
    *status = st;
    return;
  }
  VMset_field_name(field, list->name);
  VMset_field_units(field, list->units);
  if (VMset_field_description(field, list->description) != kStatusSuccess) {
    VMfree_field(field);
    *status = kStatusNoMemory;
    return;
  }
  field->flags |= kFieldSymbol;
  ZoneMatrix matrix;
  st = VMbuild_zone_matrix(list, &matrix);
  if (st == kStatusSuccess) {
    ShowMessage(kMsgBuildingZones, 0, 0, nullptr);
    VMassign_zones(list, &matrix, grid, field);
    ShowMessage(kMsgClearStatus, 0, 0, "%s", " ");
    // The range of every zone number written, not just the outermost two.
    VMfield_range(field, &field->low, &field->high);
    st = insert_field_front(dataset, field);
  }
  VMfree_zone_matrix(&matrix);
  if (st != kStatusSuccess) VMfree_field(field);
  *status = st;
}
