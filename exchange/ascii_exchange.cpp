/*
 * Turns a volume file into a text file with a header, then a dataset section per object followed
 * by its attribute sections. AsciiExport drives the work: it opens the volume, has its objects
 * checked and only then creates the text file. read_object and read_attribute fill plain
 * structures, which the section writers print at once, so only one attribute's values are held at
 * a time. The keyword and value tables supply the words for those sections. Export failures travel
 * as ExportFailure up to AsciiExport, which removes the partial text and shows a message, while
 * the public writing functions return false and leave the stream to their caller.
 */
#include "exchange/ascii_exchange.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cinttypes>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string_view>

#include "model/field.h"
#include "model/placement.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_file.h"
#include "model/volume_io.h"
#include "model/working_units.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/memory.h"

// Searched by number, so the order of the entries does not matter. The numbers of points_x,
// points_y and points_z must stay consecutive, because the dataset writer adds the axis index to
// kAsciiKwPointsX. A list shorter than kAsciiKeywordCount would leave zeroed entries at its end.
const AsciiKeyword kAsciiKeywords[kAsciiKeywordCount] = {
    {1, "QUVA_ASCII", 0},   {2, "version", 1},     {3, "dataset", 3},      {4, "dimensions", 3},
    {5, "index_method", 3}, {6, "bounding_vol", 6}, {7, "transform", 16},  {8, "num_dpoints", 3},
    {9, "points_x", 0},     {10, "points_y", 0},   {11, "points_z", 0},    {12, "attribute", 2},
    {13, "order", 1},       {14, "data_type", 1},  {16, "data", 0},        {17, "multiplier", 1},
    {20, "field_flags", 1}, {18, "void_value", 1}, {19, "units", 1},
};

// The first column is the number of the keyword the word belongs to: 3 dataset, 5 index_method, 14
// data_type, 20 field_flags. The codes of group 20 are single bits that may be combined, and their
// order here is the order in which AsciiFlagText joins them; the codes of the other groups are
// plain choices.
const AsciiValueWord kAsciiValueWords[kAsciiValueWordCount] = {
    {3, 0, "VOLUME"},   {3, 1, "SURFACE"},  {3, 2, "LINEAR"},
    {14, 4, "BYTE"},    {14, 3, "U_BYTE"},  {14, 22, "SHORT"}, {14, 23, "U_SHORT"},
    {14, 24, "INT"},    {14, 25, "U_INT"},  {14, 5, "FLOAT"},  {14, 6, "DOUBLE"},
    {20, 4, "SYMBOL"},  {20, 8, "VOID"},    {20, 16, "MULT"},
    {5, 0, "DELTA"},    {5, 1, "I"},        {5, 2, "J"},       {5, 3, "K"},
    {5, 4, "IJ"},       {5, 5, "JI"},       {5, 6, "IK"},      {5, 7, "KI"},
    {5, 8, "JK"},       {5, 9, "KJ"},       {5, 10, "IJK"},    {5, 11, "IKJ"},
    {5, 12, "JIK"},     {5, 13, "JKI"},     {5, 14, "KIJ"},    {5, 15, "KJI"},
};

std::string AsciiKeywordText(int number) {
  for (const AsciiKeyword& k : kAsciiKeywords)
    if (k.number == number) return k.word;
  // An unknown number gives an empty text, not an error, so a writer would put out its line
  // without a keyword.
  return {};
}

std::string AsciiValueText(int group, int code) {
  for (const AsciiValueWord& w : kAsciiValueWords)
    if (w.group == group && w.code == code) return w.word;
  // A code without a word is written as its decimal number, so the value is not lost: group 5 with
  // code 10 gives "IJK", with code 99 it gives "99".
  return std::to_string(code);
}

// Joins the words of all bits set, so that 12 in group 20 gives "SYMBOL+VOID". The number itself
// is written only when no word matches: 1 gives "1", while 5 gives "SYMBOL" alone.
std::string AsciiFlagText(int group, int flags) {
  std::string text;
  for (const AsciiValueWord& w : kAsciiValueWords) {
    // A zero code has to be skipped, since (flags & 0) == 0 would match any flags.
    if (w.group != group || w.code == 0 || (flags & w.code) != w.code) continue;
    if (!text.empty()) text += '+';
    text += w.word;
  }
  return text.empty() ? std::to_string(flags) : text;
}

// Bytes per value. Zero marks a type the format cannot carry; callers test for it before they
// divide by the size or index with it. The types listed must stay the same as in value_text.
int AsciiNumberTypeSize(int number_type) {
  switch (number_type) {
    case kNumberInt8:
    case kNumberUInt8:
      return 1;
    case kNumberInt16:
    case kNumberUInt16:
      return 2;
    case kNumberInt32:
    case kNumberUInt32:
    case kNumberFloat32:
      return 4;
    case kNumberFloat64:
      return 8;
    default:
      return 0;
  }
}

namespace {

// Shortest text that reads back as the same value.
template <typename T>
std::string number_text(T value) {
  // The type of T matters: 0.1f gives "0.1" as a float but 0.10000000149011612 once widened to
  // double. to_chars ignores the locale, and the shortest form of a double fits easily in 64
  // characters.
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

// A text in quotes: a double quote cannot be written inside and becomes a
// single quote.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? '\'' : c;
  out += '"';
  return out;
}

// Remembers the first short write: from then on put does nothing, so a section can be written
// without testing each line and ok asked once at the end. The stream is borrowed and is not closed
// here. Since stdio buffers, an ok result does not yet mean the data reached the disk; AsciiExport
// checks that when it flushes and closes.
class Writer {
 public:
  explicit Writer(std::FILE* out) : out_(out) {}
  void put(std::string_view s) {
    if (ok_ && !s.empty() && std::fwrite(s.data(), 1, s.size(), out_) != s.size()) ok_ = false;
  }
  bool ok() const { return ok_ && !std::ferror(out_); }

 private:
  std::FILE* out_;
  bool ok_ = true;
};

// Reads one value in the machine's byte order from raw bytes. The copies through memcpy are needed
// because the bytes come from a byte array, through which a wider type may not be read directly.
std::string value_text(const unsigned char* p, int type) {
  switch (type) {
    case kNumberInt8: {
      std::int8_t v;
      std::memcpy(&v, p, 1);
      return std::to_string(static_cast<int>(v));
    }
    case kNumberUInt8:
      return std::to_string(static_cast<unsigned>(*p));
    case kNumberInt16: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return std::to_string(v);
    }
    case kNumberUInt16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return std::to_string(v);
    }
    case kNumberInt32: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return std::to_string(v);
    }
    case kNumberUInt32: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return std::to_string(v);
    }
    case kNumberFloat32: {
      float v;
      std::memcpy(&v, p, 4);
      return number_text(v);
    }
    case kNumberFloat64: {
      double v;
      std::memcpy(&v, p, 8);
      return number_text(v);
    }
    // Not reached from write_attribute_section, which writes no values for a type of size zero.
    default:
      return "0";
  }
}

}  // namespace

bool AsciiWriteHeader(std::FILE* out, const char* source_path) {
  Writer w(out);
  w.put(std::string("# Created by: ZIV2IVU Ver ") + kAsciiVersion + "\n");
  w.put(std::string("# Source: ") + (source_path ? source_path : "") + "\n");
  w.put(AsciiKeywordText(kAsciiKwHeader) + "\n");
  w.put(AsciiKeywordText(kAsciiKwVersion) + " " + kAsciiVersion + "\n");
  return w.ok();
}

namespace {

// What the dataset section writes for a grid relative to an origin: the
// places themselves, in double precision. A coordinate is taken as the
// decimal it was written as (VMfloat_decimal) before the origin is added,
// so that a place reads as it was given.
struct WrittenPlaces {
  // Keeps a reference to the object, which must therefore outlive this helper. With origin and
  // shift all zero, placed stays false and the stored numbers are printed untouched.
  explicit WrittenPlaces(const AsciiObject& o) : object(o) {
    for (int a = 0; a < 3; ++a) placed = placed || o.origin[a] != 0 || o.shift[a] != 0;
    // The transform the places take, M in double precision.
    double M[16];
    VMjoin_matrix(o.transform, o.shift, M);
    VMplace_absolute_matrix(o.origin, M, transform);
  }
  std::string coordinate(int axis, float v) const {
    // With an origin of 500000 and a stored 0.1f this gives 500000.1; adding the float directly
    // would carry its error of about 1.5e-9 into the text.
    return placed ? number_text(object.origin[axis] + VMfloat_decimal(v)) : number_text(v);
  }
  std::string transform_element(int i) const {
    return placed ? number_text(transform[i]) : number_text(object.transform[i]);
  }
  const AsciiObject& object;
  bool placed = false;
  double transform[16];
};

}  // namespace

bool AsciiWriteDatasetSection(std::FILE* out, const AsciiObject& o) {
  Writer w(out);
  const WrittenPlaces places(o);
  w.put("\n######### DATASET " + o.name + " ##########\n");
  w.put(AsciiKeywordText(kAsciiKwDataset) + " \t" + quoted(o.name) + " " + quoted(o.description) + " " +
        AsciiValueText(kAsciiKwDataset, o.type) + "\n");
  w.put(AsciiKeywordText(kAsciiKwDimensions) + " \t" + std::to_string(o.dims[0]) + " " + std::to_string(o.dims[1]) +
        " " + std::to_string(o.dims[2]) + "\n");
  w.put(AsciiKeywordText(kAsciiKwIndexMethod) + " \t" + AsciiValueText(kAsciiKwIndexMethod, static_cast<int>(o.methods[0])) +
        " " + AsciiValueText(kAsciiKwIndexMethod, static_cast<int>(o.methods[1])) + " " +
        AsciiValueText(kAsciiKwIndexMethod, static_cast<int>(o.methods[2])) + "\n");
  std::string line = AsciiKeywordText(kAsciiKwBoundingVol) + " \t";
  // The box holds a low and high pair for each axis, so i / 2 picks the axis whose origin applies:
  // 0 and 1 are x, 2 and 3 are y, 4 and 5 are z.
  for (int i = 0; i < 6; ++i) line += places.coordinate(i / 2, o.box[i]) + (i < 5 ? " " : "\n");
  w.put(line);
  line = AsciiKeywordText(kAsciiKwTransform) + " \t";
  // The 16 elements go out as four lines of four, element 4 * r + c at row r and column c; the
  // later rows are indented below the first.
  for (int r = 0; r < 4; ++r) {
    if (r > 0) line += "\t\t";
    for (int c = 0; c < 4; ++c) line += places.transform_element(4 * r + c) + (c < 3 ? " " : "\n");
  }
  w.put(line);
  w.put(AsciiKeywordText(kAsciiKwNumDpoints) + " \t" + std::to_string(o.counts[0]) + " " + std::to_string(o.counts[1]) +
        " " + std::to_string(o.counts[2]) + "\n");
  for (int a = 0; a < 3; ++a) {
    w.put(AsciiKeywordText(kAsciiKwPointsX + a) + "\n");
    // Never reads past the coordinates held, and takes a negative count as none. The num_dpoints
    // line above gives counts as it stands, so the two agree only if the caller keeps counts equal
    // to the array lengths, as read_object does.
    const std::size_t n = o.counts[a] > 0 ? std::min<std::size_t>(o.counts[a], o.coords[a].size()) : 0;
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      text += places.coordinate(a, o.coords[a][i]) + " ";
      // Eight coordinates to a line, each line handed on as soon as it is full so the buffer stays
      // small.
      if ((i + 1) % 8 == 0) {
        text += "\n";
        w.put(text);
        text.clear();
      }
    }
    // Ends the last line even when it is empty: an axis without coordinates still gets a line
    // after its keyword, and one with 16 coordinates gets two full lines and a blank one.
    text += "\n";
    w.put(text);
  }
  return w.ok();
}

namespace {

// The attribute section with `total` values taken cyclically from the
// first `period` values of the attribute: a constant field is written from
// its one record without being repeated in memory.
bool write_attribute_section(std::FILE* out, const AsciiAttribute& a, std::uint32_t d0, std::uint32_t d1,
                             std::uint64_t total, std::uint64_t period) {
  Writer w(out);
  w.put("\n" + AsciiKeywordText(kAsciiKwAttribute) + " \t" + quoted(a.name) + " " + quoted(a.description) + "\n");
  w.put(AsciiKeywordText(kAsciiKwOrder) + " \t\t" + std::to_string(a.order) + "\n");
  w.put(AsciiKeywordText(kAsciiKwDataType) + " \t" + AsciiValueText(kAsciiKwDataType, a.number_type) + "\n");
  w.put(AsciiKeywordText(kAsciiKwVoidValue) + " \t" + number_text(a.void_value) + "\n");
  w.put(AsciiKeywordText(kAsciiKwMultiplier) + " \t" + number_text(a.multiplier) + "\n");
  w.put(AsciiKeywordText(kAsciiKwFieldFlags) + " \t" + AsciiFlagText(kAsciiKwFieldFlags, a.flags) + "\n");
  w.put(AsciiKeywordText(kAsciiKwUnits) + " \t\t" + quoted(a.units) + "\n");
  // As "%g" gives them in the C locale (a decimal point, never a comma).
  auto g_text = [](double v) {
    // Rounded to six significant digits, so 0.123456789 becomes 0.123457. This serves just the
    // line of minimum and maximum; the data values use value_text.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    return std::string(buffer, r.ptr);
  };
  w.put("#### Minimum and maximum data values: " + g_text(a.low) + ", " + g_text(a.high) + "\n");
  w.put("data\n");

  const int size = AsciiNumberTypeSize(a.number_type);
  const std::uint64_t order = a.order > 0 ? static_cast<std::uint64_t>(a.order) : 0;
  // Whole values held, not bytes; the divisor falls back to 1 so that an unsupported type does not
  // divide by zero.
  const std::uint64_t stored = a.values.size() / (size ? size : 1);
  period = std::min(period, stored);
  // Besides leaving the data empty, this keeps the loop from taking a remainder by a period of
  // zero.
  if (size == 0 || period == 0) total = 0;
  // Values per row and per slice of the grid. With order 3, d0 = 4 and d1 = 2 a row has 12 values
  // and a slice 24. Either is zero when a dimension is zero, which is why both are tested before
  // the remainder is taken.
  const std::uint64_t row = order * d0;
  const std::uint64_t slice = row * d1;
  std::string text;
  std::size_t length = 0;
  // Counts from 1, so that i % n == 0 means a group of n has just been completed, while i - 1 is
  // the index of the value. With period 3, i = 5 takes value 1 again.
  for (std::uint64_t i = 1; i <= total; ++i) {
    const std::string v = value_text(&a.values[((i - 1) % period) * size], a.number_type);
    // Wraps long rows. Only the characters of the values count, not blanks or parentheses: with
    // values of 10 characters, 25 fit (250) and the 26th starts a new line. A wrap can fall inside
    // a parenthesised group.
    if (length + v.size() > 253) {
      text += "\n\t";
      length = 0;
    }
    length += v.size();
    // Groups the components of one node: with order 3 the first value opens and the third closes,
    // giving "(a b c) ". Single values get no parentheses.
    if (order > 1 && (i - 1) % order == 0) text += '(';
    text += v;
    if (order > 1 && i % order == 0) text += ')';
    text += ' ';
    if (row && i % row == 0) {
      text += '\n';
      length = 0;
    }
    if (slice && i % slice == 0) text += "##\n";
    // Hands the text on in pieces of about 64 KB, so memory use does not grow with the number of
    // values.
    if (text.size() > 65536) {
      w.put(text);
      text.clear();
    }
  }
  text += '\n';
  w.put(text);
  return w.ok();
}

}  // namespace

// Writes order x count values, or as many as a.values really holds if that is fewer; a negative
// count or order writes none. The period equals the total, so no value is repeated.
bool AsciiWriteAttributeSection(std::FILE* out, const AsciiAttribute& a, std::uint32_t d0, std::uint32_t d1) {
  const int size = AsciiNumberTypeSize(a.number_type);
  const std::uint64_t order = a.order > 0 ? static_cast<std::uint64_t>(a.order) : 0;
  std::uint64_t total = order * static_cast<std::uint64_t>(a.count > 0 ? a.count : 0);
  if (size == 0) total = 0;
  total = std::min<std::uint64_t>(total, a.values.size() / (size ? size : 1));
  return write_attribute_section(out, a, d0, d1, total, total);
}

// Stops at the first section that fails and leaves what was written in the stream. It needs all
// attributes in memory at once, which is why AsciiExport calls the section writers itself.
bool AsciiWriteObject(std::FILE* out, const AsciiObject& o) {
  if (!AsciiWriteDatasetSection(out, o)) return false;
  for (const AsciiAttribute& a : o.attributes)
    if (!AsciiWriteAttributeSection(out, a, o.dims[0], o.dims[1])) return false;
  return true;
}

// --- conversion of a volume file ------------------------------------------

namespace {

// Lets a unique_ptr close the volume on every way out of AsciiExport, exceptions included. The
// closing status is dropped, as the file was opened for reading only.
struct VflCloser {
  void operator()(VflFile* f) const {
    std::uint32_t status = 0;
    VFLclose(f, &status);
  }
};

// Thrown by the reading helpers and by AsciiExport, and caught there alone. The argument, often a
// path, fills the message's placeholder; a non-empty text is shown in place of the coded message.
struct ExportFailure {
  int message;
  std::string argument;
  std::string text;  // the whole message, where the code's alone does not say it
};

// The argument goes through "%s" because a path may itself contain a percent sign.
void show(const ExportFailure& f) {
  if (!f.text.empty())
    quandor::hooks::ui().message_box(f.text, quandor::status::kMessageBoxCaption, quandor::hooks::kMbOk);
  else
    ShowMessage(f.message, kShowMessageBox, 0, "%s", f.argument.c_str());
}

// What one export may read: no array larger than the volume file, and no
// more than the memory budget at a time.
struct ReadLimits {
  std::uint64_t file_size;
  std::uint64_t budget;
};

// Fills everything of the object except its attributes, and throws ExportFailure on any refusal,
// so a caller never goes on with a half-filled object. Dimensions must be read before the
// coordinates, because the node count bounds the axis arrays.
void read_object(VflFile* file, std::uint16_t ref, AsciiObject& o, const ReadLimits& limits) {
  std::uint32_t status = 0;
  char name[kVflObjectNameSize] = {};
  char* description = nullptr;
  int type = 0;
  if (VFLselect_object(file, ref, name, &type, &description, &status) != 0) throw ExportFailure{kMsgExchangeReadFailed, {}};
  o.name = name;
  o.description = description ? description : "";
  // The description comes back as a separate allocation that the caller has to free once it is
  // copied.
  std::free(description);
  o.type = type;
  if (VFLread_geometry_info(file, o.transform, o.box, o.counts, &status) != 0) throw ExportFailure{kMsgExchangeReadFailed, {}};
  if (VFLread_grid_dims(file, o.dims, o.methods, &status) != 0) throw ExportFailure{kMsgExchangeReadFailed, {}};
  // No axis array is longer than the grid has nodes, whatever its index method.
  std::uint64_t nodes = 0;
  // Each multiplication is checked, since three 32-bit sizes can exceed 64 bits: 2^22 nodes along
  // each axis would make 2^66. write_attribute relies on this when it multiplies the same sizes
  // unchecked.
  if (__builtin_mul_overflow(std::uint64_t{o.dims[0]}, std::uint64_t{o.dims[1]}, &nodes) ||
      __builtin_mul_overflow(nodes, std::uint64_t{o.dims[2]}, &nodes))
    throw ExportFailure{kMsgExchangeReadFailed, {}};
  // Arrays the file cannot hold are refused, and what is read is held to
  // the memory budget, before anything is allocated.
  float* arrays[3] = {nullptr, nullptr, nullptr};
  std::uint64_t bytes = 0;
  for (int a = 0; a < 3; ++a) {
    // The sign is tested before the cast to unsigned. For a 41 x 41 x 31 grid with one coordinate
    // per index line, the three arrays add up to 113 floats, or 452 bytes.
    if (o.counts[a] < 0 || static_cast<std::uint64_t>(o.counts[a]) > nodes) throw ExportFailure{kMsgExchangeReadFailed, {}};
    bytes += static_cast<std::uint64_t>(o.counts[a]) * sizeof(float);
  }
  // More than the file's size is reported as a failed read, more than the budget as lack of
  // memory; the order of the tests decides which message the user sees.
  if (bytes > limits.file_size) throw ExportFailure{kMsgExchangeReadFailed, {}};
  if (bytes > limits.budget) throw ExportFailure{kMsgExchangeNoMemory, {}};
  for (int a = 0; a < 3; ++a) {
    o.coords[a].resize(static_cast<std::size_t>(o.counts[a]));
    // An axis without coordinates keeps a null pointer, and the read below is skipped when all
    // three are null.
    if (o.counts[a] > 0) arrays[a] = o.coords[a].data();
  }
  if ((arrays[0] || arrays[1] || arrays[2]) &&
      VFLread_coordinates(file, arrays[0], arrays[1], arrays[2], o.counts, &status) == 1)
    throw ExportFailure{kMsgExchangeReadFailed, {}};
  // Where the grid stands, as the loader takes it.
  double file_origin[3], file_matrix[16], matrix[16];
  // Three outcomes: 1 is a failed read, 0 means an origin was read, and anything else means there
  // is none, in which case the flag passed on is false and the transform already read is still
  // there to work from.
  const int placed = VFLread_grid_origin(file, file_origin, file_matrix, &status);
  if (placed == 1) throw ExportFailure{kMsgExchangeReadFailed, {}};
  // o.transform goes in as read from the file and is then overwritten by the split, together with
  // o.shift. WrittenPlaces joins the two again when the section is written.
  VMplace_from_file(o.transform, placed == 0, file_origin, file_matrix, o.origin, matrix);
  VMsplit_matrix(matrix, o.transform, o.shift);
}

// Returns false for an attribute that cannot be read or is not acceptable, which AsciiExport
// reports as a failed read; only exceeding the memory budget throws from here, to get its own
// message.
bool read_attribute(VflFile* file, std::uint16_t ref, AsciiAttribute& a, const ReadLimits& limits) {
  std::uint32_t status = 0;
  char name[kVflAttributeNameSize] = {};
  std::int32_t type = 0, class_code = 0, count = 0, order = 0;
  if (VFLget_attribute_info(file, ref, name, &type, &class_code, &count, &order, &status) != 0) return false;
  a.name = name;
  a.number_type = type;
  a.count = count;
  a.order = order;
  char* description = nullptr;
  char units[kVflUnitsSize] = {};
  std::int32_t flags = 0;
  if (VFLread_attribute_params(file, ref, &description, &a.low, &a.high, &a.void_value, &a.multiplier, units, &flags,
                               &status) != 0) {
    std::free(description);
    return false;
  }
  a.description = description ? description : "";
  std::free(description);
  a.units = units;
  a.flags = flags;
  const int size = AsciiNumberTypeSize(type);
  // Requiring an order of at least 1 here lets the writing code divide values into groups without
  // a further test.
  if (size == 0 || count < 0 || order < 1) return false;
  const std::uint64_t values = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(order);
  // Count and order are multiplied in 64 bits and then held to the 32-bit range: 70000 records of
  // order 40000 make 2.8e9 values and are refused.
  if (values > static_cast<std::uint64_t>(INT32_MAX)) return false;
  const std::uint64_t bytes = values * static_cast<std::uint64_t>(size);
  if (bytes > limits.file_size) return false;
  if (bytes > limits.budget) throw ExportFailure{kMsgExchangeNoMemory, {}};
  a.values.resize(bytes);
  // The values are asked for under the name in capitals, while a.name keeps its spelling for the
  // text. The cast to unsigned char is required, as toupper is undefined for negative characters.
  std::string field = name;
  for (char& c : field) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An attribute with no records succeeds without asking the file for values.
  return bytes == 0 || VFLread_attribute_values(file, ref, field.c_str(), count, a.values.data(), bytes, &status) == 0;
}

void set_progress(int percent) { quandor::hooks::ui().show_progress(percent); }

// A constant attribute is stored as one record for the whole grid, while the
// format carries order x node count values: it is written as an ordinary
// attribute whose record repeats at every node, so that the file reads back
// with the same value at every node. The record is repeated as it is
// written, never in memory.
bool write_attribute(std::FILE* out, AsciiAttribute& a, const AsciiObject& o) {
  // Only an attribute that is both flagged constant and stored as a single record is expanded; the
  // rest are written as they are.
  if (!(a.flags & kFieldConstant) || a.count != 1) return AsciiWriteAttributeSection(out, a, o.dims[0], o.dims[1]);
  const std::uint64_t nodes = std::uint64_t{o.dims[0]} * o.dims[1] * o.dims[2];  // checked by read_object
  const std::uint64_t order = static_cast<std::uint64_t>(a.order);
  if (nodes * order > static_cast<std::uint64_t>(INT32_MAX)) throw ExportFailure{kMsgExchangeReadFailed, {}};
  a.count = static_cast<int>(nodes);
  // Must come before the writing, since the field_flags line is made from a.flags and the text now
  // holds a value for every node. The caller's attribute is changed.
  a.flags &= ~static_cast<int>(kFieldConstant);
  // On a 41 x 41 x 31 grid with order 1 this writes 52111 values, all taken from the one stored
  // value because the period is 1.
  return write_attribute_section(out, a, o.dims[0], o.dims[1], nodes * order, order);
}

}  // namespace

// Returns nothing: a failure is shown to the user, and the target is removed if this call had
// created it. Every step that can fail throws, so that the cleanup stands in the two handlers
// only.
void AsciiExport(const char* volume_path, const char* ascii_path) {
  const char* const target = ascii_path ? ascii_path : "";
  quandor::hooks::ui().clear_progress();
  ShowStatus(28427, kShowStatusBar);
  set_progress(0);
  std::FILE* out = nullptr;
  bool created = false;  // the ASCII file is this export's, to be removed on failure
  try {
    std::uint32_t status = 0;
    VflFile* raw = nullptr;
    if (VFLopen(volume_path, kVflRead, &raw, &status) != 0 || !raw)
      throw ExportFailure{kMsgExchangeNotOpened, volume_path ? volume_path : ""};
    // Ownership is taken at once, before any further step can throw.
    std::unique_ptr<VflFile, VflCloser> file(raw);
    // Opened a second time, positioned at the end, just to learn the size that bounds what the
    // reads may ask for.
    std::ifstream sized(volume_path, std::ios::binary | std::ios::ate);
    const std::streamoff volume_size = sized ? static_cast<std::streamoff>(sized.tellg()) : -1;
    if (volume_size < 0) throw ExportFailure{kMsgExchangeNotOpened, volume_path};
    const ReadLimits limits{static_cast<std::uint64_t>(volume_size), quandor::sys::memory_budget()};
    int count = 0;
    if (VFLcount_objects(file.get(), &count, &status) != 0 || count < 0) throw ExportFailure{kMsgExchangeReadFailed, {}};
    std::vector<std::uint16_t> refs(static_cast<std::size_t>(count));
    std::vector<std::array<char, kVflObjectNameSize>> names(static_cast<std::size_t>(count));
    // The cast treats the vector of std::array as rows of plain characters. Only the refs are used
    // afterwards; the names are fetched because the call delivers both.
    if (count > 0 && VFLget_object_names(file.get(), refs.data(), reinterpret_cast<char(*)[kVflObjectNameSize]>(names.data()),
                                         count, &status) != 0)
      throw ExportFailure{kMsgExchangeReadFailed, {}};
    // What the loader refuses (a grid it cannot hold, fields that do not
    // match it, more than the memory budget or than the file backs) is
    // refused here with the loader's reason before the ASCII file is made:
    // the text repeats a constant attribute at every declared node, so a
    // small file could otherwise make gigabytes of text.
    std::string why;
    const int check = CheckVolumeObjects(file.get(), refs.data(), count, static_cast<std::int64_t>(volume_size), &why);
    if (check != kStatusSuccess) throw ExportFailure{check, volume_path, why};

    // Opening for writing empties an existing file, so all checks on the volume come first: a
    // refused volume leaves an earlier export untouched.
    out = std::fopen(target, "w");
    if (!out) throw ExportFailure{kMsgExchangeNotWritten, target};
    created = true;
    if (!AsciiWriteHeader(out, volume_path)) throw ExportFailure{kMsgExchangeNotWritten, target};
    double progress = 10;
    set_progress(10);
    // The 90 percent after the start are shared by three steps per object. With two objects each
    // step is 15, giving 10, 25, 40 and so on to 100. The sum is kept as a double so that
    // fractions are not lost between steps.
    const double step = count > 0 ? 90.0 / count / 3.0 : 0.0;
    for (int i = 0; i < count; ++i) {
      AsciiObject o;
      read_object(file.get(), refs[static_cast<std::size_t>(i)], o, limits);
      set_progress(static_cast<int>(progress += step));
      if (!AsciiWriteDatasetSection(out, o)) throw ExportFailure{kMsgExchangeNotWritten, target};
      int nattr = 0;
      if (VFLcount_attributes(file.get(), &nattr, &status) != 0 || nattr < 0) throw ExportFailure{kMsgExchangeReadFailed, {}};
      std::vector<std::uint16_t> attr_refs(static_cast<std::size_t>(nattr));
      std::vector<std::array<char, kVflAttributeNameSize>> attr_names(static_cast<std::size_t>(nattr));
      int listed = 0;
      if (nattr > 0 &&
          VFLget_attribute_list(file.get(), attr_refs.data(),
                                reinterpret_cast<char(*)[kVflAttributeNameSize]>(attr_names.data()), nattr, &listed,
                                &status) != 0)
        throw ExportFailure{kMsgExchangeReadFailed, {}};
      set_progress(static_cast<int>(progress += step));
      // Takes no more entries than were listed, and no more than the arrays have room for.
      for (int k = 0; k < std::min(listed, nattr); ++k) {
        AsciiAttribute a;
        if (!read_attribute(file.get(), attr_refs[static_cast<std::size_t>(k)], a, limits))
          throw ExportFailure{kMsgExchangeReadFailed, {}};
        if (!write_attribute(out, a, o)) throw ExportFailure{kMsgExchangeNotWritten, target};
      }
      set_progress(static_cast<int>(progress += step));
    }
    file.reset();
    // Buffered data may fail to reach the disk only now, so both the flush and the close are
    // checked before the export counts as done. The file is closed even if the flush failed.
    const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
    const bool closed = std::fclose(out) == 0;
    // Cleared before the throw below, so that the handler does not close the stream a second time;
    // created still makes it remove the file.
    out = nullptr;
    if (!closed || !flushed) throw ExportFailure{kMsgExchangeNotWritten, target};
  } catch (const ExportFailure& f) {
    // Closed before it is removed, because some systems refuse to delete an open file.
    if (out) std::fclose(out);
    if (created) std::remove(target);
    show(f);
  } catch (const std::bad_alloc&) {
    if (out) std::fclose(out);
    if (created) std::remove(target);
    show({kMsgExchangeNoMemory, {}});
  }
  quandor::hooks::ui().clear_progress();
}
