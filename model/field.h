// Fields: named attributes of a dataset with typed value access.
//
// A field is an array of `order` values per grid node in one of eight number
// types (HDF numbering), a constant (order float64 values repeated for every
// node), or a coordinate field whose values come from the grid. Consumers
// read and write values only through the four accessors of the record, which
// `VMbind_field_accessors` chooses once from the flags, the number type, the
// coordinate kind and the grid type, so no per-value decisions remain in the
// drawing and measuring loops.
//
// Element e is node e div order, component e mod order. Accessors check
// nothing: the element must be below order * count. Integer stores keep the
// low bits of the truncated value; a double outside the 64-bit range
// saturates instead of being undefined.
#pragma once

#include <cstddef>
#include <cstdint>

struct Field;
struct Grid;

using FieldGetValue = double (*)(const Field* field, std::size_t element);
using FieldGetInt = int (*)(const Field* field, std::size_t element);
using FieldSetValue = void (*)(Field* field, std::size_t element, double value);
using FieldSetInt = void (*)(Field* field, std::size_t element, int value);

// Number types.
enum NumberType : int {
  kNumberUInt8 = 3,
  kNumberInt8 = 4,
  kNumberFloat32 = 5,
  kNumberFloat64 = 6,
  kNumberInt16 = 22,
  kNumberUInt16 = 23,
  kNumberInt32 = 24,
  kNumberUInt32 = 25,
};

// Field flags.
enum FieldFlags : std::uint32_t {
  kFieldConstant = 0x1,
  kFieldSymbol = 0x4,
  kFieldVoid = 0x8,
  kFieldMult = 0x10,
  kFieldCoordKindMask = 0xF0000,
  kFieldCoordinate = 0x100000,
  kFieldChanged = 0x200000,
  kFieldEmbedded = 0x400000,
};
inline constexpr int kFieldCoordKindShift = 16;

// Coordinate kinds (bits 16-19 of the flags).
enum CoordinateKind : int {
  kCoordX = 1, kCoordY = 2, kCoordZ = 3,
  kCoordI = 4, kCoordJ = 5, kCoordK = 6,
  kCoordDataX = 7, kCoordDataY = 8, kCoordDataZ = 9,
};

inline constexpr std::uint32_t coordinate_flags(int kind) {
  return kFieldCoordinate | (static_cast<std::uint32_t>(kind) << kFieldCoordKindShift);
}
inline constexpr int coordinate_kind(std::uint32_t flags) {
  return static_cast<int>((flags & kFieldCoordKindMask) >> kFieldCoordKindShift);
}

inline constexpr int kFieldNameSize = 20;
inline constexpr int kFieldUnitsSize = 32;

struct Field {
  FieldGetValue get_value;
  FieldGetInt get_int;
  FieldSetValue set_value;
  FieldSetInt set_int;
  std::uint32_t flags;
  int number_type;
  int order;
  int count;
  Grid* grid;               // not owned
  std::size_t value_bytes;  // size of the value block
  double low;
  double high;
  double void_value;
  double multiplier;
  std::uint16_t source_column;
  std::uint16_t file_ref;
  char name[kFieldNameSize];
  char* description;        // own copy or null
  char units[kFieldUnitsSize];
  std::uint8_t orientation;
  void* values;             // the value block (after the head in the same allocation); null when empty
};

// Bytes of one element of a number type; 0 for an unknown type.
int VMnumber_type_size(int number_type);

// Creates a field. `target` receives the new record; with kFieldEmbedded in
// the flags it is instead the caller's own Field record (a coordinate field),
// initialised in place. kStatusSuccess; kStatusBadArgument for order < 1, a
// negative count, an unknown number type (not checked for constant and
// coordinate fields), or an embedded record that is not a coordinate field;
// kStatusNoMemory when the value block does not fit memory. Nothing stays
// allocated on failure.
int VMcreate_field(void* target, Grid* grid, std::uint32_t flags, int number_type, int order, int count);
// The same, with the values of a new value block left unset (not zeroed):
// for a caller that writes every value before the field is used, so that
// no pass clears memory about to be overwritten.
int VMcreate_field_unset(void* target, Grid* grid, std::uint32_t flags, int number_type, int order, int count);
// Frees the record (an embedded one only its description); null is ignored.
// Always kStatusSuccess.
int VMfree_field(Field* field);
// A new record with a byte copy of the head and value block and its own
// description; kStatusSuccess, kStatusBadArgument without a source,
// kStatusNoMemory.
int VMcopy_field(Field** out, const Field* source);
void VMbind_field_accessors(Field* field);
// Minimum and maximum; with MULT scaled by the multiplier and ordered.
// Values that are not finite numbers (NaN, infinities) are left out; a
// field without a finite value has the empty range 0 to 0.
// Always kStatusSuccess.
int VMfield_range(const Field* field, double* low, double* high);
void VMupdate_field_range(Field* field);
// The values of a field stored as plain 32-bit floats (no multiplier, not
// constant, not a coordinate field), to be read in place: values[node]
// equals get_value(node). Null for every other storage, which is read
// through the accessor.
inline const float* VMfield_plain_floats(const Field* f) {
  if (!f || f->number_type != kNumberFloat32 || !f->values) return nullptr;
  if (f->flags & (kFieldConstant | kFieldCoordinate | kFieldMult)) return nullptr;
  return static_cast<const float*>(f->values);
}
// Number of value elements the accessors accept (order, or order * count).
std::uint64_t VMfield_element_count(const Field* field);
// Copies text into the fixed name / units buffers, cut to fit.
void VMset_field_name(Field* field, const char* name);
void VMset_field_units(Field* field, const char* units);
// Replaces the description by a copy of `text` (null clears it);
// kStatusSuccess or kStatusNoMemory (the old description is kept).
int VMset_field_description(Field* field, const char* text);
