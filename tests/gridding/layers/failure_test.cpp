// Allocation failures at every point of the list, the x y z reader and a
// volume build: each reports its status and leaves nothing behind (the
// sanitizer build checks for leaks).
#include <gtest/gtest.h>

#include "tests/gridding/layers/layers_test_util.h"
#include "tests/support/fail_loop.h"

using namespace layertest;

namespace {

class LayerFailureTest : public LayersTest {};

TEST_F(LayerFailureTest, NewListAnswersNoMemory) {
  for (int type : {kGeometryList, kAttributeList, kZoneList}) {
    failtest::fail_each("list", failtest::nth_alloc(), [&] {
      GridLayerList* list = nullptr;
      const int st = VMnew_grid_layer_list(type, 4, &list);
      EXPECT_TRUE(st == 28433 || st == 28094);
      EXPECT_EQ(list == nullptr, st != 28433);
      VMfree_grid_layer_list(&list);
      return st == 28433;
    });
  }
}

TEST_F(LayerFailureTest, XyzReaderFailsCleanly) {
  const std::string path = write_text("f.xyz", "0 0 1\n1 0 2\n2 0 3\n0 1 4\n1 1 5\n2 1 6\n");
  failtest::fail_each("xyz", failtest::nth_alloc(), [&] {
    GridHeader* g = nullptr;
    int st = 0;
    VMread_xyz_grid(path.c_str(), 2, &g, &st);
    EXPECT_EQ(g == nullptr, st != 28433);
    const bool ok = st == 28433 && g->rows == 2 && g->columns == 3;
    GRfree(g, nullptr);
    return ok;
  });
}

TEST_F(LayerFailureTest, VolumeBuildFailsWithoutADataset) {
  Workspace* ws = nullptr;
  VMget_workspace(&ws, nullptr);
  failtest::fail_each("volume", failtest::nth_alloc(), [&] {
    GridLayerList* list = nullptr;
    if (VMnew_grid_layer_list(kGeometryList, 2, &list) != 28433) return false;
    list->kinds[0] = 0;
    list->grids[0] = flat_grid(3, 3, 4);
    list->kinds[1] = 3;
    list->layer_values[1] = 2;
    bool ok = false;
    if (list->grids[0] && VMset_layer_transforms(list, 0) == 28433) {
      const int before = ws->ndatasets;
      Dataset* current_before = nullptr;
      VMget_current_dataset(&current_before, nullptr);
      const LayerSamplingParams params{1, 2, 1, 1, 5, 5};
      int st = 0;
      VMbuild_volume_from_grids(list, &params, &st);
      ok = st == 28433;
      if (ok) {
        // A build that recovered (a coordinate field left out) made the
        // volume: take it out so that every run starts alike.
        Dataset* made = nullptr;
        VMget_current_dataset(&made, nullptr);
        EXPECT_EQ(ws->ndatasets, before + 1);
        VMfree_dataset(made);
      } else {
        // A failed build adds nothing to the workspace.
        EXPECT_EQ(ws->ndatasets, before);
        Dataset* current_after = nullptr;
        VMget_current_dataset(&current_after, nullptr);
        EXPECT_EQ(current_after, current_before);
      }
    }
    VMfree_grid_layer_list(&list);
    return ok;
  });
}

}  // namespace
