#include "model/field.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "model/extents.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "model/text_copy.h"
#include "model/working_units.h"
#include "platform/sys/memory.h"

namespace {

using quandor::model::duplicate_text;

// Truncation toward zero that saturates instead of overflowing (NaN -> 0).
std::int64_t trunc_i64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}
int trunc_int(double v) {
  const std::int64_t t = trunc_i64(v);
  return static_cast<int>(std::clamp<std::int64_t>(t, INT_MIN, INT_MAX));
}

template <typename T>
const T* typed(const Field* f) {
  return static_cast<const T*>(f->values);
}
template <typename T>
T* typed(Field* f) {
  return static_cast<T*>(f->values);
}

// Stores a value truncated to an integer type (its low bits) or converted to
// a float type.
template <typename T>
T store_from_double(double v) {
  if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(v);
  else
    return static_cast<T>(trunc_i64(v));  // modular narrowing keeps the low bits
}

// Plain accessors ------------------------------------------------------------

template <typename T>
double plain_get_value(const Field* f, std::size_t e) {
  return static_cast<double>(typed<T>(f)[e]);
}
template <typename T>
int plain_get_int(const Field* f, std::size_t e) {
  const T v = typed<T>(f)[e];
  if constexpr (std::is_floating_point_v<T>)
    return trunc_int(v);
  else
    return static_cast<int>(v);  // 8/16-bit: sign- or zero-extended by type; 32-bit: the stored bits
}
template <typename T>
void plain_set_value(Field* f, std::size_t e, double v) {
  typed<T>(f)[e] = store_from_double<T>(v);
}
template <typename T>
void plain_set_int(Field* f, std::size_t e, int v) {
  typed<T>(f)[e] = static_cast<T>(v);
}

// Scaled (MULT) accessors: read value x multiplier, write value / multiplier.

template <typename T>
double mult_get_value(const Field* f, std::size_t e) {
  return static_cast<double>(typed<T>(f)[e]) * f->multiplier;
}
template <typename T>
int mult_get_int(const Field* f, std::size_t e) {
  return trunc_int(static_cast<double>(typed<T>(f)[e]) * f->multiplier);
}
template <typename T>
void mult_set_value(Field* f, std::size_t e, double v) {
  typed<T>(f)[e] = store_from_double<T>(v / f->multiplier);
}
template <typename T>
void mult_set_int(Field* f, std::size_t e, int v) {
  typed<T>(f)[e] = store_from_double<T>(static_cast<double>(v) / f->multiplier);
}

template <typename T>
void bind_typed(Field* f, bool mult) {
  if (mult) {
    f->get_value = mult_get_value<T>;
    f->get_int = mult_get_int<T>;
    f->set_value = mult_set_value<T>;
    f->set_int = mult_set_int<T>;
  } else {
    f->get_value = plain_get_value<T>;
    f->get_int = plain_get_int<T>;
    f->set_value = plain_set_value<T>;
    f->set_int = plain_set_int<T>;
  }
}

// Constant fields ------------------------------------------------------------

double const_get_value(const Field* f, std::size_t e) {
  return typed<double>(f)[e % static_cast<std::size_t>(f->order)];
}
int const_get_int(const Field* f, std::size_t e) { return trunc_int(const_get_value(f, e)); }
void ignore_set_value(Field*, std::size_t, double) {}
void ignore_set_int(Field*, std::size_t, int) {}
double zero_get_value(const Field*, std::size_t) { return 0.0; }
int zero_get_int(const Field*, std::size_t) { return 0; }

// Coordinate fields ------------------------------------------------------------

std::uint64_t node_of(const Field* f, std::size_t e) { return e / static_cast<std::size_t>(f->order); }

// The coordinate fields hold storage coordinates: the grid's own
// coordinates placed at its origin (model/placement.h).
template <int Axis>
double structured_axis(const Field* f, std::size_t e) {
  const auto* g = static_cast<const StructuredGrid*>(f->grid);
  const GridNodeIndex n = grid_node_indices(g->dims, node_of(f, e));
  return g->origin[Axis] + VMgrid_coordinate(g, Axis, n.slow, n.middle, n.fast);
}
template <int Axis>
double node_axis(const Field* f, std::size_t e) {
  float p[3];
  VMgrid_node_position(f->grid, node_of(f, e), p);
  return f->grid->origin[Axis] + p[Axis];
}
// A storage place in data (working) coordinates: the storage-to-working
// matrix applied in double precision.
void data_place(const double S[16], const double storage[3], double out[3]) {
  VMtransform_point(S, storage, out);
}
double index_slow(const Field* f, std::size_t e) {
  return static_cast<double>(grid_node_indices(static_cast<const StructuredGrid*>(f->grid)->dims, node_of(f, e)).slow);
}
double index_middle(const Field* f, std::size_t e) {
  return static_cast<double>(grid_node_indices(static_cast<const StructuredGrid*>(f->grid)->dims, node_of(f, e)).middle);
}
double index_fast(const Field* f, std::size_t e) {
  return static_cast<double>(grid_node_indices(static_cast<const StructuredGrid*>(f->grid)->dims, node_of(f, e)).fast);
}
// Where the node stands in data coordinates: its stored position placed
// in double precision (origin, shift and matrix) and the working units
// applied in double precision.
template <int Axis>
double data_axis(const Field* f, std::size_t e) {
  double S[16], storage[3], out[3];
  VMstorage_to_working_matrix(S);
  float p[3];
  VMgrid_node_position(f->grid, node_of(f, e), p);
  const double local[3] = {p[0], p[1], p[2]};
  VMgrid_place(f->grid, local, storage);
  data_place(S, storage, out);
  return out[Axis];
}

template <FieldGetValue Get>
int truncated(const Field* f, std::size_t e) {
  return trunc_int(Get(f, e));
}

// Readers of a coordinate kind (1..9) on a grid type; null when it reads 0.
FieldGetValue coordinate_reader(int kind, int grid_type) {
  const bool structured = grid_type == kGridStructured;
  const bool nodes = grid_type == kGridSurface || grid_type == kGridFemMesh || grid_type == kGridPoints;
  switch (kind) {
    case kCoordX: return structured ? structured_axis<0> : nodes ? node_axis<0> : nullptr;
    case kCoordY: return structured ? structured_axis<1> : nodes ? node_axis<1> : nullptr;
    case kCoordZ: return structured ? structured_axis<2> : nodes ? node_axis<2> : nullptr;
    case kCoordI: return structured ? index_slow : nullptr;
    case kCoordJ: return structured ? index_middle : nullptr;
    case kCoordK: return structured ? index_fast : nullptr;
    case kCoordDataX: return (structured || nodes) ? data_axis<0> : nullptr;
    case kCoordDataY: return (structured || nodes) ? data_axis<1> : nullptr;
    case kCoordDataZ: return (structured || nodes) ? data_axis<2> : nullptr;
    default: return nullptr;
  }
}

FieldGetInt coordinate_int_reader(FieldGetValue reader) {
  if (reader == structured_axis<0>) return truncated<structured_axis<0>>;
  if (reader == structured_axis<1>) return truncated<structured_axis<1>>;
  if (reader == structured_axis<2>) return truncated<structured_axis<2>>;
  if (reader == node_axis<0>) return truncated<node_axis<0>>;
  if (reader == node_axis<1>) return truncated<node_axis<1>>;
  if (reader == node_axis<2>) return truncated<node_axis<2>>;
  if (reader == index_slow) return truncated<index_slow>;
  if (reader == index_middle) return truncated<index_middle>;
  if (reader == index_fast) return truncated<index_fast>;
  if (reader == data_axis<0>) return truncated<data_axis<0>>;
  if (reader == data_axis<1>) return truncated<data_axis<1>>;
  return truncated<data_axis<2>>;
}

bool known_number_type(int t) { return VMnumber_type_size(t) != 0; }

// Whether a value takes part in a range: every integer, and the floats that
// are finite numbers (a NaN or an infinity has no place between the ends).
template <typename T>
bool in_range_scan(T v) {
  if constexpr (std::is_floating_point_v<T>)
    return std::isfinite(v);
  else
    return true;
}

// The range of n values read by `value(e)`: low and high start at the first
// value that takes part, and each later one lowers low when it is smaller,
// else raises high when it is larger. Without any value taking part the
// range is empty, 0 to 0.
template <typename T, typename Read>
void scan_values(std::uint64_t n, Read value, double& low, double& high) {
  std::uint64_t e = 0;
  while (e < n && !in_range_scan(value(e))) ++e;
  if (e == n) {
    low = high = 0.0;
    return;
  }
  T lo = value(e), hi = lo;
  // With finite ends a NaN compares false both ways, and only an infinity
  // can pass a comparison without taking part: it is tested there alone,
  // so the common path costs what the comparisons cost.
  for (++e; e < n; ++e) {
    const T v = value(e);
    if (v < lo) {
      if (in_range_scan(v)) lo = v;
    } else if (v > hi) {
      if (in_range_scan(v)) hi = v;
    }
  }
  low = static_cast<double>(lo);
  high = static_cast<double>(hi);
}

template <typename T>
void scan_range(const void* values, std::uint64_t n, double& low, double& high) {
  const T* v = static_cast<const T*>(values);
  scan_values<T>(n, [v](std::uint64_t e) { return v[e]; }, low, high);
}

}  // namespace

int VMnumber_type_size(int number_type) {
  switch (number_type) {
    case kNumberUInt8:
    case kNumberInt8: return 1;
    case kNumberInt16:
    case kNumberUInt16: return 2;
    case kNumberFloat32:
    case kNumberInt32:
    case kNumberUInt32: return 4;
    case kNumberFloat64: return 8;
    default: return 0;
  }
}

std::uint64_t VMfield_element_count(const Field* f) {
  if (f->flags & kFieldConstant) return static_cast<std::uint64_t>(std::max(0, f->order));
  return static_cast<std::uint64_t>(std::max(0, f->order)) * static_cast<std::uint64_t>(std::max(0, f->count));
}

void VMbind_field_accessors(Field* f) {
  if (f->flags & kFieldConstant) {
    f->get_value = const_get_value;
    f->get_int = const_get_int;
    f->set_value = ignore_set_value;
    f->set_int = ignore_set_int;
    return;
  }
  if (f->flags & kFieldCoordinate) {
    const int kind = coordinate_kind(f->flags);
    f->flags &= ~static_cast<std::uint32_t>(kFieldCoordKindMask);
    f->get_value = zero_get_value;
    f->get_int = zero_get_int;
    f->set_value = ignore_set_value;
    f->set_int = ignore_set_int;
    if (f->grid && kind >= kCoordX && kind <= kCoordDataZ) {
      f->flags |= static_cast<std::uint32_t>(kind) << kFieldCoordKindShift;
      if (FieldGetValue reader = coordinate_reader(kind, f->grid->type)) {
        f->get_value = reader;
        f->get_int = coordinate_int_reader(reader);
      }
    }
    return;
  }
  const bool mult = (f->flags & kFieldMult) != 0;
  switch (f->number_type) {
    case kNumberInt8: bind_typed<std::int8_t>(f, mult); break;
    case kNumberUInt8: bind_typed<std::uint8_t>(f, mult); break;
    case kNumberInt16: bind_typed<std::int16_t>(f, mult); break;
    case kNumberUInt16: bind_typed<std::uint16_t>(f, mult); break;
    case kNumberInt32: bind_typed<std::int32_t>(f, mult); break;
    case kNumberUInt32: bind_typed<std::uint32_t>(f, mult); break;
    case kNumberFloat32: bind_typed<float>(f, mult); break;
    case kNumberFloat64: bind_typed<double>(f, mult); break;
    default:  // an unknown type reads 0 and ignores writes instead of touching memory
      f->get_value = zero_get_value;
      f->get_int = zero_get_int;
      f->set_value = ignore_set_value;
      f->set_int = ignore_set_int;
      break;
  }
}

namespace {

int create_field(void* target, Grid* grid, std::uint32_t flags, int number_type, int order, int count, bool clear) {
  if (!target || order < 1 || count < 0) return kStatusBadArgument;
  const bool embedded = (flags & kFieldEmbedded) != 0;
  const bool coordinate = (flags & kFieldCoordinate) != 0;
  const bool constant = (flags & kFieldConstant) != 0;
  if (embedded && (!coordinate || (constant && order > 1))) return kStatusBadArgument;
  if (!coordinate && !constant && !known_number_type(number_type)) return kStatusBadArgument;

  std::uint64_t bytes = 0;
  if (coordinate) {
    bytes = 0;
  } else if (constant) {
    bytes = static_cast<std::uint64_t>(order) * sizeof(double);
  } else {
    std::uint64_t elements = 0;
    if (!checked_mul(static_cast<std::uint64_t>(order), static_cast<std::uint64_t>(count), elements) ||
        elements > kMaxModelCount || !checked_mul(elements, static_cast<std::uint64_t>(VMnumber_type_size(number_type)), bytes) ||
        bytes > (std::uint64_t{1} << 46))
      return kStatusNoMemory;
  }

  Field* f = nullptr;
  if (embedded) {
    f = static_cast<Field*>(target);
    std::memset(f, 0, sizeof *f);
  } else {
    const std::size_t size = sizeof(Field) + static_cast<std::size_t>(bytes);
    if (clear) {
      f = static_cast<Field*>(quandor::sys::fail::calloc(1, size));
    } else if ((f = static_cast<Field*>(quandor::sys::fail::malloc(size)))) {
      std::memset(f, 0, sizeof *f);  // the record; the values stay unset
    }
    if (!f) return kStatusNoMemory;
    if (bytes) f->values = reinterpret_cast<unsigned char*>(f) + sizeof(Field);
    // A large value block is offered for huge pages before its first
    // touch: the display passes stream through it plane after plane, and
    // with small pages each of its pages costs a translation miss and
    // stops the processor's prefetching at its end.
    quandor::sys::advise_large_pages(f->values, static_cast<std::size_t>(bytes));
  }
  f->flags = flags;
  f->number_type = number_type;
  f->order = order;
  f->count = count;
  f->grid = grid;
  f->value_bytes = static_cast<std::size_t>(bytes);
  f->multiplier = 1.0;
  std::strcpy(f->units, "?");
  VMbind_field_accessors(f);
  if (!embedded) *static_cast<Field**>(target) = f;
  return kStatusSuccess;
}

}  // namespace

int VMcreate_field(void* target, Grid* grid, std::uint32_t flags, int number_type, int order, int count) {
  return create_field(target, grid, flags, number_type, order, count, true);
}

int VMcreate_field_unset(void* target, Grid* grid, std::uint32_t flags, int number_type, int order, int count) {
  return create_field(target, grid, flags, number_type, order, count, false);
}

int VMfree_field(Field* field) {
  if (!field) return kStatusSuccess;
  std::free(field->description);
  field->description = nullptr;
  if (!(field->flags & kFieldEmbedded)) std::free(field);
  return kStatusSuccess;
}

int VMcopy_field(Field** out, const Field* source) {
  *out = nullptr;
  if (!source) return kStatusBadArgument;
  const std::size_t bytes = source->values ? source->value_bytes : 0;
  auto* f = static_cast<Field*>(std::malloc(sizeof(Field) + bytes));
  if (!f) return kStatusNoMemory;
  std::memcpy(f, source, sizeof(Field));
  f->values = bytes ? reinterpret_cast<unsigned char*>(f) + sizeof(Field) : nullptr;
  if (bytes) std::memcpy(f->values, source->values, bytes);
  f->flags &= ~static_cast<std::uint32_t>(kFieldEmbedded);  // the copy owns its record
  f->description = duplicate_text(source->description);
  *out = f;
  return kStatusSuccess;
}

int VMfield_range(const Field* f, double* low, double* high) {
  *low = *high = 0.0;
  if (f->flags & kFieldCoordinate) {
    const int kind = coordinate_kind(f->flags);
    const Grid* g = f->grid;
    if (g && kind >= kCoordX && kind <= kCoordZ) {
      *low = g->origin[kind - kCoordX] + g->box[2 * (kind - kCoordX)];
      *high = g->origin[kind - kCoordX] + g->box[2 * (kind - kCoordX) + 1];
      return kStatusSuccess;
    }
    if (g && g->type == kGridStructured && kind >= kCoordI && kind <= kCoordK) {
      const auto* sg = static_cast<const StructuredGrid*>(g);
      *high = static_cast<double>(sg->dims[kCoordK - kind]) - 1.0;  // I: d2, J: d1, K: d0
      return kStatusSuccess;
    }
    if (g && kind >= kCoordDataX && kind <= kCoordDataZ) {
      // The extent of the box's corners where they stand, read as the
      // nodes are.
      const int axis = kind - kCoordDataX;
      double S[16];
      VMstorage_to_working_matrix(S);
      float corners[8][3];
      VMbox_corners(corners, g->box);
      for (int c = 0; c < 8; ++c) {
        const double local[3] = {corners[c][0], corners[c][1], corners[c][2]};
        double storage[3], out[3];
        VMgrid_place(g, local, storage);
        data_place(S, storage, out);
        *low = c == 0 ? out[axis] : std::min(*low, out[axis]);
        *high = c == 0 ? out[axis] : std::max(*high, out[axis]);
      }
      return kStatusSuccess;
    }
    scan_values<double>(VMfield_element_count(f), [f](std::uint64_t e) { return f->get_value(f, e); }, *low, *high);
    return kStatusSuccess;
  }
  const std::uint64_t n = VMfield_element_count(f);
  if (n == 0 || !f->values) return kStatusSuccess;
  if (f->flags & kFieldConstant) {
    scan_range<double>(f->values, n, *low, *high);
    return kStatusSuccess;
  }
  switch (f->number_type) {
    case kNumberInt8: scan_range<std::int8_t>(f->values, n, *low, *high); break;
    case kNumberUInt8: scan_range<std::uint8_t>(f->values, n, *low, *high); break;
    case kNumberInt16: scan_range<std::int16_t>(f->values, n, *low, *high); break;
    case kNumberUInt16: scan_range<std::uint16_t>(f->values, n, *low, *high); break;
    case kNumberInt32: scan_range<std::int32_t>(f->values, n, *low, *high); break;
    case kNumberUInt32: scan_range<std::uint32_t>(f->values, n, *low, *high); break;
    case kNumberFloat32: scan_range<float>(f->values, n, *low, *high); break;
    case kNumberFloat64: scan_range<double>(f->values, n, *low, *high); break;
    default: return kStatusSuccess;
  }
  if (f->flags & kFieldMult) {
    *low *= f->multiplier;
    *high *= f->multiplier;
    if (*low > *high) std::swap(*low, *high);  // a negative multiplier reverses the ends
  }
  return kStatusSuccess;
}

void VMupdate_field_range(Field* field) {
  if (field) VMfield_range(field, &field->low, &field->high);
}

void VMset_field_name(Field* field, const char* name) {
  std::strncpy(field->name, name ? name : "", kFieldNameSize - 1);
  field->name[kFieldNameSize - 1] = '\0';
}

void VMset_field_units(Field* field, const char* units) {
  std::strncpy(field->units, units ? units : "", kFieldUnitsSize - 1);
  field->units[kFieldUnitsSize - 1] = '\0';
}

int VMset_field_description(Field* field, const char* text) {
  char* copy = nullptr;
  if (text && !(copy = duplicate_text(text))) return kStatusNoMemory;
  std::free(field->description);
  field->description = copy;
  return kStatusSuccess;
}
