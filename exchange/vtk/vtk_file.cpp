// VTK XML files: the types, the writer and the multiblock index.
#include "exchange/vtk/vtk_file.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <string_view>
#include <vector>

#include "model/status.h"
#include "model/status_codes.h"
#include "platform/bytes/byte_stream.h"
#include "platform/sys/files.h"

namespace {

// Turns a VtkData into a VTK XML file with raw appended data, and holds the type table and the
// helpers for reading values out of arrays. The compose function builds the XML text in a Writer,
// which notes for each array where its bytes lie and at what offset they will stand. VtkFileBytes
// and VtkWriteFile then put out the text, the noted blocks in the same order and the closing tail,
// one into a string and one into a file. The Writer only borrows the bytes, so the VtkData must
// stay alive and unchanged until the blocks are out. VtkWriteMultiBlock writes an index that is
// XML alone.
struct TypeRow {
  VtkType type;
  const char* name;
  int size;
};

// Size and name lookups both read this table, and the name is the word written to the file, so a
// new type needs its row here as well as a case in VtkArrayValue.
constexpr TypeRow kTypes[] = {
    {VtkType::kInt8, "Int8", 1},       {VtkType::kUInt8, "UInt8", 1},     {VtkType::kInt16, "Int16", 2},
    {VtkType::kUInt16, "UInt16", 2},   {VtkType::kInt32, "Int32", 4},     {VtkType::kUInt32, "UInt32", 4},
    {VtkType::kInt64, "Int64", 8},     {VtkType::kUInt64, "UInt64", 8},   {VtkType::kFloat32, "Float32", 4},
    {VtkType::kFloat64, "Float64", 8},
};

// Text with the XML specials escaped, for attribute values.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // An XML reader turns a bare line break in an attribute into a space; the character
      // reference keeps it.
      case '\n': out += "&#10;"; break;
      default: out += c;
    }
  }
  return out;
}

// A double in the shortest text that reads back to the same value.
std::string real(double v) {
  char buf[40];
  // 17 significant digits bring any finite double back exactly, and many need fewer: 0.1 stops at
  // 15 digits as "0.1" instead of 0.10000000000000001. A NaN equals nothing, so it runs through
  // all three rounds and keeps the last text.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

// Writes the XML of the arrays and notes their bytes for the appended
// block, each after its 8-byte count: the blocks are written from where
// they are, not copied.
class Writer {
 public:
  std::string xml;
  struct Block {
    unsigned char head[8];
    const void* data;
    std::size_t bytes;
  };
  // The order of the blocks is the order of their bytes in the file, and the offsets in the XML
  // count on it.
  std::vector<Block> blocks;
  std::uint64_t appended = 0;

  void array(const VtkArray& a, const char* indent) {
    xml += indent;
    xml += "<DataArray type=\"";
    xml += VtkTypeName(a.type);
    xml += "\" Name=\"" + escaped(a.name) + "\"";
    if (a.components != 1) xml += " NumberOfComponents=\"" + std::to_string(a.components) + "\"";
    // The offset is the running total before this array's block is added, so the text has to be
    // made first and add_block called after it.
    xml += " format=\"appended\" offset=\"" + std::to_string(appended) + "\"/>\n";
    add_block(a.bytes.data(), a.bytes.size());
  }
  void raw(const char* type, const char* name, int components, const void* data, std::size_t bytes,
           const char* indent) {
    xml += indent;
    xml += std::string("<DataArray type=\"") + type + "\" Name=\"" + name + "\"";
    if (components != 1) xml += " NumberOfComponents=\"" + std::to_string(components) + "\"";
    xml += " format=\"appended\" offset=\"" + std::to_string(appended) + "\"/>\n";
    add_block(data, bytes);
  }
  void cells(const char* element, const VtkCells& c, const char* indent) {
    xml += indent;
    xml += std::string("<") + element + ">\n";
    const std::string inner = std::string(indent) + "  ";
    // Connectivity and offsets are 64-bit integers, hence 8 bytes an entry, matching the type name
    // Int64.
    raw("Int64", "connectivity", 1, c.connectivity.data(), c.connectivity.size() * 8, inner.c_str());
    raw("Int64", "offsets", 1, c.offsets.data(), c.offsets.size() * 8, inner.c_str());
    xml += indent;
    xml += std::string("</") + element + ">\n";
  }

 private:
  void add_block(const void* data, std::size_t bytes) {
    Block b;
    quandor::bytes::store_u64(b.head, bytes);
    b.data = data;
    b.bytes = bytes;
    blocks.push_back(b);
    // The count in front of the data is part of the block. A first array of 12 bytes stands at
    // offset 0 and the next one at 20; an empty array still takes 8 bytes.
    appended += 8 + bytes;
  }
};

std::string extent_text(const std::int64_t e[6]) {
  std::string t;
  for (int i = 0; i < 6; ++i) t += (i ? " " : "") + std::to_string(e[i]);
  return t;
}

}  // namespace

int VtkTypeSize(VtkType type) {
  for (const TypeRow& r : kTypes)
    if (r.type == type) return r.size;
  // A type without a row counts as one byte.
  return 1;
}

const char* VtkTypeName(VtkType type) {
  for (const TypeRow& r : kTypes)
    if (r.type == type) return r.name;
  return "";
}

bool VtkTypeFromName(const std::string& word, VtkType* type) {
  // The names this writer uses are tried first, then the older words. When neither list has the
  // word, `type` is left as it was.
  for (const TypeRow& r : kTypes)
    if (word == r.name) {
      *type = r.type;
      return true;
    }
  // Older writers name the types in C terms.
  static const std::pair<const char*, VtkType> kOld[] = {
      {"Int8", VtkType::kInt8},      {"char", VtkType::kInt8},       {"unsigned_char", VtkType::kUInt8},
      {"short", VtkType::kInt16},    {"unsigned_short", VtkType::kUInt16}, {"int", VtkType::kInt32},
      {"unsigned_int", VtkType::kUInt32}, {"float", VtkType::kFloat32}, {"double", VtkType::kFloat64},
  };
  for (const auto& [name, t] : kOld)
    if (word == name) {
      *type = t;
      return true;
    }
  return false;
}

namespace {
// Copies the bytes instead of casting the pointer, since a byte buffer promises no alignment for T
// and may not be read through a pointer to another type.
template <class T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

// The index counts single numbers, not tuples: component c of tuple t is at t * components + c.
// The caller keeps it within the array. 64-bit integers beyond 2^53 are rounded to the nearest
// double, so code that needs them exact uses VtkArrayInteger.
double VtkArrayValue(const VtkArray& a, std::uint64_t i) {
  const unsigned char* p = a.bytes.data() + i * static_cast<std::uint64_t>(VtkTypeSize(a.type));
  switch (a.type) {
    case VtkType::kInt8: return load<std::int8_t>(p);
    case VtkType::kUInt8: return load<std::uint8_t>(p);
    case VtkType::kInt16: return load<std::int16_t>(p);
    case VtkType::kUInt16: return load<std::uint16_t>(p);
    case VtkType::kInt32: return load<std::int32_t>(p);
    case VtkType::kUInt32: return load<std::uint32_t>(p);
    case VtkType::kInt64: return static_cast<double>(load<std::int64_t>(p));
    case VtkType::kUInt64: return static_cast<double>(load<std::uint64_t>(p));
    case VtkType::kFloat32: return load<float>(p);
    case VtkType::kFloat64: return load<double>(p);
  }
  return 0;
}

// Reads the 64-bit types without passing through a double, so large ids stay exact. Other types go
// through VtkArrayValue and lose their fraction: 2.9 gives 2. What does not fit gives -1, which a
// stored -1 gives too, so the result suits counts and indices, where a negative number is not
// valid anyway.
std::int64_t VtkArrayInteger(const VtkArray& a, std::uint64_t i) {
  const unsigned char* p = a.bytes.data() + i * static_cast<std::uint64_t>(VtkTypeSize(a.type));
  if (a.type == VtkType::kInt64) return load<std::int64_t>(p);
  if (a.type == VtkType::kUInt64) {
    const std::uint64_t v = load<std::uint64_t>(p);
    return v > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(v);
  }
  const double v = VtkArrayValue(a, i);
  // The bound lies a little below 2^63 (about 9.22e18), because casting a double outside the range
  // of int64 is undefined. NaN and infinity are caught by isfinite.
  return std::isfinite(v) && std::fabs(v) < 9e18 ? static_cast<std::int64_t>(v) : -1;
}

std::uint64_t VtkData::extent_points(int axis) const {
  const std::int64_t lo = extent[2 * axis], hi = extent[2 * axis + 1];
  // Both ends of an extent belong to it, so 0 to 9 is 10 points and 4 to 4 is one. An end below
  // the start means an empty axis. The difference is taken unsigned because ends far apart would
  // overflow a signed subtraction.
  if (hi < lo) return 0;
  return static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
}

// Image data and structured grids count by their extent, whatever `points` holds: 0 to 9, 0 to 4
// and 0 to 0 make 50. The other forms count the coordinates, three to a point.
std::uint64_t VtkData::point_count() const {
  if (form == VtkForm::kImageData || form == VtkForm::kStructuredGrid) {
    std::uint64_t n = 1;
    for (int a = 0; a < 3; ++a) {
      const std::uint64_t d = extent_points(a);
      if (d == 0) return 0;
      // The division tests for overflow before the product is made. A count too large for 64 bits
      // comes back as the largest value instead of wrapping to a small one that would look
      // plausible.
      if (n > UINT64_MAX / d) return UINT64_MAX;
      n *= d;
    }
    return n;
  }
  return points.size() / 3;
}

const char* VtkFormExtension(VtkForm form) {
  switch (form) {
    case VtkForm::kImageData: return ".vti";
    case VtkForm::kStructuredGrid: return ".vts";
    case VtkForm::kPolyData: return ".vtp";
    case VtkForm::kUnstructuredGrid: return ".vtu";
  }
  return ".vtk";
}

VtkStatus VtkMakeStatus(int code, std::vector<std::string> arguments) {
  VtkStatus s;
  s.code = code;
  s.arguments = std::move(arguments);
  std::string text;
  LoadMessageString(code, text);
  // %1..%9 take the arguments; a marker without one becomes empty.
  std::string out;
  // The result is built in a second string, so inserted text is not searched again and a path that
  // contains "%1" stays as it is. Only one digit is read: "%12" is argument 1 followed by a 2.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const std::size_t n = static_cast<std::size_t>(text[i + 1] - '1');
      if (n < s.arguments.size()) out += s.arguments[n];
      ++i;
    } else {
      out += text[i];
    }
  }
  s.message = out;
  return s;
}

namespace {

// The XML head of the file up to the appended block's '_' (w.xml), the
// blocks that follow it, and the tail after them.
constexpr const char* kTail = "\n  </AppendedData>\n</VTKFile>\n";

void compose(const VtkData& d, Writer& w) {
  // Indexed by the value of the form, so the names must stand in the order of the VtkForm values.
  static const char* kNames[] = {"ImageData", "StructuredGrid", "PolyData", "UnstructuredGrid"};
  const char* form = kNames[static_cast<int>(d.form)];
  // This is a reference to the Writer's own text. What is appended here and what w.array, w.raw
  // and w.cells append falls into one string in call order.
  std::string& x = w.xml;
  x = "<?xml version=\"1.0\"?>\n";
  // UInt64 as header type is what makes a reader expect the 8-byte count that add_block puts
  // before each block.
  x += std::string("<VTKFile type=\"") + form +
       "\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n";
  const std::string extent = extent_text(d.extent);
  switch (d.form) {
    case VtkForm::kImageData: {
      x += "  <ImageData WholeExtent=\"" + extent + "\" Origin=\"" + real(d.origin[0]) + " " + real(d.origin[1]) +
           " " + real(d.origin[2]) + "\" Spacing=\"" + real(d.spacing[0]) + " " + real(d.spacing[1]) + " " +
           real(d.spacing[2]) + "\"";
      bool identity = true;
      // The diagonal of the 3 x 3 direction is at 0, 4 and 8, the multiples of 4. The attribute is
      // left out for the identity, which is what a reader assumes without it.
      for (int i = 0; i < 9; ++i) identity = identity && d.direction[i] == (i % 4 == 0 ? 1.0 : 0.0);
      if (!identity) {
        x += " Direction=\"";
        for (int i = 0; i < 9; ++i) x += (i ? " " : "") + real(d.direction[i]);
        x += "\"";
      }
      x += ">\n    <Piece Extent=\"" + extent + "\">\n";
      break;
    }
    case VtkForm::kStructuredGrid:
      x += "  <StructuredGrid WholeExtent=\"" + extent + "\">\n    <Piece Extent=\"" + extent + "\">\n";
      break;
    case VtkForm::kPolyData:
      x += "  <PolyData>\n    <Piece NumberOfPoints=\"" + std::to_string(d.points.size() / 3) +
           "\" NumberOfVerts=\"" + std::to_string(d.verts.count()) + "\" NumberOfLines=\"" +
           std::to_string(d.lines.count()) + "\" NumberOfStrips=\"0\" NumberOfPolys=\"" +
           std::to_string(d.polys.count()) + "\">\n";
      break;
    case VtkForm::kUnstructuredGrid:
      x += "  <UnstructuredGrid>\n    <Piece NumberOfPoints=\"" + std::to_string(d.points.size() / 3) +
           "\" NumberOfCells=\"" + std::to_string(d.cells.count()) + "\">\n";
      break;
  }
  // Point data, the first array of each role marked as the active one.
  x += "      <PointData";
  // Only these two roles are named in the tag. The break keeps the first array of a role, since an
  // attribute may appear only once in a tag; arrays without a role are still written below.
  for (const char* role : {"Scalars", "Normals"}) {
    for (const VtkArray& a : d.point_data)
      if (a.role == role) {
        x += std::string(" ") + role + "=\"" + escaped(a.name) + "\"";
        break;
      }
  }
  x += ">\n";
  for (const VtkArray& a : d.point_data) w.array(a, "        ");
  x += "      </PointData>\n      <CellData>\n      </CellData>\n";
  // Image data needs no points: origin, spacing, direction and extent give them.
  if (d.form != VtkForm::kImageData) {
    x += "      <Points>\n";
    w.raw("Float64", "Points", 3, d.points.data(), d.points.size() * sizeof(double), "        ");
    x += "      </Points>\n";
  }
  if (d.form == VtkForm::kPolyData) {
    w.cells("Verts", d.verts, "      ");
    w.cells("Lines", d.lines, "      ");
    // This writer makes no strips, so the section is empty. Its two blocks have no bytes, so
    // nothing is read through pointers into this temporary, which is gone after the call.
    w.cells("Strips", VtkCells{}, "      ");
    w.cells("Polys", d.polys, "      ");
  }
  if (d.form == VtkForm::kUnstructuredGrid) {
    x += "      <Cells>\n";
    w.raw("Int64", "connectivity", 1, d.cells.connectivity.data(), d.cells.connectivity.size() * 8, "        ");
    w.raw("Int64", "offsets", 1, d.cells.offsets.data(), d.cells.offsets.size() * 8, "        ");
    // One byte for each cell, so the number of types has to equal d.cells.count(), which the Piece
    // tag states.
    w.raw("UInt8", "types", 1, d.cell_types.data(), d.cell_types.size(), "        ");
    x += "      </Cells>\n";
  }
  // The underscore marks the start of the raw data, and offset 0 is the byte right after it.
  // Nothing may be added to the text after this, or each offset would be wrong.
  x += std::string("    </Piece>\n  </") + form + ">\n  <AppendedData encoding=\"raw\">\n   _";
}

}  // namespace

// Gives the same bytes as VtkWriteFile, but holds the whole file in memory, with the array data
// copied into the string.
std::string VtkFileBytes(const VtkData& d) {
  Writer w;
  compose(d, w);
  std::string out = std::move(w.xml);
  for (const Writer::Block& b : w.blocks) {
    out.append(reinterpret_cast<const char*>(b.head), 8);
    out.append(static_cast<const char*>(b.data), b.bytes);
  }
  out += kTail;
  return out;
}

VtkStatus VtkWriteFile(const VtkData& data, const std::string& path) {
  // Array bytes go out as they lie in memory while the head states LittleEndian, so the build
  // stops on a machine of the other order.
  static_assert(std::endian::native == std::endian::little, "the writer writes the machine's bytes as little endian");
  bool ok = false;
  // Building the text and the block list can run out of memory; that becomes a status of its own,
  // apart from a failed write.
  try {
    Writer w;
    compose(data, w);
    ok = quandor::sys::write_file_replacing(path.c_str(), [&](std::FILE* f) {
      if (!quandor::sys::put_bytes(f, w.xml.data(), w.xml.size())) return false;
      // The first failed write ends the callback with false, and the caller gets
      // kMsgVtkNotWritten. An empty block writes only its count, as its data pointer may be null.
      for (const Writer::Block& b : w.blocks)
        if (!quandor::sys::put_bytes(f, b.head, 8) || (b.bytes && !quandor::sys::put_bytes(f, b.data, b.bytes)))
          return false;
      return quandor::sys::put_bytes(f, kTail, std::strlen(kTail));
    });
  } catch (const std::bad_alloc&) {
    return VtkMakeStatus(kStatusNoMemory, {});
  }
  return ok ? VtkMakeStatus(kStatusSuccess, {path}) : VtkMakeStatus(kMsgVtkNotWritten, {path});
}

VtkStatus VtkWriteMultiBlock(const std::string& path, const std::vector<std::string>& files,
                             const std::vector<std::string>& names) {
  std::string x = "<?xml version=\"1.0\"?>\n";
  x += "<VTKFile type=\"vtkMultiBlockDataSet\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n";
  x += "  <vtkMultiBlockDataSet>\n";
  // The position in `files` is the block's index. When `names` is shorter, the remaining blocks
  // get an empty name. The paths are written as given, only escaped, so the caller makes them
  // relative to the index.
  for (std::size_t i = 0; i < files.size(); ++i) {
    x += "    <DataSet index=\"" + std::to_string(i) + "\" name=\"" +
         escaped(i < names.size() ? names[i] : std::string()) + "\" file=\"" + escaped(files[i]) + "\"/>\n";
  }
  x += "  </vtkMultiBlockDataSet>\n</VTKFile>\n";
  const bool ok = quandor::sys::write_file_replacing(
      path.c_str(), [&](std::FILE* f) { return quandor::sys::put_bytes(f, x.data(), x.size()); });
  return ok ? VtkMakeStatus(kStatusSuccess, {path}) : VtkMakeStatus(kMsgVtkNotWritten, {path});
}
