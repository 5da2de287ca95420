// The constant tables of the survey text format.
#include "exchange/survey/survey_tables.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "exchange/survey/survey_records.h"

namespace {

// Sorted lower-case keywords; the order is that of AdfKeyword.
constexpr const char* kKeywords[kAdfKeywordCount] = {
    "angle", "angle_format", "area", "attribute", "azimuth", "backsight", "bearing", "bundle",
    "cartesian_coordinates", "coordinate_system", "delta_x", "delta_y", "delta_z", "difference",
    "difference_format", "direction", "distance", "distance_format", "dtm_type", "east", "east_west",
    "easting", "elevation", "ellipsoid", "feature_code", "feature_name", "fixed", "from",
    "geographic_coordinates", "geometric_height", "history", "horizontal", "horizontal_angle",
    "horizontal_datum", "instrument_height", "latitude", "line", "line_format", "line_name", "longitude",
    "north", "north_south", "northing", "occupied", "offset", "orientation", "parts_per_million",
    "point_format", "point_name", "point_type", "points", "projected_coordinates", "shape", "shape_format",
    "shape_name", "sighted", "slope", "south", "station", "std_dev", "std_dev_easting", "std_dev_elevation",
    "std_dev_geometric_height", "std_dev_latitude", "std_dev_longitude", "std_dev_northing", "std_dev_x",
    "std_dev_y", "std_dev_z", "survey_network", "target_height", "to", "units", "version", "vertical_angle",
    "vertical_datum", "west", "x", "y", "z", "zenith_angle",
};

// Folds only ASCII A to Z, whatever the locale. The direction matters: '_' (95) sorts after the
// capitals but before the small letters, and the keyword table is sorted by its lower-case text,
// so "east_west" stands before "easting". Folding to upper case would break that order.
inline unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Compares the word (any case) with a lower-case keyword.
int compare_word(const char* word, std::size_t length, const char* keyword) {
  // Returns a negative, zero or positive result like strcmp, but the word is bounded by its length
  // and needs no terminator. The keyword is the side that ends in a zero byte.
  std::size_t i = 0;
  for (; i < length; ++i) {
    const unsigned char k = static_cast<unsigned char>(keyword[i]);
    // The keyword ran out first and all its letters matched, so the word sorts after it: "lines"
    // against "line" gives 1. Stopping here also keeps the loop from reading past the keyword's
    // end.
    if (k == 0) return 1;  // the word is longer
    const unsigned char w = lower(static_cast<unsigned char>(word[i]));
    if (w != k) return w < k ? -1 : 1;
  }
  // The word is used up. It equals the keyword only if the keyword ends here too; otherwise it is
  // a mere prefix and sorts first, as "lin" does before "line".
  return keyword[i] == 0 ? 0 : -1;
}

// Ties one data slot to the two record kinds and two keywords that belong to it, so a data block
// and its format record lead to the same slot.
struct SlotKinds {
  int data_kind, format_kind, data_keyword, format_keyword;
};
// Indexed by AdfSlot, so the rows must stay in that enum's order, with line (3) before points (4).
// A new slot needs a row here and one in kFieldTables.
constexpr SlotKinds kSlots[kAdfSlotCount] = {
    {kAdfAngle, kAdfAngleFormat, kKwAngle, kKwAngleFormat},
    {kAdfDifference, kAdfDifferenceFormat, kKwDifference, kKwDifferenceFormat},
    {kAdfDistance, kAdfDistanceFormat, kKwDistance, kKwDistanceFormat},
    {kAdfLine, kAdfLineFormat, kKwLine, kKwLineFormat},
    {kAdfPoints, kAdfPointFormat, kKwPoints, kKwPointFormat},
    {kAdfShape, kAdfShapeFormat, kKwShape, kKwShapeFormat},
};

// Factors are radians per unit. The "dms" row must hold kAdfDmsFactor itself, because the writer
// recognises the notation by comparing a unit's factor with that constant for equality.
constexpr AdfUnitRow kAngleUnits[] = {{"radians", 1.0},
                                      {"gradians", 0.015707963267948967},
                                      {"degrees", 0.017453292519943295},
                                      {"dms", kAdfDmsFactor},
                                      {nullptr, 0.0}};
// Factors are square metres per unit: a square foot is 0.3048 squared, 0.09290304, and an acre is
// 43560 of those.
constexpr AdfUnitRow kAreaUnits[] = {
    {"square_meters", 1.0}, {"square_feet", 0.09290304}, {"acres", 4046.8564224}, {"hectares", 10000.0}, {nullptr, 0.0}};
// Factors are metres per unit. The writer divides by them, so 3.048 m goes out as 10 when the unit
// is feet.
constexpr AdfUnitRow kLengthUnits[] = {
    {"meters", 1.0}, {"feet", 0.3048}, {"survey_feet", 0.304800609601219}, {"chains", 30.48}, {nullptr, 0.0}};
// Heights have a shorter table than other lengths, so a name such as "survey_feet" has no row for
// elevations or geometric heights.
constexpr AdfUnitRow kHeightUnits[] = {{"meters", 1.0}, {"feet", 0.3048}, {nullptr, 0.0}};

// Indexed by AdfUnitKind and searched backwards by ADFunit_kind_of_keyword, so the order must
// follow the enum and no keyword may occur twice.
constexpr int kUnitKindKeywords[kAdfUnitKindCount] = {
    kKwAngle, kKwArea, kKwDistance, kKwElevation, kKwGeometricHeight,
    kKwProjectedCoordinates, kKwCartesianCoordinates, kKwGeographicCoordinates};

// The offset is counted from the start of the whole AdfDataRecord, not from the part for one kind.
// A row therefore fits only records of its own slot: TARGET_HEIGHT of an angle and of a distance
// are separate rows.
#define ADF_AT(member) offsetof(AdfDataRecord, member)

// Short aliases that keep each row of the field tables below readable on one line.
constexpr int N = kAdfValueNumber, T = kAdfValueText, A = kAdfValueAngle, B = kAdfValueBearing,
              NS = kAdfValueNorthSouth, EW = kAdfValueEastWest;
// kNone marks a field without a unit. The writer tests for a unit kind of 0 or more before it
// divides, so such numbers go out as they are stored.
constexpr int kNone = -1, kDist = kAdfUnitDistance, kAng = kAdfUnitAngle, kProj = kAdfUnitProjected,
              kElev = kAdfUnitElevation, kGeo = kAdfUnitGeographic, kGeom = kAdfUnitGeometricHeight,
              kCart = kAdfUnitCartesian;

// Each field has a single bit, and a record's mask is the union of the bits it holds. Bits have
// meaning only together with a slot: 0x20 is BACKSIGHT here but HORIZONTAL in a distance. STD_DEV
// is a plain number in the angle unit, so under "dms" it is written as a count of seconds and not
// split into three parts.
constexpr AdfFieldSpec kAngleFields[] = {
    {kKwTargetHeight, 0x1, "TARGET_HEIGHT", N, kDist, 0x9908172, 0x99083ea, ADF_AT(angle.target_height)},
    {kKwInstrumentHeight, 0x2, "INSTRUMENT_HEIGHT", N, kDist, 0x990817a, 0x99083f2, ADF_AT(angle.instrument_height)},
    {kKwOccupied, 0x4, "OCCUPIED", T, kNone, 0x9908152, 0x99083c2, ADF_AT(angle.occupied)},
    {kKwSighted, 0x8, "SIGHTED", T, kNone, 0x990814a, 0x99083ba, ADF_AT(angle.sighted)},
    {kKwStdDev, 0x10, "STD_DEV", N, kAng, 0x99081ba, 0x9908432, ADF_AT(angle.std_dev)},
    {kKwBacksight, 0x20, "BACKSIGHT", T, kNone, 0x9908142, 0x99083ca, ADF_AT(angle.backsight)},
    {kKwBundle, 0x40, "BUNDLE", T, kNone, 0x99081b2, 0x990842a, ADF_AT(angle.bundle)},
    {kKwDirection, 0x80, "DIRECTION", A, kAng, 0x99081a2, 0x990841a, ADF_AT(angle.direction)},
    {kKwZenithAngle, 0x100, "ZENITH_ANGLE", A, kAng, 0x990819a, 0x9908412, ADF_AT(angle.zenith_angle)},
    {kKwBearing, 0x200, "BEARING", B, kAng, 0x99081aa, 0x9908422, ADF_AT(angle.bearing)},
    {kKwAzimuth, 0x400, "AZIMUTH", A, kAng, 0x9908192, 0x990840a, ADF_AT(angle.azimuth)},
    {kKwVerticalAngle, 0x800, "VERTICAL_ANGLE", A, kAng, 0x990818a, 0x9908402, ADF_AT(angle.vertical_angle)},
    {kKwHorizontalAngle, 0x1000, "HORIZONTAL_ANGLE", A, kAng, 0x9908182, 0x99083fa, ADF_AT(angle.horizontal_angle)},
    {-1, 0, "", 0, kNone, 0, 0, 0},
};

// The deltas and their deviations are lengths in the distance unit. The points table uses the same
// STD_DEV_X, STD_DEV_Y and STD_DEV_Z keywords and status codes, but with the cartesian unit, so a
// row must be looked up by slot.
constexpr AdfFieldSpec kDifferenceFields[] = {
    {kKwFrom, 0x1, "FROM", T, kNone, 0x9908122, 0x990839a, ADF_AT(difference.from)},
    {kKwTo, 0x2, "TO", T, kNone, 0x990811a, 0x9908392, ADF_AT(difference.to)},
    {kKwDeltaX, 0x4, "DELTA_X", N, kDist, 0x990812a, 0x99083a2, ADF_AT(difference.delta_x)},
    {kKwDeltaY, 0x8, "DELTA_Y", N, kDist, 0x9908132, 0x99083aa, ADF_AT(difference.delta_y)},
    {kKwDeltaZ, 0x10, "DELTA_Z", N, kDist, 0x990813a, 0x99083b2, ADF_AT(difference.delta_z)},
    {kKwStdDevX, 0x20, "STD_DEV_X", N, kDist, 0x99080d2, 0x990834a, ADF_AT(difference.std_dev_x)},
    {kKwStdDevY, 0x40, "STD_DEV_Y", N, kDist, 0x99080da, 0x9908352, ADF_AT(difference.std_dev_y)},
    {kKwStdDevZ, 0x80, "STD_DEV_Z", N, kDist, 0x99080e2, 0x990835a, ADF_AT(difference.std_dev_z)},
    {-1, 0, "", 0, kNone, 0, 0, 0},
};

// PARTS_PER_MILLION is a ratio and so has no unit kind. The first five rows have the same bits as
// in the angle table, but their offsets point into the distance part of the record.
constexpr AdfFieldSpec kDistanceFields[] = {
    {kKwTargetHeight, 0x1, "TARGET_HEIGHT", N, kDist, 0x9908172, 0x99083ea, ADF_AT(distance.target_height)},
    {kKwInstrumentHeight, 0x2, "INSTRUMENT_HEIGHT", N, kDist, 0x990817a, 0x99083f2,
     ADF_AT(distance.instrument_height)},
    {kKwOccupied, 0x4, "OCCUPIED", T, kNone, 0x9908152, 0x99083c2, ADF_AT(distance.occupied)},
    {kKwSighted, 0x8, "SIGHTED", T, kNone, 0x990814a, 0x99083ba, ADF_AT(distance.sighted)},
    {kKwStdDev, 0x10, "STD_DEV", N, kNone, 0x99081ba, 0x9908432, ADF_AT(distance.std_dev)},
    {kKwHorizontal, 0x20, "HORIZONTAL", N, kDist, 0x990816a, 0x99083e2, ADF_AT(distance.horizontal)},
    {kKwSlope, 0x40, "SLOPE", N, kDist, 0x9908162, 0x99083da, ADF_AT(distance.slope)},
    {kKwOffset, 0x80, "OFFSET", N, kDist, 0x990810a, 0x9908382, ADF_AT(distance.offset)},
    {kKwPartsPerMillion, 0x100, "PARTS_PER_MILLION", N, kNone, 0x990815a, 0x99083d2,
     ADF_AT(distance.parts_per_million)},
    {-1, 0, "", 0, kNone, 0, 0, 0},
};

// The vertex fields common to points, lines and shapes.
#define ADF_VERTEX_FIELDS(rec)                                                                              \
  {kKwNorthing, 0x1, "NORTHING", N, kProj, 0x9908092, 0x9908302, ADF_AT(rec.northing)},                    \
      {kKwEasting, 0x2, "EASTING", N, kProj, 0x990808a, 0x99082fa, ADF_AT(rec.easting)},                   \
      {kKwElevation, 0x4, "ELEVATION", N, kElev, 0x9908082, 0x99082f2, ADF_AT(rec.elevation)},             \
      {kKwLatitude, 0x8, "LATITUDE", A, kGeo, 0x990804a, 0x99082ba, ADF_AT(rec.latitude)},                 \
      {kKwLongitude, 0x10, "LONGITUDE", A, kGeo, 0x9908042, 0x99082a2, ADF_AT(rec.longitude)},             \
      {kKwGeometricHeight, 0x20, "GEOMETRIC_HEIGHT", N, kGeom, 0x990807a, 0x99082ea,                      \
       ADF_AT(rec.geometric_height)},                                                                       \
      {kKwX, 0x40, "X", N, kCart, 0x99080aa, 0x990831a, ADF_AT(rec.x)},                                    \
      {kKwY, 0x80, "Y", N, kCart, 0x99080a2, 0x9908312, ADF_AT(rec.y)},                                    \
      {kKwZ, 0x100, "Z", N, kCart, 0x990809a, 0x990830a, ADF_AT(rec.z)},                                   \
      {kKwFeatureName, 0x200, "FEATURE_NAME", T, kNone, 0x990806a, 0x99082da, ADF_AT(rec.feature_name)},   \
      {kKwFeatureCode, 0x400, "FEATURE_CODE", T, kNone, 0x9908062, 0x99082d2, ADF_AT(rec.feature_code)},   \
      {kKwPointName, 0x800, "POINT_NAME", T, kNone, 0x9908052, 0x99082e2, ADF_AT(rec.point_name)},         \
      {kKwNorthSouth, 0x1000, "NORTH_SOUTH", NS, kNone, 0x990824a, 0x99082b2, 0},                          \
      {kKwEastWest, 0x2000, "EAST_WEST", EW, kNone, 0x9908242, 0x99082aa, 0}

// The rows are not in bit order (0x8000 stands before 0x4000), which does no harm because the
// lookups scan from the top. Here 0x4000 means STD_DEV_NORTHING, while on lines and shapes it is
// kAdfArcPointBit; code that tests for an arc must check the slot first.
constexpr AdfFieldSpec kPointFields[] = {
    ADF_VERTEX_FIELDS(points),
    {kKwDtmType, 0x8000, "DTM_TYPE", T, kNone, 0x990805a, 0x99082ca, ADF_AT(points.dtm_type)},
    {kKwStdDevNorthing, 0x4000, "STD_DEV_NORTHING", N, kProj, 0x9908102, 0x990837a, ADF_AT(points.std_dev_northing)},
    {kKwStdDevEasting, 0x10000, "STD_DEV_EASTING", N, kProj, 0x99080fa, 0x9908372, ADF_AT(points.std_dev_easting)},
    {kKwStdDevElevation, 0x20000, "STD_DEV_ELEVATION", N, kElev, 0x99080f2, 0x990836a,
     ADF_AT(points.std_dev_elevation)},
    {kKwStdDevLatitude, 0x40000, "STD_DEV_LATITUDE", N, kGeo, 0x99080b2, 0x990833a, ADF_AT(points.std_dev_latitude)},
    {kKwStdDevLongitude, 0x80000, "STD_DEV_LONGITUDE", N, kGeo, 0x99080ba, 0x9908342,
     ADF_AT(points.std_dev_longitude)},
    {kKwStdDevGeometricHeight, 0x100000, "STD_DEV_GEOMETRIC_HEIGHT", N, kGeom, 0x99080ea, 0x9908362,
     ADF_AT(points.std_dev_geometric_height)},
    {kKwStdDevX, 0x200000, "STD_DEV_X", N, kCart, 0x99080d2, 0x990834a, ADF_AT(points.std_dev_x)},
    {kKwStdDevY, 0x400000, "STD_DEV_Y", N, kCart, 0x99080da, 0x9908352, ADF_AT(points.std_dev_y)},
    {kKwStdDevZ, 0x800000, "STD_DEV_Z", N, kCart, 0x99080e2, 0x990835a, ADF_AT(points.std_dev_z)},
    {kKwPointType, 0x1000000, "POINT_TYPE", T, kNone, 0x99080ca, 0x9908332, ADF_AT(points.point_type)},
    {kKwStation, 0x2000000, "STATION", T, kNone, 0x99080c2, 0x990832a, ADF_AT(points.station)},
    {kKwOffset, 0x4000000, "OFFSET", N, kDist, 0x990810a, 0x9908382, ADF_AT(points.offset)},
    {-1, 0, "", 0, kNone, 0, 0, 0},
};

// No row may take 0x4000, which marks an arc vertex on a line. NORTH_SOUTH and EAST_WEST, from the
// shared vertex rows, have offset 0 because they own no member: the writer derives their letters
// from the signs of latitude and longitude.
constexpr AdfFieldSpec kLineFields[] = {
    ADF_VERTEX_FIELDS(line),
    {kKwDtmType, 0x8000, "DTM_TYPE", T, kNone, 0x990805a, 0x99082ca, ADF_AT(line.dtm_type)},
    {kKwLineName, 0x10000, "LINE_NAME", T, kNone, 0x9908112, 0x990838a, ADF_AT(line.line_name)},
    {-1, 0, "", 0, kNone, 0, 0, 0},
};

// Shapes have no DTM_TYPE, so bit 0x8000 finds no row here and a shape format that asks for it is
// refused with kAdfNotFieldOfKind. Bit 0x4000 is left free for arc points, as on lines.
constexpr AdfFieldSpec kShapeFields[] = {
    ADF_VERTEX_FIELDS(shape),
    {kKwShapeName, 0x10000, "SHAPE_NAME", T, kNone, 0x9908072, 0x99082c2, ADF_AT(shape.shape_name)},
    {-1, 0, "", 0, kNone, 0, 0, 0},
};

// Same order as AdfSlot and kSlots. A swap would make the writer read members of the wrong kind of
// record.
constexpr const AdfFieldSpec* kFieldTables[kAdfSlotCount] = {kAngleFields, kDifferenceFields, kDistanceFields,
                                                              kLineFields,  kPointFields,      kShapeFields};

}  // namespace

const char* ADFkeyword_text(int keyword) {
  return keyword >= 0 && keyword < kAdfKeywordCount ? kKeywords[keyword] : "";
}

int ADFkeyword_lookup(const char* word, std::size_t length) {
  // The limit turns overlong words away before the search.
  if (!word || length == 0 || length > 32) return -1;  // no keyword is longer than 24 characters
  // Both bounds are inclusive. For "Line" the probes are 40 (north), 19, 29, 34, 37 (line_format),
  // 35 and 36, which matches and equals kKwLine. The position found is the enum value, so a
  // keyword must be added to the table and to AdfKeyword at the same sorted place.
  int low = 0, high = kAdfKeywordCount - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int c = compare_word(word, length, kKeywords[mid]);
    if (c == 0) return mid;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
}

bool ADFis_reserved_word(const char* text) {
  if (!text) return false;
  const std::size_t length = std::strlen(text);
  // An empty text is not reserved: the lookup refuses length 0, and the arc words below do not
  // match it either. The need to quote an empty value is decided in the writer.
  if (ADFkeyword_lookup(text, length) >= 0) return true;
  // The arc words are not in the keyword table and have no AdfKeyword value, so they are compared
  // one by one.
  for (const char* arc : {"midarc", "center_right", "center_left"})
    if (compare_word(text, length, arc) == 0) return true;
  return false;
}

// Outside the slots, which includes kAdfNoSlot, the result is 0. That matches no record kind,
// since AdfRecordKind starts at 1.
int ADFslot_data_kind(int slot) { return slot >= 0 && slot < kAdfSlotCount ? kSlots[slot].data_kind : 0; }
int ADFslot_format_kind(int slot) { return slot >= 0 && slot < kAdfSlotCount ? kSlots[slot].format_kind : 0; }
// Here the result for a bad slot is -1, because 0 is a real keyword (kKwAngle).
int ADFslot_data_keyword(int slot) { return slot >= 0 && slot < kAdfSlotCount ? kSlots[slot].data_keyword : -1; }
int ADFslot_format_keyword(int slot) {
  return slot >= 0 && slot < kAdfSlotCount ? kSlots[slot].format_keyword : -1;
}

// Both kinds of a pair lead to one slot: kAdfPoints (7) and kAdfPointFormat (8) each give 4.
int ADFslot_of_kind(int kind) {
  for (int s = 0; s < kAdfSlotCount; ++s)
    if (kSlots[s].data_kind == kind || kSlots[s].format_kind == kind) return s;
  return -1;
}

bool ADFis_data_kind(int kind) {
  const int s = ADFslot_of_kind(kind);
  // The slot alone does not tell data from format, so the kind is compared again: 8 finds slot 4,
  // whose data kind is 7, and the answer is false.
  return s >= 0 && kSlots[s].data_kind == kind;
}

bool ADFis_format_kind(int kind) {
  const int s = ADFslot_of_kind(kind);
  return s >= 0 && kSlots[s].format_kind == kind;
}

// Relies on the four datum kinds being numbered 3 to 6 without a gap; write_datum uses the same
// run to index its words.
bool ADFis_datum_kind(int kind) { return kind >= kAdfEllipsoid && kind <= kAdfCoordinateSystem; }

const AdfUnitRow* ADFunit_table(int unit_kind) {
  switch (unit_kind) {
    case kAdfUnitAngle:
    // Latitudes and longitudes share the angle units by name, yet they are a unit kind of their
    // own, so a file can give angles in degrees and coordinates in dms.
    case kAdfUnitGeographic: return kAngleUnits;
    case kAdfUnitArea: return kAreaUnits;
    case kAdfUnitDistance:
    case kAdfUnitProjected:
    case kAdfUnitCartesian: return kLengthUnits;
    case kAdfUnitElevation:
    case kAdfUnitGeometricHeight: return kHeightUnits;
    default: return nullptr;
  }
}

int ADFunit_kind_keyword(int unit_kind) {
  return unit_kind >= 0 && unit_kind < kAdfUnitKindCount ? kUnitKindKeywords[unit_kind] : -1;
}

int ADFunit_kind_of_keyword(int keyword) {
  for (int k = 0; k < kAdfUnitKindCount; ++k)
    if (kUnitKindKeywords[k] == keyword) return k;
  return -1;
}

const AdfFieldSpec* ADFfield_table(int slot) {
  return slot >= 0 && slot < kAdfSlotCount ? kFieldTables[slot] : nullptr;
}

const AdfFieldSpec* ADFfield_spec(int slot, std::uint32_t bit) {
  const AdfFieldSpec* row = ADFfield_table(slot);
  // Bit 0 stands for a user field, which has no row. The match is on equality, so a mask of
  // several bits finds nothing.
  if (!row || bit == 0) return nullptr;
  for (; row->keyword >= 0; ++row)
    if (row->bit == bit) return row;
  return nullptr;
}

const AdfFieldSpec* ADFfield_spec_by_keyword(int slot, int keyword) {
  const AdfFieldSpec* row = ADFfield_table(slot);
  if (!row) return nullptr;
  // The end row is tested before the keyword is compared, so asking for keyword -1 gives null and
  // not the end row.
  for (; row->keyword >= 0; ++row)
    if (row->keyword == keyword) return row;
  return nullptr;
}
