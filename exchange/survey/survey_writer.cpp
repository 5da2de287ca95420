// The survey file writer.
#include "exchange/survey/survey_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/sys/fail_inject.h"

namespace fail = quandor::sys::fail;

namespace {

// Output gathers in this buffer of 65536 bytes and reaches the file when it fills or the file is
// closed.
constexpr std::size_t kOutputSize = 1 << 16;
// A line may hold up to this many characters, trailing blank included: at column 75 a text of 6
// still fits and one of 7 starts a new line.
constexpr int kWrapColumn = 81;
// Together with the leading "* " the longest comment line has 79 characters.
constexpr int kCommentLimit = 77;

// The one writer that all functions here share, so only one file can be open for writing at a
// time.
AdfWriter g_writer{};
bool g_initialised = false;
// Decimals for every number written. It belongs to the program rather than to a file: opening and
// closing leave it alone, and only ADFreset_writer restores 6.
int g_precision = 6;

AdfWriter& W() {
  // Set up on first use. The slot must be set by hand, because a zeroed writer would have slot 0,
  // which means an open angle block.
  if (!g_initialised) {
    g_writer.slot = kAdfNoSlot;
    ADFreset_units(g_writer.units);
    g_initialised = true;
  }
  return g_writer;
}

// ---- output ---------------------------------------------------------------------

void flush_output() {
  AdfWriter& w = W();
  if (!w.file || w.output_length == 0) return;
  const std::size_t n = w.output_length;
  // The buffer is emptied before the outcome is known, so bytes that could not be written are
  // dropped and not tried again.
  w.output_length = 0;
  if (w.failed) return;
  const std::size_t allowed = fail::io_allowed(fail::kWrite, n);
  const std::size_t written = allowed ? std::fwrite(w.output, 1, allowed, w.file) : 0;
  // A short write counts as a failure. The flag stays set until the file is closed or the state is
  // reset, and emit ignores all text meanwhile.
  if (written < n) w.failed = 1;
}

void emit(const char* text, std::size_t n) {
  AdfWriter& w = W();
  if (!w.file || w.failed) return;
  // Flushing before the append keeps the text in order: with 65530 bytes held, 10 more would pass
  // 65536, so the held ones go out first.
  if (w.output_length + n > kOutputSize) flush_output();
  // A text larger than the whole buffer goes straight to the file; the flush above has already
  // sent what came before it.
  if (n > kOutputSize) {
    const std::size_t allowed = fail::io_allowed(fail::kWrite, n);
    if ((allowed ? std::fwrite(text, 1, allowed, w.file) : 0) < n) w.failed = 1;
    return;
  }
  std::memcpy(w.output + w.output_length, text, n);
  w.output_length += n;
}

void emit(const std::string& text) { emit(text.data(), text.size()); }

// The status of an operation that wrote: a failed write wins.
int written(int status) {
  // Output is buffered, so success may only mean that the text was accepted. A full disk can show
  // up in a later call or in ADFclose_write, whose result therefore matters.
  if (W().failed) return ADFreport(kAdfCannotWrite);
  return status;
}

void write_line(const std::string& text, bool force, bool end) {
  AdfWriter& w = W();
  // A text is moved to the next line whole and is not split, even if it alone exceeds the limit.
  // With `force` the newline is written even at column 0, which leaves an empty line before a
  // header that follows a finished line.
  if (force || static_cast<long long>(text.size()) + w.column > kWrapColumn) {
    emit("\n", 1);
    w.column = 0;
  }
  emit(text);
  if (end) {
    emit("\n", 1);
    w.column = 0;
  } else {
    // The cap keeps the conversion to int in range for huge texts; any value above the wrap column
    // has the same effect on the next call.
    w.column += static_cast<int>(std::min<std::size_t>(text.size(), 1 << 20));
  }
}

bool needs_quotes(const char* value) {
  // An empty or null value must be written as "", or the values after it on the line would shift
  // by one place.
  if (!value || !*value) return true;
  for (const char* p = value; *p; ++p)
    switch (*p) {
      case '^': case '\n': case '\r': case '"': case '*': case '{': case '}': case '(': case ')': case '@':
      case ',': case '|': case ' ': case '\t': return true;
      default: break;
    }
  // A plain word such as north would be read as a keyword, so it is quoted although it has no
  // special character.
  return ADFis_reserved_word(value);
}

// Writes a name or text value followed by a blank (wrapped). A quoted value
// that ends in a backslash would read its closing quote as an escaped one:
// such a string is ended by the line end instead.
void write_value_text(const char* value) {
  const std::string q = ADFquote(value);
  if (q.size() >= 3 && q.front() == '"' && q[q.size() - 2] == '\\') {
    write_line(q.substr(0, q.size() - 1), false, true);
    return;
  }
  write_line(q + " ", false, false);
}

// A number with the set count of decimals and a blank ("%.Nf " in the C
// locale, whatever the program's numeric locale).
std::string number_text(double value) {
  // Large enough for the longest case: a sign, 309 digits, the point and 998 decimals make 1309
  // characters. The limit in ADFset_precision depends on this size. Two bytes are held back, one
  // of them for the blank.
  char buffer[1400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer - 2, value, std::chars_format::fixed, g_precision);
  char* end = r.ec == std::errc() ? r.ptr : buffer;
  *end++ = ' ';
  return std::string(buffer, end);
}

double factor_of(int unit_kind) {
  // Falls back on 1.0 for fields without a unit and for factors that are not positive, so callers
  // can divide by the result without a test for zero.
  if (unit_kind < 0 || unit_kind >= kAdfUnitKindCount) return 1.0;
  const double f = W().units[unit_kind].factor;
  return f > 0 ? f : 1.0;
}

// fmod keeps the sign of its argument, so 7 gives about 0.7168 and -7 gives about -0.7168. The
// hemisphere logic relies on the sign surviving.
double reduce_angle(double radians) { return std::fmod(radians, kAdfFullTurn); }

// An angle (radians) in its kind's notation: degrees, minutes and seconds,
// or a number in the kind's unit. In dms the sign stands before the degrees
// ("-0" for an angle above minus one degree) and minutes and seconds are
// magnitudes.
std::string angle_text(double radians, int unit_kind) {
  AdfWriter& w = W();
  const bool dms = unit_kind == kAdfUnitAngle ? w.angle_dms : unit_kind == kAdfUnitGeographic ? w.geographic_dms : 0;
  if (!dms) return number_text(radians / factor_of(unit_kind));
  // The sign is taken off first and printed as text, since a number of zero degrees would lose it.
  // An angle of -1810.5 seconds has 0 degrees, 30 minutes and 10.5 seconds and becomes " -0 30
  // 10.500000 ".
  const bool negative = radians < 0;
  const double total = std::fabs(radians) / kAdfDmsFactor;
  const double degrees = std::floor(total / 3600.0);
  double rest = total - degrees * 3600.0;
  // Rounding in the division can push the floor up to the next whole degree and leave a tiny
  // negative rest, which would print as negative minutes.
  if (rest < 0) rest = 0;
  const double minutes = std::floor(rest / 60.0);
  double seconds = rest - minutes * 60.0;
  if (seconds < 0) seconds = 0;
  char head[64];
  std::snprintf(head, sizeof head, " %s%.0f %.0f ", negative ? "-" : "", degrees, minutes);
  return head + number_text(seconds);
}

bool is_quadrant(char c) { return c == 'N' || c == 'E' || c == 'S' || c == 'W'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

const double* coordinate(const AdfDataRecord* record, const AdfDataRecord* header, int slot, int keyword,
                         bool fallback) {
  // Finds the latitude or longitude from which a hemisphere letter is taken. The record's own
  // value wins over the block header's; null means that neither mask has the bit.
  const AdfFieldSpec* spec = ADFfield_spec_by_keyword(slot, keyword);
  if (!spec) return nullptr;
  auto* rec = const_cast<AdfDataRecord*>(record);
  if (record->mask & spec->bit) return ADFnumber_member(rec, spec);
  if (fallback && (header->mask & spec->bit)) return ADFnumber_member(const_cast<AdfDataRecord*>(header), spec);
  return nullptr;
}

// Writes the values of `fields` from `record` (falling back on the header
// values when `fallback`). The first failure ends the record.
int write_values(const AdfDataRecord* record, const AdfFieldList& fields, int slot, bool fallback) {
  AdfWriter& w = W();
  // The letters hold for one record only. Left over from the record before, they would flip the
  // sign of a latitude or longitude that has no letter of its own.
  w.north_south = w.east_west = 0;
  const AdfDataRecord* header = &w.header_values;
  // The slot is tested first because the same bit means STD_DEV_NORTHING in a points record. The
  // arc word goes before all field values.
  if ((slot == kAdfSlotLine || slot == kAdfSlotShape) && (record->mask & kAdfArcPointBit)) {
    const std::uint8_t arc = slot == kAdfSlotLine ? record->line.arc_type : record->shape.arc_type;
    const char* word = arc == kAdfMidArc ? "MIDARC " : arc == kAdfCenterRight ? "CENTER_RIGHT " :
                       arc == kAdfCenterLeft ? "CENTER_LEFT " : nullptr;
    if (!word) return ADFreport(kAdfBadArcType);
    write_line(word, false, false);
  }
  for (int i = 0; i < fields.count; ++i) {
    const AdfField& field = fields.entries[i];
    // Bit 0 marks a user field, found by name among the record's own attributes. The block
    // header's user fields are not consulted, even with `fallback`.
    if (field.bit == 0) {
      const char* text = ADFfind_attribute(field.name, &record->user_fields);
      if (!text) return ADFreport(kAdfUserFieldMissing);
      write_value_text(text);
      continue;
    }
    const AdfFieldSpec* spec = ADFfield_spec(slot, field.bit);
    if (!spec) return ADFreport(kAdfNotFieldOfKind);
    if (spec->type == kAdfValueNorthSouth || spec->type == kAdfValueEastWest) {
      const bool ns = spec->type == kAdfValueNorthSouth;
      const double* v = coordinate(record, header, slot, ns ? kKwLatitude : kKwLongitude, fallback);
      if (!v) return ADFreport(spec->write_code);
      // Zero counts as north or east. The letter is remembered so that a latitude or longitude
      // later in the same record is written as a magnitude; the order of fields in the format
      // therefore matters.
      const char letter = ns ? (*v < 0 ? 'S' : 'N') : (*v < 0 ? 'W' : 'E');
      (ns ? w.north_south : w.east_west) = letter;
      write_line(std::string(1, letter) + " ", false, false);
      continue;
    }
    const AdfDataRecord* source = nullptr;
    if (record->mask & spec->bit)
      source = record;
    else if (fallback && (header->mask & spec->bit))
      source = header;
    // Values already written stay in the output. The callers end the line after a failure, so the
    // next text does not run on from the broken record.
    if (!source) return ADFreport(spec->write_code);
    auto* src = const_cast<AdfDataRecord*>(source);
    switch (spec->type) {
      case kAdfValueNumber: {
        double v = *ADFnumber_member(src, spec);
        // Infinities and NaN have no form in the text format, so they end the record with an
        // error.
        if (!std::isfinite(v)) return ADFreport(kAdfMalformed);
        if (spec->unit_kind >= 0) v /= factor_of(spec->unit_kind);
        write_line(number_text(v), false, false);
        break;
      }
      case kAdfValueText: write_value_text(ADFtext_member(src, spec)); break;
      case kAdfValueAngle: {
        double v = *ADFnumber_member(src, spec);
        if (!std::isfinite(v)) return ADFreport(kAdfMalformed);
        v = reduce_angle(v);
        // After a letter S the value is negated: -0.5 rad goes out as S and a positive 0.5 rad in
        // the unit of the kind. Without a letter the file's orientation decides, and in a
        // south-oriented file positive numbers mean south.
        if (spec->keyword == kKwLatitude) {
          if (w.north_south)
            v = w.north_south == 'S' ? -v : v;
          else if (w.orientation & kAdfSouth)
            v = -v;
        } else if (spec->keyword == kKwLongitude) {
          if (w.east_west)
            v = w.east_west == 'W' ? -v : v;
          else if (w.orientation & kAdfWest)
            v = -v;
        }
        write_line(angle_text(v, spec->unit_kind), false, false);
        break;
      }
      case kAdfValueBearing: {
        const AdfBearing& b = *ADFbearing_member(src, spec);
        // Letters are accepted in either case and written as capitals. Each must be one of N, E, S
        // and W, but the pair is not checked for sense.
        const char first = upper(b.first), second = upper(b.second);
        if (!is_quadrant(first) || !is_quadrant(second) || !std::isfinite(b.angle))
          return ADFreport(spec->write_code);
        std::string angle = angle_text(reduce_angle(b.angle), kAdfUnitAngle);
        if (angle.size() >= 2 && angle.compare(angle.size() - 2, 2, "  ") == 0) angle.pop_back();
        // In degrees the result is " N 45.000000 E  ". In dms the angle text brings its own
        // leading blank, so none is added: " N 45 0 0.000000 E  ".
        std::string text = " ";
        text += first;
        if (angle.empty() || angle.front() != ' ') text += ' ';
        text += angle;
        text += second;
        text += "  ";
        write_line(text, false, false);
        break;
      }
      default: return ADFreport(kAdfNotFieldOfKind);
    }
  }
  return kAdfSuccess;
}

void close_open_block() {
  AdfWriter& w = W();
  if (w.slot == kAdfNoSlot) return;
  // Data records end their line, so the brace normally stands on a line of its own. Any header
  // record and ADFclose_write come through here, which lets a caller leave out ADFend_data.
  write_line("}", false, true);
  w.slot = kAdfNoSlot;
}

std::string version_text(float version) {
  char buffer[64];
  // The float 2.6 is slightly less than 2.6 as a double; six decimals round it to 2.600000, and
  // dropping the zeros leaves 2.6.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(version), std::chars_format::fixed, 6);
  std::string s(buffer, r.ec == std::errc() ? r.ptr : buffer);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();  // a whole number is written without its point
  }
  return s;
}

int apply_orientation(std::uint16_t bits) { return ADForientation_of(bits, &W().orientation); }

// The unit's factor: its own when positive, else the table's (0: none).
double unit_factor(const AdfUnit& unit) {
  return unit.factor > 0 ? unit.factor : ADFunit_factor(unit.name, unit.kind);
}

void store_units(const AdfUnit& unit, double factor) {
  AdfWriter& w = W();
  // The copy gets a forced terminator and the resolved factor, so a unit given by name alone is
  // stored with its table value and factor_of can use it directly.
  AdfUnit stored = unit;
  stored.name[kAdfTextSize - 1] = 0;
  stored.factor = factor;
  ADFstore_unit(&stored, w.units);
  // Equality is enough here, since the "dms" row holds this very constant. Angles and geographic
  // coordinates have separate flags.
  if (factor == kAdfDmsFactor) {
    if (unit.kind == kAdfUnitAngle) w.angle_dms = 1;
    if (unit.kind == kAdfUnitGeographic) w.geographic_dms = 1;
  }
}

// The fields a format record writes and keeps: a fixed-column group (a run
// of entries with the same bit) counts once, since records are written in
// free format.
int copy_format(AdfFormat* slot_format, const AdfFormat& format, int slot) {
  // The target is cleared before the source is read, so the two must not be the same object. After
  // any failure the target is left empty, and a later data block of that kind is refused with
  // kAdfNoFormat.
  ADFclear_format(slot_format);
  slot_format->fixed = format.fixed == 1 ? 1 : 0;
  for (const AdfFieldList* list : {&format.header_fields, &format.record_fields}) {
    AdfFieldList* target = list == &format.header_fields ? &slot_format->header_fields : &slot_format->record_fields;
    for (int i = 0; i < list->count; ++i) {
      const AdfField& f = list->entries[i];
      if (f.bit != 0 && !ADFfield_spec(slot, f.bit)) {
        ADFclear_format(slot_format);
        return kAdfNotFieldOfKind;
      }
      // Only neighbours are merged: bits 1, 1, 2 become 1, 2. User fields share bit 0 and are told
      // apart by name, so they are exempt.
      if (format.fixed == 1 && f.bit != 0 && i > 0 && list->entries[i - 1].bit == f.bit) continue;
      if (ADFadd_field(&f, target) != kAdfSuccess) {
        ADFclear_format(slot_format);
        return kAdfNoMemory;
      }
    }
  }
  return kAdfSuccess;
}

void write_field_names(const AdfFieldList& list, int slot) {
  for (int i = 0; i < list.count; ++i) {
    const AdfField& f = list.entries[i];
    // User field names pass through the quoting, so one that looks like a keyword is not taken for
    // a built-in field.
    if (f.bit != 0)
      write_line(std::string(ADFfield_name(f.bit, slot)) + " ", false, false);
    else
      write_value_text(f.name);
  }
}

int write_units(const AdfRecord* record) {
  const AdfUnit& unit = record->unit;
  if (unit.kind < 0 || unit.kind >= kAdfUnitKindCount) return ADFreport(kAdfUnknownHeaderKind);
  const double table = ADFunit_factor(unit.name, unit.kind);
  const double factor = unit_factor(unit);
  // Written as a negated test so that NaN is refused as well. Nothing has been stored or written
  // at this point.
  if (!(factor > 0) || !std::isfinite(factor)) return ADFreport(kAdfWriterUnknownUnit);
  store_units(unit, factor);
  std::string text = "UNITS ";
  std::string kind = ADFkeyword_text(ADFunit_kind_keyword(unit.kind));
  for (char& c : kind) c = upper(c);
  text += kind + " " + ADFquote(unit.name);
  // The factor follows a name the table lacks, and a known name whose factor
  // differs from the table's.
  if (table == 0.0 || table != factor) {
    char number[64];
    // Angular units are written as the number of units in a full turn, others as the factor
    // itself: a unit "deg" with the factor of a degree gives 360, a length unit of 0.3048 gives
    // 0.3048.
    const double n = ADFunit_kind_is_angular(unit.kind) ? kAdfFullTurn / factor : factor;
    const auto r = std::to_chars(number, number + sizeof number, n, std::chars_format::general, 15);
    text += " " + std::string(number, r.ec == std::errc() ? r.ptr : number);
  }
  write_line(text, true, true);
  return kAdfSuccess;
}

int write_datum(const AdfRecord* record) {
  static const char* kWords[] = {"ELLIPSOID ", "HORIZONTAL_DATUM ", "VERTICAL_DATUM ", "COORDINATE_SYSTEM "};
  // The kind indexes the words, so this must be called only for kinds 3 to 6, as ADFwrite_header
  // does.
  write_line(std::string(kWords[record->kind - kAdfEllipsoid]) + ADFquote(record->datum_name), true, false);
  const AdfAttributeList* params = record->datum_parameters;
  if (!params || params->count == 0) {
    write_line(" { }", false, true);  // the reader requires the braces
    return kAdfSuccess;
  }
  write_line(" {", false, true);
  for (int i = 0; i < params->count; ++i) write_value_text(params->entries[i].name);
  write_line("}", true, true);
  return kAdfSuccess;
}

int write_format(const AdfRecord* record) {
  AdfWriter& w = W();
  if (!record->format) return ADFreport(kAdfNullRecord);
  const int slot = ADFslot_of_kind(record->kind);
  // The format is checked and stored before any text goes out, and the names are written from the
  // stored copy. A refused format thus leaves no trace in the file, and later records follow
  // exactly the layout that was written.
  AdfFormat& format = w.formats[slot];
  const int st = copy_format(&format, *record->format, slot);
  if (st != kAdfSuccess) return ADFreport(st);
  std::string keyword = ADFkeyword_text(ADFslot_format_keyword(slot));
  for (char& c : keyword) c = upper(c);
  write_line(keyword + " ", true, false);
  write_field_names(format.header_fields, slot);
  write_line("{", false, true);
  write_field_names(format.record_fields, slot);
  write_line("}", true, true);
  return kAdfSuccess;
}

int write_block_header(const AdfRecord* record) {
  AdfWriter& w = W();
  const int slot = ADFslot_of_kind(record->kind);
  const AdfFormat& format = w.formats[slot];
  // A data block needs a format for its kind first, given through ADFwrite_header or
  // ADFset_header.
  if (format.header_fields.count == 0 && format.record_fields.count == 0) return ADFreport(kAdfNoFormat);
  ADFfree_data_record(&w.header_values);
  if (record->data) {
    w.header_values = *record->data;
    // The plain assignment also copied the caller's attribute list. It is replaced by an empty one
    // and then filled with a copy, so that the writer does not free what the caller owns.
    w.header_values.user_fields = AdfAttributeList{};
    if (!ADFcopy_attributes(&w.header_values.user_fields, &record->data->user_fields))
      return ADFreport(kAdfNoMemory);
  } else {
    ADFclear_data_record(&w.header_values);
  }
  // Presence is taken from the format and not from the caller's mask, so each header field counts
  // as given. The same mask later decides which values data records may inherit.
  w.header_values.mask = format.header_fields.mask;
  std::string keyword = ADFkeyword_text(ADFslot_data_keyword(slot));
  for (char& c : keyword) c = upper(c);
  write_line(keyword + " ", true, false);
  const int st = write_values(&w.header_values, format.header_fields, slot, false);
  // The line is ended, but no block is opened: the slot is still kAdfNoSlot, and ADFwrite_data
  // will answer kAdfEndOfBlock.
  if (st != kAdfSuccess) {
    write_line("", false, true);
    return st;
  }
  write_line("{", false, true);
  w.slot = slot;
  return kAdfSuccess;
}

// What a file's writing kept: the open block, the column, the formats,
// lists, units, orientation and notation flags, and the output not yet
// written.
void forget_file_state() {
  // The file handle, the path, the output buffer itself and the number precision are kept; the
  // callers deal with those.
  AdfWriter& w = W();
  w.output_length = 0;
  w.failed = 0;
  w.slot = kAdfNoSlot;
  w.column = 0;
  for (AdfFormat& f : w.formats) ADFclear_format(&f);
  ADFfree_attributes(&w.datum_parameters);
  ADFfree_attributes(&w.attributes);
  ADFfree_data_record(&w.header_values);
  ADFclear_data_record(&w.header_values);
  ADFreset_units(w.units);
  w.orientation = 0;
  w.angle_dms = w.geographic_dms = 0;
  w.north_south = w.east_west = 0;
}

}  // namespace

// ---- public -----------------------------------------------------------------------

int ADFopen_write(const char* path, int mode) {
  AdfWriter& w = W();
  // A file still open is finished first, and its result is not passed on. Callers who need it must
  // call ADFclose_write themselves.
  if (w.file) ADFclose_write();
  if (!path) return ADFreport(kAdfCannotWrite);
  std::FILE* file = fail::io_fails(fail::kWrite) ? nullptr : std::fopen(path, mode == 1 ? "w" : "a");
  if (!file) return ADFreport(kAdfCannotWrite);
  const std::size_t length = std::strlen(path);
  char* copy = static_cast<char*>(fail::malloc(length + 1));
  char* output = w.output ? w.output : static_cast<char*>(fail::malloc(kOutputSize));
  if (!copy || !output) {
    std::free(copy);
    // The buffer is kept from file to file, so it is freed here only if this call allocated it.
    if (output != w.output) std::free(output);
    std::fclose(file);
    return ADFreport(kAdfNoMemory);
  }
  std::memcpy(copy, path, length + 1);
  std::free(w.path);
  w.path = copy;
  w.output = output;
  w.output_length = 0;
  w.file = file;
  // Units, formats and orientation set before the open are forgotten here, so ADFset_header has to
  // be called after it.
  forget_file_state();
  return kAdfSuccess;
}

int ADFclose_write() {
  AdfWriter& w = W();
  if (!w.file) return ADFreport(kAdfCloseFailed);
  // The order matters: the closing brace goes into the buffer, which must then be flushed before
  // the file is closed.
  close_open_block();
  for (AdfFormat& f : w.formats) ADFclear_format(&f);
  ADFfree_attributes(&w.datum_parameters);
  ADFfree_attributes(&w.attributes);
  ADFfree_data_record(&w.header_values);
  flush_output();
  bool ok = !w.failed;
  if (fail::io_fails(fail::kWrite) || std::fflush(w.file) != 0) ok = false;
  if (std::fclose(w.file) != 0) ok = false;
  // The file counts as closed whatever the outcome, so a failed close cannot be repeated.
  w.file = nullptr;
  w.failed = 0;
  w.slot = kAdfNoSlot;
  w.column = 0;
  return ok ? kAdfSuccess : ADFreport(kAdfCannotWrite);
}

int ADFcomment(const char* text) {
  AdfWriter& w = W();
  if (!w.file) return ADFreport(kAdfCannotWrite);
  std::string line = text ? text : "";
  if (static_cast<int>(line.size()) > kCommentLimit) {
    ClearErrorText(nullptr, kAdfCommentTooLong, "%d", kCommentLimit + 1);
    return kAdfCommentTooLong;
  }
  // A line break inside the comment would leave the rest of it standing as a line without its "*".
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  // Written past write_line, so the comment is not wrapped and the column does not change. The
  // output should be at the start of a line.
  emit("* ", 2);
  emit(line);
  emit("\n", 1);
  return written(kAdfSuccess);
}

int ADFcomment_time() {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return -1;
  std::tm local{};
  if (!localtime_r(&now, &local)) return -1;
  // Sized so that a text that fits also passes the limit in ADFcomment; strftime returns 0 if it
  // does not fit.
  char text[kCommentLimit + 1];
  if (std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Z %Y", &local) == 0) return -1;
  return ADFcomment(text);
}

int ADFwrite_version() {
  AdfRecord record{};
  record.kind = kAdfVersion;
  record.version = 2.6f;
  return ADFwrite_header(&record);
}

int ADFwrite_header(const AdfRecord* record) {
  if (!record) return ADFreport(kAdfNullRecord);
  AdfWriter& w = W();
  if (!w.file) return ADFreport(kAdfCannotWrite);
  // A header record cannot stand inside a data block, so an open one is ended first, even if the
  // record is then refused.
  close_open_block();
  int st = kAdfSuccess;
  switch (record->kind) {
    case kAdfAttribute: {
      write_line("ATTRIBUTE ", false, false);
      write_value_text(record->attribute.name);
      // The value ends its line, so it cannot go through write_value_text, which leaves the line
      // open; the rule for a final backslash is therefore repeated here.
      const std::string q = ADFquote(record->attribute.value);
      if (q.size() >= 3 && q.front() == '"' && q[q.size() - 2] == '\\')
        write_line(q.substr(0, q.size() - 1), false, true);
      else
        write_line(q, false, true);
      st = ADFset_attribute(record->attribute.name, record->attribute.value, &w.attributes);
      break;
    }
    case kAdfSurveyNetwork: write_line("SURVEY_NETWORK " + ADFquote(record->network), true, true); break;
    case kAdfVersion: write_line("VERSION " + version_text(record->version), true, true); break;
    case kAdfOrientation: {
      const std::uint16_t b = record->orientation;
      // If both bits of a pair are set, north and east win. Both pairs must be given, or nothing
      // is written and the orientation stays as it was.
      const char* ns = b & kAdfNorth ? "NORTH " : b & kAdfSouth ? "SOUTH " : nullptr;
      const char* ew = b & kAdfEast ? "EAST" : b & kAdfWest ? "WEST" : nullptr;
      if (!ns || !ew) return ADFreport(kAdfOrientationIncomplete);
      apply_orientation(b);
      write_line(std::string("ORIENTATION ") + ns + ew, true, true);
      break;
    }
    case kAdfUnits: st = write_units(record); break;
    case kAdfEllipsoid:
    case kAdfHorizontalDatum:
    case kAdfVerticalDatum:
    case kAdfCoordinateSystem: st = write_datum(record); break;
    default:
      if (ADFis_format_kind(record->kind)) {
        st = write_format(record);
      } else if (ADFis_data_kind(record->kind)) {
        st = write_block_header(record);
      } else {
        return ADFreport(kAdfUnknownHeaderKind);
      }
      break;
  }
  return written(st);
}

int ADFwrite_data(const AdfRecord* record) {
  if (!record || !record->data) return ADFreport(kAdfNullRecord);
  AdfWriter& w = W();
  if (w.slot == kAdfNoSlot || !w.file) return ADFreport(kAdfEndOfBlock);
  const int st = write_values(record->data, w.formats[w.slot].record_fields, w.slot, true);
  // Ends the line after a failure too, so a record cut short cannot merge with the next one.
  write_line("", false, true);
  return written(st);
}

int ADFend_data() {
  AdfWriter& w = W();
  if (w.slot == kAdfNoSlot || !w.file) return ADFreport(kAdfNoBlockToEnd);
  write_line("}", false, false);
  // The first newline ends the brace's line and the other two leave empty lines after the block.
  // emit does not track the column, hence the reset by hand.
  emit("\n\n\n", 3);
  w.column = 0;
  w.slot = kAdfNoSlot;
  return written(kAdfSuccess);
}

int ADFset_header(const AdfRecord* record) {
  if (!record) return ADFreport(kAdfNullRecord);
  // Changes the writer's state without writing any text, for example when appending to a file that
  // already holds these headers.
  AdfWriter& w = W();
  switch (record->kind) {
    case kAdfAttribute: {
      const int st = ADFset_attribute(record->attribute.name, record->attribute.value, &w.attributes);
      return st;
    }
    case kAdfOrientation: {
      const int st = apply_orientation(record->orientation);
      return st == kAdfSuccess ? st : ADFreport(st);
    }
    case kAdfUnits: {
      const AdfUnit& unit = record->unit;
      if (unit.kind < 0 || unit.kind >= kAdfUnitKindCount) return ADFreport(kAdfUnitNotApplied);
      const double factor = unit_factor(unit);
      if (!(factor > 0)) return ADFreport(kAdfUnitNotApplied);
      store_units(unit, factor);
      return kAdfSuccess;
    }
    default: break;
  }
  if (ADFis_format_kind(record->kind) && record->format) {
    const int slot = ADFslot_of_kind(record->kind);
    // A caller may pass the writer's own format, obtained through ADFwriter_state. Copying it onto
    // itself would clear it before it is read.
    if (record->format == &w.formats[slot]) return kAdfSuccess;
    const int st = copy_format(&w.formats[slot], *record->format, slot);
    return st == kAdfSuccess ? st : ADFreport(st);
  }
  return ADFreport(kAdfUnknownHeaderKind);
}

int ADFset_precision(int digits) {
  if (digits > 998 || digits < 0) return ADFreport(kAdfBadPrecision);
  g_precision = digits;
  return kAdfSuccess;
}

int ADFget_precision() { return g_precision; }

void ADFwrite_line(const char* text, int force, int end) { write_line(text ? text : "", force != 0, end != 0); }

std::string ADFquote(const char* value) {
  if (!needs_quotes(value)) return value;
  std::string q = "\"";
  for (const char* p = value ? value : ""; *p; ++p) {
    // Only the quote is escaped; a backslash is copied as it is. The value 5" pipe becomes "5\"
    // pipe".
    if (*p == '"') q += '\\';
    // Line breaks turn into blanks, because a quoted string must stay on one line.
    q += (*p == '\n' || *p == '\r') ? ' ' : *p;
  }
  q += '"';
  return q;
}

// Gives the live state and not a snapshot, so what the caller sees changes with later calls.
const AdfWriter& ADFwriter_state() { return W(); }

void ADFreset_writer() {
  AdfWriter& w = W();
  // Text still in the buffer is dropped here and an open block gets no brace; ADFclose_write is
  // the call that completes a file.
  if (w.file) std::fclose(w.file);
  w.file = nullptr;
  std::free(w.path);
  w.path = nullptr;
  std::free(w.output);
  w.output = nullptr;
  forget_file_state();
  g_precision = 6;
}
