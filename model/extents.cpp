/*
 * Gathers the boxes of the datasets' grids into two results: the workspace's world box, in storage
 * coordinates, and g_sceneExtents, which includes z_scale. VMupdate_workspace_extents runs the
 * whole sequence: world box, padding, scene box, then the refit that hands the scene box to the
 * views. The two box transforms at the top share one corner routine and leave this state
 * unchanged.
 */
#include "model/extents.h"

#include <algorithm>

#include "model/grid.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"

double g_sceneExtents[6] = {-1, -1, -1, 1, 1, 1};
float z_scale = 1.0f;

namespace {

// Takes the minimum and maximum over all eight transformed corners, because a rotation or
// perspective can make any of them the extreme one. The exaggeration is applied before the matrix,
// so it stretches the box's own z.
void transform_corners(float out[6], const float box[6], const float matrix[16], float zs) {
  float corners[8][3];
  VMbox_corners(corners, box);
  out[0] = out[2] = out[4] = 1e38f;
  out[1] = out[3] = out[5] = -1e38f;
  for (auto& c : corners) {
    const double p[3] = {c[0], c[1], static_cast<double>(c[2]) * zs};
    double q[3];
    VMtransform_point(matrix, p, q);
    for (int a = 0; a < 3; ++a) {
      const auto v = static_cast<float>(q[a]);
      out[2 * a] = std::min(out[2 * a], v);
      out[2 * a + 1] = std::max(out[2 * a + 1], v);
    }
  }
}

}  // namespace

void VMtransform_box_extents(float out[6], const float box[6], const float matrix[16]) {
  transform_corners(out, box, matrix, 1.0f);
}

void VMscaled_box_extents(float out[6], const float box[6], const float matrix[16]) {
  transform_corners(out, box, matrix, z_scale);
}

void VMpad_workspace_extents() {
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess) return;
  const float unit[3] = {1, 1, 1};
  double working[3] = {0, 0, 0};
  if (VMstorage_to_working_point(unit, working) != 0) return;
  for (int a = 0; a < 3; ++a) {
    // Only an exactly flat axis is widened, at both ends: 5..5 with a working size of 2 becomes
    // 3..7.
    if (ws->world_box[a] == ws->world_box[a + 3]) {
      ws->world_box[a] -= working[a];
      ws->world_box[a + 3] += working[a];
    }
  }
}

void VMupdate_scene_extents() {
  Workspace* ws = nullptr;
  int code = 0;
  const double unit[6] = {-1, -1, -1, 1, 1, 1};
  if (VMget_workspace(&ws, &code) != kStatusSuccess || ws->ndatasets == 0 || !ws->datasets) {
    std::copy(unit, unit + 6, g_sceneExtents);
    return;
  }
  double scene[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  bool any = false;
  Dataset* d = ws->datasets;
  for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next) {
    if (!d->grid || d->grid->type == kGridLinear) continue;
    double e[6];
    VMgrid_scene_box(d->grid, z_scale, e);
    // Grid boxes interleave min and max per axis, while the accumulated box holds three minima and
    // then three maxima.
    for (int a = 0; a < 3; ++a) {
      scene[a] = std::min(scene[a], e[2 * a]);
      scene[a + 3] = std::max(scene[a + 3], e[2 * a + 1]);
    }
    any = true;
  }
  std::copy(any ? scene : unit, (any ? scene : unit) + 6, g_sceneExtents);
}

int VMupdate_workspace_extents() {
  Workspace* ws = nullptr;
  int code = 0;
  if (VMget_workspace(&ws, &code) != kStatusSuccess) return 0;
  if (ws->ndatasets > 0 && ws->datasets) {
    double world[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    bool any = false;
    Dataset* d = ws->datasets;
    for (int n = 0; n < ws->ndatasets && d; ++n, d = d->next) {
      if (!d->grid || d->grid->type == kGridLinear) continue;
      double e[6];
      VMgrid_storage_box(d->grid, e);
      for (int a = 0; a < 3; ++a) {
        world[a] = std::min(world[a], e[2 * a]);
        world[a + 3] = std::max(world[a + 3], e[2 * a + 1]);
      }
      any = true;
    }
    // With no contributing grid the previous world box stays, so the 1e300 start values never
    // reach it.
    if (any) std::copy(world, world + 6, ws->world_box);
  }
  // Padding must follow the copy, which would overwrite it.
  VMpad_workspace_extents();
  VMupdate_scene_extents();
  if (ws->flags & kWorkspaceRefit) {
    quandor::hooks::ui().set_model_box_all(g_sceneExtents);
    // Clearing the flag makes each refit request take effect once.
    ws->flags &= ~kWorkspaceRefit;
  }
  VMfree_annotation_settings();
  return 0;
}
