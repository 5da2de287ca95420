// Fuzz target: x y z text grids. The text is written to a private temporary
// file and read by VMread_xyz_grid and by both probes, which must end with
// 28433, 28034 or 28045 and never fault; a grid that reads is sampled over
// its whole extent. The layout scan and the value reader also run on the
// text through a memory stream.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/support/scratch_files.h"
#include "gridding/gridlib/gridlib.h"
#include "gridding/layers/layers.h"

namespace {

void check(int status) {
  if (status != 28433 && status != 28034 && status != 28045) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  // The input as a file in the run's private folder below $TMPDIR.
  const std::string folder = fuzzsupport::scratch_folder("fuzz_xyz_grid");
  if (folder.empty()) return 0;
  const std::string input = folder + "/input.xyz";
  const char* path = input.c_str();
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);

  // Precision 9 lowers the factor for large values; 2 is the default.
  int status = 0;
  GridHeader* grid = nullptr;
  VMread_xyz_grid(path, 9, &grid, &status);
  check(status);
  GRfree(grid, nullptr);
  grid = nullptr;
  VMread_xyz_grid(path, 2, &grid, &status);
  check(status);
  if (grid != nullptr) {
    if (status != 28433 || grid->rows < 2 || grid->columns < 1) std::abort();
    double v = 0;
    int32_t st = 0;
    for (int r = 0; r < grid->rows; r += 1 + grid->rows / 8)
      for (int c = 0; c < grid->columns; c += 1 + grid->columns / 8) GRget_value(grid, r, c, &v, &st);
    GRfree(grid, nullptr);
  }
  double z = 0;
  VMgrid_file_mid_level(path, 2, &z, &status);
  check(status);
  int flag = 0;
  VMgrid_has_voids(path, 2, &flag, &status);
  check(status);
  unlink(path);

  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (stream != nullptr) {
    double x0 = 0, y0 = 0, fast = 0, slow = 0;
    int per_line = 0, order = 0, direction = 0;
    VMscan_xyz_layout(stream, &x0, &y0, &fast, &slow, &per_line, &order, &direction, &status);
    check(status);
    if (status == 28433) {
      double* values = nullptr;
      int groups = 0;
      VMread_xyz_values(stream, &values, &groups, per_line, &status);
      check(status);
      std::free(values);
    }
    std::fclose(stream);
  }
  return 0;
}
