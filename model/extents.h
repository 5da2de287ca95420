// World and scene extents: the boxes the views fit themselves to, and the
// vertical exaggeration they draw with. Every dataset's grid box, carried
// through the grid's place (model/placement.h), contributes to them.
#pragma once

// Scene extents xmin, ymin, zmin, xmax, ymax, zmax (storage coordinates,
// z exaggerated, in double precision: datasets may stand far out); -1..1
// on every axis when there is nothing to show.
extern double g_sceneExtents[6];
// The vertical exaggeration of the views.
extern float z_scale;

// Extents: boxes xmin, xmax, ymin, ymax, zmin, zmax through a row-major
// matrix with the perspective division. No status: the result is always
// written.
void VMtransform_box_extents(float out[6], const float box[6], const float matrix[16]);
// The same with each corner's z multiplied by z_scale first.
void VMscaled_box_extents(float out[6], const float box[6], const float matrix[16]);
// Recomputes the world box from the datasets, pads flat axes, updates the
// scene extents, refits the views when the workspace asks for it (through
// quandor::hooks::ui().set_model_box_all) and discards the annotation
// record. Always returns 0 (also without a workspace, when nothing changes).
int VMupdate_workspace_extents();
// Widens each flat axis of the world box by the storage point (1, 1, 1) in
// working units. Nothing happens without a workspace or when the unit
// conversion fails.
void VMpad_workspace_extents();
// g_sceneExtents from every dataset's scaled grid box (VMgrid_scene_box);
// -1..1 without a workspace or datasets.
void VMupdate_scene_extents();
