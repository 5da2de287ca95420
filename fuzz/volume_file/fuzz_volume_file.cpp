// Feeds arbitrary bytes to the volume-file loader. HDF reads files by name,
// so each input is written to a private temporary file first. The
// structure-aware mutator (hdf_mutator.h) makes inputs reach HDF's element
// readers, which give the fuzzer no coverage of their own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/volume_file/hdf_mutator.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "model/workspace.h"

namespace {

const std::string& scratch_path() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_volume_file." + std::to_string(::getpid()) + ".hdf";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string& path = scratch_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return 0;
  int status = 0;
  LoadVolumeFile(path.c_str(), &status);
  // Every dataset loaded stands within the reach of a dataset's place, as
  // the imports hold what they make to it.
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) == kStatusSuccess && ws) {
    const Dataset* d = ws->datasets;
    for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next) {
      const Grid* g = d->grid;
      if (!g) continue;
      double m[16];
      VMgrid_matrix(g, m);
      // The loader checked the file's numbers; the grid keeps its matrix in
      // floats: a millionth of the extent more keeps the two from parting
      // at the very edge of the reach.
      double low[3], high[3];
      for (int a = 0; a < 3; ++a) {
        const double room = 1e-6 * (double(g->box[2 * a + 1]) - g->box[2 * a]);
        low[a] = g->box[2 * a] - room;
        high[a] = g->box[2 * a + 1] + room;
      }
      if (VMplace_check_placed_reach(g->origin, m, low, high, nullptr) != kStatusSuccess) __builtin_trap();
    }
  }
  // A load either adds whole datasets or none; free whatever it made.
  VMset_workspace(nullptr, &code);
  std::remove(path.c_str());
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  return hdf_fuzz::mutate(data, size, max_size, seed);
}
