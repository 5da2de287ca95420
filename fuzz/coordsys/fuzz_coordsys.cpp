// Coordinate-system files (.csf) of arbitrary content: loading either kind
// of object must refuse or accept the file without crashing or overrunning,
// and what loads must transform points, format and parse values.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/coordsys/coordsys.h"

namespace {

// The path is built once, on the first call, and reused for every later input. The process id in
// the name keeps fuzzing processes running side by side off each other's file, and an unset or
// empty TMPDIR falls back to /tmp.
const std::string& scratch_path() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_coordsys." + std::to_string(::getpid()) + ".csf";
  }();
  return path;
}

}  // namespace

// libFuzzer calls this once before the first input, so the set-up is not repeated for each file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int status = 0;
  CSOinit_system(&status);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (128u << 10)) return 0;
  const std::string& path = scratch_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (written) {
    int status = 0, handle = -1;
    CSOload(kCsoTransform, path.c_str(), nullptr, 0, &handle, &status);
    // An odd status means the load succeeded; only then is the handle used and deleted.
    if (status & 1) {
      // Two points of three coordinates each, so points + 3 below is the second point. The reverse
      // transform starts from whatever the forward one left in the array.
      double points[6] = {500100.0, 4649776.0, 10.0, 1.5, -2.5, 1e6};
      CSOtransform_points(handle, -1, -1, 3, 2, kCsoComponent, kCsoStorage, points, &status);
      CSOtransform_points(handle, -1, -1, 3, 2, kCsoStorage, kCsoComponent, points, &status);
      double a[16], b[16], distance = 0;
      CSOcs_get_trans_matrix_between_comp_and_storage(handle, a, b, &status);
      CSOplanar_distance(handle, points, points + 3, &distance, &status);
      CSOdelete(kCsoTransform, &handle, &status);
    }
    handle = -1;
    CSOload(kCsoFormatter, path.c_str(), nullptr, 0, &handle, &status);
    if (status & 1) {
      char text[64], unit[16];
      for (int kind : {kCsoUnitVolume, kCsoUnitVertical, kCsoUnitHorizontal, kCsoUnitY}) {
        CSOufs_get_unit(handle, kind, unit, sizeof unit, &status);
        // The text written here is parsed back below with the same unit kind.
        CSOufs_format_value_string(handle, kind, 1234.5678, text, sizeof text, &status);
        double value = 0;
        CSOufs_parse_value_string(handle, kind, text, &value, &status);
      }
      CSOdelete(kCsoFormatter, &handle, &status);
    }
  }
  std::remove(path.c_str());
  return 0;
}
