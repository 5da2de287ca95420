// Design-file translator components: the engine layer that reads and writes
// design files (DGN v7 drawings and ASCII DXF drawings) for the reference
// geometry and the design-file export above it.
//
// A component is made by kind through CreateDesignReader / CreateDesignWriter
// while the component cache is up (InitComponentCache at start-up,
// FreeComponentCache at exit). Its operations keep the calling order and the
// success values the callers rely on; they are noted at each method, since
// they differ (some report success by 0, some by non-zero).
//
// Elements are exchanged as typed TranslatorElement records. Coordinates are
// doubles in the file's master units: a DGN file's coordinates are given
// relative to its global origin (raw units of resolution divided by the units
// of resolution per master unit, minus the origin; what ogrinfo prints), a DXF
// file's coordinates as they stand in the file. One element unit is one
// master unit, so the unit count of our components is 1.
//
// Kinds: 1 DGN, 2 ASCII DXF, 3 DWG. No DWG component exists: kind 3 is known
// (its extension is recognised) but its creation fails with
// kDesignComponentUnavailable, and the caller tells the user to convert the
// drawing to DXF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "shading/color_word.h"

// ---------------------------------------------------------------- kinds

inline constexpr int kDesignKindUnknown = -1;
inline constexpr int kDesignKindDgn = 1;
inline constexpr int kDesignKindDxf = 2;
inline constexpr int kDesignKindDwg = 3;

// The selector the callers hand to ReadElements/FreeElements/SetRange/
// WriteElements: elements in 3-D double coordinates. Any other selector is
// refused.
inline constexpr std::uint16_t kDesignSelector3d = 0x0200;

// The format-word bit that tells the caller the elements are 3-D and should
// be converted.
inline constexpr std::uint16_t kDesignFormat3d = 0x0200;

// ---------------------------------------------------------------- element types

// DGN element types. Every element record is typed by this numbering,
// whatever the kind of its file (the DXF reader gives its entities the
// type of the DGN element they correspond to), and bit t of the options'
// element-type selection selects type t.
enum DesignElementType : std::uint8_t {
  kElementCellHeader = 2,
  kElementLine = 3,
  kElementLineString = 4,
  kElementColorTable = 5,  // group data on level 1
  kElementShape = 6,
  kElementTextNode = 7,
  kElementDigitizerSetup = 8,
  kElementControlBlock = 9,  // the design file's header block
  kElementCurve = 11,
  kElementComplexChain = 12,
  kElementComplexShape = 14,
  kElementEllipse = 15,
  kElementArc = 16,
  kElementText = 17,
  kElementSurfaceHeader = 18,
  kElementSolidHeader = 19,
  kElementSplinePole = 21,
  kElementCone = 23,
  kElementSplineSurfaceHeader = 24,
  kElementSplineKnot = 26,
  kElementSplineCurve = 27,
  kElementSplineWeight = 28,
  kElementSharedCellDefinition = 34,
  kElementSharedCell = 35,
};

// ---------------------------------------------------------------- records

struct DesignPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Types 3 (line).
struct DesignLine {
  DesignPoint start;
  DesignPoint end;
};

// Types 4 (line string), 6 (shape), 11 (curve: its stored points, the first
// two and last two being end-tangent points as in the file), and the written
// records (always type 4). `form` and `closure` are what the export writers
// put: form 1 outline, 2 filled; closure 1 closed (the last point repeats the
// first), 0 open. The reader sets form 2 for a filled shape, else 1, and
// closure 1 for types 6 and 14 components that close.
struct DesignPointList {
  std::vector<DesignPoint> points;
  std::uint8_t form = 1;
  std::uint8_t closure = 0;
};

// Types 15 (ellipse) and 16 (arc). A point at angle a (degrees) is
//   centre + primary * cos(a) * axis_u + secondary * sin(a) * axis_v,
// axis_u and axis_v being orthonormal (the element's rotation applied to the
// x and y axes). An ellipse has start 0 and sweep 360; an arc runs from
// start_angle through sweep_angle (negative sweeps run clockwise).
struct DesignEllipse {
  DesignPoint centre;
  double primary = 0.0;
  double secondary = 0.0;
  DesignPoint axis_u{1.0, 0.0, 0.0};
  DesignPoint axis_v{0.0, 1.0, 0.0};
  double start_angle = 0.0;
  double sweep_angle = 360.0;
};

// Type 23 (cone): two circles in parallel planes joined by a side surface.
// A rim point of end k at angle a (radians) is
//   centre[k] + radius[k] * (cos(a) * axis_u + sin(a) * axis_v).
// axis_u and axis_v are orthonormal and span both end planes; normal is
// their cross product (pointing from end 0 to end 1 for an upright cone).
// `solid` is set for a capped (solid) cone, clear for a side surface alone.
struct DesignCone {
  DesignPoint centre[2];
  double radius[2] = {0.0, 0.0};
  DesignPoint axis_u{1.0, 0.0, 0.0};
  DesignPoint axis_v{0.0, 1.0, 0.0};
  DesignPoint normal{0.0, 0.0, 1.0};
  bool solid = false;
};

// Type 27 (B-spline curve) with its poles (types 21), and when the file has
// them its knots and weights as the file gives them: a DGN file its
// interior knots (type 26) and weights (type 28), a DXF file the whole knot
// vector (order + pole count values) and one weight a pole. `order` is the
// spline order (degree + 1). A closed DGN curve is periodic: its poles are
// not repeated.
//
// A DXF SPLINE given by the points it passes through instead of poles has
// no poles, knots or weights but its `fit_points`, with the directions of
// its end tangents when the drawing gives them (a zero vector when not).
struct DesignSpline {
  std::vector<DesignPoint> poles;
  std::vector<double> knots;
  std::vector<double> weights;
  int order = 4;
  bool closed = false;
  std::vector<DesignPoint> fit_points;
  DesignPoint start_tangent{0.0, 0.0, 0.0};
  DesignPoint end_tangent{0.0, 0.0, 0.0};
};

struct TranslatorElement;

// Types 12 (complex chain), 14 (complex shape) and 19 (solid): the
// component elements in file order.
struct DesignComplex {
  std::vector<TranslatorElement> components;
};

using DesignGeometry =
    std::variant<std::monostate, DesignLine, DesignPointList, DesignEllipse, DesignCone, DesignSpline,
                 DesignComplex>;

// One element as exchanged with the components. The reader fills every
// field it knows; the writer reads type, geometry, colour, fill colour,
// shape code and level.
struct TranslatorElement {
  // Running element number (the line-string writer of the export sets it).
  std::int32_t number = 0;
  // A DesignElementType: line, line string, shape, curve, complex chain,
  // complex shape, ellipse, arc, solid, cone or B-spline curve. The
  // writers take line strings (or, with shape code 13, shapes) and lines.
  std::uint8_t type = 0;
  DesignGeometry geometry;
  std::int32_t graphic_group = 0;
  ColorWord color = 0;
  // Line weight (0..31).
  double weight = 0.0;
  // 1 for written line strings, 0 otherwise.
  std::int32_t line_string_flag = 0;
  // Fill colour: the same as the colour for filled shapes, 0 otherwise.
  ColorWord fill_color = 0;
  // 13 for written shapes (closed, written as shapes), 0 for line strings.
  std::int32_t shape_code = 0;
  // Design-file level (DGN 1..63; DXF layers are numbered in order of
  // first appearance from 1, or taken from a numeric layer name 1..63).
  std::int32_t level = 0;
};

// Options of SetOptions: which levels and element types are read.
struct DesignReadOptions {
  // Level L (1..64) is bit (L-1) % 16 of word (L-1) / 16.
  std::uint16_t level_mask[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // Bit t selects DGN element type t (0..31).
  std::uint32_t element_types = 0xFFFFFFFFu;

  bool SelectsLevel(int level) const;
  bool SelectsType(int type) const;
};

// The range handed to SetRange before writing (the export's world box in
// written coordinates) and the unit id of the caller's unit table (0 when
// none was found). The DXF writer names that unit in $INSUNITS (the unit
// of the coordinates it is given), before any unit of its seed.
struct DesignRange {
  double low[3] = {0.0, 0.0, 0.0};
  double high[3] = {0.0, 0.0, 0.0};
  std::int32_t unit_id = 0;
};

// The open file's header as the callers see it.
struct DesignFileHeader {
  // Master and sub unit names: two characters each, blank-padded as in the
  // file, zero-terminated (empty when the file names none).
  char master_unit[3] = {0, 0, 0};
  char sub_unit[3] = {0, 0, 0};
  // Global origin in master units (DGN), or $INSBASE (DXF).
  double origin[3] = {0.0, 0.0, 0.0};
  // DGN: sub units per master unit and units of resolution per sub unit
  // (both 1 for DXF). Informative: coordinates are already in master units.
  std::int32_t subunits_per_master = 1;
  std::int32_t uor_per_subunit = 1;
  // DXF: $INSUNITS (0 unitless); -1 for DGN.
  std::int32_t insunits = -1;
  // 3 for a 3-D file, 2 for a 2-D one.
  std::int32_t dimension = 3;
};

// ---------------------------------------------------------------- results

// Creation results: negative is failure.
inline constexpr int kDesignCreated = 0;
inline constexpr int kDesignComponentUnavailable = -2147221164;  // no such component (kind 3)
inline constexpr int kDesignCacheNotReady = -2147221008;          // InitComponentCache not called
inline constexpr int kDesignUnknownKind = -2147024809;            // not a design-file kind

// SetOptions failure value.
inline constexpr int kDesignOptionsRefused = 13;

// Error codes of the writer's operations (non-zero results of Create,
// SetRange, WriteElements) and of the reader's Open and ReadElements.
inline constexpr int kDesignErrorOpen = 1;       // file cannot be opened or created
inline constexpr int kDesignErrorFormat = 2;     // not a file of this kind, or damaged
inline constexpr int kDesignErrorWrite = 3;      // writing failed (disk full, I/O error)
inline constexpr int kDesignErrorState = 4;      // operation out of order
inline constexpr int kDesignErrorArgument = 5;   // bad selector, count or element
inline constexpr int kDesignErrorSeed = 6;       // the seed file cannot be read
inline constexpr int kDesignErrorMemory = 7;     // the file asks for more memory than allowed

// ---------------------------------------------------------------- components

class DesignReader {
 public:
  // Slot 2: frees the component (closing the file and freeing any elements
  // still held).
  virtual void Release() = 0;
  // Slot 3: loads a settings file; non-zero is success.
  virtual int LoadSettings(const std::string& path) = 0;
  // Slot 4: opens the design file; 0 is success, else a kDesignError* code.
  virtual int Open(const std::string& path) = 0;
  // Slot 5: closes the file; non-zero is success.
  virtual int Close() = 0;
  // Slot 6: sets the level and element-type selection; kDesignOptionsRefused
  // is failure, 0 success.
  virtual int SetOptions(const DesignReadOptions& options) = 0;
  // Slot 7: prepares reading (argument 0); 0 is success.
  virtual int Prepare(int flags) = 0;
  // Slot 11: the component's format word; non-zero is success. Our readers
  // report kDesignFormat3d.
  virtual int GetFormatWord(std::uint16_t* word) = 0;
  // Slot 12: reads every selected element of the open file; 0 is success.
  // The array and its records belong to the component until FreeElements.
  virtual int ReadElements(std::uint16_t selector, int* count, TranslatorElement*** elements) = 0;
  // Slot 21: hands back what ReadElements gave.
  virtual void FreeElements(std::uint16_t selector, int count, TranslatorElement** elements) = 0;

  // The open file's header record; null when no file is open.
  virtual const DesignFileHeader* GetHeader() = 0;
  // The open file's unit count (element units per master unit: 1 for our
  // components); 0 when no file is open.
  virtual int GetUnitCount() = 0;
  // The last error as text ("" when none), for messages.
  virtual std::string LastError() const = 0;

 protected:
  virtual ~DesignReader() = default;
};

class DesignWriter {
 public:
  // Slot 2: frees the component. A file still open is abandoned: nothing is
  // left at its path.
  virtual void Release() = 0;
  // Slot 3: loads a settings file; non-zero is success.
  virtual int LoadSettings(const std::string& path) = 0;
  // Slot 4: creates the file at `path` from the seed (null or "" for none:
  // the built-in defaults); 0 is success. The DGN writer copies the seed's
  // header, colour table and elements; the DXF writer copies the seed's
  // header variables and entities. A seed that cannot be read is refused
  // (kDesignErrorSeed) and nothing is created. `flags` is 0.
  // The file is written beside `path` under a temporary name and renamed
  // onto `path` by a successful Close; until then `path` is untouched.
  virtual int Create(const std::string& path, int flags, const char* seed) = 0;
  // Slot 5: finishes the file (range, trailer) and renames it onto its path;
  // non-zero is success. On failure (or after any failed write) the
  // temporary is removed, `path` is untouched and 0 is returned.
  virtual int Close() = 0;
  // Slot 9: sets the range of the file; 0 is success.
  virtual int SetRange(std::uint16_t selector, const DesignRange& range) = 0;
  // Slot 10: writes `count` elements; 0 is success, else a kDesignError*
  // code (the file is then spoilt: Close fails).
  virtual int WriteElements(std::uint16_t selector, int count, TranslatorElement* const* elements, int reserved1,
                            int reserved2) = 0;

  // The created file's header record (after Create; null before).
  virtual const DesignFileHeader* GetHeader() = 0;
  // The created file's unit count (1 for our components; 0 before Create).
  virtual int GetUnitCount() = 0;
  virtual std::string LastError() const = 0;

 protected:
  virtual ~DesignWriter() = default;
};

// ---------------------------------------------------------------- factory

// Starts the component cache; returns 1. Calls nest (each needs a matching
// FreeComponentCache).
int InitComponentCache();
void FreeComponentCache();
bool ComponentCacheReady();

// Creates the reader or writer of a design-file kind with the creation
// context (1). Returns kDesignCreated and the component, or a negative
// result and null: kDesignComponentUnavailable for kind 3 (DWG),
// kDesignUnknownKind for any other kind, kDesignCacheNotReady before
// InitComponentCache.
int CreateDesignReader(int kind, int context, DesignReader** reader);
int CreateDesignWriter(int kind, int context, DesignWriter** writer);

// A readable name of the component of a kind ("DGN reader", "DXF writer",
// "DWG reader", ...), for reports.
std::string DesignComponentName(int kind, bool writer);

// Reports a component that could not be created on standard error: the
// component's name, the context, the result and the calling source and line.
void RCfatalerr(const std::string& component, int context, int result, const char* source, int line);

// ---------------------------------------------------------------- units

// Unit ids of the unit table (0 is none).
// GetUnitId(system 0, kind 1, name, out id): non-zero when the name (a DGN
// two-character unit name such as "m", "mm", "ft", "in", or a longer name
// such as "metres", "feet"; case and surrounding blanks ignored) is known.
int GetUnitId(int system, int kind, const char* name, int* id);

// ConvertDbuToUnit(mode 1, value, out result, id): the value, given in the
// unit `id`, expressed in metres (the unit the table relates units by). Non-zero
// when the mode and id are known; otherwise the result is the value itself
// and 0 is returned.
int ConvertDbuToUnit(int mode, double value, double* result, int id);

// The header of a drawing file (kind 2) without a component: opens the file,
// reads its header variables and closes it. Returns 1 with the header (origin
// $INSBASE, $INSUNITS and its unit name) and `scale`, the length of one
// drawing unit in metres through the unit table (1.0 when unitless or
// unknown); 0 when the file cannot be read as a drawing file (the header and
// scale are then left as given), with what failed in `error` and
// `opened` false when the file could not be opened at all (either may be
// null).
int ReadDrawingFileHeader(const std::string& path, DesignFileHeader* header, double* scale,
                          std::string* error = nullptr, bool* opened = nullptr);

// The unit name of a DXF $INSUNITS code ("" for 0 and unknown codes).
const char* DxfInsunitsName(int code);
// The $INSUNITS code of a unit id (0 when it has none).
int DxfInsunitsOfUnit(int id);
