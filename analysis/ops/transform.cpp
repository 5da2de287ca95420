/*
 * Moves, scales and rotates a dataset by rewriting its grid's 4x4 placement matrix, and works out
 * the drag amounts and view limits that go with it. A session holds the placement last written
 * plus a stack of undo records, and TakeTransformDataset has to fill it first. Previews only
 * compute a matrix from the saved one; Apply and Undo build a step, combine it with the saved
 * placement in double precision, write it to the grid and save what the grid then holds. Matrices
 * are row-major, with the translation in elements 3, 7 and 11.
 */
#include "analysis/ops/transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/extents.h"
#include "model/grid.h"
#include "model/matrix.h"
#include "model/placement.h"
#include "model/workspace.h"

// Computes a * b, so on a column vector b acts first. Both inputs are still read while out fills,
// so out must be a separate array.
void MultiplyMatrix4(const float a[16], const float b[16], float out[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double(a[4 * r + k]) * double(b[4 * k + c]);
      out[4 * r + c] = static_cast<float>(s);
    }
}

void MoveMatrix(const float saved[16], double dx, double dy, double dz, float out[16]) {
  std::memcpy(out, saved, 16 * sizeof(float));
  out[3] = static_cast<float>(out[3] + dx);
  out[7] = static_cast<float>(out[7] + dy);
  out[11] = static_cast<float>(out[11] + dz);
}

// Each axis maps p to s * p + (1 - s) * c, which keeps the centre c in place. With a box from 0 to
// 10 and sx = 2, c is 5 and the translation -5: 0 goes to -5, 5 stays and 10 goes to 15.
void ScaleAboutCentre(const float box[6], float e, double sx, double sy, double sz, float out[16]) {
  const double cx = (double(box[0]) + box[1]) / 2, cy = (double(box[2]) + box[3]) / 2,
               cz = (double(box[4]) + box[5]) * e / 2;
  VMidentity_matrix(out);
  out[0] = float(sx);
  out[5] = float(sy);
  out[10] = float(sz);
  out[3] = float((1 - sx) * cx);
  out[7] = float((1 - sy) * cy);
  out[11] = float((1 - sz) * cz);
}

void MoveDragDelta(const double P[3], const double Q[3], float e, double out[3]) {
  out[0] = Q[0] - P[0];
  out[1] = Q[1] - P[1];
  out[2] = (Q[2] - P[2]) * e;
}

// One percent per unit of x: a press at 200 dragged to 250 gives 150. The floor of 1 keeps a drag
// from reaching zero or a mirroring negative scale.
float ScaleDragPercent(int press_x, int x) { return std::max(1.0f, 100.0f + float(x - press_x)); }

// Negative percentages pass and mirror the axis. Zero would flatten it, which no inverse scale can
// bring back.
bool ScalePercentAllowed(double percent) { return percent != 0.0 && std::isfinite(percent); }

bool TransformMovesType(int type) { return type != kGridLinear && type <= kGridPoints && type >= 0; }

namespace {

// The box the views fit to (x, y, z pairs) of the dataset standing as
// `matrix` places it, and the reach for its size.
double view_box_and_reach(const Dataset* dataset, const float matrix[16], double e[6]) {
  Grid placed = *dataset->grid;  // the head: box, origin and shift
  std::memcpy(placed.matrix, matrix, sizeof placed.matrix);
  VMgrid_scene_box(&placed, z_scale, e);
  double size = 0;
  for (int a = 0; a < 3; ++a) size = std::max(size, e[2 * a + 1] - e[2 * a]);
  // A box without extent, or with an infinite one, counts as size 1.
  if (!(size > 0) || !std::isfinite(size)) size = 1;
  return kPlaceReach * size;
}

double farthest(const double e[6], const double shift[3]) {
  double far = 0;
  for (int a = 0; a < 3; ++a) far = std::max({far, std::fabs(e[2 * a] + shift[a]), std::fabs(e[2 * a + 1] + shift[a])});
  return far;
}

}  // namespace

void MoveRangeInView(const Dataset* dataset, const float matrix[16], double low[3], double high[3]) {
  for (int a = 0; a < 3; ++a) low[a] = high[a] = 0;
  if (!dataset || !dataset->grid) return;
  double e[6];
  const double reach = view_box_and_reach(dataset, matrix, e);
  for (int a = 0; a < 3; ++a) {
    // The lowest shift puts the box's lower face at -reach, the highest its upper face at +reach.
    // A box from 2 to 12 with a reach of 100 gives -102 to 88.
    low[a] = -reach - double(e[2 * a]);
    high[a] = reach - double(e[2 * a + 1]);
  }
}

bool MoveKeepsDatasetInView(const Dataset* dataset, const float matrix[16], const CMoveUndoRecord& v) {
  if (!dataset || !dataset->grid || !TransformMovesType(dataset->type)) return true;
  const double shift[3] = {v.dx, v.dy, v.dz};
  if (!std::isfinite(shift[0]) || !std::isfinite(shift[1]) || !std::isfinite(shift[2])) return false;
  double e[6];
  const double reach = view_box_and_reach(dataset, matrix, e);
  const double none[3] = {0, 0, 0};
  const double after = farthest(e, shift);
  // A dataset already beyond the reach may still move if it ends no farther out: with a reach of
  // 100, going from 500 to 400 passes, 500 to 600 does not.
  return after <= reach || after <= farthest(e, none);
}

// Shifts the box centre to the origin, turns by `angle` (radians) and shifts back. On every early
// return out is the identity, so callers can multiply by it regardless.
void BuildAxisRotation(float out[16], const Dataset* dataset, double angle, int axis, float e) {
  VMidentity_matrix(out);
  if (!dataset || !dataset->grid || !TransformMovesType(dataset->type) || axis < 0 || axis > 2) return;
  const float* box = dataset->grid->box;
  const double cx = (double(box[0]) + box[1]) * 0.5, cy = (double(box[2]) + box[3]) * 0.5,
               cz = (double(box[4]) + box[5]) * e * 0.5;
  const float c = float(std::cos(angle)), s = float(std::sin(angle));
  float R[16];
  VMidentity_matrix(R);
  // The pairs run cyclically, (y, z), (z, x), (x, y), so a positive angle is a right-handed turn
  // about each axis.
  const int i = axis == 0 ? 1 : axis == 1 ? 2 : 0;  // the plane (i, j) turned
  const int j = axis == 0 ? 2 : axis == 1 ? 0 : 1;
  R[4 * i + i] = c;
  R[4 * i + j] = -s;
  R[4 * j + i] = s;
  R[4 * j + j] = c;
  float T[16], Ti[16], RT[16];
  VMidentity_matrix(T);
  T[3] = float(-cx);
  T[7] = float(-cy);
  T[11] = float(-cz);
  if (InvertMatrix4(Ti, T) != 0) return;
  MultiplyMatrix4(R, T, RT);
  MultiplyMatrix4(Ti, RT, out);
}

// With y growing downwards, the angle runs clockwise from straight up: q to the right of p gives
// 90, to the left -90, equally right and up -45 + 90 = 45. Equal x would divide by zero, so it is
// refused and *degrees stays untouched.
bool DragAngleDegrees(int px, int py, int qx, int qy, double* degrees) {
  if (px == qx) return false;
  double theta = std::atan(double(py - qy) / double(px - qx)) * 180.0 / M_PI;
  theta += px < qx ? 90.0 : -90.0;
  *degrees = theta;
  return true;
}

namespace {

template <typename Record>
void after_change(TransformSession<Record>& s, bool applied) {
  if (applied) s.dataset->flags |= kDatasetDerived;
  VMupdate_workspace_extents();
  VMupdate_dataset_transform(s.dataset);
}

// The grid stands as `m` (double precision) puts it, which the session
// saves.
template <typename Record>
void write_exact(TransformSession<Record>& s, const double m[16], bool applied) {
  VMgrid_set_matrix(s.dataset->grid, m);
  // Reads back what the grid stores instead of keeping m, so the next step starts from the grid's
  // actual placement.
  std::memcpy(s.saved, s.dataset->grid->matrix, sizeof s.saved);
  std::memcpy(s.saved_shift, s.dataset->grid->shift, sizeof s.saved_shift);
  after_change(s, applied);
}

// The saved matrix in double precision.
template <typename Record>
void saved_exact(const TransformSession<Record>& s, double m[16]) {
  VMjoin_matrix(s.saved, s.saved_shift, m);
}

// The step goes on the left, so it acts on the dataset as already placed. MultiplyMatrix4 would
// round the result to float.
template <typename Record>
void write_step(TransformSession<Record>& s, const float step[16], bool applied) {
  double saved[16], m[16];
  saved_exact(s, saved);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += double(step[4 * r + k]) * saved[4 * k + c];
      m[4 * r + c] = sum;
    }
  write_exact(s, m, applied);
}

// The saved matrix moved by `v` (applied, sign 1, or taken back, -1).
template <typename Record>
void write_move(TransformSession<Record>& s, const CMoveUndoRecord& v, double sign, bool applied) {
  double m[16];
  saved_exact(s, m);
  m[3] += sign * v.dx;
  m[7] += sign * v.dy;
  m[11] += sign * v.dz;
  write_exact(s, m, applied);
}

// Restores only the derived bit, as it was when the dataset was taken. The matrix needs no change
// here because each earlier undo has already stepped it back.
template <typename Record>
bool reset(TransformSession<Record>& s) {
  s.dataset->flags = (s.dataset->flags & ~kDatasetDerived) | (s.saved_derived & kDatasetDerived);
  s.pending = false;
  return false;
}

// Only the angle of the record's own axis counts, in degrees; an axis out of range is read as 0.
void rotation_of(const RotateSession& s, const CRotateUndoRecord& v, double sign, float e, float out[16]) {
  const int axis = v.axis < 0 || v.axis > 2 ? 0 : v.axis;
  BuildAxisRotation(out, s.dataset, sign * double(v.angle[axis]) * 0.0174532925199, axis, e);
}

}  // namespace

// The session is cleared before the check, so a failed take keeps nothing of an earlier dataset.
// `first` stays at the bottom of the stack and is never applied or popped, which is why the Undo
// functions stop at size 1.
template <typename Record>
bool TakeTransformDataset(TransformSession<Record>& s, Dataset* dataset, const Record& first) {
  s = TransformSession<Record>{};
  if (!dataset || !dataset->grid) return false;
  s.dataset = dataset;
  std::memcpy(s.saved, dataset->grid->matrix, sizeof s.saved);
  std::memcpy(s.saved_shift, dataset->grid->shift, sizeof s.saved_shift);
  s.saved_derived = dataset->flags & kDatasetDerived;
  s.undo.push_back(first);
  return true;
}
// The template's body is in this source file, so other files link against these instantiations; a
// further session type needs its own line.
template bool TakeTransformDataset(MoveSession&, Dataset*, const CMoveUndoRecord&);
template bool TakeTransformDataset(ScaleSession&, Dataset*, const CScaleUndoRecord&);
template bool TakeTransformDataset(RotateSession&, Dataset*, const CRotateUndoRecord&);

void PreviewMove(const MoveSession& s, const CMoveUndoRecord& v, float out[16]) {
  MoveMatrix(s.saved, v.dx, v.dy, v.dz, out);
}

void ApplyMove(MoveSession& s, const CMoveUndoRecord& v) {
  if (!s.dataset) return;
  // Recorded even for a type that is not moved; UndoMove makes the same type test and still pops,
  // so stack and placement stay in step.
  s.undo.push_back(v);
  s.pending = false;
  if (!TransformMovesType(s.dataset->type)) return;
  write_move(s, v, 1.0, true);
}

bool UndoMove(MoveSession& s, CMoveUndoRecord* shown) {
  if (!s.dataset) return false;
  if (s.undo.size() <= 1) {
    if (shown) *shown = CMoveUndoRecord{};
    return reset(s);
  }
  // Copied because pop_back destroys the element. The caller is shown the record just undone, not
  // the one now on top.
  const CMoveUndoRecord v = s.undo.back();
  if (TransformMovesType(s.dataset->type)) write_move(s, v, -1.0, false);
  s.undo.pop_back();
  if (shown) *shown = v;
  return true;
}

// Scales the chosen axis alone, whereas ApplyScale uses all three percentages. The session must
// hold a dataset, since its box is read without a test.
void PreviewScale(const ScaleSession& s, const CScaleUndoRecord& v, int axis, float e, float out[16]) {
  double f[3] = {1, 1, 1};
  const float pct[3] = {v.x, v.y, v.z};
  const int a = axis < 0 || axis > 2 ? 0 : axis;
  f[a] = pct[a] / 100.0;
  float step[16];
  ScaleAboutCentre(s.dataset->grid->box, e, f[0], f[1], f[2], step);
  MultiplyMatrix4(step, s.saved, out);
}

void ApplyScale(ScaleSession& s, const CScaleUndoRecord& v, float e) {
  if (!s.dataset) return;
  s.undo.push_back(v);
  s.pending = false;
  if (!TransformMovesType(s.dataset->type)) return;
  float step[16];
  ScaleAboutCentre(s.dataset->grid->box, e, v.x / 100.0, v.y / 100.0, v.z / 100.0, step);
  write_step(s, step, true);
}

bool UndoScale(ScaleSession& s, CScaleUndoRecord* shown, float e) {
  if (!s.dataset) return false;
  if (s.undo.size() <= 1) {
    if (shown) *shown = CScaleUndoRecord{};
    return reset(s);
  }
  const CScaleUndoRecord v = s.undo.back();
  if (TransformMovesType(s.dataset->type)) {
    // 200 percent is undone by 0.5, 50 percent by 2; zero is read as 0.01 to keep the division
    // finite. The e passed must be the one ApplyScale got, or the z centres differ and the steps
    // do not cancel.
    auto inv = [](float p) { return 100.0 / (p == 0.0f ? 0.01 : double(p)); };
    float step[16];
    ScaleAboutCentre(s.dataset->grid->box, e, inv(v.x), inv(v.y), inv(v.z), step);
    write_step(s, step, false);
  }
  s.undo.pop_back();
  if (shown) *shown = v;
  return true;
}

void PreviewRotate(const RotateSession& s, const CRotateUndoRecord& v, float e, float out[16]) {
  float step[16];
  rotation_of(s, v, 1.0, e, step);
  MultiplyMatrix4(step, s.saved, out);
}

void ApplyRotate(RotateSession& s, const CRotateUndoRecord& v, float e) {
  if (!s.dataset) return;
  s.undo.push_back(v);
  s.pending = false;
  if (!TransformMovesType(s.dataset->type)) return;
  float step[16];
  rotation_of(s, v, 1.0, e, step);
  write_step(s, step, true);
}

bool UndoRotate(RotateSession& s, CRotateUndoRecord* shown, float e) {
  if (!s.dataset) return false;
  if (s.undo.size() <= 1) {
    if (shown) *shown = CRotateUndoRecord{};
    return reset(s);
  }
  const CRotateUndoRecord v = s.undo.back();
  if (TransformMovesType(s.dataset->type)) {
    float step[16];
    // The opposite turn cancels the applied one only about the same centre and newest first, since
    // turns about different axes do not commute.
    rotation_of(s, v, -1.0, e, step);
    write_step(s, step, false);
  }
  s.undo.pop_back();
  if (shown) *shown = v;
  return true;
}
