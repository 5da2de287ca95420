// Working units: the global setting that maps storage coordinates (what grids
// and files hold) to working coordinates (what users see). Without a loaded
// coordinate system: working = storage / storage units + origin per axis, with
// the xy storage units for x and y and the z storage units for z.
//
// This holds the setting and the numeric conversions the model needs; loading
// coordinate systems, formatting, parsing and the dialog come with the units
// command.
#pragma once

#include <string>

struct WorkingUnits {
  std::string xy_unit_name = "ft";
  std::string z_unit_name = "ft";
  std::string units_file;
  int units_flags = 0;
  float xy_storage_units = 100.0f;
  float z_storage_units = 100.0f;
  float origin[3] = {0, 0, 0};
  int transform_handle = -1;
  int format_handle = -1;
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

// Reset values: "ft", 100 storage units per working unit, origin 0, no file,
// no system; W and S diagonals set (their other elements untouched).
void VMreset_working_units();
// One storage point to working coordinates; 0 success, 1 failure (a loaded
// coordinate system is needed for the other path and is not available here).
int VMstorage_to_working_point(const float in[3], double out[3]);
