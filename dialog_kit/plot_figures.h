// A plot of points and curves drawn in a dialog's drawing control: the
// figures (ui::DrawFigure, in the dialog's client pixels) of a frame with
// its axes, each series of points as small circles (sized by a weight,
// such as a lag's pair count) or joined by lines, over the value window
// given. The variogram and cross-validation dialogs draw with it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/core/control.h"

struct PlotSeries {
  std::vector<double> x, y;
  // Per point, the weight that sizes its circle (empty: every circle of the
  // smallest size); the largest weight of the plot takes the largest size.
  std::vector<double> weight;
  std::int32_t colour = 0;  // 0x00RRGGBB
  bool line = false;        // joined by lines instead of circles
};

// The value window: x from x0 to x1, y from y0 to y1 (bottom to top).
struct PlotWindow {
  double x0 = 0.0, x1 = 1.0, y0 = 0.0, y1 = 1.0;
};

// The window that holds every finite point of the series, from 0 on both
// axes when `from_zero` (a variogram), else from the smallest value, with
// a twentieth of the extent to spare above (and below without from_zero);
// `same_scale` gives both axes the same range (predicted against measured).
PlotWindow PlotWindowOf(const std::vector<PlotSeries>& series, bool from_zero, bool same_scale);

// The figures: a grey frame inside `area` (dialog client
// pixels, a margin of a few pixels kept), the series clipped to the window,
// and with `diagonal` the line y = x (a residual plot's perfect prediction).
std::vector<quandor::ui::DrawFigure> PlotFigures(const quandor::ui::Rect& area, const PlotWindow& window,
                                                 const std::vector<PlotSeries>& series, bool diagonal = false);

// Colours of the series of a plot, in order (blue, red, green, violet,
// orange) and of curves drawn over them.
std::int32_t PlotColour(int index);
