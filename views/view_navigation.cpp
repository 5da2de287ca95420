// Turning, moving across and zooming a view with the mouse and the keys.
//
// The camera stays what the rest of the views know: two angles, the point
// looked at, a distance, a field angle and (parallel) a view volume about
// the reference point. A turn goes round a centre by changing the angles
// and carrying the reference point round with them; a move across shifts
// the reference point in the view plane; a zoom toward a point scales
// the camera about that point (the reference point and the eye come
// closer to it, or, in a parallel view, the view volume shrinks about the
// reference point while the reference point comes closer to it). All of it
// in double precision.
#include <algorithm>
#include <cmath>

#include "views/ogl_view.h"
#include "views/views.h"

namespace {

constexpr double kNavigationPi = 3.14159265358979323846;
constexpr double kNavigationDeg = kNavigationPi / 180.0;

// An angle in degrees brought into [0, 360).
double azimuth_range(double degrees) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  return a >= 360.0 ? 0.0 : a;
}

// An angle in degrees brought into (-180, 180].
double declination_range(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  return d;
}

}  // namespace

void COglView::SetAnglesDegrees(double azimuth, double declination) {
  camera_azimuth_deg = azimuth;
  camera_declination_deg = declination;
  camera_azimuth = azimuth * kNavigationDeg;
  camera_declination = declination * kNavigationDeg;
  ComputeViewMatrix();
}

void COglView::WorldPerPixel(double* across, double* up) const {
  const double w = viewport[2] > 0 ? viewport[2] : 1, h = viewport[3] > 0 ? viewport[3] : 1;
  if (!perspective_flag) {
    *across = (view_volume[1] - view_volume[0]) / w;
    *up = (view_volume[3] - view_volume[2]) / h;
    return;
  }
  // The frustum's half height at the reference point, as the projection
  // builds it (the arctangent of the half field angle).
  const double half_height = camera_distance * std::atan(camera_field / 2);
  *across = *up = 2 * half_height / h;
}

void COglView::CameraMoved() {
  user_camera = 1;
  user_centre_flag = 1;
  AcquireDC();
  UpdateEye();
  // The depth range follows the model box as the camera now sees it.
  ComputeEyeExtents();
  SetDepthRange();
  if (!animation_on) RebuildGLState(0);
  ReleaseContext();
  UpdateTitle();
  quandor::views::notify_camera_changed();
}

void COglView::SceneCentre(double out[3]) const {
  double box[6];
  if (quandor::views::scene_box(box)) {
    // The scene's box is in the scene's coordinates; the camera's are
    // relative to the view's origin.
    for (int i = 0; i < 3; ++i) out[i] = 0.5 * (box[i] + box[i + 3]) - scene_origin[i];
    return;
  }
  for (int i = 0; i < 3; ++i) out[i] = 0.5 * (double(mbc[i]) + double(mbc[i + 3]));
}

void COglView::TurnAbout(double azimuth_degrees, double declination_degrees, const double centre[3]) {
  // The reference point in the old camera frame, put back in the new one:
  // the whole camera goes round the centre.
  double offset[3];
  for (int r = 0; r < 3; ++r)
    offset[r] = view_matrix[r][0] * (vrp[0] - centre[0]) + view_matrix[r][1] * (vrp[1] - centre[1]) +
                view_matrix[r][2] * (vrp[2] - centre[2]);
  SetAnglesDegrees(azimuth_range(camera_azimuth_deg + azimuth_degrees),
                   declination_range(camera_declination_deg + declination_degrees));
  for (int i = 0; i < 3; ++i)
    vrp[i] = centre[i] + offset[0] * view_matrix[0][i] + offset[1] * view_matrix[1][i] + offset[2] * view_matrix[2][i];
  standard_view = 9;
  CameraMoved();
}

void COglView::TurnByDrag(double dx, double dy, const double centre[3]) {
  ViewportFromWindow();
  const double side = std::max(1, std::min(viewport[2], viewport[3]));
  const double per_pixel = 180.0 / side;
  // Dragging right carries the front of the scene right: the eye goes the
  // other way round the vertical (its sense turns with the view when the
  // view is upside down). Dragging down tips the top of the scene toward
  // the eye: the eye rises.
  const double upright = std::sin(camera_declination) >= 0 ? 1.0 : -1.0;
  TurnAbout(-dx * per_pixel * upright, -dy * per_pixel, centre);
}

void COglView::PanPixels(double dx, double dy) {
  ViewportFromWindow();
  double across = 0, up = 0;
  WorldPerPixel(&across, &up);
  // The scene follows the pointer: the reference point goes the other way.
  for (int i = 0; i < 3; ++i) vrp[i] += -dx * across * view_matrix[0][i] + dy * up * view_matrix[1][i];
  CameraMoved();
}

void COglView::ZoomAtPixel(double factor, double x, double y) {
  if (!(factor > 0) || !std::isfinite(factor)) return;
  ViewportFromWindow();
  UpdateModelDiagonal();
  const double diagonal = model_diagonal > 0 ? model_diagonal : 1.0;
  // The distance stays within reach of the model.
  const double wanted = camera_distance * factor;
  const double reached = std::clamp(wanted, kViewNearestFactor * diagonal, kViewFarthestFactor * diagonal);
  if (!(camera_distance > 0)) return;
  factor = reached / camera_distance;
  const double w = viewport[2] > 0 ? viewport[2] : 1, h = viewport[3] > 0 ? viewport[3] : 1;
  const double fx = (x + 0.5) / w, fy = (h - y - 0.5) / h;
  // The point under the pointer in the plane of the reference point, as
  // offsets along the view's horizontal and vertical.
  double a, b;
  if (!perspective_flag) {
    a = view_volume[0] + fx * (view_volume[1] - view_volume[0]);
    b = view_volume[2] + fy * (view_volume[3] - view_volume[2]);
  } else {
    const double half_height = camera_distance * std::atan(camera_field / 2);
    a = (2 * fx - 1) * (w / h) * half_height;
    b = (2 * fy - 1) * half_height;
  }
  // The camera scaled about that point: it stays under the pointer.
  for (int i = 0; i < 3; ++i) vrp[i] += (1 - factor) * (a * view_matrix[0][i] + b * view_matrix[1][i]);
  camera_distance *= factor;
  distance_factor *= factor;
  if (!perspective_flag) ScaleViewVolume(factor);
  CameraMoved();
}

void COglView::FitViewVolumeToWindowShape() {
  ViewportFromWindow();
  if (perspective_flag) return;  // the frustum takes the window's shape itself
  const double aspect = viewport[3] > 0 ? double(viewport[2]) / viewport[3] : 1.0;
  const double cx = 0.5 * (view_volume[0] + view_volume[1]);
  const double hw = 0.5 * (view_volume[1] - view_volume[0]), hh = 0.5 * (view_volume[3] - view_volume[2]);
  if (!(hw > 0) || !(hh > 0)) return;
  // A view volume that has the window's shape already is left exactly as
  // it is.
  if (std::fabs(hw / hh - aspect) <= 1e-9 * aspect) return;
  // The height stays (as a perspective view keeps its field angle); the
  // width follows the window, so a unit keeps as many pixels across as up.
  view_volume[0] = cx - hh * aspect;
  view_volume[1] = cx + hh * aspect;
}

void COglView::WindowShapeChanged() {
  if (!user_camera) {
    FitToCurrentDataset();
    return;
  }
  AcquireDC();
  FitViewVolumeToWindowShape();
  if (!animation_on) RebuildGLState(0);
  ReleaseContext();
}
