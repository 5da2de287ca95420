// Point datasets from point files (see point_file.h).
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/points/point_file.h"
#include "model/extents.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status.h"
#include "platform/sys/memory.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/files.h"

namespace {

// The design-file name the unit conversion is asked with (there is never an
// active design file; the conversion only needs a name).
constexpr const char* kUnitsDesignFile = "elevations.dgn";
constexpr const char* kPointDescription = "attrib0";

// Writes the code to *status when there is one and returns the same code, so that each exit of
// import_points is one statement and the two can't differ. A null status is allowed.
int finish(int* status, int code) {
  if (status) *status = code;
  return code;
}

// Says what the file holds that refuses it: in a message box, or into the
// caller's text.
void tell_point_refusal(std::string* message, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The format carries no wording: it lists the argument types in the order of the message's %1, %2
// and so on, and the text itself comes from the message id in code. A call must therefore pass as
// many arguments, of the same types, as that message expects.
void tell_point_refusal(std::string* message, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = quandor::status::vformat_message(code, format, args);
  va_end(args);
  if (message)
    *message = std::move(text);
  else
    quandor::hooks::ui().message_box(text, quandor::status::kMessageBoxCaption, quandor::hooks::kMbOk);
}

// Names of the six coordinate fields that follow the value fields.
constexpr const char* kCoordinateNames[] = {"X field", "Y field", "Z field", "X Data field", "Y Data field", "Z Data field"};

}  // namespace

// Names are settled in order, so the first of several equal names keeps its spelling and the later
// ones change. The result has k entries in the caller's order, or none when k is below 1 or names
// is null.
std::vector<std::string> DistinctFieldNames(const char* const* names, int k) {
  std::vector<std::string> out;
  if (k < 1 || !names) return out;
  out.reserve(static_cast<std::size_t>(k));
  // Looks at the coordinate names as well as those already given out, both without regard to case:
  // a value column called "x field" becomes "x field_2", since "X field" follows later in the same
  // dataset.
  auto taken = [&out](const std::string& name) {
    for (const char* c : kCoordinateNames)
      if (quandor::sys::compare_nocase(c, name.c_str()) == 0) return true;
    for (const std::string& o : out)
      if (quandor::sys::compare_nocase(o.c_str(), name.c_str()) == 0) return true;
    return false;
  };
  for (int i = 0; i < k; ++i) {
    // A null name counts as an empty one. The first empty name stays empty and the second becomes
    // "_2".
    const std::string full = names[i] ? names[i] : "";
    std::string name = CutName(full);
    // A clash gets "_2", "_3", ...: the name is cut shorter to make room.
    for (int n = 2; taken(name); ++n) {
      // The cut starts from the full name each time, so suffixes never pile up. A second
      // "abcdefghijklmnopqrs" (19 bytes) is cut to 17 and becomes "abcdefghijklmnopq_2", again 19
      // bytes; from "_10" on the cut is at 16.
      const std::string suffix = "_" + std::to_string(n);
      name = CutName(full, static_cast<std::size_t>(kPointNameBytes) - suffix.size()) + suffix;
    }
    out.push_back(name);
  }
  return out;
}

namespace {

}  // namespace

namespace {

// Working units to storage units: x' = m0 x + m3, y' = m5 y + m7, z' = m10 z + m11.
int storage_units(PointStorageUnits& units) {
  float M[16];
  int code = kStatusSuccess;
  if (VMworking_to_storage_matrix(M, kUnitsDesignFile, &code) != kStatusSuccess) return code;
  // Takes the diagonal and the last column of the 4 by 4 matrix: for a = 1 these are M[5] and
  // M[7]. The other elements are not looked at, so the result is a scale and a shift per axis.
  for (int a = 0; a < 3; ++a) {
    units.scale[a] = M[5 * a];
    units.shift[a] = M[4 * a + 3];
  }
  return kStatusSuccess;
}

// Leaves an existing workspace as it is and creates one just when the lookup fails.
int current_workspace() {
  Workspace* ws = nullptr;
  int code = kStatusSuccess;
  if (VMget_workspace(&ws, &code) != kStatusSuccess) {
    if ((code = VMcreate_workspace(&ws, nullptr)) != kStatusSuccess) return code;
    VMset_workspace(ws, &code);
  }
  return kStatusSuccess;
}

}  // namespace

// Works in an order that keeps cleaning up simple: checks first, then the grid, then the dataset
// that takes the grid over, then the fields. Until the dataset exists *made is not touched, and a
// grid without a dataset is freed here. The samples are used up: data.xyz is empty afterwards.
int BuildPointDataset(const PointDatasetRequest& request, PointColumns& data, std::string* message, Dataset** made) {
  const int k = static_cast<int>(data.values.size());
  // The three lists run in step, one entry per field, and the code below indexes them by the same
  // i. Descriptions are left out of the check because that list may be shorter.
  if (!request.path || !*request.path || k < 1 || request.names.size() != data.values.size() ||
      request.source_columns.size() != data.values.size() ||
      std::strlen(request.path) >= static_cast<std::size_t>(kVolumeFileNameSize))
    return kStatusBadArgument;
  int code = current_workspace();
  if (code != kStatusSuccess) return code;
  PointStorageUnits units;
  if ((code = storage_units(units)) != kStatusSuccess) return code;
  // Keeps both n and the 3 n coordinates within an int.
  if (data.count > INT_MAX / 3) return kStatusNoMemory;
  const int n = static_cast<int>(data.count);

  // Samples at map coordinates: the dataset keeps them relative to the low
  // corner of their box (model/placement.h), as far out as it keeps places.
  double low[3], high[3], origin[3];
  for (int a = 0; a < 3; ++a) {
    const double scale = units.scale[a], shift = units.shift[a];
    // A negative scale turns the ends round, hence the ordering below. With scale -2, shift 10 and
    // a box from 1 to 4, lo is 8 and hi is 2, so low becomes 2 and high 8.
    const double lo = data.box[2 * a] * scale + shift, hi = data.box[2 * a + 1] * scale + shift;
    low[a] = lo < hi ? lo : hi;
    high[a] = lo < hi ? hi : lo;
  }
  std::string beyond;
  // Asked before the grid is made, so a refusal here has nothing to undo.
  if (VMplace_check_reach(low, high, &beyond) != kStatusSuccess) {
    if (message)
      *message = beyond;
    else
      quandor::hooks::ui().message_box(beyond, quandor::status::kMessageBoxCaption, quandor::hooks::kMbOk);
    return kStatusBeyondReach;
  }
  VMplace_origin_for(low, high, origin);
  float box[6];
  for (int a = 0; a < 3; ++a) {
    // The origin is subtracted in double and the cast comes last. Near 6000000 a float moves in
    // steps of 0.5, so 6000000.25 would lose its fraction; less an origin of 6000000 it is kept as
    // 0.25.
    box[2 * a] = static_cast<float>(low[a] - origin[a]);
    box[2 * a + 1] = static_cast<float>(high[a] - origin[a]);
  }
  PointGrid* grid = nullptr;
  if ((code = VMcreate_point_grid(&grid, box, n)) != kStatusSuccess) return code;
  std::copy(origin, origin + 3, grid->origin);
  quandor::sys::advise_large_pages(grid->nodes, static_cast<std::size_t>(n) * 3 * sizeof(float));
  {
    const double* scale = units.scale;
    const double* shift = units.shift;
    const double* from = data.xyz.data();
    float* to = grid->nodes;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) * 3; i += 3)
      for (int a = 0; a < 3; ++a) to[i + a] = static_cast<float>(from[i + a] * scale[a] + shift[a] - origin[a]);
  }
  // Assigning a new vector gives the memory back before the fields are allocated; clear() would
  // keep the capacity.
  data.xyz = std::vector<double>();
  grid->source_column = request.source_columns[0];
  grid->source_columns = request.value_columns;
  VMcompute_combined_matrix(grid);

  Dataset* ds = nullptr;
  // k + 6 slots: the value fields take 0 to k - 1 and the coordinate fields start at k.
  code = VMcreate_dataset(&ds, request.dataset_name, kPointDescription, kGridPoints, grid, k + 6, 1);
  if (code != kStatusSuccess) {
    VMfree_point_grid(grid);
    return code;
  }
  *made = ds;
  // From here on the dataset owns the grid: a failure removes the dataset.
  // Every field gets a name of its own, also where long names agree in
  // their first bytes, so that a display finds its field again by name.
  std::vector<const char*> name_list;
  for (const std::string& name : request.names) name_list.push_back(name.c_str());
  const std::vector<std::string> field_names = DistinctFieldNames(name_list.data(), k);
  Field* last = nullptr;
  for (int i = 0; i < k; ++i) {
    Field* f = nullptr;
    if (VMcreate_field(&f, grid, 0, kNumberFloat32, 1, n) != kStatusSuccess) return kStatusNoMemory;
    // Put in its slot before the later steps that can fail, so that the dataset already holds the
    // field when the caller frees it.
    ds->fields[i] = f;
    VMset_field_name(f, field_names[static_cast<std::size_t>(i)].c_str());
    const std::size_t si = static_cast<std::size_t>(i);
    // The field keeps the number in 16 bits, so a larger column is recorded as 65535 instead of
    // wrapping round. 0 stands for a field that comes from no column of the file.
    f->source_column = static_cast<std::uint16_t>(std::clamp(request.source_columns[si], 0, 65535));
    f->flags = 0;
    f->void_value = 0.0;
    if (si < request.descriptions.size() && !request.descriptions[si].empty() &&
        VMset_field_description(f, request.descriptions[si].c_str()) != kStatusSuccess)
      return kStatusNoMemory;
    auto* out = static_cast<float*>(f->values);
    quandor::sys::advise_large_pages(out, static_cast<std::size_t>(n) * sizeof(float));
    const std::vector<double>& in = data.values[si];
    for (int r = 0; r < n; ++r) out[r] = static_cast<float>(in[static_cast<std::size_t>(r)]);
    // Has to follow the loop that fills the values, as the range is taken from them.
    VMupdate_field_range(f);
    last = f;
  }
  std::strncpy(ds->volume_file, request.path, sizeof ds->volume_file - 1);
  // strncpy writes no terminator when the source fills the count, so the last byte is set by hand.
  ds->volume_file[sizeof ds->volume_file - 1] = '\0';
  if (VMadd_coordinate_fields_at(ds, k) != kStatusSuccess) return kStatusNoMemory;
  ds->current_field = last;
  VMupdate_workspace_extents();
  VMset_current_dataset(ds, &code);
  *made = nullptr;  // complete: it stays
  return kStatusSuccess;
}

namespace {

int import_points(const char* path, const char* dataset_name, const char* const* names, const int* columns,
                  int value_columns, int k, int* status, std::string* message, Dataset** made) {
  // Refused before the file is opened. The path has to leave room for its terminator, hence >= in
  // the length test.
  if (!path || !*path || !names || !columns || k < 1 || value_columns < 1 ||
      std::strlen(path) >= static_cast<std::size_t>(kVolumeFileNameSize))
    return finish(status, kStatusBadArgument);
  std::vector<int> wanted(columns, columns + k);
  // Column numbers are kept in 16 bits.
  for (int c : wanted)
    if (c < 1 || c > value_columns || c > 65535) return finish(status, kStatusBadArgument);

  int code = current_workspace();
  if (code != kStatusSuccess) return finish(status, code);
  PointStorageUnits units;
  // The units are needed before reading, because the reader checks each coordinate against the
  // range of a float after conversion.
  if ((code = storage_units(units)) != kStatusSuccess) return finish(status, code);

  // One pass reads every chosen column.
  PointColumns data;
  code = ReadPointColumns(path, wanted, value_columns, data, units);
  // The last argument is the count a record should have: 3 coordinates and N values, so 5 for N =
  // 2.
  if (code == kStatusPointFileBadLine)
    tell_point_refusal(message, code, "%s%lld%lld%lld", path, static_cast<long long>(data.line),
                       static_cast<long long>(data.line_numbers), 3LL + value_columns);
  if (code == kStatusPointFileBadValue)
    tell_point_refusal(message, code, "%s%lld%s", path, static_cast<long long>(data.line), data.number.c_str());
  // Shown with the text of kStatusPointFileWordText, which has room for the place and the word,
  // while the status returned stays kStatusPointFileBadNumber.
  if (code == kStatusPointFileBadNumber)
    tell_point_refusal(message, kStatusPointFileWordText, "%s%lld%s", path, static_cast<long long>(data.line),
                       data.number.c_str());
  if (code != kStatusSuccess) return finish(status, code);
  // A file without records is read with success and a count of 0, so it is refused here, before a
  // dataset is begun.
  if (data.count == 0) {
    tell_point_refusal(message, kStatusPointFileEmpty, "%s", path);
    return finish(status, kStatusPointFileEmpty);
  }
  PointDatasetRequest request;
  request.path = path;
  request.dataset_name = dataset_name;
  for (int i = 0; i < k; ++i) request.names.push_back(names[i] ? names[i] : "");
  request.source_columns = wanted;
  request.value_columns = value_columns;
  return finish(status, BuildPointDataset(request, data, message, made));
}

}  // namespace

int ImportPointFiles(const char* path, const char* dataset_name, const char* const* names, const int* columns,
                     int value_columns, int k, int* status) {
  return ImportPointFiles(path, dataset_name, names, columns, value_columns, k, status, nullptr);
}

int ImportPointFiles(const char* path, const char* dataset_name, const char* const* names, const int* columns,
                     int value_columns, int k, int* status, std::string* message) {
  if (message) message->clear();
  // A dataset that is not complete when the import stops goes again.
  Dataset* made = nullptr;
  int code = kStatusNoMemory;
  try {
    code = import_points(path, dataset_name, names, columns, value_columns, k, status, message, &made);
  } catch (const std::bad_alloc&) {
    // The exception skipped the finish calls of import_points, so *status is set here.
    code = finish(status, kStatusNoMemory);
  }
  if (code != kStatusSuccess && made) VMfree_dataset(made);
  return code;
}
