// Moving, scaling and rotating a dataset in the scene: the grid matrices of
// the three transform tools, the drag angle of the rotate tool and the
// tools' undo lists.
//
// Matrices are 16 floats, row-major, for column vectors (translation in
// elements 3, 7, 11). A step is multiplied on the left of the saved matrix.
// Centres are the grid box's centre with z times the vertical exaggeration
// e, since the views exaggerate z before applying the grid matrix. Applied
// steps are computed in double precision and written through
// VMgrid_set_matrix (model/placement.h), so that a dataset moved far out
// keeps its place to double precision; previews of a drag are the saved
// matrix's floats with the step, as near as floats come.
#pragma once

#include <cstdint>
#include <vector>

struct Dataset;

// out = a * b (out may alias neither).
void MultiplyMatrix4(const float a[16], const float b[16], float out[16]);
// The saved matrix moved by (dx, dy, dz): added to elements 3, 7, 11.
void MoveMatrix(const float saved[16], double dx, double dy, double dz, float out[16]);
// Scaling by (sx, sy, sz) about the centre of `box` (z centre times e).
void ScaleAboutCentre(const float box[6], float e, double sx, double sy, double sz, float out[16]);
// Rotation by `angle` radians about grid axis `axis` (0 x, 1 y, 2 z)
// through the centre of the dataset's grid box; the identity for datasets
// of type 2 or above 4, without a grid, or when the translation cannot be
// inverted.
void BuildAxisRotation(float out[16], const Dataset* dataset, double angle, int axis, float e);
// The rotate tool's drag angle in degrees from the press point P to the
// current point Q (window pixels, y down): 0 straight up, 90 right, -90
// left, near +-180 straight down. False (angle unchanged) when P and Q
// have the same x.
bool DragAngleDegrees(int px, int py, int qx, int qy, double* degrees);
// True when a dataset of this type is moved by the tools (not type 2, not above 4).
bool TransformMovesType(int dataset_type);
// The move tool's drag: the world-coordinate difference from the press
// point P to the current point Q, z times the exaggeration e.
void MoveDragDelta(const double P[3], const double Q[3], float e, double out[3]);
// The scale tool's drag percentage: 100 plus the pixels moved to the right,
// stopping at 1 % so that a drag never makes a singular (0 %) matrix.
float ScaleDragPercent(int press_x, int x);
// A typed percentage the scale tool accepts: any but 0 (negative values
// mirror the dataset). Undo scales by the reciprocal factor 100 / percent in
// single precision, so it restores the matrix exactly only when the factor
// is a power of two (200, 50, -100 % ...); any other step leaves a rounding
// error of the order of single precision (about 1e-5 after -3 % and Undo).
bool ScalePercentAllowed(double percent);

// A move in storage units, in double precision: a dataset moved from one
// map place to another keeps its place to a millionth of its size.
struct CMoveUndoRecord {
  double dx = 0, dy = 0, dz = 0;
};

// How far from the origin a dataset can be moved: kPlaceReach times the
// largest side of its box (storage units, z exaggerated as the views draw
// it; a box without size counts as one unit). Its place is kept in double
// precision; farther out that no longer keeps it to a millionth of its
// size (model/placement.h).
// The moves (dx, dy, dz from `low` to `high`, storage units) that keep the
// dataset, standing as `matrix` places it (with the dataset's origin and
// shift), within that reach.
void MoveRangeInView(const Dataset* dataset, const float matrix[16], double low[3], double high[3]);
// True when moving the dataset from `matrix` by `values` keeps it within
// that reach, or at least no farther from the origin than it stands.
bool MoveKeepsDatasetInView(const Dataset* dataset, const float matrix[16], const CMoveUndoRecord& values);
struct CScaleUndoRecord {
  float x = 100, y = 100, z = 100;
};
struct CRotateUndoRecord {
  float angle[3] = {0, 0, 0};
  int axis = 0;
};

// The state one transform tool keeps over its dataset: the saved matrix
// (with the shift its translation holds beyond its floats, which previews
// leave alone), the remembered derived-unsaved flag and the undo list (the first record
// is the values shown when the dataset was taken and is never undone).
// Taking another dataset starts a new list, so Undo never reaches the
// steps of an earlier dataset. `pending` tells whether the shown values
// differ from the last applied step (OK applies only then).
template <typename Record>
struct TransformSession {
  Dataset* dataset = nullptr;
  float saved[16] = {};
  double saved_shift[3] = {0, 0, 0};
  int saved_derived = 0;
  std::vector<Record> undo;
  bool pending = false;
};

// The three tools' steps on a session. Apply records a step and, for a
// dataset that moves, writes saved-matrix-based results into the grid
// matrix and the saved matrix, sets the derived-unsaved flag and updates
// the workspace extents and the dataset transform. Undo takes the last
// step back; it returns false when only the first record was left (then
// the derived flag is restored: the tool resets).
using MoveSession = TransformSession<CMoveUndoRecord>;
using ScaleSession = TransformSession<CScaleUndoRecord>;
using RotateSession = TransformSession<CRotateUndoRecord>;

// Starts a session on `dataset` with `first` as its first record; false
// without a dataset or grid (the session is then empty).
template <typename Record>
bool TakeTransformDataset(TransformSession<Record>& session, Dataset* dataset, const Record& first);

void ApplyMove(MoveSession& session, const CMoveUndoRecord& values);
bool UndoMove(MoveSession& session, CMoveUndoRecord* shown);
void ApplyScale(ScaleSession& session, const CScaleUndoRecord& values, float e);
bool UndoScale(ScaleSession& session, CScaleUndoRecord* shown, float e);
void ApplyRotate(RotateSession& session, const CRotateUndoRecord& values, float e);
bool UndoRotate(RotateSession& session, CRotateUndoRecord* shown, float e);
// The preview matrices of a drag (saved-matrix based, not recorded).
void PreviewMove(const MoveSession& session, const CMoveUndoRecord& values, float out[16]);
void PreviewScale(const ScaleSession& session, const CScaleUndoRecord& values, int axis, float e, float out[16]);
void PreviewRotate(const RotateSession& session, const CRotateUndoRecord& values, float e, float out[16]);
