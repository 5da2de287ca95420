// Defaults of the axis annotation that the views and the workspace files
// share: what an axis shows when the user chose nothing for it.
#pragma once

// Digits after the decimal point of the axis labels when none were chosen,
// and the most the labels show.
inline constexpr int kAnnotationDefaultDigits = 3;
inline constexpr int kAnnotationMaxDigits = 30;

// The tick spacing of an axis when none was chosen: a tenth of the box
// (min x, y, z, max x, y, z) along axis 0, 1 or 2.
inline float VMdefault_tick_spacing(const double box[6], int axis) {
  return static_cast<float>((box[axis + 3] - box[axis]) / 10.0);
}
