// What the window of a view offers the view: the drawing surface of its
// 3-D picture, an overlay canvas for marks and rubber bands (inverted
// pixels of the picture, never the screen), its size, and the picture read
// back in whole rows. The Qt side makes one per GL view widget; tests may
// make their own over a headless surface.
#pragma once

#include "platform/ui/core/mouse_keys.h"
#include <cstdint>
#include <vector>

namespace quandor::gl {
class ViewSurface;
}

namespace quandor::ui {

class Canvas;

class ViewWindow {
 public:
  virtual ~ViewWindow() = default;
  // The surface the view draws on; null until the window has a context.
  virtual quandor::gl::ViewSurface* surface() = 0;
  // Marks are drawn here (drawing the same mark twice erases it).
  virtual Canvas* overlay() = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The next repaint renders the whole view again.
  virtual void render_later() = 0;
  // The view drew its whole picture outside a repaint: a render asked for
  // by render_later is done.
  virtual void rendered_now() {}
  // The picture as it is on screen: RGBA8, rows top-down, width x height.
  virtual bool read_image(std::vector<std::uint8_t>* rgba, int* width, int* height) = 0;
  // The view is going away: no more calls reach it.
  virtual void detach_view() = 0;
};

// Mouse events a view window passes to its view.
enum class MouseEvent { kLButtonDown, kLButtonUp, kRButtonDown, kRButtonUp, kMove, kMButtonDown, kMButtonUp };
// The keys a view window passes to its view (the others go on to the
// frame): the arrows, and + and - (of the main keys or the keypad).
enum class ViewKey { kLeft, kRight, kUp, kDown, kPlus, kMinus };
// One notch of a mouse wheel, as wheel deltas count it.
inline constexpr int kWheelNotch = 120;
// Key flags of mouse events: MouseKeys (platform/ui/core/mouse_keys.h).
using MouseKeyFlags = MouseKeys;

}  // namespace quandor::ui
