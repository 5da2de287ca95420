// Working units: the global setting that maps storage coordinates (what grids
// and files hold) to working coordinates (what users see and type).
//
// Without a coordinate system, per axis (xy storage units for x and y, z
// storage units for z):
//   storage = (working - origin) x storage units
//   working = storage / storage units + origin
// With one (loaded from a coordinate-system file through the CSO functions of
// platform/coordsys), that library transforms, formats and parses every
// coordinate, and the storage-unit counts and origin only mirror it.
//
// Results are status codes (model/status_codes.h) unless said otherwise;
// single-value conversions return 0 for success and 1 for failure.
// Text buffers: unit names kUnitNameSize bytes, numbers kNumberTextSize,
// formatted coordinates kPointTextSize; every output is NUL-terminated and
// cut to fit. User text is read with bounded scans only.
//
// Main thread only; the setting is module state.
#pragma once

#include <string>

inline constexpr int kUnitNameSize = 64;
inline constexpr int kNumberTextSize = 64;
inline constexpr int kPointTextSize = 160;

struct WorkingUnits {
  std::string xy_unit_name = "ft";
  std::string z_unit_name = "ft";
  std::string units_file;
  int units_flags = 0;  // 1: the units come from a loaded coordinate-system file
  float xy_storage_units = 100.0f;
  float z_storage_units = 100.0f;
  float origin[3] = {0, 0, 0};
  int transform_handle = -1;  // coordinate-system object of kind 0
  int format_handle = -1;     // coordinate-system object of kind 2
  short system_loaded = 0;
  int library_started = 0;
  unsigned char load_options[24] = {};
  // Working-to-storage W and storage-to-working S, row-major; identity at
  // start, diagonals (100, 100, 100, 1) and (0.01, 0.01, 0.01, 1) after reset.
  float W[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float S[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The one setting.
WorkingUnits& VMworking_units();

// --- the setting ---

// Reset values: "ft", 100 storage units per working unit, origin 0, no file,
// no system; W and S diagonals set (their other elements untouched).
void VMreset_working_units();
// Direct entry of the units: names, storage units per working unit and the
// origin; a loaded coordinate system is unloaded and the working and
// storage matrices' diagonals follow the counts. kStatusSuccess, or
// kStatusBadUnitCount (nothing changes) for a count that is not a number
// above 0.
int VMset_direct_working_units(const std::string& xy_name, const std::string& z_name, float xy_storage_units,
                               float z_storage_units, const float origin[3]);
// Units from a coordinate-system file: loads it and takes the scales, the
// origin, the unit names and both matrices from it, and remembers the file.
// kStatusSuccess, or kStatusBadArgument when the file does not load or its
// scales are unusable (no system is loaded then).
int VMuse_coordinate_system_file(const char* file_name);
// Loads a coordinate-system file: 0 success, 1 failure (none loaded then).
int VMload_coordinate_system(const char* file_name);
// Deletes the loaded system's objects and stops the library; 0.
int VMunload_coordinate_system();
// kStatusSuccess when a system is loaded, else kStatusNoCoordSys. The name
// is not used.
int VMcheck_coordinate_system(const char* design_file, int* code);
// There is never an active design file: the name is set empty; 0.
int GetActiveDesignFile(std::string& name);
// Names of the horizontal and vertical units: kStatusSuccess, or
// kStatusBadArgument when a lookup fails.
int VMget_unit_names(std::string& xy_name, std::string& z_name, int* code);
// The same into kUnitNameSize buffers; kStatusBadArgument when either
// lookup fails.
int VMget_unit_name_texts(const char* design_file, char* xy_text, char* z_text, int* code);
// One unit name into a kUnitNameSize buffer; 0 (no status code).
int VMget_xy_unit_name(char* text);
int VMget_z_unit_name(char* text);
// A: computation to storage, B: storage to computation (4x4 doubles);
// kStatusSuccess, or kStatusBadArgument for a null matrix.
int VMget_storage_matrices(double* A, double* B, int* code);
// Storage volume of one cubic working unit; returns 0, *code kStatusSuccess
// or kStatusBadArgument.
int VMunit_volume_factor(double* volume, const char* design_file, int* code);
// Working-to-storage matrix from parsing the working points 0 and the unit
// points of each axis; kStatusSuccess, or the code of a failing parse
// (kStatusBadArgument).
int VMworking_to_storage_matrix(float* W, const char* design_file, int* code);
// Without a system both factors are 1.0 and the code kStatusSuccess; with
// one the unit names are looked up (kStatusBadArgument when that fails) and
// the factors left unchanged.
int VMget_unit_factors(const char* design_file, double* xy_factor, double* z_factor, int* code);

// The storage-to-working matrix S in double precision, for reading places:
// S's elements, with each scale on its diagonal taken as the exact
// reciprocal of W's (0.01 for 100 storage units a foot, where the float S
// holds 0.0099999998, 0.22 ft off at 1e7 ft). S itself stays single
// precision, as the files keep it.
void VMstorage_to_working_matrix(double S[16]);

// --- numeric conversions (points of 3 doubles) ---

// Many points: kStatusSuccess, or kStatusBadArgument for bad arguments or a
// failed transformation (*code the same). One point: 0 success, 1 failure.
int VMworking_to_storage_points(const double* in, int count, double* out, int* code);
int VMstorage_to_working_points(const double* in, int count, double* out, int* code);
int VMworking_point_to_storage(const double in[3], float out[3]);
int VMstorage_to_working_point(const float in[3], double out[3]);
// The same for points in double precision (places far from the storage
// origin, which a float cannot keep).
int VMworking_point_to_storage(const double in[3], double out[3]);
int VMstorage_to_working_point(const double in[3], double out[3]);

// --- conversions through text (rounded to what a user would see) ---
// 0 success, 1 failure (no status code).

int VMworking_z_to_storage(double z, float* out);
int VMstorage_to_working_via_text(const float in[3], double out[3]);
int VMstorage_to_working_via_text(const double in[3], double out[3]);
int VMstorage_z_to_working(float z, double* out);

// --- formatting and parsing ---

// The double that the float's shortest decimal text reads back as: 64.4f
// gives 64.4 rather than its binary value 64.400001525878906, so a format
// with many decimals shows the number that was typed or stored, not the
// float's binary tail. Non-finite values are returned as they are.
double VMfloat_decimal(float value);
// "VOID" when check is set and value equals void_value; otherwise "%40.10f"
// of the value's decimal form (VMfloat_decimal) without trailing zeros (and
// without a point left bare) and without the leading blanks. `text` holds
// kNumberTextSize bytes. Returns length + 1.
int VMformat_number(float value, char* text, int void_value, int check);
// A number held in double precision (a working coordinate far from the
// origin) as VMformat_number shows a float: the shortest decimal that
// reads back as the value, with at most ten decimals (then rounded, and
// trailing zeros removed). `text` holds kNumberTextSize bytes. Returns
// length + 1.
int VMformat_double_number(double value, char* text);
// Value and unit texts of x, y and z of a storage point. The formatting
// functions return kStatusSuccess or kStatusBadArgument (a null buffer or a
// failed conversion), *code the same.
int VMformat_point_parts(std::string& x_value, std::string& x_unit, std::string& y_value, std::string& y_unit,
                         std::string& z_value, std::string& z_unit, const float point[3], const char* design_file,
                         int* code);
// The same into six buffers of kNumberTextSize bytes.
int VMformat_point_values(char* x_value, char* x_unit, char* y_value, char* y_unit, char* z_value, char* z_unit,
                          const float point[3], const char* design_file, int* code);
// Each axis as "value unit" into buffers of kPointTextSize bytes.
int VMformat_point(char* x_text, char* y_text, char* z_text, const float point[3], const char* design_file,
                   int* code);
// The three for a storage point in double precision: the working values
// are computed in double precision and shown with VMformat_double_number,
// so that a place far from the storage origin shows all its digits (a
// point whose coordinates floats hold exactly, each below 2^24, is shown
// as a float point).
int VMformat_point_parts(std::string& x_value, std::string& x_unit, std::string& y_value, std::string& y_unit,
                         std::string& z_value, std::string& z_unit, const double point[3], const char* design_file,
                         int* code);
int VMformat_point_values(char* x_value, char* x_unit, char* y_value, char* y_unit, char* z_value, char* z_unit,
                          const double point[3], const char* design_file, int* code);
int VMformat_point(char* x_text, char* y_text, char* z_text, const double point[3], const char* design_file,
                   int* code);
// `text` holds kPointTextSize bytes.
int VMformat_volume(double volume, char* text, int* code);
// Working texts ("value" or "value unit") to a storage point. Without a
// system a null text leaves that coordinate unchanged and the unit word is
// ignored; a text without a leading number gives kStatusBadArgument.
// kStatusSuccess otherwise.
int VMparse_point(const char* x_text, const char* y_text, const char* z_text, float point[3],
                  const char* design_file, int* code);
// The same into a storage point in double precision (a place, or a
// distance, far beyond what a float keeps).
int VMparse_point(const char* x_text, const char* y_text, const char* z_text, double point[3],
                  const char* design_file, int* code);

// --- file names ---

// 1 when the text after the last '.' is "qux" in any case, else 0.
int IsWorkspaceFileName(const char* path);
// The running program's folder (its path cut at the last separator).
void GetExeDirectory(std::string& out);
