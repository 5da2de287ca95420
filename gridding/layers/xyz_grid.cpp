// X y z text grids: one point "x y z" per line on a regular lattice, listed
// row by row (x varies first) or column by column (y varies first). Only the
// first two lines and the first change of the slower coordinate define the
// geometry; later x and y are not read. The grid made from it holds 32-bit
// cells of z x value factor, truncated toward zero.
//
// Also the two grid-file probes of the layer dialogs, which read a grid
// raster file or, failing that, an x y z text grid.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gridding/gridlib/gridlib.h"
#include "gridding/layers/layers.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/locale.h"

namespace fail = quandor::sys::fail;

namespace {

constexpr int kLineMax = 255;                    // characters of a line, end excluded
constexpr int64_t kMaxValues = int64_t{1} << 28;  // cells of one grid

enum class LineResult { kPoint, kEnd, kBad };

// Reads one line of three numbers, with a decimal point whatever LC_NUMERIC
// the program runs under. Lines longer than kLineMax characters, lines
// without three numbers and non-finite numbers are bad.
LineResult read_point(FILE* file, double* x, double* y, double* z) {
  const quandor::sys::CNumbersScope c_numbers;
  char line[kLineMax + 3];
  if (!std::fgets(line, sizeof line, file)) return LineResult::kEnd;
  const size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') {
    line[length - 1] = '\0';
  } else if (!std::feof(file)) {
    return LineResult::kBad;  // longer than a line may be
  }
  if (length > kLineMax + 1) return LineResult::kBad;
  double a = 0, b = 0, c = 0;
  if (std::sscanf(line, "%lg %lg %lg", &a, &b, &c) != 3) return LineResult::kBad;
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return LineResult::kBad;
  *x = a;
  *y = b;
  *z = c;
  return LineResult::kPoint;
}

}  // namespace

void VMscan_xyz_layout(FILE* file, double* x0, double* y0, double* fast_spacing, double* slow_spacing,
                       int* points_per_line, int* order, int* direction, int* status) {
  *status = kLayerBadFile;
  std::rewind(file);
  double ax = 0, ay = 0, az = 0, bx = 0, by = 0, bz = 0;
  if (read_point(file, &ax, &ay, &az) != LineResult::kPoint) return;
  if (read_point(file, &bx, &by, &bz) != LineResult::kPoint) return;
  *x0 = ax;
  *y0 = ay;
  int count = 2;
  if (bx != ax) {
    // Row by row; a second point that also moves in y has no layout.
    if (by != ay) return;
    *order = 1;
    *fast_spacing = bx - ax;
    for (;;) {
      double x = 0, y = 0, z = 0;
      if (read_point(file, &x, &y, &z) != LineResult::kPoint) return;
      if (y != ay) {
        *slow_spacing = std::fabs(y - ay);
        *direction = y < ay ? 1 : 0;
        break;
      }
      if (count == 0x7FFFFFFF) return;
      ++count;
    }
  } else {
    // Column by column; two equal points have no spacing.
    if (by == ay) return;
    *order = 0;
    *slow_spacing = std::fabs(by - ay);
    *direction = by < ay ? 1 : 0;
    for (;;) {
      double x = 0, y = 0, z = 0;
      if (read_point(file, &x, &y, &z) != LineResult::kPoint) return;
      if (x != ax) {
        *fast_spacing = x - ax;
        break;
      }
      if (count == 0x7FFFFFFF) return;
      ++count;
    }
  }
  if (!std::isfinite(*fast_spacing) || !std::isfinite(*slow_spacing) || *fast_spacing == 0 || *slow_spacing == 0)
    return;
  *points_per_line = count;
  *status = kStatusSuccess;
}

void VMread_xyz_values(FILE* file, double** values, int* line_count, int points_per_line, int* status) {
  *status = kLayerBadFile;
  *values = nullptr;
  *line_count = 0;
  if (points_per_line < 1) return;
  std::rewind(file);
  const int64_t per_group = points_per_line;
  int64_t capacity = 0;  // groups
  double* buffer = nullptr;
  int64_t groups = 0;
  for (;;) {
    double x = 0, y = 0, z = 0;
    LineResult r = read_point(file, &x, &y, &z);
    if (r == LineResult::kEnd) break;
    if (r == LineResult::kBad) {
      std::free(buffer);
      return;
    }
    if (groups == capacity) {
      const int64_t grown = capacity + 10;
      if (grown * per_group > kMaxValues) {
        std::free(buffer);
        return;
      }
      auto* more = static_cast<double*>(fail::realloc(buffer, static_cast<size_t>(grown * per_group) * sizeof(double)));
      if (!more) {
        std::free(buffer);
        return;
      }
      buffer = more;
      capacity = grown;
    }
    double* group = buffer + groups * per_group;
    group[0] = z;
    for (int64_t p = 1; p < per_group; ++p) {
      r = read_point(file, &x, &y, &z);
      if (r != LineResult::kPoint) {  // a group cut short or a bad line
        std::free(buffer);
        return;
      }
      group[p] = z;
    }
    ++groups;
  }
  if (groups == 0) {
    std::free(buffer);
    return;
  }
  *values = buffer;
  *line_count = static_cast<int>(groups);
  *status = kStatusSuccess;
}

void VMread_xyz_grid(const char* path, int precision, GridHeader** grid, int* status) {
  *grid = nullptr;
  *status = kLayerBadFile;
  FILE* file = path ? std::fopen(path, "r") : nullptr;
  if (!file) return;
  double x0 = 0, y0 = 0, dx = 0, dy = 0;
  int per_line = 0, order = 0, descending = 0, st = 0;
  VMscan_xyz_layout(file, &x0, &y0, &dx, &dy, &per_line, &order, &descending, &st);
  double* values = nullptr;
  int groups = 0;
  if (st == kStatusSuccess) VMread_xyz_values(file, &values, &groups, per_line, &st);
  std::fclose(file);
  if (st != kStatusSuccess) return;
  const int columns = order == 1 ? per_line : groups;
  const int rows = order == 1 ? groups : per_line;
  const int64_t count = int64_t{rows} * columns;

  // The value factor: the largest power of ten up to 10^precision for which
  // every stored value fits a 32-bit cell (the most negative one is the
  // void marker).
  double largest = 0;
  for (int64_t v = 0; v < count; ++v) largest = std::max(largest, std::fabs(values[v]));
  int p = precision < 0 ? 0 : (precision > 9 ? 9 : precision);
  int32_t factor = 1;
  for (int e = 0; e < p; ++e) factor *= 10;
  while (!(largest * factor < 2147483648.0)) {
    if (factor == 1) {
      std::free(values);
      return;
    }
    factor /= 10;
  }

  GridCreateParams params{};
  params.data_type = 4;
  params.rows = rows;
  params.columns = columns;
  params.value_factor = factor;
  std::snprintf(params.units, sizeof params.units, "m");
  params.column_spacing = dx;
  params.row_spacing = dy;
  params.origin_x = x0;
  params.origin_y = descending ? y0 : y0 + (rows - 1) * dy;
  params.rotation = 0.0;
  params.axis_angle = 90.0;
  params.minimum = 2147483647.0;
  params.maximum = -2147483648.0;
  GridHeader* g = GRcreate(&params, nullptr);
  if (!g) {
    std::free(values);
    return;
  }
  int32_t gs = kGrSuccess;
  GRset_transform(g, &gs);
  // The storage matrix's z scale follows the factor (metres / factor).
  GRset_units(g, factor, "m", &gs);
  for (int64_t v = 0; v < count; ++v) {
    const int group = static_cast<int>(v / per_line);
    const int point = static_cast<int>(v % per_line);
    int row = 0, column = 0;
    if (order == 1) {
      row = descending ? group : rows - 1 - group;
      column = point;
    } else {
      column = group;
      row = descending ? point : rows - 1 - point;
    }
    const double stored = std::trunc(values[v] * factor);
    if (GRput_value(g, row, column, stored, &gs) != 0) {
      GRfree(g, nullptr);
      std::free(values);
      return;
    }
  }
  std::free(values);
  GRminmax(g, &gs);
  GRupdate_world_matrix(g, &gs);
  *grid = g;
  *status = kStatusSuccess;
}

int VMread_layer_grid(const char* path, int precision, GridHeader** grid) {
  *grid = nullptr;
  if (!path || !*path) return kLayerUnreadable;
  GridHeader* g = GRnew();
  if (!g) return kLayerUnreadable;
  int32_t st = kGrSuccess;
  if (GRread_header(path, g, kGrAllApplications, kGrAllDataTypes, &st) == 0) {
    GRfree(g, nullptr);
    g = GRnew();
    if (!g) return kLayerUnreadable;
    if (GRread(path, g, kGrAllApplications, kGrAllDataTypes, &st) == 1) {
      GRfree(g, nullptr);
      return kLayerUnreadable;
    }
    *grid = g;
    return kStatusSuccess;
  }
  GRfree(g, nullptr);
  int xs = 0;
  VMread_xyz_grid(path, precision, &g, &xs);
  if (xs != kStatusSuccess) return kLayerUnreadable;
  *grid = g;
  return kStatusSuccess;
}

void VMgrid_file_mid_level(const char* path, int precision, double* z, int* status) {
  *z = 0;
  GridHeader* grid = nullptr;
  *status = VMread_layer_grid(path, precision, &grid);
  if (*status != kStatusSuccess) return;
  const double middle = (grid->minimum + grid->maximum) * 0.5;
  double forward[16], inverse[16];
  VMgrid_layer_matrices(grid, forward, inverse);
  const double point[3] = {0, 0, middle};
  float storage[3];
  VMtransform_point(forward, point, storage, nullptr);
  double working[3] = {0, 0, 0};
  VMstorage_to_working_via_text(storage, working);
  *z = working[2];
  GRfree(grid, nullptr);
}

void VMgrid_has_voids(const char* path, int precision, int* flag, int* status) {
  *flag = 0;
  GridHeader* grid = nullptr;
  *status = VMread_layer_grid(path, precision, &grid);
  if (*status != kStatusSuccess) return;
  int32_t st = kGrSuccess;
  for (int r = 0; r < grid->rows && st == kGrSuccess; ++r)
    for (int c = 0; c < grid->columns; ++c) {
      double v = 0;
      GRget_value(grid, r, c, &v, &st);
      if (st != kGrSuccess) break;
    }
  if (st == kGrVoidCell) *flag = 1;
  GRfree(grid, nullptr);
}
