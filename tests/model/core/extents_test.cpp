// The world and scene extents and the redraw-suspend counter of the model.
#include "model/extents.h"
#include "model/redraw_suspend.h"
#include "model_fixture.h"

namespace {

using ExtentsTest = ModelTest;

TEST_F(ExtentsTest, SuspendCounterPairs) {
  VMsuspend_redraw();
  VMsuspend_redraw();
  EXPECT_EQ(g_redrawSuspendCount, 2);
  VMresume_redraw();
  VMresume_redraw();
  EXPECT_EQ(g_redrawSuspendCount, 0);
}

TEST_F(ExtentsTest, WorkspaceExtentsUnionPadAndRefit) {
  Workspace* ws = make_workspace();
  const float a[6] = {0, 1, 0, 1, 5, 5};  // flat in z
  const float b[6] = {-2, -1, 0, 3, 5, 5};
  make_grid_dataset("a", make_grid(2, 2, 1, a));
  Dataset* db = make_grid_dataset("b", make_grid(2, 2, 1, b));
  db->grid->matrix[3] = 10.0f;  // moved 10 along x
  VMupdate_workspace_extents();
  // Union of [0,1]x[0,1] and [8,9]x[0,3]; z padded by one storage unit in
  // working units (1/100 after reset).
  const float expect[6] = {0, 0, 4.99f, 9, 3, 5.01f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(ws->world_box[i], expect[i], 1e-5) << i;
  EXPECT_EQ(quandor::hooks::headless().model_box_refits, 1);
  EXPECT_EQ(ws->flags & kWorkspaceRefit, 0);
  EXPECT_FLOAT_EQ(g_sceneExtents[3], 9.0f);
  VMupdate_workspace_extents();
  EXPECT_EQ(quandor::hooks::headless().model_box_refits, 1) << "refit only when asked";
}

TEST_F(ExtentsTest, SceneExtentsWithoutDatasets) {
  make_workspace();
  g_sceneExtents[0] = 42;
  VMupdate_scene_extents();
  const float unit[6] = {-1, -1, -1, 1, 1, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g_sceneExtents[i], unit[i]);
}

TEST_F(ExtentsTest, ScaledExtentsUseZScale) {
  const float box[6] = {0, 1, 0, 1, 1, 2};
  float m[16];
  VMidentity_matrix(m);
  z_scale = 3.0f;
  float out[6];
  VMscaled_box_extents(out, box, m);
  EXPECT_FLOAT_EQ(out[4], 3.0f);
  EXPECT_FLOAT_EQ(out[5], 6.0f);
}

}  // namespace
