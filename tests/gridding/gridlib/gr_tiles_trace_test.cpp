// The tile input/output trace. The trace switch is looked up once per
// process, so the trace is taken in a process of its own (a fresh run of
// the test program), whatever tests ran before in this one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/gridding/gridlib/gr_test_util.h"

namespace {

// Swaps a grid of four tiles with two resident and returns the trace.
std::string traced_swaps() {
  grtest::TempFolder folder;
  setenv("GRDBG_IO_STATS", "", 1);
  grtest::GridPtr templ = grtest::make_grid(2, 128, 128, 4);
  grtest::GridPtr g(GRnew());
  int32_t st = 0;
  if (GRopen_output(templ.get(), "", g.get(), 64, &st) != 0 || g->resident_tiles != 2) return "not opened";
  testing::internal::CaptureStdout();
  // Row by row: tiles 0 and 1 are resident, 2 and 3 come in as new tiles.
  bool written = true;
  for (int r = 0; r < 128; ++r)
    for (int c = 0; c < 128; ++c) written = written && g->access.put_rc(g.get(), r, c, (r + c) % 100) == 0;
  // Tile 0 comes back from the tile file; then tile 1 comes back and tile 3
  // leaves (it was modified).
  const bool read = g->access.get_rc(g.get(), 5, 6) == 11 && g->access.get_rc(g.get(), 0, 127) == 27;
  std::string trace = testing::internal::GetCapturedStdout();
  unsetenv("GRDBG_IO_STATS");
  g.reset();
  if (!written || !read) return "values lost";
  if (!folder.entries().empty()) return "tile file left behind";
  return trace;
}

TEST(TileTrace, SwapsAreTraced) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string trace = traced_swaps();
        const bool right = trace ==
            "TILE SWAPOUT 0 0 0\n"
            "TILE INIT 2 1 0\n"
            "TILE SWAPOUT 1 0 1\n"
            "TILE INIT 3 1 1\n"
            "TILE SWAPOUT 2 1 0\n"
            "TILE SWAPIN 0 0 0\n"
            "TILE SWAPOUT 3 1 1\n"
            "TILE SWAPIN 1 0 1\n";
        if (!right) std::fprintf(stderr, "%s", trace.c_str());
        std::exit(right ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
