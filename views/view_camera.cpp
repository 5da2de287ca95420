// The camera of a view: view direction from azimuth and declination, the
// standard views, fits of the reference point, distance, field angle and
// view volume to the model box, the model-view and projection matrices,
// near and far planes, and conversions between window and world points.
//
// Divisions by the vertical exaggeration use a guarded value: an
// exaggeration that is not a positive finite number counts as 1.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/display_record.h"
#include "model/extents.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/workspace.h"
#include "views/gl_utilities.h"
#include "views/ogl_view.h"
#include "views/view_settings.h"
#include "views/views.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

double guarded_z_scale() {
  const double z = z_scale;
  return (std::isfinite(z) && z > 0) ? z : 1.0;
}

// Standard views 1..8: azimuth, declination in degrees by the Front
// Viewing Plane preference.
constexpr double kStandardViews[2][8][2] = {
    {{270, 0}, {270, 180}, {180, 90}, {0, 90}, {270, 90}, {90, 90}, {225, 55}, {45, 55}},
    {{0, 0}, {0, 180}, {270, 90}, {90, 90}, {0, 90}, {180, 90}, {225, 55}, {45, 55}},
};

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// A zero vector is left as it is, which avoids a division by zero; the result then does not have
// unit length.
void normalise(double v[3]) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len == 0) return;
  v[0] /= len;
  v[1] /= len;
  v[2] /= len;
}

// GL-order matrix from rows of a rotation and a translation.
void rotation_translation(const double rows[3][3], const double t[3], float out[16]) {
  // GL order is column-major: row r, column c sits at c * 4 + r. The translation fills elements 12
  // to 14, and the bottom row becomes 0, 0, 0, 1.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[c * 4 + r] = static_cast<float>(rows[r][c]);
    out[12 + r] = static_cast<float>(t[r]);
    out[r * 4 + 3] = 0;
  }
  out[15] = 1;
}

// The status code is dropped; callers test the pointer for null instead.
Workspace* current_workspace() {
  Workspace* ws = nullptr;
  int code = 0;
  VMget_workspace(&ws, &code);
  return ws;
}

Dataset* current_dataset() {
  Dataset* d = nullptr;
  int code = 0;
  VMget_current_dataset(&d, &code);
  return d;
}

}  // namespace

// Only views 1 to 8 have angles in the table. View 9 returns 0 here and so keeps the angles the
// camera already has. With the preference at 1, view 3 reads row 1, entry 2: azimuth 270,
// declination 90.
int COglView::ApplyStandardView() {
  if (standard_view < 1 || standard_view > 8) return 0;
  const int pref = g_viewSettings.front_viewing_plane == 1 ? 1 : 0;
  SetAnglesDegrees(kStandardViews[pref][standard_view - 1][0], kStandardViews[pref][standard_view - 1][1]);
  return 1;
}

// Builds three perpendicular unit vectors: screen right, screen up and the direction from the
// reference point towards the eye. For azimuth 270 and declination 0 they are (1,0,0), (0,1,0) and
// (0,0,1), a plan view with y upwards. Because up comes from the angles and not from a fixed z
// axis, it stays defined when looking straight down.
void COglView::ComputeViewMatrix() {
  const double a = camera_azimuth, d = camera_declination;
  const double u[3] = {-std::sin(a), std::cos(a), 0};
  const double up[3] = {-std::cos(a) * std::cos(d), -std::sin(a) * std::cos(d), std::sin(d)};
  const double pn[3] = {std::cos(a) * std::sin(d), std::sin(a) * std::sin(d), std::cos(d)};
  for (int i = 0; i < 3; ++i) {
    view_matrix[0][i] = u[i];
    view_matrix[1][i] = up[i];
    view_matrix[2][i] = pn[i];
    vup[i] = up[i];
    vpn[i] = pn[i];
  }
}

// 1 to 9 select a view; 10 toggles perspective and leaves standard_view alone. Other numbers
// change nothing and return 0.
int COglView::SelectStandardView(int n) {
  if (n >= 1 && n <= 9) {
    standard_view = n;
    ApplyStandardView();
    return 1;
  }
  if (n == 10) {
    perspective_flag = perspective_flag ? 0 : 1;
    return 1;
  }
  return 0;
}

// A negative n keeps the present view and only rebuilds. With refit equal to 1 the box is taken
// again from the current dataset and the camera fitted to it; otherwise only the view volume is
// refitted, at the present distance and field.
void COglView::SetStandardView(int n, int clear, int refit) {
  AcquireDC();
  if (n >= 0) SelectStandardView(n);
  UpdateTitle();
  // Tested after the toggle, so two passes run only when perspective has just been switched on. In
  // a refit, the first pass computes the field angle from the eye before FitViewVolume recentres
  // the reference point; the second pass computes it again from the recentred one.
  const int passes = (n == 10 && perspective_flag) ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    if (current_workspace() && !animation_on) {
      Dataset* dataset = current_dataset();
      if (refit == 1) {
        user_camera = 0;
        if (dataset) {
          SetModelBoxFromGrid(dataset->grid);
          // View 9 keeps a centre the user chose; the other views let the reference point return
          // to the middle of the box.
          if (n != 9) user_centre_flag = 0;
          FitCameraToModel();
        }
      } else {
        if (n != 9) user_centre_flag = 0;
        RefitViewVolume();
      }
    }
    RebuildGLState(clear);
  }
  ReleaseContext();
  if (g_redrawSuspendCount <= 0) RenderFrame();
  if (refit) quandor::views::notify_camera_changed();
}

// While an animation runs, only the view matrix follows the new angles and the GL state is not
// rebuilt here.
void COglView::RecomputeView(int clear) {
  AcquireDC();
  ComputeViewMatrix();
  if (!animation_on) RebuildGLState(clear);
  ReleaseContext();
}

void COglView::SetAzimuth(double degrees, int clear) {
  camera_azimuth_deg = degrees;
  camera_azimuth = degrees * kDeg;
  RecomputeView(clear);
  UpdateTitle();
}

void COglView::SetDeclination(double degrees, int clear) {
  camera_declination_deg = degrees;
  camera_declination = degrees * kDeg;
  RecomputeView(clear);
  UpdateTitle();
}

// A null pointer leaves its value unchanged. Field and distance are stored as degrees and factor
// only; camera_field and camera_distance are not recomputed here.
void COglView::SetCameraAngles(const double* declination, const double* azimuth, const double* field_degrees,
                               const double* distance_factor_in) {
  if (declination) {
    double d = *declination;
    // 0 to 180 is kept, and a value between -180 and 0 is stored a full turn higher, so -30
    // becomes 330. Anything else, such as 200 or -180, becomes 0.
    if (d >= 0 && d <= 180) {
    } else if (d > -180 && d < 0) {
      d += 360;
    } else {
      d = 0;
    }
    camera_declination_deg = d;
    camera_declination = d * kDeg;
  }
  if (azimuth) {
    camera_azimuth_deg = *azimuth;
    camera_azimuth = *azimuth * kDeg;
  }
  if (declination || azimuth) ComputeViewMatrix();
  if (field_degrees) camera_field_deg = *field_degrees;
  if (distance_factor_in) distance_factor = *distance_factor_in;
}

// The declination is read as well as written: its incoming value selects the form of the answer,
// so the caller must initialise it. With 330 stored, an incoming -30 gives back -30, while an
// incoming value outside -180 to 180 gives 0.
void COglView::GetCameraAngles(double* declination, double* azimuth, double* field_degrees,
                               double* distance_factor_out) const {
  if (declination) {
    const double in = *declination;
    if (in >= 0 && in <= 180) *declination = camera_declination_deg;
    else if (in > -180 && in < 0) *declination = camera_declination_deg - 360;
    else *declination = 0;
  }
  if (azimuth) *azimuth = camera_azimuth_deg;
  if (field_degrees) *field_degrees = camera_field_deg;
  if (distance_factor_out) *distance_factor_out = distance_factor;
}

// ---------------------------------------------------------------------------
// Model box and fits

void COglView::SetModelBoxRaw(const double box[6]) {
  // The box is three lows followed by three highs, in scene coordinates whose z already carries
  // the exaggeration.
  const double low[3] = {box[0], box[1], box[2]}, high[3] = {box[3], box[4], box[5]};
  double origin[3];
  VMplace_origin_for(low, high, origin);
  for (int i = 0; i < 3; ++i) {
    // A centre the user chose stays where it was in the scene.
    vrp[i] = vrp[i] + (scene_origin[i] - origin[i]);
    // Replaced only after vrp has been shifted by the difference between the origins. If the
    // origin goes from 1000 to 1500, a vrp of 600 becomes 100, and both stand for 1600.
    scene_origin[i] = origin[i];
    // The origin is subtracted in double before the cast. A float near 5,000,000 has steps of 0.5,
    // so casting the full coordinate first would lose detail.
    mbc[i] = static_cast<float>(box[i] - origin[i]);
    mbc[i + 3] = static_cast<float>(box[i + 3] - origin[i]);
  }
  UpdateModelDiagonal();
  UpdateReferencePoint();
}

namespace {

// Widens a float box so that the double overloads do the work. A null box becomes six zeros.
struct WideBox {
  explicit WideBox(const float* box) {
    for (int i = 0; i < 6; ++i) value[i] = box ? box[i] : 0.0;
  }
  double value[6];
};

}  // namespace

void COglView::SetModelBoxRaw(const float box[6]) { SetModelBoxRaw(WideBox(box).value); }

void COglView::SetModelBox(const float box[6]) { SetModelBox(WideBox(box).value); }

// Null has to stay null here, since it asks for a refit of the present box, which the zeros of
// WideBox would replace. The cast selects the double overload; a bare nullptr would be ambiguous.
int COglView::SetModelBoxOrRefit(const float* box) { return box ? SetModelBoxOrRefit(WideBox(box).value) : SetModelBoxOrRefit(static_cast<const double*>(nullptr)); }

// scene_origin holds an exaggerated z, while world points carry a plain one. With an exaggeration
// of 3, a scene origin z of 300 is returned as 100.
void COglView::StorageOrigin(double out[3]) const {
  out[0] = scene_origin[0];
  out[1] = scene_origin[1];
  out[2] = scene_origin[2] / guarded_z_scale();
}

void COglView::SetModelBox(const double box[6]) {
  // Cleared before the box is set, because UpdateReferencePoint moves vrp to the middle of the box
  // only while this flag is 0.
  user_centre_flag = 0;
  user_camera = 0;
  AcquireDC();
  SetModelBoxRaw(box);
  FitCameraToModel();
  RebuildGLState(0);
  ReleaseContext();
  if (g_redrawSuspendCount <= 0) RenderFrame();
  quandor::views::notify_camera_changed();
}

// A null box refits the camera to the box already held. While redraws are suspended the frame is
// not drawn here, but the camera watchers are still told.
int COglView::SetModelBoxOrRefit(const double* box) {
  user_centre_flag = 0;
  user_camera = 0;
  AcquireDC();
  if (box) SetModelBoxRaw(box);
  FitCameraToModel();
  RebuildGLState(0);
  ReleaseContext();
  if (g_redrawSuspendCount <= 0) RenderFrame();
  quandor::views::notify_camera_changed();
  return 1;
}

int COglView::FitToScene() {
  user_centre_flag = 0;
  user_camera = 0;
  // The current workspace's datasets and the attached design files; a flat
  // scene (a drawing in one plane) widened so that the view keeps a depth
  // range.
  double box[6];
  // Without a scene box the camera is not refitted, yet the user flags stay cleared and the
  // watchers are notified.
  if (quandor::views::scene_box(box)) {
    quandor::views::pad_flat_box(box);
    SetModelBoxOrRefit(box);
  }
  quandor::views::notify_camera_changed();
  return 1;
}

int COglView::FitToCurrentDataset() {
  user_centre_flag = 0;
  user_camera = 0;
  AcquireDC();
  // With no current dataset the old box and fit remain, and only the GL state is rebuilt.
  if (Dataset* dataset = current_dataset()) {
    SetModelBoxFromGrid(dataset->grid);
    FitCameraToModel();
  }
  RebuildGLState(1);
  ReleaseContext();
  if (g_redrawSuspendCount <= 0) RenderFrame();
  quandor::views::notify_camera_changed();
  return 1;
}

void COglView::SetModelBoxFromGrid(const Grid* grid) {
  if (!grid) return;
  double ext[6];  // xmin, xmax, ymin, ymax, zmin, zmax
  VMgrid_scene_box(grid, z_scale, ext);
  // Reorders low and high pairs into lows then highs: 0,10, 0,20, 0,5 becomes 0,0,0, 10,20,5. A
  // null grid returns earlier and keeps the old box.
  const double box[6] = {ext[0], ext[2], ext[4], ext[1], ext[3], ext[5]};
  SetModelBoxRaw(box);
}

// Resets distance and field to the fitted values, dropping any zoom, then fits the view volume and
// depth range.
int COglView::FitCameraToModel() {
  UpdateModelDiagonal();
  distance_factor = perspective_flag ? 3.5 : 1.0;
  camera_distance = model_diagonal * distance_factor;
  if (!perspective_flag) {
    const double dist = camera_distance > 0 ? camera_distance : 1.0;
    // The angle whose half-width at the camera distance is half the box's x width. A flat box of
    // 60 by 80 has diagonal and distance 100, so the field is 2 atan(0.3), about 33.4 degrees.
    camera_field = camera_field_fitted = 2 * std::atan((mbc[3] - mbc[0]) / 2.0 / dist);
    camera_field_deg = camera_field / kDeg;
    // The radians are the degrees converted (a kept camera comes back exactly).
    camera_field = camera_field_fitted = camera_field_deg * kDeg;
  } else {
    UpdateEye();
    double rm = 0, e = 0;
    for (int i = 0; i < 3; ++i) {
      const double c = 0.5 * (mbc[i] + mbc[i + 3]);
      rm += (mbc[i + 3] - c) * (mbc[i + 3] - c);
      e += (eye[i] - c) * (eye[i] - c);
    }
    rm = std::sqrt(rm);
    e = std::sqrt(e);
    // rm is half the box diagonal and e the eye's distance from the box centre. With the reference
    // point at that centre, e is 3.5 diagonals, giving 2 atan(1/7), about 16.3 degrees. An eye on
    // the centre gives 0 instead of dividing by zero.
    camera_field = camera_field_fitted = 2 * std::atan(e > 0 ? rm / e : 0.0);
    camera_field_deg = camera_field / kDeg;
    camera_field = camera_field_fitted = camera_field_deg * kDeg;
    // The projection reads near and far, so the range has to be set first.
    SetDepthRange();
    BuildProjectionMatrix();
  }
  FitViewVolume();
  animation_zoom_total = 1.0f;
  // Needed after FitViewVolume, which has just renewed the eye extents and sphere radius that the
  // range is computed from.
  SetDepthRange();
  return 1;
}

// Keeps distance and field, so the user's zoom against the fitted values survives.
int COglView::RefitViewVolume() {
  UpdateModelDiagonal();
  FitViewVolume();
  SetDepthRange();
  return 1;
}

// The eye is derived from vrp, camera_distance and vpn, and goes stale when one of them changes
// until this runs again.
void COglView::UpdateEye() {
  for (int i = 0; i < 3; ++i) eye[i] = vrp[i] + camera_distance * vpn[i];
}

void COglView::UpdateReferencePoint() {
  if (!user_centre_flag)
    for (int i = 0; i < 3; ++i) vrp[i] = 0.5 * (double(mbc[i]) + double(mbc[i + 3]));
  UpdateEye();
}

void COglView::ModelDiagonal(float* out) const {
  const double dx = mbc[3] - mbc[0], dy = mbc[4] - mbc[1], dz = mbc[5] - mbc[2];
  *out = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void COglView::UpdateModelDiagonal() { ModelDiagonal(&model_diagonal); }

// During an animation only the numbers change; depth range and GL state are left alone.
void COglView::SetDistanceFactor(double factor, int clear) {
  AcquireDC();
  distance_factor = factor;
  camera_distance = factor * model_diagonal;
  if (!animation_on) {
    SetDepthRange();
    RebuildGLState(clear);
  }
  ReleaseContext();
}

void COglView::SetFieldAngle(double degrees, int clear) {
  AcquireDC();
  camera_field = degrees * kDeg;
  camera_field_deg = degrees;
  // h is the half-width seen at the camera distance under the new angle. The volume is scaled by h
  // over its present half-width: 60 degrees at distance 100 gives h 57.7, so a half-width of 50 is
  // scaled by 1.155. A volume with almost no width is multiplied by h itself, avoiding a division
  // by about zero.
  const double h = std::tan(camera_field / 2) * camera_distance;
  const double w2 = (view_volume[1] - view_volume[0]) / 2;
  ScaleViewVolume(w2 >= 1e-30 ? h / w2 : h);
  SetDepthRange();
  RebuildGLState(clear);
  ReleaseContext();
}

void COglView::ScaleViewVolume(double s) {
  for (double& v : view_volume) v *= s;
}

// ---------------------------------------------------------------------------
// Matrices

void COglView::CameraFrame(double rows[3][3], double origin[3]) const {
  if (!perspective_flag) {
    // The program's own rotation: n = vpn, u = vup x n, v = n x u, about
    // the reference point.
    double n[3] = {vpn[0], vpn[1], vpn[2]};
    // The rows are the eye axes in scene coordinates. The origin is the reference point, not the
    // eye, so the box lies on both sides of eye depth 0; SetDepthRange relies on that for its
    // symmetric range.
    normalise(n);
    double u[3];
    cross(vup, n, u);
    normalise(u);
    double v[3];
    cross(n, u, v);
    for (int i = 0; i < 3; ++i) {
      rows[0][i] = u[i];
      rows[1][i] = v[i];
      rows[2][i] = n[i];
      origin[i] = vrp[i];
    }
    return;
  }
  // Look-at from the eye to the reference point, as the GL utility builds it.
  double f[3] = {vrp[0] - eye[0], vrp[1] - eye[1], vrp[2] - eye[2]};
  normalise(f);
  double s[3];
  cross(f, vup, s);
  normalise(s);
  double u[3];
  cross(s, f, u);
  for (int i = 0; i < 3; ++i) {
    rows[0][i] = s[i];
    rows[1][i] = u[i];
    // The negated viewing direction makes points in front of the eye have negative depth, as GL
    // expects. The eye must be current before this is called.
    rows[2][i] = -f[i];
    origin[i] = eye[i];
  }
}

void COglView::BuildModelviewMatrix() {
  // The one place where the camera becomes the model-view: eye coordinates
  // = R (x - origin), kept in double precision for the camera's own
  // computations and handed to OpenGL in single precision.
  if (perspective_flag) UpdateEye();
  // The double-precision frame is kept for TransformToEye, which therefore gives the camera of the
  // last build, not of later changes.
  CameraFrame(frame_rows_, frame_origin_);
  double t[3];
  // The translation is -R x origin, so the frame's origin lands at zero in eye coordinates.
  for (int r = 0; r < 3; ++r)
    t[r] = -(frame_rows_[r][0] * frame_origin_[0] + frame_rows_[r][1] * frame_origin_[1] +
             frame_rows_[r][2] * frame_origin_[2]);
  rotation_translation(frame_rows_, t, modelview_matrix);
}

// The parallel projection is taken from view_volume; the perspective one from the field angle and
// viewport shape, without view_volume. Both need a current near and far.
void COglView::BuildProjectionMatrix() {
  double l, r, b, t;
  const double n = near, fa = far;
  float* m = projection_matrix;
  std::fill(m, m + 16, 0.0f);
  if (!perspective_flag) {
    l = view_volume[0];
    r = view_volume[1];
    b = view_volume[2];
    t = view_volume[3];
    // A volume with no width, height or depth would divide by zero, so the matrix becomes the
    // identity.
    if (r == l || t == b || fa == n) {
      for (int i = 0; i < 16; i += 5) m[i] = 1;
      return;
    }
    m[0] = static_cast<float>(2 / (r - l));
    m[5] = static_cast<float>(2 / (t - b));
    m[10] = static_cast<float>(-2 / (fa - n));
    m[12] = static_cast<float>(-(r + l) / (r - l));
    m[13] = static_cast<float>(-(t + b) / (t - b));
    m[14] = static_cast<float>(-(fa + n) / (fa - n));
    m[15] = 1;
    return;
  }
  const double aspect = viewport[3] > 0 ? static_cast<double>(viewport[2]) / viewport[3] : 1.0;
  const double field = camera_field;
  // The height from the arctangent of the half angle, as the views have
  // always built it; the width is the height times the window's aspect, so
  // that the picture is not stretched across.
  t = n * std::atan(field / 2);
  b = -t;
  r = aspect * t;
  l = -r;
  if (r == l || t == b || fa == n) {
    for (int i = 0; i < 16; i += 5) m[i] = 1;
    return;
  }
  // Since l = -r and b = -t, elements 8 and 9 come out zero and the picture is centred on the view
  // axis.
  m[0] = static_cast<float>(2 * n / (r - l));
  m[5] = static_cast<float>(2 * n / (t - b));
  m[8] = static_cast<float>((r + l) / (r - l));
  m[9] = static_cast<float>((t + b) / (t - b));
  m[10] = static_cast<float>(-(fa + n) / (fa - n));
  // Puts the negated eye depth into w, so the later division by w shrinks distant points. Element
  // 15 stays 0 from the fill.
  m[11] = -1;
  m[14] = static_cast<float>(-2 * fa * n / (fa - n));
}

void COglView::TransformToEye(const double p[3], double out[3]) const {
  // Subtracting the origin first, in double, keeps the products small and precise.
  const double d[3] = {p[0] - frame_origin_[0], p[1] - frame_origin_[1], p[2] - frame_origin_[2]};
  for (int r = 0; r < 3; ++r) out[r] = frame_rows_[r][0] * d[0] + frame_rows_[r][1] * d[1] + frame_rows_[r][2] * d[2];
}

void COglView::ComputeEyeExtents() {
  // The order matters: the reference point and eye feed the model-view frame, and TransformToEye
  // reads that frame for the corners below.
  UpdateReferencePoint();
  ViewportFromWindow();
  BuildModelviewMatrix();
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  double radius = 0;
  for (int c = 0; c < 8; ++c) {
    // The three bits of c choose low or high for x, y and z; c = 5 takes high x, low y, high z. A
    // rotated box has its extremes at corners, so eight points suffice.
    const double p[3] = {mbc[(c & 1) ? 3 : 0], mbc[(c & 2) ? 4 : 1], mbc[(c & 4) ? 5 : 2]};
    double e[3];
    TransformToEye(p, e);
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], e[i]);
      hi[i] = std::max(hi[i], e[i]);
    }
    radius = std::max(radius, std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]));
  }
  for (int i = 0; i < 3; ++i) {
    eye_extents[i] = static_cast<float>(lo[i]);
    eye_extents[i + 3] = static_cast<float>(hi[i]);
  }
  // The distance of the farthest corner from the frame's origin: the reference point in parallel
  // projection, the eye in perspective.
  sphere_radius = radius;
  sphere_diameter = 2 * radius;
}

void COglView::SetDepthRange() {
  UpdateModelDiagonal();
  if (perspective_flag) {
    near = 1.0 / 30.0;
    // With factor 3.5 and radius 1000, far is 8000. Against a near of 1/30 the ratio would be
    // 240000, so near rises to 8000/32768, about 0.244; a smaller ratio leaves the depth buffer
    // finer steps.
    far = distance_factor * 2 * sphere_radius + sphere_radius;
    if (far / near > 32768) near = far / 32768;
  } else {
    // Twice the larger depth on either side of the reference point: extents of -40 to 30 give -80
    // to 80. A box with no depth in eye coordinates gives 0, where BuildProjectionMatrix falls
    // back to the identity.
    const double h = 2 * std::max(std::fabs(eye_extents[2]), std::fabs(eye_extents[5]));
    near = -h;
    far = h;
  }
}

void COglView::FitViewVolume() {
  ComputeEyeExtents();
  // Half the box's width and height on the screen, each with a margin of a
  // twentieth, widened along one axis to the window's shape so that a unit
  // takes as many pixels across as up; then zoomed by the distance and the
  // field against the fitted ones.
  const double hx = 1.05 * std::fabs(eye_extents[3] - eye_extents[0]) / 2;
  const double hy = 1.05 * std::fabs(eye_extents[4] - eye_extents[1]) / 2;
  const double w = viewport[3] > 0 ? static_cast<double>(viewport[2]) / viewport[3] : 1.0;
  const double k = (model_diagonal > 0 ? camera_distance / model_diagonal : 1.0) *
                   (camera_field_fitted != 0 ? camera_field / camera_field_fitted : 1.0);
  // In an 800 by 400 window w is 2. A box appearing 100 wide and 80 high has hx 52.5 and hy 42, so
  // with k = 1 the halves are 84 and 42, the window's own shape. Doubling the distance makes k 2
  // and shows twice the extent.
  const double half_width = k * std::max(hx, w * hy);
  const double half_height = k * std::max(hy, hx / w);
  double cx, cy;
  if (!user_centre_flag) {
    cx = 0.5 * (eye_extents[0] + eye_extents[3]);
    cy = 0.5 * (eye_extents[1] + eye_extents[4]);
  } else {
    double e[3];
    // The reference point lies on the view axis, so it comes out at about 0, 0 and the volume is
    // centred on it.
    TransformToEye(vrp, e);
    cx = e[0];
    cy = e[1];
  }
  view_volume[0] = cx - half_width;
  view_volume[1] = cx + half_width;
  view_volume[2] = cy - half_height;
  view_volume[3] = cy + half_height;
}

// modelview_matrix expects a z that is already exaggerated; scaling column 2 lets callers pass
// plain z relative to StorageOrigin. The result is in row order and must be transposed before GLU
// gets it.
void COglView::ExaggeratedModelview(float out[16]) const {
  // Row order: element 4r + c = GL element 4c + r; column 2 takes z_scale.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[4 * r + c] = modelview_matrix[4 * c + r] * (c == 2 ? z_scale : 1.0f);
}

int COglView::ScreenToWorld(const double point[2], double out[3]) {
  ViewportFromWindow();
  // Half a pixel moves to the pixel's centre, and y is turned round because GL counts from the
  // bottom: in a viewport 400 high, y 10 becomes 390.
  const double x = point[0] + 0.5;
  const double y = viewport[3] - point[1];
  double z = 0.5;
  // One window point matches a whole line of world points, so a depth has to be chosen. Views
  // along an axis, and view 9, take the box's nearest corner; the rest take the middle of the
  // depth range.
  if ((standard_view >= 1 && standard_view <= 6) || standard_view == 9) {
    double lo, hi;
    ModelBoxWindowDepth(&lo, &hi);
    z = lo;
  }
  float rows[16], gl_order[16];
  ExaggeratedModelview(rows);
  TransposeMatrix4To(rows, gl_order);
  double mv[16], pr[16];
  for (int i = 0; i < 16; ++i) {
    mv[i] = gl_order[i];
    pr[i] = projection_matrix[i];
  }
  const GLint vp[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
  // Fails when the combined matrix cannot be inverted; out is then not a world point and the
  // origin is not added.
  if (gluUnProject(x, y, z, mv, pr, vp, &out[0], &out[1], &out[2]) != GL_TRUE) return GL_FALSE;
  double origin[3];
  StorageOrigin(origin);
  for (int i = 0; i < 3; ++i) out[i] += origin[i];
  return GL_TRUE;
}

// The inverse of ScreenToWorld except that y stays in GL's sense, counted from the bottom, and no
// half pixel is involved.
void COglView::WorldToScreen(const double world[3], double out[3]) const {
  double origin[3];
  StorageOrigin(origin);
  const double relative[3] = {world[0] - origin[0], world[1] - origin[1], world[2] - origin[2]};
  ProjectRelative(relative, out);
}

void COglView::ProjectRelative(const double world[3], double out[3]) const {
  float rows[16], gl_order[16];
  ExaggeratedModelview(rows);
  TransposeMatrix4To(rows, gl_order);
  double mv[16], pr[16];
  for (int i = 0; i < 16; ++i) {
    mv[i] = gl_order[i];
    pr[i] = projection_matrix[i];
  }
  const GLint vp[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
  // A failed projection is reported only as three zeros.
  if (gluProject(world[0], world[1], world[2], mv, pr, vp, &out[0], &out[1], &out[2]) != GL_TRUE)
    out[0] = out[1] = out[2] = 0;
}

void COglView::ModelBoxWindowDepth(double* smallest, double* largest) const {
  const double zs = guarded_z_scale();
  double lo = 1e300, hi = -1e300;
  for (int c = 0; c < 8; ++c) {
    // mbc holds an exaggerated z and ProjectRelative exaggerates again, so it is divided out
    // first.
    const double p[3] = {mbc[(c & 1) ? 3 : 0], mbc[(c & 2) ? 4 : 1], mbc[(c & 4) ? 5 : 2] / zs};
    double w[3];
    ProjectRelative(p, w);
    lo = std::min(lo, w[2]);
    hi = std::max(hi, w[2]);
  }
  *smallest = lo < 0 ? 0 : lo;
  *largest = hi > 1 ? 1 : hi;
}

void COglView::ProjectToViewPlane(const double* world, double out[3]) const {
  const double zs = guarded_z_scale();
  double origin[3];
  StorageOrigin(origin);
  if (!perspective_flag && world) {
    const double point[3] = {world[0] - origin[0], world[1] - origin[1], world[2] - origin[2]};
    // Eye coordinates of the point (exaggerated model-view), depth replaced
    // by the camera distance, then back to world coordinates.
    float rows[16];
    ExaggeratedModelview(rows);
    double e[3];
    for (int r = 0; r < 3; ++r)
      e[r] = rows[4 * r] * point[0] + rows[4 * r + 1] * point[1] + rows[4 * r + 2] * point[2] + rows[4 * r + 3];
    e[2] = camera_distance;
    double m[16];
    for (int i = 0; i < 16; ++i) m[i] = rows[i];
    // Solve with the GL utility's unproject on an identity projection.
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double gl_mv[16];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) gl_mv[4 * c + r] = m[4 * r + c];
    // With an identity projection, this viewport cancels GLU's mapping to the -1 to 1 range: x
    // becomes 2 * (x + 1) / 2 - 1, which is x. The depth, passed as (z + 1) / 2, comes back as z
    // in the same way, so the call only inverts the model-view.
    const GLint vp[4] = {-1, -1, 2, 2};
    double wx, wy, wz;
    if (gluUnProject(e[0], e[1], (e[2] + 1) / 2, gl_mv, identity, vp, &wx, &wy, &wz) == GL_TRUE) {
      out[0] = wx + origin[0];
      out[1] = wy + origin[1];
      out[2] = wz / zs + origin[2];
      return;
    }
  }
  // Reached in perspective, for a null world point and after a failed inversion: the answer is the
  // eye itself, in world coordinates.
  out[0] = eye[0] + scene_origin[0];
  out[1] = eye[1] + scene_origin[1];
  out[2] = (eye[2] + scene_origin[2]) / zs;
}

int COglView::CentreOnScreenPoint(int x, int y) {
  const double p[2] = {static_cast<double>(x), static_cast<double>(y)};
  double w[3];
  // A failed unprojection returns before the flag or the reference point has changed.
  if (ScreenToWorld(p, w) != GL_TRUE) return 0;
  user_centre_flag = 1;
  AcquireDC();
  vrp[0] = w[0] - scene_origin[0];
  vrp[1] = w[1] - scene_origin[1];
  // Views 1 and 2 look straight down and up, so the click says nothing about height: they take the
  // box's top and bottom, the faces towards the eye. The side views and view 9 use the clicked z,
  // exaggerated to match vrp, and the others take mid-height.
  switch (standard_view) {
    case 1: vrp[2] = mbc[5]; break;
    case 2: vrp[2] = mbc[2]; break;
    case 3: case 4: case 5: case 6: case 9: vrp[2] = w[2] * z_scale - scene_origin[2]; break;
    default: vrp[2] = 0.5 * (double(mbc[2]) + double(mbc[5])); break;
  }
  // vrp has moved, so the eye must follow before the state is rebuilt.
  UpdateEye();
  RebuildGLState(0);
  ReleaseContext();
  return 1;
}
