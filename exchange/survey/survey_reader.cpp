// The survey file reader.
#include "exchange/survey/survey_reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "exchange/survey/survey_scanner.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"

namespace fail = quandor::sys::fail;

namespace {

// Turns a survey file into header records and data records for the caller, with one reader state
// shared by every function here. ADFopen_read attaches a file; ADFnext_header parses one record
// after another, keeping units, attributes and formats in the state, because later records are
// read by them. A data record opens a block by setting the slot; ADFnext_data then reads its
// records by that slot's format, free or fixed-column, until the closing brace clears the slot.
// Tokens are scanned one at a time under a mode that has to be set before the token is asked for.
AdfReader g_reader{};
bool g_initialised = false;

// The defaults that are not zero are set on first use. The lookahead has to be -1, since tok()
// scans only while it is negative and a zero would pass for a token already read.
AdfReader& R() {
  if (!g_initialised) {
    g_reader.slot = kAdfNoSlot;
    g_reader.lookahead = -1;
    ADFreset_units(g_reader.units);
    g_initialised = true;
  }
  return g_reader;
}

// ---- the attributes by name --------------------------------------------------------

// Where each of the reader's attributes stands in its list, by its name as
// kept (cut to a text's length) with ASCII letters in lower case, as names
// compare. Setting or finding an attribute then costs the same however many
// a file declares; a header of many attributes reads in linear time.
std::unordered_map<std::string, int> g_attribute_index;
// The address of the list's array when the index was last brought up to date. With the entry count
// it tells whether the index still describes the list.
const AdfAttribute* g_indexed_entries = nullptr;
bool g_index_usable = false;  // false while a name occurs twice in the list

std::string attribute_key(const char* name) {
  std::string key;
  for (int i = 0; i < kAdfTextSize - 1 && name[i]; ++i) {
    const char c = name[i];
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return key;
}

// Makes the index describe the list again when the list changed behind it
// (emptied, freed, or filled another way).
void sync_attribute_index() {
  const AdfAttributeList& list = R().attributes;
  // The test costs the same for a list of any length, but it sees only a changed address or count.
  // Code that renames an entry in place has to clear g_index_usable itself.
  if (g_index_usable && g_indexed_entries == list.entries &&
      g_attribute_index.size() == static_cast<std::size_t>(list.count))
    return;
  g_attribute_index.clear();
  g_indexed_entries = list.entries;
  try {
    // emplace keeps the first entry of a name and ignores a later one, so a repeated name leaves
    // the index smaller than the list: three entries of which two share a name give two keys, and
    // the index is marked unusable.
    for (int i = 0; i < list.count; ++i) g_attribute_index.emplace(attribute_key(list.entries[i].name), i);
    // A name that occurs twice (a list filled another way): search the list.
    g_index_usable = g_attribute_index.size() == static_cast<std::size_t>(list.count);
  } catch (const std::bad_alloc&) {
    // The index may be half filled at this point. Marked unusable, it is not consulted, and the
    // next call builds it again.
    g_index_usable = false;
  }
}

const char* find_reader_attribute(const char* name) {
  if (!name) return nullptr;
  sync_attribute_index();
  const AdfAttributeList& list = R().attributes;
  if (!g_index_usable) return ADFfind_attribute(name, &list);
  const auto it = g_attribute_index.find(attribute_key(name));
  return it == g_attribute_index.end() ? nullptr : list.entries[it->second].value;
}

// ADFset_attribute on the reader's attributes, through the index.
int set_reader_attribute(const char* name, const char* value) {
  AdfAttributeList& list = R().attributes;
  // A null name has no key, as attribute_key reads its characters, so the list function decides
  // the status.
  if (!name) return ADFset_attribute(name, value, &list);
  sync_attribute_index();
  if (!g_index_usable) return ADFset_attribute(name, value, &list);
  std::string key = attribute_key(name);
  const auto it = g_attribute_index.find(key);
  if (it != g_attribute_index.end()) {
    // The value is overwritten in place, so the count and every position in the index stay as they
    // are.
    ADFcopy_text(list.entries[it->second].value, value, kAdfTextSize);
    return kAdfSuccess;
  }
  const int st = ADFappend_attribute(name, value, &list);
  if (st != kAdfSuccess) {
    // Whatever state the failed append left, the next sync builds the index from the list itself.
    g_index_usable = false;
    return st;
  }
  try {
    // The new entry is taken to stand last in the list. The array's address is recorded again
    // after the append, because sync_attribute_index compares it and would otherwise rebuild the
    // index for each added attribute.
    g_attribute_index.emplace(std::move(key), list.count - 1);
    g_indexed_entries = list.entries;
  } catch (const std::bad_alloc&) {
    g_index_usable = false;
  }
  return kAdfSuccess;
}

// ---- tokens ---------------------------------------------------------------------

int tok() {
  // Peeks at the next token and scans only when none is held. The mode in force at that moment
  // decides how the characters are read; a mode set while a token is held affects only the token
  // after it. Callers therefore set the mode, call tok(), and then consume.
  AdfReader& r = R();
  if (r.lookahead < 0) {
    r.lookahead = ADFlex();
    if (r.lookahead == kAdfTokEnd) ADFmark_error_position();
  }
  return r.lookahead;
}

// Gives up the held token without scanning another, so value() still describes it until the next
// tok(). The bearing reader and next_line rely on this when they read the value after consuming.
// The count of consumed tokens is what ADFread_progress returns.
void consume() {
  AdfReader& r = R();
  r.lookahead = -1;
  ++r.progress;
}

const AdfTokenValue& value() { return ADFtoken(); }

// Reports a failure at the error position; a scanner that could not go on
// turns every failure into its own status and text.
int failure(int code) {
  if (const int scan = ADFscan_failure()) return ADFreport_text(scan, ADFscan_failure_text());
  return ADFreport_at(code, ADFerror_line(), ADFerror_column());
}

bool is_keyword(int token, int keyword) { return token == kAdfTokKeyword && value().keyword == keyword; }

// Keywords that start a header record or a data block.
bool starts_record(int keyword) {
  // parse_format uses this list to see that a format without braces has ended. A record keyword
  // missing here would make such a format fail with kAdfNotAField when that record follows it.
  switch (keyword) {
    case kKwVersion: case kKwAttribute: case kKwOrientation: case kKwSurveyNetwork: case kKwUnits:
    case kKwCoordinateSystem: case kKwEllipsoid: case kKwHorizontalDatum: case kKwVerticalDatum:
    case kKwAngleFormat: case kKwDifferenceFormat: case kKwDistanceFormat: case kKwLineFormat:
    case kKwPointFormat: case kKwShapeFormat: case kKwAngle: case kKwDifference: case kKwDistance:
    case kKwLine: case kKwPoints: case kKwShape: return true;
    default: return false;
  }
}

// Tells whether a field is written as degrees, minutes and seconds. Plain angles and geographic
// coordinates have separate flags, as each has its own unit; fields of other kinds are plain
// numbers.
int dms_flag_of(const AdfFieldSpec* spec) {
  const AdfReader& r = R();
  if (spec->unit_kind == kAdfUnitAngle) return r.angle_dms;
  if (spec->unit_kind == kAdfUnitGeographic) return r.geographic_dms;
  return 0;
}

// Kinds outside the table, such as the negative kind of a field without a unit, get the factor 1,
// which leaves the value unchanged.
double factor_of(int unit_kind) {
  return unit_kind >= 0 && unit_kind < kAdfUnitKindCount ? R().units[unit_kind].factor : 1.0;
}

// fmod keeps the sign of the angle, so the result lies strictly between minus and plus one full
// turn: minus one and a half turns becomes minus half a turn, not plus half a turn.
double reduce_angle(double radians) { return std::fmod(radians, kAdfFullTurn); }

// Degrees, minutes and seconds to radians; the sign is that of the degrees,
// a negative zero included.
double dms_radians(double degrees, double minutes, double seconds) {
  // The sum is in seconds and is formed from the size of the degrees, so that minutes and seconds
  // add to it whatever the sign. For -10 30 0 it is (10 x 60 + 30) x 60 = 37800, then negated. For
  // -0 30 0 it is 1800, and signbit still finds the minus sign that a comparison with zero would
  // miss.
  const double magnitude = (std::fabs(degrees) * 60.0 + minutes) * 60.0 + seconds;
  return (std::signbit(degrees) ? -magnitude : magnitude) * kAdfDmsFactor;
}

bool is_latitude(const AdfFieldSpec* spec) { return spec->keyword == kKwLatitude; }
bool is_longitude(const AdfFieldSpec* spec) { return spec->keyword == kKwLongitude; }

void close_block() {
  AdfReader& r = R();
  r.slot = kAdfNoSlot;
  ADFset_mode(kAdfModeHeader);
}

// The end of the input inside a data block: the block ends there.
int end_inside_block() {
  // The slot is cleared before the failure is reported, and read_free_record recognises by the
  // cleared slot that the report has been made. The end token is not consumed, so the next
  // parse_header meets it and returns kAdfEndOfFile.
  close_block();
  return failure(kAdfMissingClose);
}

void apply_units(const AdfUnit& unit) {
  AdfReader& r = R();
  ADFstore_unit(&unit, r.units);
  // The dms factor marks a unit whose values are written in three parts. The flag makes the
  // free-format reader ask for dms tokens and makes add_format_field reserve several column
  // entries.
  if (unit.factor == kAdfDmsFactor) {
    if (unit.kind == kAdfUnitAngle) r.angle_dms = 1;
    if (unit.kind == kAdfUnitGeographic) r.geographic_dms = 1;
  }
}

// ---- record state: hemisphere signs ---------------------------------------------

void begin_record(AdfDataRecord* record, const AdfFieldList& fields) {
  AdfReader& r = R();
  // The mask starts with the fields the format names; arc_marker may add the arc point bit later.
  // The hemisphere letters and sources are cleared so that a letter of one record cannot give its
  // sign to the next.
  record->mask = fields.mask;
  r.north_south = r.east_west = 0;
  r.latitude_source = r.longitude_source = 0;
  r.separator_seen = 0;
}

double* latitude_member(AdfDataRecord* record, int slot) {
  switch (slot) {
    case kAdfSlotPoints: return &record->points.latitude;
    case kAdfSlotLine: return &record->line.latitude;
    case kAdfSlotShape: return &record->shape.latitude;
    default: return nullptr;
  }
}

double* longitude_member(AdfDataRecord* record, int slot) {
  switch (slot) {
    case kAdfSlotPoints: return &record->points.longitude;
    case kAdfSlotLine: return &record->line.longitude;
    case kAdfSlotShape: return &record->shape.longitude;
    default: return nullptr;
  }
}

// A hemisphere letter gives its sign to the coordinate's magnitude (S and W
// negative, N and E positive), wherever it stands in the record; without a
// letter, a coordinate read from the record counts negative when the
// orientation says south (west).
void resolve_signs(AdfDataRecord* record, int slot) {
  AdfReader& r = R();
  // Runs after the whole record is read, since the letter may follow its coordinate. With N, -45
  // becomes 45; without a letter and under a south orientation, a 45 read from the record becomes
  // -45. Source 2, a default from the block's header values, is not negated by the orientation,
  // because those values passed through this function when they were read and would otherwise
  // change sign twice.
  if (double* lat = latitude_member(record, slot); lat && r.latitude_source) {
    if (r.north_south)
      *lat = r.north_south == 'S' ? -std::fabs(*lat) : std::fabs(*lat);
    else if (r.latitude_source == 1 && (r.orientation & kAdfSouth))
      *lat = -*lat;
  }
  if (double* lon = longitude_member(record, slot); lon && r.longitude_source) {
    if (r.east_west)
      *lon = r.east_west == 'W' ? -std::fabs(*lon) : std::fabs(*lon);
    else if (r.longitude_source == 1 && (r.orientation & kAdfWest))
      *lon = -*lon;
  }
}

void note_coordinate(const AdfFieldSpec* spec, int source) {
  // Source 1 means the coordinate was read from the record, 2 that it came from the block's header
  // values, and 0 that the record gave none. resolve_signs needs the difference.
  AdfReader& r = R();
  if (is_latitude(spec)) r.latitude_source = source;
  if (is_longitude(spec)) r.longitude_source = source;
}

// ---- free-format values ---------------------------------------------------------

// The default of a built-in field: its value in the block's header values.
int built_in_default(AdfDataRecord* record, const AdfFieldSpec* spec, bool header) {
  AdfReader& r = R();
  // The header mask has to hold the field, otherwise the member in the header values was not set
  // for this block. While the header values themselves are being read there is nothing to fall
  // back on, although the slot is already set by then.
  if (header || r.slot == kAdfNoSlot || !(r.formats[r.slot].header_fields.mask & spec->bit)) return kAdfEmptyValue;
  AdfDataRecord* h = &r.header_values;
  if (double* d = ADFnumber_member(record, spec)) {
    *d = *ADFnumber_member(h, spec);
    if (spec->type == kAdfValueAngle) *d = reduce_angle(*d);
  } else if (char* t = ADFtext_member(record, spec)) {
    std::memcpy(t, ADFtext_member(h, spec), kAdfTextSize);
  } else if (AdfBearing* b = ADFbearing_member(record, spec)) {
    *b = *ADFbearing_member(h, spec);
    b->angle = reduce_angle(b->angle);
  } else {
    return kAdfEmptyValue;  // hemisphere letters have no default
  }
  // Recorded as source 2 so that the orientation does not negate a sign already settled in the
  // header values. A hemisphere letter in the record still overrides it.
  note_coordinate(spec, 2);
  return kAdfSuccess;
}

// The default of a user field: its header value, else the attribute of the
// same name.
int user_default(AdfDataRecord* record, const char* name, bool header) {
  AdfReader& r = R();
  // The header's user fields are passed over while they are being filled; the attributes of the
  // file are searched in both cases. A name found in neither place is an error, not an empty
  // value.
  const char* text = header ? nullptr : ADFfind_attribute(name, &r.header_values.user_fields);
  if (!text) text = find_reader_attribute(name);
  if (!text) return kAdfUserFieldMissing;
  return ADFappend_attribute(name, text, &record->user_fields);
}

// Marks an arc point; false when the record kind has no arc points.
bool arc_marker(AdfDataRecord* record, int token, int slot) {
  // An arc marker is not a field: the value readers note it here and then go on to look for the
  // value of the same field. The mask bit tells the caller that the arc member was set for this
  // record.
  std::uint8_t* arc = ADFarc_member(record, slot);
  if (!arc) return false;
  *arc = token == kAdfTokMidArc ? kAdfMidArc : token == kAdfTokCenterRight ? kAdfCenterRight : kAdfCenterLeft;
  record->mask |= kAdfArcPointBit;
  return true;
}

bool is_arc(int token) {
  return token == kAdfTokMidArc || token == kAdfTokCenterRight || token == kAdfTokCenterLeft;
}

// One angle value token (mode set by the caller): its radians, or false.
bool angle_token(int token, const AdfFieldSpec* spec, bool dms, double* out) {
  if (dms && token == kAdfTokDms) {
    const double* p = value().dms;
    // Only the degrees may carry a sign, which dms_radians applies to the whole angle. A negative
    // minute or second is refused, not subtracted.
    if (p[1] < 0 || p[2] < 0) return false;
    *out = reduce_angle(dms_radians(p[0], p[1], p[2]));
    return true;
  }
  if (!dms && token == kAdfTokNumber) {
    *out = reduce_angle(value().number * factor_of(spec->unit_kind));
    return true;
  }
  return false;
}

// Reads one field of a free-format record. `header`: the block's header
// values are being read (no header defaults yet).
int read_free_value(AdfDataRecord* record, const AdfField& field, int slot, bool header) {
  AdfReader& r = R();
  // A zero bit marks a user field, whose value is kept as text under the field's name. The first
  // separator met is returned as kAdfSeparator, and read_free_record then calls again for the same
  // field; a second separator, or a caret, asks for the default. In "10,,20" the first field is
  // 10, the two commas give the second field its default, and the third is 20.
  if (field.bit == 0) {
    for (;;) {
      ADFset_mode(kAdfModeText);
      const int t = tok();
      if (t == kAdfTokText) {
        const int st = ADFappend_attribute(field.name, value().text, &record->user_fields);
        consume();
        return st;
      }
      if (t == kAdfTokEnd) return end_inside_block();
      consume();
      if (t == kAdfTokCloseBrace) return kAdfEndOfBlock;
      if (t == kAdfTokSeparator && !r.separator_seen) return kAdfSeparator;
      if (t == kAdfTokSeparator || t == kAdfTokCaret) return user_default(record, field.name, header);
      if (is_arc(t) && arc_marker(record, t, slot)) continue;
      return kAdfColumnOutside;
    }
  }
  const AdfFieldSpec* spec = ADFfield_spec(slot, field.bit);
  if (!spec) return kAdfMalformed;
  // The flag is taken from the units in force now, so a UNITS record applies to free-format
  // records read after it, even when their format came earlier.
  const bool dms = dms_flag_of(spec) != 0;
  for (;;) {
    // The scanner is told which kind of value to expect before it reads on. The mode is set again
    // on each pass, because an arc marker may stand before the value and the loop then scans
    // another token.
    int mode = kAdfModeNumber;
    switch (spec->type) {
      case kAdfValueText: mode = kAdfModeText; break;
      case kAdfValueAngle: mode = dms ? kAdfModeDms : kAdfModeNumber; break;
      case kAdfValueBearing: mode = kAdfModeFirstBearing; break;
      case kAdfValueNorthSouth: mode = kAdfModeNorthSouth; break;
      case kAdfValueEastWest: mode = kAdfModeEastWest; break;
      default: break;
    }
    ADFset_mode(mode);
    const int t = tok();
    if (t == kAdfTokEnd) return end_inside_block();
    // The value itself.
    switch (spec->type) {
      case kAdfValueNumber:
        if (t == kAdfTokNumber) {
          double v = value().number;
          if (spec->unit_kind >= 0) v *= factor_of(spec->unit_kind);
          *ADFnumber_member(record, spec) = v;
          consume();
          return kAdfSuccess;
        }
        break;
      case kAdfValueText:
        if (t == kAdfTokText) {
          ADFcopy_text(ADFtext_member(record, spec), value().text, kAdfTextSize);
          consume();
          return kAdfSuccess;
        }
        break;
      case kAdfValueAngle: {
        double v = 0;
        if (angle_token(t, spec, dms, &v)) {
          *ADFnumber_member(record, spec) = v;
          note_coordinate(spec, 1);
          consume();
          return kAdfSuccess;
        }
        if (t == kAdfTokDms || t == kAdfTokNumber) {
          consume();
          return kAdfMalformed;
        }
        break;
      }
      case kAdfValueBearing:
        if (t == kAdfTokFirstQuadrant) {
          // The bearing is built in a local from three tokens, each under its own mode, and stored
          // only when all three are right, so a faulty bearing leaves the record's member alone.
          // The first letter is copied before the next tok() replaces the token's value.
          AdfBearing bearing{};
          bearing.first = value().text[0];
          consume();
          const bool angle_dms = r.angle_dms != 0;
          ADFset_mode(angle_dms ? kAdfModeDms : kAdfModeNumber);
          const int a = tok();
          if (a == kAdfTokEnd) return end_inside_block();
          consume();
          if (!angle_token(a, spec, angle_dms, &bearing.angle)) return kAdfMalformed;
          ADFset_mode(kAdfModeSecondBearing);
          const int s = tok();
          if (s == kAdfTokEnd) return end_inside_block();
          consume();
          if (s != kAdfTokSecondQuadrant) return kAdfMalformed;
          bearing.second = value().text[0];
          *ADFbearing_member(record, spec) = bearing;
          return kAdfSuccess;
        }
        break;
      case kAdfValueNorthSouth:
      case kAdfValueEastWest: {
        const bool ns = spec->type == kAdfValueNorthSouth;
        // The letter goes into the reader's state, not into the record, and resolve_signs applies
        // it once all fields are read. Letters have no default, so a second separator gives
        // kAdfEmptyValue and a caret kAdfMalformed.
        if (t == (ns ? kAdfTokNorthSouth : kAdfTokEastWest)) {
          (ns ? r.north_south : r.east_west) = value().text[0];
          consume();
          return kAdfSuccess;
        }
        if (t == kAdfTokSeparator) {
          consume();
          return r.separator_seen ? kAdfEmptyValue : kAdfSeparator;
        }
        if (t == kAdfTokCaret) {
          consume();
          return kAdfMalformed;
        }
        break;
      }
      default: break;
    }
    // Tokens that are not the value.
    consume();
    // The closing brace ends the block at whichever field it is met. Fields of the record read
    // before it are not handed out, since ADFnext_data sets its result only on success.
    if (t == kAdfTokCloseBrace) return kAdfEndOfBlock;
    if (t == kAdfTokSeparator && !r.separator_seen) return kAdfSeparator;
    if (t == kAdfTokSeparator || t == kAdfTokCaret) return built_in_default(record, spec, header);
    if (is_arc(t) && arc_marker(record, t, slot)) continue;
    return kAdfMalformed;
  }
}

// Reads a free-format record over `fields` into `record`.
int read_free_record(AdfDataRecord* record, const AdfFieldList& fields, int slot, bool header) {
  AdfReader& r = R();
  begin_record(record, fields);
  // With no fields to read, looping over them would return success without taking a token, and
  // skip_block would never end. Only the closing brace is accepted here.
  if (fields.count == 0) {
    ADFset_mode(kAdfModeHeader);
    const int t = tok();
    if (t == kAdfTokEnd) return end_inside_block();
    consume();
    return t == kAdfTokCloseBrace ? kAdfEndOfBlock : failure(kAdfMissingClose);
  }
  for (int i = 0; i < fields.count; ++i) {
    int st = kAdfSuccess;
    for (;;) {
      st = read_free_value(record, fields.entries[i], slot, header);
      if (st != kAdfSeparator) break;
      r.separator_seen = 1;
    }
    if (st != kAdfSuccess) {
      ADFset_mode(kAdfModeHeader);
      if (st == kAdfEndOfBlock) return st;
      // A cleared slot shows that end_inside_block has already reported the failure. Reporting it
      // again would go through failure() a second time.
      if (st == kAdfMissingClose && r.slot == kAdfNoSlot) return st;  // already reported
      // A general value error is replaced by the field's own code, so that the message tells which
      // field could not be read. User fields have no specification and keep the general code.
      if (fields.entries[i].bit != 0 && adf_value_error(st))
        if (const AdfFieldSpec* spec = ADFfield_spec(slot, fields.entries[i].bit)) st = spec->read_code;
      if (st == kAdfColumnOutside) {
        // Reported as the column outside its line, returned as the missing
        // user field.
        failure(kAdfColumnOutside);
        return kAdfUserFieldMissing;
      }
      return failure(st);
    }
    // The separator belongs to the field just read. Cleared here, the comma after this value
    // counts as the first one for the next field and does not call up its default.
    r.separator_seen = 0;
  }
  resolve_signs(record, slot);
  ADFset_mode(kAdfModeHeader);
  return kAdfSuccess;
}

// ---- fixed-column values --------------------------------------------------------

struct Line {
  const char* text = nullptr;
  std::size_t length = 0;  // without the line feed
};

// The characters of an entry; false when its column lies outside the line.
bool entry(const Line& line, const AdfField& field, const char** start, std::size_t* length) {
  // Columns count from 1. An entry that runs past the end is cut to what is there: in a line of 10
  // characters, column 8 with width 5 leaves room for 10 - 7 = 3 characters. A column beyond the
  // line is a failure, while a width of zero gives an empty entry.
  const long long column = field.column;
  if (column < 1 || static_cast<unsigned long long>(column) > line.length) return false;
  *start = line.text + (column - 1);
  const std::size_t room = line.length - static_cast<std::size_t>(column - 1);
  *length = field.width > 0 ? std::min<std::size_t>(static_cast<std::size_t>(field.width), room) : 0;
  return true;
}

void skip_blanks(const char** p, std::size_t* n) {
  while (*n > 0 && (**p == ' ' || **p == '\t')) ++*p, --*n;
}

// The characters of an entry after its leading blanks; false when its
// column lies outside the line.
bool entry_value(const Line& line, const AdfField& field, const char** p, std::size_t* n) {
  if (!entry(line, field, p, n)) return false;
  skip_blanks(p, n);
  return true;
}

bool entry_number(const Line& line, const AdfField& field, double* out) {
  const char* p = nullptr;
  std::size_t n = 0;
  if (!entry_value(line, field, &p, &n)) return false;
  // The search for a number is limited to the entry's own characters, because columns may touch:
  // "123456" under two entries of width 3 is meant as 123 and 456. Characters after the number
  // within the entry are ignored.
  const std::size_t length = ADFnumber_length(p, n);
  if (length == 0) return false;
  *out = ADFnumber_value(p, length);
  return true;
}

// A whole number (the sign kept, a negative zero included).
bool entry_whole(const Line& line, const AdfField& field, double* out) {
  const char* p = nullptr;
  std::size_t n = 0;
  if (!entry_value(line, field, &p, &n)) return false;
  bool negative = false;
  if (n > 0 && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p, --n;
  }
  // The digits are gathered in a double, so a long run cannot overflow an integer. A written "-0"
  // comes out as negative zero, which dms_radians needs to give -0 30 0 its sign.
  double v = 0;
  std::size_t digits = 0;
  for (; digits < n && p[digits] >= '0' && p[digits] <= '9'; ++digits) v = v * 10 + (p[digits] - '0');
  if (digits == 0) return false;
  *out = negative ? -v : v;
  return true;
}

bool entry_text(const Line& line, const AdfField& field, char* out) {
  const char* p = nullptr;
  std::size_t n = 0;
  if (!entry(line, field, &p, &n)) return false;
  // The output has to hold kAdfTextSize characters; one is kept for the closing zero. Blanks in
  // the entry stay part of the text, leading ones included.
  n = std::min<std::size_t>(n, kAdfTextSize - 1);
  std::memcpy(out, p, n);
  out[n] = 0;
  return true;
}

// The first character of an entry, upper-cased; 0 outside the line.
char entry_letter(const Line& line, const AdfField& field) {
  // Leading blanks are not skipped: the letter has to stand exactly in the marked column.
  const char* p = nullptr;
  std::size_t n = 0;
  if (!entry(line, field, &p, &n) || n == 0) return 0;
  const char c = *p;
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// A fixed-column dms group of three entries.
bool entry_dms(const Line& line, const AdfField* fields, double* out) {
  double degrees = 0, minutes = 0, seconds = 0;
  // Reads three entries in a row, so the caller must have found a group of at least three. Sixty
  // itself is accepted for minutes and seconds, and the test on the seconds is written so that a
  // value that is not a number fails too.
  if (!entry_whole(line, fields[0], &degrees)) return false;
  if (!entry_whole(line, fields[1], &minutes) || minutes < 0 || minutes > 60) return false;
  if (!entry_number(line, fields[2], &seconds) || !(seconds >= 0 && seconds <= 60)) return false;
  *out = reduce_angle(dms_radians(degrees, minutes, seconds));
  return true;
}

// Entries in a row with the same bit.
int group_length(const AdfFieldList& fields, int i) {
  // add_format_field repeats a field's entry for each column it takes, so a latitude in dms shows
  // as three entries with the same bit. The value's layout is told from this length.
  int n = 1;
  while (i + n < fields.count && fields.entries[i + n].bit == fields.entries[i].bit) ++n;
  return n;
}

// Fetches the next line of a fixed-column record: kAdfSuccess,
// kAdfEndOfBlock, or a failure.
int next_line(Line* line) {
  ADFset_mode(kAdfModeLine);
  const int t = tok();
  if (t == kAdfTokEnd) return end_inside_block();
  consume();
  if (t == kAdfTokCloseBrace) return kAdfEndOfBlock;
  if (t == kAdfTokNoMemory) return failure(kAdfNoMemory);
  if (t != kAdfTokText) return failure(kAdfMalformed);
  // The text stays in the scanner's token and is not copied, so it has to be used before the next
  // token is scanned. read_fixed_record finishes with one line before it asks for another.
  line->text = value().text;
  line->length = value().length;
  if (line->length > 0 && line->text[line->length - 1] == '\n') --line->length;
  return kAdfSuccess;
}

int read_fixed_record(AdfDataRecord* record, const AdfFieldList& fields, int slot) {
  AdfReader& r = R();
  begin_record(record, fields);
  Line line;
  int st = next_line(&line);
  if (st != kAdfSuccess) {
    ADFset_mode(kAdfModeHeader);
    return st;
  }
  // Lines of a record are counted from 1, as the template numbers them. The loop only moves
  // forward, which suffices because parse_format numbers the markers in the order it meets them,
  // so their lines never decrease.
  int current = 1;
  for (int i = 0; i < fields.count;) {
    const AdfField& field = fields.entries[i];
    while (current < field.line) {
      st = next_line(&line);
      if (st != kAdfSuccess) {
        ADFset_mode(kAdfModeHeader);
        return st;
      }
      ++current;
    }
    // The number of entries this value takes; the loop advances by it at the end, past the
    // repeated entries of a group.
    int used = 1;
    st = kAdfSuccess;
    if (field.bit == 0) {
      char text[kAdfTextSize];
      if (!entry_text(line, field, text)) {
        ADFset_mode(kAdfModeHeader);
        failure(kAdfColumnOutside);
        return kAdfUserFieldMissing;
      } else {
        st = ADFappend_attribute(field.name, text, &record->user_fields);
      }
    } else if (const AdfFieldSpec* spec = ADFfield_spec(slot, field.bit)) {
      const int group = group_length(fields, i);
      switch (spec->type) {
        case kAdfValueText:
          if (!entry_text(line, field, ADFtext_member(record, spec))) st = kAdfMalformed;
          break;
        case kAdfValueNumber: {
          double v = 0;
          if (!entry_number(line, field, &v)) {
            st = kAdfMalformed;
          } else {
            if (spec->unit_kind >= 0) v *= factor_of(spec->unit_kind);
            *ADFnumber_member(record, spec) = v;
          }
          break;
        }
        case kAdfValueAngle: {
          double v = 0;
          // The layout follows the group recorded in the format, not the dms flag of the moment,
          // so a UNITS record after the format does not shift the columns.
          if (group >= 3) {
            used = 3;
            if (!entry_dms(line, &fields.entries[i], &v)) st = kAdfMalformed;
          } else if (!entry_number(line, field, &v)) {
            st = kAdfMalformed;
          } else {
            v = reduce_angle(v * factor_of(spec->unit_kind));
          }
          if (st == kAdfSuccess) {
            *ADFnumber_member(record, spec) = v;
            note_coordinate(spec, 1);
          }
          break;
        }
        case kAdfValueBearing: {
          AdfBearing bearing{};
          // Five entries are a letter, degrees, minutes, seconds and a letter; three are a letter,
          // one angle and a letter. The second letter is therefore the last entry used, g[4] or
          // g[2].
          used = group >= 5 ? 5 : 3;
          if (group < 3) {
            used = group;
            st = kAdfMalformed;
            break;
          }
          const AdfField* g = &fields.entries[i];
          bearing.first = entry_letter(line, g[0]);
          bool ok = bearing.first != 0;
          if (used == 5) {
            ok = ok && entry_dms(line, g + 1, &bearing.angle);
          } else {
            double v = 0;
            ok = ok && entry_number(line, g[1], &v);
            bearing.angle = reduce_angle(v * factor_of(kAdfUnitAngle));
          }
          bearing.second = entry_letter(line, g[used - 1]);
          if (!ok || bearing.second == 0)
            st = kAdfMalformed;
          else
            *ADFbearing_member(record, spec) = bearing;
          break;
        }
        case kAdfValueNorthSouth:
        case kAdfValueEastWest: {
          const bool ns = spec->type == kAdfValueNorthSouth;
          const char c = entry_letter(line, field);
          if (ns ? (c == 'N' || c == 'S') : (c == 'E' || c == 'W'))
            (ns ? r.north_south : r.east_west) = c;
          else
            st = kAdfMalformed;
          break;
        }
        default: st = kAdfMalformed; break;
      }
    } else {
      st = kAdfMalformed;
    }
    if (st != kAdfSuccess) {
      ADFset_mode(kAdfModeHeader);
      return failure(st);
    }
    i += used;
  }
  resolve_signs(record, slot);
  ADFset_mode(kAdfModeHeader);
  return kAdfSuccess;
}

int read_record(AdfDataRecord* record) {
  // Needs an open block, as the slot picks the format; ADFnext_data and skip_block check this
  // first.
  AdfReader& r = R();
  const AdfFormat& format = r.formats[r.slot];
  const int slot = r.slot;
  if (format.fixed) return read_fixed_record(record, format.record_fields, slot);
  return read_free_record(record, format.record_fields, slot, false);
}

// Reads the open block's records up to its end.
int skip_block() {
  AdfReader& r = R();
  while (r.slot != kAdfNoSlot) {
    // Reading appends to the user fields, so they are emptied before each record; otherwise the
    // skipped records would pile up in memory.
    ADFempty_attributes(&r.current.user_fields);
    const int st = read_record(&r.current);
    if (st == kAdfEndOfBlock) {
      close_block();
      return kAdfSuccess;
    }
    if (st != kAdfSuccess) return st;
  }
  return kAdfSuccess;
}

// ---- header records -------------------------------------------------------------

int parse_version(AdfRecord* record) {
  consume();
  record->kind = kAdfVersion;
  ADFset_mode(kAdfModeNumber);
  const int t = tok();
  // The number mode covers this one token. Header mode is restored before the result is tested, so
  // a failure does not leave it set.
  ADFset_mode(kAdfModeHeader);
  if (t != kAdfTokNumber) return failure(kAdfVersionNoNumber);
  record->version = static_cast<float>(value().number);
  consume();
  return kAdfSuccess;
}

int parse_attribute(AdfRecord* record) {
  AdfReader& r = R();
  consume();
  record->kind = kAdfAttribute;
  if (tok() != kAdfTokText) return failure(kAdfAttributeNoName);
  ADFcopy_text(record->attribute.name, value().text, kAdfTextSize);
  consume();
  record->attribute.value[0] = 0;
  // The value is optional. Without one the attribute is stored with an empty text, and the token
  // just seen stays held as the start of the next record.
  if (tok() == kAdfTokText) {
    ADFcopy_text(record->attribute.value, value().text, kAdfTextSize);
    consume();
  }
  const int st = set_reader_attribute(record->attribute.name, record->attribute.value);
  return st == kAdfSuccess ? st : failure(st);
}

int parse_orientation(AdfRecord* record) {
  AdfReader& r = R();
  consume();
  record->kind = kAdfOrientation;
  std::uint16_t bits = 0;
  int t = tok();
  if (is_keyword(t, kKwNorth) || is_keyword(t, kKwSouth)) {
    bits = is_keyword(t, kKwNorth) ? kAdfNorth : kAdfSouth;
    consume();
    t = tok();
    if (is_keyword(t, kKwEast))
      bits |= kAdfEast;
    else if (is_keyword(t, kKwWest))
      bits |= kAdfWest;
    else
      return failure(kAdfOrientationNoEastWest);
    consume();
  } else if (t != kAdfTokEnd) {
    consume();  // neither NORTH nor SOUTH: the bits stay 0 and the word is taken
  }
  // The state changes only once both words are known. A missing EAST or WEST returns earlier and
  // leaves the former orientation in force.
  r.orientation = bits;
  record->orientation = bits;
  return kAdfSuccess;
}

int parse_network(AdfRecord* record) {
  consume();
  record->kind = kAdfSurveyNetwork;
  if (tok() != kAdfTokText) return failure(kAdfNetworkNoName);
  ADFcopy_text(record->network, value().text, kAdfTextSize);
  consume();
  return kAdfSuccess;
}

int parse_units(AdfRecord* record) {
  consume();
  record->kind = kAdfUnits;
  int t = tok();
  const int kind = t == kAdfTokKeyword ? ADFunit_kind_of_keyword(value().keyword) : -1;
  if (kind < 0) return failure(kAdfUnitsNoKind);
  consume();
  if (tok() != kAdfTokText) return failure(kAdfUnitsNoName);
  AdfUnit unit{};
  unit.kind = kind;
  ADFcopy_text(unit.name, value().text, kAdfTextSize);
  consume();
  ADFset_mode(kAdfModeOptionalNumber);
  t = tok();
  ADFset_mode(kAdfModeHeader);
  if (t == kAdfTokNumber) {
    const double n = value().number;
    consume();
    // Written as a negated comparison so that a value that is not a number is refused along with
    // zero and negative ones.
    if (!(n > 0) || !std::isfinite(n)) return failure(kAdfUnitsBadFactor);
    // For angular units the number says how many units make a full turn: 360 gives the size of one
    // degree, 400 that of one gon. For other kinds it is the factor itself.
    unit.factor = ADFunit_kind_is_angular(kind) ? kAdfFullTurn / n : n;
  } else {
    unit.factor = ADFunit_factor(unit.name, kind);
    if (unit.factor == 0.0) return failure(kAdfUnitsUnknown);
  }
  apply_units(unit);
  record->unit = unit;
  return kAdfSuccess;
}

int parse_datum(AdfRecord* record, int kind) {
  AdfReader& r = R();
  consume();
  record->kind = kind;
  if (tok() != kAdfTokText) return failure(kAdfDatumNoName);
  ADFcopy_text(record->datum_name, value().text, kAdfTextSize);
  consume();
  if (tok() != kAdfTokOpenBrace) return failure(kAdfMissingOpen);
  consume();
  // The record points to the reader's own list, so the parameters of one datum are valid only
  // until the next datum record is parsed or another file is opened.
  ADFfree_attributes(&r.datum_parameters);
  record->datum_parameters = &r.datum_parameters;
  for (;;) {
    const int t = tok();
    if (t == kAdfTokCloseBrace) {
      consume();
      return kAdfSuccess;
    }
    if (t != kAdfTokText) return failure(kAdfMissingClose);
    // The braces hold names only; each value is looked up among the attributes read so far. An
    // attribute declared after the datum is not seen, and its parameter stays empty.
    const char* v = find_reader_attribute(value().text);
    const int st = ADFset_attribute(value().text, v ? v : "", &r.datum_parameters);
    consume();
    if (st != kAdfSuccess) return failure(st);
  }
}

// Adds a format field, repeated for the entries a fixed-column group takes.
int add_format_field(AdfFieldList* list, const AdfFieldSpec* spec, const char* user_name, int slot, bool fixed,
                     bool record_fields) {
  AdfReader& r = R();
  AdfField field{};
  ADFcopy_text(field.name, spec ? spec->name : user_name, kAdfTextSize);
  field.bit = spec ? spec->bit : 0;
  int entries = 1;
  // Only record fields of a fixed format take several columns, as header values are read in free
  // format. The dms flags count as they stand now, so the units have to come before the format.
  // With geographic dms, LATITUDE, LONGITUDE and ELEVATION make 3 + 3 + 1 = 7 entries, and the
  // template needs seven markers.
  if (spec && fixed && record_fields) {
    const bool vertex = slot == kAdfSlotLine || slot == kAdfSlotPoints || slot == kAdfSlotShape;
    if (vertex && (spec->keyword == kKwLatitude || spec->keyword == kKwLongitude) && r.geographic_dms) entries = 3;
    if (slot == kAdfSlotAngle && spec->type == kAdfValueAngle && r.angle_dms) entries = 3;
    if (spec->type == kAdfValueBearing) entries = r.angle_dms ? 5 : 3;
  }
  for (int e = 0; e < entries; ++e)
    if (ADFadd_field(&field, list) != kAdfSuccess) return kAdfNoMemory;
  return kAdfSuccess;
}

int parse_format(AdfRecord* record, int slot) {
  AdfReader& r = R();
  consume();
  record->kind = ADFslot_format_kind(slot);
  AdfFormat& format = r.formats[slot];
  // A later format for the same slot replaces the earlier one entirely. After a failure the format
  // is cleared again, so a data block that follows reports kAdfNoFormat and is not read by half a
  // format.
  ADFclear_format(&format);
  record->format = &format;
  auto fail_format = [&](int code) {
    ADFclear_format(&format);
    return failure(code);
  };
  int t = tok();
  if (is_keyword(t, kKwFixed)) {
    format.fixed = 1;
    consume();
  }
  const bool fixed = format.fixed != 0;
  // Header fields, up to "{" (or a record keyword: then they are the record
  // fields and the format has no braces).
  for (;;) {
    t = tok();
    if (t == kAdfTokOpenBrace) {
      consume();
      break;
    }
    // The keyword is looked up among the fields of this slot before it is tested as the start of a
    // record, so a field keyword takes precedence. Quoted texts name user fields.
    const AdfFieldSpec* spec = t == kAdfTokKeyword ? ADFfield_spec_by_keyword(slot, value().keyword) : nullptr;
    if (t == kAdfTokText || spec) {
      if (add_format_field(&format.header_fields, spec, value().text, slot, fixed, false) != kAdfSuccess)
        return fail_format(kAdfNoMemory);
      consume();
      continue;
    }
    if (t == kAdfTokKeyword && starts_record(value().keyword)) {
      // The names read so far are the record fields.
      AdfFieldList names = format.header_fields;
      // The entries now belong to names alone. If the format still referred to them, both lists
      // would free the same array. From here each way out has to free names.
      format.header_fields = AdfFieldList{};
      for (int i = 0; i < names.count; ++i) {
        const AdfFieldSpec* s = ADFfield_spec(slot, names.entries[i].bit);
        if (add_format_field(&format.record_fields, s, names.entries[i].name, slot, fixed, true) != kAdfSuccess) {
          ADFfree_fields(&names);
          return fail_format(kAdfNoMemory);
        }
      }
      ADFfree_fields(&names);
      if (fixed && format.record_fields.count > 0) return fail_format(kAdfMissingClose);  // no template
      // The record keyword has not been consumed. It stays held, and the next parse_header begins
      // with it.
      return kAdfSuccess;
    }
    return fail_format(kAdfNotAField);
  }
  // Record fields, up to "}" or the first template marker.
  for (;;) {
    t = tok();
    if (t == kAdfTokCloseBrace || t == kAdfTokCaret) break;
    if (t == kAdfTokText || t == kAdfTokKeyword) {
      const AdfFieldSpec* spec = t == kAdfTokKeyword ? ADFfield_spec_by_keyword(slot, value().keyword) : nullptr;
      if (t == kAdfTokKeyword && !spec) return fail_format(kAdfNotAField);
      if (add_format_field(&format.record_fields, spec, value().text, slot, fixed, true) != kAdfSuccess)
        return fail_format(kAdfNoMemory);
      consume();
      continue;
    }
    return fail_format(kAdfMissingClose);
  }
  // Template markers: "^" and an optional run of "@" per column entry, their
  // lines counted from the line of the first marker (or of the brace).
  const int base = ADFerror_line() - 1;
  int markers = 0;
  while ((t = tok()) == kAdfTokCaret) {
    const int line = ADFerror_line() - base;
    const int column = ADFerror_column();
    consume();
    // The caret itself is one column, so "^@@@@" is 1 + 4 = 5 wide. The run is capped so that the
    // sum still fits the 32-bit width.
    long long width = 1;
    if (tok() == kAdfTokAtRun) {
      width += static_cast<long long>(std::min<std::size_t>(value().run, 0x7ffffff0));
      consume();
    }
    // Surplus markers are counted but not stored, and the comparison of the counts after the loop
    // then refuses a fixed format.
    if (markers < format.record_fields.count) {
      AdfField& e = format.record_fields.entries[markers];
      e.line = line;
      e.column = column;
      e.width = static_cast<std::int32_t>(width);
    }
    ++markers;
  }
  if (t != kAdfTokCloseBrace) return fail_format(kAdfMissingClose);
  consume();
  // Every column entry needs its marker, and every marker its entry.
  if (fixed && markers != format.record_fields.count) return fail_format(kAdfMissingClose);
  return kAdfSuccess;
}

int parse_data_block(AdfRecord* record, int slot) {
  AdfReader& r = R();
  consume();
  record->kind = ADFslot_data_kind(slot);
  AdfFormat& format = r.formats[slot];
  if (format.header_fields.count == 0 && format.record_fields.count == 0) return failure(kAdfNoFormat);
  r.fixed_block = format.fixed;
  ADFfree_attributes(&r.header_values.user_fields);
  if (format.header_fields.count > 0) {
    // The slot is set only for the reading of the header values and cleared again, so that a
    // failure there does not leave a block open. It doubles as the sign by which read_free_record
    // sees that the input ended.
    r.slot = slot;  // for the value readers; no header defaults while the header is read
    int st = read_free_record(&r.header_values, format.header_fields, slot, true);
    r.slot = kAdfNoSlot;
    ADFset_mode(kAdfModeHeader);
    // A closing brace among the header values means that the block was never opened, so it is
    // reported as a missing opening brace.
    if (st == kAdfEndOfBlock) return failure(kAdfMissingOpen);
    if (st != kAdfSuccess) return st;
  } else {
    r.header_values.mask = 0;
  }
  ADFset_fixed_block(r.fixed_block);
  const int t = tok();
  ADFset_fixed_block(0);
  if (t != kAdfTokOpenBrace) return failure(kAdfMissingOpen);
  consume();
  // The block counts as open only after its opening brace. From here on ADFnext_data returns
  // records, and ADFnext_header skips what is left of them.
  r.slot = slot;
  record->data = &r.header_values;
  return kAdfSuccess;
}

int parse_header(AdfRecord* record) {
  ADFset_mode(kAdfModeHeader);
  const int t = tok();
  if (t == kAdfTokEnd) return kAdfEndOfFile;
  if (t == kAdfTokKeyword) {
    switch (const int k = value().keyword) {
      case kKwVersion: return parse_version(record);
      case kKwAttribute: return parse_attribute(record);
      case kKwOrientation: return parse_orientation(record);
      case kKwSurveyNetwork: return parse_network(record);
      case kKwUnits: return parse_units(record);
      case kKwCoordinateSystem: return parse_datum(record, kAdfCoordinateSystem);
      case kKwEllipsoid: return parse_datum(record, kAdfEllipsoid);
      case kKwHorizontalDatum: return parse_datum(record, kAdfHorizontalDatum);
      case kKwVerticalDatum: return parse_datum(record, kAdfVerticalDatum);
      default:
        for (int slot = 0; slot < kAdfSlotCount; ++slot) {
          if (k == ADFslot_format_keyword(slot)) return parse_format(record, slot);
          if (k == ADFslot_data_keyword(slot)) return parse_data_block(record, slot);
        }
        break;
    }
  }
  // A scanner that could not go on also ends up here with a token no record starts with. Its own
  // status goes first, so that the failure is not reported as an unknown record.
  if (const int scan = ADFscan_failure()) return ADFreport_text(scan, ADFscan_failure_text());
  return ADFreport_token(kAdfUnknownRecord, value().text ? value().text : "", ADFerror_line(), ADFerror_column());
}

bool in_filter(int kind) {
  const AdfReader& r = R();
  if (r.filter_count <= 0) return true;
  for (int i = 0; i < r.filter_count; ++i)
    if (r.filter[i] == kind) return true;
  return false;
}

void forget_file_state() {
  // Clears what one file's contents set up, but not the file, path, filter or progress, which the
  // callers handle. Closing does not come through here, so attributes, units and formats can still
  // be looked at through ADFreader_state after ADFclose_read.
  AdfReader& r = R();
  r.slot = kAdfNoSlot;
  for (AdfFormat& f : r.formats) ADFclear_format(&f);
  ADFfree_attributes(&r.datum_parameters);
  ADFfree_attributes(&r.attributes);
  ADFfree_data_record(&r.header_values);
  ADFclear_data_record(&r.header_values);
  ADFfree_data_record(&r.current);
  ADFclear_data_record(&r.current);
  ADFreset_units(r.units);
  r.orientation = 0;
  r.angle_dms = r.geographic_dms = 0;
  r.lookahead = -1;
  r.fixed_block = 0;
  r.north_south = r.east_west = 0;
  r.latitude_source = r.longitude_source = 0;
  r.separator_seen = 0;
}

}  // namespace

int ADFopen_read(const char* path, int count, const int* kinds) {
  AdfReader& r = R();
  if (r.file) ADFclose_read();
  if (!path) return ADFreport(kAdfCannotRead);
  // Only a regular file is read: a pipe or a device (/dev/zero) could keep
  // the reader waiting or reading for ever.
  std::FILE* file = fail::io_fails(fail::kRead) ? nullptr : quandor::sys::open_regular_file(path);
  if (!file) return ADFreport(kAdfCannotRead);
  // Done only once the new file is open, so a path that cannot be opened leaves the former header
  // state in place. Settings made with ADFset_read_header before this call are lost and have to be
  // made after it.
  forget_file_state();
  std::free(r.path);
  r.path = nullptr;
  std::free(r.filter);
  r.filter = nullptr;
  r.filter_count = 0;
  const std::size_t length = std::strlen(path);
  r.path = static_cast<char*>(fail::malloc(length + 1));
  if (count > 0 && kinds) {
    r.filter = static_cast<int*>(fail::malloc(sizeof(int) * static_cast<std::size_t>(count)));
    if (r.filter) {
      std::memcpy(r.filter, kinds, sizeof(int) * static_cast<std::size_t>(count));
      r.filter_count = count;
    }
  }
  ADFrestart(file);
  // Both allocations and the scanner are checked together, after which everything is undone in one
  // place. The scanner is detached before the file is closed, and r.file was not yet set, so the
  // reader counts as closed.
  if (!r.path || (count > 0 && kinds && !r.filter) || !ADFscanner_ready()) {
    const char* why = ADFscanner_ready() ? "" : ADFscan_failure_text();
    std::free(r.path);
    r.path = nullptr;
    std::free(r.filter);
    r.filter = nullptr;
    r.filter_count = 0;
    ADFrestart(nullptr);
    std::fclose(file);
    return ADFreport_text(kAdfNoMemory, why);
  }
  std::memcpy(r.path, path, length + 1);
  r.file = file;
  r.progress = 0;
  ADFclear_error();
  return kAdfSuccess;
}

int ADFnext_header(AdfRecord* record) {
  if (!record) return ADFreport(kAdfNullRecord);
  AdfReader& r = R();
  if (!r.file) return ADFreport(kAdfCannotRead);
  // The caller may leave a block before its end. The rest is parsed and dropped, and an error in
  // it is returned by this call.
  if (r.slot != kAdfNoSlot) {
    const int st = skip_block();
    if (st != kAdfSuccess) return st;
  }
  for (;;) {
    const int st = parse_header(record);
    if (st != kAdfSuccess) return st;
    // Records outside the filter are still parsed in full, so their units, attributes and formats
    // take effect. A data block that is filtered out has to be skipped as well, or its values
    // would be taken for header records.
    if (in_filter(record->kind)) return kAdfSuccess;
    if (r.slot != kAdfNoSlot) {
      const int skipped = skip_block();
      if (skipped != kAdfSuccess) return skipped;
    }
  }
}

int ADFnext_data(AdfRecord* record) {
  if (!record) return ADFreport(kAdfNullRecord);
  AdfReader& r = R();
  if (r.slot == kAdfNoSlot || !r.file) return kAdfEndOfBlock;
  ADFempty_attributes(&r.current.user_fields);
  const int st = read_record(&r.current);
  if (st == kAdfSuccess) {
    // Every call hands out the same record, so its values have to be used or copied before the
    // next one. After kAdfEndOfBlock the slot is cleared, and further calls return the same status
    // until another block is opened.
    record->data = &r.current;
    return st;
  }
  if (st == kAdfEndOfBlock) close_block();
  return st;
}

int ADFclose_read() {
  AdfReader& r = R();
  if (!r.file) return ADFreport(kAdfCloseFailed);
  // The scanner lets go of the file before it is closed. The file is closed and forgotten even
  // when an injected failure makes the call report kAdfCloseFailed.
  ADFrestart(nullptr);
  const bool injected = fail::io_fails(fail::kRead);
  const int closed = std::fclose(r.file);
  r.file = nullptr;
  r.slot = kAdfNoSlot;
  r.lookahead = -1;
  return closed == 0 && !injected ? kAdfSuccess : ADFreport(kAdfCloseFailed);
}

int ADFset_read_header(const AdfRecord* record) {
  if (!record) return ADFreport(kAdfNullRecord);
  AdfReader& r = R();
  switch (record->kind) {
    case kAdfAttribute: {
      const int st = set_reader_attribute(record->attribute.name, record->attribute.value);
      return st == kAdfSuccess ? st : ADFreport(st);
    }
    case kAdfOrientation: {
      const int st = ADForientation_of(record->orientation, &r.orientation);
      return st == kAdfSuccess ? st : ADFreport(st);
    }
    case kAdfUnits: {
      // Works on a copy, ends its name with a zero and, when the factor is not positive, looks it
      // up by the unit's name. The caller's record stays as it was.
      AdfUnit unit = record->unit;
      unit.name[kAdfTextSize - 1] = 0;
      if (unit.kind < 0 || unit.kind >= kAdfUnitKindCount) return ADFreport(kAdfUnitNotApplied);
      if (!(unit.factor > 0)) unit.factor = ADFunit_factor(unit.name, unit.kind);
      if (!(unit.factor > 0)) return ADFreport(kAdfUnitNotApplied);
      apply_units(unit);
      return kAdfSuccess;
    }
    default: break;
  }
  if (ADFis_format_kind(record->kind) && record->format) {
    AdfFormat& format = r.formats[ADFslot_of_kind(record->kind)];
    // A record filled by ADFnext_header points to the reader's own format. Copying that onto
    // itself would have the list read from the one it is replacing, and nothing needs to change.
    if (&format == record->format) return kAdfSuccess;
    format.fixed = record->format->fixed == 1 ? 1 : 0;
    if (!ADFcopy_fields(&format.header_fields, &record->format->header_fields) ||
        !ADFcopy_fields(&format.record_fields, &record->format->record_fields)) {
      ADFclear_format(&format);
      return ADFreport(kAdfNoMemory);
    }
    return kAdfSuccess;
  }
  return ADFreport(kAdfUnknownHeaderKind);
}

const AdfReader& ADFreader_state() { return R(); }
long long ADFread_progress() { return R().progress; }

void ADFreset_reader() {
  AdfReader& r = R();
  // Closes the file without reporting a status and, unlike ADFclose_read, also drops the header
  // state, the path, the filter and the last error. It can be called with no file open.
  if (r.file) std::fclose(r.file);
  r.file = nullptr;
  forget_file_state();
  std::free(r.path);
  r.path = nullptr;
  std::free(r.filter);
  r.filter = nullptr;
  r.filter_count = 0;
  r.progress = 0;
  ADFscanner_reset();
  ADFclear_error();
}
