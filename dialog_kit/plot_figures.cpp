/*
 * Turns series of points into lines and ellipses in pixels. PlotWindowOf first finds the range of
 * values to show; PlotFigures then maps that range onto the area inside the margin and appends the
 * frame, the optional diagonal and the series in that order. Points that are not finite are left
 * out in both steps. No state is kept between calls, so a caller may also pass a window of its own
 * making.
 */
#include "dialog_kit/plot_figures.h"

#include <algorithm>
#include <cmath>

namespace ui = quandor::ui;

namespace {

constexpr int kMargin = 4;
constexpr int kSmallest = 3, kLargest = 9;  // circle diameters (pixels)
constexpr std::int32_t kFrameGrey = 0x808080, kDiagonalGrey = 0xB0B0B0;

}  // namespace

PlotWindow PlotWindowOf(const std::vector<PlotSeries>& series, bool from_zero, bool same_scale) {
  double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};
  bool any = false;
  for (const PlotSeries& s : series)
    for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      // A point with one bad coordinate is dropped whole, so its good coordinate does not stretch
      // the window for something that is never drawn.
      if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
      const double v[2] = {s.x[i], s.y[i]};
      for (int a = 0; a < 2; ++a) {
        // The first finite point replaces the starting zeros; otherwise 0 would always be part of
        // the range, even for values from 50 to 60.
        lo[a] = any ? std::min(lo[a], v[a]) : v[a];
        hi[a] = any ? std::max(hi[a], v[a]) : v[a];
      }
      any = true;
    }
  if (from_zero)
    for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], 0.0), hi[a] = std::max(hi[a], 0.0);
  if (same_scale) {
    lo[0] = lo[1] = std::min(lo[0], lo[1]);
    hi[0] = hi[1] = std::max(hi[0], hi[1]);
  }
  PlotWindow w;
  double* ends[2][2] = {{&w.x0, &w.x1}, {&w.y0, &w.y1}};
  for (int a = 0; a < 2; ++a) {
    double extent = hi[a] - lo[a];
    // With a single value or no points the extent is 0, and the window would have no width to
    // divide by. If all values are 50, the extent becomes 50 and the window runs from 47.5 to 52.5
    // (without from_zero).
    if (!(extent > 0.0)) extent = std::max(1.0, std::fabs(hi[a]));
    *ends[a][0] = from_zero ? lo[a] : lo[a] - extent / 20.0;
    *ends[a][1] = hi[a] + extent / 20.0;
  }
  return w;
}

std::vector<ui::DrawFigure> PlotFigures(const ui::Rect& area, const PlotWindow& window,
                                        const std::vector<PlotSeries>& series, bool diagonal) {
  std::vector<ui::DrawFigure> figures;
  const int left = area.left + kMargin, top = area.top + kMargin;
  const int right = area.right - kMargin, bottom = area.bottom - kMargin;
  // Too small an area gives no figures at all, not even the frame.
  if (right - left < 4 || bottom - top < 4) return figures;
  // The frame.
  figures.push_back({ui::DrawFigure::Line, {left, top, right, top}, kFrameGrey, -1});
  figures.push_back({ui::DrawFigure::Line, {right, top, right, bottom}, kFrameGrey, -1});
  figures.push_back({ui::DrawFigure::Line, {left, bottom, right, bottom}, kFrameGrey, -1});
  figures.push_back({ui::DrawFigure::Line, {left, top, left, bottom}, kFrameGrey, -1});
  const double dx = window.x1 - window.x0, dy = window.y1 - window.y0;
  // The mapping below divides by dx and dy, so an empty or infinite window ends here with the
  // frame alone. The negated tests also catch NaN.
  if (!(dx > 0.0) || !(dy > 0.0) || !std::isfinite(dx) || !std::isfinite(dy)) return figures;
  auto px = [&](double x) { return left + (x - window.x0) / dx * (right - left); };
  // Pixel rows count downwards, so the value is measured up from the bottom: with y from 0 to 10
  // between rows 104 and 4, 2.5 lands on row 79.
  auto py = [&](double y) { return bottom - (y - window.y0) / dy * (bottom - top); };
  auto inside = [&](double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && x >= window.x0 && x <= window.x1 && y >= window.y0 &&
           y <= window.y1;
  };
  if (diagonal) {
    // The part of y = x that both axes cover: x from 0 to 10 and y from 2 to 8 give the line from
    // (2, 2) to (8, 8). Ranges that do not overlap give none.
    const double a = std::max(window.x0, window.y0), b = std::min(window.x1, window.y1);
    if (b > a)
      figures.push_back({ui::DrawFigure::Line,
                         {int(std::lround(px(a))), int(std::lround(py(a))), int(std::lround(px(b))),
                          int(std::lround(py(b)))},
                         kDiagonalGrey,
                         -1});
  }
  // Taken over all series together, so that circles of different series can be compared by size.
  double heaviest = 0.0;
  for (const PlotSeries& s : series)
    for (double w : s.weight)
      if (std::isfinite(w)) heaviest = std::max(heaviest, w);
  for (const PlotSeries& s : series) {
    const std::size_t n = std::min(s.x.size(), s.y.size());
    if (s.line) {
      for (std::size_t i = 1; i < n; ++i) {
        // A point that is not finite takes away the segments on both sides of it, which leaves a
        // gap in the curve instead of bridging it.
        if (!std::isfinite(s.x[i - 1]) || !std::isfinite(s.y[i - 1]) || !std::isfinite(s.x[i]) ||
            !std::isfinite(s.y[i]))
          continue;
        // Clipped to the window by its value range (a curve rising above
        // the window stops at its top).
        const double y0 = std::clamp(s.y[i - 1], window.y0, window.y1), y1 = std::clamp(s.y[i], window.y0, window.y1);
        const double x0 = std::clamp(s.x[i - 1], window.x0, window.x1), x1 = std::clamp(s.x[i], window.x0, window.x1);
        figures.push_back({ui::DrawFigure::Line,
                           {int(std::lround(px(x0))), int(std::lround(py(y0))), int(std::lround(px(x1))),
                            int(std::lround(py(y1)))},
                           s.colour,
                           -1});
      }
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!inside(s.x[i], s.y[i])) continue;
      int d = kSmallest;
      // The square root makes the circle's area, rather than its diameter, follow the weight: a
      // quarter of the heaviest gives 3 + 6 * 0.5 = 6 pixels, the heaviest itself 9. Negative
      // weights count as 0.
      if (i < s.weight.size() && heaviest > 0.0 && std::isfinite(s.weight[i]))
        d = kSmallest + int(std::lround((kLargest - kSmallest) * std::sqrt(std::max(0.0, s.weight[i]) / heaviest)));
      const int cx = int(std::lround(px(s.x[i]))), cy = int(std::lround(py(s.y[i])));
      // The far edge is the near edge plus d, so odd diameters keep their full width: d = 3 spans
      // cx - 1 to cx + 2.
      figures.push_back({ui::DrawFigure::Ellipse, {cx - d / 2, cy - d / 2, cx - d / 2 + d, cy - d / 2 + d}, s.colour,
                         s.colour});
    }
  }
  return figures;
}

std::int32_t PlotColour(int index) {
  static constexpr std::int32_t kColours[] = {0x1F5FBF, 0xD03020, 0x209040, 0x8040B0, 0xE08010};
  // The second remainder keeps negative indexes inside the table: -1 gives entry 4, and 5 starts
  // again at entry 0.
  return kColours[((index % 5) + 5) % 5];
}
