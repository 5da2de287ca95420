// VTK XML files: the four dataset forms VTK, ParaView and PyVista exchange
// (image data .vti, structured grids .vts, polydata .vtp, unstructured grids
// .vtu) and the multiblock index (.vtm) that names several of them.
//
// `VtkData` is one file's content as plain arrays, what the reader makes
// and the writer takes; the datasets of the program are made from it and
// turned into it by vtk_dataset.h, the drawn displays by vtk_displays.h.
//
// Writing: one piece, every array in the appended block as raw binary with
// a UInt64 byte count before it, little endian: what VTK reads fastest (no
// decoding, one read per array). Positions are Float64, so places at map
// coordinates stay where they are.
//
// Reading: ascii, base64 inline ("binary") and appended data (raw or
// base64), little or big endian, UInt32 or UInt64 headers, and data
// compressed by vtkZLibDataCompressor (when the program is built with
// zlib). Every size, count and offset the file declares is checked against
// what the file holds before anything is allocated for it; a file that
// cannot be read gives a VtkStatus whose message names the reason and the
// place (line of the element, array name, character or byte offset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class VtkForm { kImageData, kStructuredGrid, kPolyData, kUnstructuredGrid };

// The number types of VTK's DataArray elements.
enum class VtkType { kInt8, kUInt8, kInt16, kUInt16, kInt32, kUInt32, kInt64, kUInt64, kFloat32, kFloat64 };

// Bytes of one value; the type's word in a file ("Float32"); the type of a
// word (false for a word that is not one of them).
int VtkTypeSize(VtkType type);
const char* VtkTypeName(VtkType type);
bool VtkTypeFromName(const std::string& word, VtkType* type);

// One DataArray: tuples x components values of `type`, in the byte order
// of this machine.
struct VtkArray {
  std::string name;
  VtkType type = VtkType::kFloat32;
  int components = 1;
  std::vector<unsigned char> bytes;
  std::uint64_t values() const { return bytes.size() / static_cast<std::size_t>(VtkTypeSize(type)); }
  std::uint64_t tuples() const { return components > 0 ? values() / static_cast<std::uint64_t>(components) : 0; }
  // The role the writer marks it with in PointData ("Scalars", "Normals")
  // so that readers take it as the active array of that kind; empty: none.
  std::string role;
};

// Value i of an array as a double, and as a whole number (-1 for a value
// that is none: beyond Int64, not finite).
double VtkArrayValue(const VtkArray& a, std::uint64_t i);
std::int64_t VtkArrayInteger(const VtkArray& a, std::uint64_t i);

// Cells of one kind: the point indices of every cell one after the other,
// and the end of each cell in them.
struct VtkCells {
  std::vector<std::int64_t> connectivity;
  std::vector<std::int64_t> offsets;
  std::size_t count() const { return offsets.size(); }
};

struct VtkData {
  VtkForm form = VtkForm::kImageData;
  // Image data and structured grids: the node range along x, y, z
  // (x fastest), low and high inclusive.
  std::int64_t extent[6] = {0, 0, 0, 0, 0, 0};
  // Image data: point (i, j, k) stands at origin + direction (i sx, j sy, k sz)
  // (direction row-major).
  double origin[3] = {0, 0, 0};
  double spacing[3] = {1, 1, 1};
  double direction[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Structured grids, polydata and unstructured grids: x, y, z of every point.
  std::vector<double> points;
  // Polydata: vertices, lines and polygons.
  VtkCells verts, lines, polys;
  // Unstructured grids: the cells and their VTK cell types (10 tetrahedron).
  VtkCells cells;
  std::vector<std::uint8_t> cell_types;
  std::vector<VtkArray> point_data;

  // Points along each axis of an extent, and all of them (0 for an
  // extent whose high end lies below its low end).
  std::uint64_t extent_points(int axis) const;
  std::uint64_t point_count() const;
};

inline constexpr std::uint8_t kVtkTetrahedron = 10;
inline constexpr std::uint8_t kVtkVertex = 1;

// What a read or write came to: kStatusSuccess (28433) or a message id of
// the language bundle; `message` is its text with the arguments merged,
// `arguments` the arguments themselves (the place, the array's name...).
struct VtkStatus {
  int code = 28433;
  std::string message;
  std::vector<std::string> arguments;
  bool ok() const { return code == 28433; }
};

// Message ids of the VTK files (lang/0409/strings.qrs).
enum VtkMessage : int {
  kMsgVtkEmpty = 28930,            // %1 path
  kMsgVtkNotXml = 28931,           // %1 path, %2 byte
  kMsgVtkTruncated = 28932,        // %1 path, %2 what was open
  kMsgVtkBadXml = 28933,           // %1 path, %2 line, %3 what is wrong
  kMsgVtkUnknownForm = 28934,      // %1 path, %2 the type word
  kMsgVtkUnknownType = 28935,      // %1 path, %2 array, %3 line, %4 the type word
  kMsgVtkBeyondData = 28936,       // %1 path, %2 array, %3 line, %4 bytes declared, %5 bytes there
  kMsgVtkAppendedPastEnd = 28937,  // %1 path, %2 array, %3 line, %4 offset, %5 appended bytes
  kMsgVtkBadBase64 = 28938,        // %1 path, %2 array, %3 line, %4 character
  kMsgVtkValueCount = 28939,       // %1 path, %2 array, %3 line, %4 values found, %5 values expected
  kMsgVtkCompressor = 28940,       // %1 path, %2 the compressor
  kMsgVtkBadCompressed = 28941,    // %1 path, %2 array, %3 line
  kMsgVtkBadExtent = 28942,        // %1 path, %2 line, %3 the extent
  kMsgVtkNoPoints = 28943,         // %1 path, %2 line
  kMsgVtkCellType = 28944,         // %1 path, %2 cell type, %3 cell
  kMsgVtkPieces = 28945,           // %1 path, %2 pieces
  kMsgVtkBadCell = 28946,          // %1 path, %2 cell, %3 point index, %4 points
  kMsgVtkTooLarge = 28947,         // %1 path, %2 the budget's text
  kMsgVtkBadNumber = 28948,        // %1 path, %2 array, %3 line, %4 the text
  kMsgVtkBadAttribute = 28949,     // %1 path, %2 line, %3 attribute, %4 value
  kMsgVtkNotWritten = 28950,       // %1 path
  kMsgVtkKindNotWritten = 28951,   // the dataset's kind has no VTK form
  kMsgVtkNoDisplays = 28952,       // nothing drawn to export
  kMsgVtkNoCells = 28953,          // %1 path: an unstructured grid without tetrahedra
  kMsgVtkWritten = 28954,          // %1 path: status-bar text after a write
  kMsgVtkDirection = 28955,        // %1 path, %2 the attribute: spacing 0 or a direction that cannot be inverted
  kMsgVtkPointNotFinite = 28956,   // %1 path, %2 point
  kMsgVtkLatticeNotKept = 28957,   // %1 path: image data the working units' transform bends
};

// Reads a file, or bytes held in memory (`path` then only names them in
// messages). On failure `out` is left empty.
VtkStatus VtkReadFile(const std::string& path, VtkData& out);
VtkStatus VtkReadBytes(const unsigned char* data, std::size_t size, const std::string& path, VtkData& out);

// The file's text (XML head and appended block), and the file itself
// written beside `path` and renamed over it when complete (a failed write
// leaves what was there).
std::string VtkFileBytes(const VtkData& data);
VtkStatus VtkWriteFile(const VtkData& data, const std::string& path);

// A multiblock index naming `files` (relative to the index's folder) with
// their block names.
VtkStatus VtkWriteMultiBlock(const std::string& path, const std::vector<std::string>& files,
                             const std::vector<std::string>& names);

// The file name extension of a form (".vti", ".vts", ".vtp", ".vtu").
const char* VtkFormExtension(VtkForm form);

// A status with `code` and its text (arguments in order, merged into the
// text's markers).
VtkStatus VtkMakeStatus(int code, std::vector<std::string> arguments);
