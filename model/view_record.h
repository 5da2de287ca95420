// What a workspace keeps of one 3-D view: where its window lies, the
// layers it shows, its camera (the two angles, distance and field angle,
// the point it looks at, its projection, the model box it was fitted to,
// its view volume and depth range), the vertical exaggeration it was
// drawn with and the direction of its light. The views fill records
// (quandor::views::view_records) and take them back
// (quandor::views::restore_views); the workspace file writes and reads
// them. Plain data: nothing here draws or reads a file.
#pragma once

#include <cstdint>

// How near to and how far from the point it looks at a view's camera may
// come, as multiples of the diagonal of the model it was fitted to: a zoom
// stops there.
inline constexpr double kViewNearestFactor = 1e-4;
inline constexpr double kViewFarthestFactor = 1e4;

struct ViewRecord {
  // Its place among the views kept, from 1 (the order they were opened).
  int id = 0;
  // The view that was active.
  bool active = false;

  // Where the view's window lies in the frame's client area (pixels); only
  // when `placed`.
  bool placed = false;
  int x = 0, y = 0, width = 0, height = 0;
  // How the window was shown: 0 as placed, 1 maximised (filling the
  // frame's client area), 2 minimised; only when `placed`.
  int window_state = 0;

  // The layers the view shows: four words, layer L is bit (L - 1) mod 16
  // of word (L - 1) div 16.
  std::uint16_t layers[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

  // 1..8 a standard view, 9 a free orientation.
  int standard_view = 7;
  bool perspective = false;
  // The reference point was placed by the user (it does not follow the
  // model box's centre).
  bool user_centre = true;

  // The camera: angles in degrees, the distance of the eye from the
  // reference point (world units), the field angle and the one of the last
  // fit (degrees), and the distance as a multiple of the model's diagonal
  // (0 when not known: the distance over the model box's diagonal).
  double azimuth = 225, declination = 55, distance = 1, field = 46, fitted_field = 46, distance_factor = 1;
  // The reference point (in the scene's coordinates, z exaggerated as
  // drawn), the view-plane normal (toward the eye) and the up vector.
  double vrp[3] = {0, 0, 0};
  double vpn[3] = {0, 0, 1};
  double vup[3] = {0, 1, 0};

  // The model box the view was fitted to (minimum x, y, z, maximum x, y,
  // z; the scene's coordinates, z exaggerated); only when `has_model_box`.
  bool has_model_box = false;
  double model_box[6] = {0, 0, 0, 1, 1, 1};
  // The parallel view volume about the reference point (left, right,
  // bottom, top); only when `has_view_volume`.
  bool has_view_volume = false;
  double view_volume[4] = {-1, 1, -1, 1};
  // The near and far planes; only when `has_depth_range`.
  bool has_depth_range = false;
  double near_plane = -1, far_plane = 1;

  // The vertical exaggeration the view was drawn with.
  float z_scale = 1;
  // The light's direction (toward the light, eye coordinates; w 0).
  float light[4] = {0, 0, 1, 0};
};
