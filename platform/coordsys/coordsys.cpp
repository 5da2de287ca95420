/*
 * Converts points, distances, volumes and units between a working coordinate system, a scaled
 * storage space and the units shown to the user. CSOinit_system must run before CSOload, which
 * reads a definition file into an object and returns its slot index as the handle. A transform
 * object serves the point, matrix and distance calls; a formatter object serves the unit, text and
 * unit-to-storage calls, and each call refuses a handle of the other kind. All objects and the
 * PROJ context sit in one shared library record, and each result code goes through an optional
 * status pointer.
 */
#include "platform/coordsys/coordsys.h"

#include <locale.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quandor::coordsys {
namespace {

// Upper bound on a definition file, 65536 bytes, tested before any line is read.
constexpr std::streamoff kMaxFileBytes = 64 * 1024;
constexpr int kMaxDecimals = 12;

// One unit: its name as given and its factor to the base unit of its kind
// (metres for lengths, radians for angles).
struct Unit {
  std::string name = "m";
  double factor = 1.0;
  bool angular = false;
};

// Storage coordinates are (value in the storage CRS - origin) * scale, axis by axis. With no CRS
// named, only the origin and scale apply and the horizontal axes count as metres.
struct Definition {
  std::string working_crs;
  std::string storage_crs;
  double origin[3] = {0, 0, 0};
  double scale[3] = {1, 1, 1};
  Unit xy_unit;
  Unit z_unit;
  int decimals = 3;
};

struct Object {
  // Set to the transform or formatter kind at load and compared by object() on later calls.
  int kind = 0;
  Definition def;
  PJ* transform = nullptr;   // working CRS -> storage CRS, null for none
  Unit xy_axis;              // unit of the working CRS's horizontal axes
  // The object owns its PJ, so a copied Object would destroy it twice; the library holds each one
  // in a unique_ptr.
  ~Object() {
    if (transform) proj_destroy(transform);
  }
};

// The index in `objects` is the handle given to callers. A deleted object leaves a null slot
// behind, so the other handles keep their meaning.
struct Library {
  PJ_CONTEXT* context = nullptr;
  std::vector<std::unique_ptr<Object>> objects;
};

// Built on first use and shared by all entry points without a lock.
Library& library() {
  static Library lib;
  return lib;
}

void set(int* status, int value) {
  if (status) *status = value;
}

// Cuts the text by bytes to fit and always terminates it: "m^2*ft" into 4 bytes gives "m^2". A
// null or empty buffer is left alone.
void copy_text(const std::string& text, char* out, int size) {
  if (!out || size <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// ASCII-style comparison without regard to case; a null `a` matches nothing, which covers database
// units that have no short name.
bool iequals(const char* a, const std::string& b) {
  if (!a) return false;
  const std::size_t n = std::strlen(a);
  if (n != b.size()) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Looks a unit name up in PROJ's database (short names such as "m", "ft",
// "us-ft", "deg" and full names such as "metre" or "foot").
bool find_unit(PJ_CONTEXT* ctx, const std::string& name, Unit& out) {
  if (name.empty()) return false;
  int count = 0;
  PROJ_UNIT_INFO** list = proj_get_units_from_database(ctx, nullptr, nullptr, 0, &count);
  if (!list) return false;
  bool found = false;
  // The whole list is searched by short name before any full name is tried, so a short name wins
  // wherever it stands in the list.
  for (int pass = 0; pass < 2 && !found; ++pass) {
    for (int i = 0; i < count && !found; ++i) {
      const PROJ_UNIT_INFO* u = list[i];
      const bool linear = u->category && std::strcmp(u->category, "linear") == 0;
      const bool angular = u->category && std::strcmp(u->category, "angular") == 0;
      // Scale and other unit categories are passed over, so a unit that is found is a length or an
      // angle.
      if (!linear && !angular) continue;
      const bool match = pass == 0 ? iequals(u->proj_short_name, name) : iequals(u->name, name);
      if (match) {
        // The caller's spelling is kept, not the database's, because this name is later shown and
        // compared in volume_unit().
        out.name = name;
        out.factor = u->conv_factor;
        out.angular = angular;
        found = true;
      }
    }
  }
  proj_unit_list_destroy(list);
  return found;
}

// The numbers of a definition file have a decimal point whatever the
// user's LC_NUMERIC says: they are read in the C locale.
double c_locale_strtod(const char* text, char** end) {
  // Created once and kept for the life of the process. If it can't be made, plain strtod reads the
  // number by the current locale.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c ? strtod_l(text, end, c) : std::strtod(text, end);
}

bool parse_numbers(std::istringstream& in, double* values, int count) {
  for (int i = 0; i < count; ++i) {
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    values[i] = c_locale_strtod(word.c_str(), &end);
    // The word must be a number to its last character, so "1.5m" fails, as do "inf" and "nan".
    // Values read before the bad word have already been stored.
    if (end == word.c_str() || *end != '\0' || !std::isfinite(values[i])) return false;
  }
  return true;
}

int read_definition(PJ_CONTEXT* ctx, const char* file_name, Definition& def) {
  if (!file_name || !*file_name) return kCsoBadArgument;
  std::ifstream in(file_name, std::ios::binary);
  if (!in) return kCsoNoFile;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A stream that can't report its size gives -1 and is refused here too.
  if (size < 0 || size > kMaxFileBytes) return kCsoBadFile;
  in.seekg(0);
  std::string line;
  bool signature = false;
  std::string xy_unit = "m", z_unit = "m";
  while (std::getline(in, line)) {
    const std::size_t hash = line.find('#');
    // A comment runs from '#' to the end of the line, inside a CRS text as well.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    if (!signature) {
      int version = 0;
      // The first line that isn't blank or a comment must be "coordinate_system 1"; any other key
      // or version rejects the file.
      if (key != "coordinate_system" || !(words >> version) || version != 1) return kCsoBadFile;
      signature = true;
      continue;
    }
    if (key == "working_crs") {
      // A CRS takes the rest of the line, since WKT and PROJ strings contain spaces. Trailing
      // blanks, including the '\r' of a CRLF file, are trimmed after the loop.
      std::getline(words >> std::ws, def.working_crs);
    } else if (key == "storage_crs") {
      std::getline(words >> std::ws, def.storage_crs);
    } else if (key == "storage_origin") {
      if (!parse_numbers(words, def.origin, 3)) return kCsoBadFile;
    } else if (key == "storage_scale") {
      if (!parse_numbers(words, def.scale, 3)) return kCsoBadFile;
      // Scales are divisors on the way back from storage, and a negative one would mirror the
      // axis, so each must be above zero.
      for (double s : def.scale)
        if (!(s > 0.0)) return kCsoBadFile;
    } else if (key == "xy_unit") {
      if (!(words >> xy_unit)) return kCsoBadFile;
    } else if (key == "z_unit") {
      if (!(words >> z_unit)) return kCsoBadFile;
    } else if (key == "decimals") {
      double d = 0;
      // Read as a real number and truncated, so 2.7 gives 2 decimals.
      if (!parse_numbers(words, &d, 1) || d < 0 || d > kMaxDecimals) return kCsoBadFile;
      def.decimals = static_cast<int>(d);
    } else {
      // An unknown key is an error, so a misspelt one can't silently leave a default in force.
      return kCsoBadFile;
    }
  }
  if (!signature) return kCsoBadFile;
  auto trim = [](std::string& s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  };
  trim(def.working_crs);
  trim(def.storage_crs);
  // Naming one CRS is enough: the other takes the same text, and CSOload then builds no PROJ
  // transform.
  if (def.working_crs.empty()) def.working_crs = def.storage_crs;
  if (def.storage_crs.empty()) def.storage_crs = def.working_crs;
  // Units are resolved after the loop so that the defaults pass through the same lookup. Heights
  // can't be in an angular unit.
  if (!find_unit(ctx, xy_unit, def.xy_unit) || !find_unit(ctx, z_unit, def.z_unit) || def.z_unit.angular)
    return kCsoBadFile;
  return kCsoSuccess;
}

// Unit of the horizontal axes of the working CRS (metres without one).
int working_axis_unit(PJ_CONTEXT* ctx, const Definition& def, Unit& out) {
  out = Unit{};
  if (def.working_crs.empty()) return kCsoSuccess;
  PJ* crs = proj_create(ctx, def.working_crs.c_str());
  if (!crs) return kCsoProjFailed;
  // A compound CRS has no single coordinate system of its own; its first part is the horizontal
  // one.
  PJ* horizontal = proj_get_type(crs) == PJ_TYPE_COMPOUND_CRS ? proj_crs_get_sub_crs(ctx, crs, 0) : nullptr;
  PJ* base = horizontal ? horizontal : crs;
  PJ* cs = proj_crs_get_coordinate_system(ctx, base);
  int result = kCsoProjFailed;
  if (cs) {
    double factor = 0.0;
    const char* unit_name = nullptr;
    if (proj_cs_get_axis_info(ctx, cs, 0, nullptr, nullptr, nullptr, &factor, &unit_name, nullptr, nullptr) &&
        factor > 0.0) {
      const PJ_COORDINATE_SYSTEM_TYPE type = proj_cs_get_type(ctx, cs);
      out.factor = factor;
      // An ellipsoidal system has longitude and latitude axes, so its factor is in radians: about
      // 0.01745 for degrees.
      out.angular = type == PJ_CS_TYPE_ELLIPSOIDAL;
      // The name is copied before `cs` is destroyed, as PROJ owns the string.
      out.name = unit_name ? unit_name : "";
      result = kCsoSuccess;
    }
    proj_destroy(cs);
  }
  if (horizontal) proj_destroy(horizontal);
  proj_destroy(crs);
  return result;
}

// Returns null for an index out of range, an emptied slot or an object of another kind. A negative
// `kind` accepts either kind.
Object* object(int handle, int kind) {
  Library& lib = library();
  if (handle < 0 || static_cast<std::size_t>(handle) >= lib.objects.size()) return nullptr;
  Object* o = lib.objects[static_cast<std::size_t>(handle)].get();
  if (!o || (kind >= 0 && o->kind != kind)) return nullptr;
  return o;
}

// Horizontal and vertical factors from component values to display units.
double display_factor(const Object& o, int kind) {
  if (kind == kCsoUnitVertical) return 1.0 / o.def.z_unit.factor;
  return o.xy_axis.factor / o.def.xy_unit.factor;
}

bool unit_kind_valid(int kind) {
  return kind == kCsoUnitVolume || kind == kCsoUnitVertical || kind == kCsoUnitHorizontal || kind == kCsoUnitY;
}

std::string volume_unit(const Object& o) {
  // Names are compared as spelt: "m" with "m" gives "m^3", "m" with "ft" gives "m^2*ft".
  if (o.def.xy_unit.name == o.def.z_unit.name) return o.def.xy_unit.name + "^3";
  return o.def.xy_unit.name + "^2*" + o.def.z_unit.name;
}

}  // namespace
}  // namespace quandor::coordsys

using namespace quandor::coordsys;

void CSOinit_system(int* status) {
  Library& lib = library();
  // A repeated call keeps the existing context and the objects loaded with it.
  if (!lib.context) lib.context = proj_context_create();
  set(status, lib.context ? kCsoSuccess : kCsoProjFailed);
}

void CSOexit_system(int* status) {
  Library& lib = library();
  // The objects go first because their PJs were created in the context destroyed next. All handles
  // are void afterwards.
  lib.objects.clear();
  if (lib.context) proj_context_destroy(lib.context);
  lib.context = nullptr;
  set(status, kCsoSuccess);
}

void CSOload(int kind, const char* file_name, void* /*options*/, int /*flag*/, int* handle, int* status) {
  Library& lib = library();
  // The handle is -1 on every failure below, and the half-built object is freed by its unique_ptr.
  if (handle) *handle = -1;
  if (!lib.context) return set(status, kCsoNotStarted);
  if (!handle || (kind != kCsoTransform && kind != kCsoFormatter)) return set(status, kCsoBadArgument);
  auto o = std::make_unique<Object>();
  o->kind = kind;
  int rc = read_definition(lib.context, file_name, o->def);
  if (rc != kCsoSuccess) return set(status, rc);
  rc = working_axis_unit(lib.context, o->def, o->xy_axis);
  if (rc != kCsoSuccess) return set(status, rc);
  // Lengths can't be shown as angles or the reverse. A geographic working CRS therefore needs an
  // angular xy_unit in its file, since the default "m" is refused here.
  if (o->xy_axis.angular != o->def.xy_unit.angular) return set(status, kCsoBadFile);
  // Formatters never move points, so they get no PROJ transform. The CRS texts are compared
  // literally.
  if (kind == kCsoTransform && o->def.working_crs != o->def.storage_crs) {
    PJ* raw = proj_create_crs_to_crs(lib.context, o->def.working_crs.c_str(), o->def.storage_crs.c_str(), nullptr);
    if (!raw) return set(status, kCsoProjFailed);
    // Fixes the axis order to x = easting or longitude, y = northing or latitude, whatever order
    // the CRS itself declares. The call returns a new PJ, so `raw` is freed either way.
    o->transform = proj_normalize_for_visualization(lib.context, raw);
    proj_destroy(raw);
    if (!o->transform) return set(status, kCsoProjFailed);
  }
  // Reuse a free slot.
  std::size_t slot = 0;
  while (slot < lib.objects.size() && lib.objects[slot]) ++slot;
  // The lowest empty slot is taken first, so the number of a deleted handle can come back for
  // another object.
  if (slot == lib.objects.size()) lib.objects.emplace_back();
  lib.objects[slot] = std::move(o);
  *handle = static_cast<int>(slot);
  set(status, kCsoSuccess);
}

void CSOdelete(int kind, int* handle, int* status) {
  // The kind must match the one used at load. The handle becomes -1 below, so deleting it a second
  // time reports kCsoBadHandle.
  if (!handle || !object(*handle, kind)) return set(status, kCsoBadHandle);
  library().objects[static_cast<std::size_t>(*handle)].reset();
  *handle = -1;
  set(status, kCsoSuccess);
}

// Works in place on x, y, z at the start of each group of `stride` doubles; further doubles in a
// group are untouched. If a point fails, the points before it stay converted.
void CSOtransform_points(int handle, int, int, int stride, int count, int from, int to, double* points, int* status) {
  Object* o = object(handle, kCsoTransform);
  if (!o) return set(status, kCsoBadHandle);
  if (count < 0 || (count > 0 && !points) || (from != kCsoComponent && from != kCsoStorage) ||
      (to != kCsoComponent && to != kCsoStorage))
    return set(status, kCsoBadArgument);
  // Zero or a negative stride means tightly packed triples; 1 and 2 would make points overlap and
  // are refused.
  if (stride <= 0) stride = 3;
  if (stride < 3) return set(status, kCsoBadArgument);
  if (from == to) return set(status, kCsoSuccess);
  const Definition& d = o->def;
  for (int i = 0; i < count; ++i) {
    double* p = points + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
    if (from == kCsoComponent) {
      if (o->transform) {
        const PJ_COORD c = proj_trans(o->transform, PJ_FWD, proj_coord(p[0], p[1], p[2], 0));
        if (proj_errno(o->transform) || !std::isfinite(c.xyz.x) || !std::isfinite(c.xyz.y)) {
          // The error code stays on the PJ, so it is cleared to keep this failure from showing up
          // in a later call.
          proj_errno_reset(o->transform);
          return set(status, kCsoProjFailed);
        }
        p[0] = c.xyz.x, p[1] = c.xyz.y, p[2] = c.xyz.z;
      }
      // The origin is given in storage CRS coordinates, so it comes after the CRS change. With
      // origin 500000 and scale 0.001, x = 501000 becomes 1.
      for (int a = 0; a < 3; ++a) p[a] = (p[a] - d.origin[a]) * d.scale[a];
    } else {
      // The exact reverse order: 1 / 0.001 + 500000 gives 501000, and only then is the CRS change
      // inverted.
      for (int a = 0; a < 3; ++a) p[a] = p[a] / d.scale[a] + d.origin[a];
      if (o->transform) {
        const PJ_COORD c = proj_trans(o->transform, PJ_INV, proj_coord(p[0], p[1], p[2], 0));
        if (proj_errno(o->transform) || !std::isfinite(c.xyz.x) || !std::isfinite(c.xyz.y)) {
          proj_errno_reset(o->transform);
          return set(status, kCsoProjFailed);
        }
        p[0] = c.xyz.x, p[1] = c.xyz.y, p[2] = c.xyz.z;
      }
    }
  }
  set(status, kCsoSuccess);
}

void CSOcs_get_trans_matrix_between_comp_and_storage(int handle, double* A, double* B, int* status) {
  Object* o = object(handle, kCsoTransform);
  if (!o || !A || !B) return set(status, o ? kCsoBadArgument : kCsoBadHandle);
  // Both start as 4x4 identity matrices: indices 0, 5, 10 and 15 are the diagonal.
  for (int i = 0; i < 16; ++i) A[i] = B[i] = (i % 5 == 0) ? 1.0 : 0.0;
  for (int a = 0; a < 3; ++a) {
    A[5 * a] = o->def.scale[a];
    // Row-major with the translation in the last column. A maps component to storage, B back; for
    // origin 100 and scale 2, A takes 150 to 2 * 150 - 200 = 100 and B returns 0.5 * 100 + 100 =
    // 150. They hold origin and scale only, not the CRS change.
    A[4 * a + 3] = -o->def.origin[a] * o->def.scale[a];
    B[5 * a] = 1.0 / o->def.scale[a];
    B[4 * a + 3] = o->def.origin[a];
  }
  set(status, kCsoSuccess);
}

void CSOplanar_distance(int handle, const double* first, const double* second, double* distance, int* status) {
  if (!first || !second || !distance) return set(status, kCsoBadArgument);
  double p[6] = {first[0], first[1], first[2], second[0], second[1], second[2]};
  int rc = 0;
  // Runs on a local copy, so the caller's points stay as they are. The distance comes from x and y
  // alone, in the working CRS's axis unit; height is ignored.
  CSOtransform_points(handle, -1, -1, 0, 2, kCsoStorage, kCsoComponent, p, &rc);
  if (rc != kCsoSuccess) return set(status, rc);
  *distance = std::hypot(p[3] - p[0], p[4] - p[1]);
  set(status, kCsoSuccess);
}

void CSOcs_convert_planar_distance(int handle, int kind, double distance, double* storage, int* status) {
  Object* o = object(handle, kCsoFormatter);
  if (!o) return set(status, kCsoBadHandle);
  if (!storage || (kind != 1 && kind != kCsoUnitVertical && kind != kCsoUnitHorizontal && kind != kCsoUnitY))
    return set(status, kCsoBadArgument);
  if (!std::isfinite(distance)) return set(status, kCsoBadValue);
  const bool vertical = kind == 1 || kind == kCsoUnitVertical;
  // Each axis has its own storage scale, while x and y share one display unit. For 100 ft on metre
  // axes with scale 0.001, the result is 100 * 0.001 / 3.2808, about 0.0305.
  const double scale = o->def.scale[vertical ? 2 : kind == kCsoUnitY ? 1 : 0];
  const double factor = display_factor(*o, vertical ? kCsoUnitVertical : kCsoUnitHorizontal);
  if (!(factor != 0.0) || !std::isfinite(factor)) return set(status, kCsoBadValue);
  *storage = distance * scale / factor;
  set(status, kCsoSuccess);
}

void CSOconvert_unit(const char* from, const char* to, double value, double* converted, int* status) {
  if (!from || !to || !converted) return set(status, kCsoBadArgument);
  if (!std::isfinite(value)) return set(status, kCsoBadValue);
  Unit a, b;
  // Both units must be lengths or both angles. The value goes through the base unit: 10 ft to m is
  // 10 * 0.3048 / 1 = 3.048.
  if (!find_unit(library().context, from, a) || !find_unit(library().context, to, b) || a.angular != b.angular ||
      !(b.factor > 0.0))
    return set(status, kCsoBadValue);
  *converted = value * a.factor / b.factor;
  set(status, kCsoSuccess);
}

void CSOufs_get_unit(int handle, int kind, char* unit, int unit_size, int* status) {
  Object* o = object(handle, kCsoFormatter);
  if (!o) return set(status, kCsoBadHandle);
  if (!unit_kind_valid(kind) || !unit || unit_size <= 0) return set(status, kCsoBadArgument);
  if (kind == kCsoUnitVolume) copy_text(volume_unit(*o), unit, unit_size);
  else copy_text(kind == kCsoUnitVertical ? o->def.z_unit.name : o->def.xy_unit.name, unit, unit_size);
  set(status, kCsoSuccess);
}

void CSOufs_set_unit(int handle, int kind, const char* unit, int* status) {
  Object* o = object(handle, kCsoFormatter);
  if (!o) return set(status, kCsoBadHandle);
  if ((kind != kCsoUnitVertical && kind != kCsoUnitHorizontal && kind != kCsoUnitY) || !unit)
    return set(status, kCsoBadArgument);
  Unit u;
  if (!find_unit(library().context, unit, u)) return set(status, kCsoBadValue);
  if (kind == kCsoUnitVertical) {
    if (u.angular) return set(status, kCsoBadValue);
    o->def.z_unit = u;
  } else {
    // Keeps the rule CSOload enforces, so display_factor() never mixes angles with lengths.
    // Setting the unit for either horizontal kind changes it for both.
    if (u.angular != o->xy_axis.angular) return set(status, kCsoBadValue);
    o->def.xy_unit = u;
  }
  set(status, kCsoSuccess);
}

void CSOufs_format_value_string(int handle, int kind, double value, char* text, int text_size, int* status) {
  Object* o = object(handle, kCsoFormatter);
  if (!o) return set(status, kCsoBadHandle);
  if (!unit_kind_valid(kind) || !text || text_size <= 0) return set(status, kCsoBadArgument);
  if (!std::isfinite(value)) return set(status, kCsoBadValue);
  double shown = 0.0;
  std::string suffix;
  if (kind == kCsoUnitVolume) {
    // Storage volume -> component volume -> display units.
    const double* s = o->def.scale;
    const double h = display_factor(*o, kCsoUnitHorizontal), v = display_factor(*o, kCsoUnitVertical);
    // A storage volume is larger or smaller by the product of the three scales, so that is divided
    // out first. With scales of 0.001 and metres throughout, 1 becomes 1e9 m^3.
    shown = value / (s[0] * s[1] * s[2]) * h * h * v;
    suffix = " " + volume_unit(*o);
  } else {
    // Other kinds take a component value, not a storage one, and get no unit suffix: 10 on metre
    // axes shown in ft with 3 decimals is "32.808".
    shown = value * display_factor(*o, kind);
  }
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", o->def.decimals, shown);
  // Fixed notation of a huge value such as 1e300 doesn't fit the buffer and is refused rather than
  // cut.
  if (n < 0 || n >= static_cast<int>(sizeof buffer)) return set(status, kCsoBadValue);
  copy_text(buffer + suffix, text, text_size);
  set(status, kCsoSuccess);
}

void CSOufs_parse_value_string(int handle, int kind, const char* text, double* value, int* status) {
  Object* o = object(handle, kCsoFormatter);
  if (!o) return set(status, kCsoBadHandle);
  if ((kind != kCsoUnitVertical && kind != kCsoUnitHorizontal && kind != kCsoUnitY) || !text || !value)
    return set(status, kCsoBadArgument);
  char* end = nullptr;
  // Follows the process's LC_NUMERIC, as the snprintf in CSOufs_format_value_string does, so the
  // decimal sign shown is the one accepted.
  const double v = std::strtod(text, &end);
  if (end == text) return set(status, kCsoBadValue);
  while (*end == ' ' || *end == '\t') ++end;
  // Only blanks and tabs may follow the number, so "32.808 ft" is refused.
  if (*end != '\0' || !std::isfinite(v)) return set(status, kCsoBadValue);
  *value = v / display_factor(*o, kind);
  set(status, kCsoSuccess);
}
