// In-memory records of the survey-file library: the header record
// (AdfRecord) exchanged for every header line, the data record
// (AdfDataRecord) of one observation or vertex, the two growable lists they
// use (field lists and attribute lists), unit lookups, field-table lookups
// and the error-text hook every failing operation reports to.
//
// Strings in the records are zero-terminated; every copy into the 81- and
// 84-character members is bounded (at most 80 characters are kept).
// Allocation goes through the failure-injection hooks (platform/sys), so
// tests reach the out-of-memory paths: a list operation that runs out of
// memory leaves its list empty.
#pragma once

#include <cstdint>

#include "exchange/survey/survey_tables.h"

inline constexpr int kAdfTextSize = 81;   // texts: at most 80 characters and the terminator
inline constexpr int kAdfNameSize = 84;   // field, unit and datum names: at most 80 used

// One field of a format. Line, column and width are those of a fixed-column
// entry (line and column counted from 1); 0 in free formats.
struct AdfField {
  char name[kAdfNameSize];
  std::uint32_t bit;  // 0 for a user field
  std::int32_t line;
  std::int32_t column;
  std::int32_t width;
};

struct AdfFieldList {
  std::int32_t capacity;
  std::int32_t count;
  std::uint32_t mask;  // the OR of the bits of all entries
  AdfField* entries;
};

// The format of one data kind.
struct AdfFormat {
  std::int32_t fixed;  // 1: fixed-column records
  AdfFieldList header_fields;
  AdfFieldList record_fields;
};

// One name/value pair (162 bytes: the name in the first 81, the value in
// the last 81).
struct AdfAttribute {
  char name[kAdfTextSize];
  char value[kAdfTextSize];
};

struct AdfAttributeList {
  std::int32_t capacity;
  std::int32_t count;
  AdfAttribute* entries;
};

struct AdfUnit {
  std::int32_t kind;          // AdfUnitKind
  char name[kAdfNameSize];
  double factor;              // zero or negative: take it from the unit table
};

struct AdfBearing {
  double angle;
  char first;   // quadrant letters N, E, S or W
  char second;
};

// Arc types of a line or shape vertex.
enum AdfArcType : std::uint8_t { kAdfMidArc = 1, kAdfCenterRight = 2, kAdfCenterLeft = 4 };

struct AdfAngleValues {
  double std_dev, target_height, instrument_height, direction, azimuth, zenith_angle, vertical_angle,
      horizontal_angle;
  AdfBearing bearing;
  char backsight[kAdfTextSize], occupied[kAdfTextSize], sighted[kAdfTextSize], bundle[kAdfTextSize];
};

struct AdfDifferenceValues {
  double delta_x, delta_y, delta_z, std_dev_x, std_dev_y, std_dev_z;
  char from[kAdfTextSize], to[kAdfTextSize];
};

struct AdfDistanceValues {
  double horizontal, slope, offset, parts_per_million, std_dev, target_height, instrument_height;
  char occupied[kAdfTextSize], sighted[kAdfTextSize];
};

struct AdfPointValues {
  double northing, easting, latitude, longitude, elevation, geometric_height, x, y, z, std_dev_x, std_dev_y,
      std_dev_z, std_dev_northing, std_dev_easting, std_dev_elevation, std_dev_latitude, std_dev_longitude,
      std_dev_geometric_height, offset;
  char dtm_type[kAdfTextSize], point_name[kAdfTextSize], point_type[kAdfTextSize], feature_name[kAdfTextSize],
      feature_code[kAdfTextSize], station[kAdfTextSize];
};

struct AdfLineValues {
  double northing, easting, latitude, longitude, elevation, geometric_height, x, y, z;
  char dtm_type[kAdfTextSize], line_name[kAdfTextSize], point_name[kAdfTextSize], feature_name[kAdfTextSize],
      feature_code[kAdfTextSize];
  std::uint8_t arc_type;
};

struct AdfShapeValues {
  double northing, easting, latitude, longitude, elevation, geometric_height, x, y, z;
  char shape_name[kAdfTextSize], point_name[kAdfTextSize], feature_name[kAdfTextSize],
      feature_code[kAdfTextSize];
  std::uint8_t arc_type;
};

// One record of any data kind: the presence mask says which members hold
// values (bit 0x4000 on a line or shape vertex: an arc point), the user
// fields carry the named text values. Angles are in radians, lengths in the
// internal unit (metres).
struct AdfDataRecord {
  std::uint32_t mask;
  AdfAttributeList user_fields;
  AdfAngleValues angle;
  AdfDifferenceValues difference;
  AdfDistanceValues distance;
  AdfPointValues points;
  AdfLineValues line;
  AdfShapeValues shape;
};

// Orientation bits.
enum AdfOrientationBits : std::uint16_t { kAdfNorth = 1, kAdfSouth = 2, kAdfEast = 4, kAdfWest = 8 };

// One header record. The member that holds the payload depends on the kind:
//   1 units: unit; 2 attribute: attribute; 3-6 datum: datum_name and
//   datum_parameters; 8, 10, 12, 15, 17, 19 formats: format; 13 survey
//   network: network; 20 version: version; 21 orientation: orientation;
//   7, 9, 11, 14, 16, 18 data blocks: data (the block's header values; for
//   the writer null or the caller's record).
// Pointers of a record returned by the reader point into the reader's state
// and stay valid until the next call changes it.
struct AdfRecord {
  std::int32_t kind;
  AdfUnit unit;
  AdfAttribute attribute;
  char datum_name[kAdfNameSize];
  AdfAttributeList* datum_parameters;
  AdfFormat* format;
  char network[kAdfTextSize];
  float version;
  std::uint16_t orientation;
  AdfDataRecord* data;
};

// The unit table of a reader or writer: one entry per unit kind.
struct AdfUnitEntry {
  char name[kAdfNameSize];
  double factor;
};
using AdfUnitTable = AdfUnitEntry[kAdfUnitKindCount];

// ---- field lists --------------------------------------------------------------

// Appends a copy of the field and ORs its bit into the mask; room for 20
// entries on the first append, then growth by half the capacity. kAdfSuccess,
// or kAdfNoMemory (the list is then empty).
int ADFadd_field(const AdfField* field, AdfFieldList* list);
// Frees the entries; capacity, count and mask become 0.
void ADFfree_fields(AdfFieldList* list);
// Empties the destination, then appends every source entry in order: 1 on
// success, 0 when memory runs out (the destination is then empty).
int ADFcopy_fields(AdfFieldList* destination, const AdfFieldList* source);
// The first entry whose name equals `name` in any letter case, or null.
AdfField* ADFfind_field(const char* name, AdfFieldList* list);
// Fixed flag 0, both lists freed.
void ADFclear_format(AdfFormat* format);

// ---- attribute lists ----------------------------------------------------------

// `pair` is an 81-character name followed by an 81-character value. An
// entry of that name (any letter case) gets the new value; otherwise a new
// entry is appended. kAdfSuccess, or kAdfNoMemory (the list is then empty).
int ADFset_attribute(const char* pair, AdfAttributeList* list);
int ADFset_attribute(const char* name, const char* value, AdfAttributeList* list);
// Appends a pair without looking for its name (a data record's user fields
// may repeat a name). kAdfSuccess or kAdfNoMemory (the list is then empty).
int ADFappend_attribute(const char* name, const char* value, AdfAttributeList* list);
// The value of the entry of that name (any letter case), or null.
const char* ADFfind_attribute(const char* name, const AdfAttributeList* list);
// Frees the entries; capacity and count 0.
void ADFfree_attributes(AdfAttributeList* list);
// Count 0, the entries kept for reuse.
inline void ADFempty_attributes(AdfAttributeList* list) { list->count = 0; }
// A copy of `source` into an empty `destination`: 1, or 0 when memory runs
// out (the destination stays empty).
int ADFcopy_attributes(AdfAttributeList* destination, const AdfAttributeList* source);

// ---- units and fields -----------------------------------------------------------

// The factor of the first row of the kind's table whose name equals `name`
// in any letter case; 0 when there is none.
double ADFunit_factor(const char* name, int unit_kind);
// Copies the unit's name and factor into the entry of its kind (a kind
// outside 0..7 is ignored).
void ADFstore_unit(const AdfUnit* unit, AdfUnitTable table);
// All eight entries: empty name, factor 1.
void ADFreset_units(AdfUnitTable table);
// The bit of a keyword in the slot's field table, 0 when it is no field of
// that kind.
std::uint32_t ADFfield_bit(int keyword, int slot);
// The upper-case name of the field with that bit, "" when none.
const char* ADFfield_name(std::uint32_t bit, int slot);
// 1 when the strings are equal without regard to letter case, else 0; the
// second form respects letter case.
int ADFnames_equal(const char* a, const char* b);
int ADFnames_equal_case(const char* a, const char* b);
// How many times ADFnames_equal has compared two names since the program
// started: the work of name look-ups, which tests bound.
long long ADFname_comparisons();

// The orientation an orientation record's bits give (5, 9, 6 or 10: north
// or south with east or west) into *orientation: kAdfSuccess; without a
// pair kAdfOrientationIncomplete, leaving the north or south bit alone.
int ADForientation_of(std::uint16_t bits, std::uint16_t* orientation);

// ---- data records ---------------------------------------------------------------

// The double member of a field in a record (null for a field that holds no
// number or angle), the text member (null for one that holds no text).
double* ADFnumber_member(AdfDataRecord* record, const AdfFieldSpec* spec);
char* ADFtext_member(AdfDataRecord* record, const AdfFieldSpec* spec);
AdfBearing* ADFbearing_member(AdfDataRecord* record, const AdfFieldSpec* spec);
// The arc-type member of a line or shape record; null for other slots.
std::uint8_t* ADFarc_member(AdfDataRecord* record, int slot);
// A record with every member zero and no user fields.
void ADFclear_data_record(AdfDataRecord* record);
// Frees the record's user fields.
void ADFfree_data_record(AdfDataRecord* record);

// Bounded copy: at most size - 1 characters of `source` and a terminator
// (an empty text for a null source).
void ADFcopy_text(char* destination, const char* source, int size);

// ---- error reporting ------------------------------------------------------------

// The error-text hook: every failing operation of the library reports its
// status here. `format` is "%d %d" with the line and column of the
// offending token (reader), "%s %d %d" with the token text, line and column
// (an unknown record), "%d" with 78 (a comment that is too long), or null.
// It writes a short description of the failure into `text`
// (kAdfErrorTextSize bytes) and keeps it as the library's last error;
// returns 1.
inline constexpr int kAdfErrorTextSize = 256;
int ClearErrorText(char* text, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The library's error-text buffer: the description of the last failure
// reported ("" after ADFclear_error).
const char* ADFerror_text();
// The status of the last failure reported (0 after ADFclear_error).
int ADFerror_code();
void ADFclear_error();
// Reports `code` with the given arguments to ClearErrorText and returns it.
int ADFreport(int code);
int ADFreport_at(int code, int line, int column);
int ADFreport_token(int code, const char* token, int line, int column);
// Reports `code` with its own text in place of the table's.
int ADFreport_text(int code, const char* text);
// A short English description of a status code ("" for an unknown one).
const char* ADFstatus_text(int code);
