/*
 * Turns a grid's own coordinates into storage places and back, and decides how far out a grid may
 * stand. A box's size and distance feed both the choice of an origin and the reach checks. A place
 * is summed from origin, shift and matrix product, kept apart because the matrix's floats cannot
 * hold a large translation exactly. Splitting and joining treat matrix and shift as a pair, and
 * one rounded transform serves both to describe a placement in a file and to recognise it on
 * reading. No state is kept between calls.
 */
#include "model/placement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/grid.h"
#include "model/matrix.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/working_units.h"

// Starting from 0 makes an inverted side count as nothing, and a NaN side is passed over because
// it never compares greater. The result is positive and finite, so limits can be scaled by it.
double VMplace_size(const double low[3], const double high[3]) {
  double size = 0;
  for (int a = 0; a < 3; ++a) size = std::max(size, high[a] - low[a]);
  return (size > 0 && std::isfinite(size)) ? size : 1.0;
}

double VMplace_distance(const double low[3], const double high[3]) {
  double far = 0;
  for (int a = 0; a < 3; ++a) far = std::max({far, std::fabs(low[a]), std::fabs(high[a])});
  return far;
}

bool VMplace_origin_for(const double low[3], const double high[3], double origin[3]) {
  // A box from (1000, 0, 0) to (1010, 10, 0) has size 10 and distance 1010, beyond 16 * 10 = 160,
  // so its origin is (1000, 0, 0). An axis whose low is not finite keeps 0.
  const bool far = VMplace_distance(low, high) > kNearReach * VMplace_size(low, high);
  for (int a = 0; a < 3; ++a) origin[a] = far && std::isfinite(low[a]) ? low[a] : 0.0;
  return origin[0] != 0 || origin[1] != 0 || origin[2] != 0;
}

namespace {

// Whether places whose farthest coordinate is `far` keep a lattice of
// extent `size` (a single point keeps its place anywhere).
bool reach_holds(double far, double size, bool point) {
  // A size of 10 allows places out to 1e10. The finite test comes first, so an infinite distance
  // fails even for a point.
  return std::isfinite(far) && (point || far <= kPlaceReach * size);
}

// The refusal's text: the farthest coordinate of low..high, its axis, and
// the extent `size`, in working units.
std::string reach_refusal(const double low[3], const double high[3], double size) {
  // `place` keeps the sign that `far` drops, so the message shows the coordinate itself. The
  // extent is given in the unit of the axis found, which for z can differ from that of x and y.
  int axis = 0;
  double far = 0, place = 0;
  for (int a = 0; a < 3; ++a)
    for (const double v : {low[a], high[a]})
      if (!(std::fabs(v) <= far)) far = std::fabs(v), place = v, axis = a;
  const WorkingUnits& u = VMworking_units();
  const double units = axis == 2 ? u.z_storage_units : u.xy_storage_units;
  const std::string& unit = axis == 2 ? u.z_unit_name : u.xy_unit_name;
  char where[kNumberTextSize], extent[kNumberTextSize];
  VMformat_double_number(place / units, where);
  VMformat_double_number(size / units, extent);
  static const char* const kAxes[3] = {"x", "y", "z"};
  // The temporary strings live until the whole return expression is evaluated, so their c_str()
  // pointers hold during the call.
  return quandor::status::format_message(kStatusBeyondReach, "%s%s%s", (std::string(where) + " " + unit).c_str(),
                                         kAxes[axis], (std::string(extent) + " " + unit).c_str());
}

// The comparison is exact: a box with the slightest extent on one axis is held to the reach.
bool is_point(const double low[3], const double high[3]) {
  return low[0] == high[0] && low[1] == high[1] && low[2] == high[2];
}

}  // namespace

bool VMplace_within_reach(const double low[3], const double high[3]) {
  return reach_holds(VMplace_distance(low, high), VMplace_size(low, high), is_point(low, high));
}

int VMplace_check_reach(const double low[3], const double high[3], std::string* why) {
  if (VMplace_within_reach(low, high)) return kStatusSuccess;
  // The text is made only on refusal; *why is left alone on success.
  if (why) *why = reach_refusal(low, high, VMplace_size(low, high));
  return kStatusBeyondReach;
}

int VMplace_check_placed_reach(const double origin[3], const double matrix[16], const double low[3],
                               const double high[3], std::string* why) {
  // The places of the box's corners, and the lattice's extent as the
  // matrix's linear part carries it (no translation, no far origin).
  double placed_low[3], placed_high[3], turned_low[3], turned_high[3];
  // min and max pass over a NaN, so the boxes alone would hide it; this flag remembers it.
  bool finite = true;
  for (int a = 0; a < 3; ++a) {
    placed_low[a] = turned_low[a] = HUGE_VAL;
    placed_high[a] = turned_high[a] = -HUGE_VAL;
  }
  // The bits of k pick the corner: k = 5 takes high x, low y and high z. All eight are needed,
  // since a turning matrix can make any of them the extreme.
  for (int k = 0; k < 8; ++k) {
    const double c[3] = {(k & 1) ? high[0] : low[0], (k & 2) ? high[1] : low[1], (k & 4) ? high[2] : low[2]};
    const double w = matrix[12] * c[0] + matrix[13] * c[1] + matrix[14] * c[2] + matrix[15];
    for (int r = 0; r < 3; ++r) {
      const double linear = matrix[4 * r] * c[0] + matrix[4 * r + 1] * c[1] + matrix[4 * r + 2] * c[2];
      // With a bottom row of (0, 0, 0, 1) w is 1. A w of 0 gives a place that is not finite, which
      // leads to refusal.
      const double place = origin[r] + (linear + matrix[4 * r + 3]) / w;
      finite = finite && std::isfinite(place) && std::isfinite(linear);
      placed_low[r] = std::min(placed_low[r], place);
      placed_high[r] = std::max(placed_high[r], place);
      turned_low[r] = std::min(turned_low[r], linear);
      turned_high[r] = std::max(turned_high[r], linear);
    }
  }
  // At 1e18 doubles lie 128 apart, so both ends of a grid 10 wide round to one place, while the
  // turned box still gives 10.
  const double size = VMplace_size(turned_low, turned_high);
  const double far = finite ? VMplace_distance(placed_low, placed_high) : HUGE_VAL;
  if (finite && reach_holds(far, size, is_point(low, high))) return kStatusSuccess;
  if (why) {
    // A place that is no number is named as the farthest there can be.
    for (int a = 0; a < 3; ++a) {
      if (!std::isfinite(placed_low[a])) placed_low[a] = -HUGE_VAL;
      if (!std::isfinite(placed_high[a])) placed_high[a] = HUGE_VAL;
    }
    *why = reach_refusal(placed_low, placed_high, size);
  }
  return kStatusBeyondReach;
}

void VMplace_round(const double origin[3], const double place[3], double out[3]) {
  // The origin comes off before the cast, while the digits are still there: with origin 1000000
  // and place 1000000.1 the float holds 0.1, whereas floats near 1000000 are 0.0625 apart.
  for (int a = 0; a < 3; ++a) out[a] = origin[a] + VMfloat_decimal(static_cast<float>(place[a] - origin[a]));
}

void VMgrid_place(const Grid* grid, const double local[3], double storage[3]) {
  double q[3];
  VMtransform_point(grid->matrix, local, q);
  for (int a = 0; a < 3; ++a) storage[a] = grid->origin[a] + grid->shift[a] + q[a];
}

void VMgrid_place_from(const Grid* grid, const double base[3], const double local[3], double out[3]) {
  double q[3];
  VMtransform_point(grid->matrix, local, q);
  // The bracket matters: with `base` equal to the origin it is exactly 0, and no large number
  // enters the sum to round q.
  for (int a = 0; a < 3; ++a) out[a] = (grid->origin[a] - base[a]) + grid->shift[a] + q[a];
}

void VMgrid_node_place(const Grid* grid, std::uint64_t node, double storage[3]) {
  float p[3];
  VMgrid_node_position(grid, node, p);
  // Plain widening would turn 0.1f into about 0.10000000149; the decimal form gives 0.1.
  const double local[3] = {VMfloat_decimal(p[0]), VMfloat_decimal(p[1]), VMfloat_decimal(p[2])};
  VMgrid_place(grid, local, storage);
}

bool VMgrid_unplace(const Grid* grid, const double storage[3], double local[3]) {
  double d[3];
  // Undoes VMgrid_place in reverse: origin and shift come off first, then the inverse applies.
  // `storage` is read completely before `local` is written, so both may be the same array.
  for (int a = 0; a < 3; ++a) d[a] = storage[a] - grid->origin[a] - grid->shift[a];
  double m[16], inverse[16];
  for (int i = 0; i < 16; ++i) m[i] = grid->matrix[i];
  std::int32_t status = 0;
  const std::int16_t n = 4;
  if (MAinvmx(&status, &n, m, inverse) != 1) {
    std::copy(d, d + 3, local);
    return false;
  }
  // An affine matrix gives a w of 1; the division matters for a matrix with a perspective row.
  const double w = inverse[12] * d[0] + inverse[13] * d[1] + inverse[14] * d[2] + inverse[15];
  for (int r = 0; r < 3; ++r)
    local[r] = (inverse[4 * r] * d[0] + inverse[4 * r + 1] * d[1] + inverse[4 * r + 2] * d[2] + inverse[4 * r + 3]) / w;
  return true;
}

void VMgrid_scene_base(const Grid* grid, double e, double out[3]) {
  // The shift is not scaled by e, because it belongs to the translation of M, which acts after the
  // exaggeration. Origin z 100, shift 0.5 and e = 3 give 300.5.
  for (int a = 0; a < 3; ++a) out[a] = grid->origin[a] * (a == 2 ? e : 1.0) + grid->shift[a];
}

void VMgrid_scene_box(const Grid* grid, double e, double out[6]) {
  float corners[8][3];
  VMbox_corners(corners, grid->box);
  for (int a = 0; a < 3; ++a) {
    out[2 * a] = 1e300;
    out[2 * a + 1] = -1e300;
  }
  double base[3];
  VMgrid_scene_base(grid, e, base);
  for (const auto& c : corners) {
    // z is stretched before the matrix acts; stretching the result instead would differ as soon as
    // M turns z into x or y.
    const double p[3] = {c[0], c[1], static_cast<double>(c[2]) * e};
    double q[3];
    VMtransform_point(grid->matrix, p, q);
    for (int a = 0; a < 3; ++a) {
      const double v = base[a] + q[a];
      out[2 * a] = std::min(out[2 * a], v);
      out[2 * a + 1] = std::max(out[2 * a + 1], v);
    }
  }
}

void VMgrid_storage_box(const Grid* grid, double out[6]) { VMgrid_scene_box(grid, 1.0, out); }

// The nodes and box of `to` stay as they are, so they must already be relative to the origin of
// `from` for the two grids to coincide.
void VMcopy_grid_placement(Grid* to, const Grid* from) {
  std::memcpy(to->matrix, from->matrix, sizeof to->matrix);
  std::memcpy(to->combined, from->combined, sizeof to->combined);
  std::memcpy(to->origin, from->origin, sizeof to->origin);
  std::memcpy(to->shift, from->shift, sizeof to->shift);
}

namespace {

// T(sign origin) m T(-sign origin).
void conjugate(const double origin[3], double sign, const double m[16], double out[16]) {
  // The right-hand translation changes only column 3, then the left-hand one adds multiples of the
  // bottom row to the upper three. `r` is complete before `out` is written, so `m` and `out` may
  // be the same array.
  const double o[3] = {sign * origin[0], sign * origin[1], sign * origin[2]};
  double r[16];
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c)
      r[4 * row + c] = m[4 * row + c] - (c == 3 ? m[4 * row] * o[0] + m[4 * row + 1] * o[1] + m[4 * row + 2] * o[2] : 0.0);
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) out[4 * row + c] = r[4 * row + c] + (row < 3 ? o[row] * r[12 + c] : 0.0);
}

}  // namespace

void VMplace_relative_matrix(const double origin[3], const double absolute[16], double relative[16]) {
  // Doubling x (x' = 2x) with origin 10 becomes 2x + 10: local 1 goes to 12, which stands at 22,
  // twice the 11 it started from.
  conjugate(origin, -1.0, absolute, relative);
}

void VMplace_absolute_matrix(const double origin[3], const double relative[16], double absolute[16]) {
  conjugate(origin, 1.0, relative, absolute);
}

void VMjoin_matrix(const float matrix[16], const double shift[3], double m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = matrix[i];
  for (int a = 0; a < 3; ++a) m[4 * a + 3] += shift[a];
}

void VMsplit_matrix(const double m[16], float matrix[16], double shift[3]) {
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(m[i]);
  for (int a = 0; a < 3; ++a) {
    // A translation of 16777217 is stored as the float 16777216 with shift 1, and VMjoin_matrix
    // adds them back to 16777217. Only the translation keeps its remainder; the other elements are
    // rounded to floats. A remainder that is not finite becomes 0.
    const double lost = m[4 * a + 3] - static_cast<double>(matrix[4 * a + 3]);
    shift[a] = std::isfinite(lost) ? lost : 0.0;
  }
}

void VMgrid_matrix(const Grid* grid, double m[16]) { VMjoin_matrix(grid->matrix, grid->shift, m); }

// Replaces the old shift along with the matrix and leaves the origin alone, so `m` must be
// relative to that origin, as VMgrid_matrix returns it.
void VMgrid_set_matrix(Grid* grid, const double m[16]) { VMsplit_matrix(m, grid->matrix, grid->shift); }

bool VMgrid_is_placed(const Grid* grid) {
  for (int a = 0; a < 3; ++a)
    if (grid->origin[a] != 0 || grid->shift[a] != 0) return true;
  return false;
}

void VMplace_file_transform(const double origin[3], const double matrix[16], float transform[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // The sum is made in double precision and rounded once. Unlike VMplace_absolute_matrix it
      // takes no origin off the input, so the transform applies to the grid's local coordinates.
      const double v = r < 3 ? matrix[4 * r + c] + origin[r] * matrix[12 + c] : matrix[4 * r + c];
      transform[4 * r + c] = static_cast<float>(v);
    }
}

void VMplace_from_file(const float transform[16], bool has_origin, const double file_origin[3],
                       const double file_matrix[16], double origin[3], double matrix[16]) {
  if (has_origin) {
    float expected[16];
    VMplace_file_transform(file_origin, file_matrix, expected);
    // The match is bit for bit, so it relies on VMplace_file_transform repeating its rounding
    // exactly. A change to that arithmetic could make files already written lose their origin
    // here.
    if (std::memcmp(expected, transform, sizeof expected) == 0) {
      std::copy(file_origin, file_origin + 3, origin);
      std::copy(file_matrix, file_matrix + 16, matrix);
      return;
    }
  }
  // Reached without an origin or after a mismatch; both outputs are set on this path too, so the
  // caller need not prepare them.
  std::fill(origin, origin + 3, 0.0);
  for (int i = 0; i < 16; ++i) matrix[i] = transform[i];
}
