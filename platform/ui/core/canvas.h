// A surface that can invert rectangles of pixels: the rubber bands and
// marks drawn over a view. The views draw them on an overlay image of their
// own instead of inverting the screen; ImageCanvas is that image (and what
// tests look at).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/core/geometry.h"

namespace quandor::ui {

class Canvas {
 public:
  virtual ~Canvas() = default;
  // Inverts every pixel of `r` (clipped to the surface).
  virtual void invert_rect(const Rect& r) = 0;
  // Several rectangles at once (a mark made of lines); the same as one
  // invert_rect after the other.
  virtual void invert_rects(const std::vector<Rect>& rects) {
    for (const Rect& r : rects) invert_rect(r);
  }
};

// 32-bit pixels (0xAARRGGBB), row by row; inversion flips the colour bits.
class ImageCanvas : public Canvas {
 public:
  ImageCanvas(int width, int height, uint32_t fill = 0xFF000000u)
      : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0),
        pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill) {}
  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  // Sets one pixel; positions outside the image are ignored.
  void set_pixel(int x, int y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<size_t>(y) * width_ + x] = colour;
  }
  // Every pixel to `colour`.
  void fill(uint32_t colour) { pixels_.assign(pixels_.size(), colour); }
  void invert_rect(const Rect& r) override {
    const int l = r.left < 0 ? 0 : r.left, t = r.top < 0 ? 0 : r.top;
    const int rr = r.right > width_ ? width_ : r.right, b = r.bottom > height_ ? height_ : r.bottom;
    for (int y = t; y < b; ++y)
      for (int x = l; x < rr; ++x) pixels_[static_cast<size_t>(y) * width_ + x] ^= 0x00FFFFFFu;
  }

 private:
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
};

}  // namespace quandor::ui
