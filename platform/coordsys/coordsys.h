// Coordinate systems: the CSO functions the working units call.
//
// A coordinate system is described by a small text file (".csf"), one
// setting per line, '#' starting a comment:
//
//   coordinate_system 1            first line: the signature and version
//   working_crs EPSG:32632         CRS of component (working) coordinates
//   storage_crs EPSG:32632         CRS that storage coordinates are based on
//   storage_origin 500000 0 0      storage-CRS coordinates of the storage origin
//   storage_scale 100 100 100      storage units per storage-CRS unit, x y z
//   xy_unit m                      display unit of x and y (PROJ's unit names)
//   z_unit ft                      display unit of z
//   decimals 3                     digits after the point in formatted values
//
// Every line but the first is optional: without a CRS there is no
// projection (component coordinates are the storage-CRS coordinates in
// metres), origin 0, scale 1, units "m", 3 decimals. A storage CRS without a
// working CRS, or the reverse, means the same CRS for both.
//
// Storage coordinates (what grids hold) relate to component coordinates
// (what the user sees) by: component -> PROJ (working CRS to storage CRS)
// -> (p - storage_origin) x storage_scale = storage. Axis order is always
// x = easting/longitude, y = northing/latitude.
//
// Objects are loaded by kind: 0 a transformation, 2 a unit formatter; each
// is addressed by an integer handle. Unit kinds of the formatter: 2 volume,
// 4 vertical (z), 5 horizontal (x, and the shared xy unit), 6 y (formatted
// and parsed with the horizontal unit).
//
// Status words: bit 0 set means success; every success is kCsoSuccess
// (0x8848009), which the unit functions report exactly. Text outputs are
// always NUL-terminated and cut to the caller's buffer size.
//
// Main thread only: one PROJ context serves every object.
#pragma once

inline constexpr int kCsoSuccess = 0x08848009;
inline constexpr int kCsoBadArgument = 0x08848012;
inline constexpr int kCsoNoFile = 0x0884801a;
inline constexpr int kCsoBadHandle = 0x08848022;
inline constexpr int kCsoProjFailed = 0x0884802a;
inline constexpr int kCsoBadValue = 0x08848032;
inline constexpr int kCsoNotStarted = 0x0884803a;
inline constexpr int kCsoBadFile = 0x08848042;

enum CsoObjectKind : int { kCsoTransform = 0, kCsoFormatter = 2 };
enum CsoUnitKind : int { kCsoUnitVolume = 2, kCsoUnitVertical = 4, kCsoUnitHorizontal = 5, kCsoUnitY = 6 };
// Coordinate codes of CSOtransform_points.
enum CsoCoordinates : int { kCsoComponent = 1, kCsoStorage = 3 };

// Starts and stops the library (stopping deletes every object).
void CSOinit_system(int* status);
void CSOexit_system(int* status);

// Loads an object of `kind` from a coordinate-system file. `options` (24
// bytes, may be null) and `flag` are accepted and not used.
void CSOload(int kind, const char* file_name, void* options, int flag, int* handle, int* status);
// Deletes the object; the handle becomes -1.
void CSOdelete(int kind, int* handle, int* status);

// Transforms `count` points in place; `points` holds `stride` doubles per
// point with x, y, z first (stride 3 when given as 0 or less). `from` and
// `to` are kCsoComponent or kCsoStorage. The reserved arguments are -1, -1, 0.
void CSOtransform_points(int handle, int reserved1, int reserved2, int stride, int count, int from, int to,
                         double* points, int* status);
// The affine parts between component and storage coordinates as 4x4
// row-major matrices: A maps component to storage, B storage to component.
// Only exact for a system whose two CRSs are the same (no projection).
void CSOcs_get_trans_matrix_between_comp_and_storage(int handle, double* A, double* B, int* status);
// Planar (x, y) distance between two storage points, in component units of
// the working CRS.
void CSOplanar_distance(int handle, const double* first, const double* second, double* distance, int* status);

// A planar distance given in the display unit of a formatter's unit kind
// (5 horizontal, 6 y; 4 vertical, and 1 for the vertical as well) as
// storage units along that axis: 1.0 gives the storage units per display
// unit.
void CSOcs_convert_planar_distance(int handle, int kind, double distance, double* storage, int* status);
// A value in the unit `from` converted to the unit `to` (PROJ's unit table:
// short or full names, linear or angular, both of one category).
void CSOconvert_unit(const char* from, const char* to, double value, double* converted, int* status);

// Units of the formatter.
void CSOufs_get_unit(int handle, int kind, char* unit, int unit_size, int* status);
void CSOufs_set_unit(int handle, int kind, const char* unit, int* status);
// Component value (storage volume for kind 2) -> text in the current unit.
void CSOufs_format_value_string(int handle, int kind, double value, char* text, int text_size, int* status);
// Text in the current unit -> component value. The whole text must be a number.
void CSOufs_parse_value_string(int handle, int kind, const char* text, double* value, int* status);
