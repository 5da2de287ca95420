// Points, rectangles and the conversion of dialog units to pixels.
//
// Dialog templates measure in dialog units: a quarter of the dialog font's
// average character width horizontally and an eighth of its height
// vertically. The font's base units come from an injectable provider, so a
// layout can be computed (and tested) without a display; the Qt backend
// installs a provider that measures the real font.
#pragma once

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <string_view>

namespace quandor::ui {

// The range of screen coordinates a window may take: the window system's
// 16-bit coordinate space. Placements that come from outside (a stored
// window placement, a message) are clamped into it before any arithmetic,
// so that edges, widths and moves stay far from the limits of an int.
inline constexpr int kScreenCoordinateMin = -32768;
inline constexpr int kScreenCoordinateMax = 32767;
inline constexpr int clamp_screen_coordinate(long long v) {
  return static_cast<int>(std::clamp<long long>(v, kScreenCoordinateMin, kScreenCoordinateMax));
}

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Edges as the window system keeps them: right and bottom lie one past the
// last pixel.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  // Differences and sums are taken in 64 bits and saturate at the limits
  // of an int, whatever the edges hold.
  int width() const { return saturate(static_cast<long long>(right) - left); }
  int height() const { return saturate(static_cast<long long>(bottom) - top); }
  Rect moved_to(int x, int y) const {
    return {x, y, saturate(static_cast<long long>(x) + width()), saturate(static_cast<long long>(y) + height())};
  }
  friend bool operator==(const Rect&, const Rect&) = default;

 private:
  static constexpr int saturate(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }
};

// A rectangle inside the screen's coordinate range: every edge clamped into
// it, and an inverted rectangle made empty (right at least left, bottom at
// least top).
Rect clamp_to_screen_range(const Rect& r);
// The top-left corner at which `size` (its width and height) lies wholly
// inside the screen's coordinate range, as near to (x, y) as possible.
Point clamp_origin_to_screen_range(long long x, long long y, const Rect& size);

// Measures the dialog font. Base units are the average character width and
// the character height in pixels.
class FontMetrics {
 public:
  virtual ~FontMetrics() = default;
  struct BaseUnits {
    int x = 6;
    int y = 13;
  };
  virtual BaseUnits base_units(const std::string& font_name, int point_size) const = 0;
  virtual int text_width(const std::string& font_name, int point_size, std::string_view text) const = 0;
};

// A font of fixed cells (6 x 13 pixels, the classic 8-point dialog font at
// 96 dots per inch); the default until a backend installs its own.
class FixedFontMetrics : public FontMetrics {
 public:
  FixedFontMetrics(int unit_x = 6, int unit_y = 13) : units_{unit_x, unit_y} {}
  BaseUnits base_units(const std::string&, int) const override { return units_; }
  int text_width(const std::string&, int, std::string_view text) const override {
    return units_.x * static_cast<int>(text.size());
  }

 private:
  BaseUnits units_;
};

// The provider in force (never null).
const FontMetrics& font_metrics();
// Installs a provider (nullptr returns to the fixed one).
void set_font_metrics(std::shared_ptr<const FontMetrics> provider);

// Dialog units to pixels with the window system's rounding (MulDiv: round
// half away from zero).
int dialog_x_to_pixels(int du, const FontMetrics::BaseUnits& units);
int dialog_y_to_pixels(int du, const FontMetrics::BaseUnits& units);
Rect dialog_rect_to_pixels(int x, int y, int cx, int cy, const FontMetrics::BaseUnits& units);

}  // namespace quandor::ui
