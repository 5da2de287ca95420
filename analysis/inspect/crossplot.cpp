/*
 * Converts pairs of field values to pixels of a plot area and back, and exports nodes by whether
 * their pair lies in a box. Drawing, hit test and readout each pass the window through
 * CrossplotDrawnWindow first, so they agree on a constant field's widened axis. Dragged corners
 * become a zoom window or a box with ordered bounds. Nothing is kept between calls; callers hold
 * the window and the box.
 */
#include "analysis/inspect/crossplot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/sys/files.h"

namespace {

// A pixel coordinate from a double, truncated toward zero and kept within
// int (values far outside the window are never drawn, but must not be
// undefined on the way).
int to_pixel(double v) {
  // Written as a negated test so that NaN, which fails every ordering comparison, also returns
  // here and never reaches the conversion to int.
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  return int(v);
}

}  // namespace

double CrossplotShownValue(const Field* field, double value) {
  if (!field || !(field->flags & kFieldCoordinate)) return value;
  const int kind = coordinate_kind(field->flags);
  if (kind < kCoordX || kind > kCoordZ) return value;
  double storage[3] = {0.0, 0.0, 0.0}, working[3] = {0.0, 0.0, 0.0};
  // Only one coordinate is known here, so the other two go into the conversion as 0.
  storage[kind - kCoordX] = value;
  int code = 0;
  // If the conversion fails, the value is shown in storage units.
  if (VMstorage_to_working_points(storage, 1, working, &code) != kStatusSuccess) return value;
  return working[kind - kCoordX];
}

CrossplotWindow CrossplotWindowOf(double x_low, double x_high, double y_low, double y_high) {
  return {std::min(x_low, x_high), std::fabs(x_high - x_low), std::min(y_low, y_high), std::fabs(y_high - y_low)};
}

CrossplotWindow CrossplotDrawnWindow(const CrossplotWindow& w) {
  CrossplotWindow d = w;
  // The negated test also catches a NaN range. A constant 7 is drawn over 6.5 to 7.5.
  if (!(d.x_range > 0.0)) d.x_min -= 0.5, d.x_range = 1.0;
  if (!(d.y_range > 0.0)) d.y_min -= 0.5, d.y_range = 1.0;
  return d;
}

CrossplotPixel CrossplotMap(const CrossplotWindow& window, int width, int height, double a, double b) {
  const CrossplotWindow w = CrossplotDrawnWindow(window);
  const double m = kCrossplotMargin;
  // Pixel rows grow downward, so y is subtracted from the bottom edge. In a 220 x 120 control with
  // both axes 0 to 100, (25, 25) gives x = 10 + 25 * 200 / 100 = 60 and y = 110 - 25 * 100 / 100 =
  // 85.
  return {to_pixel(m + (a - w.x_min) * (width - 2 * m) / w.x_range),
          to_pixel((height - m) - (b - w.y_min) * (height - 2 * m) / w.y_range)};
}

bool CrossplotInWindow(const CrossplotWindow& window, double a, double b) {
  const CrossplotWindow w = CrossplotDrawnWindow(window);
  return w.x_min <= a && a <= w.x_max() && w.y_min <= b && b <= w.y_max();
}

void CrossplotReadout(const CrossplotWindow& window, int width, int height, int lx, int ly, double& a, double& b) {
  const CrossplotWindow w = CrossplotDrawnWindow(window);
  const int m = kCrossplotMargin;
  // std::clamp needs its upper bound not below its lower one; the max keeps that true for a
  // control narrower than two margins.
  lx = std::clamp(lx, m, std::max(m, width - m));
  ly = std::clamp(ly, m, std::max(m, height - m));
  // At least one pixel, so that a tiny control does not divide by zero.
  const double plot_w = std::max(1, width - 2 * m), plot_h = std::max(1, height - 2 * m);
  a = (lx - m) * w.x_range / plot_w + w.x_min;
  b = ((height - m) - ly) * w.y_range / plot_h + w.y_min;
}

CrossplotWindow CrossplotZoom(const CrossplotWindow& current, double a0, double b0, double a1, double b1) {
  // A drag that is flat along either axis, such as a plain click, keeps the current window on
  // both.
  if (!(a0 != a1) || !(b0 != b1)) return current;
  return CrossplotWindowOf(a0, a1, b0, b1);
}

CrossplotBox CrossplotBoxOf(double a0, double b0, double a1, double b1) {
  return {std::min(a0, a1), std::min(b0, b1), std::max(a0, a1), std::max(b0, b1)};
}

bool SaveSelectedCells(const Dataset* dataset, const Field* horizontal, const Field* vertical, const CrossplotBox& box,
                       bool inside, const char* path) {
  if (!dataset || !dataset->grid || !horizontal || !vertical || !path) return false;
  const Field* xyz[3] = {nullptr, nullptr, nullptr};
  std::vector<const Field*> attributes;
  for (int s = 0; s < dataset->nfields; ++s) {
    const Field* f = dataset->fields[s];
    if (!f) continue;
    if (!(f->flags & kFieldCoordinate)) {
      attributes.push_back(f);
      continue;
    }
    const int kind = coordinate_kind(f->flags);
    // The first field of each kind wins. Further coordinate fields are left out of the export, as
    // they do not join the attributes either.
    if (kind >= kCoordX && kind <= kCoordZ && !xyz[kind - kCoordX]) xyz[kind - kCoordX] = f;
  }
  if (!xyz[0] || !xyz[1] || !xyz[2]) return false;
  // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
  const std::size_t n = std::size_t(std::max(0, dataset->grid->node_count));
  // Every field read must hold a value per node.
  for (const Field* f : {horizontal, vertical}) {
    if (VMfield_element_count(f) < n) return false;
  }
  // A constant field holds its components once for every node.
  for (const Field* f : attributes)
    if (f->order < 1 || (!(f->flags & kFieldConstant) && VMfield_element_count(f) < n * std::size_t(f->order)))
      return false;
  return quandor::sys::write_file_replacing(path, [&](std::FILE* out) {
    char line[512];  // "%f" of any double fits
    const auto put = [&](const char* format, double v) {
      const int len = std::snprintf(line, sizeof line, format, v);
      // A text cut short by the buffer counts as a failure, so no partial number is written.
      return len > 0 && std::size_t(len) < sizeof line && quandor::sys::put_bytes(out, line, std::size_t(len));
    };
    for (std::size_t i = 0; i < n; ++i) {
      // The box is compared with what get_value returns, without the conversion of
      // CrossplotShownValue, so its corners must be in those same units.
      const bool in = box.holds(horizontal->get_value(horizontal, i), vertical->get_value(vertical, i));
      // A NaN value is never held by the box, so its node is exported with the outside set.
      if (in != inside) continue;
      // The node's position in working units, as a whole point (a
      // coordinate system may mix the axes).
      double storage[3], working[3];
      for (int c = 0; c < 3; ++c) storage[c] = xyz[c]->get_value(xyz[c], i);
      int code = 0;
      if (VMstorage_to_working_points(storage, 1, working, &code) != kStatusSuccess) return false;
      for (int c = 0; c < 3; ++c)
        if (!put(c ? "\t%f" : "%f", working[c])) return false;
      // Each node's components together: element node x order + c.
      for (const Field* f : attributes) {
        const std::size_t order = std::size_t(f->order);
        // With 3 components, node 5 starts at element 15; a constant field starts at 0 for every
        // node.
        const std::size_t first = (f->flags & kFieldConstant) ? 0 : i * order;
        for (std::size_t c = 0; c < order; ++c)
          if (!put("\t%f", f->get_value(f, first + c))) return false;
      }
      if (!quandor::sys::put_bytes(out, "\r\n", 2)) return false;
    }
    return true;
  });
}
