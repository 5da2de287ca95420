// The crossplot of one attribute against another without a window: the
// mapping of values into the plot area, the reading of a pointer position
// back into values, the zoom window taken from a dragged rectangle, and the
// export of the nodes inside or outside a selection box.
#pragma once

struct Dataset;
struct Field;

// Margin in pixels around the plot area of the plot control.
inline constexpr int kCrossplotMargin = 10;

// The values shown: horizontal and vertical minimum and range.
struct CrossplotWindow {
  double x_min = 0.0, x_range = 0.0, y_min = 0.0, y_range = 0.0;
  double x_max() const { return x_min + x_range; }
  double y_max() const { return y_min + y_range; }
};

// The window over the value ranges of the two fields (minimum, |maximum -
// minimum|).
CrossplotWindow CrossplotWindowOf(double x_low, double x_high, double y_low, double y_high);

// The window as it is drawn: an axis of zero range (a constant field) is
// drawn over its value - 0.5 .. value + 0.5, so every node sits in the
// middle instead of dividing by zero.
CrossplotWindow CrossplotDrawnWindow(const CrossplotWindow& w);

struct CrossplotPixel {
  int x = 0, y = 0;
};

// The pixel of (a, b) in a plot control of width x height pixels:
// x = 10 + (a - minimum) x (width - 20) / range, y = (height - 10) - (b -
// minimum) x (height - 20) / range, both truncated toward zero.
CrossplotPixel CrossplotMap(const CrossplotWindow& w, int width, int height, double a, double b);

// Whether (a, b) lies in the window, bounds included.
bool CrossplotInWindow(const CrossplotWindow& w, double a, double b);

// The values under the pointer (lx, ly) of the plot control, the position
// clamped to the plot area first: the inverse of CrossplotMap.
void CrossplotReadout(const CrossplotWindow& w, int width, int height, int lx, int ly, double& a, double& b);

// The window of a zoom rectangle with corners (a0, b0) and (a1, b1) in
// values, in either order. A rectangle without width or height leaves the
// window as it was (returned unchanged).
CrossplotWindow CrossplotZoom(const CrossplotWindow& current, double a0, double b0, double a1, double b1);

// A selection box in values, bounds included.
struct CrossplotBox {
  double x_low = 0.0, y_low = 0.0, x_high = 0.0, y_high = 0.0;
  bool holds(double a, double b) const { return x_low <= a && a <= x_high && y_low <= b && b <= y_high; }
};
// The box of two corners in either order.
CrossplotBox CrossplotBoxOf(double a0, double b0, double a1, double b1);

// A value of `field` as it is shown: a node coordinate (a coordinate field
// of kind X, Y or Z, which holds storage coordinates) in working units, like
// every coordinate the program shows; any other value as it is.
double CrossplotShownValue(const Field* field, double value);

// Writes the nodes of `dataset` whose horizontal and vertical values lie
// inside the box (`inside` set) or outside it to `path`: per node x, y and
// z from the coordinate fields of kind X, Y and Z in working units (as the
// program shows coordinates everywhere), then each non-coordinate
// field in slot order (a field of several components writes all of the
// node's components, in order; a constant field its constant ones),
// tab-separated, "%f", lines ending in "\r\n". The file
// is written beside `path` and renamed over it when complete. False (and
// `path` untouched) when a field is missing or the file cannot be written.
bool SaveSelectedCells(const Dataset* dataset, const Field* horizontal, const Field* vertical, const CrossplotBox& box,
                       bool inside, const char* path);
