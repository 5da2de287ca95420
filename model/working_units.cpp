#include "model/working_units.h"

WorkingUnits& VMworking_units() {
  static WorkingUnits units;
  return units;
}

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
  u.W[0] = u.W[5] = u.W[10] = 100.0f;
  u.W[15] = 1.0f;
  u.S[0] = u.S[5] = u.S[10] = 0.01f;
  u.S[15] = 1.0f;
}

int VMstorage_to_working_point(const float in[3], double out[3]) {
  const WorkingUnits& u = VMworking_units();
  if (u.system_loaded) return 1;  // needs the coordinate-system library
  const double units[3] = {u.xy_storage_units, u.xy_storage_units, u.z_storage_units};
  for (int a = 0; a < 3; ++a) {
    if (units[a] == 0.0) return 1;
    out[a] = in[a] / units[a] + u.origin[a];
  }
  return 0;
}
