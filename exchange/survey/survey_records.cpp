// Records, lists, lookups and the error-text hook of the survey-file library.
#include "exchange/survey/survey_records.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sys/fail_inject.h"

namespace fail = quandor::sys::fail;

namespace {

// Entries a list gets room for on its first append; later growth starts from here, giving 20, 30,
// 45, 67, 100 and so on.
constexpr int kFirstCapacity = 20;

// The capacity after `capacity` when an append finds the list full.
int grown(int capacity) {
  // A zero or negative capacity means that nothing is allocated yet.
  if (capacity <= 0) return kFirstCapacity;
  // Summed as long long, so that a large capacity cannot overflow int before the limit on the next
  // line is tested. That limit makes the result -1, which reserve_one treats like running out of
  // memory.
  const long long next = static_cast<long long>(capacity) + capacity / 2;
  return next > 0x3fffffff ? -1 : static_cast<int>(next);
}

// Makes room for one more entry; false when memory runs out.
template <typename Entry>
bool reserve_one(Entry*& entries, std::int32_t& capacity, std::int32_t count) {
  // A null entries pointer counts as capacity 0 whatever the capacity member says, so a list with
  // no block gets one here.
  if (entries && count < capacity) return true;
  const int next = grown(entries ? capacity : 0);
  if (next < 0) return false;
  // The result goes into its own pointer because a failed realloc leaves the old block allocated.
  // The list then still owns that block, and the append functions free it before they report the
  // failure. A successful call may move the block, so pointers to entries don't survive an append
  // that grows the list.
  void* block = fail::realloc(entries, static_cast<std::size_t>(next) * sizeof(Entry));
  if (!block) return false;
  entries = static_cast<Entry*>(block);
  capacity = next;
  return true;
}

// Folds only the ASCII letters, independent of the locale; other bytes compare as they are.
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The last failure's text and status, shared by the whole library. Each report replaces both, so a
// caller has to read them before the next failing call.
char g_error_text[kAdfErrorTextSize];
int g_error_code = 0;

}  // namespace

void ADFcopy_text(char* destination, const char* source, int size) {
  if (!destination || size <= 0) return;
  if (!source) {
    destination[0] = 0;
    return;
  }
  // Stops at the terminator or after size - 1 characters, so i is at most size - 1 and the
  // terminator fits. With size 81, a text of 100 characters keeps its first 80.
  int i = 0;
  for (; i < size - 1 && source[i]; ++i) destination[i] = source[i];
  destination[i] = 0;
}

// ---- field lists ----------------------------------------------------------------

int ADFadd_field(const AdfField* field, AdfFieldList* list) {
  if (!field || !list) return ADFreport(kAdfNullRecord);
  // Running out of memory discards the entries already in the list too, so a caller never goes on
  // with a partly built format.
  if (!reserve_one(list->entries, list->capacity, list->count)) {
    ADFfree_fields(list);
    return ADFreport(kAdfNoMemory);
  }
  AdfField& e = list->entries[list->count++];
  // Memory from realloc is not initialised; clearing the entry also zeroes the bytes behind the
  // name's terminator.
  std::memset(&e, 0, sizeof e);
  ADFcopy_text(e.name, field->name, kAdfTextSize);
  e.bit = field->bit;
  e.line = field->line;
  e.column = field->column;
  e.width = field->width;
  // A user field has bit 0 and so leaves the mask unchanged; the mask alone doesn't tell whether a
  // list holds user fields.
  list->mask |= field->bit;
  return kAdfSuccess;
}

void ADFfree_fields(AdfFieldList* list) {
  if (!list) return;
  std::free(list->entries);
  list->entries = nullptr;
  list->capacity = list->count = 0;
  list->mask = 0;
}

// The two lists must be different: the destination is freed before the source is read, so copying
// a list onto itself would leave it empty. A null source counts as an empty list and succeeds. On
// failure ADFadd_field has already emptied the destination and reported the status.
int ADFcopy_fields(AdfFieldList* destination, const AdfFieldList* source) {
  if (!destination) return 0;
  if (destination->entries) ADFfree_fields(destination);
  destination->count = 0;
  destination->mask = 0;
  if (!source) return 1;
  for (int i = 0; i < source->count; ++i)
    if (ADFadd_field(&source->entries[i], destination) != kAdfSuccess) return 0;
  return 1;
}

// The pointer leads into the list's own block, so it is good only until the list is freed or
// grows. When names repeat, the earliest entry is found.
AdfField* ADFfind_field(const char* name, AdfFieldList* list) {
  if (!name || !list) return nullptr;
  for (int i = 0; i < list->count; ++i)
    if (ADFnames_equal(list->entries[i].name, name)) return &list->entries[i];
  return nullptr;
}

void ADFclear_format(AdfFormat* format) {
  if (!format) return;
  format->fixed = 0;
  ADFfree_fields(&format->header_fields);
  ADFfree_fields(&format->record_fields);
}

// ---- attribute lists ------------------------------------------------------------

int ADFset_attribute(const char* pair, AdfAttributeList* list) {
  if (!pair) return ADFreport(kAdfNullRecord);
  // The pair's two halves may lack terminators: copy them bounded first.
  char name[kAdfTextSize], value[kAdfTextSize];
  // Both copies take the full 81 bytes whatever the length of the texts, so `pair` must point at
  // 162 readable bytes, as an AdfAttribute provides.
  std::memcpy(name, pair, kAdfTextSize);
  std::memcpy(value, pair + kAdfTextSize, kAdfTextSize);
  // An unterminated half loses its 81st character here, the same limit that ADFcopy_text applies.
  name[kAdfTextSize - 1] = value[kAdfTextSize - 1] = 0;
  return ADFset_attribute(name, value, list);
}

int ADFset_attribute(const char* name, const char* value, AdfAttributeList* list) {
  if (!name || !list) return ADFreport(kAdfNullRecord);
  for (int i = 0; i < list->count; ++i)
    if (ADFnames_equal(list->entries[i].name, name)) {
      // Replacing a value needs no memory, so this path can't fail. A null value becomes an empty
      // text, and later entries with the same name keep theirs.
      ADFcopy_text(list->entries[i].value, value, kAdfTextSize);
      return kAdfSuccess;
    }
  return ADFappend_attribute(name, value, list);
}

int ADFappend_attribute(const char* name, const char* value, AdfAttributeList* list) {
  if (!name || !list) return ADFreport(kAdfNullRecord);
  if (!reserve_one(list->entries, list->capacity, list->count)) {
    ADFfree_attributes(list);
    return ADFreport(kAdfNoMemory);
  }
  // The entry isn't cleared first: both copies write a terminator, but the bytes behind it are
  // undefined, so entries must be compared as strings and not as blocks of memory.
  AdfAttribute& e = list->entries[list->count++];
  ADFcopy_text(e.name, name, kAdfTextSize);
  ADFcopy_text(e.value, value, kAdfTextSize);
  return kAdfSuccess;
}

const char* ADFfind_attribute(const char* name, const AdfAttributeList* list) {
  if (!name || !list || list->count <= 0) return nullptr;
  for (int i = 0; i < list->count; ++i)
    if (ADFnames_equal(list->entries[i].name, name)) return list->entries[i].value;
  return nullptr;
}

void ADFfree_attributes(AdfAttributeList* list) {
  if (!list) return;
  std::free(list->entries);
  list->entries = nullptr;
  list->capacity = list->count = 0;
}

// Appends instead of setting, so that repeated names survive the copy as separate entries. As with
// ADFcopy_fields, the source must be another list, because the destination is freed first.
int ADFcopy_attributes(AdfAttributeList* destination, const AdfAttributeList* source) {
  if (!destination) return 0;
  ADFfree_attributes(destination);
  if (!source) return 1;
  for (int i = 0; i < source->count; ++i)
    if (ADFappend_attribute(source->entries[i].name, source->entries[i].value, destination) != kAdfSuccess)
      return 0;
  return 1;
}

// ---- units and fields -----------------------------------------------------------

double ADFunit_factor(const char* name, int unit_kind) {
  const AdfUnitRow* row = ADFunit_table(unit_kind);
  if (!row || !name) return 0.0;
  // A row with factor 0 ends the table, which is why a result of 0 can stand for "not found"
  // without being mistaken for a real factor.
  for (; row->factor != 0.0; ++row)
    if (ADFnames_equal(row->name, name)) return row->factor;
  return 0.0;
}

void ADFstore_unit(const AdfUnit* unit, AdfUnitTable table) {
  // The kind is used as an index below, so it is checked against the table's size first. The
  // factor is stored as given, even when zero or negative; no unit table is consulted here.
  if (!unit || !table || unit->kind < 0 || unit->kind >= kAdfUnitKindCount) return;
  ADFcopy_text(table[unit->kind].name, unit->name, kAdfTextSize);
  table[unit->kind].factor = unit->factor;
}

void ADFreset_units(AdfUnitTable table) {
  if (!table) return;
  for (int k = 0; k < kAdfUnitKindCount; ++k) {
    table[k].name[0] = 0;
    table[k].factor = 1.0;
  }
}

std::uint32_t ADFfield_bit(int keyword, int slot) {
  const AdfFieldSpec* spec = ADFfield_spec_by_keyword(slot, keyword);
  return spec ? spec->bit : 0;
}

const char* ADFfield_name(std::uint32_t bit, int slot) {
  const AdfFieldSpec* spec = ADFfield_spec(slot, bit);
  return spec ? spec->name : "";
}

namespace {
long long g_name_comparisons = 0;
}  // namespace

long long ADFname_comparisons() { return g_name_comparisons; }

int ADFnames_equal(const char* a, const char* b) {
  // Counted before the null check, so calls with a null name are included.
  ++g_name_comparisons;
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return 0;
  // The loop ends when either string ends, and the names are equal only if both did: "East"
  // against "EASTING" stops at the terminator and 'I' and gives 0.
  return *a == *b ? 1 : 0;
}

int ADFnames_equal_case(const char* a, const char* b) {
  if (!a || !b) return 0;
  return std::strcmp(a, b) == 0 ? 1 : 0;
}

// North wins over south and east over west when both bits are set, so 15 gives 5 (north and east).
// Without a full pair an east or west bit is dropped: 4 gives 0, and 2 stays 2, both with the
// incomplete status.
int ADForientation_of(std::uint16_t bits, std::uint16_t* orientation) {
  const std::uint16_t ns = bits & kAdfNorth ? kAdfNorth : bits & kAdfSouth ? kAdfSouth : 0;
  const std::uint16_t ew = bits & kAdfEast ? kAdfEast : bits & kAdfWest ? kAdfWest : 0;
  if (orientation) *orientation = (ns && ew) ? static_cast<std::uint16_t>(ns | ew) : ns;
  return ns && ew ? kAdfSuccess : kAdfOrientationIncomplete;
}

// ---- data records ---------------------------------------------------------------

double* ADFnumber_member(AdfDataRecord* record, const AdfFieldSpec* spec) {
  // Numbers and angles are both stored as double. The type test keeps the cast below from being
  // applied to a text or bearing member; the offset counts bytes from the start of the whole
  // AdfDataRecord.
  if (!record || !spec || (spec->type != kAdfValueNumber && spec->type != kAdfValueAngle)) return nullptr;
  return reinterpret_cast<double*>(reinterpret_cast<char*>(record) + spec->offset);
}

char* ADFtext_member(AdfDataRecord* record, const AdfFieldSpec* spec) {
  if (!record || !spec || spec->type != kAdfValueText) return nullptr;
  return reinterpret_cast<char*>(record) + spec->offset;
}

AdfBearing* ADFbearing_member(AdfDataRecord* record, const AdfFieldSpec* spec) {
  if (!record || !spec || spec->type != kAdfValueBearing) return nullptr;
  return reinterpret_cast<AdfBearing*>(reinterpret_cast<char*>(record) + spec->offset);
}

// The arc type is reached by slot and not through a field spec, since only line and shape records
// have one.
std::uint8_t* ADFarc_member(AdfDataRecord* record, int slot) {
  if (!record) return nullptr;
  if (slot == kAdfSlotLine) return &record->line.arc_type;
  if (slot == kAdfSlotShape) return &record->shape.arc_type;
  return nullptr;
}

void ADFclear_data_record(AdfDataRecord* record) {
  // This also zeroes the user_fields pointer without freeing its block. A record that owns user
  // fields must go through ADFfree_data_record first, or its list must be kept aside.
  if (record) std::memset(record, 0, sizeof *record);
}

void ADFfree_data_record(AdfDataRecord* record) {
  // Only the user fields own memory; the mask and the other values stay as they were.
  if (record) ADFfree_attributes(&record->user_fields);
}

// ---- error reporting ------------------------------------------------------------

const char* ADFstatus_text(int code) {
  switch (code) {
    case kAdfSuccess: return "success";
    case kAdfSeparator: return "a separator stands where a value is due";
    case kAdfEndOfFile: return "end of the file";
    case kAdfEndOfBlock: return "end of the data block";
    case kAdfBadPrecision: return "number precision above 998";
    case kAdfCannotRead: return "the file cannot be opened or read";
    case kAdfUnknownRecord: return "unknown record";
    case kAdfMissingClose: return "a closing brace is missing, or the template does not fit the format";
    case kAdfMissingOpen: return "an opening brace is missing";
    case kAdfNoFormat: return "data block of a kind that has no format";
    case kAdfNotAField: return "the keyword is not a field of this kind";
    case kAdfDatumNoName: return "datum record without a name";
    case kAdfUnitsNoName: return "units record without a unit name";
    case kAdfUnitsBadFactor: return "units factor not positive";
    case kAdfUnitsUnknown: return "unit name not in the table and no factor given";
    case kAdfUnitsNoKind: return "units record without a valid unit kind";
    case kAdfNetworkNoName: return "survey network record without a name";
    case kAdfOrientationNoEastWest: return "orientation without EAST or WEST";
    case kAdfAttributeNoName: return "attribute record without a name";
    case kAdfVersionNoNumber: return "version record without a number";
    case kAdfCloseFailed: return "closing the file failed, or no file is open";
    case kAdfColumnOutside: return "a user field's column lies outside its line";
    case kAdfCommentTooLong: return "comment longer than 77 characters";
    case kAdfBadArcType: return "an arc point carries no known arc type";
    case kAdfCannotWrite: return "the file cannot be opened or written";
    case kAdfNoBlockToEnd: return "no data block is open";
    case kAdfOrientationIncomplete: return "orientation incomplete";
    case kAdfUnknownHeaderKind: return "header record of an unknown kind";
    case kAdfUnitNotApplied: return "unit factor zero or unit name not found";
    case kAdfWriterUnknownUnit: return "unit name not in the table and no positive factor";
    case kAdfUserFieldMissing: return "a user field has no value";
    case kAdfNotFieldOfKind: return "the field is not a field of the data kind";
    case kAdfNullRecord: return "no record given";
    case kAdfEmptyValue: return "an empty value for a field without default";
    case kAdfMalformed: return "malformed value";
    case kAdfNoMemory: return "out of memory";
    default: break;
  }
  // A field's own code: name the field.
  for (int slot = 0; slot < kAdfSlotCount; ++slot)
    for (const AdfFieldSpec* row = ADFfield_table(slot); row->keyword >= 0; ++row) {
      if (row->read_code == code) {
        // Static, so the returned text lasts only until the next call that builds a message of
        // this sort; ClearErrorText copies it at once.
        static char text[96];
        std::snprintf(text, sizeof text, "%s: value malformed or missing", row->name);
        return text;
      }
      if (row->write_code == code) {
        static char text[96];
        std::snprintf(text, sizeof text, "%s: no value to write", row->name);
        return text;
      }
    }
  return "";
}

// Not a general printf: the format is compared as a whole with three known strings, which decide
// how the arguments are read. Any other format adds no detail to the status text.
int ClearErrorText(char* text, int code, const char* format, ...) {
  char detail[160] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    if (std::strcmp(format, "%d %d") == 0) {
      // Two declarators in one declaration are evaluated in order, so the line is read before the
      // column. As arguments of one call, the two va_arg reads would have no fixed order.
      const int line = va_arg(args, int), column = va_arg(args, int);
      std::snprintf(detail, sizeof detail, " at line %d, column %d", line, column);
    } else if (std::strcmp(format, "%s %d %d") == 0) {
      const char* token = va_arg(args, const char*);
      const int line = va_arg(args, int), column = va_arg(args, int);
      // Cutting the token at 60 characters leaves room in `detail` for the line and column behind
      // it.
      std::snprintf(detail, sizeof detail, " \"%.60s\" at line %d, column %d", token ? token : "", line, column);
    } else if (std::strcmp(format, "%d") == 0) {
      std::snprintf(detail, sizeof detail, " (limit %d)", va_arg(args, int));
    }
    va_end(args);
  }
  char* out = text ? text : g_error_text;
  std::snprintf(out, kAdfErrorTextSize, "%s%s", ADFstatus_text(code), detail);
  // A caller's own buffer is copied so that ADFerror_text() gives the same description; with the
  // shared buffer the text is already in place.
  if (out != g_error_text) ADFcopy_text(g_error_text, out, kAdfErrorTextSize);
  g_error_code = code;
  return 1;
}

const char* ADFerror_text() { return g_error_text; }
int ADFerror_code() { return g_error_code; }

void ADFclear_error() {
  g_error_text[0] = 0;
  g_error_code = 0;
}

// Returns the code it was given, so that a failing function can report and return in one
// statement.
int ADFreport(int code) {
  ClearErrorText(g_error_text, code, nullptr);
  return code;
}

int ADFreport_at(int code, int line, int column) {
  ClearErrorText(g_error_text, code, "%d %d", line, column);
  return code;
}

int ADFreport_text(int code, const char* text) {
  // Sets the status and the table's text first; a null or empty `text` leaves that description
  // standing. `text` must not point into the error buffer, which this call overwrites.
  ClearErrorText(g_error_text, code, nullptr);
  if (text && *text) ADFcopy_text(g_error_text, text, kAdfErrorTextSize);
  return code;
}

int ADFreport_token(int code, const char* token, int line, int column) {
  ClearErrorText(g_error_text, code, "%s %d %d", token, line, column);
  return code;
}
