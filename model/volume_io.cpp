#include "model/volume_io.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "model/extents.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/volume_file.h"
#include "model/workspace.h"
#include "platform/sys/files.h"
#include "platform/sys/memory.h"

namespace {

// Remembered directories -------------------------------------------------------

std::string g_directories[kRememberedDirectoryTypes];
bool g_directories_used = false;

bool valid_type(int type) { return type >= 0 && type < kRememberedDirectoryTypes; }

// User interface -----------------------------------------------------------------

VolumeFileUi* g_ui = nullptr;

// Files -------------------------------------------------------------------------

struct FileCloser {
  VflFile* file = nullptr;
  ~FileCloser() { VFLclose(file, nullptr); }
};

struct FieldList {
  std::vector<Field*> fields;
  ~FieldList() {
    for (Field* f : fields) VMfree_field(f);
  }
};

struct GridOwner {
  StructuredGrid* grid = nullptr;
  ~GridOwner() { VMfree_grid(grid); }
};

void copy_cut(char* dest, std::size_t size, const char* text) {
  std::size_t n = std::strlen(text);
  if (n > size - 1) {
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(dest, text, n);
  dest[n] = '\0';
}

bool in_workspace(const Workspace* ws, const Dataset* ds) {
  const Dataset* d = ws->datasets;
  for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next)
    if (d == ds) return true;
  return false;
}

// Size of the file in bytes; -1 when it cannot be read.
std::int64_t file_size(const char* path) { return quandor::sys::regular_file_size(path); }

// What one attribute of the file holds, checked against the grid.
struct AttributeInfo {
  std::uint16_t ref = 0;
  char name[kVflAttributeNameSize] = {};
  std::int32_t number_type = 0;
  std::int32_t class_code = 0;
  std::int32_t count = 0;
  std::int32_t order = 0;
  bool range_stored = false;
  double low = 0.0, high = 0.0, void_value = 0.0, multiplier = 1.0;
  std::int32_t flags = 0;
  char units[kVflUnitsSize] = {};
  char* description = nullptr;
  std::size_t value_bytes = 0;
  ~AttributeInfo() { std::free(description); }
};

// Flags a file may give a value field: never the coordinate or embedded
// bits, which would turn the field into something it is not.
constexpr std::uint32_t kLoadableFlags =
    ~static_cast<std::uint32_t>(kFieldCoordinate | kFieldCoordKindMask | kFieldEmbedded);

// Reads and checks one attribute's description; 28433 or 28451.
int read_attribute_info(VflFile* file, AttributeInfo& a, std::uint64_t node_count, std::int64_t size_limit) {
  std::uint32_t vfl = 0;
  a.number_type = 0;
  if (VFLget_attribute_info(file, a.ref, nullptr, &a.number_type, &a.class_code, &a.count, &a.order, &vfl) != 0)
    return kStatusVolumeAttributeFailed;
  // No parameter record: the defaults of a new field, the range from the values.
  a.low = a.high = std::numeric_limits<double>::quiet_NaN();
  a.void_value = 0.0;
  a.multiplier = 1.0;
  a.flags = 0;
  a.units[0] = '\0';
  if (VFLread_attribute_params(file, a.ref, &a.description, &a.low, &a.high, &a.void_value, &a.multiplier,
                               a.units, &a.flags, &vfl) != 0)
    return kStatusVolumeAttributeFailed;
  // A stored range is taken when both ends are finite numbers; a file whose
  // range is missing, or was taken over values that are not numbers, has
  // it computed from the values.
  a.range_stored = std::isfinite(a.low) && std::isfinite(a.high);
  const std::uint32_t flags = static_cast<std::uint32_t>(a.flags) & kLoadableFlags;
  a.flags = static_cast<std::int32_t>(flags);

  const int type_size = VMnumber_type_size(a.number_type);
  if (type_size == 0 || a.order < 1 || a.count < 0) return kStatusVolumeAttributeFailed;
  std::uint64_t records = 0;
  if (flags & kFieldConstant) {
    // A constant field is stored as one record of its order float64 values.
    if (a.number_type != kNumberFloat64 || a.count < 1) return kStatusVolumeAttributeFailed;
    records = 1;
  } else {
    if (static_cast<std::uint64_t>(a.count) != node_count) return kStatusVolumeAttributeFailed;
    records = node_count;
  }
  std::uint64_t elements = 0, bytes = 0;
  if (!checked_mul(records, static_cast<std::uint64_t>(a.order), elements) || elements > kMaxModelCount ||
      !checked_mul(elements, static_cast<std::uint64_t>(type_size), bytes) ||
      bytes > static_cast<std::uint64_t>(size_limit))
    return kStatusVolumeAttributeFailed;
  a.value_bytes = static_cast<std::size_t>(bytes);
  return kStatusSuccess;
}

// What the rest of one load may take on the strength of the file (see
// kMaxUnbackedCoordinates): bytes of values and coordinate arrays still to
// be read from it, and coordinates that may still be computed for objects
// that store no per-node data.
struct LoadAllowance {
  std::uint64_t stored_bytes;
  std::uint64_t unbacked_coordinates;
};

LoadAllowance allowance_of_file(std::int64_t size) {
  return {static_cast<std::uint64_t>(size), kMaxUnbackedCoordinates};
}

// One object of an open volume file as a load sees it before it allocates
// anything for it: its head, its attributes' descriptions and the grid
// they are checked against.
struct ObjectPlan {
  char name[kVflObjectNameSize] = {};
  int type = -1;
  std::unique_ptr<char, decltype(&std::free)> description{nullptr, &std::free};
  std::vector<AttributeInfo> attributes;
  float transform[16] = {};  // TRVN_TRN as the file holds it
  // Where the grid stands (model/placement.h): its origin and its matrix
  // in double precision.
  double origin[3] = {0, 0, 0};
  double matrix[16] = {};
  float box[6] = {};
  std::int32_t counts[3] = {0, 0, 0};
  std::uint32_t dims[3] = {0, 0, 0}, methods[3] = {0, 0, 0};
  // Known once check_object succeeded.
  std::int32_t lengths[3] = {0, 0, 0};
  std::uint64_t node_count = 0;
  bool read_coordinates = false;
  // Why the object was refused, where its code alone does not say it.
  std::string why;

  ObjectPlan() = default;
  ObjectPlan(const ObjectPlan&) = delete;
  ObjectPlan& operator=(const ObjectPlan&) = delete;
};

// Selects the object and reads its name, description, type, attribute list
// and geometry; 28433, 28012, 28451 or 28453.
int read_object_head(VflFile* file, std::uint16_t ref, ObjectPlan& o) {
  std::uint32_t vfl = 0;
  char* raw_description = nullptr;
  if (VFLselect_object(file, ref, o.name, &o.type, &raw_description, &vfl) != 0) return kStatusVolumeSelectFailed;
  o.description.reset(raw_description);

  int attribute_count = 0;
  if (VFLcount_attributes(file, &attribute_count, &vfl) != 0) return kStatusVolumeSelectFailed;
  o.attributes = std::vector<AttributeInfo>(static_cast<std::size_t>(attribute_count));
  if (attribute_count > 0) {
    std::vector<std::uint16_t> refs(static_cast<std::size_t>(attribute_count));
    std::vector<char> name_block(static_cast<std::size_t>(attribute_count) * kVflAttributeNameSize);
    auto* names = reinterpret_cast<char(*)[kVflAttributeNameSize]>(name_block.data());
    int listed = 0;
    if (VFLget_attribute_list(file, refs.data(), names, attribute_count, &listed, &vfl) != 0 ||
        listed != attribute_count)
      return kStatusVolumeAttributeFailed;
    for (int j = 0; j < attribute_count; ++j) {
      o.attributes[j].ref = refs[j];
      std::memcpy(o.attributes[j].name, names[j], kVflAttributeNameSize);
    }
  }

  if (VFLread_geometry_info(file, o.transform, o.box, o.counts, &vfl) != 0 ||
      VFLread_grid_dims(file, o.dims, o.methods, &vfl) != 0)
    return kStatusVolumeGeometryReadFailed;
  double file_origin[3], file_matrix[16];
  const int placed = VFLread_grid_origin(file, file_origin, file_matrix, &vfl);
  if (placed == 1) return kStatusVolumeGeometryReadFailed;
  VMplace_from_file(o.transform, placed == 0, file_origin, file_matrix, o.origin, o.matrix);
  return kStatusSuccess;
}

// Everything a load checks of an object before it allocates anything for
// it: the grid its dimensions and index methods describe, each attribute
// against that grid, the memory budget, and what the file's bytes back
// (taken from `allowance`). 28433; kStatusBeyondReach (the placement, its
// text in o.why); 28034 or 28094 (VMcheck_grid_geometry), 28453, 28451,
// 28094 (beyond the budget) or kStatusVolumeNotBacked.
int check_object(VflFile* file, ObjectPlan& o, std::int64_t size_limit, LoadAllowance& allowance) {
  // Where the grid stands: a place beyond the reach of a dataset's place
  // (or no number) is a damaged placement, refused as the imports refuse
  // such places.
  const double low[3] = {o.box[0], o.box[2], o.box[4]}, high[3] = {o.box[1], o.box[3], o.box[5]};
  if (VMplace_check_placed_reach(o.origin, o.matrix, low, high, &o.why) != kStatusSuccess) return kStatusBeyondReach;
  // The grid the dimensions and index methods describe, and the array
  // lengths it needs, before anything is allocated: the same check the
  // ASCII import makes before it writes a file.
  const int geometry_code = VMcheck_grid_geometry(o.dims, o.methods, o.counts, o.lengths, &o.node_count);
  if (geometry_code == 28453) return kStatusVolumeGeometryReadFailed;
  if (geometry_code != kStatusSuccess) return geometry_code;
  std::uint64_t coordinate_bytes = 0;
  for (int a = 0; a < 3; ++a) coordinate_bytes += static_cast<std::uint64_t>(o.lengths[a]) * sizeof(float);
  // Whatever the file stores, work on the dataset holds the positions of
  // its nodes: a grid whose positions alone exceed the memory budget is
  // refused before anything is allocated.
  const std::uint64_t budget = quandor::sys::memory_budget();
  if (o.node_count > budget / (3 * sizeof(float))) return kStatusNoMemory;
  o.read_coordinates = o.counts[0] != 0;
  if (o.read_coordinates && coordinate_bytes > static_cast<std::uint64_t>(size_limit))
    return kStatusVolumeGeometryReadFailed;

  std::uint64_t value_bytes = 0;
  for (AttributeInfo& a : o.attributes) {
    const int code = read_attribute_info(file, a, o.node_count, size_limit);
    if (code != kStatusSuccess) return code;
    value_bytes += a.value_bytes;
    if (value_bytes > static_cast<std::uint64_t>(size_limit)) return kStatusVolumeAttributeFailed;
  }
  // Everything the object makes the loader allocate, held to the budget.
  if (coordinate_bytes + value_bytes > budget) return kStatusNoMemory;
  // ... and justified by what the file holds: what is read comes out of the
  // file's bytes, and computed coordinates need per-node values behind them
  // or stay within the load's small allowance.
  const std::uint64_t stored = (o.read_coordinates ? coordinate_bytes : 0) + value_bytes;
  if (stored > allowance.stored_bytes) return kStatusVolumeNotBacked;
  allowance.stored_bytes -= stored;
  bool per_node_values = false;
  for (const AttributeInfo& a : o.attributes)
    if (!(static_cast<std::uint32_t>(a.flags) & kFieldConstant) && a.value_bytes > 0) per_node_values = true;
  if (!o.read_coordinates && !per_node_values) {
    const std::uint64_t computed = coordinate_bytes / sizeof(float);
    if (computed > allowance.unbacked_coordinates) return kStatusVolumeNotBacked;
    allowance.unbacked_coordinates -= computed;
  }
  return kStatusSuccess;
}

// Loads one object; on success *out is the new dataset, in the workspace.
int load_object(VflFile* file, std::uint16_t ref, const char* path, std::int64_t size_limit, LoadAllowance& allowance,
                Dataset** out, std::string* why) {
  *out = nullptr;
  std::uint32_t vfl = 0;
  ObjectPlan o;
  const int head_code = read_object_head(file, ref, o);
  if (head_code != kStatusSuccess) return head_code;
  if (o.type != kGridStructured) return kStatusBadArgument;  // only volumes load as datasets
  const int check_code = check_object(file, o, size_limit, allowance);
  if (check_code != kStatusSuccess) {
    if (why) *why = o.why;
    return check_code;
  }

  int grid_methods[3];
  for (int a = 0; a < 3; ++a) grid_methods[a] = static_cast<int>(o.methods[a]);

  GridOwner grid;
  const int grid_code = VMcreate_grid(&grid.grid, o.box, o.dims, grid_methods);
  if (grid_code != kStatusSuccess) return grid_code;
  if (!grid.grid) return kStatusVolumeGeometryReadFailed;
  if (o.read_coordinates) {
    const int r = VFLread_coordinates(file, grid.grid->coords[0], grid.grid->coords[1], grid.grid->coords[2],
                                      o.lengths, &vfl);
    if (r != 0) return kStatusVolumeGeometryReadFailed;
  }
  VMgrid_set_matrix(grid.grid, o.matrix);
  std::copy(o.origin, o.origin + 3, grid.grid->origin);
  VMcompute_combined_matrix(grid.grid);
  if (VMgrid_is_left_handed(grid.grid)) grid.grid->flags |= kGridLeftHanded;

  FieldList fields;
  for (AttributeInfo& a : o.attributes) {
    const std::uint32_t flags = static_cast<std::uint32_t>(a.flags);
    const bool constant = (flags & kFieldConstant) != 0;
    Field* f = nullptr;
    const int code = constant ? VMcreate_field(&f, grid.grid, kFieldConstant, kNumberFloat64, a.order,
                                               static_cast<int>(o.node_count))
                              : VMcreate_field(&f, grid.grid, 0, a.number_type, a.order, a.count);
    if (code != kStatusSuccess) return code;
    fields.fields.push_back(f);
    if (f->value_bytes != a.value_bytes) return kStatusVolumeAttributeFailed;
    const std::int32_t records = constant ? 1 : a.count;
    if (VFLread_attribute_values(file, a.ref, a.name, records, f->values, f->value_bytes, &vfl) != 0)
      return kStatusVolumeAttributeFailed;
    f->source_column = 0;
    f->file_ref = a.ref;
    VMset_field_name(f, a.name);
    f->flags = flags;
    VMbind_field_accessors(f);  // the stored flags choose the accessors (scaled, constant)
    f->void_value = a.void_value;
    f->multiplier = a.multiplier;
    if (a.range_stored) {
      f->low = a.low;
      f->high = a.high;
    } else {
      VMupdate_field_range(f);
    }
    if (a.description && *a.description && VMset_field_description(f, a.description) != kStatusSuccess)
      return kStatusNoMemory;
    VMset_field_units(f, a.units);
  }

  // Only now, with the object read completely, does the name question come.
  int code = kStatusSuccess;
  VMresolve_dataset_name(o.name, sizeof o.name, &code);
  if (code == kStatusCancelled) return kStatusCancelled;
  Dataset* ds = nullptr;
  const int attribute_count = static_cast<int>(o.attributes.size());
  const int slots = attribute_count + 9;
  code = VMcreate_dataset(&ds, o.name, o.description.get(), kGridStructured, grid.grid, slots, 1);
  if (code != kStatusSuccess) return code;
  grid.grid = nullptr;  // the dataset owns it now
  for (int j = 0; j < attribute_count; ++j) ds->fields[j] = fields.fields[static_cast<std::size_t>(j)];
  fields.fields.clear();
  VMadd_coordinate_fields_at(ds, attribute_count);
  static const char* const kDataNames[3] = {"X Data field", "Y Data field", "Z Data field"};
  for (int s = attribute_count; s < ds->nfields; ++s) {
    Field* f = ds->fields[s];
    const int kind = f ? coordinate_kind(f->flags) : 0;
    if (kind >= kCoordDataX && kind <= kCoordDataZ) VMset_field_name(f, kDataNames[kind - kCoordDataX]);
  }
  copy_cut(ds->volume_file, sizeof ds->volume_file, path);
  ds->current_field = ds->fields[0];
  VMupdate_workspace_extents();
  *out = ds;
  return kStatusSuccess;
}

// The coordinate-array length of each axis as written.
void coordinate_lengths(const StructuredGrid* grid, std::int32_t lengths[3]) {
  for (int a = 0; a < 3; ++a) {
    const int method = grid->methods[a];
    lengths[a] = (method < 0 || method > kIndexKJI)
                     ? 0
                     : static_cast<std::int32_t>(VMaxis_array_length(grid, a, method));
  }
}

// Writes the dataset into an open file; 28433 or the failing step's code.
// Bytes a volume file of the dataset takes, with room to spare: the
// coordinates and every field's values, plus HDF's descriptor blocks,
// vgroups and vdata headers. HDF frees its file record twice when its
// closing writes fail, so a save that could not fit is refused before HDF
// writes anything.
std::uint64_t volume_file_bytes(const Dataset* ds) {
  constexpr std::uint64_t kFixed = 64 * 1024;        // file header, descriptor blocks, object vgroup
  constexpr std::uint64_t kPerField = 4 * 1024;      // a field's vgroup, vdata header and annotations
  std::uint64_t bytes = kFixed;
  const auto* grid = static_cast<const StructuredGrid*>(ds->grid);
  std::int32_t lengths[3] = {0, 0, 0};
  coordinate_lengths(grid, lengths);
  for (std::int32_t n : lengths)
    if (n > 0) bytes += static_cast<std::uint64_t>(n) * sizeof(float);
  for (int s = 0; s < ds->nfields; ++s) {
    const Field* f = ds->fields[s];
    if (!f || (f->flags & kFieldCoordinate)) continue;
    const bool constant = (f->flags & kFieldConstant) != 0;
    std::size_t needed = 0;
    if (checked_array_bytes(constant ? 1 : f->count, static_cast<std::uint64_t>(f->order),
                            static_cast<std::uint64_t>(VMnumber_type_size(constant ? kNumberFloat64 : f->number_type)),
                            needed))
      bytes += needed;
    bytes += kPerField;
  }
  return bytes + bytes / 4;
}

int write_dataset(VflFile* file, Dataset* ds) {
  std::uint32_t vfl = 0;
  if (VFLcreate_object(file, ds->name ? ds->name : "", ds->description, ds->type, &vfl) != 0)
    return kStatusVolumeObjectFailed;
  auto* grid = static_cast<StructuredGrid*>(ds->grid);
  std::uint32_t dims[3], methods[3];
  std::int32_t lengths[3];
  for (int a = 0; a < 3; ++a) {
    dims[a] = grid->dims[a];
    methods[a] = static_cast<std::uint32_t>(grid->methods[a]);
  }
  coordinate_lengths(grid, lengths);
  // A grid with an origin keeps it beside the format's matrix, which then
  // places the grid for readers that know no origin.
  const bool placed = VMgrid_is_placed(grid);
  double matrix[16];
  float transform[16];
  VMgrid_matrix(grid, matrix);
  VMplace_file_transform(grid->origin, matrix, transform);
  if (VFLwrite_grid_geometry(file, dims, methods, grid->box, placed ? transform : grid->matrix, lengths,
                             grid->coords[0], grid->coords[1], grid->coords[2], &vfl) != 0 ||
      (placed && VFLwrite_grid_origin(file, grid->origin, matrix, &vfl) != 0))
    return kStatusVolumeGeometryFailed;
  for (int s = 0; s < ds->nfields; ++s) {
    const Field* f = ds->fields[s];
    if (!f || (f->flags & kFieldCoordinate)) continue;
    const bool constant = (f->flags & kFieldConstant) != 0;
    const int number_type = constant ? kNumberFloat64 : f->number_type;
    const std::int32_t records = constant ? 1 : f->count;
    std::size_t needed = 0;
    if (!checked_array_bytes(records, static_cast<std::uint64_t>(f->order),
                             static_cast<std::uint64_t>(VMnumber_type_size(number_type)), needed) ||
        (needed > 0 && (!f->values || f->value_bytes < needed)))
      return kStatusVolumeFieldFailed;
    if (VFLwrite_attribute(file, f->name, f->description, f->low, f->high, f->void_value, f->multiplier, f->units,
                           static_cast<std::int32_t>(f->flags), records, f->order, number_type, f->values,
                           &vfl) != 0)
      return kStatusVolumeFieldFailed;
  }
  return kStatusSuccess;
}

// The folder a file dialog started without one shows: the current folder
// ("." when it cannot be told).
std::string current_folder() {
  std::error_code ec;
  std::string here = std::filesystem::current_path(ec).string();
  return ec || here.empty() ? std::string(".") : here;
}

// The folder of a file name: the part before its last '/' ("/" for a file
// of the root), and for a bare name the current folder, where the name is
// found.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return current_folder();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Gives the file name part of `path` the extension ".hdf".
void force_hdf_extension(std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    path += ".hdf";
  else if (path.compare(dot, std::string::npos, ".hdf") != 0)
    path.replace(dot, std::string::npos, ".hdf");
}
}  // namespace

// User interface ---------------------------------------------------------------------

bool HeadlessVolumeFileUi::run_file_dialog(const VolumeFileDialogRequest& request, std::vector<std::string>& paths) {
  requests.push_back(request);
  paths.clear();
  if (answers.empty()) return false;
  paths = answers.front();
  answers.pop_front();
  return !paths.empty();
}

HeadlessVolumeFileUi& headless_volume_file_ui() {
  static HeadlessVolumeFileUi ui;
  return ui;
}

VolumeFileUi& volume_file_ui() { return g_ui ? *g_ui : headless_volume_file_ui(); }

void InstallVolumeFileUi(VolumeFileUi* ui) { g_ui = ui; }

// Remembered directories -------------------------------------------------------------

void StoreRememberedDirectory(const char* directory, int type) {
  if (!g_directories_used) {
    for (auto& d : g_directories) d.clear();
    g_directories_used = true;
  }
  if (!valid_type(type)) return;
  if (!directory || !*directory) {
    g_directories[type] = ".";
    return;
  }
  g_directories[type] = directory;
  for (auto& d : g_directories)
    if (d.empty()) d = directory;
}

void RememberDirectory(const char* path, int type) {
  if (valid_type(type)) g_directories[type] = path ? path : "";
}

void GetRememberedDirectory(std::string& directory, int type) {
  directory = valid_type(type) ? g_directories[type] : std::string();
}

void ResetRememberedDirectories() {
  for (auto& d : g_directories) d.clear();
  g_directories_used = false;
}

// Loading and saving -----------------------------------------------------------------

namespace {

// The objects of an open volume file: their references and names, in file
// order. false when they cannot be read (an empty list is read).
struct ObjectList {
  std::vector<std::uint16_t> refs;
  std::vector<char> name_block;
  int count = 0;
  const char* name(int i) const { return name_block.data() + static_cast<std::size_t>(i) * kVflObjectNameSize; }
  bool read(VflFile* file) {
    std::uint32_t vfl = 0;
    if (VFLcount_objects(file, &count, &vfl) != 0 || count < 0) {
      count = 0;
      return false;
    }
    if (count == 0) return true;
    refs.resize(static_cast<std::size_t>(count));
    name_block.assign(static_cast<std::size_t>(count) * kVflObjectNameSize, '\0');
    auto* names = reinterpret_cast<char(*)[kVflObjectNameSize]>(name_block.data());
    return VFLget_object_names(file, refs.data(), names, count, &vfl) == 0;
  }
};

// The name a dataset called `name` is written under: cut to an object
// name's length.
bool is_object_named(const char* object, const char* name) {
  char wanted[kVflObjectNameSize];
  copy_cut(wanted, sizeof wanted, name);
  return std::strncmp(object, wanted, kVflObjectNameSize) == 0;
}

// Loads every object of the file, or with `only` the first object of that
// name.
int load_volume_file(const char* path, const char* only, int* status, std::string* why) {
  if (why) why->clear();
  int code = kStatusSuccess;
  auto finish = [status](int c) {
    if (status) *status = c;
    return c;
  };
  if (!path || !*path) return finish(kStatusVolumeOpenFailed);
  const std::int64_t size = file_size(path);
  if (size < 0) return finish(kStatusVolumeOpenFailed);

  FileCloser file;
  std::uint32_t vfl = 0;
  if (VFLopen(path, kVflRead, &file.file, &vfl) != 0) return finish(kStatusVolumeOpenFailed);
  ObjectList objects;
  const bool listed = objects.read(file.file);
  if (objects.count == 0) return finish(kStatusVolumeNoObjects);
  if (!listed) return finish(kStatusVolumeSelectFailed);
  int first = 0, end = objects.count;
  if (only) {
    while (first < objects.count && !is_object_named(objects.name(first), only)) ++first;
    if (first == objects.count) return finish(kStatusVolumeNameNotHeld);
    end = first + 1;
  }

  Workspace* ws = nullptr;
  if (VMget_workspace(&ws, nullptr) != kStatusSuccess) {
    code = VMcreate_workspace(&ws, nullptr);
    if (code != kStatusSuccess) return finish(code);
    VMset_workspace(ws, nullptr);
  }

  Dataset* last = nullptr;
  LoadAllowance allowance = allowance_of_file(size);
  for (int i = first; i < end; ++i) {
    Dataset* ds = nullptr;
    code = load_object(file.file, objects.refs[static_cast<std::size_t>(i)], path, size, allowance, &ds, why);
    if (code != kStatusSuccess) break;
    last = ds;
  }
  // A later object may have replaced an earlier one of the same name.
  if (last && in_workspace(ws, last)) VMset_current_dataset(last, nullptr);
  return finish(code);
}

// The objects of the volume file at `path`; false when it cannot be read
// as a volume file.
bool list_objects(const char* path, ObjectList& objects) {
  if (!path || !*path || file_size(path) < 0) return false;
  FileCloser file;
  std::uint32_t vfl = 0;
  return VFLopen(path, kVflRead, &file.file, &vfl) == 0 && objects.read(file.file);
}

}  // namespace

int LoadVolumeFile(const char* path, int* status, std::string* why) {
  return load_volume_file(path, nullptr, status, why);
}

int LoadVolumeFileObject(const char* path, const char* name, int* status, std::string* why) {
  if (!name) {
    if (why) why->clear();
    if (status) *status = kStatusVolumeNameNotHeld;
    return kStatusVolumeNameNotHeld;
  }
  return load_volume_file(path, name, status, why);
}

int CheckVolumeObjects(VflFile* file, const std::uint16_t* refs, int count, std::int64_t file_size, std::string* why) {
  if (why) why->clear();
  if (!file || count < 0 || (count > 0 && !refs) || file_size < 0) return kStatusVolumeOpenFailed;
  LoadAllowance allowance = allowance_of_file(file_size);
  for (int i = 0; i < count; ++i) {
    ObjectPlan o;
    int code = read_object_head(file, refs[i], o);
    if (code == kStatusSuccess) code = check_object(file, o, file_size, allowance);
    if (code != kStatusSuccess) {
      if (why) *why = o.why;
      return code;
    }
  }
  return kStatusSuccess;
}

int VolumeFileHoldsName(const char* path, const char* name) {
  ObjectList objects;
  if (!name || !list_objects(path, objects)) return -1;
  for (int i = 0; i < objects.count; ++i)
    if (is_object_named(objects.name(i), name)) return 1;
  return 0;
}

int VolumeFileObjectCount(const char* path) {
  ObjectList objects;
  return list_objects(path, objects) ? objects.count : -1;
}

std::string ProposedVolumeFileName(const Dataset* ds) {
  std::string name = ds && ds->name ? ds->name : "";
  const std::size_t blank = name.rfind(' ');
  if (blank != std::string::npos) name = name.substr(blank + 1);
  if (name.empty()) name = "dataset";
  std::string ext;
  LoadMessageString(kTextVolumeFilesExt, ext);
  return name + "." + (ext.empty() ? "hdf" : ext);
}

bool SameVolumeFile(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  // A file not there yet is the same when its full names agree.
  const fs::path full_a = fs::absolute(a, ec).lexically_normal();
  if (ec) return false;
  const fs::path full_b = fs::absolute(b, ec).lexically_normal();
  return !ec && full_a == full_b;
}

namespace {

// Calls `visit` on each dataset of the current workspace, in ring order,
// until it returns true; that dataset, or null.
template <class Visit>
const Dataset* find_loaded(Visit visit) {
  Workspace* ws = nullptr;
  if (VMget_workspace(&ws, nullptr) != kStatusSuccess || !ws) return nullptr;
  const Dataset* d = ws->datasets;
  for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next)
    if (visit(d)) return d;
  return nullptr;
}

// The folder a file dialog asked to start in `folder` shows: the nearest
// folder that exists on the way up (the current folder for none).
std::filesystem::path dialog_folder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path at = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), ec).lexically_normal();
  if (ec) return fs::path(folder);
  while (!fs::is_directory(at, ec) && at.has_relative_path()) at = at.parent_path();
  return at;
}

}  // namespace

std::string FreeVolumeFileName(const Dataset* ds, const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string proposed = ProposedVolumeFileName(ds);
  const std::size_t dot = proposed.rfind('.');
  const std::string stem = proposed.substr(0, dot), extension = proposed.substr(dot);
  const fs::path at = dialog_folder(folder);
  constexpr int kTries = 1000;
  for (int n = 1; n <= kTries; ++n) {
    const std::string name = n == 1 ? proposed : stem + "_" + std::to_string(n) + extension;
    const std::string full = (at / name).string();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(full, ec))) continue;
    // A name taken after the name question's pattern may be what another
    // dataset (Dataset0_2 beside Dataset0) is proposed under itself.
    const bool taken = find_loaded([&](const Dataset* d) {
      return SameVolumeFile(d->volume_file, full.c_str()) || (n > 1 && d != ds && ProposedVolumeFileName(d) == name);
    });
    if (!taken) return name;
  }
  return proposed;
}

const Dataset* VolumeFileResident(const char* path, const Dataset* self) {
  if (!path || !*path) return nullptr;
  return find_loaded([&](const Dataset* d) { return d != self && SameVolumeFile(path, d->volume_file); });
}

const Dataset* RefuseVolumeFileOfAnother(const Dataset* ds, const char* path, int message) {
  const Dataset* other = VolumeFileResident(path, ds);
  if (other)
    ShowMessage(message, kShowMessageBox, 0, "%s%s%s", path, other->name ? other->name : "",
                ds && ds->name ? ds->name : "");
  return other;
}

bool VolumeFileTakesDataset(const Dataset* ds) {
  if (!ds || ds->volume_file[0] == '\0') return false;
  std::error_code ec;
  const bool there = std::filesystem::exists(ds->volume_file, ec) || ec;
  return !there || (VolumeFileObjectCount(ds->volume_file) == 1 &&
                    VolumeFileHoldsName(ds->volume_file, ds->name ? ds->name : "") == 1);
}

std::string VolumeFieldName(const char* name) {
  char kept[kVflAttributeNameSize];
  VFLattribute_name(name ? name : "", kept);
  return kept;
}

namespace {

// Whether WriteDatasetVolume writes the field (coordinate fields are made
// again from the grid when the file is loaded).
bool written_field(const Field* f) { return f && !(f->flags & kFieldCoordinate); }

// The first two written fields of different names that the file would keep
// under one name (none: both null).
struct NameClash {
  const Field* first = nullptr;
  const Field* second = nullptr;
  std::string kept;
};

NameClash name_clash(const Dataset* ds) {
  if (!ds) return {};
  for (int s = 0; s < ds->nfields; ++s) {
    const Field* a = ds->fields[s];
    if (!written_field(a)) continue;
    const std::string kept = VolumeFieldName(a->name);
    for (int t = s + 1; t < ds->nfields; ++t) {
      const Field* b = ds->fields[t];
      // Fields of one name were so before any cut.
      if (written_field(b) && std::strcmp(a->name, b->name) != 0 && VolumeFieldName(b->name) == kept)
        return {a, b, kept};
    }
  }
  return {};
}

}  // namespace

std::string VolumeFieldNamesClash(const Dataset* ds) {
  const NameClash c = name_clash(ds);
  if (!c.first) return {};
  return quandor::status::format_message(kStatusVolumeFieldNamesClash, "%s%s%s%s", c.first->name,
                                         c.second->name, c.kept.c_str(), ds->name ? ds->name : "");
}

Field* VolumeFieldNamed(Dataset* ds, const char* name) {
  Field* f = nullptr;
  // A name longer than a field's names no field.
  if (!ds || !name || !*name || std::strlen(name) >= static_cast<std::size_t>(kFieldNameSize)) return nullptr;
  if (VMfind_field(ds, name, 0, &f)) return f;
  if (ds->type != kGridStructured || ds->volume_file[0] == '\0') return nullptr;
  const std::string kept = VolumeFieldName(name);
  if (kept == name || !VMfind_field(ds, kept.c_str(), 0, &f)) return nullptr;
  return f;
}

int WriteDatasetVolume(const char* path, Dataset* dataset, int write_flag, int mode, int* status) {
  auto finish = [status](int c, int result) {
    if (status) *status = c;
    return result;
  };
  if (mode != kVflWrite && mode != kVflCreate) return finish(kStatusVolumeBadMode, 1);
  if (write_flag == 0) return finish(kStatusVolumeNoObjects, 0);
  if (!path || !*path || !dataset) return finish(kStatusVolumeOpenFailed, 1);
  if (dataset->type != kGridStructured || !dataset->grid || dataset->grid->type != kGridStructured)
    return finish(kStatusVolumeNotStructured, 1);
  // Two fields the file would keep under one name would come back as one
  // name twice: nothing is written.
  if (name_clash(dataset).first) return finish(kStatusVolumeFieldNamesClash, 1);

  // Written beside the target and renamed over it only when complete. The
  // temporary file goes on every way out that does not rename it, an
  // exception included.
  quandor::sys::ReplacingFile replacing;
  if (!replacing.create(path, ".tmpXXXXXX")) return finish(kStatusVolumeOpenFailed, 1);
  const std::string& temporary = replacing.temporary();
  // No room on the disk or under the process's file-size limit: refused
  // before HDF writes (HDF cannot survive a failing closing write).
  const std::int64_t room = quandor::sys::room_for_file(temporary.c_str());
  if (room >= 0 && volume_file_bytes(dataset) > static_cast<std::uint64_t>(room))
    return finish(kStatusVolumeFieldFailed, 1);
  VflFile* file = nullptr;
  std::uint32_t vfl = 0;
  if (VFLopen(temporary.c_str(), kVflCreate, &file, &vfl) != 0) return finish(kStatusVolumeOpenFailed, 1);
  int code = kStatusSuccess;
  {
    FileCloser closer;
    closer.file = file;
    code = write_dataset(file, dataset);
    closer.file = nullptr;
    // A file whose closing write failed is incomplete.
    if (VFLclose(file, &vfl) != 0 && code == kStatusSuccess) code = kStatusVolumeFieldFailed;
  }
  if (code == kStatusSuccess) {
    // HDF does not report every failed write (its buffered last writes go
    // unchecked): the file must read back with its object before it
    // replaces the target.
    VflFile* check = nullptr;
    int objects = 0;
    if (VFLopen(temporary.c_str(), kVflRead, &check, &vfl) != 0 || VFLcount_objects(check, &objects, &vfl) != 0 ||
        objects != 1)
      code = kStatusVolumeFieldFailed;
    VFLclose(check, nullptr);
  }
  if (code == kStatusSuccess) {
    // The replaced file keeps its permissions; a new one gets the usual ones.
    if (!replacing.commit()) code = kStatusVolumeOpenFailed;
  }
  if (code != kStatusSuccess) return finish(code, 1);
  // The fields now go by the names the file holds, as they come back from it.
  for (int s = 0; s < dataset->nfields; ++s) {
    Field* f = dataset->fields[s];
    if (written_field(f)) VMset_field_name(f, VolumeFieldName(f->name).c_str());
  }
  return finish(kStatusSuccess, kStatusSuccess);
}

int SaveDatasetVolume(int* status, std::string* path) {
  auto finish = [status](int c) {
    if (status) *status = c;
    return c;
  };
  Dataset* ds = nullptr;
  int code = kStatusSuccess;
  if (VMget_current_dataset(&ds, &code) != kStatusSuccess) return finish(code);
  if (ds->type != kGridStructured) return finish(kStatusVolumeNotStructured);
  std::string target, directory;
  if (!path || path->empty()) {
    target = ds->volume_file;
    directory = directory_of(target);
  } else {
    force_hdf_extension(*path);
    if (path->find('/') != std::string::npos) {
      directory = directory_of(*path);
      target = *path;
    } else {
      // A bare name goes into the folder of the volume files used last, or,
      // while there is none, into the folder a file dialog would show.
      GetRememberedDirectory(directory, kDirectoryVolumeFiles);
      if (directory.empty()) directory = current_folder();
      target = (std::filesystem::path(directory) / *path).string();
    }
  }
  // Another dataset's file would bring that dataset back as this one.
  if (RefuseVolumeFileOfAnother(ds, target.c_str(), kStatusVolumeFileOfAnother))
    return finish(kStatusVolumeFileOfAnother);
  if (const NameClash c = name_clash(ds); c.first) {
    ShowMessage(kStatusVolumeFieldNamesClash, kShowMessageBox, 0, "%s%s%s%s", c.first->name, c.second->name,
                c.kept.c_str(), ds->name ? ds->name : "");
    return finish(kStatusVolumeFieldNamesClash);
  }
  RememberDirectory(directory.c_str(), kDirectoryVolumeFiles);
  Workspace* ws = nullptr;
  if (VMget_workspace(&ws, &code) != kStatusSuccess) return finish(code);
  WriteDatasetVolume(target.c_str(), ds, 1, kVflCreate, &code);
  return finish(code);
}
