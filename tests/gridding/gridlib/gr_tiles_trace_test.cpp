// The tile input/output trace. The trace switch is looked up once per
// process, so this program holds only this test.
#include <string>

#include "tests/gridding/gridlib/gr_test_util.h"

namespace {

TEST(TileTrace, SwapsAreTraced) {
  grtest::TempFolder folder;
  setenv("GRDBG_IO_STATS", "", 1);
  grtest::GridPtr templ = grtest::make_grid(2, 128, 128, 4);
  grtest::GridPtr g(GRnew());
  int32_t st = 0;
  ASSERT_EQ(GRopen_output(templ.get(), "", g.get(), 64, &st), 0);
  ASSERT_EQ(g->resident_tiles, 2);
  testing::internal::CaptureStdout();
  // Row by row: tiles 0 and 1 are resident, 2 and 3 come in as new tiles.
  for (int r = 0; r < 128; ++r)
    for (int c = 0; c < 128; ++c) ASSERT_EQ(g->access.put_rc(g.get(), r, c, (r + c) % 100), 0);
  // Tile 0 comes back from the tile file.
  EXPECT_EQ(g->access.get_rc(g.get(), 5, 6), 11);
  // Tile 1 comes back; tile 3 leaves (it was modified).
  EXPECT_EQ(g->access.get_rc(g.get(), 0, 127), 27);
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(trace,
            "TILE SWAPOUT 0 0 0\n"
            "TILE INIT 2 1 0\n"
            "TILE SWAPOUT 1 0 1\n"
            "TILE INIT 3 1 1\n"
            "TILE SWAPOUT 2 1 0\n"
            "TILE SWAPIN 0 0 0\n"
            "TILE SWAPOUT 3 1 1\n"
            "TILE SWAPIN 1 0 1\n");
  unsetenv("GRDBG_IO_STATS");
  g.reset();
  EXPECT_TRUE(folder.entries().empty());
}

}  // namespace
