// Datasets as VTK XML files and back (see vtk_dataset.h).
#include "exchange/vtk/vtk_dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "exchange/points/point_file.h"
#include "model/extents.h"
#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/sys/memory.h"

namespace {

// Turns datasets into in-memory VTK data and back, in two passes that mirror each other. Going
// out, the grid's shape picks a VTK form, its places are laid down as a lattice or as points,
// converted from storage to working places, and the fields follow as point arrays. Coming in,
// places are converted to storage first, a grid is built relative to a double-precision origin,
// and each point array becomes a field ahead of the coordinate fields. A lattice that the
// conversion bends falls back to explicit points in both directions. Empty integer nodes travel in
// a companion array named with this suffix.
constexpr const char* kValidSuffix = "_valid";

// Works by exclusion: a number type other than the two float types counts as integer. This decides
// how empty values travel, since floats can hold NaN and integers need a mask.
bool is_integer(int number_type) {
  return number_type != kNumberFloat32 && number_type != kNumberFloat64;
}

// False leaves *t untouched, so add_field can fall back to 64-bit floats for a type that has no
// case here.
bool vtk_type_of(int number_type, VtkType* t) {
  switch (number_type) {
    case kNumberInt8: *t = VtkType::kInt8; return true;
    case kNumberUInt8: *t = VtkType::kUInt8; return true;
    case kNumberInt16: *t = VtkType::kInt16; return true;
    case kNumberUInt16: *t = VtkType::kUInt16; return true;
    case kNumberInt32: *t = VtkType::kInt32; return true;
    case kNumberUInt32: *t = VtkType::kUInt32; return true;
    case kNumberFloat32: *t = VtkType::kFloat32; return true;
    case kNumberFloat64: *t = VtkType::kFloat64; return true;
    default: return false;
  }
}

// Types without a case of their own, the 64-bit integers among them, come back as 64-bit float.
// Callers that care about those test for them separately, as plan_type and fill_field do.
int number_type_of(VtkType t) {
  switch (t) {
    case VtkType::kInt8: return kNumberInt8;
    case VtkType::kUInt8: return kNumberUInt8;
    case VtkType::kInt16: return kNumberInt16;
    case VtkType::kUInt16: return kNumberUInt16;
    case VtkType::kInt32: return kNumberInt32;
    case VtkType::kUInt32: return kNumberUInt32;
    case VtkType::kFloat32: return kNumberFloat32;
    default: return kNumberFloat64;
  }
}

// Whether a grid's matrix takes its coordinates to storage unturned and
// unscaled (a translation at most).
bool unturned(const Grid* g) {
  double m[16];
  VMgrid_matrix(g, m);
  // Row 3 has no diagonal entry among the first three columns, so its three must be zero. The
  // shifts m[3], m[7] and m[11] are not looked at, which is what lets a translation pass.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      if (m[4 * r + c] != (r == c ? 1.0 : 0.0)) return false;
  return m[15] == 1.0;
}

// Decides whether image data can describe the grid: evenly spaced nodes on each axis and a matrix
// with bottom row 0 0 0 1. Rotation, scale and shear are allowed, because they keep the nodes on a
// lattice; a perspective row would not.
bool regular(const StructuredGrid* g) {
  for (int a = 0; a < 3; ++a)
    if (g->methods[a] != kIndexDelta) return false;
  double m[16];
  VMgrid_matrix(g, m);
  return m[12] == 0.0 && m[13] == 0.0 && m[14] == 0.0 && m[15] == 1.0;
}

// A field's array, and the mask of its empty nodes where an integer field has any.
void add_field(const Field* f, std::uint64_t nodes, bool current, VtkData& out) {
  // Coordinate fields are left out because the node places already carry them; an import makes new
  // ones.
  if (!f || (f->flags & kFieldCoordinate) || f->order < 1) return;
  // A field that is not constant must have one tuple for each node, or its array would not line up
  // with the points.
  if (!(f->flags & kFieldConstant) && static_cast<std::uint64_t>(f->count) != nodes) return;
  VtkArray a;
  a.name = f->name;
  a.components = f->order;
  // The role marks the current field, and VtkDataToDataset looks for it to choose the current
  // field again.
  if (current) a.role = "Scalars";
  const std::uint64_t elements = nodes * static_cast<std::uint64_t>(f->order);
  const bool mult = (f->flags & kFieldMult) != 0;
  VtkType type = VtkType::kFloat64;
  // A field with a multiplier is written as the multiplied numbers, which need not fit its stored
  // integer type, so it goes out as 64-bit float.
  if (mult || !vtk_type_of(f->number_type, &type)) type = VtkType::kFloat64;
  a.type = type;
  const int size = VtkTypeSize(type);
  a.bytes.resize(static_cast<std::size_t>(elements) * static_cast<std::size_t>(size));
  const bool has_void = (f->flags & kFieldVoid) != 0;
  // get_value is compared with the void value as it reads after scaling: a void of -10 with
  // multiplier 0.5 is looked for as -5.
  const double void_read = mult ? f->void_value * f->multiplier : f->void_value;
  const bool constant = (f->flags & kFieldConstant) != 0;
  std::vector<unsigned char> valid;
  bool any_empty = false;
  // The block copy needs stored and written types to agree and no per-value work. A float field
  // with a void value is excluded, since its empty values must become NaN one by one.
  if (!constant && !mult && f->values && f->number_type == number_type_of(type) && !(has_void && !is_integer(f->number_type))) {
    // The stored values as they are.
    std::memcpy(a.bytes.data(), f->values, a.bytes.size());
  } else {
    for (std::uint64_t e = 0; e < elements; ++e) {
      // A constant field holds one tuple, repeated for each node: with order 3, elements 0 to 5
      // read values 0, 1, 2, 0, 1, 2.
      double v = f->get_value(f, static_cast<std::size_t>(constant ? e % static_cast<std::uint64_t>(f->order) : e));
      // The type tested is the one written, so an integer field with a multiplier, going out as
      // 64-bit float, gets NaN for its empty values too. Plain integer arrays keep the void number
      // and rely on the mask below.
      if (has_void && v == void_read && !is_integer(type == VtkType::kFloat64 ? kNumberFloat64 : f->number_type))
        v = std::numeric_limits<double>::quiet_NaN();
      unsigned char* p = a.bytes.data() + e * static_cast<std::uint64_t>(size);
      if (type == VtkType::kFloat32) {
        const float x = static_cast<float>(v);
        std::memcpy(p, &x, 4);
      } else if (type == VtkType::kFloat64) {
        std::memcpy(p, &v, 8);
      } else {
        // Integer constant fields: the value in the field's own type.
        const long long x = std::isfinite(v) ? static_cast<long long>(v) : 0;
        // Copies the low bytes of the 64-bit value, as many as the type has, which relies on
        // little-endian byte order.
        std::memcpy(p, &x, static_cast<std::size_t>(size));
      }
    }
  }
  // Fields with a multiplier need no mask, as their empty values are already NaN.
  if (has_void && is_integer(f->number_type) && !mult) {
    valid.assign(static_cast<std::size_t>(nodes), 1);
    for (std::uint64_t n = 0; n < nodes; ++n)
      for (int c = 0; c < f->order; ++c) {
        // Components of a node lie together: with order 3, node 2 has elements 6, 7 and 8. A
        // constant field has just its one tuple to test.
        const std::uint64_t e = constant ? static_cast<std::uint64_t>(c) : n * static_cast<std::uint64_t>(f->order) + static_cast<std::uint64_t>(c);
        if (f->get_value(f, static_cast<std::size_t>(e)) == f->void_value) {
          // One empty component marks the whole node empty, because the mask has one byte per node
          // and not one per component.
          valid[static_cast<std::size_t>(n)] = 0;
          any_empty = true;
        }
      }
  }
  out.point_data.push_back(std::move(a));
  // The mask is written when at least one node is empty, so a full field gains no second array.
  if (any_empty) {
    VtkArray m;
    m.name = std::string(f->name) + kValidSuffix;
    m.type = VtkType::kUInt8;
    m.bytes = std::move(valid);
    out.point_data.push_back(std::move(m));
  }
}

// Goes through the slots in order, so the arrays keep the field order. Empty slots are passed on
// as null and dropped by add_field.
void add_fields(const Dataset* ds, std::uint64_t nodes, VtkData& out) {
  for (int s = 0; s < ds->nfields; ++s) {
    const Field* f = ds->fields[s];
    add_field(f, nodes, f && f == ds->current_field, out);
  }
}

// Fills x, y, z per node in storage places and in double precision, with the grid's matrix and
// origin applied by VMgrid_node_place. Conversion to working places is left to the caller.
void node_places(const Grid* g, std::uint64_t nodes, std::vector<double>& points) {
  points.resize(static_cast<std::size_t>(3 * nodes));
  for (std::uint64_t n = 0; n < nodes; ++n) VMgrid_node_place(g, n, points.data() + 3 * n);
}

// Returns the extension with its dot, in lower case, so that it compares directly with
// VtkFormExtension: "/a/model.VTI" gives ".vti".
std::string extension_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/a.b/model" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

// Asks through the status of the check, so a coordinate system that cannot be used counts as not
// loaded.
bool system_loaded() {
  int code = 0;
  return VMcheck_coordinate_system(nullptr, &code) == kStatusSuccess;
}

// Converts in place. A false return can leave earlier slices already converted, so the caller must
// discard the points.
bool convert_points(double* points, std::uint64_t count, VtkUnitsWay way) {
  // The conversions take an int count: large sets go in slices.
  constexpr std::uint64_t kSlice = 1u << 20;
  // For example, 2,500,000 points go as two slices of 1,048,576 and one of 402,848.
  for (std::uint64_t at = 0; at < count; at += kSlice) {
    const int n = static_cast<int>(std::min(kSlice, count - at));
    double* p = points + 3 * at;
    int code = 0;
    const int r = way == VtkUnitsWay::kToWorking ? VMstorage_to_working_points(p, n, p, &code)
                                                 : VMworking_to_storage_points(p, n, p, &code);
    if (r != kStatusSuccess) return false;
  }
  return true;
}

// Image data whose every point is P0 + sum_c col_c (i_c - e_c) stays image
// data: the converted origin is that of point (0, 0, 0) and each spacing
// and direction column comes from the converted column.
void set_lattice(VtkData& d, const double origin[3], const double cols[9]) {
  for (int c = 0; c < 3; ++c) {
    // The column's length becomes the spacing and what remains the unit direction: a column (0, 3,
    // 4) gives spacing 5 and direction (0, 0.6, 0.8). A column of length zero takes its own axis,
    // so the direction matrix does not lose a dimension.
    const double len = std::sqrt(cols[c] * cols[c] + cols[3 + c] * cols[3 + c] + cols[6 + c] * cols[6 + c]);
    d.spacing[c] = len;
    for (int r = 0; r < 3; ++r) d.direction[3 * r + c] = len > 0 ? cols[3 * r + c] / len : (r == c ? 1.0 : 0.0);
  }
  std::copy(origin, origin + 3, d.origin);
}

// Changes `d` only through set_lattice at the very end, so a false return leaves the lattice as it
// was. With no coordinate system loaded the change is linear and is applied directly; otherwise
// the corners are converted and tested.
bool convert_image(VtkData& d, VtkUnitsWay way) {
  double cols[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) cols[3 * r + c] = d.direction[3 * r + c] * d.spacing[c];
  // Without a coordinate system each axis has just a scale and a shift, which keep a lattice a
  // lattice, so no corner test is needed.
  if (!system_loaded()) {
    // Each axis scaled by its units and shifted: the origin is a place, the
    // columns are steps (scaled, not shifted).
    const WorkingUnits& u = VMworking_units();
    const double units[3] = {u.xy_storage_units, u.xy_storage_units, u.z_storage_units};
    double origin[3] = {d.origin[0], d.origin[1], d.origin[2]};
    if (!convert_points(origin, 1, way)) return false;
    // The scale goes by row, the axis the component points along, and not by column. With storage
    // units of 0.5, a step of 10 becomes 20 on the way to working places and 5 on the way back.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        cols[3 * r + c] = way == VtkUnitsWay::kToWorking ? cols[3 * r + c] / units[r] : cols[3 * r + c] * units[r];
    set_lattice(d, origin, cols);
    return true;
  }
  // Through the coordinate system: the corners of the piece, converted,
  // must still be the corners of a lattice.
  std::int64_t n[3];
  // Counts steps, not points. Further down a single-point axis is given one step, so that its
  // column still has a direction to measure.
  for (int c = 0; c < 3; ++c) n[c] = static_cast<std::int64_t>(d.extent_points(c)) - 1;
  // The first point, then the last along each axis (one step along an
  // axis of one point).
  double corners[12];
  for (int k = 0; k < 4; ++k)
    for (int r = 0; r < 3; ++r) {
      double v = d.origin[r];
      for (int c = 0; c < 3; ++c)
        v += cols[3 * r + c] * static_cast<double>(d.extent[2 * c] + (k == c + 1 ? std::max<std::int64_t>(n[c], 1) : 0));
      corners[3 * k + r] = v;
    }
  double all[24];  // the eight corners
  // Bit c of b says whether the corner lies at the far end of axis c, so corner 5 is far along
  // axes 0 and 2. Corners are sums of edges here, before conversion, when the piece is still an
  // exact lattice.
  for (int b = 0; b < 8; ++b)
    for (int r = 0; r < 3; ++r) {
      double v = corners[r];
      for (int c = 0; c < 3; ++c)
        if (b & (1 << c)) v += corners[3 * (c + 1) + r] - corners[r];
      all[3 * b + r] = v;
    }
  // Both sets go through the conversion separately: the four define the new columns, and the eight
  // are what those columns must reproduce.
  if (!convert_points(corners, 4, way) || !convert_points(all, 8, way)) return false;
  // Converted, the corners must be those of the converted columns, to
  // rounding: to 1e-9 of the diagonal, and the last bits of the places.
  double size = 0.0, far = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double step = static_cast<double>(std::max<std::int64_t>(n[c], 1));
    // Dividing the converted edge by its steps gives the new column: an edge of 40 over 4 steps is
    // a step of 10.
    for (int r = 0; r < 3; ++r) cols[3 * r + c] = (corners[3 * (c + 1) + r] - corners[r]) / step;
    // Corner 7 starts at index 21 and corner 0 at index 0, so this adds up the squared diagonal of
    // the converted piece.
    size += (all[21 + c] - all[c]) * (all[21 + c] - all[c]);
  }
  for (int i = 0; i < 24; ++i) far = std::max(far, std::fabs(all[i]));
  // The first term scales with the piece, the second with the size of its coordinates. A diagonal
  // of 1000 at places up to 500,000 allows 1e-6 + 5e-7 = 1.5e-6.
  const double tolerance = 1e-9 * std::sqrt(size) + 1e-12 * far;
  for (int b = 0; b < 8; ++b)
    for (int r = 0; r < 3; ++r) {
      double v = corners[r];
      for (int c = 0; c < 3; ++c)
        if (b & (1 << c)) v += cols[3 * r + c] * static_cast<double>(std::max<std::int64_t>(n[c], 1));
      // Written as a negated "within", so that a NaN from the conversion fails the test instead of
      // slipping past it.
      if (!(std::fabs(v - all[3 * b + r]) <= tolerance)) return false;
    }
  double origin[3];
  for (int r = 0; r < 3; ++r) {
    origin[r] = corners[r];
    // The corner found is that of the first index, while the image origin belongs to index (0, 0,
    // 0), so the extent's lower ends are stepped back. A corner at 130 with step 10 and lower end
    // 3 gives 100.
    for (int c = 0; c < 3; ++c) origin[r] -= cols[3 * r + c] * static_cast<double>(d.extent[2 * c]);
  }
  set_lattice(d, origin, cols);
  return true;
}

// Image data as the structured grid of its points.
void image_to_points(VtkData& d) {
  const std::uint64_t count = d.point_count();
  std::vector<double> points(static_cast<std::size_t>(3 * count));
  std::uint64_t at = 0;
  // The first index runs fastest, the order in which the point arrays hold their tuples; another
  // nesting would pair values with the wrong points.
  for (std::int64_t k = d.extent[4]; k <= d.extent[5]; ++k)
    for (std::int64_t j = d.extent[2]; j <= d.extent[3]; ++j)
      for (std::int64_t i = d.extent[0]; i <= d.extent[1]; ++i, ++at) {
        const double ijk[3] = {static_cast<double>(i), static_cast<double>(j), static_cast<double>(k)};
        for (int r = 0; r < 3; ++r) {
          double v = d.origin[r];
          for (int c = 0; c < 3; ++c) v += d.direction[3 * r + c] * d.spacing[c] * ijk[c];
          points[static_cast<std::size_t>(3 * at) + static_cast<std::size_t>(r)] = v;
        }
      }
  d.points = std::move(points);
  // The form changes after the points are in place, and from then on VtkConvertPositions works on
  // the points and not on the lattice.
  d.form = VtkForm::kStructuredGrid;
}

}  // namespace

// Takes x, y, z triples and converts them in place; when it returns false some of them may already
// be converted.
bool VtkConvertPoints(std::vector<double>& points, VtkUnitsWay way) {
  return convert_points(points.data(), points.size() / 3, way);
}

// Image data is converted as a lattice, and false can then mean that the lattice does not survive,
// which callers answer by going to explicit points.
bool VtkConvertPositions(VtkData& d, VtkUnitsWay way) {
  if (d.form == VtkForm::kImageData) return convert_image(d, way);
  return VtkConvertPoints(d.points, way);
}

// Chooses by grid type; a structured grid is image data when regular() holds and a structured grid
// of points otherwise. False for a null dataset, one without a grid, or another type.
bool VtkFormOf(const Dataset* ds, VtkForm* form) {
  if (!ds || !ds->grid) return false;
  switch (ds->grid->type) {
    case kGridStructured:
      *form = regular(static_cast<const StructuredGrid*>(ds->grid)) ? VtkForm::kImageData : VtkForm::kStructuredGrid;
      return true;
    case kGridPoints:
    case kGridSurface: *form = VtkForm::kPolyData; return true;
    case kGridFemMesh: *form = VtkForm::kUnstructuredGrid; return true;
    default: return false;
  }
}

// Accepts the dataset's own form, or a structured grid in place of image data, which is the
// fallback for a bent lattice. On failure `out` is left empty, not half filled.
VtkStatus VtkDatasetToData(const Dataset* ds, VtkForm form, VtkData& out) {
  out = VtkData{};
  VtkForm own;
  if (!VtkFormOf(ds, &own) ||
      !(form == own || (form == VtkForm::kStructuredGrid && own == VtkForm::kImageData)))
    return VtkMakeStatus(kMsgVtkKindNotWritten, {});
  try {
    out.form = form;
    const Grid* grid = ds->grid;
    // A negative node count is taken as no nodes, so that the unsigned sizes below do not wrap.
    const std::uint64_t nodes = static_cast<std::uint64_t>(std::max(grid->node_count, 0));
    if (grid->type == kGridStructured) {
      const auto* g = static_cast<const StructuredGrid*>(grid);
      for (int a = 0; a < 3; ++a) out.extent[2 * a + 1] = static_cast<std::int64_t>(g->dims[a]) - 1;
      if (form == VtkForm::kImageData) {
        // Node (i, j, k) stands at origin + shift + M (low + (i, j, k) delta):
        // the spacing is the step along each column of M, the direction the
        // column's way. The box is taken as the decimals it was written as.
        double m[16];
        VMgrid_matrix(g, m);
        double low[3], step[3];
        for (int a = 0; a < 3; ++a) {
          low[a] = VMfloat_decimal(g->box[2 * a]);
          const double high = VMfloat_decimal(g->box[2 * a + 1]);
          // An axis of one node has no step to measure and gets 1. Otherwise the box is divided by
          // the gaps: 0 to 40 over 5 nodes is a step of 10.
          step[a] = g->dims[a] > 1 ? (high - low[a]) / static_cast<double>(g->dims[a] - 1) : 1.0;
          if (step[a] == 0.0) step[a] = 1.0;
        }
        // The origin is the place of the node at the low end of the box, passed through the whole
        // placement of the grid.
        VMgrid_place(g, low, out.origin);
        for (int c = 0; c < 3; ++c) {
          const double len = std::sqrt(m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]);
          // The spacing is kept positive, and a box that runs downward turns the direction column
          // around instead: a step of -10 gives spacing 10 and a negated column.
          out.spacing[c] = std::fabs(step[c]) * len;
          for (int r = 0; r < 3; ++r)
            out.direction[3 * r + c] = len > 0 ? m[4 * r + c] / len * (step[c] < 0 ? -1.0 : 1.0) : (r == c ? 1.0 : 0.0);
        }
        // Without a turn the direction is set to the plain identity, free of rounding or negative
        // zeros from the division above.
        if (unturned(g) && step[0] > 0 && step[1] > 0 && step[2] > 0)
          for (int i = 0; i < 9; ++i) out.direction[i] = i % 4 == 0 ? 1.0 : 0.0;
      } else {
        node_places(g, nodes, out.points);
      }
    } else if (grid->type == kGridPoints) {
      node_places(grid, nodes, out.points);
      // Each point gets a vertex cell of its own. An offset is the end of its cell in the
      // connectivity, so these run 1, 2, 3 and so on.
      out.verts.connectivity.resize(static_cast<std::size_t>(nodes));
      out.verts.offsets.resize(static_cast<std::size_t>(nodes));
      for (std::uint64_t n = 0; n < nodes; ++n) {
        out.verts.connectivity[static_cast<std::size_t>(n)] = static_cast<std::int64_t>(n);
        out.verts.offsets[static_cast<std::size_t>(n)] = static_cast<std::int64_t>(n + 1);
      }
    } else if (grid->type == kGridSurface) {
      const auto* s = static_cast<const SurfaceGrid*>(grid);
      node_places(grid, nodes, out.points);
      for (int t = 0; t < s->triangle_count; ++t) {
        const int* q = s->triangles + 3 * t;
        // A triangle naming a node outside the grid is left out, since a cell may refer only to
        // points that are written.
        if (q[0] < 0 || q[1] < 0 || q[2] < 0 || q[0] >= grid->node_count || q[1] >= grid->node_count ||
            q[2] >= grid->node_count)
          continue;
        out.polys.connectivity.insert(out.polys.connectivity.end(), {q[0], q[1], q[2]});
        // Taken from the connectivity's size after the insert, so skipped triangles leave no gap
        // in the offsets: 3, 6, 9.
        out.polys.offsets.push_back(static_cast<std::int64_t>(out.polys.connectivity.size()));
      }
    } else {
      const auto* mesh = static_cast<const FemMesh*>(grid);
      node_places(grid, nodes, out.points);
      const std::size_t cells = static_cast<std::size_t>(std::max(mesh->element_count, 0));
      // Four node numbers per element, copied in the mesh's order; the offsets are then 4, 8, 12.
      out.cells.connectivity.assign(mesh->elements, mesh->elements + 4 * cells);
      out.cells.offsets.resize(cells);
      for (std::size_t c = 0; c < cells; ++c) out.cells.offsets[c] = static_cast<std::int64_t>(4 * (c + 1));
      out.cell_types.assign(cells, kVtkTetrahedron);
    }
    // Storage places to the working places users see.
    if (!VtkConvertPositions(out, VtkUnitsWay::kToWorking)) {
      // Image data gets its own code because VtkWriteDataset recognises it and tries again with
      // points; `image` must be read before `out` is cleared.
      const bool image = out.form == VtkForm::kImageData;
      out = VtkData{};
      return VtkMakeStatus(image ? kMsgVtkLatticeNotKept : kStatusBadArgument, {});
    }
    add_fields(ds, nodes, out);
  } catch (const std::bad_alloc&) {
    out = VtkData{};
    return VtkMakeStatus(kStatusNoMemory, {});
  }
  return VtkMakeStatus(kStatusSuccess, {});
}

// The dataset sets the form and the extension may narrow it: ".vts" turns image data into a
// structured grid, another VTK form's extension is refused, and an extension that is not one of
// these keeps the dataset's own form. The file is written after the data is complete, so a failed
// conversion does not reach VtkWriteFile.
VtkStatus VtkWriteDataset(const Dataset* ds, const std::string& path) {
  VtkForm form;
  if (!VtkFormOf(ds, &form)) return VtkMakeStatus(kMsgVtkKindNotWritten, {path});
  const std::string ext = extension_of(path);
  // Must come before the loop below, which would otherwise refuse ".vts" for image data.
  if (ext == ".vts" && form == VtkForm::kImageData) form = VtkForm::kStructuredGrid;
  for (const VtkForm f : {VtkForm::kImageData, VtkForm::kStructuredGrid, VtkForm::kPolyData, VtkForm::kUnstructuredGrid})
    if (ext == VtkFormExtension(f) && f != form) return VtkMakeStatus(kMsgVtkKindNotWritten, {path});
  VtkData data;
  VtkStatus s = VtkDatasetToData(ds, form, data);
  if (s.code == kMsgVtkLatticeNotKept) {
    // Image data the coordinate system bends: a structured grid of its
    // converted points, unless image data was asked for by name.
    if (ext == ".vti") return VtkMakeStatus(kMsgVtkLatticeNotKept, {path});
    s = VtkDatasetToData(ds, VtkForm::kStructuredGrid, data);
  }
  if (!s.ok()) return s;
  return VtkWriteFile(data, path);
}

namespace {

// The values of an array as the field's number type takes them.
struct FieldPlan {
  // Both pointers lead into the point_data the plan was made from, which must outlive the plan and
  // not be resized meanwhile.
  const VtkArray* array = nullptr;
  const VtkArray* mask = nullptr;  // "<name>_valid"
  int number_type = kNumberFloat32;
};

// Fields have no 64-bit integers, so such an array becomes 32-bit when all its values fit. One
// value outside, such as 3,000,000,000, turns the whole array into 64-bit floats.
int plan_type(const VtkArray& a) {
  if (a.type != VtkType::kInt64 && a.type != VtkType::kUInt64) return number_type_of(a.type);
  const std::uint64_t n = a.values();
  for (std::uint64_t i = 0; i < n; ++i) {
    const double v = VtkArrayValue(a, i);
    if (v < INT32_MIN || v > INT32_MAX) return kNumberFloat64;
  }
  return kNumberInt32;
}

// Keeps the file's order of arrays, which becomes the order of the fields. Masks are joined to the
// arrays they belong to and do not become fields themselves.
std::vector<FieldPlan> plan_fields(const VtkData& d, std::uint64_t nodes) {
  std::vector<FieldPlan> plans;
  for (const VtkArray& a : d.point_data) {
    // An array with another number of tuples cannot be laid on the nodes and is passed over.
    if (a.tuples() != nodes) continue;
    // A mask beside an integer array of its name is that field's empty nodes.
    const std::string& n = a.name;
    // The name must be longer than the suffix, so an array called just "_valid" is an ordinary
    // field.
    if (a.type == VtkType::kUInt8 && a.components == 1 && n.size() > std::strlen(kValidSuffix) &&
        n.compare(n.size() - std::strlen(kValidSuffix), std::string::npos, kValidSuffix) == 0) {
      const std::string base = n.substr(0, n.size() - std::strlen(kValidSuffix));
      // The suffix alone does not make a mask: "litho_valid" is one when an integer array "litho"
      // with as many tuples stands beside it. Next to a float array, or alone, it is imported as a
      // field.
      const bool belongs = std::any_of(d.point_data.begin(), d.point_data.end(), [&](const VtkArray& o) {
        return o.name == base && o.tuples() == nodes && o.type != VtkType::kFloat32 && o.type != VtkType::kFloat64;
      });
      if (belongs) continue;
    }
    FieldPlan p;
    p.array = &a;
    p.number_type = plan_type(a);
    if (is_integer(p.number_type))
      for (const VtkArray& o : d.point_data)
        if (o.name == a.name + kValidSuffix && o.type == VtkType::kUInt8 && o.components == 1 && o.tuples() == nodes)
          p.mask = &o;
    plans.push_back(p);
  }
  return plans;
}

// Fills a new field from its array.
int fill_field(Field* f, const FieldPlan& p) {
  const VtkArray& a = *p.array;
  const std::uint64_t n = a.values();
  // With equal types the bytes are copied as they are. 64-bit integers are kept out because
  // number_type_of calls them 64-bit float, and their bytes would then be read as such.
  if (number_type_of(a.type) == p.number_type && a.type != VtkType::kInt64 && a.type != VtkType::kUInt64) {
    std::memcpy(f->values, a.bytes.data(), a.bytes.size());
  } else {
    for (std::uint64_t i = 0; i < n; ++i) f->set_value(f, static_cast<std::size_t>(i), VtkArrayValue(a, i));
  }
  if (p.mask) {
    // The void value is what an empty node holds.
    const std::uint64_t nodes = a.tuples();
    bool found = false;
    for (std::uint64_t node = 0; node < nodes; ++node) {
      // A zero byte in the mask means an empty node; any other value means the node is filled.
      if (p.mask->bytes[static_cast<std::size_t>(node)] != 0) continue;
      const double v = f->get_value(f, static_cast<std::size_t>(node * static_cast<std::uint64_t>(a.components)));
      if (!found) {
        // The first empty node's first component sets the void value, and every component of every
        // empty node is then set to it. If empty nodes 2 and 5 hold -1 and 0, the void value is -1
        // and node 5 becomes -1.
        f->void_value = v;
        f->flags |= kFieldVoid;
        found = true;
      }
      for (int c = 0; c < a.components; ++c)
        f->set_value(f, static_cast<std::size_t>(node * static_cast<std::uint64_t>(a.components) + static_cast<std::uint64_t>(c)),
                     f->void_value);
    }
  }
  // Comes last, so that the range is worked out from the final values with the void value known.
  VMupdate_field_range(f);
  return kStatusSuccess;
}

// The storage box of points, and the origin they are kept relative to;
// false (with the status) beyond the reach of a place.
bool place_points(const double* xyz, std::uint64_t count, double origin[3], float box[6], VtkStatus* s,
                  const std::string& path) {
  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  for (std::uint64_t n = 0; n < count; ++n)
    for (int a = 0; a < 3; ++a) {
      const double v = xyz[3 * n + static_cast<std::uint64_t>(a)];
      // Tested before the comparisons below, which are false for a NaN and would let it pass
      // unnoticed into the grid.
      if (!std::isfinite(v)) {
        *s = VtkMakeStatus(kMsgVtkPointNotFinite, {path, std::to_string(n)});
        return false;
      }
      if (n == 0 || v < low[a]) low[a] = v;
      if (n == 0 || v > high[a]) high[a] = v;
    }
  std::string why;
  // The reach is checked on the full double-precision box, before anything is narrowed to float.
  if (VMplace_check_reach(low, high, &why) != kStatusSuccess) {
    *s = VtkStatus{kStatusBeyondReach, why, {why}};
    return false;
  }
  VMplace_origin_for(low, high, origin);
  for (int a = 0; a < 3; ++a) {
    // Grids keep floats, so the origin is taken off in double first. Near 5,000,000 neighbouring
    // floats are 0.5 apart, and finer detail would be lost without it.
    box[2 * a] = static_cast<float>(low[a] - origin[a]);
    box[2 * a + 1] = static_cast<float>(high[a] - origin[a]);
  }
  return true;
}

// Expects storage places. On failure *out is null and the code is returned; *s is filled as well
// when there is a message with details, and the caller prefers that one.
int make_grid(const VtkData& d, const std::string& path, Grid** out, int* grid_type, VtkStatus* s) {
  *out = nullptr;
  const std::uint64_t nodes = d.point_count();
  // Grids count their nodes in an int, so a larger count is refused before the casts below.
  if (nodes > static_cast<std::uint64_t>(INT32_MAX)) return kStatusNoMemory;
  switch (d.form) {
    case VtkForm::kImageData: {
      // Point (i, j, k) at O + D (i sx, j sy, k sz): the grid's coordinates
      // run from 0 by |s| and its matrix is D with the spacing's signs.
      double lin[9];
      bool axes = true;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          // The sign of the spacing moves into the matrix: direction 1 with spacing -2 gives -1
          // here. Such a mirrored axis is not "on the axes" and takes the matrix branch.
          lin[3 * r + c] = d.direction[3 * r + c] * (d.spacing[c] < 0 ? -1.0 : 1.0);
          axes = axes && lin[3 * r + c] == (r == c ? 1.0 : 0.0);
        }
      const double det = lin[0] * (lin[4] * lin[8] - lin[5] * lin[7]) - lin[1] * (lin[3] * lin[8] - lin[5] * lin[6]) +
                         lin[2] * (lin[3] * lin[7] - lin[4] * lin[6]);
      unsigned dims[3];
      double span[3];
      for (int a = 0; a < 3; ++a) {
        dims[a] = static_cast<unsigned>(d.extent_points(a));
        // Steps times spacing, without sign: 5 points at spacing -2 span 8.
        span[a] = std::fabs(d.spacing[a]) * static_cast<double>(dims[a] - 1);
        // Zero spacing would put several points on one place; on an axis of one point it does no
        // harm and is let through.
        if ((dims[a] > 1 && d.spacing[a] == 0.0) || !std::isfinite(span[a])) {
          *s = VtkMakeStatus(kMsgVtkDirection, {path, "Spacing"});
          return s->code;
        }
      }
      // A determinant near zero means the three columns lie in one plane, so the lattice has no
      // volume and its matrix no inverse.
      if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
        *s = VtkMakeStatus(kMsgVtkDirection, {path, "Direction"});
        return s->code;
      }
      // The first point the piece holds, and where the lattice reaches.
      double first[3];
      // A piece may start away from index 0: origin 100, spacing 10 and extent 3 to 7 give a first
      // point at 130, and with a span of 40 it reaches 170.
      for (int r = 0; r < 3; ++r) {
        first[r] = d.origin[r];
        for (int c = 0; c < 3; ++c)
          first[r] += d.direction[3 * r + c] * d.spacing[c] * static_cast<double>(d.extent[2 * c]);
      }
      double low[3], high[3];
      for (int a = 0; a < 3; ++a) low[a] = high[a] = first[a];
      // The bits of `corner` choose the axes to go along. All corners are needed because a turned
      // lattice can have its extremes at any of them.
      for (int corner = 1; corner < 8; ++corner)
        for (int r = 0; r < 3; ++r) {
          double v = first[r];
          for (int c = 0; c < 3; ++c)
            if (corner & (1 << c)) v += lin[3 * r + c] * span[c];
          low[r] = std::min(low[r], v);
          high[r] = std::max(high[r], v);
        }
      std::string why;
      if (VMplace_check_reach(low, high, &why) != kStatusSuccess) {
        *s = VtkStatus{kStatusBeyondReach, why, {why}};
        return s->code;
      }
      double origin[3];
      const bool far = VMplace_origin_for(low, high, origin);
      float box[6];
      StructuredGrid* g = nullptr;
      const int methods[3] = {kIndexDelta, kIndexDelta, kIndexDelta};
      if (axes) {
        // On the axes: the box holds the places (relative to a far origin).
        if (far) std::copy(first, first + 3, origin);
        for (int a = 0; a < 3; ++a) {
          box[2 * a] = static_cast<float>(first[a] - origin[a]);
          // The high end is summed in double and rounded once, instead of adding a span to an
          // already rounded low end.
          box[2 * a + 1] = static_cast<float>(first[a] - origin[a] + span[a]);
        }
        const int code = VMcreate_grid(&g, box, dims, methods);
        if (code != kStatusSuccess) return code;
        std::copy(origin, origin + 3, g->origin);
      } else {
        // Here the box is in the lattice's own coordinates, starting at 0, and the matrix turns
        // and places it.
        for (int a = 0; a < 3; ++a) {
          box[2 * a] = 0.0f;
          box[2 * a + 1] = static_cast<float>(span[a]);
        }
        const int code = VMcreate_grid(&g, box, dims, methods);
        if (code != kStatusSuccess) return code;
        std::copy(origin, origin + 3, g->origin);
        double m[16] = {0};
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < 3; ++c) m[4 * r + c] = lin[3 * r + c];
          // The shift is what remains of the first point after the origin, which the grid adds
          // separately; the full place here would count the origin twice.
          m[4 * r + 3] = first[r] - origin[r];
        }
        m[15] = 1.0;
        VMgrid_set_matrix(g, m);
      }
      // Follows the origin and the matrix, the parts of the placement that were just set.
      VMcompute_combined_matrix(g);
      *out = g;
      *grid_type = kGridStructured;
      return kStatusSuccess;
    }
    case VtkForm::kStructuredGrid: {
      double origin[3];
      float box[6];
      if (!place_points(d.points.data(), nodes, origin, box, s, path)) return s->code;
      unsigned dims[3];
      for (int a = 0; a < 3; ++a) dims[a] = static_cast<unsigned>(d.extent_points(a));
      // Each node has its own coordinates on all three axes, filled in below, since nothing about
      // the spacing can be assumed.
      const int methods[3] = {kIndexIJK, kIndexIJK, kIndexIJK};
      StructuredGrid* g = nullptr;
      const int code = VMcreate_grid(&g, box, dims, methods);
      if (code != kStatusSuccess) return code;
      std::copy(origin, origin + 3, g->origin);
      for (std::uint64_t n = 0; n < nodes; ++n)
        for (int a = 0; a < 3; ++a)
          g->coords[a][n] = static_cast<float>(d.points[static_cast<std::size_t>(3 * n) + static_cast<std::size_t>(a)] - origin[a]);
      VMcompute_combined_matrix(g);
      *out = g;
      *grid_type = kGridStructured;
      return kStatusSuccess;
    }
    case VtkForm::kPolyData:
    case VtkForm::kUnstructuredGrid: {
      double origin[3];
      float box[6];
      if (!place_points(d.points.data(), nodes, origin, box, s, path)) return s->code;
      float* xyz = nullptr;
      // Poly data comes in as its points alone: the cells are not used, so a surface that was
      // written out returns as a point grid.
      if (d.form == VtkForm::kPolyData) {
        PointGrid* g = nullptr;
        const int code = VMcreate_point_grid(&g, box, static_cast<int>(nodes));
        if (code != kStatusSuccess) return code;
        xyz = g->nodes;
        *out = g;
        *grid_type = kGridPoints;
      } else {
        if (d.cells.count() == 0) {
          *s = VtkMakeStatus(kMsgVtkNoCells, {path});
          return s->code;
        }
        // Keeps four times the cell count, the size of the element array, within an int.
        if (d.cells.count() > static_cast<std::size_t>(INT32_MAX / 4)) return kStatusNoMemory;
        FemMesh* mesh = nullptr;
        const int cells = static_cast<int>(d.cells.count());
        const int code = VMcreate_fem_mesh(&mesh, box, cells, static_cast<int>(nodes), 0);
        if (code != kStatusSuccess) return code;
        // Takes four consecutive node numbers per cell without looking at offsets or cell types,
        // so the data handed in must consist of tetrahedra.
        for (std::size_t i = 0; i < 4 * static_cast<std::size_t>(cells); ++i)
          mesh->elements[i] = static_cast<int>(d.cells.connectivity[i]);
        xyz = mesh->nodes;
        *out = mesh;
        *grid_type = kGridFemMesh;
      }
      std::copy(origin, origin + 3, (*out)->origin);
      // The values run x, y, z, so n % 3 picks the origin's axis.
      for (std::uint64_t n = 0; n < 3 * nodes; ++n)
        xyz[n] = static_cast<float>(d.points[static_cast<std::size_t>(n)] - origin[n % 3]);
      if (*grid_type == kGridFemMesh) {
        // Needs the elements and nodes filled in, so it runs after the loop. If it fails the mesh
        // is freed here, and the caller gets null and has nothing to free.
        const int code = VMcalc_fem_boundary(static_cast<FemMesh*>(*out));
        if (code != kStatusSuccess) {
          VMfree_any_grid(*out);
          *out = nullptr;
          return code;
        }
      }
      VMcompute_combined_matrix(*out);
      return kStatusSuccess;
    }
  }
  return kStatusBadArgument;
}

// Drops the folders and the last extension: "/data/model.v2.vtu" gives "model.v2". A leading dot
// is kept as part of the name, and a path ending in a slash gives "vtk".
std::string stem_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::string("vtk") : name;
}

}  // namespace

// Positions are worked on in a copy, while field values are read straight from `d`. Until
// VMcreate_dataset succeeds the grid is freed here on failure; afterwards it goes with the
// dataset. *made stays null unless everything succeeded.
VtkStatus VtkDataToDataset(const VtkData& d, const std::string& name, const std::string& path, Dataset** made) {
  *made = nullptr;
  VtkStatus s = VtkMakeStatus(kStatusSuccess, {path});
  Workspace* ws = nullptr;
  int code = kStatusSuccess;
  // A dataset needs a workspace to live in, so one is made and set as current when there is none.
  if (VMget_workspace(&ws, &code) != kStatusSuccess) {
    if ((code = VMcreate_workspace(&ws, nullptr)) != kStatusSuccess) return VtkMakeStatus(code, {});
    VMset_workspace(ws, &code);
  }
  Dataset* ds = nullptr;
  Grid* grid = nullptr;
  try {
    const std::uint64_t nodes = d.point_count();
    int grid_type = 0;
    // The file's working places to storage places: the lattice, or the
    // points (image data a coordinate system bends become a structured grid).
    VtkData placed;
    // Only the geometry is copied; the point arrays stay in `d`, which saves holding them twice.
    placed.form = d.form;
    std::copy(d.extent, d.extent + 6, placed.extent);
    std::copy(d.origin, d.origin + 3, placed.origin);
    std::copy(d.spacing, d.spacing + 3, placed.spacing);
    std::copy(d.direction, d.direction + 9, placed.direction);
    placed.points = d.points;
    placed.cells = d.cells;
    if (placed.form == VtkForm::kImageData && !VtkConvertPositions(placed, VtkUnitsWay::kToStorage)) {
      // The points must be laid out from the file's own lattice, since they are converted further
      // down; converted values here would be converted twice.
      std::copy(d.origin, d.origin + 3, placed.origin);
      std::copy(d.spacing, d.spacing + 3, placed.spacing);
      std::copy(d.direction, d.direction + 9, placed.direction);
      // The points take memory the file did not: within the budget only.
      const std::uint64_t bytes = nodes > UINT64_MAX / 24 ? UINT64_MAX : 24 * nodes;
      if (nodes > static_cast<std::uint64_t>(INT32_MAX) || bytes > quandor::sys::memory_budget())
        return VtkMakeStatus(kMsgVtkTooLarge, {path, quandor::sys::memory_budget_refusal(bytes)});
      image_to_points(placed);
    }
    if (placed.form != VtkForm::kImageData) {
      // Checked before the conversion, so that the point number reported is that of the file's
      // data; n counts coordinates, hence the division by 3.
      for (std::uint64_t n = 0; n < placed.points.size(); ++n)
        if (!std::isfinite(placed.points[static_cast<std::size_t>(n)]))
          return VtkMakeStatus(kMsgVtkPointNotFinite, {path, std::to_string(n / 3)});
      if (!VtkConvertPoints(placed.points, VtkUnitsWay::kToStorage)) return VtkMakeStatus(kStatusBadArgument, {path});
    }
    code = make_grid(placed, path, &grid, &grid_type, &s);
    // make_grid leaves `s` at success when it has a bare code to give, so the message is then made
    // from the code.
    if (code != kStatusSuccess) return s.ok() ? VtkMakeStatus(code, {}) : s;
    const std::vector<FieldPlan> plans = plan_fields(d, nodes);
    const int k = static_cast<int>(plans.size());
    // Slots reserved for the coordinate fields that VMadd_coordinate_fields_at puts after the k
    // data fields.
    const int coordinate_fields = grid_type == kGridStructured ? 9 : 6;
    char buffer[kWorkspaceNameSize];
    std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
    // May change the name in the buffer, or end in a cancel; the grid does not belong to a dataset
    // yet and is freed here.
    VMresolve_dataset_name(buffer, sizeof buffer, &code);
    if (code == kStatusCancelled) {
      VMfree_any_grid(grid);
      return VtkMakeStatus(kStatusCancelled, {});
    }
    code = VMcreate_dataset(&ds, buffer, path.c_str(), grid_type, grid, k + coordinate_fields, 1);
    if (code != kStatusSuccess) {
      VMfree_any_grid(grid);
      return VtkMakeStatus(code, {buffer});
    }
    grid = nullptr;  // the dataset's now
    std::vector<const char*> names;
    for (const FieldPlan& p : plans) names.push_back(p.array->name.c_str());
    // Fields of one dataset need names of their own, while a file may repeat them. The result is
    // in the order of the plans, so index i matches both.
    const std::vector<std::string> field_names = DistinctFieldNames(names.data(), k);
    Field* scalars = nullptr;
    bool by_role = false;
    for (int i = 0; i < k; ++i) {
      const FieldPlan& p = plans[static_cast<std::size_t>(i)];
      Field* f = nullptr;
      code = VMcreate_field_unset(&f, ds->grid, 0, p.number_type, p.array->components, static_cast<int>(nodes));
      if (code != kStatusSuccess) break;
      // Stored in the dataset before it is filled, so that a failure further on frees it with the
      // dataset.
      ds->fields[i] = f;
      VMset_field_name(f, field_names[static_cast<std::size_t>(i)].c_str());
      fill_field(f, p);
      // The first field stands in until one with the role "Scalars" comes, and the first of those
      // stays. With A unmarked and B and C marked, A is replaced by B, and C changes nothing.
      if (!scalars || (p.array->role == "Scalars" && !by_role)) {
        by_role = p.array->role == "Scalars";
        scalars = f;
      }
    }
    if (code == kStatusSuccess) code = VMadd_coordinate_fields_at(ds, k);
    if (code != kStatusSuccess) {
      VMfree_dataset(ds);
      return VtkMakeStatus(code, {});
    }
    // Without any data field k is 0, so slot 0 holds a coordinate field and the dataset still has
    // a current one.
    ds->current_field = scalars ? scalars : ds->fields[0];
  } catch (const std::bad_alloc&) {
    // After the handover `grid` is null, so the grid is not freed a second time besides the
    // dataset.
    if (ds) VMfree_dataset(ds);
    if (grid) VMfree_any_grid(grid);
    return VtkMakeStatus(kStatusNoMemory, {});
  }
  // Reached when the dataset is complete: the workspace's extents take it in, and then it becomes
  // the current one.
  VMupdate_workspace_extents();
  VMset_current_dataset(ds, &code);
  *made = ds;
  return s;
}

// The file is read whole before anything in the workspace is touched, so an unreadable file
// changes nothing. The dataset is named after the file without folders and extension.
VtkStatus VtkImportDataset(const std::string& path, Dataset** made) {
  *made = nullptr;
  VtkData data;
  VtkStatus s = VtkReadFile(path, data);
  if (!s.ok()) return s;
  return VtkDataToDataset(data, stem_of(path), path, made);
}
