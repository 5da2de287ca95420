// The fixed tables of the survey text format (".adf"): keywords, record
// kinds, data slots, unit kinds and unit tables, the field tables of the six
// data kinds, and the module status codes of the survey-file library.
//
// A survey file is line-oriented 8-bit text. Header records declare units,
// free attributes, datums, the orientation and the layout ("formats") of
// every kind of data record; data blocks ("POINTS { ... }" and five other
// kinds) hold the records. Keywords match in any letter case.
//
// Everything here is constant; the library's state lives in the reader
// (survey_reader.h) and the writer (survey_writer.h).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- status codes ---------------------------------------------------------------
//
// 32-bit module status codes of module 0x0990: bit 0 set means success; a
// code whose low three bits are 2 is an error of one value or record.
enum AdfStatus : int {
  kAdfSuccess = 0x9908009,
  kAdfSeparator = 0x9908013,        // a separator stood where a value was due; read the field again
  kAdfEndOfFile = 0x9908018,        // no further record
  kAdfEndOfBlock = 0x9908020,       // the data block ended (or none is open)
  kAdfNotThisKind = 0x9908028,      // a record parser declines (internal)
  kAdfBadPrecision = 0x9908030,     // number precision above 998 (or negative)
  kAdfCannotRead = 0x990803a,       // the file cannot be opened or read
  kAdfUnknownRecord = 0x99081c2,
  kAdfMissingClose = 0x99081ca,     // a closing brace is missing, or a template does not fit its format
  kAdfMissingOpen = 0x99081d2,
  kAdfNoFormat = 0x99081da,         // data block of a kind that has no format
  kAdfNotAField = 0x99081e2,        // a keyword in a format record is not a field of that kind
  kAdfDatumNoName = 0x99081ea,
  kAdfUnitsNoName = 0x99081f2,
  kAdfUnitsBadFactor = 0x99081fa,
  kAdfUnitsUnknown = 0x9908202,
  kAdfUnitsNoKind = 0x990820a,
  kAdfNetworkNoName = 0x9908212,
  kAdfOrientationNoEastWest = 0x990821a,
  kAdfAttributeNoName = 0x9908222,
  kAdfVersionNoNumber = 0x990822a,
  kAdfCloseFailed = 0x9908232,
  kAdfColumnOutside = 0x990823a,    // a user field's column lies outside its fixed-column line
  kAdfCommentTooLong = 0x9908252,
  kAdfBadArcType = 0x990825a,
  kAdfCannotWrite = 0x9908262,      // the file cannot be opened for writing, or a write failed
  kAdfNoBlockToEnd = 0x990826a,
  kAdfOrientationIncomplete = 0x990827a,
  kAdfUnknownHeaderKind = 0x9908282,
  kAdfUnitNotApplied = 0x990828a,
  kAdfWriterUnknownUnit = 0x9908292,
  kAdfUserFieldMissing = 0x990829a,
  kAdfNotFieldOfKind = 0x9908322,
  kAdfNullRecord = 0x9908442,
  kAdfEmptyValue = 0x990844a,
  kAdfMalformed = 0x9908452,
  kAdfNoMemory = 0x990850c,
};

inline constexpr bool adf_ok(int status) { return (status & 1) != 0; }
// True for the error of one value or record (low three bits 2).
inline constexpr bool adf_value_error(int status) { return (status & 7) == 2; }

// ---- keywords -------------------------------------------------------------------

inline constexpr int kAdfKeywordCount = 81;
inline constexpr int kAdfWordLimit = 80;  // words and quoted strings are cut to this many characters

// The keywords in table order (sorted, lower case).
enum AdfKeyword : int {
  kKwAngle, kKwAngleFormat, kKwArea, kKwAttribute, kKwAzimuth, kKwBacksight, kKwBearing, kKwBundle,
  kKwCartesianCoordinates, kKwCoordinateSystem, kKwDeltaX, kKwDeltaY, kKwDeltaZ, kKwDifference,
  kKwDifferenceFormat, kKwDirection, kKwDistance, kKwDistanceFormat, kKwDtmType, kKwEast, kKwEastWest,
  kKwEasting, kKwElevation, kKwEllipsoid, kKwFeatureCode, kKwFeatureName, kKwFixed, kKwFrom,
  kKwGeographicCoordinates, kKwGeometricHeight, kKwHistory, kKwHorizontal, kKwHorizontalAngle,
  kKwHorizontalDatum, kKwInstrumentHeight, kKwLatitude, kKwLine, kKwLineFormat, kKwLineName, kKwLongitude,
  kKwNorth, kKwNorthSouth, kKwNorthing, kKwOccupied, kKwOffset, kKwOrientation, kKwPartsPerMillion,
  kKwPointFormat, kKwPointName, kKwPointType, kKwPoints, kKwProjectedCoordinates, kKwShape, kKwShapeFormat,
  kKwShapeName, kKwSighted, kKwSlope, kKwSouth, kKwStation, kKwStdDev, kKwStdDevEasting, kKwStdDevElevation,
  kKwStdDevGeometricHeight, kKwStdDevLatitude, kKwStdDevLongitude, kKwStdDevNorthing, kKwStdDevX,
  kKwStdDevY, kKwStdDevZ, kKwSurveyNetwork, kKwTargetHeight, kKwTo, kKwUnits, kKwVersion, kKwVerticalAngle,
  kKwVerticalDatum, kKwWest, kKwX, kKwY, kKwZ, kKwZenithAngle,
};

// The keyword's text in lower case ("" outside the table).
const char* ADFkeyword_text(int keyword);
// The keyword whose text equals the `length` characters at `word` in any
// letter case (binary search over the sorted table); -1 when none does.
int ADFkeyword_lookup(const char* word, std::size_t length);
// True when the text equals a keyword, or one of the arc words "MIDARC",
// "CENTER_RIGHT", "CENTER_LEFT", in any letter case: such a name or value
// must be written quoted.
bool ADFis_reserved_word(const char* text);

// ---- record kinds and data slots ------------------------------------------------

enum AdfRecordKind : int {
  kAdfUnits = 1,
  kAdfAttribute = 2,
  kAdfEllipsoid = 3,
  kAdfHorizontalDatum = 4,
  kAdfVerticalDatum = 5,
  kAdfCoordinateSystem = 6,
  kAdfPoints = 7,
  kAdfPointFormat = 8,
  kAdfLine = 9,
  kAdfLineFormat = 10,
  kAdfShape = 11,
  kAdfShapeFormat = 12,
  kAdfSurveyNetwork = 13,
  kAdfDistance = 14,
  kAdfDistanceFormat = 15,
  kAdfAngle = 16,
  kAdfAngleFormat = 17,
  kAdfDifference = 18,
  kAdfDifferenceFormat = 19,
  kAdfVersion = 20,
  kAdfOrientation = 21,
};

// Data slots order the six data kinds' formats and tables.
enum AdfSlot : int {
  kAdfSlotAngle = 0,
  kAdfSlotDifference = 1,
  kAdfSlotDistance = 2,
  kAdfSlotLine = 3,
  kAdfSlotPoints = 4,
  kAdfSlotShape = 5,
  kAdfSlotCount = 6,
  kAdfNoSlot = 6,  // no data block open
};

// Per slot: the data-block record kind, the format record kind, and their
// keywords.
int ADFslot_data_kind(int slot);
int ADFslot_format_kind(int slot);
int ADFslot_data_keyword(int slot);
int ADFslot_format_keyword(int slot);
// The slot of a data-block or format record kind; -1 for other kinds.
int ADFslot_of_kind(int kind);
bool ADFis_data_kind(int kind);
bool ADFis_format_kind(int kind);
bool ADFis_datum_kind(int kind);

// ---- units ----------------------------------------------------------------------

enum AdfUnitKind : int {
  kAdfUnitAngle = 0,
  kAdfUnitArea = 1,
  kAdfUnitDistance = 2,
  kAdfUnitElevation = 3,
  kAdfUnitGeometricHeight = 4,
  kAdfUnitProjected = 5,
  kAdfUnitCartesian = 6,
  kAdfUnitGeographic = 7,
  kAdfUnitKindCount = 8,
};

// One second of arc in radians: the factor of the unit "dms", which also
// switches its kind to degrees-minutes-seconds notation.
inline constexpr double kAdfDmsFactor = 4.84813681109536e-6;
inline constexpr double kAdfDegreeFactor = 0.017453292519943295;
inline constexpr double kAdfMinuteFactor = 0.0002908882086657216;
inline constexpr double kAdfFullTurn = 6.283185307179586;

struct AdfUnitRow {
  const char* name;
  double factor;  // 0 ends a table
};

// The rows of a unit kind's table, ended by a row with factor 0; null for a
// kind outside 0..7.
const AdfUnitRow* ADFunit_table(int unit_kind);
// The keyword of a unit kind, and the unit kind of a keyword (-1: none).
int ADFunit_kind_keyword(int unit_kind);
int ADFunit_kind_of_keyword(int keyword);
// True for the kinds whose unit counts in a full turn (angle, geographic).
inline constexpr bool ADFunit_kind_is_angular(int unit_kind) {
  return unit_kind == kAdfUnitAngle || unit_kind == kAdfUnitGeographic;
}

// ---- field tables ---------------------------------------------------------------

enum AdfValueType : int {
  kAdfValueNumber,      // number times the factor of its unit kind (none: no conversion)
  kAdfValueText,        // word or quoted string
  kAdfValueAngle,       // angle, reduced modulo a full turn; dms when its kind is in dms
  kAdfValueBearing,     // quadrant letter, angle, quadrant letter
  kAdfValueNorthSouth,  // hemisphere letter N or S
  kAdfValueEastWest,    // hemisphere letter E or W
};

// Bit of a line or shape vertex that marks an arc point (set by an arc
// marker, not by a field name).
inline constexpr std::uint32_t kAdfArcPointBit = 0x4000;

struct AdfFieldSpec {
  int keyword;           // -1 ends a table
  std::uint32_t bit;
  const char* name;      // upper-case name as written
  int type;              // AdfValueType
  int unit_kind;         // AdfUnitKind, or -1 for no conversion
  int read_code;         // the reader's status for a malformed or missing value
  int write_code;        // the writer's status for a value in neither record
  std::size_t offset;    // the member of AdfDataRecord that holds the value
};

// The field table of a slot, ended by a row whose keyword is -1; null for
// a slot outside 0..5.
const AdfFieldSpec* ADFfield_table(int slot);
// The row of a field bit (or keyword) in a slot's table; null when none.
const AdfFieldSpec* ADFfield_spec(int slot, std::uint32_t bit);
const AdfFieldSpec* ADFfield_spec_by_keyword(int slot, int keyword);
