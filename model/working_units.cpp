/*
 * Converts points, heights and volumes between working units, which users read and type, and
 * storage units, in which geometry is kept. One shared state holds the settings, and system_loaded
 * in it picks one of two paths: plain arithmetic with an origin and a storage unit count per axis,
 * or the CSO library through a transform and a formatter handle. Text goes through the same two
 * paths, so formatting and parsing follow whichever is active. A coordinate system is loaded,
 * probed for its scales and names, and unloaded before direct units take over again.
 */
#include "model/working_units.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "model/matrix.h"
#include "model/status_codes.h"
#include "platform/coordsys/coordsys.h"
#include "platform/sys/files.h"
#include "platform/sys/process.h"

namespace {

constexpr int kUnitStatusOk = kCsoSuccess;  // exact success value of the unit functions

// Any odd status counts as success here, while the unit functions are held to the one exact value
// above. The two tests are therefore not interchangeable.
bool cso_ok(int status) { return (status & 1) != 0; }

// Cuts the text to size - 1 characters and terminates it, so `size` must be the full size of the
// caller's buffer. A null buffer or a size of zero or less writes nothing.
void copy_text(std::string_view text, char* out, int size) {
  if (!out || size <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Hands the value back so that a caller can store and return a status in one statement; a null
// `code` is allowed.
int set_code(int* code, int value) {
  if (code) *code = value;
  return value;
}

bool system_loaded() { return VMworking_units().system_loaded != 0; }

// The first two blank-separated words of a user text, each cut to what fits
// a unit or number word; `unit` stays empty when there is no second word.
void split_value_unit(const char* text, std::string& value, std::string& unit) {
  // A text such as "12.5 m north" gives "12.5" and "m", and the rest is ignored. `text` must not
  // be null, because the view measures its length.
  value.clear();
  unit.clear();
  std::string_view s(text);
  auto next_word = [&s](std::string& out) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) {
      // With no word left the view is emptied, so the following call finds nothing either and the
      // unit stays empty.
      s = {};
      return;
    }
    std::size_t e = s.find_first_of(" \t\r\n", b);
    if (e == std::string_view::npos) e = s.size();
    out.assign(s.substr(b, std::min<std::size_t>(e - b, kUnitNameSize - 1)));
    // Skips the whole word even when only its start was kept; otherwise the tail of an overlong
    // number would be taken for the unit.
    s.remove_prefix(e);
  };
  next_word(value);
  next_word(unit);
}

// The leading number of a text ("%lf" without the unbounded word scan).
bool leading_number(const char* text, double& out) {
  if (!text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // No characters consumed means no number, and `out` keeps its value. Text after the number is
  // accepted, so "12.5 ft" reads as 12.5.
  if (end == text) return false;
  out = v;
  return true;
}

// Looks a unit of the loaded formatter up; true on the exact unit success.
bool formatter_unit(int kind, std::string& out) {
  char buffer[kUnitNameSize];
  int status = 0;
  CSOufs_get_unit(VMworking_units().format_handle, kind, buffer, sizeof buffer, &status);
  // On failure `out` is left alone, which lets callers keep a name they already have.
  if (status != kUnitStatusOk) return false;
  out = buffer;
  return true;
}

// A handle of -1 means there is no object. Both handles are set back to -1 whatever the library
// answered, so calling this twice, or after only one of the two loads succeeded, deletes nothing a
// second time.
void delete_objects() {
  WorkingUnits& u = VMworking_units();
  int status = 0;
  if (u.transform_handle != -1) CSOdelete(kCsoTransform, &u.transform_handle, &status);
  if (u.format_handle != -1) CSOdelete(kCsoFormatter, &u.format_handle, &status);
  u.transform_handle = -1;
  u.format_handle = -1;
}

int transform(const double* in, int count, double* out, int from, int to) {
  if (count < 0 || (count > 0 && (!in || !out))) return kStatusBadArgument;
  // The library transforms in place, so the input is first copied to the output, three doubles per
  // point. memmove allows the two arrays to overlap, and a caller passing the same array for both
  // skips the copy.
  if (in != out && count > 0) std::memmove(out, in, static_cast<std::size_t>(count) * 3 * sizeof(double));
  int status = 0;
  CSOtransform_points(VMworking_units().transform_handle, -1, -1, 0, count, from, to, out, &status);
  return cso_ok(status) ? kStatusSuccess : kStatusBadArgument;
}

}  // namespace

// The state is built on first use and shared by every function here, so a change made by one call
// is seen by all later ones.
WorkingUnits& VMworking_units() {
  static WorkingUnits units;
  return units;
}

// Goes back to feet with 100 storage units per foot on each axis and no origin shift. The handles
// are only overwritten here, not deleted; VMunload_coordinate_system is what releases the
// library's objects.
void VMreset_working_units() {
  WorkingUnits& u = VMworking_units();
  u.xy_unit_name = "ft";
  u.z_unit_name = "ft";
  u.units_file.clear();
  u.units_flags = 0;
  u.xy_storage_units = 100.0f;
  u.z_storage_units = 100.0f;
  for (float& o : u.origin) o = 0.0f;
  u.transform_handle = -1;
  u.format_handle = -1;
  u.system_loaded = 0;
  // Elements 0, 5 and 10 are the x, y and z scales. W leads from working to storage and S back, so
  // S holds 1 / 100 = 0.01 where W holds 100.
  u.W[0] = u.W[5] = u.W[10] = 100.0f;
  u.W[15] = 1.0f;
  u.S[0] = u.S[5] = u.S[10] = 0.01f;
  u.S[15] = 1.0f;
}

// Returns 0 when both the transform and the formatter were loaded, else 1. The previously loaded
// system is deleted before the new one is tried, so a failed load leaves no system at all and
// conversions fall back to the direct units.
int VMload_coordinate_system(const char* file_name) {
  WorkingUnits& u = VMworking_units();
  int status = 0;
  // The library is started on the first load only. VMunload_coordinate_system clears the flag, so
  // a load after it starts the library again.
  if (!u.library_started) {
    CSOinit_system(&status);
    if (!cso_ok(status)) {
      u.system_loaded = 0;
      return 1;
    }
    u.library_started = 1;
  }
  // Words 0, 1, 4 and 5 of the options block are cleared before every load.
  std::memset(u.load_options, 0, 8);
  std::memset(u.load_options + 16, 0, 8);
  // Must come before the loads, which write new handles over the old ones; the old objects could
  // not be deleted afterwards.
  if (u.system_loaded) delete_objects();
  CSOload(kCsoTransform, file_name, u.load_options, 1, &u.transform_handle, &status);
  CSOload(kCsoFormatter, file_name, u.load_options, 1, &u.format_handle, &status);
  // Both loads write the same status word: the second decides, but a failed
  // first load leaves no transform, which counts as a failure as well.
  if (cso_ok(status) && u.transform_handle != -1) {
    u.system_loaded = 1;
    return 0;
  }
  // One of the two objects may have been loaded. Deleting it keeps the rule that the handles are
  // either both valid or both -1.
  delete_objects();
  u.system_loaded = 0;
  return 1;
}

int VMset_direct_working_units(const std::string& xy_name, const std::string& z_name, float xy_storage_units,
                               float z_storage_units, const float origin[3]) {
  auto usable = [](float v) { return std::isfinite(v) && v > 0.0f; };
  // The counts are used as divisors here and in later conversions, so zero, negative, infinite and
  // NaN values are refused. The check stands before the unload, so a refused call changes nothing.
  if (!usable(xy_storage_units) || !usable(z_storage_units)) return kStatusBadUnitCount;
  WorkingUnits& u = VMworking_units();
  VMunload_coordinate_system();
  u.units_flags = 0;
  u.units_file.clear();
  u.xy_unit_name = xy_name;
  u.z_unit_name = z_name;
  u.xy_storage_units = xy_storage_units;
  u.z_storage_units = z_storage_units;
  // A null origin, or a single component that is not finite, counts as 0 for that axis and is not
  // an error.
  for (int a = 0; a < 3; ++a) u.origin[a] = origin && std::isfinite(origin[a]) ? origin[a] : 0.0f;
  u.W[0] = u.W[5] = xy_storage_units;
  u.W[10] = z_storage_units;
  u.S[0] = u.S[5] = 1.0f / xy_storage_units;
  u.S[10] = 1.0f / z_storage_units;
  return kStatusSuccess;
}

// Starts from the single-precision S and sharpens it to double where W allows. With W[0] = 100 and
// S[0] = 0.01f the product differs from 1 by far less than 1e-6, so the result is 1.0 / 100 in
// double precision rather than the widened 0.01f. Row r has its scale at 5 * r and its translation
// at 4 * r + 3.
void VMstorage_to_working_matrix(double S[16]) {
  const WorkingUnits& u = VMworking_units();
  for (int i = 0; i < 16; ++i) S[i] = u.S[i];
  for (int r = 0; r < 3; ++r) {
    // A scale of S that is W's reciprocal (to single precision) is that
    // reciprocal, and a translation that undoes W's (a coordinate system's
    // inverse) is -t / w.
    const double w = u.W[5 * r];
    // Where W's scale is zero or not finite, or S is not its reciprocal, the row keeps the plain
    // widened values of S.
    if (w == 0.0 || !std::isfinite(w) || !(std::fabs(u.S[5 * r] * w - 1.0) < 1e-6)) continue;
    S[5 * r] = 1.0 / w;
    const double t = -static_cast<double>(u.W[4 * r + 3]) / w;
    if (u.S[4 * r + 3] != 0.0f && std::fabs(u.S[4 * r + 3] - t) <= 1e-6 * std::fabs(t)) S[4 * r + 3] = t;
  }
}

int VMuse_coordinate_system_file(const char* file_name) {
  if (!file_name || !*file_name || VMload_coordinate_system(file_name) != 0) return kStatusBadArgument;
  WorkingUnits& u = VMworking_units();
  float W[16];
  int code = 0;
  // The system is probed before any setting is taken over. When it gives no usable x or z scale it
  // is unloaded again, and the unit names, counts and matrices still hold what they held before
  // the call.
  if (VMworking_to_storage_matrix(W, "", &code) != kStatusSuccess || !(W[0] != 0.0f) || !(W[10] != 0.0f) ||
      !std::isfinite(W[0]) || !std::isfinite(W[10])) {
    VMunload_coordinate_system();
    return kStatusBadArgument;
  }
  std::copy(W, W + 16, u.W);
  u.xy_storage_units = W[0];
  u.z_storage_units = W[10];
  u.origin[0] = W[3];
  u.origin[1] = W[7];
  u.origin[2] = W[11];
  std::string xv, xu, yv, yu, zv, zu;
  const float zero[3] = {0, 0, 0};
  // Only the unit words of this formatted zero point matter; its values are dropped. If formatting
  // fails the earlier unit names stay and the call still succeeds.
  if (VMformat_point_parts(xv, xu, yv, yu, zv, zu, zero, "", &code) == kStatusSuccess) {
    u.xy_unit_name = xu;
    u.z_unit_name = zu;
  }
  // S is the full inverse of W, so storage-to-working undoes the
  // translation too; a W that cannot be inverted keeps the reciprocal scales.
  float S[16];
  if (InvertMatrix4(S, u.W) == 0) {
    std::copy(S, S + 16, u.S);
  } else {
    u.S[0] = u.S[5] = 1.0f / W[0];
    u.S[10] = 1.0f / W[10];
  }
  u.units_file = file_name;
  u.units_flags = 1;
  return kStatusSuccess;
}

// Objects are deleted before the library is shut down, since their handles belong to it. Unit
// names, counts and matrices are not touched, and the call does nothing to the library when it was
// never started.
int VMunload_coordinate_system() {
  WorkingUnits& u = VMworking_units();
  if (u.library_started) {
    delete_objects();
    int status = 0;
    CSOexit_system(&status);
  }
  u.system_loaded = 0;
  u.library_started = 0;
  return 0;
}

int VMcheck_coordinate_system(const char* /*design_file*/, int* code) {
  return set_code(code, system_loaded() ? kStatusSuccess : kStatusNoCoordSys);
}

int GetActiveDesignFile(std::string& name) {
  name.clear();
  return 0;
}

int VMget_unit_names(std::string& xy_name, std::string& z_name, int* code) {
  const WorkingUnits& u = VMworking_units();
  if (!system_loaded()) {
    xy_name = u.xy_unit_name;
    z_name = u.z_unit_name;
    return set_code(code, kStatusSuccess);
  }
  std::string name;
  // With a system loaded, a name the formatter cannot give leaves the caller's string as it was.
  // The returned status follows the vertical unit alone.
  if (formatter_unit(kCsoUnitHorizontal, name)) xy_name = name;
  const bool last = formatter_unit(kCsoUnitVertical, name);
  if (last) z_name = name;
  return set_code(code, last ? kStatusSuccess : kStatusBadArgument);
}

int VMget_unit_name_texts(const char* /*design_file*/, char* xy_text, char* z_text, int* code) {
  const WorkingUnits& u = VMworking_units();
  if (!system_loaded()) {
    copy_text(u.xy_unit_name, xy_text, kUnitNameSize);
    copy_text(u.z_unit_name, z_text, kUnitNameSize);
    return set_code(code, kStatusSuccess);
  }
  std::string xy, z;
  const bool ok_xy = formatter_unit(kCsoUnitHorizontal, xy);
  const bool ok_z = formatter_unit(kCsoUnitVertical, z);
  if (ok_xy) copy_text(xy, xy_text, kUnitNameSize);
  if (ok_z) copy_text(z, z_text, kUnitNameSize);
  // Unlike VMget_unit_names, success here needs both units. A text whose unit was not found is not
  // written.
  return set_code(code, ok_xy && ok_z ? kStatusSuccess : kStatusBadArgument);
}

// `text` must have room for kUnitNameSize characters. The other unit is fetched into a scratch
// buffer and dropped, and the result is 0 whether or not a name was found.
int VMget_xy_unit_name(char* text) {
  std::string design;
  GetActiveDesignFile(design);
  char z[kUnitNameSize];
  int code = 0;
  VMget_unit_name_texts(design.c_str(), text, z, &code);
  return 0;
}

int VMget_z_unit_name(char* text) {
  std::string design;
  GetActiveDesignFile(design);
  char xy[kUnitNameSize];
  int code = 0;
  VMget_unit_name_texts(design.c_str(), xy, text, &code);
  return 0;
}

int VMget_storage_matrices(double* A, double* B, int* code) {
  const WorkingUnits& u = VMworking_units();
  if (system_loaded()) {
    int status = 0;
    CSOcs_get_trans_matrix_between_comp_and_storage(u.transform_handle, A, B, &status);
    if (cso_ok(status)) return set_code(code, kStatusSuccess);
    // When the library fails, both matrices become the identity, so they hold defined values along
    // with the failure code.
    for (int i = 0; i < 16; ++i) A[i] = B[i] = (i % 5 == 0) ? 1.0 : 0.0;
    return set_code(code, kStatusBadArgument);
  }
  for (int i = 0; i < 16; ++i) A[i] = B[i] = (i % 5 == 0) ? 1.0 : 0.0;
  A[10] = u.z_storage_units;
  B[10] = 1.0 / u.z_storage_units;
  return set_code(code, kStatusSuccess);
}

// Gives the storage volume of one cubic working unit. With 100 storage units per working unit on
// every axis that is 100 * 100 * 100 = 1000000.
int VMunit_volume_factor(double* volume, const char* /*design_file*/, int* code) {
  const WorkingUnits& u = VMworking_units();
  if (!system_loaded()) {
    *volume = static_cast<double>(u.xy_storage_units) * u.xy_storage_units * u.z_storage_units;
    set_code(code, kStatusSuccess);
    return 0;
  }
  // Transforms the working zero point and the points one unit along x and z, then measures the
  // distances. The y scale is taken to equal x: dx = 100 and dz = 50 give 500000.
  double p[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  int status = 0;
  for (auto& point : p)
    CSOtransform_points(u.transform_handle, -1, -1, 0, 1, kCsoComponent, kCsoStorage, point, &status);
  const double dx = p[1][0] - p[0][0];
  const double dz = p[2][2] - p[0][2];
  *volume = dx * dx * dz;
  set_code(code, cso_ok(status) ? kStatusSuccess : kStatusBadArgument);
  return 0;
}

// Builds the matrix by parsing four points: the zero point gives the translation, and each unit
// point minus that translation gives one scale. In direct units with x origin 5 and 100 units, "0"
// gives -500 and "1" gives -400, so W[3] = -500 and W[0] = 100. Entries off the diagonal and
// outside the translation stay 0, so a rotation is not captured. After a failure W is only partly
// filled.
int VMworking_to_storage_matrix(float* W, const char* design_file, int* code) {
  for (int i = 0; i < 16; ++i) W[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  float p[3] = {0, 0, 0};
  int rc = VMparse_point("0", "0", "0", p, design_file, code);
  if (rc != kStatusSuccess) return rc;
  W[3] = p[0], W[7] = p[1], W[11] = p[2];
  if ((rc = VMparse_point("1", "0", "0", p, design_file, code)) != kStatusSuccess) return rc;
  W[0] = p[0] - W[3];
  if ((rc = VMparse_point("0", "1", "0", p, design_file, code)) != kStatusSuccess) return rc;
  W[5] = p[1] - W[7];
  if ((rc = VMparse_point("0", "0", "1", p, design_file, code)) != kStatusSuccess) return rc;
  W[10] = p[2] - W[11];
  return set_code(code, kStatusSuccess);
}

int VMget_unit_factors(const char* /*design_file*/, double* xy_factor, double* z_factor, int* code) {
  if (!system_loaded()) {
    *xy_factor = 1.0;
    *z_factor = 1.0;
    return set_code(code, kStatusSuccess);
  }
  std::string xy, z;
  const bool ok = formatter_unit(kCsoUnitHorizontal, xy) && formatter_unit(kCsoUnitVertical, z);
  return set_code(code, ok ? kStatusSuccess : kStatusBadArgument);
}

// In direct units the origin is a working coordinate that lies at storage zero: with origin 10 and
// 100 units, 12 becomes (12 - 10) * 100 = 200. Each value depends only on its own input, so `in`
// and `out` may be the same array.
int VMworking_to_storage_points(const double* in, int count, double* out, int* code) {
  if (system_loaded()) return set_code(code, transform(in, count, out, kCsoComponent, kCsoStorage));
  if (count < 0) return set_code(code, kStatusBadArgument);
  const WorkingUnits& u = VMworking_units();
  const double units[3] = {u.xy_storage_units, u.xy_storage_units, u.z_storage_units};
  for (int i = 0; i < count; ++i)
    for (int a = 0; a < 3; ++a) out[3 * i + a] = (in[3 * i + a] - u.origin[a]) * units[a];
  return set_code(code, kStatusSuccess);
}

// The inverse of VMworking_to_storage_points: 200 / 100 + 10 = 12. The units are checked for zero
// before the loop, so a refused call writes nothing.
int VMstorage_to_working_points(const double* in, int count, double* out, int* code) {
  if (system_loaded()) return set_code(code, transform(in, count, out, kCsoStorage, kCsoComponent));
  if (count < 0) return set_code(code, kStatusBadArgument);
  const WorkingUnits& u = VMworking_units();
  const double units[3] = {u.xy_storage_units, u.xy_storage_units, u.z_storage_units};
  for (int a = 0; a < 3; ++a)
    if (units[a] == 0.0) return set_code(code, kStatusBadArgument);
  for (int i = 0; i < count; ++i)
    for (int a = 0; a < 3; ++a) out[3 * i + a] = in[3 * i + a] / units[a] + u.origin[a];
  return set_code(code, kStatusSuccess);
}

// Converts in double and narrows only the result. Like its sibling overloads it returns 0 or 1,
// not a status code, and `out` is untouched on failure.
int VMworking_point_to_storage(const double in[3], float out[3]) {
  double p[3];
  int code = 0;
  if (VMworking_to_storage_points(in, 1, p, &code) != kStatusSuccess) return 1;
  for (int a = 0; a < 3; ++a) out[a] = static_cast<float>(p[a]);
  return 0;
}

int VMstorage_to_working_point(const float in[3], double out[3]) {
  const double p[3] = {in[0], in[1], in[2]};
  return VMstorage_to_working_point(p, out);
}

int VMworking_point_to_storage(const double in[3], double out[3]) {
  int code = 0;
  return VMworking_to_storage_points(in, 1, out, &code) == kStatusSuccess ? 0 : 1;
}

int VMstorage_to_working_point(const double in[3], double out[3]) {
  int code = 0;
  return VMstorage_to_working_points(in, 1, out, &code) == kStatusSuccess ? 0 : 1;
}

// Takes the way of a typed value: z is written as text and parsed with null x and y. The number
// carries no unit word, so a loaded formatter reads it in its current vertical unit. The float
// conversion limits z to single precision.
int VMworking_z_to_storage(double z, float* out) {
  char text[kNumberTextSize];
  VMformat_number(static_cast<float>(z), text, 0, 0);
  float p[3] = {0, 0, 0};
  int code = 0;
  if (VMparse_point(nullptr, nullptr, text, p, nullptr, &code) != kStatusSuccess) return 1;
  *out = p[2];
  return 0;
}

namespace {

// Formats the point and reads the numbers back, so the result is the rounded value a user would
// see, not the full-precision one. Storage 1234 at 100 units and origin 0 becomes "12.34 ft" and
// then 12.34; the unit word is skipped by leading_number.
template <typename T>
int storage_to_working_via_text(const T in[3], double out[3]) {
  char texts[3][kPointTextSize];
  int code = 0;
  if (VMformat_point(texts[0], texts[1], texts[2], in, nullptr, &code) != kStatusSuccess) return 1;
  for (int a = 0; a < 3; ++a)
    if (!leading_number(texts[a], out[a])) return 1;
  return 0;
}

}  // namespace

int VMstorage_to_working_via_text(const float in[3], double out[3]) { return storage_to_working_via_text(in, out); }

int VMstorage_to_working_via_text(const double in[3], double out[3]) { return storage_to_working_via_text(in, out); }

int VMstorage_z_to_working(float z, double* out) {
  const float p[3] = {0, 0, z};
  double w[3];
  if (VMstorage_to_working_via_text(p, w) != 0) return 1;
  *out = w[2];
  return 0;
}

// Widens a float through its shortest decimal text, so 0.1f becomes 0.1 instead of
// 0.100000001490116. Without this the ten decimals of VMformat_number would show digits the float
// never carried. Infinite and NaN values pass through unchanged.
double VMfloat_decimal(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  char digits[32];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  double wide = static_cast<double>(value);
  if (written.ec == std::errc()) std::from_chars(digits, written.ptr, wide);
  return wide;
}

// Returns the text length plus one for the terminator, hence 5 for "VOID". The void comparison is
// made only when `check` is nonzero, so plain conversions pass 0 and can never produce that word.
int VMformat_number(float value, char* text, int void_value, int check) {
  if (check && value == static_cast<float>(void_value)) {
    copy_text("VOID", text, kNumberTextSize);
    return 5;
  }
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%40.10f", VMfloat_decimal(value));
  std::size_t len = std::strlen(buffer);
  // Trailing zeros go only when there is a decimal point, and the point stops the loop: 100 is
  // printed as "100.0000000000", cut to "100." and then to "100", keeping its own zeros.
  if (std::strchr(buffer, '.')) {
    while (len > 0 && buffer[len - 1] == '0') buffer[--len] = '\0';
    if (len > 0 && buffer[len - 1] == '.') buffer[--len] = '\0';
  }
  const char* start = buffer;
  while (*start == ' ') ++start;
  copy_text(start, text, kNumberTextSize);
  return static_cast<int>(std::strlen(text)) + 1;
}

int VMformat_double_number(double value, char* text) {
  char buffer[400];
  const std::to_chars_result shortest = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed);
  std::size_t len = shortest.ec == std::errc() ? static_cast<std::size_t>(shortest.ptr - buffer) : 0;
  buffer[len] = '\0';
  const char* point = std::strchr(buffer, '.');
  // The shortest exact text is kept when it has at most ten decimals, so 0.5 stays "0.5". A longer
  // one, such as that of 1 / 3, is printed again with ten and trimmed to "0.3333333333".
  if (len == 0 || (point && std::strlen(point + 1) > 10)) {
    std::snprintf(buffer, sizeof buffer, "%.10f", value);
    len = std::strlen(buffer);
    if (std::strchr(buffer, '.')) {
      while (len > 0 && buffer[len - 1] == '0') buffer[--len] = '\0';
      if (len > 0 && buffer[len - 1] == '.') buffer[--len] = '\0';
    }
  }
  copy_text(buffer, text, kNumberTextSize);
  return static_cast<int>(std::strlen(text)) + 1;
}

namespace {

template <typename T>
int format_point_parts(std::string& x_value, std::string& x_unit, std::string& y_value, std::string& y_unit,
                       std::string& z_value, std::string& z_unit, const T point[3], const char* design_file,
                       int* code) {
  // The buffers start out empty, so after a failure the strings hold empty texts or the parts
  // finished so far, never stray characters.
  char b[6][kNumberTextSize] = {};
  const int rc = VMformat_point_values(b[0], b[1], b[2], b[3], b[4], b[5], point, design_file, code);
  x_value = b[0], x_unit = b[1], y_value = b[2], y_unit = b[3], z_value = b[4], z_unit = b[5];
  return rc;
}

}  // namespace

int VMformat_point_parts(std::string& x_value, std::string& x_unit, std::string& y_value, std::string& y_unit,
                         std::string& z_value, std::string& z_unit, const float point[3], const char* design_file,
                         int* code) {
  return format_point_parts(x_value, x_unit, y_value, y_unit, z_value, z_unit, point, design_file, code);
}

int VMformat_point_parts(std::string& x_value, std::string& x_unit, std::string& y_value, std::string& y_unit,
                         std::string& z_value, std::string& z_unit, const double point[3], const char* design_file,
                         int* code) {
  return format_point_parts(x_value, x_unit, y_value, y_unit, z_value, z_unit, point, design_file, code);
}

namespace {

// The value and unit texts of a storage point through the loaded
// coordinate system.
int format_through_system(char* x_value, char* x_unit, char* y_value, char* y_unit, char* z_value, char* z_unit,
                          const double point[3], int* code) {
  const WorkingUnits& u = VMworking_units();
  // A local copy is needed because the transform works in place and the caller's point is const.
  double p[3] = {point[0], point[1], point[2]};
  int status = 0;
  CSOtransform_points(u.transform_handle, -1, -1, 0, 1, kCsoStorage, kCsoComponent, p, &status);
  if (!cso_ok(status)) return set_code(code, kStatusBadArgument);
  const int kinds[3] = {kCsoUnitHorizontal, kCsoUnitY, kCsoUnitVertical};
  char* values[3] = {x_value, y_value, z_value};
  for (int a = 0; a < 3; ++a) {
    CSOufs_format_value_string(u.format_handle, kinds[a], p[a], values[a], kNumberTextSize, &status);
    if (status != kUnitStatusOk) return set_code(code, kStatusBadArgument);
  }
  std::string xy, z;
  if (!formatter_unit(kCsoUnitHorizontal, xy) || !formatter_unit(kCsoUnitVertical, z))
    return set_code(code, kStatusBadArgument);
  copy_text(xy, x_unit, kNumberTextSize);
  // The y value is formatted with its own kind, but x and y share the horizontal unit's name.
  copy_text(xy, y_unit, kNumberTextSize);
  copy_text(z, z_unit, kNumberTextSize);
  return set_code(code, kStatusSuccess);
}

}  // namespace

int VMformat_point_values(char* x_value, char* x_unit, char* y_value, char* y_unit, char* z_value, char* z_unit,
                          const double point[3], const char* design_file, int* code) {
  // A point that floats hold exactly, within the whole numbers they hold
  // exactly (2^24), is shown as a float point always was: its working
  // values keep every digit there.
  const float single[3] = {static_cast<float>(point[0]), static_cast<float>(point[1]), static_cast<float>(point[2])};
  bool as_float = true;
  // 1234.5 takes the float path, while 0.1 (not exact as a float) and 16777216 (at the limit) take
  // the double path, as does NaN, which equals nothing. The type of `single` selects the float
  // overload below, so the call does not recurse.
  for (int a = 0; a < 3; ++a) as_float = as_float && single[a] == point[a] && std::fabs(point[a]) < 0x1p24;
  if (as_float)
    return VMformat_point_values(x_value, x_unit, y_value, y_unit, z_value, z_unit, single, design_file, code);
  const WorkingUnits& u = VMworking_units();
  if (!system_loaded()) {
    double w[3] = {0, 0, 0};
    VMstorage_to_working_point(point, w);
    VMformat_double_number(w[0], x_value);
    VMformat_double_number(w[1], y_value);
    VMformat_double_number(w[2], z_value);
    copy_text(u.xy_unit_name, x_unit, kNumberTextSize);
    copy_text(u.xy_unit_name, y_unit, kNumberTextSize);
    copy_text(u.z_unit_name, z_unit, kNumberTextSize);
    return set_code(code, kStatusSuccess);
  }
  return format_through_system(x_value, x_unit, y_value, y_unit, z_value, z_unit, point, code);
}

int VMformat_point_values(char* x_value, char* x_unit, char* y_value, char* y_unit, char* z_value, char* z_unit,
                          const float point[3], const char* /*design_file*/, int* code) {
  const WorkingUnits& u = VMworking_units();
  if (!system_loaded()) {
    // Computed in float on purpose of the float path above: 250 at 100 units and origin 10 gives
    // 12.5, and VMformat_number then shows only digits that a float holds.
    VMformat_number(point[0] / u.xy_storage_units + u.origin[0], x_value, 0, 0);
    VMformat_number(point[1] / u.xy_storage_units + u.origin[1], y_value, 0, 0);
    VMformat_number(point[2] / u.z_storage_units + u.origin[2], z_value, 0, 0);
    copy_text(u.xy_unit_name, x_unit, kNumberTextSize);
    copy_text(u.xy_unit_name, y_unit, kNumberTextSize);
    copy_text(u.z_unit_name, z_unit, kNumberTextSize);
    return set_code(code, kStatusSuccess);
  }
  const double p[3] = {point[0], point[1], point[2]};
  return format_through_system(x_value, x_unit, y_value, y_unit, z_value, z_unit, p, code);
}

namespace {

template <typename T>
int format_point(char* x_text, char* y_text, char* z_text, const T point[3], const char* design_file, int* code) {
  std::string v[3], unit[3];
  const int rc = VMformat_point_parts(v[0], unit[0], v[1], unit[1], v[2], unit[2], point, design_file, code);
  if (rc != kStatusSuccess) return rc;
  char* out[3] = {x_text, y_text, z_text};
  // Joins value and unit with one blank, as in "12.5 ft", the form that parse_point can read back.
  // When formatting fails the function has already returned and the caller's texts are untouched.
  for (int a = 0; a < 3; ++a) copy_text(v[a] + " " + unit[a], out[a], kPointTextSize);
  return rc;
}

}  // namespace

int VMformat_point(char* x_text, char* y_text, char* z_text, const float point[3], const char* design_file,
                   int* code) {
  return format_point(x_text, y_text, z_text, point, design_file, code);
}

int VMformat_point(char* x_text, char* y_text, char* z_text, const double point[3], const char* design_file,
                   int* code) {
  return format_point(x_text, y_text, z_text, point, design_file, code);
}

int VMformat_volume(double volume, char* text, int* code) {
  const WorkingUnits& u = VMworking_units();
  if (system_loaded()) {
    int status = 0;
    CSOufs_format_value_string(u.format_handle, kCsoUnitVolume, volume, text, kPointTextSize, &status);
    if (status == kUnitStatusOk) return set_code(code, kStatusSuccess);
  }
  // Used without a system, and also when the formatter cannot format the volume. The storage
  // volume is divided by that of one cubic working unit, so 2500000 at 100 units per axis gives
  // 2.5, written without a unit word.
  const double unit = static_cast<double>(u.xy_storage_units) * u.xy_storage_units * u.z_storage_units;
  char number[kNumberTextSize];
  VMformat_number(static_cast<float>(volume / unit), number, 0, 0);
  copy_text(number, text, kPointTextSize);
  return set_code(code, kStatusBadArgument);
}

namespace {

template <typename T>
int parse_point(const char* x_text, const char* y_text, const char* z_text, T point[3], int* code) {
  const WorkingUnits& u = VMworking_units();
  const char* texts[3] = {x_text, y_text, z_text};
  if (!system_loaded()) {
    const float units[3] = {u.xy_storage_units, u.xy_storage_units, u.z_storage_units};
    int rc = kStatusSuccess;
    for (int a = 0; a < 3; ++a) {
      // A null text leaves its coordinate as the caller set it. A text without a number marks the
      // call as failed, but the other axes are still converted.
      if (!texts[a]) continue;
      double v = 0.0;
      if (!leading_number(texts[a], v)) {
        rc = kStatusBadArgument;
        continue;
      }
      // Only the leading number counts and a unit word is ignored in direct units: "12 ft" with
      // origin 2 and 100 units gives (12 - 2) * 100 = 1000.
      point[a] = static_cast<T>((v - u.origin[a]) * units[a]);
    }
    return set_code(code, rc);
  }
  std::string saved_xy, saved_z;
  // Parsing may switch the units of the shared formatter, so the current ones are remembered
  // first. If they cannot be read nothing is parsed, because they could not be put back.
  if (!formatter_unit(kCsoUnitHorizontal, saved_xy) || !formatter_unit(kCsoUnitVertical, saved_z))
    return set_code(code, kStatusBadArgument);
  const int set_kinds[3] = {kCsoUnitHorizontal, kCsoUnitHorizontal, kCsoUnitVertical};
  const int parse_kinds[3] = {kCsoUnitHorizontal, kCsoUnitY, kCsoUnitVertical};
  // With a system loaded a null text counts as 0, since the transform needs all three coordinates,
  // and success then writes all three of them to `point`.
  double p[3] = {0, 0, 0};
  bool ok = true;
  for (int a = 0; a < 3 && ok; ++a) {
    if (!texts[a]) continue;
    std::string value, unit;
    split_value_unit(texts[a], value, unit);
    int status = kUnitStatusOk;
    // A unit word applies before its value is parsed, so "3 m" is read in metres whatever unit the
    // formatter shows. Without one the formatter's current unit is used.
    if (!unit.empty()) CSOufs_set_unit(u.format_handle, set_kinds[a], unit.c_str(), &status);
    if (status == kUnitStatusOk) CSOufs_parse_value_string(u.format_handle, parse_kinds[a], value.c_str(), &p[a], &status);
    ok = status == kUnitStatusOk;
  }
  int status = 0;
  // The units are restored on failure too, before the early return below; otherwise one typed unit
  // word would change how later values are shown and read.
  CSOufs_set_unit(u.format_handle, kCsoUnitHorizontal, saved_xy.c_str(), &status);
  CSOufs_set_unit(u.format_handle, kCsoUnitVertical, saved_z.c_str(), &status);
  if (!ok) return set_code(code, kStatusBadArgument);
  CSOtransform_points(u.transform_handle, -1, -1, 0, 1, kCsoComponent, kCsoStorage, p, &status);
  if (!cso_ok(status)) return set_code(code, kStatusBadArgument);
  for (int a = 0; a < 3; ++a) point[a] = static_cast<T>(p[a]);
  return set_code(code, kStatusSuccess);
}

}  // namespace

int VMparse_point(const char* x_text, const char* y_text, const char* z_text, float point[3],
                  const char* /*design_file*/, int* code) {
  return parse_point(x_text, y_text, z_text, point, code);
}

int VMparse_point(const char* x_text, const char* y_text, const char* z_text, double point[3],
                  const char* /*design_file*/, int* code) {
  return parse_point(x_text, y_text, z_text, point, code);
}

int IsWorkspaceFileName(const char* path) {
  if (!path) return 0;
  // Only the text after the last dot counts, in any letter case: "a.b.QUX" matches, while a name
  // without a dot does not.
  const char* dot = std::strrchr(path, '.');
  if (!dot) return 0;
  return quandor::sys::compare_nocase(dot + 1, "qux") == 0 ? 1 : 0;
}

void GetExeDirectory(std::string& out) { out = quandor::sys::program_folder(); }
